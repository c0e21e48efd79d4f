// The desktop frontend (WIN32_UI=desktop, or WIN32_UI unset with a display
// that can be opened): every visible top-level window of the layer is a
// real, borderless window on the user's X11 display (or XWayland), showing
// the pixels a screenshot would show, and the real mouse and keyboard are
// the user's input.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace win32::ui {

// Whether the programs use the desktop; opens the display on first use.
bool OnDesktop();
// Why the display DISPLAY or WAYLAND_DISPLAY names was not opened, naming
// it; empty when none is named or it is open.
std::string DisplayFailure();
// The size of the real display, when the programs use the desktop.
std::optional<SIZE> DesktopScreen();
// Opens a host file with the desktop's own program for it (xdg-open),
// detached; false when there is no such program.
bool OpenOnDesktop(const std::string& hostPath);

}  // namespace win32::ui
