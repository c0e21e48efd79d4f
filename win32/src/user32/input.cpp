// Mouse capture and the keyboard state of the thread: keys count as down
// from the moment the program takes their key-down message off the queue,
// so GetKeyState answers for the message being handled.
#include "user32/messages.h"
#include "user32/window.h"

#include <array>

namespace win32::user32 {
namespace {

struct InputState {
    HWND capture = nullptr;
    std::array<unsigned char, 256> keys{};  // bit 0x80 down, bit 0x01 toggled
};

InputState& S() {
    static auto* state = new InputState;
    return *state;
}

void SetKey(WPARAM key, bool down) {
    if (key >= S().keys.size()) return;
    unsigned char& k = S().keys[key];
    if (down && !(k & 0x80)) k ^= 0x01;
    k = down ? (k | 0x80) : (k & ~0x80);
    // The left and right keys are also the key itself.
    if (key == 0xA0 || key == 0xA1) SetKey(VK_SHIFT, down);
    if (key == 0xA4 || key == 0xA5) SetKey(VK_MENU, down);
}

}  // namespace

HWND CaptureWindow() {
    if (S().capture && !Find(S().capture)) S().capture = nullptr;
    return S().capture;
}

void NoteKeyMessage(const MSG& msg) {
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            SetKey(msg.wParam, true);
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            SetKey(msg.wParam, false);
            break;
        case WM_LBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
            SetKey(0x01, true);  // VK_LBUTTON
            break;
        case WM_LBUTTONUP:
        case WM_NCLBUTTONUP:
            SetKey(0x01, false);
            break;
    }
}

}  // namespace win32::user32

using namespace win32::user32;

HWND WINAPI SetCapture(HWND hWnd) {
    HWND old = CaptureWindow();
    if (hWnd && !Get(hWnd)) return old;
    S().capture = hWnd;
    if (old && old != hWnd) SendMessageA(old, WM_CAPTURECHANGED, 0, (LPARAM)hWnd);
    return old;
}

BOOL WINAPI ReleaseCapture(void) {
    HWND old = CaptureWindow();
    S().capture = nullptr;
    if (old) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND WINAPI GetCapture(void) {
    return CaptureWindow();
}

SHORT WINAPI GetKeyState(int nVirtKey) {
    if (nVirtKey < 0 || nVirtKey > 255) return 0;
    unsigned char k = S().keys[size_t(nVirtKey)];
    return SHORT(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (!lpPoint) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    *lpPoint = Cursor();
    return TRUE;
}
