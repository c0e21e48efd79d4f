// System metrics and the system parameters the kit uses.
//
// The screen is 1024 x 768 unless WIN32_SCREEN=WIDTHxHEIGHT says otherwise.
// The machine has no taskbar, so the work area is the whole screen. The
// sizes are those of the classic look at 96 dpi: a caption is 18 pixels
// plus a one-pixel line (SM_CYCAPTION 19). A full-screen (maximised)
// window's client area is the work area less one caption, so
//   SM_CXFULLSCREEN = screen width,
//   SM_CYFULLSCREEN = screen height - SM_CYCAPTION (749 on 1024 x 768).
#include "user32/window.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr int kCaption = 19;
constexpr int kFrame = 4;

// The screen saver switch as this session sees it: what the program set,
// or else what the registry says (on when it says nothing, as Windows).
std::optional<bool>& SessionScreenSaver() {
    static auto* active = new std::optional<bool>;
    return *active;
}

bool RegistryScreenSaverActive() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return true;
    char value[16] = {0};
    DWORD type = 0, size = sizeof value - 1;
    LONG status = RegQueryValueExA(key, "ScreenSaveActive", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return true;
    return std::strtol(value, nullptr, 10) != 0;
}

LONG StoreScreenSaverActive(bool active) {
    HKEY key;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    const char* value = active ? "1" : "0";
    status = RegSetValueExA(key, "ScreenSaveActive", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), 2);
    RegCloseKey(key);
    return status;
}

}  // namespace

int WINAPI GetSystemMetrics(int nIndex) {
    SIZE screen = win32::user32::Screen();
    switch (nIndex) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN:
        case SM_CXFULLSCREEN:
            return screen.cx;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return screen.cy;
        case SM_CYFULLSCREEN:
            return screen.cy - kCaption;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 16;
        case SM_CYCAPTION:
        case SM_CYMENU:
            return kCaption;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return kFrame;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
        case SM_CYSMCAPTION:
            return 16;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return 18;
        case SM_CXMIN:
            return 112;
        case SM_CYMIN:
            return 27;
        case SM_CXMAXIMIZED:
            return screen.cx + 2 * kFrame;
        case SM_CYMAXIMIZED:
            return screen.cy + 2 * kFrame;
        case SM_CMONITORS:
            return 1;
    }
    return 0;
}

BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
    switch (uiAction) {
        case SPI_GETSCREENSAVEACTIVE: {
            if (!pvParam) {
                SetLastError(ERROR_NOACCESS);
                return FALSE;
            }
            auto& session = SessionScreenSaver();
            *static_cast<BOOL*>(pvParam) = (session ? *session : RegistryScreenSaverActive()) ? TRUE : FALSE;
            return TRUE;
        }
        case SPI_SETSCREENSAVEACTIVE: {
            bool active = uiParam != 0;
            if (fWinIni & SPIF_UPDATEINIFILE) {
                LONG status = StoreScreenSaverActive(active);
                if (status != ERROR_SUCCESS) {
                    SetLastError(DWORD(status));
                    return FALSE;
                }
            }
            SessionScreenSaver() = active;
            if (fWinIni & SPIF_SENDCHANGE)
                SendMessageA(reinterpret_cast<HWND>(0xFFFF), WM_SETTINGCHANGE, SPI_SETSCREENSAVEACTIVE, 0);
            return TRUE;
        }
        case SPI_GETWORKAREA: {
            if (!pvParam) {
                SetLastError(ERROR_NOACCESS);
                return FALSE;
            }
            SIZE screen = win32::user32::Screen();
            *static_cast<RECT*>(pvParam) = RECT{0, 0, screen.cx, screen.cy};
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_SPI_VALUE);
    return FALSE;
}
