#include "machine/folder_index.h"

#include "kernel32/code_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32::machine {
namespace {

// Enough for the folders a program works in; the least recently used goes.
constexpr size_t kMaxFolders = 128;

constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

using Identity = std::pair<dev_t, ino_t>;

std::string Key(std::string_view hostName) {
    return kernel32::AnsiUpper(kernel32::Utf8ToAnsi(hostName));
}

struct Folder {
    int watch = -1;
    struct timespec modified = {};
    // Changes were reported since the last call.
    bool changed = false;
    uint64_t used = 0;
    std::set<std::string> names;
    std::unordered_map<std::string, std::set<std::string>> byKey;

    void Add(const std::string& name) {
        if (names.insert(name).second) byKey[Key(name)].insert(name);
    }
    void Remove(const std::string& name) {
        if (!names.erase(name)) return;
        auto it = byKey.find(Key(name));
        if (it == byKey.end()) return;
        it->second.erase(name);
        if (it->second.empty()) byKey.erase(it);
    }
    void Clear() {
        names.clear();
        byKey.clear();
    }
};

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads a folder's names into `folder`; false when it cannot be read.
bool Read(int dirFd, Folder& folder) {
    int fd = dup(dirFd);
    if (fd < 0) return false;
    DIR* listing = fdopendir(fd);
    if (!listing) {
        close(fd);
        return false;
    }
    folder.Clear();
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        folder.Add(std::string(name));
    }
    closedir(listing);
    return true;
}

class Index {
  public:
    // Runs f(folder) on the up-to-date names of the host folder `path`.
    // False when the folder cannot be indexed.
    template <class F>
    bool With(const fs::path& path, F&& f) {
        std::lock_guard lock(mutex_);
        if (owner_ != getpid()) Restart();
        if (notify_ < 0) return false;
        // The identity first, then the reports: every change made before
        // the stat is then among them.
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        Drain();
        Identity id{st.st_dev, st.st_ino};
        auto it = folders_.find(id);
        if (it == folders_.end()) {
            it = Add(path, id);
            if (it == folders_.end()) return false;
        } else if (!SameTime(it->second.modified, st.st_mtim) && !it->second.changed) {
            int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            bool read = fd >= 0 && Read(fd, it->second);
            if (fd >= 0) close(fd);
            if (!read) {
                Drop(it, true);
                return false;
            }
        }
        Folder& folder = it->second;
        folder.modified = st.st_mtim;
        folder.changed = false;
        folder.used = ++clock_;
        f(folder);
        return true;
    }

  private:
    using Folders = std::map<Identity, Folder>;

    // A new process (after fork) shares its parent's reports: it keeps its
    // own instead.
    void Restart() {
        if (notify_ >= 0) close(notify_);
        folders_.clear();
        watches_.clear();
        owner_ = getpid();
        notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }

    Folders::iterator Add(const fs::path& path, const Identity& id) {
        while (folders_.size() >= kMaxFolders) {
            auto oldest = std::min_element(folders_.begin(), folders_.end(),
                                           [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
            Drop(oldest, true);
        }
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return folders_.end();
        struct stat st;
        int watch = -1;
        // The watch, the listing and the identity must all be of the same
        // folder, also when the path changes meanwhile.
        if (fstat(fd, &st) == 0 && Identity{st.st_dev, st.st_ino} == id)
            watch = inotify_add_watch(notify_, ("/proc/self/fd/" + std::to_string(fd)).c_str(), kWatched);
        Folder folder;
        folder.watch = watch;
        bool ok = watch >= 0 && !watches_.count(watch) && Read(fd, folder);
        close(fd);
        if (!ok) {
            if (watch >= 0 && !watches_.count(watch)) inotify_rm_watch(notify_, watch);
            return folders_.end();
        }
        watches_[watch] = id;
        return folders_.emplace(id, std::move(folder)).first;
    }

    void Drop(Folders::iterator it, bool removeWatch) {
        if (removeWatch) inotify_rm_watch(notify_, it->second.watch);
        watches_.erase(it->second.watch);
        folders_.erase(it);
    }

    void DropAll() {
        while (!folders_.empty()) Drop(folders_.begin(), true);
    }

    void Drain() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            ssize_t got = read(notify_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // Anything but "nothing more" may have lost reports.
                if (got == 0 || errno != EAGAIN) DropAll();
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                Apply(*event);
            }
        }
    }

    void Apply(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            DropAll();
            return;
        }
        auto watch = watches_.find(event.wd);
        if (watch == watches_.end()) return;
        auto it = folders_.find(watch->second);
        if (it == folders_.end()) return;
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
            Drop(it, !(event.mask & IN_IGNORED));
            return;
        }
        if (event.len == 0) return;
        std::string name(event.name);
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            it->second.Add(name);
        else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
            it->second.Remove(name);
        it->second.changed = true;
    }

    std::mutex mutex_;
    pid_t owner_ = 0;
    int notify_ = -1;
    uint64_t clock_ = 0;
    Folders folders_;
    std::unordered_map<int, Identity> watches_;
};

Index& TheIndex() {
    static Index* index = new Index;
    return *index;
}

}  // namespace

bool FindNoCase(const fs::path& folder, std::string_view ansi, std::optional<std::string>& found) {
    std::string key = kernel32::AnsiUpper(ansi);
    return TheIndex().With(folder, [&](const Folder& names) {
        auto it = names.byKey.find(key);
        if (it == names.byKey.end())
            found.reset();
        else
            found = *it->second.begin();
    });
}

std::optional<std::vector<std::string>> NamesStartingWith(const fs::path& folder, std::string_view prefix) {
    std::vector<std::string> names;
    bool indexed = TheIndex().With(folder, [&](const Folder& index) {
        for (auto it = index.names.lower_bound(std::string(prefix));
             it != index.names.end() && std::string_view(*it).substr(0, prefix.size()) == prefix; ++it)
            names.push_back(*it);
    });
    if (!indexed) return std::nullopt;
    return names;
}

}  // namespace win32::machine
