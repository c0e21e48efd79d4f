// Window classes of the process: the ones it registers and the built-in
// STATIC, BUTTON and dialog classes. Names are compared without case.
#include "user32/controls.h"
#include "user32/window.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace win32::user32 {
namespace {

struct Registry {
    // Deque: classes never move, so windows keep pointers to them.
    std::deque<WindowClass> classes;
    ATOM nextAtom = 0xC000;
};

WindowClass System(const char* name, ATOM atom, WNDPROC proc, HBRUSH background, int wndExtra = 0) {
    WindowClass c;
    c.name = name;
    c.atom = atom;
    c.style = CS_GLOBALCLASS;
    c.proc = proc;
    c.wndExtra = wndExtra;
    c.background = background;
    c.cursor = LoadCursorA(nullptr, IDC_ARROW);
    c.system = true;
    return c;
}

Registry& Classes() {
    static Registry* registry = [] {
        auto* r = new Registry;
        // The atoms Windows gives these classes.
        r->classes.push_back(System("Button", 0x0080, ButtonProc, nullptr));
        r->classes.push_back(System("Static", 0x0082, StaticProc, nullptr));
        r->classes.push_back(System(kDialogClass, 0x8002, MessageBoxProc, (HBRUSH)(COLOR_BTNFACE + 1), 30));
        return r;
    }();
    return *registry;
}

const WindowClass* FindRegistered(LPCSTR nameOrAtom, bool systemToo) {
    auto& registry = Classes();
    // Classes of the program come first: they may shadow a built-in name.
    for (int pass = 0; pass < 2; ++pass) {
        bool wantSystem = pass == 1;
        if (wantSystem && !systemToo) break;
        for (const auto& c : registry.classes) {
            if (c.system != wantSystem) continue;
            if (IS_INTRESOURCE(nameOrAtom) ? c.atom == LOWORD(nameOrAtom) : strcasecmp(c.name.c_str(), nameOrAtom) == 0)
                return &c;
        }
    }
    return nullptr;
}

}  // namespace

const WindowClass* FindClass(LPCSTR nameOrAtom) {
    if (!nameOrAtom) return nullptr;
    return FindRegistered(nameOrAtom, true);
}

}  // namespace win32::user32

using namespace win32::user32;

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx) {
    if (!lpwcx) {
        SetLastError(ERROR_NOACCESS);
        return 0;
    }
    if (lpwcx->cbSize != sizeof(WNDCLASSEXA) || !lpwcx->lpszClassName || IS_INTRESOURCE(lpwcx->lpszClassName) ||
        !*lpwcx->lpszClassName || std::strlen(lpwcx->lpszClassName) > 255 || lpwcx->cbClsExtra < 0 ||
        lpwcx->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindRegistered(lpwcx->lpszClassName, false)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto& registry = Classes();
    WindowClass c;
    c.name = lpwcx->lpszClassName;
    c.atom = registry.nextAtom++;
    c.style = lpwcx->style;
    c.proc = lpwcx->lpfnWndProc;
    c.clsExtra = lpwcx->cbClsExtra;
    c.wndExtra = lpwcx->cbWndExtra;
    c.instance = lpwcx->hInstance;
    c.icon = lpwcx->hIcon;
    c.iconSm = lpwcx->hIconSm;
    c.cursor = lpwcx->hCursor;
    c.background = lpwcx->hbrBackground;
    registry.classes.push_back(std::move(c));
    return registry.classes.back().atom;
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
    WindowPtr window = Get(hWnd);
    if (!window) return 0;
    if (!lpClassName || nMaxCount <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::string& name = window->cls->name;
    size_t n = std::min(name.size(), size_t(nMaxCount - 1));
    std::memcpy(lpClassName, name.data(), n);
    lpClassName[n] = 0;
    return int(n);
}
