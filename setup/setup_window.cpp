#include "setup_window.h"

#include <stdio.h>

#include "engine.h"
#include "resource.h"

#define LABEL_COLOR RGB(51, 102, 153)
#define TEXT_COLOR RGB(255, 204, 0)

// Made at start-up, before WinMain, so the label has its colour from the
// first paint on.
HBRUSH g_labelBrush = CreateSolidBrush(LABEL_COLOR);
HBITMAP g_splashBitmap = NULL;
HWND g_installButton = NULL;
HWND g_cancelButton = NULL;
char g_promptText[128];

static HWND CreateControl(HWND window, const char* className, const char* text, DWORD style, int x, int y, int width,
                          int height, int id) {
    HINSTANCE instance = (HINSTANCE)(LONG_PTR)GetWindowLongA(window, GWL_HINSTANCE);
    HWND control = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, window,
                                   (HMENU)(INT_PTR)id, instance, NULL);
    SendMessageA(control, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), MAKELPARAM(FALSE, 0));
    return control;
}

static void ComposePrompt() {
    static const char kStart[] = "This will install TevraSS into ";
    static const char kEnd[] = "Click on Install to continue";
    char folder[128];
    GetSystemDirectoryA(g_systemDir, sizeof g_systemDir);
    int folderLength = snprintf(folder, sizeof folder, "%s\\Tevra\n\n", g_systemDir);
    int length = snprintf(g_promptText, sizeof g_promptText, "%s%s%s", kStart, folder, kEnd);
    // A folder too long for the prompt is not shown cut short.
    if (folderLength >= (int)sizeof folder || length >= (int)sizeof g_promptText)
        snprintf(g_promptText, sizeof g_promptText, "%s%s%s", kStart, "the system folder\n\n", kEnd);
}

static void OnCreate(HWND window) {
    ComposePrompt();
    g_statusLabel = CreateControl(window, "STATIC", g_promptText, SS_SUNKEN | SS_CENTER, 25, 95, 350, 45, 0);
    g_installButton = CreateControl(window, "BUTTON", "Install", BS_DEFPUSHBUTTON, 290, 160, 80, 20, IDC_INSTALL);
    g_cancelButton = CreateControl(window, "BUTTON", "Cancel", BS_DEFPUSHBUTTON, 200, 160, 80, 20, IDC_QUIT);
    g_splashBitmap = LoadBitmapA(GetModuleHandleA(NULL), MAKEINTRESOURCE(IDB_SPLASH));
    if (g_splashBitmap == NULL) MessageBoxA(window, "Could not load IDB_SPLASH!", "Error", MB_ICONERROR | MB_OK);
}

static void OnPaint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (g_splashBitmap != NULL) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, g_splashBitmap);
        BITMAP bitmap;
        GetObjectA(g_splashBitmap, sizeof bitmap, &bitmap);
        BitBlt(dc, 0, 0, bitmap.bmWidth, bitmap.bmHeight, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    EndPaint(window, &paint);
}

// Points system.ini at the installed screen saver, switches screen saving
// on and opens the Display control panel and the read-me file. When the
// screen saver could not be made the active one, the user is told so
// before the control panel opens, where it can be chosen by hand.
static void CompleteInstallation(HWND window) {
    char shortPath[260];
    GetSystemDirectoryA(g_systemDir, sizeof g_systemDir);
    int length = snprintf(g_pathBuffer, sizeof g_pathBuffer, "%s\\Tevra Screen Saver.scr", g_systemDir);
    // Without a short path there is nothing true to write into system.ini.
    DWORD shortLength = 0;
    if (length > 0 && length < (int)sizeof g_pathBuffer)
        shortLength = GetShortPathNameA(g_pathBuffer, shortPath, sizeof shortPath);
    BOOL active = FALSE;
    if (shortLength > 0 && shortLength < sizeof shortPath)
        active = WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", shortPath, "system.ini");
    if (!SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, NULL, SPIF_UPDATEINIFILE)) active = FALSE;
    if (!active)
        MessageBoxA(window,
                    "Tevra Screen Saver is installed, but it could not be made the active screen saver.\n\n"
                    "Choose it in the Display control panel.",
                    "Installation Complete!", MB_ICONEXCLAMATION | MB_OK);
    ShellExecuteA(window, "Open", "control.exe", "desk.cpl ,1", NULL, SW_SHOW);
    ShellExecuteA(window, "open", "ReadMe.txt", NULL, NULL, SW_SHOWNORMAL);
}

static void OnInstall(HWND window) {
    EnableWindow(g_cancelButton, FALSE);
    // The uninstaller holds the same mutex: whichever comes later waits
    // until the other has finished, and then works on what it finds.
    HANDLE turn = CreateMutexA(NULL, FALSE, "TevraSetupMutex");
    if (turn != NULL) WaitForSingleObject(turn, INFINITE);
    if (InstallScreenSaver()) {
        MessageBoxA(window, "Installation of Tevra Screensaver is Complete!", "Installation Complete!",
                    MB_ICONEXCLAMATION | MB_OK);
        CompleteInstallation(window);
    } else {
        MessageBoxA(window, "ERROR: Installation of Tevra Screensaver has failed!", "Installation ERROR!",
                    MB_ICONERROR | MB_OK);
    }
    if (turn != NULL) {
        ReleaseMutex(turn);
        CloseHandle(turn);
    }
    PostQuitMessage(0);
}

static void OnCancel(HWND window) {
    if (MessageBoxA(window, "Are you sure you want\n to quit Tevra Setup?", "Quit?", MB_YESNO | MB_ICONQUESTION) ==
        IDYES)
        PostQuitMessage(0);
}

LRESULT CALLBACK SetupWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            OnCreate(window);
            return 0;
        case WM_PAINT:
            OnPaint(window);
            return 0;
        case WM_CTLCOLORSTATIC:
            SetTextColor((HDC)wParam, TEXT_COLOR);
            SetBkMode((HDC)wParam, TRANSPARENT);
            return (LRESULT)g_labelBrush;
        case WM_COMMAND:
            if (HIWORD(wParam) != 0) return 0;
            if (LOWORD(wParam) == IDC_INSTALL)
                OnInstall(window);
            else if (LOWORD(wParam) == IDC_QUIT)
                OnCancel(window);
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            DeleteObject(g_labelBrush);
            DeleteObject(g_splashBitmap);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}
