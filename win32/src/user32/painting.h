// Update regions, WM_PAINT and the device contexts of windows. An update
// region is kept as its bounding rectangle in client coordinates.
#pragma once

#include "user32/window.h"

namespace win32::user32 {

// Adds a part of the client area (all of it when null) to the update
// region of a window and of the children it covers. Hidden windows have
// nothing to paint.
void InvalidateTree(Window& window, const RECT* clientRect, bool erase);
// Invalidates the children under a part of a window's client area (client
// coordinates), which the window is about to paint over.
void InvalidateChildren(Window& window, RECT clientRect, bool erase);
// Invalidates a part of a window's client area, given by handle.
void InvalidateArea(HWND hwnd, RECT clientRect);
// Paints the frame and erases the background now, when they are due.
void EraseNow(HWND hwnd);
// Whether a window has something to paint.
bool NeedsPaint(const Window& window);
// The first window (parents before children) that needs painting, within
// `filter` and its children when it is set.
HWND WindowToPaint(HWND filter);

// Device contexts the layer makes for itself (no ReleaseDC bookkeeping).
// The client DC is clipped to `clipClient` (client coordinates) if given.
HDC MakeClientDC(const Window& window, const RECT* clipClient);
HDC MakeWindowDC(const Window& window);

// The desktop's own frame buffer, the size of the screen.
std::shared_ptr<gdi::Surface> DesktopSurface();

}  // namespace win32::user32
