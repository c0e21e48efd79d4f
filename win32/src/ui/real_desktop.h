// The desktop frontend's display side lives in a module of its own
// (libwin32-desktop.so, on SDL2 and Xlib), loaded only when the desktop is
// asked for or tried: a program on a terminal or a script loads neither
// library. The module calls back into the program for the layer's windows,
// pixels and input, through the symbols the program exports for it.
#pragma once

#include <windows.h>

#include <string>

namespace win32::ui {

class RealDesktop {
  public:
    virtual ~RealDesktop() = default;
    // The size of the real display.
    virtual SIZE Screen() const = 0;
    // Waits for the user's next action on the real windows.
    virtual void Wait() = 0;
    // Shows what changed, at most 60 times a second.
    virtual void MaybePresent() = 0;
};

}  // namespace win32::ui

// The module's entry: opens the display; null with the reason in *why when
// it cannot be used.
extern "C" {
using OpenRealDesktopFunction = win32::ui::RealDesktop*(std::string* why);
win32::ui::RealDesktop* win32_open_real_desktop(std::string* why);
}
