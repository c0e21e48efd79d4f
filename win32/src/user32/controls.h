// The window classes USER32 provides itself.
#pragma once

#include <windows.h>

namespace win32::user32 {

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MessageBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The class name Windows gives message boxes and dialogs.
inline constexpr const char* kDialogClass = "#32770";

// Whether a window is a STATIC control (which lets the mouse through).
bool IsStatic(HWND hwnd);

// Repaints a window and its children at once, as controls do when their
// look changes (their text, their state).
void RepaintNow(HWND hwnd);

}  // namespace win32::user32
