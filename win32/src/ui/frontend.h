// Who the user is. WIN32_UI picks a frontend: script:FILE reads the user's
// actions from a script, tty asks on the terminal, desktop shows real
// windows; unset, the desktop is used when a display can be opened, else the
// terminal when standard input is one, and otherwise the program is stopped
// at its first wait for the user. Stopping always means exit code 3 and one
// message on stderr.
#pragma once

#include <string>

namespace win32::ui {

// The program waits for the user: its queue is empty and nothing needs
// painting. Returns once the user has acted (input is queued), or ends the
// program.
void WaitForUser();

// The program works between waits and may show its progress (it polls its
// queue, or sets a window's text): on the desktop the real windows show
// what changed, at most 60 times a second. Cheap, never waits for the user.
void ShowProgress();

// Ends the program with exit code 3 after one message on stderr.
[[noreturn]] void Stop(const std::string& message);

// Whether the user answers this program on the terminal, through standard
// input (WIN32_UI=tty, or unset without a display and with a terminal).
bool AsksOnTerminal();

// The file name the program was started by, without its folder.
std::string ProgramName();

}  // namespace win32::ui
