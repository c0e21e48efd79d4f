// The window shell of both programs: one class, one 400 x 200 pop-up
// window centred on the full-screen client area, and the message loop.
#pragma once

#include <windows.h>

// Returns the exit code: the wParam of the last message fetched.
int RunTopLevelWindow(HINSTANCE instance, WNDPROC windowProc, const char* caption, int showCommand, bool show);
