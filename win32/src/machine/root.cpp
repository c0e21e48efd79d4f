#include "machine/root.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>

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

// What a machine holds from the start, as a Windows installation does: the
// classic system.ini and the keys that programs expect to find.
constexpr const char* kSystemIni =
    "[boot]\r\n"
    "shell=Explorer.exe\r\n"
    "\r\n"
    "[drivers]\r\n"
    "wave=mmdrv.dll\r\n"
    "timer=timer.drv\r\n"
    "\r\n"
    "[mci]\r\n";

constexpr const char* kMachineHive =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM]\r\n\r\n";

constexpr const char* kUserHive =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Control Panel]\r\n\r\n"
    "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
    "\"ScreenSaveActive\"=\"1\"\r\n"
    "\"ScreenSaveTimeOut\"=\"600\"\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software]\r\n\r\n";

bool WriteNewFile(const fs::path& path, const char* text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    return bool(out);
}

// The hives come first and drive_c appears whole, by a rename, so that any
// process that sees drive_c sees a complete machine.
bool CreateSkeleton(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    for (const auto& [name, text] : {std::pair{"system.reg", kMachineHive}, std::pair{"user.reg", kUserHive}}) {
        if (fs::exists(root / name, ec)) continue;
        fs::path temporary = root / (std::string(name) + ".new-" + std::to_string(getpid()));
        if (!WriteNewFile(temporary, text) || (fs::rename(temporary, root / name, ec), ec)) {
            fs::remove(temporary, ec);
            ReportOnce(root, "cannot write " + (root / name).string());
            return false;
        }
    }
    fs::path building = root / ("drive_c.new-" + std::to_string(getpid()));
    fs::path windows = building / "WINDOWS";
    fs::create_directories(windows / "system32", ec);
    if (!ec) fs::create_directories(windows / "Temp", ec);
    if (ec || !WriteNewFile(windows / "system.ini", kSystemIni)) {
        fs::remove_all(building, ec);
        ReportOnce(root, "cannot create " + windows.string());
        return false;
    }
    fs::rename(building, root / "drive_c", ec);
    // Another process may have made it at the same moment; theirs is as good.
    if (ec) fs::remove_all(building, ec);
    if (!fs::is_directory(root / "drive_c", ec)) {
        ReportOnce(root, "cannot create " + (root / "drive_c").string());
        return false;
    }
    return true;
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
    if (!CreateSkeleton(root)) return std::nullopt;
    return root;
}

std::optional<fs::path> DriveC() {
    auto root = Root();
    if (!root) return std::nullopt;
    return *root / "drive_c";
}

}  // namespace win32::machine
