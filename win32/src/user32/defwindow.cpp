// DefWindowProcA: what a window does with the messages its procedure
// leaves alone.
#include "user32/look.h"
#include "user32/painting.h"

#include <algorithm>
#include <cstring>

using namespace win32::user32;

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WindowPtr window = Find(hWnd);
    if (!window) return 0;
    switch (Msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) StoreText(*window, cs->lpszName);
            return TRUE;
        }
        case WM_NCPAINT:
            PaintFrame(*window);
            return 0;
        case WM_NCACTIVATE:
            window->captionActive = wParam != 0;
            if (!window->child() && HasCaption(window->style) && ReallyVisible(*window)) PaintFrame(*window);
            return TRUE;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) SetFocusTo(hWnd);
            return 0;
        case WM_SETTEXT:
            StoreText(*window, reinterpret_cast<const char*>(lParam));
            return TRUE;
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<char*>(lParam);
            if (!buffer || wParam == 0) return 0;
            size_t n = std::min(window->text.size(), size_t(wParam) - 1);
            std::memcpy(buffer, window->text.data(), n);
            buffer[n] = 0;
            return LRESULT(n);
        }
        case WM_GETTEXTLENGTH:
            return LRESULT(window->text.size());
        case WM_ERASEBKGND: {
            HBRUSH brush = window->cls->background;
            if (!brush) return 0;
            RECT client;
            GetClientRect(hWnd, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hWnd, &ps);
            EndPaint(hWnd, &ps);
            return 0;
        }
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hWnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_SYSKEYDOWN:
            // Alt+F4 (the context bit says Alt is down) closes the top-level window.
            if (wParam == VK_F4 && (lParam & (1 << 29))) PostMessageA(Root(hWnd), WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORMSGBOX: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_3DFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
        }
    }
    return 0;
}
