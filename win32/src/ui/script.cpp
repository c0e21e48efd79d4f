// WIN32_UI=script:FILE: one user action per line.
//
//   click <button text>   click #<id>   answer <OK|Cancel|Yes|No|...>
//   close                 screenshot <file.png>
//
// A line that is only "[name]" starts the section of the program with that
// file name (without case; "setup" and "setup.exe" both name setup). A
// program reads the lines of its own sections, or, when there is none, the
// lines before the first section. Lines starting with '#' are comments.
// Lines end with CR, LF or CRLF; a byte order mark may come first. A NUL
// byte anywhere makes the script bad: no line is read short.
#include "ui/script.h"

#include "ui/frontend.h"
#include "ui/frontends.h"
#include "ui/screen.h"
#include "user32/desktop.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstring>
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

using Line = ScriptLine;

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
        std::string error;
        auto text = ReadScript(path_, error);
        if (!text) Stop("cannot read the script " + path_ + ": " + error);
        ScriptLines parsed = ParseScript(*text, ProgramName());
        if (parsed.nulLine) Fail(parsed.nulLine, "the line holds a NUL byte");
        lines_ = std::move(parsed.lines);
        endLine_ = parsed.endLine;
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
            // "#<id>": a number no control can have matches none.
            bool byId = argument.size() > 1 && argument[0] == '#' &&
                        argument.find_first_not_of("0123456789", 1) == std::string::npos;
            int id = 0;
            bool idFits = byId && std::from_chars(argument.data() + 1, argument.data() + argument.size(), id).ec ==
                                      std::errc();
            for (const auto& b : buttons) {
                if (byId ? idFits && b.id == id : strcasecmp(b.text.c_str(), argument.c_str()) == 0) {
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

std::optional<std::string> ReadScript(const std::string& path, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st;
    std::optional<std::string> text;
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "it is not a regular file";
    } else if (size_t(st.st_size) > kMaxScriptBytes) {
        error = "it is larger than 1 MiB";
    } else {
        // Read a piece at a time, so that a short script costs no buffer of
        // the largest size; one byte more than allowed tells a file that
        // grew while it is read.
        std::string data;
        data.reserve(size_t(st.st_size) + 1);
        char piece[16 * 1024];
        while (data.size() <= kMaxScriptBytes) {
            ssize_t n = read(fd, piece, sizeof piece);
            if (n > 0) {
                data.append(piece, size_t(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                error = std::strerror(errno);
                break;
            }
        }
        if (error.empty() && data.size() > kMaxScriptBytes) error = "it is larger than 1 MiB";
        if (error.empty()) text = std::move(data);
    }
    close(fd);
    return text;
}

ScriptLines ParseScript(std::string_view script, std::string_view program) {
    std::vector<Line> before;
    std::vector<Line> own;
    bool inSections = false, inOwn = false, anyOwn = false;
    int number = 0, lastBefore = 0, lastOwn = 0;
    ScriptLines parsed;
    // The byte order mark Notepad writes first is no part of the script.
    size_t start = script.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (start < script.size()) {
        // CR, LF and CRLF each end a line.
        size_t end = script.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = script.size();
        std::string raw(script.substr(start, end - start));
        start = end + (script.substr(end, 2) == "\r\n" ? 2 : 1);
        ++number;
        if (raw.find('\0') != std::string::npos && parsed.nulLine == 0) parsed.nulLine = number;
        std::string text = Trim(raw);
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            inSections = true;
            inOwn = SameProgram(Trim(text.substr(1, text.size() - 2)), std::string(program));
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
    parsed.lines = anyOwn ? std::move(own) : std::move(before);
    parsed.endLine = std::max(anyOwn ? lastOwn : lastBefore, 1);
    return parsed;
}

std::unique_ptr<Frontend> MakeScriptFrontend(const std::string& path) {
    return std::make_unique<Script>(path);
}

}  // namespace win32::ui
