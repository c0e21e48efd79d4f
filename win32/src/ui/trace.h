// The trace: with WIN32_TRACE=FILE, every event a user could see is
// appended to FILE as one JSON object per line. Texts and enablings, which
// a busy program changes thousands of times, are kept in the process for a
// moment and written many lines at once; every other event writes them out
// with itself, and so does Flush. The file is complete whenever the program
// waits for the user, starts another program or ends.
#pragma once

#include <string>

namespace win32::ui::trace {

// A top-level window was created.
void Window(const std::string& title, int x, int y, int width, int height, bool visible);
// A control got a text (its initial text included).
void Text(long id, const std::string& text);
// A control was enabled or disabled.
void Enable(const std::string& text, bool enabled);
// A message box was answered; `answer` is empty when it ended without one.
void MessageBox(const std::string& caption, const std::string& text, unsigned type, const std::string& answer);
// ShellExecute was called; null arguments stay null.
void Shell(const char* verb, const char* file, const char* params);
// The program ends with this exit code.
void Exit(int code);

// Writes out what is kept: before the program waits for the user.
void Flush();

// A JSON string literal of ANSI (Windows-1252) text, quotes included.
std::string JsonString(const std::string& ansi);

}  // namespace win32::ui::trace
