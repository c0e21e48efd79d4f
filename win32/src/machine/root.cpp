#include "machine/root.h"

#include "machine/atomic_file.h"
#include "machine/kind.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Held while a machine is made. A folder that holds it and no drive_c is a
// machine being made (or one whose maker was killed): it is ours to finish.
constexpr const char* kLockName = "machine.lock";

// A folder is a machine when it holds drive_c, or when it is new or empty
// and so can become one, or when it is being made. Anything else is
// somebody's data: never touch it.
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
    if (fs::is_regular_file(fs::symlink_status(root / kLockName, ec))) return true;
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
    "[HKEY_LOCAL_MACHINE\\SYSTEM]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager]\r\n\r\n";

// A 64-bit Windows keeps the 32-bit programs' keys apart, where WOW64
// sends them.
constexpr const char* kWow64Keys =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Wow6432Node]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall]\r\n\r\n";

constexpr const char* kUserHive =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Control Panel]\r\n\r\n"
    "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
    "\"ScreenSaveActive\"=\"1\"\r\n"
    "\"ScreenSaveTimeOut\"=\"600\"\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software]\r\n\r\n";

bool WriteNewFile(const fs::path& path, const char* text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::string_view rest(text);
    while (!rest.empty()) {
        ssize_t n = write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
    }
    return close(fd) == 0 && rest.empty();
}

// With the lock held, nobody else is making the machine: what a killed
// maker left can go, and whatever is missing is made.
bool MakeUnderLock(const fs::path& root) {
    std::error_code ec;
    if (fs::is_directory(root / "drive_c", ec)) return true;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("drive_c.new-")) fs::remove_all(entry.path(), ec);
    }
    auto kind = RequestedKind();
    if (!kind) {
        ReportOnce(root, std::string("WIN32_MACHINE=") + std::getenv("WIN32_MACHINE") + " is neither win32 nor win64");
        return false;
    }
    std::string machineHive = kMachineHive;
    if (*kind == Kind::Win64) machineHive += kWow64Keys;
    for (const auto& [name, text] : {std::pair{"system.reg", machineHive.c_str()}, std::pair{"user.reg", kUserHive}}) {
        if (fs::exists(fs::symlink_status(root / name, ec))) continue;
        if (ReplaceFile(root / name, text) != 0) {
            ReportOnce(root, "cannot write " + (root / name).string());
            return false;
        }
    }
    fs::path building = root / ("drive_c.new-" + std::to_string(getpid()));
    fs::path windows = building / "WINDOWS";
    // Each folder new, so that nothing is made through a link.
    bool made = true;
    for (const fs::path& folder : {building, windows, windows / "system32", windows / "Temp"})
        made = made && ::mkdir(folder.c_str(), 0777) == 0;
    if (*kind == Kind::Win64) made = made && ::mkdir((windows / "SysWOW64").c_str(), 0777) == 0;
    if (!made || !WriteNewFile(windows / "system.ini", kSystemIni) || !RecordKind(root, *kind)) {
        fs::remove_all(building, ec);
        ReportOnce(root, "cannot create " + windows.string());
        return false;
    }
    fs::rename(building, root / "drive_c", ec);
    if (ec) {
        fs::remove_all(building, ec);
        ReportOnce(root, "cannot create " + (root / "drive_c").string());
        return false;
    }
    return true;
}

// Makes the machine under its lock; a process that comes while another
// makes it waits for the lock and finds it whole. The hives come first and
// drive_c appears whole, by a rename, so that any process that sees drive_c
// sees a complete machine.
bool CreateSkeleton(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    int lock = open((root / kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (lock < 0) {
        ReportOnce(root, "cannot create " + (root / kLockName).string() + ": " + std::strerror(errno));
        return false;
    }
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    bool made = MakeUnderLock(root);
    close(lock);
    return made;
}

}  // namespace

std::optional<fs::path> Root() {
    fs::path root = ConfiguredRoot();
    // A made machine, as nearly every call finds it: its drive_c is a
    // folder, so the root is one too. One stat instead of three.
    struct stat st;
    if (::stat((root / "drive_c").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return root;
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
