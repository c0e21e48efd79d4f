// WIN32_UI=tty: the user answers on the terminal. The window's texts and
// its enabled buttons are shown as numbered choices, then each message box
// with its buttons; Enter alone presses the default button, as on Windows.
// When standard input ends, or gives ten answers in a row that are none of
// the choices, the program is stopped. Programs that share a terminal (one
// started by another that asks there) take turns: each holds the terminal
// from showing its question to reading the answer.
#include "ui/frontend.h"
#include "ui/frontends.h"
#include "ui/screen.h"
#include "user32/desktop.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace win32::ui {
namespace {

std::string Indented(const std::string& text) {
    std::string out = "  ";
    for (char c : text) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out;
}

// What Enter alone presses: in a message box the button that has the
// focus, else its default button; in a window its first enabled default
// push button.
HWND DefaultChoice(HWND box, HWND main) {
    HWND focus = GetFocus();
    if (box && focus && GetParent(focus) == box)
        for (const auto& b : BoxButtons(box))
            if (b.hwnd == focus) return focus;
    for (HWND h : user32::Descendants(box ? box : main)) {
        char name[16] = {0};
        GetClassNameA(h, name, sizeof name);
        if (strcasecmp(name, "Button") != 0 || !IsWindowVisible(h) || !IsWindowEnabled(h)) continue;
        if ((GetWindowLongA(h, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return h;
    }
    return nullptr;
}

// The terminal on standard input, held for one question and its answer. The
// lock is taken on a description of our own: one inherited from the program
// that started us would be the same lock, and exclude nobody.
class TerminalTurn {
  public:
    TerminalTurn() {
        const char* name = isatty(STDIN_FILENO) ? ttyname(STDIN_FILENO) : nullptr;
        if (name) fd_ = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~TerminalTurn() {
        if (fd_ >= 0) close(fd_);
    }
    TerminalTurn(const TerminalTurn&) = delete;
    TerminalTurn& operator=(const TerminalTurn&) = delete;

  private:
    int fd_ = -1;
};

class Tty : public Frontend {
  public:
    void Wait() override {
        TerminalTurn turn;
        for (;;) {
            HWND box = user32::OpenMessageBox(), main = nullptr;
            std::vector<Control> choices;
            if (box) {
                std::printf("\n[%s]\n", Title(box).c_str());
                for (const auto& text : WindowTexts(box)) std::printf("%s\n", Indented(text).c_str());
                choices = BoxButtons(box);
            } else if ((main = MainWindow())) {
                std::printf("\n[%s]\n", Title(main).c_str());
                for (const auto& text : WindowTexts(main)) std::printf("%s\n", Indented(text).c_str());
                for (const auto& b : ScreenButtons())
                    if (b.enabled) choices.push_back(b);
            } else {
                Stop("waits for the user, but shows no window");
            }
            for (size_t i = 0; i < choices.size(); ++i) std::printf("  %zu) %s\n", i + 1, choices[i].text.c_str());
            std::printf("  c) close (Alt+F4)\n  s FILE) screenshot\n> ");
            std::fflush(stdout);

            std::optional<std::string> answer = ReadAnswer();
            if (answer && answer->empty()) {
                if (HWND choice = DefaultChoice(box, main)) {
                    invalidInARow_ = 0;
                    user32::Click(choice);
                    return;
                }
            }
            if (answer && *answer == "c") {
                invalidInARow_ = 0;
                user32::PressAltF4();
                return;
            }
            if (answer && answer->rfind("s ", 0) == 0) {
                std::string path = answer->substr(2);
                std::printf(Screenshot(path) ? "Saved %s\n" : "Cannot write %s\n", path.c_str());
                continue;
            }
            char* end = nullptr;
            long n = answer ? std::strtol(answer->c_str(), &end, 10) : 0;
            if (end && *end == 0 && n >= 1 && size_t(n) <= choices.size()) {
                invalidInARow_ = 0;
                user32::Click(choices[size_t(n) - 1].hwnd);
                return;
            }
            // Input that never holds a choice (yes | program) must not keep
            // the program asking for ever.
            if (++invalidInARow_ >= kMaxInvalidInARow)
                Stop("standard input gave " + std::to_string(kMaxInvalidInARow) +
                     " answers in a row that are none of the choices");
            std::printf("Please answer with one of the choices.\n");
        }
    }

  private:
    // One line of standard input without its line end and trailing blanks,
    // or nothing when it cannot be a choice: it holds a NUL byte, or is
    // longer than kMaxAnswer. Such a line is read a piece of kMaxAnswer
    // bytes at a time, each piece a wrong answer, so that an endless line
    // ends too. Stops the program when the input has ended.
    std::optional<std::string> ReadAnswer() {
        std::string line;
        bool valid = !inLongLine_, ended = true;
        for (int c; (c = std::getc(stdin)) != EOF;) {
            ended = false;
            if (c == '\n') {
                inLongLine_ = false;
                break;
            }
            valid = valid && c != '\0';
            line += static_cast<char>(c);
            if (line.size() == kMaxAnswer) {
                inLongLine_ = true;
                valid = false;
                break;
            }
        }
        if (ended && line.empty()) Stop("standard input ended while it waits for the user");
        if (!valid) return std::nullopt;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        return line;
    }

    static constexpr int kMaxInvalidInARow = 10;
    static constexpr size_t kMaxAnswer = 4096;
    int invalidInARow_ = 0;
    bool inLongLine_ = false;
};

}  // namespace

std::unique_ptr<Frontend> MakeTtyFrontend() {
    return std::make_unique<Tty>();
}

}  // namespace win32::ui
