// The BUTTON control: push buttons and default push buttons.
#include "user32/controls.h"
#include "user32/look.h"
#include "user32/painting.h"

namespace win32::user32 {
namespace {

struct ButtonData : ControlData {
    HFONT font = nullptr;
    bool pushed = false;
    bool focused = false;
    // The mouse went down on the button and has not come up yet.
    bool tracking = false;
    // Space went down on the button.
    bool spacePressed = false;
};

ButtonData& Data(Window& window) {
    if (!window.control) window.control = std::make_unique<ButtonData>();
    return static_cast<ButtonData&>(*window.control);
}

void Paint(HWND hwnd, Window& window) {
    ButtonData& data = Data(window);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // Push buttons ask, as Windows does, but keep their own face colour.
    SendMessageA(window.parent, WM_CTLCOLORBTN, (WPARAM)dc, (LPARAM)hwnd);
    RECT r;
    GetClientRect(hwnd, &r);
    bool isDefault = (window.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    if (isDefault) {
        // The default button's heavier frame: a black line around the edge.
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    }
    if (data.pushed) {
        if (isDefault) {
            FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
            InflateRect(&r, -1, -1);
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        } else {
            DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_SOFT | BF_MIDDLE | BF_ADJUST);
        }
    } else {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_SOFT | BF_MIDDLE | BF_ADJUST);
    }
    RECT text = r;
    if (data.pushed) OffsetRect(&text, 1, 1);
    HGDIOBJ old = SelectObject(dc, data.font ? static_cast<HGDIOBJ>(data.font) : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    if (window.style & WS_DISABLED) {
        DrawGrayText(dc, window.text.c_str(), text, format);
    } else {
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextA(dc, window.text.c_str(), -1, &text, format);
    }
    SelectObject(dc, old);
    if (data.focused) {
        RECT focus = r;
        InflateRect(&focus, -2, -2);
        DrawFocusRect(dc, &focus);
    }
    EndPaint(hwnd, &ps);
}

void SetPushed(HWND hwnd, ButtonData& data, bool pushed) {
    if (data.pushed == pushed) return;
    data.pushed = pushed;
    RepaintNow(hwnd);
}

// A disabled button never tells its parent it was clicked.
void Clicked(HWND hwnd, const Window& window) {
    if (window.style & WS_DISABLED) return;
    SendMessageA(window.parent, WM_COMMAND, MAKEWPARAM(window.id, BN_CLICKED), (LPARAM)hwnd);
}

bool Inside(HWND hwnd, LPARAM lParam) {
    RECT client;
    GetClientRect(hwnd, &client);
    POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
    return PtInRect(&client, p);
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowPtr window = Find(hwnd);
    if (!window) return 0;
    ButtonData& data = Data(*window);
    switch (message) {
        case WM_CREATE: {
            // Check boxes, radio buttons and group boxes are not provided.
            DWORD type = window->style & BS_TYPEMASK;
            return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ? 0 : -1;
        }
        case WM_PAINT:
            Paint(hwnd, *window);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_GETDLGCODE:
            return DLGC_BUTTON |
                   ((window->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        case WM_LBUTTONDOWN:
            if (window->style & WS_DISABLED) return 0;
            SetFocusTo(hwnd);
            data.tracking = true;
            SetCapture(hwnd);
            SetPushed(hwnd, data, true);
            return 0;
        case WM_MOUSEMOVE:
            if (data.tracking) SetPushed(hwnd, data, Inside(hwnd, lParam));
            return 0;
        case WM_LBUTTONUP: {
            if (!data.tracking) return 0;
            data.tracking = false;
            if (GetCapture() == hwnd) ReleaseCapture();
            bool click = data.pushed && Inside(hwnd, lParam);
            SetPushed(hwnd, data, false);
            if (click) Clicked(hwnd, *window);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window took the mouse: the press is over without a click.
            if (data.tracking && lParam != LPARAM(hwnd)) {
                data.tracking = false;
                SetPushed(hwnd, data, false);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && !(window->style & WS_DISABLED)) {
                data.spacePressed = true;
                SetPushed(hwnd, data, true);
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE && data.spacePressed) {
                data.spacePressed = false;
                SetPushed(hwnd, data, false);
                Clicked(hwnd, *window);
            }
            return 0;
        case BM_CLICK:
            // As the mouse would: down and up inside the button.
            if (window->style & WS_DISABLED) return 0;
            SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            SendMessageA(hwnd, WM_LBUTTONUP, 0, 0);
            return 0;
        case BM_GETSTATE:
            return (data.pushed ? BST_PUSHED : 0) | (data.focused ? BST_FOCUS : 0);
        case BM_SETSTATE:
            SetPushed(hwnd, data, wParam != 0);
            return 0;
        case BM_SETSTYLE:
            window->style = (window->style & ~BS_TYPEMASK) | (DWORD(wParam) & BS_TYPEMASK);
            if (LOWORD(lParam)) RepaintNow(hwnd);
            return 0;
        case WM_SETFOCUS:
            data.focused = true;
            RepaintNow(hwnd);
            return 0;
        case WM_KILLFOCUS:
            data.focused = false;
            data.tracking = data.spacePressed = false;
            data.pushed = false;
            if (GetCapture() == hwnd) ReleaseCapture();
            RepaintNow(hwnd);
            return 0;
        case WM_ENABLE:
            RepaintNow(hwnd);
            return 0;
        case WM_SETTEXT: {
            LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
            RepaintNow(hwnd);
            return result;
        }
        case WM_SETFONT:
            data.font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) RepaintNow(hwnd);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(data.font);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace win32::user32
