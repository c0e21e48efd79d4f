// CopyFileA. The copy is made in an unnamed file in the target's folder and
// only then given the target's name, so a copy that fails or is cut short
// leaves no half-written target and an existing one intact. Like Windows,
// it does not wait for the disk: a copy per file flushed to the platter made
// setup dozens of times slower than cp.
#include <windows.h>

#include "kernel32/file_info.h"
#include "machine/atomic_file.h"
#include "machine/folder_index.h"
#include "machine/paths.h"
#include "machine/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using win32::machine::ErrorFromErrno;
using win32::machine::PathError;
using win32::machine::ToHostPath;

namespace {

using Fd = win32::machine::UniqueFd;

// Copies all of in to out: in the kernel where it can (a reflink where the
// file system shares blocks), else through a large buffer. A file that
// reports its size ends there; others (files of /proc) are read to their
// end. Sets the Win32 error on failure.
bool CopyContents(int in, int out, off_t size) {
    bool kernel = true;
    off_t copied = 0;
    for (;;) {
        if (kernel) {
            ssize_t got = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
            if (got > 0) {
                copied += got;
                if (size > 0 && copied >= size) return true;
                continue;
            }
            // Nothing at all may also be a file that only read() fills.
            if (got == 0 && copied > 0) return true;
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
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

// A copy that replaces a file needs a name of its own for a moment: the
// kernel cannot put an unnamed file in the place of a named one. It is one
// of the layer's temporary names, whose writer holds a lock on the file
// while it has that name (see RemoveTemporaryLeftovers).
using win32::machine::TemporaryName;

// Links an unnamed file (open as fd) to the new name `name` (in the folder
// open as dir, or from the working folder); errno on failure. Without the
// power to link by descriptor it goes through /proc.
bool LinkUnnamed(int fd, const char* name, int dir = AT_FDCWD) {
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor) {
        if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
        byDescriptor = false;
    }
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), dir, name, AT_SYMLINK_FOLLOW) == 0;
}

// A folder held open while copies keep coming from it or going into it,
// so that the kernel walks no path to open, make or name a file there. It
// is taken by the identity the folder index found at the path just now;
// held open, that identity cannot pass to another folder.
struct HeldFolder {
    std::pair<dev_t, ino_t> identity{};
    Fd fd;
    // The folder gives new files no permissions of its own (it has no
    // default ACL, which would take the umask's place).
    bool plainModes = false;
};

// The descriptor of `folder`, whose identity is `identity`, kept in held;
// -1 when it cannot be held (the path is then used).
int Hold(HeldFolder& held, const std::string& folder, std::pair<dev_t, ino_t> identity) {
    if (held.fd.get() >= 0 && held.identity == identity) return held.fd.get();
    held.fd.reset(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (held.fd.get() < 0 || fstat(held.fd.get(), &st) != 0 || st.st_dev != identity.first ||
        st.st_ino != identity.second) {
        held.fd.reset();
        return -1;
    }
    held.identity = identity;
    // A folder without the extended attribute (or on a file system without
    // them) has no default ACL. A folder opened only as a path is asked
    // through /proc.
    std::string self = "/proc/self/fd/" + std::to_string(held.fd.get());
    held.plainModes =
        getxattr(self.c_str(), "system.posix_acl_default", nullptr, 0) < 0 && (errno == ENODATA || errno == EOPNOTSUPP);
    return held.fd.get();
}

// The umask, read once from /proc without changing it (umask() sets it, if
// only for a moment, for every thread); -1 when it cannot be read. Nothing
// in the layer sets it; a child made by fork reads its own.
std::atomic<int> g_umask{-2};

int Umask() {
    int known = g_umask.load(std::memory_order_relaxed);
    if (known != -2) return known;
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { g_umask = -2; }); });
    int value = -1;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                value = static_cast<int>(mask & 0777);
                break;
            }
        std::fclose(status);
    }
    g_umask = value;
    return value;
}

// Whether a file made with `mode` in a folder gets exactly those bits,
// so that no chmod need follow.
bool CreatedWith(mode_t mode, const HeldFolder& folder) {
    int umask = Umask();
    return folder.plainModes && umask >= 0 && (mode & 07000) == 0 && (mode & static_cast<mode_t>(umask)) == 0;
}

// Gives the finished copy (open as fd, maybe still unnamed) the name target
// in folder. A target that did not exist gets the file by one link. `dir`
// and `leaf` name the target too when its folder is held open.
bool Publish(int fd, const std::string& named, const std::string& target, const std::string& folder, int dir,
             const char* leaf, bool exists, bool failIfExists) {
    std::string temporary = named;
    if (temporary.empty()) {
        if (!exists) {
            if (dir >= 0 ? LinkUnnamed(fd, leaf, dir) : LinkUnnamed(fd, target.c_str())) return true;
            if (errno != EEXIST || failIfExists) {
                SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : PathError(target, errno));
                return false;
            }
            // Somebody made the target meanwhile: replace it as below.
        }
        if (flock(fd, LOCK_EX) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return false;
        }
        temporary = (fs::path(folder) / TemporaryName()).native();
        if (!LinkUnnamed(fd, temporary.c_str())) {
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

// Where the last component of a host path starts.
size_t LeafOf(const std::string& whole) {
    size_t slash = whole.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The folder part of a host path, as text, into `folder`: a buffer kept
// per thread, so that a copy allocates no path.
void FolderOf(const std::string& whole, size_t leaf, std::string& folder) {
    if (leaf == 0)
        folder.assign(".");
    else
        folder.assign(whole, 0, leaf == 1 ? 1 : leaf - 1);
}

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// What a thread's copies keep from one to the next, so that a copy
// allocates no path and opens no folder the last one held: the source's
// and the target's folders, and a folder's path as text.
struct Kept {
    HeldFolder sourceFolder, targetFolder;
    std::string folder;
};

// Opens the file to copy into `in` and reads its status into `from`. Only
// a regular file is one: the machine has no pipes or devices. Without
// blocking, so that a pipe or a device cannot hold the copy up; from the
// source's folder when the index just found the file there.
bool OpenSource(LPCSTR name, Kept& kept, Fd& in, struct stat& from) {
    auto source = ToHostPath(name);
    if (source.error) return Fail(source.error);
    if (source.lastMissing) return Fail(ERROR_FILE_NOT_FOUND);
    // A folder cannot be opened as a file; a list read past its end asks
    // for its folder thousands of times, so this answer asks nothing.
    if (source.knownFolder) return Fail(ERROR_ACCESS_DENIED);
    constexpr int kRead = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int sourceDir = -1;
    size_t sourceLeaf = LeafOf(source.host);
    if (source.folderIdentity) {
        if (kept.sourceFolder.fd.get() >= 0 && kept.sourceFolder.identity == *source.folderIdentity) {
            sourceDir = kept.sourceFolder.fd.get();
        } else {
            FolderOf(source.host, sourceLeaf, kept.folder);
            sourceDir = Hold(kept.sourceFolder, kept.folder, *source.folderIdentity);
        }
    }
    in.reset(sourceDir >= 0 ? openat(sourceDir, source.host.c_str() + sourceLeaf, kRead)
                            : open(source.host.c_str(), kRead));
    if (in.get() < 0) return Fail(PathError(source.host, errno));
    if (fstat(in.get(), &from) != 0) return Fail(ErrorFromErrno(errno));
    // A file name with a separator after it is no valid file name.
    if (source.folder && !S_ISDIR(from.st_mode)) return Fail(ERROR_INVALID_NAME);
    if (S_ISDIR(from.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (!S_ISREG(from.st_mode)) return Fail(ERROR_FILE_NOT_FOUND);
    return true;
}

// Whether the copy may take the target's name: it is free, or a file that
// may be replaced (not the source, not read-only, and replacing allowed).
// `exists` tells which.
bool MayTakeTarget(const win32::machine::HostPath& target, const struct stat& from, bool failIfExists, bool& exists) {
    if (target.error) return Fail(target.ChangeError());
    // The lookup saw the target missing in its folder: no need to ask again.
    struct stat to;
    exists = !target.lastMissing && stat(target.host.c_str(), &to) == 0;
    int statError = exists ? 0 : target.lastMissing ? ENOENT : errno;
    if (target.folder && !(exists && S_ISDIR(to.st_mode)))
        return Fail(exists || statError == ENOENT ? ERROR_INVALID_NAME : PathError(target.host, statError));
    if (exists) {
        if (failIfExists) return Fail(ERROR_FILE_EXISTS);
        // Windows opens the source without sharing writes.
        if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) return Fail(ERROR_SHARING_VIOLATION);
        if (S_ISDIR(to.st_mode) || win32::kernel32::IsReadOnly(to)) return Fail(ERROR_ACCESS_DENIED);
        return true;
    }
    if (statError != ENOENT) return Fail(PathError(target.host, statError));
    if (target.lastMissing) return true;
    if (DWORD missing = PathError(target.host, ENOENT); missing != ERROR_FILE_NOT_FOUND) return Fail(missing);
    // A dangling link takes the name, as CreateFileA has it: the copy
    // would land wherever it points, outside the folder named.
    struct stat link;
    if (lstat(target.host.c_str(), &link) == 0) return Fail(ERROR_ACCESS_DENIED);
    return true;
}

// The copy while it is made, in the target's folder.
struct NewCopy {
    Fd fd;
    // Its hidden name, where the file system has no unnamed files.
    std::string named;
    // The target's folder held open (-1 when it is not), and where the
    // target's name starts in its host path.
    int dir = -1;
    size_t leaf = 0;
    // The source's permission bits, and whether the file was made with them.
    mode_t mode = 0;
    bool modeMade = false;
};

// Makes the new file in the target's folder (kept.folder): unnamed where
// the file system can, else under a hidden name of its own, locked from
// the start. First removes what writers that are gone left there.
bool CreateCopy(const win32::machine::HostPath& target, mode_t mode, Kept& kept, NewCopy& copy) {
    // As text: a path made of it would be taken apart again, per copy.
    copy.leaf = LeafOf(target.host);
    std::string& folder = kept.folder;
    FolderOf(target.host, copy.leaf, folder);
    win32::machine::RemoveTemporaryLeftovers(folder, target.folderIdentity);
    copy.dir = target.folderIdentity ? Hold(kept.targetFolder, folder, *target.folderIdentity) : -1;
    // The copy keeps the permission bits (an executable stays one): made
    // with them where the umask and the folder leave them whole.
    copy.mode = mode;
    copy.modeMade = copy.dir >= 0 && CreatedWith(mode, kept.targetFolder);
    copy.fd.reset(copy.dir >= 0 ? openat(copy.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, copy.modeMade ? mode : 0600)
                                : open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (copy.fd.get() >= 0) return true;
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOSPC || errno == EDQUOT)
        return Fail(PathError(folder, errno));
    copy.named = (fs::path(folder) / TemporaryName()).native();
    copy.modeMade = false;
    copy.fd.reset(open(copy.named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copy.fd.get() < 0) return Fail(PathError(copy.named, errno));
    if (flock(copy.fd.get(), LOCK_EX) != 0) {
        SetLastError(ErrorFromErrno(errno));
        unlink(copy.named.c_str());
        return false;
    }
    return true;
}

// Fills the new file with the source's contents, permission bits and time
// of the last write (as read just now).
bool FillCopy(int in, const struct stat& from, const NewCopy& copy) {
    struct timespec times[2] = {{0, UTIME_NOW}, from.st_mtim};
    if (!CopyContents(in, copy.fd.get(), from.st_size)) return false;
    if ((!copy.modeMade && fchmod(copy.fd.get(), copy.mode) != 0) || futimens(copy.fd.get(), times) != 0)
        return Fail(ErrorFromErrno(errno));
    return true;
}

}  // namespace

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    win32::machine::OneCall call;
    thread_local Kept kept;
    Fd in;
    struct stat from;
    if (!OpenSource(lpExistingFileName, kept, in, from)) return FALSE;
    auto target = ToHostPath(lpNewFileName);
    bool exists = false;
    if (!MayTakeTarget(target, from, bFailIfExists, exists)) return FALSE;
    NewCopy copy;
    if (!CreateCopy(target, from.st_mode & 07777, kept, copy)) return FALSE;
    bool ok = FillCopy(in.get(), from, copy) && Publish(copy.fd.get(), copy.named, target.host, kept.folder, copy.dir,
                                                        target.host.c_str() + copy.leaf, exists, bFailIfExists);
    if (!ok && !copy.named.empty()) unlink(copy.named.c_str());
    return ok ? TRUE : FALSE;
}
