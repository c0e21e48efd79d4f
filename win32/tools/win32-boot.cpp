// win32-boot: restarts the emulated machine. Like Windows at boot, it
// carries out the file operations that MoveFileExA recorded for the next
// restart (PendingFileRenameOperations under
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager), in order, and
// clears them. An operation that cannot be done is dropped, as Windows
// drops it; each is named on stderr.
//
// The value is data of the machine, and a machine folder may come from
// anybody: an operation acts only on files of the machine's own drive C:,
// named by absolute paths ("\??\C:\..." as Windows records them, or
// "C:\..."), and never through a link in a folder on the way. Anything else
// is dropped too.
//
// Exit code 0 when every operation was done, 1 otherwise.
#include <windows.h>

#include "machine/paths.h"
#include "machine/root.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kPending[] = "PendingFileRenameOperations";

// A recorded path as it may be shown on a terminal: control characters as
// \xNN, so that a value cannot write escape sequences.
std::string Shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The Win32 path of a recorded path, or why the restart will not touch it:
// only an absolute path of drive C: ("\??\C:\..." or "C:\...") that names
// something beneath the drive's root, with no link among the folders on
// its way. The last component may be a link: it is removed or renamed as
// itself.
std::string CheckedPath(const std::string& recorded, std::string& why) {
    std::string path = recorded;
    if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
    bool driveC = path.size() >= 3 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':' &&
                  (path[2] == '\\' || path[2] == '/');
    if (!driveC) {
        why = "not an absolute path on the machine's drive C:";
        return {};
    }
    auto host = win32::machine::ToHostPath(path.c_str());
    auto drive = win32::machine::DriveC();
    if (host.error || host.device || !drive) {
        why = "no file name of drive C:";
        return {};
    }
    fs::path below = fs::path(host.host).lexically_relative(*drive);
    if (below.empty() || below == "." || *below.begin() == "..") {
        why = "not beneath the root of drive C:";
        return {};
    }
    // Each folder on the way must be a folder of the machine itself. One
    // that is missing or no folder ends the check: the operation then fails
    // by itself, touching nothing.
    fs::path folder = *drive;
    for (auto part = below.begin(); std::next(part) != below.end(); ++part) {
        folder /= *part;
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0) break;
        if (S_ISLNK(st.st_mode)) {
            why = "the folder " + win32::machine::ToWindowsPath(folder) + " on its way is a link";
            return {};
        }
        if (!S_ISDIR(st.st_mode)) break;
    }
    return path;
}

bool Delete(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A folder (or a link to one) goes with RemoveDirectory, as itself.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryA(path.c_str()) != FALSE;
    return DeleteFileA(path.c_str()) != FALSE;
}

// The strings of a REG_MULTI_SZ: each ends with a zero, and an extra zero
// ends the list (an empty string in it is an operation's empty target).
// A last string without its zero is taken as it is.
std::vector<std::string> Strings(std::string bytes) {
    if (bytes.size() >= 2 && bytes.ends_with(std::string_view("\0\0", 2)))
        bytes.pop_back();
    else if (bytes == std::string(1, '\0'))
        bytes.clear();
    else if (!bytes.empty() && bytes.back() != '\0')
        bytes.push_back('\0');
    std::vector<std::string> strings;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\0', start);
        strings.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

// Carries out one recorded operation; false, with what was said on stderr,
// when it was not done.
bool CarryOut(const std::string& from, const std::string& to) {
    std::string named = Shown(from) + (to.empty() ? "" : " -> " + Shown(to));
    std::string why;
    std::string source = CheckedPath(from, why), target;
    bool replace = !to.empty() && to[0] == '!';
    if (why.empty() && !to.empty()) {
        target = CheckedPath(replace ? to.substr(1) : to, why);
        if (!why.empty()) why = "the target is " + why;
    }
    if (!why.empty()) {
        std::fprintf(stderr, "win32-boot: %s: %s; dropped\n", named.c_str(), why.c_str());
        return false;
    }
    bool done = to.empty() ? Delete(source)
                           : MoveFileExA(source.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!done)
        std::fprintf(stderr, "win32-boot: %s: error %lu\n", named.c_str(), static_cast<unsigned long>(GetLastError()));
    return done;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fputs("usage: win32-boot\nCarries out the file operations recorded for the next restart.\n", stderr);
        return 1;
    }
    HKEY key;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (result == ERROR_FILE_NOT_FOUND) return 0;
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "win32-boot: cannot open HKLM\\%s (error %ld)\n", kSessionManager, long(result));
        return 1;
    }
    DWORD type = 0, size = 0;
    result = RegQueryValueExA(key, kPending, NULL, &type, NULL, &size);
    if (result == ERROR_FILE_NOT_FOUND) {
        RegCloseKey(key);
        return 0;
    }
    std::string bytes(size, '\0');
    if (result == ERROR_SUCCESS && size > 0)
        result = RegQueryValueExA(key, kPending, NULL, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    bytes.resize(result == ERROR_SUCCESS ? size : 0);

    // An empty value asks for nothing. Otherwise pairs of a source and a
    // target: a lone string is no operation, and the list is not guessed at.
    std::vector<std::string> strings = Strings(bytes);
    bool allDone = true;
    if (result != ERROR_SUCCESS || (!strings.empty() && (type != REG_MULTI_SZ || strings.size() % 2 != 0))) {
        std::fprintf(stderr, "win32-boot: %s is not a list of pairs; dropped\n", kPending);
        allDone = false;
    } else {
        for (size_t i = 0; i + 1 < strings.size(); i += 2) allDone = CarryOut(strings[i], strings[i + 1]) && allDone;
    }
    result = RegDeleteValueA(key, kPending);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "win32-boot: cannot clear %s (error %ld)\n", kPending, long(result));
        return 1;
    }
    return allDone ? 0 : 1;
}
