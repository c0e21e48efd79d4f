// The message queue: what GetMessageA returns and in which order, sending
// and dispatching, keyboard translation, painting and Alt+F4.
//
// GetMessageA is only called with something in the queue: on the layer an
// empty queue means the program waits for its user.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

std::vector<UINT> g_messages;
int g_paints = 0;
COLORREF g_background = RGB(10, 200, 30);

bool Recorded(UINT message) {
    return message == WM_PAINT || message == WM_ERASEBKGND || message == WM_CHAR || message == WM_SYSCOMMAND ||
           message == WM_CLOSE || message == WM_DESTROY || message >= WM_USER;
}

LRESULT CALLBACK QueueProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Recorded(message)) g_messages.push_back(message);
    if (message == WM_PAINT) ++g_paints;
    if (message == WM_USER + 50) return 1234;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* QueueClass() {
    static const char* name = [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = QueueProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.hbrBackground = CreateSolidBrush(g_background);
        wc.lpszClassName = "TevraTestQueue";
        RegisterClassExA(&wc);
        return "TevraTestQueue";
    }();
    return name;
}

HWND Window(DWORD style = WS_POPUPWINDOW | WS_VISIBLE) {
    return CreateWindowExA(0, QueueClass(), "Queue", style, 40, 40, 200, 100, NULL, NULL, GetModuleHandleA(NULL), NULL);
}

// Delivers everything queued, painting included, and stops when the queue
// is empty.
void Pump() {
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// The painting messages each window got, in order.
struct Painted {
    HWND hwnd;
    UINT message;
    bool operator==(const Painted&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Painted& p) {
        return out << p.hwnd << ":0x" << std::hex << p.message << std::dec;
    }
};
std::vector<Painted> g_painted;

LRESULT CALLBACK PaintedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCPAINT || message == WM_ERASEBKGND || message == WM_PAINT) g_painted.push_back({hwnd, message});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* PaintedClass() {
    static const char* name = [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PaintedProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = "TevraTestPainted";
        RegisterClassExA(&wc);
        return "TevraTestPainted";
    }();
    return name;
}

}  // namespace

TEST(Messages, GetMessageReturnsPostedMessagesThenQuitAndPaintsLast) {
    HWND window = Window();
    Pump();
    InvalidateRect(window, NULL, TRUE);
    PostMessageA(window, WM_USER + 1, 0, 0);
    PostQuitMessage(5);
    PostMessageA(window, WM_USER + 2, 0, 0);

    MSG m;
    ASSERT_EQ(TRUE, GetMessageA(&m, NULL, 0, 0));
    EXPECT_EQ((UINT)WM_USER + 1, m.message);
    EXPECT_EQ(window, m.hwnd);
    ASSERT_EQ(TRUE, GetMessageA(&m, NULL, 0, 0));
    EXPECT_EQ((UINT)WM_USER + 2, m.message);
    // WM_QUIT after the posted messages, before the pending WM_PAINT.
    ASSERT_EQ(FALSE, GetMessageA(&m, NULL, 0, 0));
    EXPECT_EQ((UINT)WM_QUIT, m.message);
    EXPECT_EQ(5u, m.wParam);
    ASSERT_EQ(TRUE, GetMessageA(&m, NULL, 0, 0));
    EXPECT_EQ((UINT)WM_PAINT, m.message);
    EXPECT_EQ(window, m.hwnd);
    DispatchMessageA(&m);
    // Painted and validated: nothing is left.
    EXPECT_FALSE(PeekMessageA(&m, NULL, 0, 0, PM_REMOVE));
    DestroyWindow(window);
}

TEST(Messages, GetMessageFailsForAWindowThatIsNot) {
    HWND window = Window();
    DestroyWindow(window);
    MSG m;
    SetLastError(0);
    EXPECT_EQ(-1, GetMessageA(&m, window, 0, 0));
    EXPECT_EQ((DWORD)ERROR_INVALID_WINDOW_HANDLE, GetLastError());
}

TEST(Messages, SendCallsTheProcedureAndDispatchRoutesToIt) {
    HWND window = Window();
    Pump();
    g_messages.clear();
    EXPECT_EQ(1234, SendMessageA(window, WM_USER + 50, 0, 0));
    EXPECT_EQ(std::vector<UINT>{WM_USER + 50}, g_messages);
    MSG m = {};
    m.hwnd = window;
    m.message = WM_USER + 50;
    EXPECT_EQ(1234, DispatchMessageA(&m));

    HWND gone = Window();
    DestroyWindow(gone);
    SetLastError(0);
    EXPECT_EQ(0, SendMessageA(gone, WM_USER + 50, 0, 0));
    EXPECT_EQ((DWORD)ERROR_INVALID_WINDOW_HANDLE, GetLastError());
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(gone, WM_USER, 0, 0));
    EXPECT_EQ((DWORD)ERROR_INVALID_WINDOW_HANDLE, GetLastError());
    DestroyWindow(window);
}

TEST(Messages, TranslateMessagePostsCharacters) {
    HWND window = Window();
    Pump();
    g_messages.clear();
    MSG key = {};
    key.hwnd = window;
    key.message = WM_KEYDOWN;
    key.lParam = 0x001E0001;
    struct {
        WPARAM key;
        WPARAM ch;
    } cases[] = {{'A', 'a'}, {VK_RETURN, '\r'}, {VK_SPACE, ' '}, {VK_ESCAPE, 0x1B}};
    for (auto& c : cases) {
        key.wParam = c.key;
        EXPECT_TRUE(TranslateMessage(&key));
        MSG m;
        ASSERT_TRUE(PeekMessageA(&m, window, WM_CHAR, WM_CHAR, PM_REMOVE));
        EXPECT_EQ(c.ch, m.wParam);
        EXPECT_EQ(key.lParam, m.lParam);
    }
    DestroyWindow(window);
}

TEST(Messages, UpdateWindowPaintsOnlyWhatIsInvalid) {
    HWND window = Window();
    UpdateWindow(window);
    g_paints = 0;
    UpdateWindow(window);
    EXPECT_EQ(0, g_paints) << "nothing to paint";
    InvalidateRect(window, NULL, TRUE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
    UpdateWindow(window);
    EXPECT_EQ(1, g_paints);
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));

    // A hidden window has nothing to paint, whatever is invalidated.
    HWND hidden = Window(WS_POPUPWINDOW);
    InvalidateRect(hidden, NULL, TRUE);
    EXPECT_FALSE(GetUpdateRect(hidden, &update, FALSE));
    g_paints = 0;
    UpdateWindow(hidden);
    EXPECT_EQ(0, g_paints);
    DestroyWindow(hidden);
    DestroyWindow(window);
}

TEST(Messages, BeginPaintErasesWithTheClassBrush) {
    HWND window = Window();
    UpdateWindow(window);
    HDC dc = GetDC(window);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 50, 50));
    g_messages.clear();
    InvalidateRect(window, NULL, TRUE);
    UpdateWindow(window);
    EXPECT_EQ((std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}), g_messages);
    EXPECT_EQ(g_background, GetPixel(dc, 50, 50));
    EXPECT_EQ(g_background, GetPixel(dc, client.right - 1, client.bottom - 1));
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

TEST(Messages, AltF4ClosesTheTopLevelWindow) {
    HWND window = Window();
    HWND child = CreateWindowExA(0, QueueClass(), "", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, window, (HMENU)1,
                                 GetModuleHandleA(NULL), NULL);
    Pump();
    g_messages.clear();
    // F4 with the context bit: Alt is held down.
    PostMessageA(child, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
    Pump();
    EXPECT_FALSE(IsWindow(window));
    // The child and the window each get their WM_DESTROY after WM_SYSCOMMAND and WM_CLOSE.
    EXPECT_EQ((std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_DESTROY}), g_messages);
}

TEST(Messages, InvalidatingAllWindowsPaintsFramesAndBackgroundsBeforeReturning) {
    HWND window = CreateWindowExA(0, PaintedClass(), "", WS_POPUPWINDOW | WS_VISIBLE, 40, 40, 200, 100, NULL, NULL,
                                  GetModuleHandleA(NULL), NULL);
    // No border: its frame is repainted all the same.
    HWND child = CreateWindowExA(0, PaintedClass(), "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 30, window, (HMENU)1,
                                 GetModuleHandleA(NULL), NULL);
    // Whatever bErase says, every window is erased within the call, parents
    // first; WM_PAINT follows through the queue without erasing again.
    for (BOOL erase : {TRUE, FALSE}) {
        Pump();
        g_painted.clear();
        EXPECT_TRUE(InvalidateRect(NULL, NULL, erase));
        EXPECT_EQ((std::vector<Painted>{
                      {window, WM_NCPAINT}, {window, WM_ERASEBKGND}, {child, WM_NCPAINT}, {child, WM_ERASEBKGND}}),
                  g_painted)
            << "bErase " << erase;
        RECT update, client;
        GetClientRect(window, &client);
        EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
        EXPECT_TRUE(EqualRect(&client, &update));
        g_painted.clear();
        Pump();
        EXPECT_EQ((std::vector<Painted>{{window, WM_PAINT}, {child, WM_PAINT}}), g_painted) << "bErase " << erase;
    }
    DestroyWindow(window);
}
