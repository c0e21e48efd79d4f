// The screen as the frontends describe it and act on it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win32::ui {

struct Control {
    HWND hwnd;
    std::string text;  // with the '&' marks removed
    int id;
    bool enabled;
};

// The visible buttons of the windows the user can work with (message boxes
// aside), topmost window first, each window's buttons left to right.
std::vector<Control> ScreenButtons();
// The buttons of a message box, left to right.
std::vector<Control> BoxButtons(HWND box);
// The texts of a window's visible STATIC controls.
std::vector<std::string> WindowTexts(HWND hwnd);
std::string Title(HWND hwnd);
// The topmost visible window that is not a message box.
HWND MainWindow();

// Writes the whole screen as a PNG; false when the file cannot be written.
bool Screenshot(const std::string& path);

// Quoted, comma-separated texts for messages ("Install", "Cancel").
std::string List(const std::vector<Control>& controls);

}  // namespace win32::ui
