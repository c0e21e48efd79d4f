// Attributes and deletion of files.
#include <windows.h>

#include "kernel32/file_handles.h"
#include "kernel32/file_info.h"
#include "machine/paths.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using win32::machine::PathError;
using win32::machine::ToHostPath;

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
    auto path = ToHostPath(lpFileName);
    if (path.error) {
        SetLastError(path.error);
        return INVALID_FILE_ATTRIBUTES;
    }
    // A link is reported as itself, as Windows reports a symbolic link or
    // junction, whether or not its target is there.
    struct stat st;
    DWORD attributes;
    if (!win32::kernel32::EntryAttributes(path.host.c_str(), &st, &attributes)) {
        SetLastError(PathError(path.host, errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    // "file.txt\" asks for a folder that is not there.
    if (path.folder && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributes;
}

// Only the read-only attribute has a place on the host (its owner's write
// bit); the others cannot be kept and are refused rather than dropped.
BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
    auto path = ToHostPath(lpFileName);
    if (path.error) {
        SetLastError(path.ChangeError());
        return FALSE;
    }
    if (dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL}) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    struct stat st;
    if (stat(path.host.c_str(), &st) != 0) {
        SetLastError(PathError(path.host, errno));
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t{0222} : mode | S_IWUSR;
    if (chmod(path.host.c_str(), mode) != 0) {
        SetLastError(PathError(path.host, errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    auto path = ToHostPath(lpFileName);
    if (path.error) {
        SetLastError(path.ChangeError());
        return FALSE;
    }
    struct stat st;
    if (lstat(path.host.c_str(), &st) != 0) {
        SetLastError(PathError(path.host, errno));
        return FALSE;
    }
    // A file name with a separator after it is no valid file name.
    if (path.folder && !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    // A folder, or a link to one, is for RemoveDirectory; a read-only file
    // stays until its attribute is cleared.
    struct stat target;
    bool folder = S_ISDIR(st.st_mode) ||
                  (S_ISLNK(st.st_mode) && stat(path.host.c_str(), &target) == 0 && S_ISDIR(target.st_mode));
    if (folder || (!S_ISLNK(st.st_mode) && win32::kernel32::IsReadOnly(st))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!S_ISLNK(st.st_mode) && win32::kernel32::OpenWithoutDeleteSharing(st)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(path.host.c_str()) != 0) {
        SetLastError(PathError(path.host, errno));
        return FALSE;
    }
    return TRUE;
}
