#include "ui/screen.h"

#include "user32/desktop.h"

#include <strings.h>

#include <algorithm>

namespace win32::ui {
namespace {

std::string ClassOf(HWND hwnd) {
    char name[64] = {0};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

std::string Unmarked(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

std::vector<Control> ButtonsOf(HWND window) {
    std::vector<Control> buttons;
    for (HWND h : user32::Descendants(window)) {
        if (!IsWindowVisible(h) || strcasecmp(ClassOf(h).c_str(), "Button") != 0) continue;
        buttons.push_back(Control{h, Unmarked(Title(h)), GetDlgCtrlID(h), IsWindowEnabled(h) != FALSE});
    }
    std::stable_sort(buttons.begin(), buttons.end(), [](const Control& a, const Control& b) {
        RECT ra, rb;
        GetWindowRect(a.hwnd, &ra);
        GetWindowRect(b.hwnd, &rb);
        return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
    });
    return buttons;
}

}  // namespace

std::string Title(HWND hwnd) {
    char text[1024] = {0};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

std::vector<Control> ScreenButtons() {
    std::vector<Control> all;
    auto windows = user32::VisibleTopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (user32::IsMessageBox(*it)) continue;
        auto buttons = ButtonsOf(*it);
        all.insert(all.end(), buttons.begin(), buttons.end());
    }
    return all;
}

std::vector<Control> BoxButtons(HWND box) {
    return ButtonsOf(box);
}

std::vector<std::string> WindowTexts(HWND hwnd) {
    std::vector<std::string> texts;
    for (HWND h : user32::Descendants(hwnd))
        if (IsWindowVisible(h) && strcasecmp(ClassOf(h).c_str(), "Static") == 0) texts.push_back(Title(h));
    return texts;
}

HWND MainWindow() {
    auto windows = user32::VisibleTopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (!user32::IsMessageBox(*it)) return *it;
    return nullptr;
}

bool Screenshot(const std::string& path) {
    return gdi::WritePng(*user32::ComposeScreen(), path.c_str());
}

std::string List(const std::vector<Control>& controls) {
    std::string out;
    for (const auto& c : controls) out += (out.empty() ? "\"" : ", \"") + c.text + "\"";
    return out.empty() ? "none" : out;
}

}  // namespace win32::ui
