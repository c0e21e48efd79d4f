// The STATIC control: text on a background its parent chooses.
#include "user32/controls.h"
#include "user32/look.h"
#include "user32/painting.h"

namespace win32::user32 {
namespace {

struct StaticData : ControlData {
    HFONT font = nullptr;
};

StaticData& Data(Window& window) {
    if (!window.control) window.control = std::make_unique<StaticData>();
    return static_cast<StaticData&>(*window.control);
}

UINT TextFormat(DWORD style) {
    UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    switch (style & SS_TYPEMASK) {
        case SS_CENTER:
            format |= DT_CENTER | DT_WORDBREAK;
            break;
        case SS_RIGHT:
            format |= DT_RIGHT | DT_WORDBREAK;
            break;
        case SS_LEFTNOWORDWRAP:
            format |= DT_LEFT;
            break;
        default:
            format |= DT_LEFT | DT_WORDBREAK;
    }
    if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_VCENTER | DT_SINGLELINE;
    return format;
}

// Draws the label: the parent picks the background brush and sets the
// text colour and background mode on the DC; a parent that leaves the
// message to DefWindowProc gets the defaults.
void Draw(HWND hwnd, Window& window, HDC dc) {
    HWND parent = window.parent;
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORSTATIC, (WPARAM)dc, (LPARAM)hwnd));
    if (!brush) brush = reinterpret_cast<HBRUSH>(DefWindowProcA(parent, WM_CTLCOLORSTATIC, (WPARAM)dc, (LPARAM)hwnd));
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, brush);
    HFONT font = Data(window).font;
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    UINT format = TextFormat(window.style);
    if (window.style & WS_DISABLED)
        DrawGrayText(dc, window.text.c_str(), client, format);
    else
        DrawTextA(dc, window.text.c_str(), -1, &client, format);
    SelectObject(dc, old);
}

void Paint(HWND hwnd, Window& window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    Draw(hwnd, window, dc);
    EndPaint(hwnd, &ps);
}

// New text shows at once, even while the program is busy: drawn through a
// DC of the label's own, as Windows does, with no WM_PAINT in between.
void DrawNow(HWND hwnd, Window& window) {
    if (!ReallyVisible(window)) return;
    HDC dc = MakeClientDC(window, nullptr);
    Draw(hwnd, window, dc);
    gdi::DestroySurfaceDC(dc);
}

}  // namespace

bool IsStatic(HWND hwnd) {
    WindowPtr window = Find(hwnd);
    return window && window->cls->system && window->cls->proc == StaticProc;
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowPtr window = Find(hwnd);
    if (!window) return 0;
    switch (message) {
        case WM_NCCREATE:
            // A sunken static is drawn with the one-pixel static edge.
            if (window->style & SS_SUNKEN) window->exStyle |= WS_EX_STATICEDGE;
            break;
        case WM_CREATE:
            // Icons, bitmaps, frames and rectangles are not provided.
            switch (window->style & SS_TYPEMASK) {
                case SS_LEFT:
                case SS_CENTER:
                case SS_RIGHT:
                case SS_LEFTNOWORDWRAP:
                    return 0;
            }
            return -1;
        case WM_PAINT:
            Paint(hwnd, *window);
            return 0;
        case WM_ERASEBKGND:
            // Painted with the parent's brush in WM_PAINT.
            return 1;
        case WM_SETTEXT: {
            LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
            DrawNow(hwnd, *window);
            return result;
        }
        case WM_ENABLE:
            RepaintNow(hwnd);
            return 0;
        case WM_SETFONT:
            Data(*window).font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) RepaintNow(hwnd);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(Data(*window).font);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace win32::user32
