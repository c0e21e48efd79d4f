// The classic look: fonts, frames, captions, stock icons and greyed text.
#pragma once

#include "user32/window.h"

namespace win32::user32 {

// The font of captions (bold) and of message boxes.
HFONT CaptionFont();
HFONT MessageFont();

// Paints a window's frame and caption (WM_NCPAINT in DefWindowProc).
void PaintFrame(const Window& window);

// Draws a stock icon at the given size (32 or 16 pixels).
void DrawStockIcon(HDC dc, int x, int y, HICON icon, int size);

// Text as a disabled control shows it: grey with a white emboss.
void DrawGrayText(HDC dc, const char* text, RECT rect, UINT format);

// A close box in a caption; greyed when the window cannot be closed.
void DrawCloseBox(HDC dc, RECT box, bool enabled);

}  // namespace win32::user32
