#include "user32/messages.h"

#include "ui/frontend.h"
#include "user32/painting.h"
#include "user32/window.h"

#include <chrono>
#include <deque>

namespace win32::user32 {
namespace {

const HWND kBroadcast = reinterpret_cast<HWND>(0xFFFF);

struct Queue {
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quit = false;
    int quitCode = 0;
    POINT cursor{0, 0};
};

Queue& Q() {
    static auto* queue = new Queue;
    return *queue;
}

DWORD Now() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return DWORD(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

MSG Make(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = Now();
    m.pt = Q().cursor;
    return m;
}

bool MatchWindow(HWND hwnd, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return hwnd == nullptr;
    for (WindowPtr w = Find(hwnd); w; w = w->child() ? Find(w->parent) : nullptr)
        if (w->handle == filter) return true;
    return false;
}

bool MatchRange(UINT message, UINT first, UINT last) {
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
}

// Takes the first matching message off a queue; messages for windows that
// are gone are dropped on the way.
bool Take(std::deque<MSG>& queue, MSG& msg, HWND filter, UINT first, UINT last, bool remove) {
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->hwnd && !Find(it->hwnd)) {
            it = queue.erase(it);
            continue;
        }
        if (MatchWindow(it->hwnd, filter) && MatchRange(it->message, first, last)) {
            msg = *it;
            if (remove) queue.erase(it);
            return true;
        }
        ++it;
    }
    return false;
}

}  // namespace

POINT& Cursor() {
    return Q().cursor;
}

void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Q().input.push_back(Make(hwnd, message, wParam, lParam));
}

Fetched FetchMessage(MSG& msg, HWND filter, UINT first, UINT last, bool remove, bool wait) {
    auto& q = Q();
    for (;;) {
        if (filter && filter != reinterpret_cast<HWND>(-1) && !Get(filter)) return Fetched::Error;
        if (Take(q.posted, msg, filter, first, last, remove)) return Fetched::Message;
        if (q.quit && (!filter || filter == reinterpret_cast<HWND>(-1)) && MatchRange(WM_QUIT, first, last)) {
            msg = Make(nullptr, WM_QUIT, WPARAM(q.quitCode), 0);
            if (remove) q.quit = false;
            return Fetched::Message;
        }
        if (Take(q.input, msg, filter, first, last, remove)) {
            bool mouse = (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                         (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCLBUTTONUP);
            if (remove) NoteKeyMessage(msg);
            if (remove && mouse) {
                q.cursor = msg.pt;
                // A click into an inactive window activates it first.
                bool press = msg.message == WM_LBUTTONDOWN || msg.message == WM_NCLBUTTONDOWN;
                if (press && Root(msg.hwnd) != ActiveWindow()) Activate(Root(msg.hwnd));
            }
            return Fetched::Message;
        }
        if (MatchRange(WM_PAINT, first, last)) {
            if (HWND hwnd = WindowToPaint(filter)) {
                msg = Make(hwnd, WM_PAINT, 0, 0);
                return Fetched::Message;
            }
        }
        if (!wait) {
            // A program that polls its queue while it works shows its progress.
            ui::ShowProgress();
            return Fetched::Nothing;
        }
        ui::WaitForUser();
    }
}

}  // namespace win32::user32

using namespace win32::user32;

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == kBroadcast) {
        for (HWND top : TopLevelWindows())
            if (Find(top)) SendMessageA(top, Msg, wParam, lParam);
        return 0;
    }
    // The window stays alive while its procedure runs, even if the
    // procedure destroys it.
    WindowPtr window = Get(hWnd);
    if (!window || !window->proc) return 0;
    LRESULT result = window->proc(hWnd, Msg, wParam, lParam);
    // A program busy with work shows its progress through the texts it
    // sets; the real windows show it too, without waiting for the display.
    if (Msg == WM_SETTEXT) win32::ui::ShowProgress();
    return result;
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == kBroadcast) {
        for (HWND top : TopLevelWindows()) Q().posted.push_back(Make(top, Msg, wParam, lParam));
        return TRUE;
    }
    if (hWnd && !Get(hWnd)) return FALSE;
    Q().posted.push_back(Make(hWnd, Msg, wParam, lParam));
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
    Q().quit = true;
    Q().quitCode = nExitCode;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) {
        SetLastError(ERROR_NOACCESS);
        return -1;
    }
    switch (FetchMessage(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true)) {
        case Fetched::Message:
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        case Fetched::Error:
        case Fetched::Nothing:
            break;
    }
    return -1;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    return FetchMessage(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg & PM_REMOVE, false) == Fetched::Message;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg) return FALSE;
    UINT message = lpMsg->message;
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) return message == WM_KEYUP || message == WM_SYSKEYUP;
    WPARAM key = lpMsg->wParam;
    int ch = -1;
    if (key >= 'A' && key <= 'Z')
        ch = int(key - 'A' + 'a');  // no Shift: lower case
    else if (key >= '0' && key <= '9')
        ch = int(key);
    else if (key == VK_RETURN)
        ch = '\r';
    else if (key == VK_SPACE)
        ch = ' ';
    else if (key == VK_ESCAPE)
        ch = 0x1B;
    else if (key == VK_BACK)
        ch = '\b';
    else if (key == VK_TAB)
        ch = '\t';
    if (ch >= 0)
        Q().posted.push_back(
            Make(lpMsg->hwnd, message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, WPARAM(ch), lpMsg->lParam));
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg || !lpMsg->hwnd) return 0;
    if (!Get(lpMsg->hwnd)) return 0;
    return SendMessageA(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
