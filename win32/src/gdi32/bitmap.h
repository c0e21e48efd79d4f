// Device-dependent bitmaps: 1 bit (monochrome), 24 or 32 bits per pixel.
#pragma once

#include "gdi32/objects.h"

namespace win32::gdi {

// A new bitmap, black, or null (with the last error set) when the size is
// not one GDI can make.
HBITMAP NewBitmap(int width, int height, int bitsPixel);

}  // namespace win32::gdi
