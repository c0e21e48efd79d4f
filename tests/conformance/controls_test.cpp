// STATIC and BUTTON controls, checked by their messages and by the pixels
// they leave in the window's frame buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include "wine.h"

#include <vector>

namespace {

const COLORREF kLabel = RGB(51, 102, 153);
const COLORREF kYellow = RGB(255, 204, 0);

struct Command {
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Command> g_commands;
bool g_colourLabel = false;
HBRUSH g_labelBrush;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            g_commands.push_back(Command{wParam, lParam});
            return 0;
        case WM_CTLCOLORSTATIC:
            if (!g_colourLabel) break;
            SetTextColor((HDC)wParam, kYellow);
            SetBkMode((HDC)wParam, TRANSPARENT);
            return (LRESULT)g_labelBrush;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class Controls : public testing::Test {
  protected:
    void SetUp() override {
        static bool registered = [] {
            WNDCLASSEXA wc = {};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = ParentProc;
            wc.hInstance = GetModuleHandleA(NULL);
            wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
            wc.lpszClassName = "TevraTestControls";
            return RegisterClassExA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        g_labelBrush = CreateSolidBrush(kLabel);
        g_commands.clear();
        g_colourLabel = false;
        parent_ = CreateWindowExA(0, "TevraTestControls", "Controls", WS_POPUPWINDOW | WS_VISIBLE, 50, 50, 400, 200,
                                  NULL, NULL, GetModuleHandleA(NULL), NULL);
        ASSERT_NE((HWND)NULL, parent_);
        Pump();
    }
    void TearDown() override {
        DestroyWindow(parent_);
        DeleteObject(g_labelBrush);
    }

    HWND Make(const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id) {
        HWND control = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent_,
                                       (HMENU)(INT_PTR)id, GetModuleHandleA(NULL), NULL);
        SendMessageA(control, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
        Pump();
        return control;
    }

    static void Pump() {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }

    // How many pixels of a colour a rectangle of the parent's client area holds.
    int Count(COLORREF color, int left, int top, int right, int bottom) {
        HDC dc = GetDC(parent_);
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += GetPixel(dc, x, y) == color;
        ReleaseDC(parent_, dc);
        return n;
    }
    COLORREF At(int x, int y) {
        HDC dc = GetDC(parent_);
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(parent_, dc);
        return c;
    }

    HWND parent_ = NULL;
};

}  // namespace

TEST_F(Controls, StaticTakesItsColoursFromTheParent) {
    g_colourLabel = true;
    HWND label = Make("STATIC", "Colours", SS_CENTER | SS_SUNKEN, 25, 95, 350, 45, 0);
    // The brush fills the label inside its sunken one-pixel edge, and the
    // text is drawn in the parent's colour on it.
    EXPECT_EQ(kLabel, At(27, 97));
    EXPECT_EQ(kLabel, At(372, 137));
    EXPECT_GT(Count(kYellow, 26, 96, 374, 139), 10);
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), At(25, 95));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), At(374, 139));
    EXPECT_EQ((LONG)WS_EX_STATICEDGE, GetWindowLongA(label, GWL_EXSTYLE));
    RECT client;
    GetClientRect(label, &client);
    EXPECT_EQ(348, client.right);
    EXPECT_EQ(43, client.bottom);

    // Without an answer from the parent, the label has the dialog colours.
    g_colourLabel = false;
    InvalidateRect(label, NULL, TRUE);
    UpdateWindow(label);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), At(27, 97));
    EXPECT_EQ(0, Count(kYellow, 26, 96, 374, 139));
}

TEST_F(Controls, StaticShowsNewTextAtOnce) {
    g_colourLabel = true;
    HWND label = Make("STATIC", "", SS_CENTER, 25, 95, 350, 45, 0);
    EXPECT_EQ(0, Count(kYellow, 25, 95, 375, 140));
    // No message loop runs between the text and the pixels.
    SetWindowTextA(label, "Copying a file");
    EXPECT_GT(Count(kYellow, 25, 95, 375, 140), 10);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(label, &update, FALSE));
    char text[32];
    GetWindowTextA(label, text, sizeof text);
    EXPECT_STREQ("Copying a file", text);
}

namespace {

// The paint messages that reach a label whose procedure is wrapped.
WNDPROC g_staticProc;
std::vector<UINT> g_toLabel;

LRESULT CALLBACK WatchedStatic(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT || message == WM_ERASEBKGND || message == WM_NCPAINT) g_toLabel.push_back(message);
    return CallWindowProcA(g_staticProc, hwnd, message, wParam, lParam);
}

}  // namespace

TEST_F(Controls, StaticDrawsNewTextItselfWithoutWmPaint) {
    g_colourLabel = true;
    HWND label = Make("STATIC", "", SS_CENTER, 25, 95, 350, 45, 0);
    g_staticProc = (WNDPROC)SetWindowLongPtrA(label, GWLP_WNDPROC, (LONG_PTR)WatchedStatic);
    ASSERT_NE((WNDPROC)NULL, g_staticProc);
    g_toLabel.clear();
    SetWindowTextA(label, "Copying a file");
    // The label draws at once through a DC of its own: no paint message
    // goes through its procedure, yet the text is there in the parent's
    // colours.
    EXPECT_EQ(std::vector<UINT>{}, g_toLabel);
    EXPECT_GT(Count(kYellow, 25, 95, 375, 140), 10);
    // A hidden label draws nothing over its parent.
    ShowWindow(label, SW_HIDE);
    Pump();
    ASSERT_EQ(0, Count(kYellow, 25, 95, 375, 140));
    SetWindowTextA(label, "Copying while hidden");
    EXPECT_EQ(0, Count(kYellow, 25, 95, 375, 140));
    SetWindowLongPtrA(label, GWLP_WNDPROC, (LONG_PTR)g_staticProc);
}

TEST_F(Controls, DefaultButtonHasTheHeavierFrame) {
    Make("BUTTON", "Cancel", BS_PUSHBUTTON, 200, 160, 80, 20, 111);
    Make("BUTTON", "Install", BS_DEFPUSHBUTTON, 290, 160, 80, 20, 110);
    // The outermost ring: the default button's dark frame, the push button's highlight.
    for (int y = 163; y < 177; ++y) {
        EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), At(290, y)) << y;
        EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), At(200, y)) << y;
    }
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), At(330, 160));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), At(240, 160));
    // Their faces and their black text.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), At(205, 163));
    EXPECT_GT(Count(GetSysColor(COLOR_BTNTEXT), 203, 163, 277, 177), 5);
}

TEST_F(Controls, ClickSendsBnClickedToTheParent) {
    HWND button = Make("BUTTON", "Install", BS_DEFPUSHBUTTON, 290, 160, 80, 20, 110);
    SendMessageA(button, BM_CLICK, 0, 0);
    ASSERT_EQ(1u, g_commands.size());
    EXPECT_EQ(MAKEWPARAM(110, BN_CLICKED), g_commands[0].wParam);
    EXPECT_EQ((LPARAM)button, g_commands[0].lParam);
    EXPECT_EQ(0, SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED);

    // Mouse down and up inside, and Space, click it too.
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(BST_PUSHED, SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    SendMessageA(button, WM_KEYDOWN, VK_SPACE, 0x00390001);
    SendMessageA(button, WM_KEYUP, VK_SPACE, 0xC0390001);
    EXPECT_EQ(3u, g_commands.size());
    // Released outside, the press does not count.
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(500, 5));
    EXPECT_EQ(3u, g_commands.size());
    // Enter is the dialog manager's: outside a dialog the button ignores it.
    SetFocus(button);
    SendMessageA(button, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    SendMessageA(button, WM_KEYUP, VK_RETURN, 0xC01C0001);
    EXPECT_EQ(3u, g_commands.size());
    EXPECT_EQ(button, GetFocus());
    EXPECT_EQ(BST_FOCUS, SendMessageA(button, BM_GETSTATE, 0, 0) & BST_FOCUS);
}

TEST_F(Controls, DisabledButtonRefusesClicksAndIsGreyed) {
    HWND button = Make("BUTTON", "Cancel", BS_DEFPUSHBUTTON, 200, 160, 80, 20, 111);
    EXPECT_GT(Count(GetSysColor(COLOR_BTNTEXT), 203, 163, 277, 177), 5);
    EnableWindow(button, FALSE);
    // Greyed text with its white emboss, and no black text left.
    EXPECT_EQ(0, Count(GetSysColor(COLOR_BTNTEXT), 203, 163, 277, 177));
    EXPECT_GT(Count(GetSysColor(COLOR_GRAYTEXT), 203, 163, 277, 177), 5);
    EXPECT_GT(Count(GetSysColor(COLOR_BTNHIGHLIGHT), 203, 163, 277, 177), 5);

    // Windows: "A disabled button does not send a BN_CLICKED notification
    // message to its parent window." Wine 8 sends it for BM_CLICK and for
    // mouse and key messages sent straight to the button.
    if (!RunningOnWine()) {
        SendMessageA(button, WM_KEYDOWN, VK_SPACE, 0x00390001);
        SendMessageA(button, WM_KEYUP, VK_SPACE, 0xC0390001);
        SendMessageA(button, BM_CLICK, 0, 0);
        SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    }
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ(0, SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED);

    EnableWindow(button, TRUE);
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(1u, g_commands.size());
}

TEST_F(Controls, FontIsKeptPerControl) {
    HWND label = Make("STATIC", "a", SS_LEFT, 0, 0, 50, 20, 1);
    HWND button =
        CreateWindowExA(0, "BUTTON", "b", WS_CHILD, 0, 30, 50, 20, parent_, (HMENU)2, GetModuleHandleA(NULL), NULL);
    HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    EXPECT_EQ((LRESULT)font, SendMessageA(label, WM_GETFONT, 0, 0));
    EXPECT_EQ(0, SendMessageA(button, WM_GETFONT, 0, 0));
    SendMessageA(button, WM_SETFONT, (WPARAM)font, TRUE);
    EXPECT_EQ((LRESULT)font, SendMessageA(button, WM_GETFONT, 0, 0));
}
