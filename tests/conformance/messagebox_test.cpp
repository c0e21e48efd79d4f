// MessageBoxA: modal with a loop of its own. The tests act from inside that
// loop: a message posted to the owner before the call is delivered while
// the box is open, and its handler looks at the box and answers it.
#include <windows.h>

#include <gtest/gtest.h>

#include "wine.h"

#include <functional>
#include <string>
#include <vector>

namespace {

const UINT kAct = WM_APP + 1;
std::vector<std::function<void(HWND box)>> g_steps;
int g_ownerPaints = 0;
// The step that the owner's next WM_PAINT starts, or -1.
int g_stepAfterPaint = -1;

HWND OpenBox() {
    return FindWindowA("#32770", NULL);
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAct && wParam < g_steps.size()) {
        g_steps[wParam](OpenBox());
        return 0;
    }
    if (message == WM_PAINT) {
        ++g_ownerPaints;
        if (g_stepAfterPaint >= 0) PostMessageA(hwnd, kAct, WPARAM(g_stepAfterPaint), 0);
        g_stepAfterPaint = -1;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class MessageBoxTest : public testing::Test {
  protected:
    void SetUp() override {
        static bool registered = [] {
            WNDCLASSEXA wc = {};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = OwnerProc;
            wc.hInstance = GetModuleHandleA(NULL);
            wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
            wc.lpszClassName = "TevraTestOwner";
            return RegisterClassExA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        owner_ = CreateWindowExA(0, "TevraTestOwner", "Owner", WS_POPUPWINDOW | WS_VISIBLE, 100, 100, 400, 200, NULL,
                                 NULL, GetModuleHandleA(NULL), NULL);
        ASSERT_NE((HWND)NULL, owner_);
        UpdateWindow(owner_);
        g_steps.clear();
    }
    void TearDown() override { DestroyWindow(owner_); }

    // Runs the steps inside the box's own loop: the first at once, the
    // others when started by the step before.
    int Show(UINT type, std::vector<std::function<void(HWND)>> steps, const char* text = "Text") {
        g_steps = std::move(steps);
        PostMessageA(owner_, kAct, 0, 0);
        return MessageBoxA(owner_, text, "Caption", type);
    }
    void Next(size_t step) { PostMessageA(owner_, kAct, step, 0); }

    static void Click(HWND box, int id) {
        HWND button = GetDlgItem(box, id);
        ASSERT_NE((HWND)NULL, button) << id;
        SendMessageA(button, BM_CLICK, 0, 0);
    }
    static void Key(HWND box, WPARAM key) {
        HWND focus = GetFocus();
        PostMessageA(focus ? focus : box, WM_KEYDOWN, key, 1);
    }

    HWND owner_ = NULL;
};

}  // namespace

TEST_F(MessageBoxTest, IsAModalWindowOwnedByItsOwner) {
    bool checked = false;
    int result = Show(MB_OK | MB_ICONEXCLAMATION,
                      {
                          [&](HWND box) {
                              ASSERT_NE((HWND)NULL, box);
                              EXPECT_TRUE(IsWindowVisible(box));
                              EXPECT_EQ(owner_, GetParent(box));
                              char text[64];
                              GetWindowTextA(box, text, sizeof text);
                              EXPECT_STREQ("Caption", text);
                              // The message itself, in the dialog's static 0xFFFF.
                              GetWindowTextA(GetDlgItem(box, 0xFFFF), text, sizeof text);
                              EXPECT_STREQ("Two\nlines", text);
                              EXPECT_FALSE(IsWindowEnabled(owner_));
                              // Other windows are still painted.
                              g_ownerPaints = 0;
                              g_stepAfterPaint = 1;
                              InvalidateRect(owner_, NULL, TRUE);
                              checked = true;
                          },
                          [&](HWND box) {
                              EXPECT_EQ(1, g_ownerPaints);
                              Click(box, IDOK);
                          },
                      },
                      "Two\nlines");
    EXPECT_TRUE(checked);
    EXPECT_EQ(IDOK, result);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ((HWND)NULL, OpenBox());
}

TEST_F(MessageBoxTest, ButtonSetsAndTheirResults) {
    struct Case {
        UINT type;
        std::vector<int> buttons;
        int pressed;
    };
    const Case cases[] = {
        {MB_OK, {IDOK}, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONHAND, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
        {MB_YESNOCANCEL | MB_ICONASTERISK, {IDYES, IDNO, IDCANCEL}, IDNO},
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES},
        {MB_RETRYCANCEL | MB_ICONWARNING, {IDRETRY, IDCANCEL}, IDRETRY},
    };
    for (const Case& c : cases) {
        int result = Show(c.type, {[&](HWND box) {
                              for (int id = IDOK; id <= IDNO; ++id) {
                                  bool expected = false;
                                  for (int b : c.buttons) expected = expected || b == id;
                                  EXPECT_EQ(expected, GetDlgItem(box, id) != NULL) << c.type << " button " << id;
                              }
                              Click(box, c.pressed);
                          }});
        EXPECT_EQ(c.pressed, result) << c.type;
    }
}

TEST_F(MessageBoxTest, EnterPressesTheDefaultButton) {
    EXPECT_EQ(IDNO, Show(MB_YESNO | MB_DEFBUTTON2, {[](HWND box) { Key(box, VK_RETURN); }}));
    EXPECT_EQ(IDYES, Show(MB_YESNO, {[](HWND box) { Key(box, VK_RETURN); }}));
}

TEST_F(MessageBoxTest, EscapeCancelsWhereThereIsACancel) {
    EXPECT_EQ(IDCANCEL, Show(MB_OKCANCEL, {[](HWND box) { Key(box, VK_ESCAPE); }}));
    // Windows: "If a message box has no Cancel button, pressing ESC will no
    // effect - unless an MB_OK button is present. If an MB_OK button is
    // displayed and the user presses ESC, the return value will be IDOK."
    // Wine 8 returns IDCANCEL in both cases.
    if (RunningOnWine()) return;
    bool stillOpen = false;
    EXPECT_EQ(IDNO, Show(MB_YESNO, {[&](HWND box) {
                                        Key(box, VK_ESCAPE);
                                        Next(1);
                                    },
                                    [&](HWND box) {
                                        stillOpen = box != NULL;
                                        Click(box, IDNO);
                                    }}));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(IDOK, Show(MB_OK, {[](HWND box) { Key(box, VK_ESCAPE); }}));
}
