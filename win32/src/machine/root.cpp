#include "machine/root.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace win32::machine {
namespace {

fs::path ConfiguredRoot() {
    if (const char* root = std::getenv("WIN32_ROOT"); root && *root) return fs::path(root);
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "win32";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".local" / "share" / "win32";
}

// A folder is a machine when it holds drive_c, or when it is new or empty
// and so can become one. Anything else is somebody's data: never touch it.
bool Usable(const fs::path& root, std::string& why) {
    std::error_code ec;
    auto status = fs::status(root, ec);
    if (!fs::exists(status)) return true;
    if (!fs::is_directory(status)) {
        why = "it exists and is not a folder";
        return false;
    }
    auto drive = fs::status(root / "drive_c", ec);
    if (fs::exists(drive)) {
        if (fs::is_directory(drive)) return true;
        why = "its drive_c is not a folder";
        return false;
    }
    if (fs::is_empty(root, ec) && !ec) return true;
    why = "it is a non-empty folder without drive_c";
    return false;
}

void ReportOnce(const fs::path& root, const std::string& why) {
    static std::mutex mutex;
    static std::set<std::string>* reported = new std::set<std::string>;
    std::lock_guard lock(mutex);
    if (reported->insert(root.string()).second)
        std::fprintf(stderr, "win32: WIN32_ROOT %s is not a usable machine folder: %s\n", root.c_str(), why.c_str());
}

}  // namespace

std::optional<fs::path> Root() {
    fs::path root = ConfiguredRoot();
    std::string why;
    if (!Usable(root, why)) {
        ReportOnce(root, why);
        return std::nullopt;
    }
    // Only a new machine gets the skeleton: a folder its user removed later
    // (Temp, say) stays removed, as it would on Windows.
    std::error_code ec;
    if (fs::is_directory(root / "drive_c", ec)) return root;
    fs::path windows = root / "drive_c" / "WINDOWS";
    for (const char* sub : {"system32", "Temp"}) {
        fs::create_directories(windows / sub, ec);
        if (ec) {
            ReportOnce(root, "cannot create " + (windows / sub).string() + ": " + ec.message());
            return std::nullopt;
        }
    }
    return root;
}

std::optional<fs::path> DriveC() {
    auto root = Root();
    if (!root) return std::nullopt;
    return *root / "drive_c";
}

}  // namespace win32::machine
