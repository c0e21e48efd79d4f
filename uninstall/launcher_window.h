// The uninstall launcher: starts a copy of the uninstaller proper from the
// Windows Temp folder, so that the uninstaller can remove its own original.
#pragma once

#include <windows.h>

LRESULT CALLBACK LauncherWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
