// Creating and removing folders; the current directory.
#include <windows.h>

#include "kernel32/file_info.h"
#include "machine/file_variables.h"
#include "machine/paths.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using win32::machine::PathError;
using win32::machine::ToHostPath;

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether this process or another one (a program of the machine, or a shell
// open there) works in the folder. Processes of other users cannot be seen
// and do not count.
bool IsSomeonesWorkingFolder(const struct stat& folder) {
    struct stat cwd;
    if (stat(".", &cwd) == 0 && SameFile(cwd, folder)) return true;
    DIR* processes = opendir("/proc");
    if (!processes) return false;
    bool held = false;
    while (struct dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::string link = std::string("/proc/") + entry->d_name + "/cwd";
        if (stat(link.c_str(), &cwd) == 0 && SameFile(cwd, folder)) {
            held = true;
            break;
        }
    }
    closedir(processes);
    return held;
}

}  // namespace

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    DWORD error = ERROR_SUCCESS;
    auto current = win32::machine::CurrentDirectory(error);
    if (!current) {
        SetLastError(error);
        return 0;
    }
    auto length = static_cast<DWORD>(current->size());
    // The return value has two meanings: the length without the null once copied, or the size
    // needed with it when the buffer is absent or too small. For an 8-character path, a buffer of
    // 8 stays untouched and 9 comes back; a buffer of 9 is filled and gives 8.
    if (!lpBuffer || nBufferLength <= length) return length + 1;
    std::memcpy(lpBuffer, current->c_str(), length + 1);
    return length;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
    auto path = ToHostPath(lpPathName);
    if (path.error || path.device) {
        SetLastError(path.device ? ERROR_FILE_NOT_FOUND : path.error);
        return FALSE;
    }
    struct stat st;
    if (stat(path.host.c_str(), &st) != 0) {
        SetLastError(PathError(path.host, errno));
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    // The files the layer's variables name stay where they were meant.
    win32::machine::AnchorFileVariables();
    if (chdir(path.host.c_str()) != 0) {
        SetLastError(PathError(path.host, errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    auto path = ToHostPath(lpPathName);
    if (path.error) {
        SetLastError(path.ChangeError());
        return FALSE;
    }
    if (mkdir(path.host.c_str(), 0777) == 0) return TRUE;
    int error = errno;
    // mkdir reports ENOENT for a missing parent, since the last name is expected to be absent,
    // hence the path error and not the file one.
    SetLastError(error == EEXIST   ? ERROR_ALREADY_EXISTS
                 : error == ENOENT ? ERROR_PATH_NOT_FOUND
                                   : PathError(path.host, error));
    return FALSE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
    auto path = ToHostPath(lpPathName);
    if (path.error) {
        SetLastError(path.ChangeError());
        return FALSE;
    }
    const char* host = path.host.c_str();
    struct stat st;
    if (lstat(host, &st) != 0) {
        SetLastError(PathError(path.host, errno));
        return FALSE;
    }
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder goes as Windows removes a directory link.
        struct stat target;
        if (stat(host, &target) != 0 || !S_ISDIR(target.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        if (unlink(host) != 0) {
            SetLastError(PathError(path.host, errno));
            return FALSE;
        }
        return TRUE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    // A process holds its current directory open, so Windows cannot remove
    // a folder that is any process's current directory; a drive's root and
    // a read-only folder cannot go either.
    if (IsSomeonesWorkingFolder(st)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (win32::machine::IsDriveRoot(path.host) || win32::kernel32::IsReadOnly(st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (rmdir(host) != 0) {
        int error = errno;
        SetLastError(error == EEXIST || error == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY : PathError(path.host, error));
        return FALSE;
    }
    return TRUE;
}
