#include "ui/trace.h"

#include "machine/code_page.h"
#include "machine/held_changes.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
    long long since = 0;
};

Sink& TheSink() {
    static Sink* sink = new Sink;
    return *sink;
}

void WriteKept(Sink& sink) {
    if (!sink.kept.empty()) machine::SaveHeldChanges();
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

// WIN32_TRACE's value, found without a search of the environment while
// its entry is where it was last found: setenv, putenv and unsetenv put a
// new string there, move the entries or the whole array. Once it is gone
// the slot may hold the list's end, so only a found entry is kept.
const char* TracePath() {
    static constexpr char kName[] = "WIN32_TRACE=";
    static char** seenIn = nullptr;
    static size_t seenAt = 0;
    static const char* seen = nullptr;
    if (seen && environ && environ == seenIn && environ[seenAt] == seen) return seen + sizeof kName - 1;
    seen = nullptr;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, kName, sizeof kName - 1) == 0) {
            seenIn = environ;
            seenAt = size_t(e - environ);
            seen = *e;
            return seen + sizeof kName - 1;
        }
    }
    return nullptr;
}

int TraceFd(Sink& sink) {
    const char* path = TracePath();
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
constexpr long long kKeepAtMost = 20'000'000;  // nanoseconds
constexpr size_t kKeepBytes = 64 * 1024;

// The coarse clock is read without asking the time source, and a few
// milliseconds either way do not matter to how long a line waits.
long long Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (long long)ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// Appends one event to what is kept: `write` adds the object's text.
template <class Write>
void Emit(bool keep, Write&& write) {
    Sink& sink = TheSink();
    if (TraceFd(sink) < 0) return;
    const long long now = Now();
    if (sink.kept.empty()) sink.since = now;
    write(sink.kept);
    sink.kept += '\n';
    if (!keep || sink.kept.size() >= kKeepBytes || now - sink.since >= kKeepAtMost) WriteKept(sink);
}

void Emit(const std::string& object, bool keep = false) {
    Emit(keep, [&](std::string& out) { out += object; });
}

// Appends a JSON string literal of ANSI text.
void AppendJson(std::string& out, std::string_view ansi) {
    out += '"';
    size_t i = 0;
    while (i < ansi.size()) {
        // Printable ASCII other than the quote and the backslash goes as it is,
        // a run at a time.
        size_t run = i;
        while (run < ansi.size()) {
            unsigned char c = static_cast<unsigned char>(ansi[run]);
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
            ++run;
        }
        out.append(ansi.data() + i, run - i);
        if (run == ansi.size()) break;
        i = run + 1;
        unsigned char c = static_cast<unsigned char>(ansi[run]);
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
                char16_t u = machine::AnsiToUnicode(c);
                // Control characters, C1 ones too, stay readable as escapes.
                if (u < 0x20 || (u >= 0x7F && u < 0xA0)) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(u));
                    out += escape;
                } else {
                    machine::AppendUtf8(out, u);
                }
        }
    }
    out += '"';
}

std::string Bool(bool b) {
    return b ? "true" : "false";
}

}  // namespace

std::string JsonString(const std::string& ansi) {
    std::string out;
    AppendJson(out, ansi);
    return out;
}

void Window(const std::string& title, int x, int y, int width, int height, bool visible) {
    Emit("{\"event\":\"window\",\"title\":" + JsonString(title) + ",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(width) +
         ",\"height\":" + std::to_string(height) + ",\"visible\":" + Bool(visible) + "}");
}

void Text(long id, const std::string& text) {
    Emit(true, [&](std::string& out) {
        char number[24];
        out += "{\"event\":\"text\",\"id\":";
        out.append(number, std::to_chars(number, number + sizeof number, id).ptr);
        out += ",\"text\":";
        AppendJson(out, text);
        out += '}';
    });
}

void Enable(const std::string& text, bool enabled) {
    Emit(true, [&](std::string& out) {
        out += "{\"event\":\"enable\",\"text\":";
        AppendJson(out, text);
        out += ",\"enabled\":";
        out += Bool(enabled);
        out += '}';
    });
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
