// MoveFileExA: a rename now, or one recorded for the next restart as
// Windows records it, in the REG_MULTI_SZ value PendingFileRenameOperations
// of HKLM\SYSTEM\CurrentControlSet\Control\Session Manager: pairs of a
// source "\??\C:\..." and a target, empty to delete the source, with a
// leading '!' to replace an existing target. win32-boot carries them out.
#include <windows.h>

#include "kernel32/file_handles.h"
#include "kernel32/file_info.h"
#include "machine/code_page.h"
#include "machine/paths.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using win32::machine::ErrorFromErrno;
using win32::machine::PathError;
using win32::machine::ToHostPath;

namespace {

constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPending[] = "PendingFileRenameOperations";

// Appends one operation to the pending ones.
BOOL RecordForRestart(const win32::machine::HostPath& source, LPCSTR lpNewFileName, bool replace) {
    std::string operation = "\\??\\" + win32::machine::ToWindowsPath(source.host);
    operation.push_back('\0');
    if (lpNewFileName) {
        auto target = ToHostPath(lpNewFileName);
        if (target.error) {
            SetLastError(target.ChangeError());
            return FALSE;
        }
        operation += (replace ? "!\\??\\" : "\\??\\") + win32::machine::ToWindowsPath(target.host);
    }
    operation.push_back('\0');

    HKEY key;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, NULL, REG_OPTION_NON_VOLATILE,
                                  KEY_QUERY_VALUE | KEY_SET_VALUE, NULL, &key, NULL);
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return FALSE;
    }
    std::string value;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, kPending, NULL, &type, NULL, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ &&
        size > 0) {
        value.resize(size);
        if (RegQueryValueExA(key, kPending, NULL, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
            size = 0;
        value.resize(size);
        // Without the extra zero that ends the list; an empty target is a
        // string of its own and stays.
        if (value.size() >= 2 && value[value.size() - 1] == '\0' && value[value.size() - 2] == '\0')
            value.pop_back();
        else if (!value.empty() && value.back() != '\0')
            value.push_back('\0');
        if (value == std::string(1, '\0')) value.clear();
    }
    value += operation;
    value.push_back('\0');
    result = RegSetValueExA(key, kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                            static_cast<DWORD>(value.size()));
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return FALSE;
    }
    return TRUE;
}

// The last component of a Windows path as written.
std::string LastComponent(const char* path) {
    std::string text = path;
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    size_t split = text.find_last_of("\\/:");
    return split == std::string::npos ? text : text.substr(split + 1);
}

}  // namespace

BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    if (dwFlags & ~DWORD{MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT}) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto source = ToHostPath(lpExistingFileName);
    if (source.error) {
        SetLastError(source.ChangeError());
        return FALSE;
    }
    bool replace = dwFlags & MOVEFILE_REPLACE_EXISTING;
    if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) return RecordForRestart(source, lpNewFileName, replace);
    if (!lpNewFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    struct stat from;
    if (lstat(source.host.c_str(), &from) != 0) {
        SetLastError(PathError(source.host, errno));
        return FALSE;
    }
    if (!S_ISLNK(from.st_mode) && win32::kernel32::OpenWithoutDeleteSharing(from)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    auto target = ToHostPath(lpNewFileName);
    if (target.error) {
        SetLastError(target.ChangeError());
        return FALSE;
    }
    std::filesystem::path to = target.host;
    struct stat existing;
    if (lstat(to.c_str(), &existing) == 0) {
        if (existing.st_dev == from.st_dev && existing.st_ino == from.st_ino) {
            // The same file: at most its name changes case.
            to = to.parent_path() / win32::machine::AnsiToUtf8(LastComponent(lpNewFileName));
            if (to == source.host) return TRUE;
        } else {
            bool link = S_ISLNK(existing.st_mode);
            if (!replace) {
                SetLastError(ERROR_ALREADY_EXISTS);
                return FALSE;
            }
            // A folder is never replaced, nor replaces; a read-only file
            // stays until its attribute is cleared.
            if (S_ISDIR(from.st_mode) ||
                (!link && (S_ISDIR(existing.st_mode) || win32::kernel32::IsReadOnly(existing)))) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
        }
    } else if (DWORD missing = PathError(to, ENOENT); missing != ERROR_FILE_NOT_FOUND) {
        SetLastError(missing);
        return FALSE;
    }
    int result = replace ? rename(source.host.c_str(), to.c_str())
                         : renameat2(AT_FDCWD, source.host.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL && !replace && lstat(to.c_str(), &existing) != 0) {
        // A file system without RENAME_NOREPLACE: the name was free just now.
        result = rename(source.host.c_str(), to.c_str());
    }
    if (result != 0) {
        int error = errno;
        SetLastError(error == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}
