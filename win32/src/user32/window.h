// Windows of the process behind their handles: the tree of top-level and
// child windows, their classes, z-order, activation and focus. All state is
// made on first use, so USER32 works from static initialisers of a program.
#pragma once

#include <windows.h>

#include "gdi32/surface.h"

#include <memory>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace win32::user32 {

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSm = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    // One of the classes USER32 provides itself (STATIC, BUTTON, #32770).
    bool system = false;
};

// What a built-in control keeps beside the window (its font, button state).
struct ControlData {
    virtual ~ControlData() = default;
};

struct Window {
    HWND handle = nullptr;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr;  // child windows only
    HWND owner = nullptr;   // top-level windows only
    std::vector<HWND> children;
    // Relative to the parent's client area; for top-level windows, to the screen.
    RECT rect{};
    std::vector<unsigned char> extra;
    LONG_PTR userData = 0;
    std::unique_ptr<ControlData> control;
    // Painting: the invalid part of the client area (client coordinates),
    // whether it still needs erasing, and whether the frame needs painting.
    RECT update{};
    bool erase = false;
    bool frameDirty = false;
    // The caption is drawn active (WM_NCACTIVATE).
    bool captionActive = false;
    // The system menu's Close is greyed (message boxes without Cancel).
    bool closeDisabled = false;
    bool destroying = false;
    bool destroyed = false;
    // Made by MessageBoxA (it and its controls): they have events of their own.
    bool messageBox = false;
    // Top-level windows own the frame buffer their children draw into too.
    std::shared_ptr<gdi::Surface> surface;

    bool child() const { return (style & WS_CHILD) != 0; }

    // Holders of the window (WindowPtr); the process has one thread of
    // windows, so the count needs no atomic operations.
    long holders = 0;
};

// A window kept alive while it is held, as by the procedure it is running.
class WindowPtr {
  public:
    WindowPtr() = default;
    WindowPtr(std::nullptr_t) {}
    explicit WindowPtr(Window* window) : window_(window) { Hold(); }
    WindowPtr(const WindowPtr& other) : window_(other.window_) { Hold(); }
    WindowPtr(WindowPtr&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
    WindowPtr& operator=(WindowPtr other) noexcept {
        std::swap(window_, other.window_);
        return *this;
    }
    ~WindowPtr() {
        if (window_ && --window_->holders == 0) delete window_;
    }

    Window* get() const { return window_; }
    Window* operator->() const { return window_; }
    Window& operator*() const { return *window_; }
    explicit operator bool() const { return window_ != nullptr; }
    bool operator==(const WindowPtr& other) const { return window_ == other.window_; }

  private:
    void Hold() {
        if (window_) ++window_->holders;
    }
    Window* window_ = nullptr;
};

// The live window behind a handle, or null (no error set).
WindowPtr Find(HWND hwnd);
// The live window, or null with ERROR_INVALID_WINDOW_HANDLE.
WindowPtr Get(HWND hwnd);
// Top-level windows from the bottom of the z-order to the top.
std::vector<HWND> TopLevelWindows();
// The top-level window a window belongs to (itself when it is one).
HWND Root(HWND hwnd);
// Visible itself and every parent up to its top-level window.
bool ReallyVisible(const Window& window);

// Class registry of the process; names are compared without case.
const WindowClass* FindClass(LPCSTR nameOrAtom);

// Frame sizes: left, top, right, bottom edges around the client area,
// including the caption.
RECT FrameInsets(DWORD style, DWORD exStyle);
bool HasCaption(DWORD style);
// Client area relative to the window's own top-left corner.
RECT ClientInWindow(const Window& window);
// Top-left corner of the window and of its client area in the surface of
// its top-level window.
POINT WindowOriginInSurface(const Window& window);
POINT ClientOriginInSurface(const Window& window);
// Client area in surface coordinates, cut to every parent's client area.
RECT VisibleClientInSurface(const Window& window);
RECT WindowInScreen(const Window& window);

// Activation and focus (send the messages Windows sends).
void Activate(HWND hwnd);
HWND ActiveWindow();
void ForgetActive(HWND hwnd);
HWND FocusWindow();
HWND SetFocusTo(HWND hwnd);
void RaiseToTop(HWND hwnd);
// Set while MessageBoxA creates its window.
bool& CreatingMessageBox();

// Text set on a window (by DefWindowProc); writes the text event for controls.
void StoreText(Window& window, const char* text);

// Screen and metrics.
SIZE Screen();

}  // namespace win32::user32
