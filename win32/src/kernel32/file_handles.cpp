// CreateFileA and the calls on the handle it gives: ReadFile, WriteFile,
// GetFileSize, SetFilePointer, and their closing (CloseHandle, with the
// other kernel objects).
//
// Share modes hold between the handles of one process; the machine has no
// kernel that sees every process's handles. Only files of the machine can
// be opened: a host pipe, socket or device is no file there and reads as a
// missing one, and an open never waits for a writer or reader to come.
#include <windows.h>

#include "kernel32/file_handles.h"
#include "kernel32/file_info.h"
#include "kernel32/kernel_objects.h"
#include "machine/held_changes.h"
#include "machine/paths.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using win32::machine::ErrorFromErrno;
using win32::machine::PathError;
using win32::machine::ToHostPath;

namespace {

constexpr DWORD kFileReadData = 0x0001;
constexpr DWORD kFileWriteData = 0x0002;
constexpr DWORD kFileAppendData = 0x0004;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attribute bits CreateFileA takes for a new file, and the hints.
// Only the read-only attribute can be kept (see SetFileAttributesA).
constexpr DWORD kAcceptedFlags = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL |
                                 FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_SEQUENTIAL_SCAN;

struct OpenFile {
    int fd = -1;
    bool read = false;
    bool write = false;
    DWORD share = 0;
    dev_t device = 0;
    ino_t inode = 0;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

struct Handles {
    std::mutex mutex;
    std::map<HANDLE, std::unique_ptr<OpenFile>> open;
    // Apart from the handles of searches, which count up from 0x10000.
    uintptr_t next = 0x4000000;
};

Handles& TheHandles() {
    static Handles* handles = new Handles;
    return *handles;
}

// Whether an open with this access and share mode fits the handles already
// open on the same file.
bool SharingAllows(const Handles& handles, const struct stat& st, bool read, bool write, DWORD share) {
    for (const auto& [handle, file] : handles.open) {
        if (file->device != st.st_dev || file->inode != st.st_ino) continue;
        if ((read && !(file->share & FILE_SHARE_READ)) || (write && !(file->share & FILE_SHARE_WRITE))) return false;
        if ((file->read && !(share & FILE_SHARE_READ)) || (file->write && !(share & FILE_SHARE_WRITE))) return false;
    }
    return true;
}

// The open file of a handle; the caller holds the lock.
OpenFile* Find(Handles& handles, HANDLE handle) {
    auto it = handles.open.find(handle);
    return it == handles.open.end() ? nullptr : it->second.get();
}

// The checks ReadFile and WriteFile share, in the order Windows makes them:
// the handle, the arguments (overlapped transfers are not provided), then
// the access the handle was opened with. Clears the count the caller gets.
OpenFile* Transfer(Handles& handles, HANDLE handle, const void* buffer, DWORD size, LPDWORD count,
                   LPOVERLAPPED overlapped, bool OpenFile::*access) {
    OpenFile* file = Find(handles, handle);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (overlapped || !count || (!buffer && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *count = 0;
    if (!(file->*access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return file;
}

bool IsMachineFile(const struct stat& st) {
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

}  // namespace

namespace win32::kernel32 {

bool OpenWithoutDeleteSharing(const struct stat& st) {
    Handles& handles = TheHandles();
    std::lock_guard lock(handles.mutex);
    for (const auto& [handle, file] : handles.open)
        if (file->device == st.st_dev && file->inode == st.st_ino && !(file->share & FILE_SHARE_DELETE)) return true;
    return false;
}

}  // namespace win32::kernel32

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    bool read = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL | kFileReadData);
    bool write = dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | kFileWriteData | kFileAppendData);
    bool creates = dwCreationDisposition == CREATE_NEW || dwCreationDisposition == CREATE_ALWAYS ||
                   dwCreationDisposition == OPEN_ALWAYS;
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING || (dwShareMode & ~kShareAll) ||
        (dwCreationDisposition == TRUNCATE_EXISTING && !write)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (dwFlagsAndAttributes & ~kAcceptedFlags) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    auto path = ToHostPath(lpFileName);
    if (path.error) {
        SetLastError(write || creates ? path.ChangeError() : path.error);
        return INVALID_HANDLE_VALUE;
    }
    const char* host = path.host.c_str();

    Handles& handles = TheHandles();
    std::lock_guard lock(handles.mutex);
    struct stat st;
    bool exists = stat(host, &st) == 0;
    int statError = exists ? 0 : errno;
    // A dangling link is no file to open, but its name is taken.
    struct stat link;
    bool taken = exists || lstat(host, &link) == 0;
    if (!exists && statError != ENOENT) {
        SetLastError(PathError(path.host, statError));
        return INVALID_HANDLE_VALUE;
    }
    if (path.folder) {
        SetLastError(exists && S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    if (exists && !IsMachineFile(st)) {
        SetLastError(dwCreationDisposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (taken && dwCreationDisposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (exists) {
        // A folder is opened only with backup semantics, which are not
        // provided; a read-only file cannot be written or replaced.
        bool replaces = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
        if (S_ISDIR(st.st_mode) || ((write || replaces) && win32::kernel32::IsReadOnly(st))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (!SharingAllows(handles, st, read, write || replaces, dwShareMode)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    } else if (!creates) {
        // A dangling link leads to a missing file.
        SetLastError(PathError(path.host, ENOENT));
        return INVALID_HANDLE_VALUE;
    } else if (taken) {
        // Creating through a dangling link would make a file wherever it
        // points, outside the folder the caller named.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (!exists) {
        // Only a name that is free: never one that a link took in between.
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    } else if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING) {
        flags |= O_TRUNC;
    }
    // O_TRUNC needs write access on the host too.
    if ((flags & O_TRUNC) && !write) flags = (flags & ~O_ACCMODE) | O_RDWR;
    // Windows lets whoever may read a file run it: a program written here
    // can be started (the host's umask still applies).
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0555 : 0777;
    int fd = open(host, flags, mode);
    if (fd < 0) {
        int error = errno;
        SetLastError(error == EEXIST  ? ERROR_FILE_EXISTS
                     : error == ENXIO ? ERROR_FILE_NOT_FOUND
                                      : PathError(path.host, error));
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    file->read = read;
    file->write = write;
    file->share = dwShareMode;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        // Swapped for something else since it was looked at.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Reads and writes of a regular file never wait; the flag stays off.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file->device = opened.st_dev;
    file->inode = opened.st_ino;

    auto handle = reinterpret_cast<HANDLE>(handles.next);
    handles.next += 4;
    handles.open[handle] = std::move(file);
    // Success still says whether an existing file was opened or replaced.
    bool opensExisting = exists && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(opensExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    Handles& handles = TheHandles();
    std::lock_guard lock(handles.mutex);
    OpenFile* file =
        Transfer(handles, hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped, &OpenFile::read);
    if (!file) return FALSE;
    auto* bytes = static_cast<char*>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        ssize_t got = read(file->fd, bytes + done, nNumberOfBytesToRead - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetLastError(errno == EIO ? ERROR_GEN_FAILURE : ErrorFromErrno(errno));
            *lpNumberOfBytesRead = done;
            return FALSE;
        }
        if (got == 0) break;  // the end: success with fewer bytes
        done += static_cast<DWORD>(got);
    }
    *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
    win32::machine::SaveHeldChanges();
    Handles& handles = TheHandles();
    std::lock_guard lock(handles.mutex);
    OpenFile* file = Transfer(handles, hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped,
                              &OpenFile::write);
    if (!file) return FALSE;
    const auto* bytes = static_cast<const char*>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        ssize_t written = write(file->fd, bytes + done, nNumberOfBytesToWrite - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            SetLastError(ErrorFromErrno(errno));
            *lpNumberOfBytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(written);
    }
    *lpNumberOfBytesWritten = done;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    Handles& handles = TheHandles();
    std::lock_guard lock(handles.mutex);
    OpenFile* file = Find(handles, hFile);
    struct stat st;
    if (!file || fstat(file->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<uint64_t>(st.st_size);
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    auto low = static_cast<DWORD>(size & 0xFFFFFFFFu);
    // A size whose low half looks like the failure value is told apart by
    // the error.
    if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
    return low;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    Handles& handles = TheHandles();
    std::lock_guard lock(handles.mutex);
    OpenFile* file = Find(handles, hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (dwMoveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Without the high half the distance is a signed 32-bit value; with it,
    // the two halves make a signed 64-bit one.
    int64_t distance = lDistanceToMove;
    if (lpDistanceToMoveHigh)
        distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                        static_cast<uint32_t>(lDistanceToMove));
    int64_t base = 0;
    if (dwMoveMethod == FILE_CURRENT) {
        base = lseek(file->fd, 0, SEEK_CUR);
    } else if (dwMoveMethod == FILE_END) {
        struct stat st;
        base = fstat(file->fd, &st) == 0 ? st.st_size : -1;
    }
    if (base < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    int64_t position = base + distance;
    if (position < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!lpDistanceToMoveHigh && position > 0xFFFFFFFE) {
        // The caller could not be told where the pointer went.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file->fd, position, SEEK_SET) < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    auto low = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
    if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
    return low;
}

namespace win32::kernel32 {

bool CloseFile(HANDLE handle) {
    Handles& handles = TheHandles();
    std::lock_guard lock(handles.mutex);
    return handles.open.erase(handle) != 0;
}

}  // namespace win32::kernel32
