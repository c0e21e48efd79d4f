// The start-up code of GUI programs: main() calls WinMain as the Windows C
// runtime does, with the command line after the program name and the show
// command of the start-up information. Its result is the exit code.
#include <windows.h>

#include "ui/trace.h"

#include <string>

namespace {

// The command line as Windows would pass it: the arguments after the
// program name, quoted where they hold blanks.
std::string CommandTail(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!line.empty()) line += ' ';
        if (arg.empty() || arg.find_first_of(" \t\"") != std::string::npos) {
            line += '"';
            for (char c : arg) {
                if (c == '"') line += '\\';
                line += c;
            }
            line += '"';
        } else {
            line += arg;
        }
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    // A bad WIN32_SCREEN stops the program before it does anything.
    GetSystemMetrics(SM_CXSCREEN);
    static std::string commandLine;
    commandLine = CommandTail(argc, argv);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    int code = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), show);
    win32::ui::trace::Exit(code);
    return code;
}
