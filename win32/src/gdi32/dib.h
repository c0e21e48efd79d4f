// Device-independent bitmaps in memory, as resources hold them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace win32::gdi {

// A screen-compatible bitmap from a packed DIB (BITMAPINFOHEADER or a later
// header, colour table or masks, then the pixel rows): 1, 4, 8, 24 or 32
// bits per pixel, uncompressed (32 bits also with masks), bottom-up or
// top-down. Null with ERROR_INVALID_DATA when the data is not such a DIB.
HBITMAP BitmapFromDib(const uint8_t* data, size_t size);

}  // namespace win32::gdi
