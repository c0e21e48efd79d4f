// DefWindowProcA: what a window does with the messages its procedure
// leaves alone.
#include "user32/look.h"
#include "user32/messages.h"
#include "user32/painting.h"

#include <algorithm>
#include <cstring>

using namespace win32::user32;

namespace {

POINT PointOf(LPARAM lParam) {
    return POINT{short(LOWORD(lParam)), short(HIWORD(lParam))};
}

// Where a screen point is on a window, as the classic frame lays it out.
LRESULT HitTest(const Window& window, POINT p) {
    RECT r = WindowInScreen(window);
    if (!PtInRect(&r, p)) return HTNOWHERE;
    RECT client = ClientInWindow(window);
    OffsetRect(&client, r.left, r.top);
    if (PtInRect(&client, p)) return HTCLIENT;
    if (window.child() || !HasCaption(window.style)) return HTBORDER;
    LONG border = FrameInsets(window.style & ~WS_CAPTION, window.exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)).left;
    RECT bar{r.left + border, r.top + border, r.right - border, r.top + border + 18};
    if (!PtInRect(&bar, p)) return HTBORDER;
    if (window.style & WS_SYSMENU) {
        RECT close{bar.right - 18, bar.top + 2, bar.right - 2, bar.top + 16};
        if (PtInRect(&close, p)) return HTCLOSE;
        if (!(window.exStyle & (WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW)) && p.x < bar.left + 18) return HTSYSMENU;
    }
    return HTCAPTION;
}

// A modal loop with the mouse captured, until the left button comes up:
// every mouse move goes to `moved`, other messages are handled as usual.
// Returns the point of the release, or nothing when the loop was ended.
template <typename Moved>
bool TrackMouse(HWND hwnd, Moved moved, POINT& release) {
    SetCapture(hwnd);
    bool released = false;
    for (;;) {
        MSG m;
        if (FetchMessage(m, nullptr, 0, 0, true, true) != Fetched::Message) break;
        if (m.message == WM_QUIT) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) {
            moved(m.pt);
            if (m.message == WM_LBUTTONUP) {
                release = m.pt;
                released = true;
                break;
            }
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
        if (!IsWindow(hwnd) || GetCapture() != hwnd) break;
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    return released;
}

// SC_MOVE: the window follows the mouse until the button is released.
void MoveLoop(HWND hwnd, POINT start) {
    WindowPtr window = Find(hwnd);
    if (!window || window->child()) return;
    RECT origin = window->rect;
    POINT release;
    TrackMouse(
        hwnd,
        [&](POINT at) {
            if (IsWindow(hwnd))
                SetWindowPos(hwnd, nullptr, origin.left + at.x - start.x, origin.top + at.y - start.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        },
        release);
}

// A press on the close box closes the window when the button comes up on it.
void TrackCloseBox(HWND hwnd) {
    WindowPtr window = Find(hwnd);
    if (!window || window->closeDisabled || (window->cls->style & CS_NOCLOSE)) return;
    POINT release;
    if (!TrackMouse(
            hwnd, [](POINT) {}, release))
        return;
    window = Find(hwnd);
    if (window && HitTest(*window, release) == HTCLOSE) SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace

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
            if ((wParam & 0xFFF0) == SC_MOVE) MoveLoop(hWnd, PointOf(lParam));
            return 0;
        case WM_NCHITTEST:
            return HitTest(*window, PointOf(lParam));
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCAPTION) SendMessageA(hWnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
            if (wParam == HTCLOSE) TrackCloseBox(hWnd);
            return 0;
        case WM_WINDOWPOSCHANGED: {
            auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!pos) return 0;
            RECT client = ClientInWindow(*window);
            if (!(pos->flags & SWP_NOMOVE))
                SendMessageA(hWnd, WM_MOVE, 0, MAKELPARAM(pos->x + client.left, pos->y + client.top));
            if (!(pos->flags & SWP_NOSIZE))
                SendMessageA(hWnd, WM_SIZE, 0, MAKELPARAM(client.right - client.left, client.bottom - client.top));
            return 0;
        }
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
