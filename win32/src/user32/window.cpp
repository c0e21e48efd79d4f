// Creating and destroying windows, the window tree, z-order, activation,
// focus, styles and the fields GetWindowLong reads.
#include "user32/window.h"

#include "ui/trace.h"
#include "user32/controls.h"
#include "user32/painting.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace win32::user32 {
namespace {

constexpr DWORD kInvalidMenuHandle = 1401;  // ERROR_INVALID_MENU_HANDLE
constexpr DWORD kControlIdNotFound = 1421;  // ERROR_CONTROL_ID_NOT_FOUND
constexpr UINT kActivateApp = 0x001C;       // WM_ACTIVATEAPP

struct Desktop {
    std::unordered_map<HWND, WindowPtr> windows;
    std::vector<HWND> zOrder;  // top-level windows, bottom first
    uintptr_t nextHandle = 0x10020;
    HWND active = nullptr;
    HWND focus = nullptr;
    // Window procedures as 32-bit values for GetWindowLongA(GWL_WNDPROC):
    // pointers do not fit into a LONG here, so the value is a token that
    // CallWindowProcA understands, as Windows does with its proc handles.
    std::vector<WNDPROC> procTokens;
    // The windows looked up last, by handle: a window's procedure and the
    // layer ask for the same few windows over and over.
    struct Recent {
        HWND handle = nullptr;
        Window* window = nullptr;
    };
    Recent recent[8];
    Recent& recentSlot(HWND hwnd) { return recent[(reinterpret_cast<uintptr_t>(hwnd) >> 2) & 7]; }
};

Desktop& D() {
    static Desktop* desktop = new Desktop;
    return *desktop;
}

constexpr LONG kProcTokenBase = LONG(0xFFFF0000u);

LONG ProcToken(WNDPROC proc) {
    auto& tokens = D().procTokens;
    auto it = std::find(tokens.begin(), tokens.end(), proc);
    if (it == tokens.end()) it = tokens.insert(tokens.end(), proc);
    return kProcTokenBase | LONG(it - tokens.begin());
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageA(hwnd, message, wParam, lParam);
}

bool Within(HWND hwnd, HWND ancestor) {
    for (WindowPtr w = Find(hwnd); w; w = w->child() ? Find(w->parent) : nullptr)
        if (w->handle == ancestor) return true;
    return false;
}

void Unlink(const Window& window) {
    auto& d = D();
    if (WindowPtr parent = Find(window.parent)) std::erase(parent->children, window.handle);
    std::erase(d.zOrder, window.handle);
    if (d.recentSlot(window.handle).handle == window.handle) d.recentSlot(window.handle) = {};
    d.windows.erase(window.handle);
}

void SendDestroy(const WindowPtr& window) {
    window->destroying = true;
    Send(window->handle, WM_DESTROY);
    for (HWND child : std::vector<HWND>(window->children))
        if (WindowPtr c = Find(child)) SendDestroy(c);
}

void SendNcDestroy(const WindowPtr& window) {
    for (HWND child : std::vector<HWND>(window->children))
        if (WindowPtr c = Find(child)) SendNcDestroy(c);
    Send(window->handle, WM_NCDESTROY);
    window->destroyed = true;
    Unlink(*window);
}

// Focus leaves a window that goes away or is disabled.
void DropFocusFrom(HWND hwnd) {
    auto& d = D();
    if (d.focus && Within(d.focus, hwnd)) {
        HWND old = d.focus;
        d.focus = nullptr;
        Send(old, WM_KILLFOCUS, 0);
    }
}

// The window that becomes active when `leaving` stops being so: its owner
// if it can take input, otherwise the topmost such window.
HWND NextActive(HWND leaving) {
    auto usable = [&](HWND h) {
        WindowPtr w = Find(h);
        return w && h != leaving && !w->destroying && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
    };
    WindowPtr gone = Find(leaving);
    if (gone && usable(gone->owner)) return gone->owner;
    auto& z = D().zOrder;
    for (auto it = z.rbegin(); it != z.rend(); ++it)
        if (usable(*it)) return *it;
    return nullptr;
}

void Show(const WindowPtr& window, bool activate) {
    window->style |= WS_VISIBLE;
    window->frameDirty = true;
    if (window->child()) {
        InvalidateTree(*window, nullptr, true);
        return;
    }
    RaiseToTop(window->handle);
    InvalidateTree(*window, nullptr, true);
    if (activate && !(window->style & WS_DISABLED)) Activate(window->handle);
    // Showing paints the frame and erases the background at once; WM_PAINT
    // follows from the message loop or UpdateWindow.
    EraseNow(window->handle);
}

void Hide(const WindowPtr& window) {
    bool wasVisible = ReallyVisible(*window);
    RECT where = window->rect;
    window->style &= ~WS_VISIBLE;
    if (window->child()) {
        if (wasVisible) InvalidateArea(window->parent, where);
    } else {
        ForgetActive(window->handle);
    }
    DropFocusFrom(window->handle);
}

RECT Resolve(const CREATESTRUCTA& cs, bool topLevel) {
    int x = cs.x, y = cs.y, cx = cs.cx, cy = cs.cy;
    bool overlapped = topLevel && !(cs.style & WS_POPUP);
    if (x == CW_USEDEFAULT) {
        // Overlapped windows cascade from the top-left corner; others start there.
        static int cascade = 0;
        x = y = overlapped ? 26 * (cascade++ % 8) : 0;
    }
    if (cx == CW_USEDEFAULT) {
        SIZE screen = Screen();
        cx = overlapped ? screen.cx * 3 / 4 : 0;
        cy = overlapped ? screen.cy * 3 / 4 : 0;
    }
    return RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
}

}  // namespace

WindowPtr Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& d = D();
    auto& recent = d.recentSlot(hwnd);
    if (recent.handle == hwnd) return WindowPtr(recent.window);
    auto it = d.windows.find(hwnd);
    if (it == d.windows.end()) return nullptr;
    recent = {hwnd, it->second.get()};
    return it->second;
}

WindowPtr Get(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

std::vector<HWND> TopLevelWindows() {
    return D().zOrder;
}

HWND Root(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    while (w && w->child()) {
        WindowPtr parent = Find(w->parent);
        if (!parent) break;
        w = parent;
    }
    return w ? w->handle : nullptr;
}

bool ReallyVisible(const Window& window) {
    if (!(window.style & WS_VISIBLE) || window.destroyed) return false;
    if (!window.child()) return true;
    WindowPtr parent = Find(window.parent);
    return parent && ReallyVisible(*parent);
}

bool HasCaption(DWORD style) {
    return (style & WS_CAPTION) == WS_CAPTION;
}

RECT FrameInsets(DWORD style, DWORD exStyle) {
    int border = 0;
    if (style & WS_THICKFRAME)
        border = 4;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        border = 3;
    else if (style & WS_BORDER)
        border = 1;
    if (exStyle & WS_EX_CLIENTEDGE) border += 2;
    if (exStyle & WS_EX_STATICEDGE) border += 1;
    int caption = HasCaption(style) ? 19 : 0;
    return RECT{border, border + caption, border, border};
}

RECT ClientInWindow(const Window& window) {
    RECT insets = FrameInsets(window.style, window.exStyle);
    LONG width = window.rect.right - window.rect.left;
    LONG height = window.rect.bottom - window.rect.top;
    return RECT{insets.left, insets.top, std::max(insets.left, width - insets.right),
                std::max(insets.top, height - insets.bottom)};
}

POINT WindowOriginInSurface(const Window& window) {
    if (!window.child()) return POINT{0, 0};
    WindowPtr parent = Find(window.parent);
    if (!parent) return POINT{0, 0};
    POINT p = ClientOriginInSurface(*parent);
    return POINT{p.x + window.rect.left, p.y + window.rect.top};
}

POINT ClientOriginInSurface(const Window& window) {
    POINT p = WindowOriginInSurface(window);
    RECT client = ClientInWindow(window);
    return POINT{p.x + client.left, p.y + client.top};
}

RECT VisibleClientInSurface(const Window& window) {
    POINT origin = ClientOriginInSurface(window);
    RECT client = ClientInWindow(window);
    RECT r{origin.x, origin.y, origin.x + (client.right - client.left), origin.y + (client.bottom - client.top)};
    if (window.child()) {
        if (WindowPtr parent = Find(window.parent)) {
            RECT outer = VisibleClientInSurface(*parent);
            IntersectRect(&r, &r, &outer);
        }
    }
    return r;
}

RECT WindowInScreen(const Window& window) {
    if (!window.child()) return window.rect;
    WindowPtr root = Find(Root(window.handle));
    POINT origin = WindowOriginInSurface(window);
    LONG x = root ? root->rect.left : 0, y = root ? root->rect.top : 0;
    return RECT{x + origin.x, y + origin.y, x + origin.x + (window.rect.right - window.rect.left),
                y + origin.y + (window.rect.bottom - window.rect.top)};
}

void RaiseToTop(HWND hwnd) {
    auto& z = D().zOrder;
    WindowPtr w = Find(hwnd);
    if (!w || w->child()) return;
    std::erase(z, hwnd);
    // Topmost windows stay above the others.
    auto at = z.end();
    if (!(w->exStyle & WS_EX_TOPMOST)) {
        at = std::find_if(z.begin(), z.end(), [](HWND h) {
            WindowPtr o = Find(h);
            return o && (o->exStyle & WS_EX_TOPMOST);
        });
    }
    z.insert(at, hwnd);
}

HWND ActiveWindow() {
    return D().active;
}
HWND FocusWindow() {
    return D().focus;
}

void Activate(HWND hwnd) {
    auto& d = D();
    WindowPtr w = Find(hwnd);
    if (!w || w->child()) return;
    RaiseToTop(hwnd);
    if (d.active == hwnd) return;
    HWND old = d.active;
    if (Find(old)) {
        Send(old, WM_NCACTIVATE, FALSE, 0);
        Send(old, WM_ACTIVATE, WA_INACTIVE, (LPARAM)hwnd);
    } else {
        Send(hwnd, kActivateApp, TRUE, 0);
    }
    d.active = hwnd;
    Send(hwnd, WM_NCACTIVATE, TRUE, 0);
    Send(hwnd, WM_ACTIVATE, WA_ACTIVE, (LPARAM)old);
    // A window procedure that keeps WM_ACTIVATE from DefWindowProc leaves
    // the focus where it was, but never inside a window that is not active.
    if (d.focus && d.active == hwnd && !Within(d.focus, hwnd)) DropFocusFrom(Root(d.focus));
}

void ForgetActive(HWND hwnd) {
    auto& d = D();
    if (d.active != hwnd) return;
    HWND next = NextActive(hwnd);
    d.active = nullptr;
    Send(hwnd, WM_NCACTIVATE, FALSE, 0);
    Send(hwnd, WM_ACTIVATE, WA_INACTIVE, (LPARAM)next);
    if (!next) Send(hwnd, kActivateApp, FALSE, 0);
    DropFocusFrom(hwnd);
    if (next) {
        // Not a switch between applications: WM_ACTIVATEAPP stays out.
        d.active = next;
        RaiseToTop(next);
        Send(next, WM_NCACTIVATE, TRUE, 0);
        Send(next, WM_ACTIVATE, WA_ACTIVE, (LPARAM)hwnd);
    }
}

HWND SetFocusTo(HWND hwnd) {
    auto& d = D();
    HWND old = d.focus;
    if (hwnd && Root(hwnd) != d.active) Activate(Root(hwnd));
    if (d.focus == hwnd) return old;
    HWND previous = d.focus;
    d.focus = hwnd;
    if (Find(previous)) Send(previous, WM_KILLFOCUS, (WPARAM)hwnd);
    if (hwnd && d.focus == hwnd) Send(hwnd, WM_SETFOCUS, (WPARAM)previous);
    return old;
}

void StoreText(Window& window, const char* text) {
    window.text = text ? text : "";
    if (window.child() && !window.messageBox) ui::trace::Text(long(window.id), window.text);
    if (!window.child() && HasCaption(window.style) && ReallyVisible(window)) {
        window.frameDirty = true;
        EraseNow(window.handle);
    }
}

SIZE Screen() {
    return gdi::ScreenSize();
}

bool& CreatingMessageBox() {
    static bool creating = false;
    return creating;
}

}  // namespace win32::user32

using namespace win32::user32;

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    const WindowClass* cls = FindClass(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    bool child = dwStyle & WS_CHILD;
    WindowPtr parent;
    if (hWndParent) {
        parent = Get(hWndParent);
        if (!parent) return nullptr;
    } else if (child) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // The layer has no menus, so no handle names one.
    if (!child && hMenu) {
        SetLastError(kInvalidMenuHandle);
        return nullptr;
    }

    auto& d = D();
    WindowPtr window(new Window);
    window->handle = reinterpret_cast<HWND>(d.nextHandle);
    d.nextHandle += 4;
    window->cls = cls;
    window->proc = cls->proc;
    window->instance = hInstance;
    window->extra.assign(size_t(cls->wndExtra), 0);
    bool visible = dwStyle & WS_VISIBLE;
    // Windows adds these as it creates the window; WS_VISIBLE comes back
    // through ShowWindow once WM_CREATE has succeeded.
    DWORD style = dwStyle & ~WS_VISIBLE;
    if (!child) {
        style |= WS_CLIPSIBLINGS;
        if (!(style & WS_POPUP)) style |= WS_CAPTION;
    }
    if ((dwExStyle & WS_EX_DLGMODALFRAME) || (style & (WS_DLGFRAME | WS_THICKFRAME))) dwExStyle |= WS_EX_WINDOWEDGE;
    window->style = style;
    window->exStyle = dwExStyle;
    if (child) {
        window->parent = parent->handle;
        window->id = LONG_PTR(hMenu);
        window->messageBox = parent->messageBox;
    } else {
        if (parent) window->owner = Root(parent->handle);
        window->messageBox = CreatingMessageBox();
    }

    CREATESTRUCTA cs{};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    cs.x = X;
    cs.y = Y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.style = LONG(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
    window->rect = Resolve(cs, !child);
    cs.x = window->rect.left;
    cs.y = window->rect.top;
    cs.cx = window->rect.right - window->rect.left;
    cs.cy = window->rect.bottom - window->rect.top;

    d.windows[window->handle] = window;
    if (child) {
        parent->children.push_back(window->handle);
    } else {
        window->surface = std::make_shared<win32::gdi::Surface>(cs.cx, cs.cy, 0x00C0C0C0);
        d.zOrder.push_back(window->handle);
        RaiseToTop(window->handle);
        if (!window->messageBox)
            win32::ui::trace::Window(lpWindowName && !IS_INTRESOURCE(lpWindowName) ? lpWindowName : "", cs.x, cs.y,
                                     cs.cx, cs.cy, visible);
    }

    HWND hwnd = window->handle;
    // A window that refuses WM_NCCREATE or WM_CREATE gets WM_NCDESTROY only.
    auto fail = [&] {
        if (!window->destroyed) {
            Send(hwnd, WM_NCDESTROY);
            window->destroyed = true;
            Unlink(*window);
        }
        return HWND(nullptr);
    };
    if (!Send(hwnd, WM_NCCREATE, 0, (LPARAM)&cs)) return fail();
    if (window->destroyed) return nullptr;
    if (Send(hwnd, WM_CREATE, 0, (LPARAM)&cs) == -1) return fail();
    if (window->destroyed) return nullptr;

    RECT client = ClientInWindow(*window);
    Send(hwnd, WM_SIZE, 0, MAKELPARAM(client.right - client.left, client.bottom - client.top));
    Send(hwnd, WM_MOVE, 0, MAKELPARAM(window->rect.left + client.left, window->rect.top + client.top));
    if (child && !(dwExStyle & WS_EX_NOPARENTNOTIFY))
        Send(parent->handle, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, window->id), (LPARAM)hwnd);
    if (window->destroyed) return nullptr;
    if (visible) ShowWindow(hwnd, SW_SHOW);
    return window->destroyed ? nullptr : hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    WindowPtr window = Get(hWnd);
    if (!window) return FALSE;
    if (window->destroying) return TRUE;
    window->destroying = true;
    // Owned pop-ups go first, then the window and its children.
    for (HWND other : TopLevelWindows())
        if (WindowPtr w = Find(other); w && w->owner == hWnd && !w->destroying) DestroyWindow(other);
    if (window->child() && !(window->exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageA(window->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, window->id), (LPARAM)hWnd);
    if (window->style & WS_VISIBLE) {
        // A child is hidden as ShowWindow hides it; a top-level window just goes.
        if (window->child()) SendMessageA(hWnd, WM_SHOWWINDOW, FALSE, 0);
        RECT where = window->rect;
        bool wasVisible = ReallyVisible(*window);
        window->style &= ~WS_VISIBLE;
        if (window->child() && wasVisible) InvalidateArea(window->parent, where);
    }
    ForgetActive(hWnd);
    DropFocusFrom(hWnd);
    SendDestroy(window);
    SendNcDestroy(window);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    return Find(hWnd) != nullptr;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    WindowPtr window = Get(hWnd);
    if (!window) return FALSE;
    if (nCmdShow < SW_HIDE || nCmdShow > 11) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool wasVisible = window->style & WS_VISIBLE;
    if (nCmdShow == SW_HIDE) {
        if (!wasVisible) return FALSE;
        SendMessageA(hWnd, WM_SHOWWINDOW, FALSE, 0);
        Hide(window);
        return TRUE;
    }
    // There is no minimising or maximising: every other command shows the
    // window as it is (7 is SW_SHOWMINNOACTIVE).
    bool activate = nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE && nCmdShow != 7;
    if (!wasVisible) {
        SendMessageA(hWnd, WM_SHOWWINDOW, TRUE, 0);
        if (!window->destroyed) Show(window, activate);
    } else if (activate && !window->child()) {
        Activate(hWnd);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    WindowPtr window = Find(hWnd);
    return window && ReallyVisible(*window);
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    WindowPtr window = Get(hWnd);
    if (!window) return FALSE;
    bool wasDisabled = window->style & WS_DISABLED;
    if (bEnable && wasDisabled) {
        window->style &= ~WS_DISABLED;
        if (window->child() && !window->messageBox) win32::ui::trace::Enable(window->text, true);
        SendMessageA(hWnd, WM_ENABLE, TRUE, 0);
    } else if (!bEnable && !wasDisabled) {
        window->style |= WS_DISABLED;
        if (window->child() && !window->messageBox) win32::ui::trace::Enable(window->text, false);
        DropFocusFrom(hWnd);
        SendMessageA(hWnd, WM_ENABLE, FALSE, 0);
    }
    return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    WindowPtr window = Find(hWnd);
    return window && !(window->style & WS_DISABLED);
}

HWND WINAPI GetParent(HWND hWnd) {
    WindowPtr window = Get(hWnd);
    if (!window) return nullptr;
    if (window->child()) return window->parent;
    return (window->style & WS_POPUP) ? window->owner : nullptr;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    WindowPtr window = Get(hDlg);
    if (!window) return nullptr;
    for (HWND child : window->children)
        if (WindowPtr c = Find(child); c && int(c->id) == nIDDlgItem) return child;
    SetLastError(kControlIdNotFound);
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
    WindowPtr window = Get(hWnd);
    if (!window) return 0;
    return window->child() ? int(window->id) : 0;
}

HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
    const WindowClass* cls = nullptr;
    if (lpClassName) {
        cls = FindClass(lpClassName);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
    }
    auto z = TopLevelWindows();
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        WindowPtr w = Find(*it);
        if (!w || (cls && w->cls != cls)) continue;
        if (lpWindowName && strcasecmp(w->text.c_str(), lpWindowName) != 0) continue;
        return *it;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// Reads the value at an offset of the window's extra bytes and, given a new
// one, replaces it; 0 with ERROR_INVALID_INDEX past their end.
template <typename T>
static T ExtraBytes(Window& window, int offset, const T* replacement = nullptr) {
    if (size_t(offset) + sizeof(T) > window.extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    T old;
    std::memcpy(&old, window.extra.data() + offset, sizeof old);
    if (replacement) std::memcpy(window.extra.data() + offset, replacement, sizeof *replacement);
    return old;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
    WindowPtr window = Get(hWnd);
    if (!window) return 0;
    if (nIndex >= 0) {
        return ExtraBytes<LONG_PTR>(*window, nIndex);
    }
    switch (nIndex) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(window->proc);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(window->instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(window->child() ? window->parent : window->owner);
        case GWLP_ID:
            return window->child() ? window->id : 0;
        case GWL_STYLE:
            return LONG_PTR(LONG(window->style));
        case GWL_EXSTYLE:
            return LONG_PTR(LONG(window->exStyle));
        case GWLP_USERDATA:
            return window->userData;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
    WindowPtr window = Get(hWnd);
    if (!window) return 0;
    if (nIndex >= 0) {
        return ExtraBytes<LONG>(*window, nIndex);
    }
    if (nIndex == GWL_WNDPROC) return ProcToken(window->proc);
    // Handles of the layer fit into 32 bits, so they survive the LONG.
    return LONG(GetWindowLongPtrA(hWnd, nIndex));
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    WindowPtr window = Get(hWnd);
    if (!window) return 0;
    if (nIndex >= 0) {
        return ExtraBytes<LONG_PTR>(*window, nIndex, &dwNewLong);
    }
    LONG_PTR old = GetWindowLongPtrA(hWnd, nIndex);
    switch (nIndex) {
        case GWLP_WNDPROC:
            if (!dwNewLong) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            window->proc = reinterpret_cast<WNDPROC>(dwNewLong);
            break;
        case GWLP_HINSTANCE:
            window->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
            break;
        case GWLP_ID:
            if (window->child()) window->id = dwNewLong;
            break;
        case GWL_STYLE:
            window->style = DWORD(dwNewLong);
            break;
        case GWL_EXSTYLE:
            window->exStyle = DWORD(dwNewLong);
            break;
        case GWLP_USERDATA:
            window->userData = dwNewLong;
            break;
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
    return old;
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
    WindowPtr window = Get(hWnd);
    if (!window) return 0;
    if (nIndex >= 0) {
        return ExtraBytes<LONG>(*window, nIndex, &dwNewLong);
    }
    if (nIndex == GWL_WNDPROC) {
        // Only a value GetWindowLongA gave out names a procedure here.
        auto& tokens = D().procTokens;
        size_t index = size_t(ULONG(dwNewLong) & 0xFFFF);
        if ((dwNewLong & kProcTokenBase) != kProcTokenBase || index >= tokens.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        LONG old = ProcToken(window->proc);
        window->proc = tokens[index];
        return old;
    }
    return LONG(SetWindowLongPtrA(hWnd, nIndex, LONG_PTR(dwNewLong)));
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // A token from GetWindowLongA(GWL_WNDPROC), sign-extended or not.
    auto value = uint32_t(reinterpret_cast<uintptr_t>(lpPrevWndFunc));
    auto& tokens = D().procTokens;
    uintptr_t whole = reinterpret_cast<uintptr_t>(lpPrevWndFunc);
    bool token = (value >> 16) == 0xFFFF && (value & 0xFFFF) < tokens.size() &&
                 (whole == value || whole == uintptr_t(intptr_t(int32_t(value))));
    if (token) lpPrevWndFunc = tokens[value & 0xFFFF];
    if (!lpPrevWndFunc) return 0;
    return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    if (!Get(hWnd)) return FALSE;
    return SendMessageA(hWnd, WM_SETTEXT, 0, (LPARAM)lpString) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    if (lpString && nMaxCount > 0) lpString[0] = 0;
    if (!Get(hWnd) || !lpString || nMaxCount <= 0) return 0;
    return int(SendMessageA(hWnd, WM_GETTEXT, WPARAM(nMaxCount), (LPARAM)lpString));
}

int WINAPI GetWindowTextLengthA(HWND hWnd) {
    if (!Get(hWnd)) return 0;
    return int(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    WindowPtr window = Get(hWnd);
    if (!window || !lpRect) return FALSE;
    RECT client = ClientInWindow(*window);
    *lpRect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    WindowPtr window = Get(hWnd);
    if (!window || !lpRect) return FALSE;
    *lpRect = WindowInScreen(*window);
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    WindowPtr window = Get(hWnd);
    if (!window || !lpPoint) return FALSE;
    RECT r = WindowInScreen(*window);
    RECT client = ClientInWindow(*window);
    lpPoint->x += r.left + client.left;
    lpPoint->y += r.top + client.top;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    WindowPtr window = Get(hWnd);
    if (!window || !lpPoint) return FALSE;
    RECT r = WindowInScreen(*window);
    RECT client = ClientInWindow(*window);
    lpPoint->x -= r.left + client.left;
    lpPoint->y -= r.top + client.top;
    return TRUE;
}

HWND WINAPI SetFocus(HWND hWnd) {
    if (hWnd && !Get(hWnd)) return nullptr;
    return SetFocusTo(hWnd);
}

HWND WINAPI GetFocus(void) {
    return FocusWindow();
}

HWND WINAPI GetActiveWindow(void) {
    return ActiveWindow();
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    WindowPtr window = Get(hWnd);
    if (!window) return FALSE;
    WINDOWPOS pos{hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags};
    RECT old = window->rect;
    if (uFlags & SWP_NOMOVE) {
        pos.x = old.left;
        pos.y = old.top;
    }
    if (uFlags & SWP_NOSIZE) {
        pos.cx = old.right - old.left;
        pos.cy = old.bottom - old.top;
    }
    SendMessageA(hWnd, WM_WINDOWPOSCHANGING, 0, (LPARAM)&pos);
    if (!Find(hWnd)) return FALSE;
    RECT now{pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
    bool moved = now.left != old.left || now.top != old.top;
    bool sized = (now.right - now.left) != (old.right - old.left) || (now.bottom - now.top) != (old.bottom - old.top);
    bool wasVisible = ReallyVisible(*window);
    window->rect = now;
    if (!moved) pos.flags |= SWP_NOMOVE;
    if (!sized) pos.flags |= SWP_NOSIZE;

    if (!window->child()) {
        if (sized) {
            window->surface =
                std::make_shared<win32::gdi::Surface>(int(now.right - now.left), int(now.bottom - now.top), 0x00C0C0C0);
            window->frameDirty = true;
            InvalidateTree(*window, nullptr, true);
        }
        if (!(pos.flags & SWP_NOZORDER)) {
            if (pos.hwndInsertAfter == HWND_TOPMOST) window->exStyle |= WS_EX_TOPMOST;
            if (pos.hwndInsertAfter == HWND_NOTOPMOST) window->exStyle &= ~WS_EX_TOPMOST;
            if (pos.hwndInsertAfter == HWND_BOTTOM) {
                std::erase(D().zOrder, hWnd);
                D().zOrder.insert(D().zOrder.begin(), hWnd);
            } else {
                RaiseToTop(hWnd);
            }
        }
        if (!(pos.flags & SWP_NOACTIVATE) && wasVisible && !(window->style & WS_DISABLED)) Activate(hWnd);
    } else if ((moved || sized) && wasVisible) {
        // The parent shows again what the child covered, and the child is
        // painted whole where it is now.
        InvalidateArea(window->parent, old);
        window->frameDirty = true;
        InvalidateTree(*window, nullptr, true);
    }
    if (pos.flags & SWP_SHOWWINDOW) ShowWindow(hWnd, (pos.flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (pos.flags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
    if (Find(hWnd)) SendMessageA(hWnd, WM_WINDOWPOSCHANGED, 0, (LPARAM)&pos);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                        SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}
