// MessageBoxA: a modal dialog with its own message loop. Its owner is
// disabled while it is open; every other window keeps getting messages.
#include "user32/desktop.h"

#include "ui/trace.h"
#include "user32/controls.h"
#include "user32/look.h"
#include "user32/messages.h"
#include "user32/painting.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace win32::user32 {
namespace {

constexpr DWORD kModalFrame = 0x80;              // DS_MODALFRAME
constexpr DWORD kInvalidMessageBoxStyle = 1438;  // ERROR_INVALID_MSGBOX_STYLE
constexpr int kTextId = 0xFFFF;
constexpr int kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 6;
constexpr int kMargin = 11, kIconSize = 32;

struct BoxData : ControlData {
    UINT type = 0;
    std::vector<int> buttons;
    int defaultButton = 0;
    HICON icon = nullptr;
    POINT iconAt{kMargin, kMargin};
    bool hasCancel = false;
    int result = 0;
    bool ended = false;
};

std::vector<HWND>& Boxes() {
    static auto* boxes = new std::vector<HWND>;
    return *boxes;
}

const char* ButtonText(int id) {
    switch (id) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Cancel";
        case IDABORT:
            return "&Abort";
        case IDRETRY:
            return "&Retry";
        case IDIGNORE:
            return "&Ignore";
        case IDYES:
            return "&Yes";
        case IDNO:
            return "&No";
        case IDTRYAGAIN:
            return "&Try Again";
        case IDCONTINUE:
            return "&Continue";
    }
    return "";
}

std::vector<int> ButtonSet(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return {IDOK};
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE:
            return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    }
    return {};
}

HICON IconFor(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            return LoadIconA(nullptr, IDI_HAND);
        case MB_ICONQUESTION:
            return LoadIconA(nullptr, IDI_QUESTION);
        case MB_ICONEXCLAMATION:
            return LoadIconA(nullptr, IDI_EXCLAMATION);
        case MB_ICONASTERISK:
            return LoadIconA(nullptr, IDI_ASTERISK);
    }
    return nullptr;
}

BoxData* DataOf(HWND box) {
    WindowPtr window = Find(box);
    return window && window->messageBox ? dynamic_cast<BoxData*>(window->control.get()) : nullptr;
}

// A box can be closed (Esc, Alt+F4, its close box) when it has a Cancel
// button, which that means; a box with only OK takes it as OK.
bool Closable(const BoxData& data) {
    return data.hasCancel || (data.type & MB_TYPEMASK) == MB_OK;
}

void End(BoxData& data, int id) {
    data.result = id;
    data.ended = true;
}

HWND ButtonOf(HWND box, int id) {
    return GetDlgItem(box, id);
}

// Enter, Esc, Tab and the buttons' mnemonics, as the dialog manager handles
// them before the message reaches a window.
bool DialogKey(HWND box, BoxData& data, const MSG& m) {
    if (m.hwnd != box && Root(m.hwnd) != box) return false;
    if (m.message == WM_KEYDOWN) {
        switch (m.wParam) {
            case VK_RETURN: {
                HWND focus = FocusWindow();
                WindowPtr f = Find(focus);
                int id = (f && f->child() && f->parent == box && f->cls->proc == ButtonProc) ? int(f->id)
                                                                                             : data.defaultButton;
                SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)ButtonOf(box, id));
                return true;
            }
            case VK_ESCAPE:
                SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                return true;
            case VK_TAB:
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                // Tab and the arrows go round the buttons; Shift+Tab, Left
                // and Up go backwards.
                bool back =
                    m.wParam == VK_LEFT || m.wParam == VK_UP || (m.wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
                auto& ids = data.buttons;
                auto at =
                    std::find_if(ids.begin(), ids.end(), [&](int id) { return ButtonOf(box, id) == FocusWindow(); });
                size_t n = ids.size(), here = at == ids.end() ? (back ? 0 : n - 1) : size_t(at - ids.begin());
                SetFocusTo(ButtonOf(box, ids[(here + (back ? n - 1 : 1)) % n]));
                return true;
            }
        }
        return false;
    }
    if (m.message == WM_CHAR) {
        for (int id : data.buttons) {
            const char* text = ButtonText(id);
            const char* mark = std::strchr(text, '&');
            if (mark && std::tolower((unsigned char)mark[1]) == std::tolower(int(m.wParam))) {
                SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)ButtonOf(box, id));
                return true;
            }
        }
    }
    return false;
}

struct Layout {
    SIZE window;
    RECT text;
    POINT icon;
    POINT firstButton;
};

Layout Measure(const char* text, const char* caption, bool icon, size_t buttons) {
    SIZE screen = Screen();
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, MessageFont());
    RECT t{0, 0, std::max<LONG>(screen.cx * 5 / 8 - 80, 200), 0};
    DrawTextA(dc, text, -1, &t, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_LEFT);
    SelectObject(dc, CaptionFont());
    SIZE captionSize{0, 0};
    GetTextExtentPoint32A(dc, caption, int(std::strlen(caption)), &captionSize);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);

    Layout layout{};
    int textWidth = t.right - t.left, textHeight = t.bottom - t.top;
    int textLeft = icon ? kMargin + kIconSize + kMargin + 2 : kMargin + 2;
    int textTop = kMargin + (icon && textHeight < kIconSize ? (kIconSize - textHeight) / 2 : 2);
    int contentBottom = std::max(icon ? kMargin + kIconSize : 0, textTop + textHeight);
    int row = int(buttons) * kButtonWidth + int(buttons - 1) * kButtonGap;
    int clientWidth =
        std::max({textLeft + textWidth + kMargin + 4, row + 2 * kMargin, int(captionSize.cx) + 2 + 18 + 12 - 6});
    int buttonsTop = contentBottom + kMargin + 3;
    int clientHeight = buttonsTop + kButtonHeight + kMargin;
    layout.text = RECT{textLeft, textTop, textLeft + textWidth, textTop + textHeight};
    layout.icon = POINT{kMargin, kMargin};
    layout.firstButton = POINT{(clientWidth - row) / 2, buttonsTop};
    RECT frame = FrameInsets(WS_CAPTION, WS_EX_DLGMODALFRAME);
    layout.window = SIZE{clientWidth + frame.left + frame.right, clientHeight + frame.top + frame.bottom};
    return layout;
}

std::string Answer(int id) {
    std::string name;
    for (const char* p = ButtonText(id); *p; ++p)
        if (*p != '&') name += *p;
    return name;
}

}  // namespace

HWND OpenMessageBox() {
    return Boxes().empty() ? nullptr : Boxes().back();
}

LRESULT CALLBACK MessageBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    BoxData* data = DataOf(hwnd);
    if (!data) return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            bool ours = std::find(data->buttons.begin(), data->buttons.end(), id) != data->buttons.end();
            if (id == IDCANCEL && !lParam) {
                // Esc: Cancel, or OK in a box that only has OK.
                if (Closable(*data)) End(*data, data->hasCancel ? IDCANCEL : IDOK);
            } else if (ours && HIWORD(wParam) == BN_CLICKED) {
                End(*data, id);
            }
            return 0;
        }
        case WM_CLOSE:
            if (Closable(*data)) End(*data, data->hasCancel ? IDCANCEL : IDOK);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) SetFocusTo(ButtonOf(hwnd, data->defaultButton));
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (data->icon) DrawIcon(dc, data->iconAt.x, data->iconAt.y, data->icon);
            EndPaint(hwnd, &ps);
            return 0;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace win32::user32

using namespace win32::user32;

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    if (hWnd && !Get(hWnd)) return 0;
    std::vector<int> buttons = ButtonSet(uType);
    if (buttons.empty()) {
        SetLastError(kInvalidMessageBoxStyle);
        return 0;
    }
    std::string text = lpText ? lpText : "";
    std::string caption = lpCaption ? lpCaption : "Error";
    HWND owner = hWnd ? Root(hWnd) : nullptr;

    auto data = std::make_unique<BoxData>();
    data->type = uType;
    data->buttons = buttons;
    data->icon = IconFor(uType);
    data->hasCancel = std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end();
    size_t defaultIndex = (uType & MB_DEFMASK) >> 8;
    data->defaultButton = buttons[defaultIndex < buttons.size() ? defaultIndex : 0];

    Layout layout = Measure(text.c_str(), caption.c_str(), data->icon != nullptr, buttons.size());
    SIZE screen = Screen();
    int x = (screen.cx - layout.window.cx) / 2, y = (screen.cy - layout.window.cy) / 2;
    DWORD ex = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    if (uType & (MB_TOPMOST | MB_SYSTEMMODAL)) ex |= WS_EX_TOPMOST;

    CreatingMessageBox() = true;
    HWND box = CreateWindowExA(ex, kDialogClass, caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | kModalFrame, x,
                               y, layout.window.cx, layout.window.cy, owner, nullptr, nullptr, nullptr);
    CreatingMessageBox() = false;
    if (!box) return 0;
    WindowPtr window = Find(box);
    data->iconAt = layout.icon;
    BoxData& state = *data;
    window->control = std::move(data);
    window->closeDisabled = !Closable(state);

    HFONT font = MessageFont();
    RECT t = layout.text;
    HWND label =
        CreateWindowExA(0, "STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX, t.left,
                        t.top, t.right - t.left, t.bottom - t.top, box, (HMENU)(INT_PTR)kTextId, nullptr, nullptr);
    SendMessageA(label, WM_SETFONT, (WPARAM)font, 0);
    int bx = layout.firstButton.x;
    for (int id : buttons) {
        DWORD style =
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | (id == state.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND button = CreateWindowExA(0, "BUTTON", ButtonText(id), style, bx, layout.firstButton.y, kButtonWidth,
                                      kButtonHeight, box, (HMENU)(INT_PTR)id, nullptr, nullptr);
        SendMessageA(button, WM_SETFONT, (WPARAM)font, 0);
        bx += kButtonWidth + kButtonGap;
    }

    // Modal: the owner (every window of the program for MB_TASKMODAL)
    // takes no input until the box is answered.
    std::vector<HWND> disabled;
    for (HWND top : TopLevelWindows()) {
        bool affected = (uType & MB_TASKMODAL) ? !IsMessageBox(top) : top == owner;
        if (affected && top != box && IsWindowEnabled(top)) {
            EnableWindow(top, FALSE);
            disabled.push_back(top);
        }
    }

    Boxes().push_back(box);
    ShowWindow(box, SW_SHOW);
    UpdateWindow(box);
    int result = 0;
    while (Find(box) && !state.ended) {
        MSG m;
        if (FetchMessage(m, nullptr, 0, 0, true, true) != Fetched::Message) break;
        if (m.message == WM_QUIT) {
            // The program is quitting: the box goes, and the loop above it sees WM_QUIT too.
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (DialogKey(box, state, m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    if (Find(box) && state.ended) result = state.result;
    std::erase(Boxes(), box);
    for (HWND top : disabled)
        if (IsWindow(top)) EnableWindow(top, TRUE);
    if (IsWindow(box)) DestroyWindow(box);
    win32::ui::trace::MessageBox(caption, text, uType, result ? Answer(result) : std::string());
    return result;
}
