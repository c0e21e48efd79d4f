// CopyFileA. The copy is made in an unnamed file in the target's folder and
// only then given the target's name, so a copy that fails or is cut short
// leaves no half-written target and an existing one intact. Like Windows,
// it does not wait for the disk: a copy per file flushed to the platter made
// setup dozens of times slower than cp.
#include <windows.h>

#include "kernel32/file_info.h"
#include "machine/paths.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using win32::machine::ErrorFromErrno;
using win32::machine::PathError;
using win32::machine::ToHostPath;

namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// Copies all of in to out: in the kernel where it can, else through a large
// buffer. Reads until the end, as files of /proc report no size. Sets the
// Win32 error on failure.
bool CopyContents(int in, int out) {
    bool kernel = true;
    bool copiedAny = false;
    for (;;) {
        if (kernel) {
            ssize_t copied = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
            if (copied > 0) {
                copiedAny = true;
                continue;
            }
            // Nothing at all may also be a file that only read() fills.
            if (copied == 0 && copiedAny) return true;
            if (copied < 0 && errno == EINTR) continue;
            if (copied < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EBADF && errno != EPERM) {
                SetLastError(ErrorFromErrno(errno));
                return false;
            }
            kernel = false;
        }
        static constexpr size_t kBuffer = size_t{1} << 20;
        auto buffer = std::make_unique<char[]>(kBuffer);
        for (;;) {
            ssize_t got = read(in, buffer.get(), kBuffer);
            if (got == 0) return true;
            if (got < 0) {
                if (errno == EINTR) continue;
                SetLastError(errno == EIO ? ERROR_GEN_FAILURE : ErrorFromErrno(errno));
                return false;
            }
            for (ssize_t done = 0; done < got;) {
                ssize_t written = write(out, buffer.get() + done, static_cast<size_t>(got - done));
                if (written < 0) {
                    if (errno == EINTR) continue;
                    SetLastError(ErrorFromErrno(errno));
                    return false;
                }
                done += written;
            }
        }
    }
}

std::string TemporaryName() {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    char name[64];
    std::snprintf(name, sizeof name, ".~copy-%ld-%08x-%u", static_cast<long>(getpid()), seed, counter++);
    return name;
}

// Gives the finished copy (open as fd, maybe still unnamed) the name target.
bool Publish(int fd, const fs::path& named, const fs::path& target, bool failIfExists) {
    fs::path folder = target.parent_path();
    fs::path temporary = named;
    if (temporary.empty()) {
        // An unnamed file gets a name through its /proc link.
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (failIfExists) {
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
            SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : PathError(target, errno));
            return false;
        }
        temporary = folder / TemporaryName();
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            SetLastError(PathError(temporary, errno));
            return false;
        }
    }
    int result = failIfExists ? renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE)
                              : rename(temporary.c_str(), target.c_str());
    if (result != 0 && failIfExists && errno == EINVAL) {
        // No RENAME_NOREPLACE here: a hard link fails on an existing name too.
        result = link(temporary.c_str(), target.c_str());
        if (result == 0) unlink(temporary.c_str());
    }
    if (result == 0) return true;
    int error = errno;
    unlink(temporary.c_str());
    SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : PathError(target, error));
    return false;
}

}  // namespace

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    auto source = ToHostPath(lpExistingFileName);
    if (source.error) {
        SetLastError(source.error);
        return FALSE;
    }
    Fd in(open(source.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) {
        SetLastError(PathError(source.host, errno));
        return FALSE;
    }
    struct stat from;
    if (fstat(in.get(), &from) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // A file name with a separator after it is no valid file name; a folder
    // cannot be opened as a file, neither can pipes or devices.
    if (source.folder && !S_ISDIR(from.st_mode)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (!S_ISREG(from.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }

    auto target = ToHostPath(lpNewFileName);
    if (target.error) {
        SetLastError(target.device ? ERROR_ACCESS_DENIED : target.error);
        return FALSE;
    }
    struct stat to;
    bool exists = stat(target.host.c_str(), &to) == 0;
    int statError = exists ? 0 : errno;
    if (target.folder && !(exists && S_ISDIR(to.st_mode))) {
        SetLastError(exists || statError == ENOENT ? ERROR_INVALID_NAME : PathError(target.host, statError));
        return FALSE;
    }
    if (exists) {
        if (bFailIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
            // Windows opens the source without sharing writes.
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        if (S_ISDIR(to.st_mode) || win32::kernel32::IsReadOnly(to)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    } else if (statError != ENOENT) {
        SetLastError(PathError(target.host, statError));
        return FALSE;
    } else if (DWORD missing = PathError(target.host, ENOENT); missing != ERROR_FILE_NOT_FOUND) {
        SetLastError(missing);
        return FALSE;
    }

    fs::path folder = target.host.parent_path();
    fs::path named;
    Fd out(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOSPC || errno == EDQUOT) {
            SetLastError(PathError(folder, errno));
            return FALSE;
        }
        // The file system has no unnamed files: use a hidden name.
        named = folder / TemporaryName();
        out.reset(open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            SetLastError(PathError(named, errno));
            return FALSE;
        }
    }
    // The copy keeps the permission bits (an executable stays one) and the
    // time of the last write; it was read just now.
    struct timespec times[2] = {{0, UTIME_NOW}, from.st_mtim};
    bool ok = CopyContents(in.get(), out.get());
    if (ok && (fchmod(out.get(), from.st_mode & 07777) != 0 || futimens(out.get(), times) != 0)) {
        SetLastError(ErrorFromErrno(errno));
        ok = false;
    }
    ok = ok && Publish(out.get(), named, target.host, bFailIfExists);
    if (!ok && !named.empty()) unlink(named.c_str());
    return ok ? TRUE : FALSE;
}
