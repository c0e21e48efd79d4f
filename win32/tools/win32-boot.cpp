// win32-boot: restarts the emulated machine. Like Windows at boot, it
// carries out the file operations that MoveFileExA recorded for the next
// restart (PendingFileRenameOperations under
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager), in order, and
// clears them. An operation that cannot be done is dropped, as Windows
// drops it; each is named on stderr.
//
// Exit code 0 when every operation was done, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kPending[] = "PendingFileRenameOperations";

// The Win32 path of an NT path "\??\C:\...".
std::string Win32Path(std::string path) {
    if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
    return path;
}

bool Delete(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A folder (or a link to one) goes with RemoveDirectory, as itself.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryA(path.c_str()) != FALSE;
    return DeleteFileA(path.c_str()) != FALSE;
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
    if (result == ERROR_SUCCESS)
        result = RegQueryValueExA(key, kPending, NULL, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    bytes.resize(result == ERROR_SUCCESS ? size : 0);

    // Pairs of strings; the list ends with an extra zero.
    std::vector<std::string> strings;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        strings.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    if (strings.size() % 2 == 1 && strings.back().empty()) strings.pop_back();

    bool pairs = type == REG_MULTI_SZ && strings.size() % 2 == 0;
    bool allDone = pairs;
    if (!pairs) std::fprintf(stderr, "win32-boot: %s is not a list of pairs; dropped\n", kPending);
    for (size_t i = 0; pairs && i + 1 < strings.size(); i += 2) {
        std::string source = Win32Path(strings[i]);
        std::string target = strings[i + 1];
        bool done;
        if (target.empty()) {
            done = Delete(source);
        } else {
            bool replace = target[0] == '!';
            if (replace) target.erase(0, 1);
            target = Win32Path(target);
            done = MoveFileExA(source.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) != FALSE;
        }
        if (!done) {
            std::fprintf(stderr, "win32-boot: %s%s%s: error %lu\n", source.c_str(), target.empty() ? "" : " -> ",
                         target.c_str(), static_cast<unsigned long>(GetLastError()));
            allDone = false;
        }
    }
    result = RegDeleteValueA(key, kPending);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        std::fprintf(stderr, "win32-boot: cannot clear %s (error %ld)\n", kPending, long(result));
        return 1;
    }
    return allDone ? 0 : 1;
}
