#include "machine/atomic_file.h"

#include "machine/folder_index.h"
#include "machine/paths.h"
#include "machine/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32::machine {
namespace {

constexpr std::string_view kPrefix = ".~tevra-";

using Fd = UniqueFd;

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

// A decimal number as printf writes it (no sign, no leading zero) that
// fits `limit`, at the start of `text`; its length, or 0.
size_t DecimalLength(std::string_view text, unsigned long long limit, unsigned long long* value = nullptr) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 10 || (digits > 1 && text[0] == '0')) return 0;
    unsigned long long number = 0;
    for (size_t i = 0; i < digits; ++i) number = number * 10 + unsigned(text[i] - '0');
    if (number > limit) return 0;
    if (value) *value = number;
    return digits;
}

// The pid in a temporary name, or 0.
pid_t OwnerOf(std::string_view name) {
    if (!IsTemporaryName(name)) return 0;
    unsigned long long pid = 0;
    DecimalLength(name.substr(kPrefix.size()), INT_MAX, &pid);
    return static_cast<pid_t>(pid);
}

bool Alive(pid_t pid) {
    return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

// A live writer holds a lock on its file from the moment it is made, and
// its process exists; a file is taken only when neither holds, and only
// while its name still leads to the file that was looked at. Links are
// never followed. The candidates come from the folder index, so a folder
// without leftovers costs no read; one the index cannot hold is read here.
void RemoveTemporaryLeftovers(const std::string& folder, std::optional<std::pair<dev_t, ino_t>> identity) {
    std::vector<std::string> gone;
    if (auto names = NamesStartingWith(folder, kPrefix, identity)) {
        for (auto& name : *names)
            if (pid_t owner = OwnerOf(name); owner > 0 && !Alive(owner)) gone.push_back(std::move(name));
    } else if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (pid_t owner = OwnerOf(entry->d_name); owner > 0 && !Alive(owner)) gone.emplace_back(entry->d_name);
        closedir(dir);
    }
    if (gone.empty()) return;
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return;
    for (const auto& name : gone) {
        Fd fd(openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0 || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat opened, named;
        if (fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
            fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            unlinkat(dir.get(), name.c_str(), 0);
    }
}

namespace {

// Makes the file: unnamed, or named exclusively.
int CreateTemporary(const fs::path& folder, const fs::path& temporary, mode_t mode, bool unnamed, Fd& fd) {
    if (unnamed) {
        fd.reset(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    } else {
        fd.reset(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    }
    if (fd.get() < 0) return errno;
    // Marks the file as a live writer's until it is closed.
    while (flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

bool NoUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

// ".~tevra-<pid>-<random>-<count>": the pid tells whose it is, the rest
// makes it one that nobody can have planted beforehand.
std::string TemporaryName() {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    char name[64];
    std::snprintf(name, sizeof name, ".~tevra-%ld-%08x-%u", static_cast<long>(getpid()), seed, counter++);
    return name;
}

bool IsTemporaryName(std::string_view name) {
    if (!name.starts_with(kPrefix)) return false;
    name.remove_prefix(kPrefix.size());
    size_t pid = DecimalLength(name, INT_MAX);
    if (pid == 0 || name.size() < pid + 10 || name[pid] != '-' || name[pid + 9] != '-') return false;
    for (char c : name.substr(pid + 1, 8))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    std::string_view count = name.substr(pid + 10);
    return !count.empty() && DecimalLength(count, UINT_MAX) == count.size();
}

int ReplaceFile(const fs::path& target, std::string_view contents, std::optional<mode_t> mode) {
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    RemoveTemporaryLeftovers(folder);
    fs::path temporary = folder / TemporaryName();
    mode_t createMode = mode ? 0600 : 0666;
    Fd fd;
    int error = 0;
    for (bool unnamed : {true, false}) {
        error = CreateTemporary(folder, temporary, createMode, unnamed, fd);
        if (unnamed && NoUnnamedFiles(error)) continue;
        if (error) return error;
        if (!WriteAll(fd.get(), contents) || (mode && fchmod(fd.get(), *mode) != 0)) return errno;
        if (!unnamed) break;
        // The unnamed file gets its name only now, whole. Without
        // /proc it cannot; then the file is made again with a name.
        std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        error = errno;
        if (error != ENOENT) return error;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        unlink(temporary.c_str());
        return error;
    }
    return 0;
}

DWORD ReplaceFileContents(const fs::path& target, std::string_view contents, std::optional<mode_t> mode) {
    int error = ReplaceFile(target, contents, mode);
    if (!error) return ERROR_SUCCESS;
    return error == ENOENT ? PathError(target, error) : ErrorFromErrno(error);
}

FileLock::FileLock(const fs::path& lockFile)
    : fd_(open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (fd_.get() < 0) return;
    while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
}

}  // namespace win32::machine
