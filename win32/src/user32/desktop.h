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

// Input from a real mouse and keyboard. The mouse (WM_MOUSEMOVE,
// WM_LBUTTONDOWN, WM_LBUTTONUP) is at a screen point: it goes to the window
// that has it captured, or else to the window there, as a client or
// non-client message by that window's WM_NCHITTEST. A key goes to the focus,
// or to the active window as a system key.
void MouseInput(POINT screen, UINT message);
void KeyInput(UINT key, bool down);

// The whole screen as the user sees it: the desktop, then every visible
// top-level window in z-order.
std::shared_ptr<gdi::Surface> ComposeScreen();

}  // namespace win32::user32
