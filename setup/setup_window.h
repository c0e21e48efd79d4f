// The setup program's splash window.
#pragma once

#include <windows.h>

#define IDC_INSTALL 110
#define IDC_QUIT 111

extern HBRUSH g_labelBrush;
extern HBITMAP g_splashBitmap;
extern HWND g_installButton;
extern HWND g_cancelButton;
extern char g_promptText[128];

LRESULT CALLBACK SetupWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
