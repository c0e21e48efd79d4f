// Moving and sizing windows (SetWindowPos, MoveWindow) with their messages,
// where a point is on a window (WM_NCHITTEST), and mouse capture.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Seen {
    UINT message;
    LPARAM lParam;
};

std::vector<Seen> g_seen;
// A procedure may change the position it is asked for.
int g_forceX = -1;

LRESULT CALLBACK PosProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_WINDOWPOSCHANGING:
            if (g_forceX >= 0) reinterpret_cast<WINDOWPOS*>(lParam)->x = g_forceX;
            g_seen.push_back({message, 0});
            break;
        case WM_WINDOWPOSCHANGED:
            g_seen.push_back({message, 0});
            break;
        case WM_MOVE:
        case WM_SIZE:
        case WM_CAPTURECHANGED:
            g_seen.push_back({message, lParam});
            break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* PosClass() {
    static const char* name = [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PosProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        wc.lpszClassName = "TevraTestWindowPos";
        RegisterClassExA(&wc);
        return "TevraTestWindowPos";
    }();
    return name;
}

HWND Captioned() {
    return CreateWindowExA(0, PosClass(), "Pos", WS_POPUP | WS_CAPTION | WS_SYSMENU, 20, 30, 400, 200, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
}

bool Has(UINT message) {
    for (const Seen& s : g_seen)
        if (s.message == message) return true;
    return false;
}

LPARAM Param(UINT message) {
    for (const Seen& s : g_seen)
        if (s.message == message) return s.lParam;
    return -1;
}

size_t IndexOf(UINT message) {
    for (size_t i = 0; i < g_seen.size(); ++i)
        if (g_seen[i].message == message) return i;
    return g_seen.size();
}

}  // namespace

TEST(WindowPos, SetWindowPosMovesAndSizesWithItsMessages) {
    HWND window = Captioned();
    ASSERT_NE((HWND)NULL, window);
    RECT client;
    POINT origin = {0, 0};

    g_seen.clear();
    ASSERT_TRUE(SetWindowPos(window, NULL, 50, 60, 300, 150, SWP_NOZORDER | SWP_NOACTIVATE));
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(50, r.left);
    EXPECT_EQ(60, r.top);
    EXPECT_EQ(350, r.right);
    EXPECT_EQ(210, r.bottom);
    EXPECT_LT(IndexOf(WM_WINDOWPOSCHANGING), IndexOf(WM_WINDOWPOSCHANGED));
    ASSERT_TRUE(Has(WM_WINDOWPOSCHANGED));
    // DefWindowProc turns WM_WINDOWPOSCHANGED into WM_MOVE (the client
    // area's screen position) and WM_SIZE (the client area's size).
    ClientToScreen(window, &origin);
    GetClientRect(window, &client);
    EXPECT_EQ(MAKELPARAM(origin.x, origin.y), Param(WM_MOVE));
    EXPECT_EQ(MAKELPARAM(client.right, client.bottom), Param(WM_SIZE));

    // Only the position: the size stays, whatever the arguments say.
    ASSERT_TRUE(SetWindowPos(window, NULL, 70, 80, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE));
    GetWindowRect(window, &r);
    EXPECT_EQ(70, r.left);
    EXPECT_EQ(80, r.top);
    EXPECT_EQ(300, r.right - r.left);
    EXPECT_EQ(150, r.bottom - r.top);

    // WM_WINDOWPOSCHANGING may change where the window goes.
    g_forceX = 5;
    ASSERT_TRUE(SetWindowPos(window, NULL, 90, 100, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE));
    g_forceX = -1;
    GetWindowRect(window, &r);
    EXPECT_EQ(5, r.left);
    EXPECT_EQ(100, r.top);

    // MoveWindow of a child: relative to the parent's client area.
    HWND child = CreateWindowExA(0, "STATIC", "c", WS_CHILD | WS_VISIBLE, 1, 2, 10, 10, window, NULL,
                                 GetModuleHandleA(NULL), NULL);
    ASSERT_NE((HWND)NULL, child);
    ASSERT_TRUE(MoveWindow(child, 30, 40, 50, 20, TRUE));
    POINT corner = {0, 0};
    ClientToScreen(window, &corner);
    GetWindowRect(child, &r);
    EXPECT_EQ(corner.x + 30, r.left);
    EXPECT_EQ(corner.y + 40, r.top);
    EXPECT_EQ(50, r.right - r.left);
    EXPECT_EQ(20, r.bottom - r.top);

    SetLastError(0);
    EXPECT_FALSE(SetWindowPos((HWND)(INT_PTR)0x7654320, NULL, 0, 0, 0, 0, SWP_NOZORDER));
    EXPECT_EQ((DWORD)ERROR_INVALID_WINDOW_HANDLE, GetLastError());
    DestroyWindow(window);
}

TEST(WindowPos, HitTestingNamesThePartsOfACaptionedWindow) {
    HWND window = Captioned();
    ASSERT_NE((HWND)NULL, window);
    RECT r;
    GetWindowRect(window, &r);
    POINT client = {10, 10};
    ClientToScreen(window, &client);
    int frame = GetSystemMetrics(SM_CXDLGFRAME);
    int caption = GetSystemMetrics(SM_CYCAPTION);
    int captionY = r.top + frame + caption / 2;
    struct Case {
        POINT at;
        LRESULT hit;
    } cases[] = {
        {client, HTCLIENT},
        {{(r.left + r.right) / 2, captionY}, HTCAPTION},
        {{r.right - frame - 2 - GetSystemMetrics(SM_CXSIZE) / 2, captionY}, HTCLOSE},
        {{r.left, (r.top + r.bottom) / 2}, HTBORDER},
        {{r.right + 5, r.top + 5}, HTNOWHERE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hit, SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(c.at.x, c.at.y))) << c.at.x << "," << c.at.y;
    }
    DestroyWindow(window);
}

TEST(WindowPos, CaptureGoesToOneWindowAndTellsTheOneThatLosesIt) {
    HWND first = Captioned();
    HWND second = Captioned();
    ASSERT_NE((HWND)NULL, first);
    ASSERT_NE((HWND)NULL, second);
    EXPECT_EQ((HWND)NULL, GetCapture());
    EXPECT_EQ((HWND)NULL, SetCapture(first));
    EXPECT_EQ(first, GetCapture());
    g_seen.clear();
    EXPECT_EQ(first, SetCapture(second));
    EXPECT_EQ(second, GetCapture());
    // The first window hears that the second one took the mouse.
    EXPECT_EQ((LPARAM)second, Param(WM_CAPTURECHANGED));
    g_seen.clear();
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ((HWND)NULL, GetCapture());
    EXPECT_EQ((LPARAM)0, Param(WM_CAPTURECHANGED));
    // A window that goes away takes its capture with it.
    SetCapture(first);
    DestroyWindow(first);
    EXPECT_EQ((HWND)NULL, GetCapture());
    DestroyWindow(second);
}
