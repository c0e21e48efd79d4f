#include "ui/trace.h"

#include "kernel32/code_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace win32::ui::trace {
namespace {

// The trace file named by WIN32_TRACE, opened on the first event after the
// variable names it. Each line goes out in one write on an O_APPEND
// descriptor, so processes sharing the file (a program and the programs it
// starts) never interleave within a line.
int TraceFd() {
    static int fd = -1;
    static std::string* opened = new std::string;
    const char* path = std::getenv("WIN32_TRACE");
    std::string wanted = path ? path : "";
    if (wanted == *opened) return fd;
    if (fd >= 0) ::close(fd);
    fd = -1;
    *opened = wanted;
    if (wanted.empty()) return fd;
    fd = ::open(wanted.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) std::fprintf(stderr, "win32: cannot open the trace %s: %s\n", wanted.c_str(), std::strerror(errno));
    return fd;
}

void Emit(const std::string& object) {
    int fd = TraceFd();
    if (fd < 0) return;
    std::string line = object + "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= size_t(n);
    }
}

std::string Bool(bool b) {
    return b ? "true" : "false";
}

}  // namespace

std::string JsonString(const std::string& ansi) {
    std::string out = "\"";
    for (unsigned char c : ansi) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                char16_t u = kernel32::AnsiToUnicode(c);
                // Control characters, C1 ones too, stay readable as escapes.
                if (u < 0x20 || (u >= 0x7F && u < 0xA0)) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(u));
                    out += escape;
                } else {
                    kernel32::AppendUtf8(out, u);
                }
        }
    }
    return out + "\"";
}

void Window(const std::string& title, int x, int y, int width, int height, bool visible) {
    Emit("{\"event\":\"window\",\"title\":" + JsonString(title) + ",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(width) +
         ",\"height\":" + std::to_string(height) + ",\"visible\":" + Bool(visible) + "}");
}

void Text(long id, const std::string& text) {
    Emit("{\"event\":\"text\",\"id\":" + std::to_string(id) + ",\"text\":" + JsonString(text) + "}");
}

void Enable(const std::string& text, bool enabled) {
    Emit("{\"event\":\"enable\",\"text\":" + JsonString(text) + ",\"enabled\":" + Bool(enabled) + "}");
}

void MessageBox(const std::string& caption, const std::string& text, unsigned type, const std::string& answer) {
    Emit("{\"event\":\"messagebox\",\"caption\":" + JsonString(caption) + ",\"text\":" + JsonString(text) +
         ",\"type\":" + std::to_string(type) + ",\"answer\":" + (answer.empty() ? "null" : JsonString(answer)) + "}");
}

void Shell(const char* verb, const char* file, const char* params) {
    auto value = [](const char* s) { return s ? JsonString(s) : std::string("null"); };
    Emit("{\"event\":\"shell\",\"verb\":" + value(verb) + ",\"file\":" + value(file) + ",\"params\":" + value(params) +
         "}");
}

void Exit(int code) {
    Emit("{\"event\":\"exit\",\"code\":" + std::to_string(code) + "}");
}

}  // namespace win32::ui::trace
