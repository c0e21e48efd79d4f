#include "user32/painting.h"

#include "user32/controls.h"

#include <algorithm>
#include <set>

namespace win32::user32 {
namespace {

// DCs given out by GetDC and GetWindowDC, which ReleaseDC takes back.
std::set<HDC>& HandedOut() {
    static auto* dcs = new std::set<HDC>;
    return *dcs;
}

RECT ClientSize(const Window& window) {
    RECT client = ClientInWindow(window);
    return RECT{0, 0, client.right - client.left, client.bottom - client.top};
}

std::shared_ptr<gdi::Surface> SurfaceOf(const Window& window) {
    WindowPtr root = Find(Root(window.handle));
    return root ? root->surface : nullptr;
}

bool Contains(HWND filter, HWND hwnd) {
    for (WindowPtr w = Find(hwnd); w; w = w->child() ? Find(w->parent) : nullptr)
        if (w->handle == filter) return true;
    return false;
}

HWND FirstToPaint(HWND hwnd, HWND filter) {
    WindowPtr w = Find(hwnd);
    if (!w || !ReallyVisible(*w)) return nullptr;
    if (NeedsPaint(*w) && (!filter || Contains(filter, hwnd))) return hwnd;
    for (HWND child : w->children)
        if (HWND found = FirstToPaint(child, filter)) return found;
    return nullptr;
}

void PaintTree(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    if (!w) return;
    if (NeedsPaint(*w)) SendMessageA(hwnd, WM_PAINT, 0, 0);
    for (HWND child : std::vector<HWND>(w->children)) PaintTree(child);
}

// Where a window's client area is in the surface of its top-level window,
// what of it its parents leave visible, and that top-level window: one walk
// up the parents (the desktop keeps every window found alive meanwhile).
struct ClientPlace {
    POINT origin;
    RECT visible;
    const Window* top;
};

ClientPlace PlaceOf(const Window& window) {
    ClientPlace place{{0, 0}, {}, &window};
    WindowPtr parent;
    if (window.child()) parent = Find(window.parent);
    if (parent) {
        place = PlaceOf(*parent);
        place.origin.x += window.rect.left;
        place.origin.y += window.rect.top;
    }
    RECT client = ClientInWindow(window);
    place.origin.x += client.left;
    place.origin.y += client.top;
    RECT own{place.origin.x, place.origin.y, place.origin.x + (client.right - client.left),
             place.origin.y + (client.bottom - client.top)};
    if (parent)
        IntersectRect(&place.visible, &own, &place.visible);
    else
        place.visible = own;
    return place;
}

// Marks the frames of a window and of the children that show in it.
void InvalidateFrames(Window& window) {
    if (!ReallyVisible(window)) return;
    window.frameDirty = true;
    RECT client = ClientSize(window), overlap;
    for (HWND child : window.children)
        if (WindowPtr c = Find(child); c && IntersectRect(&overlap, &c->rect, &client)) InvalidateFrames(*c);
}

// Paints the frames and erases the backgrounds that are due in a tree,
// parents before children.
void EraseTreeNow(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    if (!w || !ReallyVisible(*w)) return;
    EraseNow(hwnd);
    for (HWND child : std::vector<HWND>(w->children)) EraseTreeNow(child);
}

}  // namespace

void InvalidateTree(Window& window, const RECT* clientRect, bool erase) {
    if (!ReallyVisible(window)) return;
    RECT client = ClientSize(window);
    RECT r = client;
    if (clientRect && !IntersectRect(&r, clientRect, &client)) return;
    if (IsRectEmpty(&r)) return;
    UnionRect(&window.update, &window.update, &r);
    window.erase = window.erase || erase;
    InvalidateChildren(window, r, erase);
}

void InvalidateChildren(Window& window, RECT r, bool erase) {
    // Children are painted over their parent, so what the parent paints over
    // them is theirs to paint again afterwards, their frames included.
    for (HWND child : window.children) {
        WindowPtr c = Find(child);
        if (!c || !ReallyVisible(*c)) continue;
        RECT overlap;
        if (!IntersectRect(&overlap, &r, &c->rect)) continue;
        // A child already waiting for WM_PAINT is painted after its parent
        // anyway; what it has erased and framed stays done, as on Windows.
        bool waiting = !IsRectEmpty(&c->update);
        bool erased = waiting && !c->erase;
        RECT inner = ClientInWindow(*c);
        if (!waiting && (overlap.left < c->rect.left + inner.left || overlap.top < c->rect.top + inner.top ||
                         overlap.right > c->rect.left + inner.right || overlap.bottom > c->rect.top + inner.bottom))
            c->frameDirty = true;
        OffsetRect(&overlap, -(c->rect.left + inner.left), -(c->rect.top + inner.top));
        InvalidateTree(*c, &overlap, erase);
        if (erased) c->erase = false;
    }
}

void InvalidateArea(HWND hwnd, RECT clientRect) {
    if (WindowPtr w = Find(hwnd)) InvalidateTree(*w, &clientRect, true);
}

bool NeedsPaint(const Window& window) {
    return ReallyVisible(window) && (!IsRectEmpty(&window.update) || window.frameDirty);
}

HWND WindowToPaint(HWND filter) {
    auto z = TopLevelWindows();
    for (auto it = z.rbegin(); it != z.rend(); ++it)
        if (HWND found = FirstToPaint(*it, filter)) return found;
    return nullptr;
}

void EraseNow(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    if (!w || !ReallyVisible(*w)) return;
    if (w->frameDirty) {
        w->frameDirty = false;
        SendMessageA(hwnd, WM_NCPAINT, 1, 0);
    }
    if (w->erase && !IsRectEmpty(&w->update)) {
        RECT area = w->update;
        InvalidateChildren(*w, area, true);
        HDC dc = MakeClientDC(*w, &area);
        if (SendMessageA(hwnd, WM_ERASEBKGND, (WPARAM)dc, 0)) w->erase = false;
        gdi::DestroySurfaceDC(dc);
    }
}

HDC MakeClientDC(const Window& window, const RECT* clipClient) {
    ClientPlace place = PlaceOf(window);
    RECT clip = place.visible;
    if (clipClient) {
        RECT wanted = *clipClient;
        OffsetRect(&wanted, place.origin.x, place.origin.y);
        if (!IntersectRect(&clip, &clip, &wanted)) clip = RECT{0, 0, 0, 0};
    }
    auto surface = place.top->surface;
    if (!surface) surface = std::make_shared<gdi::Surface>(0, 0);
    return gdi::CreateSurfaceDC(std::move(surface), place.origin.x, place.origin.y, clip);
}

HDC MakeWindowDC(const Window& window) {
    POINT origin = WindowOriginInSurface(window);
    RECT clip{origin.x, origin.y, origin.x + (window.rect.right - window.rect.left),
              origin.y + (window.rect.bottom - window.rect.top)};
    if (window.child()) {
        if (WindowPtr parent = Find(window.parent)) {
            RECT outer = VisibleClientInSurface(*parent);
            if (!IntersectRect(&clip, &clip, &outer)) clip = RECT{0, 0, 0, 0};
        }
    }
    auto surface = SurfaceOf(window);
    if (!surface) surface = std::make_shared<gdi::Surface>(0, 0);
    return gdi::CreateSurfaceDC(surface, origin.x, origin.y, clip);
}

std::shared_ptr<gdi::Surface> DesktopSurface() {
    static auto* desktop = new std::shared_ptr<gdi::Surface>;
    SIZE screen = Screen();
    if (!*desktop || (*desktop)->width != screen.cx || (*desktop)->height != screen.cy) {
        COLORREF c = GetSysColor(COLOR_DESKTOP);
        *desktop = std::make_shared<gdi::Surface>(screen.cx, screen.cy,
                                                  (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    }
    return *desktop;
}

void RepaintNow(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    if (!w) return;
    InvalidateTree(*w, nullptr, true);
    PaintTree(hwnd);
}

}  // namespace win32::user32

using namespace win32::user32;

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    if (!hWnd) {
        // Every window is redrawn whole, erased whatever bErase says; frames
        // and backgrounds are done before returning, WM_PAINT comes later.
        auto z = TopLevelWindows();
        for (HWND top : z) {
            if (WindowPtr w = Find(top)) {
                InvalidateTree(*w, nullptr, true);
                InvalidateFrames(*w);
            }
        }
        for (auto it = z.rbegin(); it != z.rend(); ++it) EraseTreeNow(*it);
        return TRUE;
    }
    WindowPtr window = Get(hWnd);
    if (!window) return FALSE;
    InvalidateTree(*window, lpRect, bErase);
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
    WindowPtr window = Get(hWnd);
    if (!window) return FALSE;
    bool pending = !IsRectEmpty(&window->update);
    if (lpRect) *lpRect = pending ? window->update : RECT{0, 0, 0, 0};
    if (pending && bErase) EraseNow(hWnd);
    return pending ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    if (!Get(hWnd)) return FALSE;
    PaintTree(hWnd);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    WindowPtr window = Get(hWnd);
    if (!window || !lpPaint) return nullptr;
    if (window->frameDirty) {
        window->frameDirty = false;
        SendMessageA(hWnd, WM_NCPAINT, 1, 0);
    }
    RECT area = window->update;
    bool erase = window->erase;
    window->update = RECT{0, 0, 0, 0};
    window->erase = false;
    if (!IsRectEmpty(&area)) InvalidateChildren(*window, area, true);
    HDC dc = MakeClientDC(*window, &area);
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = dc;
    lpPaint->rcPaint = area;
    lpPaint->fErase = erase && !SendMessageA(hWnd, WM_ERASEBKGND, (WPARAM)dc, 0);
    return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
    if (lpPaint && lpPaint->hdc) win32::gdi::DestroySurfaceDC(lpPaint->hdc);
    return TRUE;
}

HDC WINAPI GetDC(HWND hWnd) {
    HDC dc;
    if (!hWnd) {
        auto desktop = DesktopSurface();
        dc = win32::gdi::CreateSurfaceDC(desktop, 0, 0, RECT{0, 0, desktop->width, desktop->height});
    } else {
        WindowPtr window = Get(hWnd);
        if (!window) return nullptr;
        dc = MakeClientDC(*window, nullptr);
    }
    if (dc) HandedOut().insert(dc);
    return dc;
}

HDC WINAPI GetWindowDC(HWND hWnd) {
    if (!hWnd) return GetDC(nullptr);
    WindowPtr window = Get(hWnd);
    if (!window) return nullptr;
    HDC dc = MakeWindowDC(*window);
    if (dc) HandedOut().insert(dc);
    return dc;
}

int WINAPI ReleaseDC(HWND, HDC hDC) {
    if (!HandedOut().erase(hDC)) return 0;
    win32::gdi::DestroySurfaceDC(hDC);
    return 1;
}
