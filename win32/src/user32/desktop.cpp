#include "user32/desktop.h"

#include "user32/controls.h"
#include "user32/messages.h"
#include "user32/painting.h"
#include "user32/window.h"

#include <algorithm>

namespace win32::user32 {
namespace {

void Collect(HWND hwnd, std::vector<HWND>& out) {
    WindowPtr w = Find(hwnd);
    if (!w) return;
    for (HWND child : w->children) {
        out.push_back(child);
        Collect(child, out);
    }
}

// The window that gets the mouse at a screen point, as Windows finds it:
// the topmost visible window there, then its deepest child; a disabled
// child leaves the input to its parent, a STATIC lets it through, and a
// disabled top-level window takes none at all.
HWND WindowAt(POINT screen) {
    auto z = TopLevelWindows();
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        WindowPtr top = Find(*it);
        if (!top || !ReallyVisible(*top) || !PtInRect(&top->rect, screen)) continue;
        if (top->style & WS_DISABLED) return nullptr;
        WindowPtr at = top;
        for (bool deeper = true; deeper;) {
            deeper = false;
            for (auto c = at->children.rbegin(); c != at->children.rend(); ++c) {
                WindowPtr child = Find(*c);
                if (!child || !(child->style & WS_VISIBLE) || IsStatic(*c)) continue;
                RECT r = WindowInScreen(*child);
                if (!PtInRect(&r, screen)) continue;
                if (child->style & WS_DISABLED) return at->handle;
                at = child;
                deeper = true;
                break;
            }
        }
        return at->handle;
    }
    return nullptr;
}

}  // namespace

bool IsMessageBox(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    return w && w->messageBox && !w->child();
}

std::vector<HWND> VisibleTopLevelWindows() {
    std::vector<HWND> out;
    for (HWND top : TopLevelWindows())
        if (WindowPtr w = Find(top); w && ReallyVisible(*w)) out.push_back(top);
    return out;
}

std::vector<HWND> Descendants(HWND hwnd) {
    std::vector<HWND> out;
    Collect(hwnd, out);
    return out;
}

void Click(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    if (!w) return;
    RECT r = WindowInScreen(*w);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    Cursor() = at;
    HWND target = WindowAt(at);
    if (!target) return;
    POINT client = at;
    ScreenToClient(target, &client);
    LPARAM where = MAKELPARAM(client.x, client.y);
    PostInput(target, WM_MOUSEMOVE, 0, where);
    PostInput(target, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostInput(target, WM_LBUTTONUP, 0, where);
}

void PressAltF4() {
    // Keys go to the focus; with no focus, to the active window as system keys.
    HWND target = FocusWindow() ? FocusWindow() : ActiveWindow();
    if (!target) return;
    constexpr LPARAM kAlt = 1 << 29, kUp = LPARAM(0xC0000000);
    PostInput(target, WM_SYSKEYDOWN, VK_MENU, kAlt | (0x38 << 16) | 1);
    PostInput(target, WM_SYSKEYDOWN, VK_F4, kAlt | (0x3E << 16) | 1);
    PostInput(target, WM_SYSKEYUP, VK_F4, kUp | kAlt | (0x3E << 16) | 1);
    PostInput(target, WM_KEYUP, VK_MENU, kUp | (0x38 << 16) | 1);
}

void MouseInput(POINT at, UINT message) {
    Cursor() = at;
    WPARAM buttons = (GetKeyState(0x01) < 0 || message == WM_LBUTTONDOWN) && message != WM_LBUTTONUP ? MK_LBUTTON : 0;
    auto client = [&](HWND hwnd) {
        POINT p = at;
        ScreenToClient(hwnd, &p);
        return MAKELPARAM(p.x, p.y);
    };
    if (HWND capture = CaptureWindow()) {
        PostInput(capture, message, buttons, client(capture));
        return;
    }
    HWND target = WindowAt(at);
    if (!target) return;
    LRESULT hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
    if (!Find(target)) return;
    if (hit == HTCLIENT)
        PostInput(target, message, buttons, client(target));
    else if (hit > HTNOWHERE)
        PostInput(target, message - WM_MOUSEMOVE + WM_NCMOUSEMOVE, WPARAM(hit), MAKELPARAM(at.x, at.y));
}

void KeyInput(UINT key, bool down) {
    // Keys held down now, as the keyboard has them (GetKeyState follows the
    // messages instead), and whether a key went down while Alt was held.
    static bool alt = false, altUsed = false;
    HWND target = FocusWindow() ? FocusWindow() : ActiveWindow();
    if (key == VK_MENU) {
        if (down && !alt) altUsed = false;
        alt = down;
    } else if (down && alt) {
        altUsed = true;
    }
    if (!target) return;
    // Scan codes of the keys the desktop passes on, for the key messages' lParam.
    static constexpr struct {
        UINT key;
        int scan;
    } kScans[] = {{VK_ESCAPE, 0x01}, {VK_BACK, 0x0E}, {VK_TAB, 0x0F},   {VK_RETURN, 0x1C},
                  {VK_SHIFT, 0x2A},  {VK_MENU, 0x38}, {VK_SPACE, 0x39}, {VK_F4, 0x3E},
                  {VK_UP, 0x48},     {VK_LEFT, 0x4B}, {VK_RIGHT, 0x4D}, {VK_DOWN, 0x50}};
    int scan = 0;
    for (const auto& s : kScans)
        if (s.key == key) scan = s.scan;
    bool altContext = key == VK_MENU ? down : alt;
    LPARAM lParam = 1 | (LPARAM(scan) << 16) | (altContext ? (1 << 29) : 0) | (down ? 0 : LPARAM(0xC0000000));
    // The release of Alt after a key combination (Alt+F4) is a plain key-up.
    bool system = !FocusWindow() || (key == VK_MENU ? (down || !altUsed) : alt);
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    PostInput(target, message, key, lParam);
}

std::shared_ptr<gdi::Surface> ComposeScreen() {
    auto screen = std::make_shared<gdi::Surface>(*DesktopSurface());
    std::vector<uint32_t>& out = screen->pixels();
    for (HWND hwnd : VisibleTopLevelWindows()) {
        WindowPtr w = Find(hwnd);
        if (!w || !w->surface) continue;
        // What waits to be drawn on the window is drawn now.
        const gdi::Surface& s = *w->surface;
        const std::vector<uint32_t>& in = s.pixels();
        // The window's rows, cut to the screen, a row at a time.
        const int left = std::max<int>(0, w->rect.left), right = std::min<int>(screen->width, w->rect.left + s.width);
        const int top = std::max<int>(0, w->rect.top), bottom = std::min<int>(screen->height, w->rect.top + s.height);
        if (left >= right) continue;
        for (int sy = top; sy < bottom; ++sy) {
            const uint32_t* from = &in[size_t(sy - w->rect.top) * size_t(s.width) + size_t(left - w->rect.left)];
            std::copy_n(from, right - left, &out[size_t(sy) * size_t(screen->width) + size_t(left)]);
        }
    }
    return screen;
}

}  // namespace win32::user32
