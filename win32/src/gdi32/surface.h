// The frame buffers that GDI paints into. USER32 owns one surface per
// top-level window and asks GDI for device contexts onto it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace win32::gdi {

// Pixels are 0x00RRGGBB, row by row from the top.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    Surface(int w, int h, uint32_t fill = 0x00FFFFFF) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
};

// A device context that draws into `surface` with its logical (0, 0) at
// (originX, originY) of the surface, clipped to `clip` (surface coordinates).
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, int originX, int originY, RECT clip);
// Releases a DC made by CreateSurfaceDC (ReleaseDC and EndPaint use it).
void DestroySurfaceDC(HDC dc);

// Writes the surface as an 8-bit RGB PNG. False on any I/O failure.
bool WritePng(const Surface& surface, const char* path);

// A solid brush that DeleteObject leaves alone, as Windows does with the
// system colour brushes (GetSysColorBrush).
HBRUSH CreatePermanentBrush(COLORREF color);

// The screen size: 1024 x 768 unless WIN32_SCREEN=WIDTHxHEIGHT says otherwise,
// each side from kMinScreen to kMaxScreen. Any other value stops the program
// (exit code 3) with a message naming the accepted form.
inline constexpr long kMinScreen = 64;
inline constexpr long kMaxScreen = 8192;
SIZE ScreenSize();

}  // namespace win32::gdi
