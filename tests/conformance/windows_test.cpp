// Window classes and windows: registration, creation and destruction with
// their messages, the fields GetWindowLongA reads, frames, visibility and
// enabling, text, system metrics, stock icons, the screen saver switch.
#include <windows.h>

#include <gtest/gtest.h>

#include "wine.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// The messages of interest, in the order the windows got them.
std::vector<std::pair<HWND, UINT>> g_seen;
LRESULT g_createResult = 0;

bool Interesting(UINT message) {
    switch (message) {
        case WM_NCCREATE:
        case WM_CREATE:
        case WM_DESTROY:
        case WM_NCDESTROY:
        case WM_ENABLE:
        case WM_SHOWWINDOW:
        case WM_CLOSE:
            return true;
    }
    return false;
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Interesting(message)) g_seen.emplace_back(hwnd, message);
    if (message == WM_CREATE) return g_createResult;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Registers a class of the recording procedure once per process.
const char* RecordingClass() {
    static const char* name = [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
        wc.lpszClassName = "TevraTestRecording";
        wc.cbWndExtra = 8;
        RegisterClassExA(&wc);
        return "TevraTestRecording";
    }();
    return name;
}

HWND Popup(DWORD style = WS_POPUPWINDOW, DWORD exStyle = 0, const char* title = "Test") {
    return CreateWindowExA(exStyle, RecordingClass(), title, style, 20, 30, 400, 200, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
}

HWND Child(HWND parent, const char* cls, DWORD style, int id) {
    return CreateWindowExA(0, cls, "child", WS_CHILD | style, 5, 6, 50, 40, parent, (HMENU)(INT_PTR)id,
                           GetModuleHandleA(NULL), NULL);
}

std::vector<std::pair<HWND, UINT>> Seen(std::initializer_list<std::pair<HWND, UINT>> list) {
    return list;
}

}  // namespace

TEST(Windows, RegisterClassRefusesDuplicatesAndBadStructures) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "TevraTestDuplicate";
    ATOM atom = RegisterClassExA(&wc);
    ASSERT_NE(0, atom);

    // Class names do not depend on case.
    for (const char* name : {"TevraTestDuplicate", "TEVRATESTDUPLICATE"}) {
        wc.lpszClassName = name;
        SetLastError(0);
        EXPECT_EQ(0, RegisterClassExA(&wc)) << name;
        EXPECT_EQ((DWORD)ERROR_CLASS_ALREADY_EXISTS, GetLastError()) << name;
    }

    wc.lpszClassName = "TevraTestBadSize";
    for (UINT size : {0u, (UINT)sizeof wc - 4, (UINT)sizeof wc + 4}) {
        wc.cbSize = size;
        SetLastError(0);
        EXPECT_EQ(0, RegisterClassExA(&wc)) << size;
        EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError()) << size;
    }
}

TEST(Windows, CreateAndDestroySendTheirMessagesInOrder) {
    g_seen.clear();
    HWND parent = Popup();
    ASSERT_NE((HWND)NULL, parent);
    // WM_CREATE came before CreateWindowExA returned.
    EXPECT_EQ(Seen({{parent, WM_NCCREATE}, {parent, WM_CREATE}}), g_seen);
    HWND child = Child(parent, RecordingClass(), 0, 7);
    ASSERT_NE((HWND)NULL, child);
    g_seen.clear();

    EXPECT_TRUE(DestroyWindow(parent));
    // The parent's WM_DESTROY comes first, its WM_NCDESTROY last.
    EXPECT_EQ(Seen({{parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}}), g_seen);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    SetLastError(0);
    EXPECT_EQ(0, GetWindowLongA(child, GWL_STYLE));
    EXPECT_EQ((DWORD)ERROR_INVALID_WINDOW_HANDLE, GetLastError());
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(parent));
    // Wine 8 answers ERROR_ACCESS_DENIED for a handle that is gone.
    if (!RunningOnWine()) {
        EXPECT_EQ((DWORD)ERROR_INVALID_WINDOW_HANDLE, GetLastError());
    }
}

TEST(Windows, CreateFailsWhenWmCreateReturnsMinusOne) {
    g_seen.clear();
    g_createResult = -1;
    HWND window = Popup();
    g_createResult = 0;
    EXPECT_EQ((HWND)NULL, window);
    // The window never existed for the program: no WM_DESTROY, only the
    // final WM_NCDESTROY, and its handle is gone.
    ASSERT_EQ(3u, g_seen.size());
    HWND seen = g_seen[0].first;
    EXPECT_EQ(Seen({{seen, WM_NCCREATE}, {seen, WM_CREATE}, {seen, WM_NCDESTROY}}), g_seen);
    EXPECT_FALSE(IsWindow(seen));
}

TEST(Windows, CreateRefusesUnknownClassesAndParentlessChildren) {
    SetLastError(0);
    EXPECT_EQ((HWND)NULL, CreateWindowExA(0, "TevraTestNoSuchClass", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                          GetModuleHandleA(NULL), NULL));
    EXPECT_NE((DWORD)0, GetLastError());
    SetLastError(0);
    EXPECT_EQ((HWND)NULL, Child(NULL, RecordingClass(), 0, 1));
    EXPECT_EQ((DWORD)ERROR_TLW_WITH_WSCHILD, GetLastError());
}

TEST(Windows, GetWindowLongReadsTheWindowsFields) {
    HWND top = Popup();
    HWND child = Child(top, RecordingClass(), WS_VISIBLE | WS_TABSTOP, 110);
    ASSERT_TRUE(top && child);
    HINSTANCE instance = GetModuleHandleA(NULL);
    EXPECT_EQ(instance, (HINSTANCE)(LONG_PTR)GetWindowLongA(child, GWL_HINSTANCE));
    EXPECT_EQ(instance, (HINSTANCE)(LONG_PTR)GetWindowLongA(top, GWL_HINSTANCE));
    EXPECT_EQ(110, GetWindowLongA(child, GWL_ID));
    EXPECT_EQ(110, GetDlgCtrlID(child));
    EXPECT_EQ(child, GetDlgItem(top, 110));
    EXPECT_EQ((HWND)NULL, GetDlgItem(top, 111));
    EXPECT_EQ(top, GetParent(child));
    // A child keeps its style; a top-level window clips its siblings.
    EXPECT_EQ((LONG)(WS_CHILD | WS_VISIBLE | WS_TABSTOP), GetWindowLongA(child, GWL_STYLE));
    EXPECT_EQ((LONG)(WS_POPUPWINDOW | WS_CLIPSIBLINGS), GetWindowLongA(top, GWL_STYLE));
    EXPECT_EQ(0, GetWindowLongA(top, GWL_EXSTYLE));
    // The procedure, as a value CallWindowProcA takes.
    WNDPROC proc = (WNDPROC)(LONG_PTR)GetWindowLongA(child, GWL_WNDPROC);
    g_seen.clear();
    CallWindowProcA(proc, child, WM_CLOSE, 0, 0);
    // A visible child is hidden before it goes.
    EXPECT_EQ(Seen({{child, WM_CLOSE}, {child, WM_SHOWWINDOW}, {child, WM_DESTROY}, {child, WM_NCDESTROY}}), g_seen);
    // Extra bytes of the class, and indexes beyond them.
    EXPECT_EQ(0, SetWindowLongA(top, 4, 1234));
    EXPECT_EQ(1234, GetWindowLongA(top, 4));
    SetLastError(0);
    EXPECT_EQ(0, GetWindowLongA(top, 8));
    EXPECT_EQ((DWORD)ERROR_INVALID_INDEX, GetLastError());
    DestroyWindow(top);
}

TEST(Windows, FramesTakeTheirPartOfTheWindow) {
    struct Case {
        DWORD style, exStyle;
        int left, top, right, bottom;
    };
    int caption = GetSystemMetrics(SM_CYCAPTION);
    const Case cases[] = {
        {WS_POPUP, 0, 0, 0, 0, 0},
        {WS_POPUPWINDOW, 0, 1, 1, 1, 1},
        {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, 3, 3 + caption, 3, 3},
        {WS_OVERLAPPEDWINDOW, 0, 4, 4 + caption, 4, 4},
    };
    for (const Case& c : cases) {
        HWND window = Popup(c.style, c.exStyle);
        ASSERT_NE((HWND)NULL, window);
        RECT client, outer;
        GetClientRect(window, &client);
        GetWindowRect(window, &outer);
        EXPECT_EQ(400, outer.right - outer.left);
        EXPECT_EQ(200, outer.bottom - outer.top);
        EXPECT_EQ(400 - c.left - c.right, client.right) << std::hex << c.style;
        EXPECT_EQ(200 - c.top - c.bottom, client.bottom) << std::hex << c.style;
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        EXPECT_EQ(outer.left + c.left, origin.x);
        EXPECT_EQ(outer.top + c.top, origin.y);
        DestroyWindow(window);
    }
    // A caption or a dialog frame brings the 3-D window edge with it.
    HWND dialog = Popup(WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME);
    EXPECT_EQ((LONG)(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE), GetWindowLongA(dialog, GWL_EXSTYLE));
    DestroyWindow(dialog);
}

TEST(Windows, ShowAndEnableReportThePreviousState) {
    HWND top = Popup();
    HWND child = Child(top, RecordingClass(), WS_VISIBLE, 1);
    EXPECT_FALSE(IsWindowVisible(top));
    // A visible child of a hidden window is not visible yet.
    EXPECT_FALSE(IsWindowVisible(child));
    g_seen.clear();
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(top));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(Seen({{top, WM_SHOWWINDOW}}), g_seen);

    g_seen.clear();
    EXPECT_TRUE(IsWindowEnabled(child));
    EXPECT_FALSE(EnableWindow(child, FALSE));  // it was enabled
    EXPECT_TRUE(EnableWindow(child, FALSE));   // it was disabled
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE));
    EXPECT_TRUE(IsWindowEnabled(child));
    // WM_ENABLE only when the state changes.
    EXPECT_EQ(Seen({{child, WM_ENABLE}, {child, WM_ENABLE}}), g_seen);
    DestroyWindow(top);
}

TEST(Windows, DefWindowProcKeepsTheTextAndClosesTheWindow) {
    HWND window = Popup();
    char buffer[64];
    EXPECT_EQ(4, GetWindowTextA(window, buffer, sizeof buffer));
    EXPECT_STREQ("Test", buffer);
    EXPECT_EQ(TRUE, SendMessageA(window, WM_SETTEXT, 0, (LPARAM) "Next text"));
    EXPECT_EQ(9, SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
    // WM_GETTEXT copies what fits with its terminating zero.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(7, SendMessageA(window, WM_GETTEXT, 8, (LPARAM)buffer));
    EXPECT_STREQ("Next te", buffer);
    EXPECT_EQ(0, SendMessageA(window, WM_GETTEXT, 0, (LPARAM)buffer));
    EXPECT_TRUE(SetWindowTextA(window, "Third"));
    EXPECT_EQ(5, GetWindowTextLengthA(window));

    g_seen.clear();
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Seen({{window, WM_CLOSE}, {window, WM_DESTROY}, {window, WM_NCDESTROY}}), g_seen);
}

TEST(Windows, FullScreenMetricsFollowTheWorkArea) {
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(work.right - work.left, GetSystemMetrics(SM_CXFULLSCREEN));
    HDC screen = GetDC(NULL);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), GetSystemMetrics(SM_CYSCREEN));
    ReleaseDC(NULL, screen);
    // The client area of a maximised window: the work area less a caption.
    // Wine 8 under Xvfb reports the screen height plus 11 instead.
    if (!RunningOnWine()) {
        EXPECT_EQ(work.bottom - work.top - GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CYFULLSCREEN));
    }
    EXPECT_EQ(1, GetSystemMetrics(SM_CXBORDER));
    EXPECT_EQ(3, GetSystemMetrics(SM_CXDLGFRAME));
    EXPECT_EQ(32, GetSystemMetrics(SM_CXICON));
}

TEST(Windows, StockIconsAndCursors) {
    for (LPCSTR id : {IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK}) {
        HICON icon = LoadIconA(NULL, id);
        EXPECT_NE((HICON)NULL, icon);
        EXPECT_EQ(icon, LoadIconA(NULL, id)) << "the same shared icon";
    }
    EXPECT_NE((HCURSOR)NULL, LoadCursorA(NULL, IDC_ARROW));
    SetLastError(0);
    EXPECT_EQ((HICON)NULL, LoadIconA(NULL, MAKEINTRESOURCE(1234)));
    EXPECT_EQ((DWORD)ERROR_RESOURCE_TYPE_NOT_FOUND, GetLastError());
    SetLastError(0);
    EXPECT_EQ((HCURSOR)NULL, LoadCursorA(NULL, MAKEINTRESOURCE(1234)));
    EXPECT_EQ((DWORD)ERROR_RESOURCE_TYPE_NOT_FOUND, GetLastError());
}

TEST(Windows, ScreenSaverSwitchIsKeptInTheRegistry) {
    BOOL original = FALSE;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &original, 0));
    auto stored = []() {
        HKEY key;
        std::string value = "(none)";
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            char data[16] = {0};
            DWORD type = 0, size = sizeof data - 1;
            if (RegQueryValueExA(key, "ScreenSaveActive", NULL, &type, (BYTE*)data, &size) == ERROR_SUCCESS)
                value = (type == REG_SZ ? "REG_SZ " : "other ") + std::string(data);
            RegCloseKey(key);
        }
        return value;
    };
    for (BOOL active : {FALSE, TRUE}) {
        ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, active, NULL, SPIF_UPDATEINIFILE));
        BOOL now = !active;
        ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &now, 0));
        EXPECT_EQ(active, now);
        EXPECT_EQ(active ? "REG_SZ 1" : "REG_SZ 0", stored());
    }
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoA(0x7FFF, 0, NULL, 0));
    EXPECT_EQ((DWORD)ERROR_INVALID_SPI_VALUE, GetLastError());
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, original, NULL, SPIF_UPDATEINIFILE);
}
