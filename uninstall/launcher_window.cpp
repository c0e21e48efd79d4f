#include "launcher_window.h"

#include <stdio.h>

// True once the fresh copy of uni.exe has been started.
static bool LaunchUninstaller(HWND window) {
    char systemDir[MAX_PATH];
    char windowsDir[MAX_PATH];
    char source[MAX_PATH];
    char target[MAX_PATH];
    UINT systemLength = GetSystemDirectoryA(systemDir, MAX_PATH);
    UINT windowsLength = GetWindowsDirectoryA(windowsDir, MAX_PATH);
    if (systemLength == 0 || systemLength >= MAX_PATH || windowsLength == 0 || windowsLength >= MAX_PATH) return false;
    int sourceLength = snprintf(source, sizeof source, "%s\\Tevra\\uni.exe", systemDir);
    int targetLength = snprintf(target, sizeof target, "%s\\Temp\\uni.exe", windowsDir);
    if (sourceLength >= (int)sizeof source || targetLength >= (int)sizeof target) return false;
    // uni.exe starts in our working folder, and while we end we hold it: the
    // Windows folder, never one that the uninstall removes.
    SetCurrentDirectoryA(windowsDir);
    // Temp is open to every user: only the copy made just now is trusted,
    // never one that was already lying there.
    if (!CopyFileA(source, target, FALSE)) return false;
    return (INT_PTR)ShellExecuteA(window, "open", target, NULL, NULL, SW_SHOWNORMAL) > 32;
}

LRESULT CALLBACK LauncherWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            if (!LaunchUninstaller(window))
                MessageBoxA(window, "The uninstaller could not be started.", "Tevra Uninstall", MB_ICONERROR | MB_OK);
            PostQuitMessage(0);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}
