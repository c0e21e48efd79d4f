// Reading a bitmap's pixels back, for tests that check what was drawn or
// loaded.
#pragma once

#include <windows.h>

// One pixel of a bitmap, through a memory DC of its own.
inline COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return c;
}
