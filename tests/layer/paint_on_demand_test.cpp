// Pixels on demand: fills and text wait until somebody looks, yet what is
// seen at any moment is what the windows last drew. A status label that
// changes many times between two looks is checked against a twin label that
// only ever showed the last text.
#include <windows.h>

#include "gdi32/surface.h"
#include "user32/desktop.h"
#include "user32/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const COLORREF kInk = RGB(255, 255, 0);
HBRUSH g_label;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC) {
        SetTextColor((HDC)wParam, kInk);
        SetBkMode((HDC)wParam, TRANSPARENT);
        return (LRESULT)g_label;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class PaintOnDemand : public testing::Test {
  protected:
    void SetUp() override {
        static bool registered = [] {
            g_label = CreateSolidBrush(RGB(51, 102, 153));
            WNDCLASSEXA wc = {};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = ParentProc;
            wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
            wc.lpszClassName = "PaintOnDemand";
            return RegisterClassExA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        busy_ = Make(0, &busyLabel_);
        twin_ = Make(500, &twinLabel_);
    }

    void TearDown() override {
        DestroyWindow(busy_);
        DestroyWindow(twin_);
    }

    HWND Make(int x, HWND* label) {
        HWND window = CreateWindowExA(0, "PaintOnDemand", "Status", WS_POPUP | WS_VISIBLE, x, 0, 400, 200, NULL, NULL,
                                      NULL, NULL);
        *label = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_CENTER, 25, 95, 350, 45, window, NULL,
                                 NULL, NULL);
        SendMessageA(*label, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
        UpdateWindow(window);
        return window;
    }

    // The label's pixels as the screen shows them now, in the window at x.
    static std::vector<uint32_t> LabelOnScreen(const win32::gdi::Surface& screen, int x) {
        std::vector<uint32_t> out;
        for (int y = 95; y < 140; ++y)
            for (int i = 25; i < 375; ++i)
                out.push_back(screen.pixels()[size_t(y) * size_t(screen.width) + size_t(x + i)]);
        return out;
    }

    // Both labels as one screenshot shows them; the twin shows `text` only.
    void ExpectSame(const std::string& text) {
        SetWindowTextA(twinLabel_, text.c_str());
        auto screen = win32::user32::ComposeScreen();
        auto busy = LabelOnScreen(*screen, 0), twin = LabelOnScreen(*screen, 500);
        size_t ink = 0;
        for (uint32_t p : busy) ink += p == 0x00FFFF00;
        EXPECT_GT(ink, 20u) << text;
        EXPECT_EQ(twin, busy) << text;
    }

    HWND busy_ = NULL, twin_ = NULL, busyLabel_ = NULL, twinLabel_ = NULL;
};

}  // namespace

TEST_F(PaintOnDemand, AScreenshotShowsWhatTheLabelSaysNow) {
    std::vector<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string text = "COPYING: Frames\\Frame" + std::to_string(i) + ".tvr";
        SetWindowTextA(busyLabel_, text.c_str());
        // Looks at odd moments: after one change, after several, after many.
        if (i == 0 || i == 1 || i == 7 || i == 500 || i == 1999) {
            ExpectSame(text);
            seen.push_back(text);
        }
    }
    // A shorter text after a longer one leaves nothing of the longer behind.
    SetWindowTextA(busyLabel_, "COPYING: Frames\\Frame123456789.tvr");
    SetWindowTextA(busyLabel_, "Done");
    ExpectSame("Done");
    // And the texts really looked different, so a stale picture would show.
    SetWindowTextA(twinLabel_, seen.front().c_str());
    auto first = LabelOnScreen(*win32::user32::ComposeScreen(), 500);
    SetWindowTextA(twinLabel_, seen.back().c_str());
    EXPECT_NE(first, LabelOnScreen(*win32::user32::ComposeScreen(), 500));
}

TEST_F(PaintOnDemand, ChangesNobodyLooksAtReplaceEachOther) {
    auto surface = win32::user32::Find(busy_)->surface;
    ASSERT_TRUE(surface);
    surface->pixels();
    for (int i = 0; i < 10000; ++i) SetWindowTextA(busyLabel_, ("Copying " + std::to_string(i)).c_str());
    // The label's fill covers its last text, so only the newest paint waits.
    EXPECT_LE(surface->pending(), 2u);
    // Reading a pixel renders it: the label's background is there at once.
    HDC dc = GetDC(busy_);
    EXPECT_EQ(RGB(51, 102, 153), GetPixel(dc, 26, 96));
    ReleaseDC(busy_, dc);
    EXPECT_EQ(0u, surface->pending());
}

TEST_F(PaintOnDemand, DrawingsThatCoverNothingEarlierStayBounded) {
    auto surface = win32::user32::Find(busy_)->surface;
    HDC dc = GetDC(busy_);
    // Inversions read what is under them, so none replaces another: the
    // surface renders them now and then instead of keeping them all.
    for (int i = 0; i < 1000; ++i) PatBlt(dc, i % 300, i / 300, 1, 1, DSTINVERT);
    EXPECT_LE(surface->pending(), 64u);
    // Each pixel was inverted once, from the window's background.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF inverted = RGB(255 - GetRValue(face), 255 - GetGValue(face), 255 - GetBValue(face));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(inverted, GetPixel(dc, i % 300, i / 300)) << i;
    EXPECT_EQ(face, GetPixel(dc, 350, 3));
    ReleaseDC(busy_, dc);
}
