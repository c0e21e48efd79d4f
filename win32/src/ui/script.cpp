// WIN32_UI=script:FILE: one user action per line.
//
//   click <button text>   click #<id>   answer <OK|Cancel|Yes|No|...>
//   close                 screenshot <file.png>
//
// A line that is only "[name]" starts the section of the program with that
// file name (without case; "setup" and "setup.exe" both name setup). A
// program reads the lines of its own sections, or, when there is none, the
// lines before the first section. Lines starting with '#' are comments.
#include "ui/frontend.h"
#include "ui/frontends.h"
#include "ui/screen.h"
#include "user32/desktop.h"

#include <strings.h>

#include <cerrno>
#include <cctype>
#include <cstring>
#include <fstream>
#include <vector>

namespace win32::ui {
namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b])) ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool SameProgram(std::string a, std::string b) {
    auto bare = [](std::string& s) {
        if (s.size() > 4 && strcasecmp(s.c_str() + s.size() - 4, ".exe") == 0) s.resize(s.size() - 4);
    };
    bare(a);
    bare(b);
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

struct Line {
    int number;
    std::string text;
};

class Script : public Frontend {
  public:
    explicit Script(std::string path) : path_(std::move(path)) { Load(); }

    void Wait() override {
        while (next_ < lines_.size()) {
            const Line& line = lines_[next_++];
            if (Act(line)) return;
        }
        Fail(endLine_, "the script ends here, but " + ProgramName() + " waits for the user" + Showing());
    }

  private:
    void Load() {
        std::ifstream in(path_);
        if (!in) Stop("cannot read the script " + path_ + ": " + std::strerror(errno));
        std::vector<Line> before;
        std::vector<Line> own;
        bool inSections = false, inOwn = false, anyOwn = false;
        int number = 0, lastBefore = 0, lastOwn = 0;
        std::string raw;
        while (std::getline(in, raw)) {
            ++number;
            std::string text = Trim(raw);
            if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
                inSections = true;
                inOwn = SameProgram(Trim(text.substr(1, text.size() - 2)), ProgramName());
                if (inOwn) {
                    anyOwn = true;
                    lastOwn = number;
                }
                continue;
            }
            if (!inSections) lastBefore = number;
            if (inOwn) lastOwn = number;
            if (text.empty() || text[0] == '#') continue;
            if (!inSections) before.push_back(Line{number, text});
            if (inOwn) own.push_back(Line{number, text});
        }
        lines_ = anyOwn ? own : before;
        endLine_ = std::max(anyOwn ? lastOwn : lastBefore, 1);
    }

    [[noreturn]] void Fail(int line, const std::string& what) {
        Stop("script " + path_ + ", line " + std::to_string(line) + ": " + what);
    }

    static std::string Showing() {
        if (HWND box = user32::OpenMessageBox())
            return " (a message box \"" + Title(box) + "\" is open with " + List(BoxButtons(box)) + ")";
        if (HWND main = MainWindow())
            return " (the screen shows \"" + Title(main) + "\" with the buttons " + List(ScreenButtons()) + ")";
        return " (no window is shown)";
    }

    // Carries out one line; true when it gave the program input.
    bool Act(const Line& line) {
        std::string keyword = line.text, argument;
        if (size_t space = line.text.find_first_of(" \t"); space != std::string::npos) {
            keyword = line.text.substr(0, space);
            argument = Trim(line.text.substr(space));
        }
        if (strcasecmp(keyword.c_str(), "screenshot") == 0) {
            if (argument.empty()) Fail(line.number, "screenshot needs a file name");
            if (!Screenshot(argument)) Fail(line.number, "cannot write the screenshot " + argument);
            return false;
        }
        if (strcasecmp(keyword.c_str(), "click") == 0) {
            if (argument.empty()) Fail(line.number, "click needs a button text or #id");
            if (HWND box = user32::OpenMessageBox())
                Fail(line.number,
                     "click " + argument + ", but the message box \"" + Title(box) + "\" is open: answer it first");
            auto buttons = ScreenButtons();
            bool byId = argument.size() > 1 && argument[0] == '#' &&
                        argument.find_first_not_of("0123456789", 1) == std::string::npos;
            for (const auto& b : buttons) {
                if (byId ? b.id == std::atoi(argument.c_str() + 1)
                         : strcasecmp(b.text.c_str(), argument.c_str()) == 0) {
                    user32::Click(b.hwnd);
                    return true;
                }
            }
            Fail(line.number, "there is no button " + argument + " on the screen" + Showing());
        }
        if (strcasecmp(keyword.c_str(), "answer") == 0) {
            HWND box = user32::OpenMessageBox();
            if (!box) Fail(line.number, "answer " + argument + ", but no message box is open" + Showing());
            for (const auto& b : BoxButtons(box)) {
                if (strcasecmp(b.text.c_str(), argument.c_str()) == 0) {
                    user32::Click(b.hwnd);
                    return true;
                }
            }
            Fail(line.number, "the message box \"" + Title(box) + "\" has no button " + argument + Showing());
        }
        if (strcasecmp(keyword.c_str(), "close") == 0 && argument.empty()) {
            if (!GetActiveWindow()) Fail(line.number, "close, but no window is open");
            user32::PressAltF4();
            return true;
        }
        Fail(line.number, "\"" + line.text + "\" is not an action (click, answer, close, screenshot)");
    }

    std::string path_;
    std::vector<Line> lines_;
    size_t next_ = 0;
    int endLine_ = 1;
};

}  // namespace

std::unique_ptr<Frontend> MakeScriptFrontend(const std::string& path) {
    return std::make_unique<Script>(path);
}

}  // namespace win32::ui
