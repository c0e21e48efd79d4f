#include "machine/kind.h"

#include "machine/root.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32::machine {
namespace {

constexpr const char* kKindFile = "kind";

std::atomic<bool> g_process64{false};

std::optional<Kind> Parse(std::string_view text) {
    if (text.empty() || text == "win32") return Kind::Win32;
    if (text == "win64") return Kind::Win64;
    return std::nullopt;
}

}  // namespace

std::optional<Kind> RequestedKind() {
    const char* value = std::getenv("WIN32_MACHINE");
    return Parse(value ? value : "");
}

const char* KindName(Kind kind) {
    return kind == Kind::Win64 ? "win64" : "win32";
}

bool RecordKind(const fs::path& root, Kind kind) {
    fs::path file = root / kKindFile;
    // What a maker killed before drive_c appeared left is ours to replace.
    ::unlink(file.c_str());
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::string text = std::string(KindName(kind)) + "\n";
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

Kind KindOf(const fs::path& root) {
    Kind kind = Kind::Win32;
    int fd = ::open((root / kKindFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[16];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        std::string_view text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        if (auto recorded = Parse(text)) kind = *recorded;
    }
    const char* asked = std::getenv("WIN32_MACHINE");
    if (asked && *asked && Parse(asked) != kind) {
        static std::mutex mutex;
        static auto* reported = new std::set<std::string>;
        std::lock_guard lock(mutex);
        if (reported->insert(root.string()).second)
            std::fprintf(stderr, "win32: WIN32_MACHINE=%s ignored: the machine %s was made as %s\n", asked,
                         root.c_str(), KindName(kind));
    }
    return kind;
}

Kind CurrentKind() {
    auto root = Root();
    return root ? KindOf(*root) : Kind::Win32;
}

bool Wow64(Kind kind) {
    return kind == Kind::Win64 && !g_process64.load(std::memory_order_relaxed);
}

void MarkProcessAs64Bit() {
    g_process64.store(true, std::memory_order_relaxed);
}

}  // namespace win32::machine
