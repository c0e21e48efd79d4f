// GetStartupInfoA. A program of the layer is started from a host shell,
// which asks for no particular window state: STARTF_USESHOWWINDOW is not
// set, so a program shows its window with SW_SHOWDEFAULT.
#include <windows.h>

#include "kernel32/module.h"

#include <cstring>

void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) {
    static char desktop[] = "WinSta0\\Default";
    std::memset(lpStartupInfo, 0, sizeof *lpStartupInfo);
    lpStartupInfo->cb = sizeof *lpStartupInfo;
    lpStartupInfo->lpDesktop = desktop;
    lpStartupInfo->lpTitle = const_cast<LPSTR>(win32::kernel32::ProgramPath());
}
