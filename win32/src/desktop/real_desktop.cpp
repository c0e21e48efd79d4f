// WIN32_UI=desktop: the layer's windows as real windows, on SDL2 with
// software surfaces. The layer stays the truth: its z-order, positions,
// activation and pixels are copied to the real windows; the real windows
// are borderless because the layer draws its own frames. Pixels come from
// the composed screen, the same that screenshots write, cut to each
// window's rectangle. This is the module the layer loads for the desktop;
// the program itself links neither SDL2 nor Xlib.
#include "ui/real_desktop.h"

#include "machine/code_page.h"
#include "ui/frontend.h"
#include "ui/screen.h"
#include "ui/trace.h"
#include "user32/desktop.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace win32::ui {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::microseconds(1000000 / 60);

// The X server went away: nothing can be shown or answered any more. Xlib
// must not return from here; the process ends as a stopped program does.
int DisplayLost(Display* display) {
    const char* name = display ? DisplayString(display) : nullptr;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: lost the connection to the display %s: the X server ended or the connection broke\n",
                 ProgramName().c_str(), name && *name ? name : "");
    trace::Exit(3);
    std::fflush(nullptr);
    _exit(3);
}

UINT VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return UINT('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return UINT('0' + (key - SDLK_0));
    switch (key) {
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_F4:
            return VK_F4;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
    }
    return 0;
}

struct RealWindow {
    SDL_Window* window = nullptr;
    RECT rect{};
    std::string title;
    HWND owner = nullptr;
    // What the window shows now; empty when it must be presented again.
    std::vector<uint32_t> shown;
};

class Desktop : public RealDesktop {
  public:
    // Opens the display; null with the reason when it cannot be used.
    static Desktop* Open(std::string& why) {
        // X11 when there is one: there the layer can place its windows
        // (XWayland too); Wayland itself only without it.
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        bool hasX11 = x11 && *x11, hasWayland = wayland && *wayland;
        if (!hasX11 && !hasWayland) {
            why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            return nullptr;
        }
        if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX11 ? "x11" : "wayland");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_PING, "0");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            why = SDL_GetError();
            return nullptr;
        }
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
            why = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
        XSetIOErrorHandler(DisplayLost);
        SDL_StopTextInput();
        auto* desktop = new Desktop;
        desktop->screen_ = SIZE{bounds.w, bounds.h};
        return desktop;
    }

    SIZE Screen() const override { return screen_; }

    void Wait() override {
        for (;;) {
            if (user32::VisibleTopLevelWindows().empty()) Stop("waits for the user, but shows no window");
            // At most 60 times a second here too: what is not shown yet is
            // shown when the frame is over.
            int timeout = 200;
            if (auto now = Clock::now(); now >= next_) {
                if (Present()) WriteShot();
            } else {
                timeout = int(std::chrono::ceil<std::chrono::milliseconds>(next_ - now).count());
            }
            // One event at a time: where the next one goes (the capture, the
            // focus) depends on what the program makes of this one, as on
            // Windows, where input finds its window when it is taken.
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, timeout) && Handle(event)) {
                MSG m;
                if (PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) return;
            }
        }
    }

    // While the program works, presenting takes at most a fortieth of its
    // time, and happens at most 60 times a second.
    void MaybePresent() override {
        auto start = Clock::now();
        if (start < next_) return;
        Present();
        auto end = Clock::now();
        next_ = start + std::max<Clock::duration>(kFrame, 40 * (end - start));
    }

    // WIN32_DESKTOP_SCREENSHOT=FILE: the layer's screenshot of what the real
    // windows show once they are up to date at a wait, replaced whole.
    void WriteShot() {
        static const char* file = std::getenv("WIN32_DESKTOP_SCREENSHOT");
        if (!file || !*file) return;
        std::string partial = std::string(file) + ".partial";
        if (Screenshot(partial)) std::rename(partial.c_str(), file);
    }

  private:
    // The real windows follow the layer's visible top-level windows: made,
    // moved, retitled, stacked and given the focus as the layer has them.
    bool Sync() {
        bool changed = false;
        auto visible = user32::VisibleTopLevelWindows();
        for (auto it = real_.begin(); it != real_.end();) {
            if (std::find(visible.begin(), visible.end(), it->first) == visible.end()) {
                SDL_DestroyWindow(it->second.window);
                it = real_.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        bool restack = visible != stack_;
        for (HWND hwnd : visible) {
            RECT r;
            GetWindowRect(hwnd, &r);
            int width = std::max<int>(r.right - r.left, 1), height = std::max<int>(r.bottom - r.top, 1);
            std::string title = machine::AnsiToUtf8(Title(hwnd));
            auto found = real_.find(hwnd);
            if (found == real_.end()) {
                SDL_Window* window = SDL_CreateWindow(title.c_str(), r.left, r.top, width, height,
                                                      SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
                if (!window) Stop(std::string("cannot open a window on the display: ") + SDL_GetError());
                RealWindow& made = real_[hwnd];
                made.window = window;
                made.rect = r;
                made.title = title;
                restack = changed = true;
                continue;
            }
            RealWindow& w = found->second;
            if (r.left != w.rect.left || r.top != w.rect.top) {
                SDL_SetWindowPosition(w.window, r.left, r.top);
                changed = true;
            }
            if (r.right - r.left != w.rect.right - w.rect.left || r.bottom - r.top != w.rect.bottom - w.rect.top) {
                SDL_SetWindowSize(w.window, width, height);
                w.shown.clear();
            }
            w.rect = r;
            if (title != w.title) {
                SDL_SetWindowTitle(w.window, title.c_str());
                w.title = title;
            }
        }
        for (HWND hwnd : visible) {
            // A box stays above its owner, with a window manager too.
            HWND owner = GetParent(hwnd);
            RealWindow& w = real_[hwnd];
            if (owner != w.owner) {
                w.owner = owner;
                if (auto o = real_.find(owner); o != real_.end()) SDL_SetWindowModalFor(w.window, o->second.window);
            }
        }
        if (restack) {
            for (HWND hwnd : visible) SDL_RaiseWindow(real_[hwnd].window);
            stack_ = visible;
            changed = true;
        }
        HWND active = GetActiveWindow();
        if (active != focus_) {
            focus_ = active;
            if (auto a = real_.find(active); a != real_.end()) {
                SDL_RaiseWindow(a->second.window);
                SDL_SetWindowInputFocus(a->second.window);
            }
        }
        return changed;
    }

    // Brings the real windows up to date; true when anything changed.
    bool Present() {
        next_ = Clock::now() + kFrame;
        bool changed = Sync();
        if (real_.empty()) return changed;
        auto screen = user32::ComposeScreen();
        const std::vector<uint32_t>& shown = screen->pixels();
        for (auto& [hwnd, w] : real_) {
            int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
            if (width <= 0 || height <= 0) continue;
            std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
            for (int y = 0; y < height; ++y) {
                int sy = w.rect.top + y;
                if (sy < 0 || sy >= screen->height) continue;
                for (int x = 0; x < width; ++x) {
                    int sx = w.rect.left + x;
                    if (sx < 0 || sx >= screen->width) continue;
                    pixels[size_t(y) * size_t(width) + size_t(x)] =
                        shown[size_t(sy) * size_t(screen->width) + size_t(sx)];
                }
            }
            if (pixels == w.shown) continue;
            SDL_Surface* surface = SDL_GetWindowSurface(w.window);
            if (!surface) continue;
            if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
            SDL_ConvertPixels(std::min(width, surface->w), std::min(height, surface->h), SDL_PIXELFORMAT_RGB888,
                              pixels.data(), width * 4, surface->format->format, surface->pixels, surface->pitch);
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            SDL_UpdateWindowSurface(w.window);
            w.shown = std::move(pixels);
            changed = true;
        }
        return changed;
    }

    HWND LayerWindow(Uint32 id) {
        for (auto& [hwnd, w] : real_)
            if (SDL_GetWindowID(w.window) == id) return hwnd;
        return nullptr;
    }

    // A point of a real window on the layer's screen.
    POINT ScreenPoint(HWND hwnd, int x, int y) {
        const RECT& r = real_[hwnd].rect;
        return POINT{r.left + x, r.top + y};
    }

    // The pointer on the display, which is the layer's screen.
    static POINT Pointer() {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        return POINT{x, y};
    }

    // Hands one event to the layer; true when it may have given it input.
    bool Handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_MOUSEMOTION:
                // Where the pointer is now: a point relative to a window that
                // is being moved would be off by the move still on its way.
                if (LayerWindow(e.motion.windowID)) {
                    user32::MouseInput(Pointer(), WM_MOUSEMOVE);
                    return true;
                }
                return false;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT) return false;
                if (HWND hwnd = LayerWindow(e.button.windowID)) {
                    bool down = e.type == SDL_MOUSEBUTTONDOWN;
                    user32::MouseInput(down ? ScreenPoint(hwnd, e.button.x, e.button.y) : Pointer(),
                                       down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
                    return true;
                }
                return false;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (UINT key = VirtualKey(e.key.keysym.sym)) {
                    user32::KeyInput(key, e.type == SDL_KEYDOWN);
                    return true;
                }
                return false;
            case SDL_WINDOWEVENT: {
                HWND hwnd = LayerWindow(e.window.windowID);
                if (!hwnd) return false;
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED) real_[hwnd].shown.clear();
                // The window manager's close: what Alt+F4 does, to that window.
                if (e.window.event == SDL_WINDOWEVENT_CLOSE && IsWindowEnabled(hwnd)) {
                    PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                    return true;
                }
                return false;
            }
        }
        return false;
    }

    SIZE screen_{};
    std::map<HWND, RealWindow> real_;
    std::vector<HWND> stack_;
    HWND focus_ = nullptr;
    Clock::time_point next_{};
};

}  // namespace

}  // namespace win32::ui

extern "C" win32::ui::RealDesktop* win32_open_real_desktop(std::string* why) {
    return win32::ui::Desktop::Open(*why);
}
