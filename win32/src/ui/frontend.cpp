#include "ui/frontend.h"

#include "machine/held_changes.h"
#include "ui/desktop.h"
#include "ui/frontends.h"
#include "ui/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace win32::ui {
namespace {

// Nobody to ask: standard input is no terminal and no script was given.
class Nobody : public Frontend {
  public:
    void Wait() override {
        // A display that was named but would not open is what the user
        // most likely meant: it is said first.
        std::string display = DisplayFailure();
        Stop((display.empty() ? std::string("waits for the user, but nobody can answer: standard input is not a terminal")
                              : display + ", and standard input is not a terminal: nobody can answer while it waits") +
             ". Set WIN32_UI=tty to answer on the terminal, or WIN32_UI=script:FILE to act from a script.");
    }
};

std::unique_ptr<Frontend> Choose() {
    const char* ui = std::getenv("WIN32_UI");
    std::string value = ui ? ui : "";
    if (value.rfind("script:", 0) == 0) {
        std::string path = value.substr(7);
        if (path.empty()) Stop("WIN32_UI=script: names no script file");
        return MakeScriptFrontend(path);
    }
    if (value == "tty") return MakeTtyFrontend();
    if (value == "desktop") return MakeDesktopFrontend();
    if (!value.empty())
        Stop("WIN32_UI=" + value + " is not understood: use WIN32_UI=desktop, WIN32_UI=tty or WIN32_UI=script:FILE");
    if (OnDesktop()) return MakeDesktopFrontend();
    if (isatty(STDIN_FILENO)) return MakeTtyFrontend();
    return std::make_unique<Nobody>();
}

// The frontend, chosen at the first wait. A program may show its progress
// before that: the desktop's frontend is taken then, when the desktop is
// wanted and open, as the wait would choose it. No other is chosen early:
// a poll must neither stop the program nor take the terminal.
Frontend*& Chosen() {
    static Frontend* chosen = nullptr;
    return chosen;
}

}  // namespace

bool AsksOnTerminal() {
    const char* ui = std::getenv("WIN32_UI");
    if (ui && *ui) return std::strcmp(ui, "tty") == 0;
    return isatty(STDIN_FILENO) && !OnDesktop();
}

std::string ProgramName() {
    const char* name = program_invocation_short_name;
    return name && *name ? name : "program";
}

void Stop(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), message.c_str());
    trace::Exit(3);
    std::exit(3);
}

void ShowProgress() {
    Frontend*& frontend = Chosen();
    if (!frontend) frontend = ShownDesktopFrontend();
    if (frontend) frontend->Present();
}

void WaitForUser() {
    machine::SaveHeldChanges();
    Frontend*& frontend = Chosen();
    if (!frontend) frontend = Choose().release();
    trace::Flush();
    frontend->Wait();
}

}  // namespace win32::ui
