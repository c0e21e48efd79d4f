// What the user's frontends (win32/src/ui) see of the screen and how they
// act on it: as a user would, through real input.
#pragma once

#include <windows.h>

#include "gdi32/surface.h"

#include <memory>
#include <vector>

namespace win32::user32 {

// The message box the user is asked to answer (the innermost one), or null.
HWND OpenMessageBox();
bool IsMessageBox(HWND hwnd);

// Visible top-level windows, bottom of the z-order first.
std::vector<HWND> VisibleTopLevelWindows();
// Children, grandchildren and so on, parents first.
std::vector<HWND> Descendants(HWND hwnd);

// A mouse click at the centre of a window: the mouse goes down and up
// there, and whatever window is at that point gets the input.
void Click(HWND hwnd);
// Alt+F4, pressed and released on the keyboard.
void PressAltF4();

// The whole screen as the user sees it: the desktop, then every visible
// top-level window in z-order.
std::shared_ptr<gdi::Surface> ComposeScreen();

}  // namespace win32::user32
