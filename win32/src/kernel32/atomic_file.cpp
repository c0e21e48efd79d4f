#include "kernel32/atomic_file.h"

#include "machine/paths.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32::kernel32 {
namespace {

std::string TemporaryName() {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    char name[64];
    std::snprintf(name, sizeof name, ".~tevra-%ld-%08x-%u", static_cast<long>(getpid()), seed, counter++);
    return name;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

DWORD ReplaceFileContents(const fs::path& target, std::string_view contents, std::optional<mode_t> mode) {
    fs::path temporary = target.parent_path() / TemporaryName();
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0) return machine::PathError(temporary, errno);
    bool ok = WriteAll(fd, contents) && (!mode || fchmod(fd, *mode) == 0) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temporary.c_str(), target.c_str()) == 0) return ERROR_SUCCESS;
    if (ok) error = errno;
    unlink(temporary.c_str());
    return machine::ErrorFromErrno(error);
}

FileLock::FileLock(const fs::path& lockFile) {
    fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace win32::kernel32
