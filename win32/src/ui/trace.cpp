#include "ui/trace.h"

#include "kernel32/code_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace win32::ui::trace {
namespace {

// The trace file named by WIN32_TRACE, opened on the first event after the
// variable names it. Lines go out whole, many in one write, on an O_APPEND
// descriptor, so processes sharing the file (a program and the programs it
// starts) never interleave within a line.
struct Sink {
    int fd = -1;
    std::string opened;
    std::string kept;
    std::chrono::steady_clock::time_point since;
};

Sink& TheSink() {
    static Sink* sink = new Sink;
    return *sink;
}

void WriteKept(Sink& sink) {
    const char* p = sink.kept.data();
    size_t left = sink.kept.size();
    while (sink.fd >= 0 && left > 0) {
        ssize_t n = ::write(sink.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
    }
    sink.kept.clear();
}

int TraceFd(Sink& sink) {
    const char* path = std::getenv("WIN32_TRACE");
    std::string_view wanted = path ? path : "";
    if (wanted == sink.opened) return sink.fd;
    // What was kept belongs to the file it was meant for.
    WriteKept(sink);
    if (sink.fd >= 0) ::close(sink.fd);
    sink.fd = -1;
    sink.opened = wanted;
    if (wanted.empty()) return sink.fd;
    sink.fd = ::open(sink.opened.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (sink.fd < 0)
        std::fprintf(stderr, "win32: cannot open the trace %s: %s\n", sink.opened.c_str(), std::strerror(errno));
    return sink.fd;
}

// Kept lines wait at most this long for a next event to take them along,
// and no more than this much text is kept.
constexpr auto kKeepAtMost = std::chrono::milliseconds(20);
constexpr size_t kKeepBytes = 64 * 1024;

void Emit(const std::string& object, bool keep = false) {
    Sink& sink = TheSink();
    if (TraceFd(sink) < 0) return;
    auto now = std::chrono::steady_clock::now();
    if (sink.kept.empty()) sink.since = now;
    sink.kept += object;
    sink.kept += '\n';
    if (!keep || sink.kept.size() >= kKeepBytes || now - sink.since >= kKeepAtMost) WriteKept(sink);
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
    Emit("{\"event\":\"text\",\"id\":" + std::to_string(id) + ",\"text\":" + JsonString(text) + "}", true);
}

void Enable(const std::string& text, bool enabled) {
    Emit("{\"event\":\"enable\",\"text\":" + JsonString(text) + ",\"enabled\":" + Bool(enabled) + "}", true);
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

void Flush() {
    Sink& sink = TheSink();
    if (!sink.kept.empty()) WriteKept(sink);
}

void Exit(int code) {
    Emit("{\"event\":\"exit\",\"code\":" + std::to_string(code) + "}");
}

}  // namespace win32::ui::trace
