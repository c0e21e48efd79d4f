#include "machine/folder_index.h"

#include "machine/code_page.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32::machine {
namespace {

// Enough for the folders a program works in; the least recently used goes.
constexpr size_t kMaxFolders = 128;

// A folder's own move is watched too, as the folders of a watched path
// (WatchPath) may be indexed folders, whose watch is the same.
constexpr uint32_t kWatched =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kPathWatched = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD;

using Identity = std::pair<dev_t, ino_t>;

// The name without case: its ANSI form in upper case. Most names are plain
// ASCII, whose key is made in place, without allocating.
class KeyOf {
  public:
    explicit KeyOf(std::string_view hostName) {
        if (hostName.size() <= sizeof buffer_ && UpperAscii(hostName, buffer_)) {
            key_ = std::string_view(buffer_, hostName.size());
            return;
        }
        slow_ = AnsiUpper(Utf8ToAnsi(hostName));
        key_ = slow_;
    }
    KeyOf(const KeyOf&) = delete;
    KeyOf& operator=(const KeyOf&) = delete;
    std::string_view get() const { return key_; }

  private:
    // Eight characters at a time, as every lookup and every reported name
    // makes a key: false when one is not ASCII.
    static bool UpperAscii(std::string_view name, char* to) {
        constexpr uint64_t kHigh = 0x8080808080808080ULL;
        auto upper = [](uint64_t word) {
            // Each byte below 0x80: adding never carries into the next.
            uint64_t fromA = word + 0x1F1F1F1F1F1F1F1FULL;  // high bit from 'a' up
            uint64_t pastZ = word + 0x0505050505050505ULL;  // high bit past 'z'
            return word ^ (((fromA & ~pastZ) & kHigh) >> 2);
        };
        size_t i = 0;
        for (; i + 8 <= name.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, name.data() + i, 8);
            if (word & kHigh) return false;
            word = upper(word);
            std::memcpy(to + i, &word, 8);
        }
        if (i < name.size()) {
            uint64_t word = 0;
            std::memcpy(&word, name.data() + i, name.size() - i);
            if (word & kHigh) return false;
            word = upper(word);
            std::memcpy(to + i, &word, name.size() - i);
        }
        return true;
    }

    char buffer_[NAME_MAX + 1];
    std::string slow_;
    std::string_view key_;
};

// The names of one key, the least in byte order first. Names that differ
// only in case are rare, so the common key holds one name and no more.
struct SameKey {
    std::string first;
    std::vector<std::string> more;  // in byte order

    bool Has(std::string_view name) const {
        return first == name || (!more.empty() && std::binary_search(more.begin(), more.end(), name));
    }
    bool Insert(std::string name) {
        if (first == name) return false;
        if (name < first) std::swap(name, first);
        auto at = std::lower_bound(more.begin(), more.end(), name);
        if (at != more.end() && *at == name) return false;
        more.insert(at, std::move(name));
        return true;
    }
    // False when the name was not there.
    bool Erase(std::string_view name) {
        if (first == name) {
            if (more.empty()) {
                first.clear();
            } else {
                first = std::move(more.front());
                more.erase(more.begin());
            }
            return true;
        }
        auto at = std::lower_bound(more.begin(), more.end(), name);
        if (at == more.end() || *at != name) return false;
        more.erase(at);
        return true;
    }
    bool Empty() const { return first.empty(); }
};

// A folder's names by key, in one open-addressed table: a lookup reads a
// slot and the entry it points to, where a map of nodes chases three or
// four pointers through memory that the kernel's work between two calls
// has pushed out of the cache.
class NameTable {
  public:
    const SameKey* Find(std::string_view key) const {
        if (slots_.empty()) return nullptr;
        uint32_t hash = Hash(key);
        for (size_t i = Home(hash);; i = Next(i)) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0) return nullptr;
            const Entry& entry = entries_[slot.entry - 1];
            if (slot.hash == hash && entry.key == key) return &entry.names;
        }
    }
    SameKey* Find(std::string_view key) { return const_cast<SameKey*>(static_cast<const NameTable*>(this)->Find(key)); }

    // The names of key, made empty when new (then `made`).
    SameKey& Insert(std::string_view key, bool& made) {
        if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
        uint32_t hash = Hash(key);
        size_t i = Home(hash);
        for (; slots_[i].entry != 0; i = Next(i)) {
            Entry& entry = entries_[slots_[i].entry - 1];
            if (slots_[i].hash == hash && entry.key == key) {
                made = false;
                return entry.names;
            }
        }
        entries_.push_back({std::string(key), {}, hash});
        slots_[i] = {hash, static_cast<uint32_t>(entries_.size())};
        made = true;
        return entries_.back().names;
    }

    void Erase(std::string_view key) {
        if (slots_.empty()) return;
        uint32_t hash = Hash(key);
        size_t i = Home(hash);
        for (;; i = Next(i)) {
            if (slots_[i].entry == 0) return;
            if (slots_[i].hash == hash && entries_[slots_[i].entry - 1].key == key) break;
        }
        uint32_t gone = slots_[i].entry;
        // Later slots of the same run move back into the hole, so that a
        // probe never stops short of them.
        for (size_t j = Next(i);; j = Next(j)) {
            if (slots_[j].entry == 0) break;
            size_t home = Home(slots_[j].hash);
            bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (stays) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = {};
        // The last entry takes the place of the one gone.
        uint32_t last = static_cast<uint32_t>(entries_.size());
        if (gone != last) {
            for (size_t k = Home(entries_.back().hash);; k = Next(k))
                if (slots_[k].entry == last) {
                    slots_[k].entry = gone;
                    break;
                }
            entries_[gone - 1] = std::move(entries_.back());
        }
        entries_.pop_back();
    }

    void Clear() {
        slots_.clear();
        entries_.clear();
    }

    template <class F>
    void ForEach(F&& f) const {
        for (const Entry& entry : entries_) f(entry.names);
    }

  private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t entry = 0;  // its index + 1; 0 when free
    };
    struct Entry {
        std::string key;
        SameKey names;
        uint32_t hash;
    };

    static uint32_t Hash(std::string_view key) { return static_cast<uint32_t>(std::hash<std::string_view>{}(key)); }
    size_t Home(uint32_t hash) const { return hash & (slots_.size() - 1); }
    size_t Next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

    // Twice as many slots, at most half of them used.
    void Grow() {
        slots_.assign(std::max<size_t>(16, slots_.size() * 2), Slot{});
        for (size_t e = 0; e < entries_.size(); ++e) {
            size_t i = Home(entries_[e].hash);
            while (slots_[i].entry != 0) i = Next(i);
            slots_[i] = {entries_[e].hash, static_cast<uint32_t>(e + 1)};
        }
    }

    std::vector<Slot> slots_;  // a power of two in number
    std::vector<Entry> entries_;
};

}  // namespace

struct IndexedFolder {
    int watch = -1;
    // Counts the changes to its names, so that a step answered from them
    // can be taken again while none came.
    uint64_t version = 0;
    struct timespec modified = {};
    // Changes were reported since the last call.
    bool changed = false;
    uint64_t used = 0;
    // The kernel reports every change here (a local file system), so the
    // names need no check against the folder.
    bool reliable = false;
    // Every name, by its key: one hash lookup answers both the name as
    // written and the name without case.
    NameTable byKey;
    // The names that start with a dot (the layer's temporary names among
    // them) also in byte order, for a search by prefix.
    std::set<std::string> dotted;
    // Sub folders entered from here, by name: valid until a change to that
    // name is reported. The entry is kept too, while no folder has left the
    // index since (epoch).
    struct Child {
        Identity id;
        IndexedFolder* folder;
        uint64_t epoch;
    };
    std::unordered_map<std::string, Child> children;

    void Add(std::string_view name) {
        KeyOf key(name);
        bool made = false;
        SameKey& same = byKey.Insert(key.get(), made);
        if (made)
            same.first = name;
        else if (!same.Insert(std::string(name)))
            return;
        if (name.front() == '.') dotted.emplace(name);
    }
    void Remove(std::string_view name) {
        KeyOf key(name);
        SameKey* same = byKey.Find(key.get());
        if (!same || !same->Erase(name)) return;
        if (same->Empty()) byKey.Erase(key.get());
        if (name.front() == '.') dotted.erase(std::string(name));
    }
    void Clear() {
        byKey.Clear();
        dotted.clear();
        children.clear();
    }
};

namespace {

using Folder = IndexedFolder;

// File systems whose every change, by any process, the kernel reports.
// Others (network file systems, FUSE) may change unseen.
bool Reports(decltype(statfs::f_type) type) {
    switch (static_cast<unsigned long>(type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // XFS
        case 0x9123683E:  // Btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // F2FS
        case 0x794C7630:  // overlay
            return true;
        default:
            return false;
    }
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The calls (OneCall) this thread is in, and whether the reports were read
// in the outermost one.
thread_local int t_calls = 0;
thread_local bool t_drained = false;
thread_local uint64_t t_callsMade = 0;
thread_local uint64_t t_call = 0;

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
    ++folder.version;
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        folder.Add(name);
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
        if (!Ready()) return false;
        // The identity first, then the reports: every change made before
        // the stat is then among them.
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        Drain();
        Identity id{st.st_dev, st.st_ino};
        auto it = folders_.find(id);
        if (it == folders_.end()) {
            it = Add(path.native(), id);
            if (it == folders_.end()) return false;
        } else if (!it->second.reliable && !SameTime(it->second.modified, st.st_mtim) && !it->second.changed) {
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

    // The identity of the host folder `path` when its names can be taken
    // from the index without asking the folder again, and its entry.
    // `known` says the caller has just checked that id is the folder's.
    // These steps of a walk run with the mutex held by the walk.
    bool Begin(const std::string& path, Identity& id, bool known, Folder*& entry, uint64_t& epoch) {
        if (!Ready()) return false;
        if (!known) {
            struct stat st;
            if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
            id = {st.st_dev, st.st_ino};
        }
        Drain();
        auto it = folders_.find(id);
        if (it == folders_.end()) it = Add(path, id);
        if (it == folders_.end() || !it->second.reliable) return false;
        entry = &it->second;
        epoch = epoch_;
        return true;
    }

    bool FindIn(const Identity& id, Folder*& entry, uint64_t& epoch, std::string_view wanted, std::string_view ansi,
                std::optional<std::string>& found) {
        if (!Ready()) return false;
        if (!Current(id, entry, epoch)) return false;
        Folder& folder = *entry;
        folder.used = ++clock_;
        KeyOf key(wanted);
        const SameKey* match = folder.byKey.Find(key.get());
        if (match && match->Has(wanted)) {
            found = wanted;
            return true;
        }
        // The name as written is missing: the first that equals it without
        // case. Its key is the caller's name in upper case, which for a
        // name the host form shows exactly is the key already at hand.
        if (wanted != ansi && !AnsiEqualNoCase(key.get(), ansi)) match = folder.byKey.Find(AnsiUpper(ansi));
        if (match)
            found = match->first;
        else
            found.reset();
        return true;
    }

    // Runs f(folder) on the names of the folder with identity id, as a walk
    // just found them; false when the index does not hold them.
    template <class F>
    bool WithKnown(const Identity& id, F&& f) {
        std::lock_guard lock(mutex_);
        if (!Ready()) return false;
        Drain();
        auto it = folders_.find(id);
        if (it == folders_.end() || !it->second.reliable) return false;
        it->second.used = ++clock_;
        f(it->second);
        return true;
    }

    // The identity of the sub folder `name` of the folder `parent` (host
    // path `folder`), and its entry; false when it is none, or one reached
    // through a link (whose target's folders the index does not follow).
    bool EnterFrom(Identity& id, Folder*& entry, uint64_t& epoch, const std::string& name, std::string_view folder) {
        if (!Ready()) return false;
        if (!Current(id, entry, epoch)) return false;
        Identity parent = id;
        auto& children = entry->children;
        if (auto known = children.find(name); known != children.end()) {
            if (known->second.epoch == epoch_) {
                id = known->second.id;
                entry = known->second.folder;
                return true;
            }
            auto sub = folders_.find(known->second.id);
            if (sub != folders_.end() && sub->second.reliable) {
                known->second.folder = &sub->second;
                known->second.epoch = epoch_;
                id = known->second.id;
                entry = &sub->second;
                return true;
            }
        }
        std::string path(folder);
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        Identity child{st.st_dev, st.st_ino};
        auto sub = folders_.find(child);
        if (sub == folders_.end()) sub = Add(path, child);
        if (sub == folders_.end() || !sub->second.reliable) return false;
        // Adding may have let the parent go.
        auto it = folders_.find(parent);
        if (it == folders_.end()) return false;
        it->second.children[name] = {child, &sub->second, epoch_};
        id = child;
        entry = &sub->second;
        epoch = epoch_;
        return true;
    }

    // Watches every folder of the absolute path from the host's root down;
    // the token, or 0 when the path has a link or a folder on a file system
    // that does not report every change.
    uint64_t WatchPath(const std::string& path) {
        std::lock_guard lock(mutex_);
        if (!Ready() || path.empty() || path[0] != '/') return 0;
        // Reports of what happened before go first: they are about folders
        // the path may no longer have.
        Drain();
        uint64_t token = pathEpoch_;
        for (size_t end = 1;; ++end) {
            end = std::min(path.find('/', end), path.size());
            std::string prefix = path.substr(0, std::max<size_t>(end, 1));
            struct statfs fsInfo;
            if (statfs(prefix.c_str(), &fsInfo) != 0 || !Reports(fsInfo.f_type)) return 0;
            int watch = inotify_add_watch(notify_, prefix.c_str(), kPathWatched);
            if (watch < 0) return 0;
            pathWatches_.insert(watch);
            if (end == path.size()) return token;
        }
    }

    // Whether no folder of the path that gave the token moved or went
    // since, nor were any reports lost.
    bool PathUnchanged(uint64_t token) {
        std::lock_guard lock(mutex_);
        if (token == 0 || !Ready()) return false;
        Drain();
        return token == pathEpoch_;
    }

    std::mutex& mutex() { return mutex_; }

    // Whether entry, as taken at epoch, is still the index's, marked used.
    // Called with the mutex held.
    bool Still(Folder* entry, uint64_t epoch) {
        if (!Ready() || epoch != epoch_) return false;
        entry->used = ++clock_;
        return true;
    }
    uint64_t epoch() const { return epoch_; }

    // A new process (after fork) shares its parent's reports: it keeps its
    // own instead.
    void Forked() { forked_ = true; }

    // Stops the index for good: its watches go, then its descriptor, and
    // later lookups ask the folders themselves. At the process's end this
    // spares the exit a wait. The kernel frees what a removed watch leaves
    // after a grace period, in a worker; a removal that comes while that
    // worker is in one makes its next grace period a slow one (13 to 25 ms
    // here), and the close waits for it. Removed all at once, or freed by
    // the close, the watches made most exits after a large install wait.
    // Removed one at a time, each after the last one's quick grace period
    // (some 30 us here) is over, they made almost none wait. After an
    // install the index holds 18 or 19 watches, and their pauses come to
    // about 1.7 ms. On a loaded machine, 70 closes in 100 waited (12 ms on
    // average) when those watches went at once, and 3 when paced: a small
    // install took a median of 25 ms instead of 35 ms.
    void Stop() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        // Busy in another thread, the index is left as it is; after fork,
        // the descriptor and its watches are still the parent's too.
        if (!lock.owns_lock() || notify_ < 0 || forked_) return;
        std::set<int> watches(pathWatches_);
        for (const auto& [watch, id] : watches_) watches.insert(watch);
        // Past this many, the moments would cost more than the wait.
        constexpr size_t kMostPaced = 32;
        bool paced = watches.size() <= kMostPaced;
        // Without the thread's usual timer slack (50 us, put back after) a
        // moment is what it asks for. 60 us made a few exits in a hundred
        // wait on 2 cores; 80 us made none.
        int slack = paced ? prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) : -1;
        if (slack > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        for (int watch : watches) {
            inotify_rm_watch(notify_, watch);
            if (paced) {
                timespec moment{0, 80'000};
                nanosleep(&moment, nullptr);
            }
        }
        if (!watches.empty()) {
            // The last removal's grace period, and the time after one
            // before the next may be quick, are over well before the close.
            timespec moment{0, 200'000};
            nanosleep(&moment, nullptr);
        }
        if (slack > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
        Forget();
    }

  private:
    using Folders = std::map<Identity, Folder>;

    // Points entry at the reliable folder id, found again only when some
    // folder left the index since entry was taken.
    bool Current(const Identity& id, Folder*& entry, uint64_t& epoch) {
        if (entry && epoch == epoch_) return true;
        auto it = folders_.find(id);
        if (it == folders_.end() || !it->second.reliable) return false;
        entry = &it->second;
        epoch = epoch_;
        return true;
    }

    bool Ready() {
        // Read before it is cleared: asked at every step of every lookup.
        if (!started_ || (forked_.load(std::memory_order_relaxed) && forked_.exchange(false))) Restart();
        return notify_ >= 0;
    }

    void Restart() {
        Forget();
        started_ = true;
        notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }

    // Closes the reports and forgets all they kept up to date.
    void Forget() {
        if (notify_ >= 0) close(notify_);
        notify_ = -1;
        folders_.clear();
        ++epoch_;
        watches_.clear();
        pathWatches_.clear();
        ++pathEpoch_;
    }

    Folders::iterator Add(const std::string& path, const Identity& id) {
        while (folders_.size() >= kMaxFolders) {
            auto oldest = std::min_element(folders_.begin(), folders_.end(),
                                           [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
            Drop(oldest, true);
        }
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return folders_.end();
        struct stat st = {};
        int watch = -1;
        // The watch, the listing and the identity must all be of the same
        // folder, also when the path changes meanwhile.
        if (fstat(fd, &st) == 0 && Identity{st.st_dev, st.st_ino} == id)
            watch = inotify_add_watch(notify_, ("/proc/self/fd/" + std::to_string(fd)).c_str(), kWatched);
        Folder folder;
        folder.watch = watch;
        folder.modified = st.st_mtim;
        struct statfs fsInfo;
        folder.reliable =
            fstatfs(fd, &fsInfo) == 0 && Reports(fsInfo.f_type) && faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
        bool ok = watch >= 0 && !watches_.count(watch) && Read(fd, folder);
        close(fd);
        if (!ok) {
            if (watch >= 0 && !watches_.count(watch)) RemoveWatch(watch);
            return folders_.end();
        }
        watches_[watch] = id;
        return folders_.emplace(id, std::move(folder)).first;
    }

    // A watch that a watched path shares goes with that path's token.
    void RemoveWatch(int watch) {
        if (pathWatches_.count(watch)) ForgetPaths();
        inotify_rm_watch(notify_, watch);
    }

    // Every token given out stops being valid; the watches only paths
    // needed go.
    void ForgetPaths() {
        for (int watch : pathWatches_)
            if (!watches_.count(watch)) inotify_rm_watch(notify_, watch);
        pathWatches_.clear();
        ++pathEpoch_;
    }

    void Drop(Folders::iterator it, bool removeWatch) {
        if (removeWatch)
            RemoveWatch(it->second.watch);
        else if (pathWatches_.count(it->second.watch))
            ForgetPaths();
        watches_.erase(it->second.watch);
        folders_.erase(it);
        ++epoch_;
    }

    void DropAll() {
        ForgetPaths();
        while (!folders_.empty()) Drop(folders_.begin(), true);
    }

    void Drain() {
        if (t_calls > 0 && t_drained) return;
        if (t_calls > 0) t_drained = true;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            ssize_t got = read(notify_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // Anything but "nothing more" may have lost reports.
                if (got == 0 || errno != EAGAIN) DropAll();
                return;
            }
            for (size_t at = 0; at < static_cast<size_t>(got);) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                bool whole = at + sizeof(inotify_event) <= static_cast<size_t>(got) &&
                             at + sizeof(inotify_event) + event->len <= static_cast<size_t>(got);
                if (!whole) {
                    // Not what the kernel writes: trust nothing kept.
                    DropAll();
                    return;
                }
                size_t size = sizeof(inotify_event) + event->len;
                at += size;
                Apply(*event);
            }
            // A read gives every report that fits: with room left for the
            // largest, there was no more.
            if (static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
        }
    }

    void Apply(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            DropAll();
            return;
        }
        if ((event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) && pathWatches_.count(event.wd))
            ForgetPaths();
        auto watch = watches_.find(event.wd);
        if (watch == watches_.end()) return;
        auto it = folders_.find(watch->second);
        if (it == folders_.end()) return;
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
            Drop(it, !(event.mask & IN_IGNORED));
            return;
        }
        if (event.len == 0) return;
        std::string_view name(event.name);
        if (!it->second.children.empty()) it->second.children.erase(std::string(name));
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            it->second.Add(name);
        else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
            it->second.Remove(name);
        it->second.changed = true;
        ++it->second.version;
    }

    std::mutex mutex_;
    std::atomic<bool> forked_{false};
    bool started_ = false;
    int notify_ = -1;
    uint64_t clock_ = 0;
    Folders folders_;
    // Counts the folders that left the index: an entry taken at one count
    // is still there while it holds.
    uint64_t epoch_ = 1;
    std::unordered_map<int, Identity> watches_;
    // The watches of watched paths, and the token they give now.
    std::set<int> pathWatches_;
    uint64_t pathEpoch_ = 1;
};

Index& TheIndex() {
    static Index* index = [] {
        auto* made = new Index;
        pthread_atfork(nullptr, nullptr, [] { TheIndex().Forked(); });
        std::atexit(StopFolderIndex);
        return made;
    }();
    return *index;
}

}  // namespace

bool FindNoCase(const fs::path& folder, std::string_view ansi, std::optional<std::string>& found) {
    std::string key = AnsiUpper(ansi);
    return TheIndex().With(folder, [&](const Folder& names) {
        if (const SameKey* same = names.byKey.Find(key))
            found = same->first;
        else
            found.reset();
    });
}

FolderWalk::FolderWalk(const std::string& folder) : lock_(TheIndex().mutex()) {
    usable_ = TheIndex().Begin(folder, current_, false, folder_, epoch_);
    if (usable_)
        Started();
    else
        Release();
}

FolderWalk::FolderWalk(const std::string& folder, dev_t device, ino_t inode)
    : lock_(TheIndex().mutex()), current_(device, inode) {
    usable_ = TheIndex().Begin(folder, current_, true, folder_, epoch_);
    if (usable_)
        Started();
    else
        Release();
}

void FolderWalk::Hold() {
    if (!lock_.owns_lock()) lock_.lock();
}

namespace {

// A step of this thread's last walk: what the folder `parent` answered for
// the name, and the folder entered from there. The same folders are walked
// call after call (each copy goes to the same folder); while the parent's
// names did not change and no folder left the index, the answer holds.
struct Step {
    IndexedFolder* parent = nullptr;
    uint64_t epoch = 0;
    uint64_t version = 0;
    std::string wanted;
    std::string ansi;
    std::optional<std::string> found;
    bool entered = false;
    Identity child{};
    IndexedFolder* childFolder = nullptr;
};

// Deep enough for the paths a program uses again and again; a chain per
// folder walks start from (a copy walks from two).
constexpr size_t kKeptSteps = 16;
constexpr size_t kChains = 4;

thread_local Step t_steps[kChains][kKeptSteps];
thread_local size_t t_nextChain = 0;

}  // namespace

// The chain of the last walk from the same folder, else the one least
// recently begun.
void FolderWalk::Started() {
    for (size_t c = 0; c < kChains; ++c)
        if (t_steps[c][0].parent == folder_ && t_steps[c][0].epoch == epoch_) {
            chain_ = c;
            return;
        }
    chain_ = t_nextChain;
    t_nextChain = (t_nextChain + 1) % kChains;
}

bool FolderWalk::Find(std::string_view wanted, std::string_view ansi, std::optional<std::string>& found) {
    if (!usable_) return false;
    Hold();
    Index& index = TheIndex();
    Step* step = depth_ < kKeptSteps ? &t_steps[chain_][depth_] : nullptr;
    repeated_ = step && step->parent == folder_ && step->epoch == epoch_ && index.Still(folder_, epoch_) &&
                step->version == folder_->version && step->wanted == wanted && step->ansi == ansi;
    if (repeated_) {
        found = step->found;
        return true;
    }
    usable_ = index.FindIn(current_, folder_, epoch_, wanted, ansi, found);
    if (!usable_) Release();
    // Only the folder's own answer is kept, not one found some other way.
    wanted_ = usable_ && found ? wanted : std::string_view();
    ansi_ = ansi;
    return usable_;
}

void FolderWalk::Enter(const std::string& name, std::string_view folder) {
    if (!usable_) return;
    Hold();
    Index& index = TheIndex();
    Step* step = depth_ < kKeptSteps ? &t_steps[chain_][depth_] : nullptr;
    bool repeated = repeated_;
    repeated_ = false;
    ++depth_;
    if (step && repeated && step->found == name && step->epoch == index.epoch()) {
        current_ = step->child;
        folder_ = step->childFolder;
        return;
    }
    // What the folder answered for the name the walk asked, taken before
    // entering moves on from it, and kept while no folder left meanwhile.
    bool keep = step && !repeated && !wanted_.empty() && index.Still(folder_, epoch_);
    Folder* parent = folder_;
    uint64_t version = keep ? parent->version : 0;
    uint64_t before = epoch_;
    usable_ = index.EnterFrom(current_, folder_, epoch_, name, folder);
    if (!usable_) {
        Release();
        return;
    }
    if (keep && index.epoch() == before) {
        step->parent = parent;
        step->epoch = before;
        step->version = version;
        step->wanted.assign(wanted_);
        step->ansi.assign(ansi_);
        step->found = name;
        step->child = current_;
        step->childFolder = folder_;
    }
    wanted_ = {};
}

std::optional<std::vector<std::string>> NamesStartingWith(const std::string& folder, std::string_view prefix,
                                                          std::optional<std::pair<dev_t, ino_t>> identity) {
    std::vector<std::string> names;
    auto collect = [&](const Folder& index) {
        if (!prefix.empty() && prefix.front() == '.') {
            for (auto it = index.dotted.lower_bound(std::string(prefix));
                 it != index.dotted.end() && std::string_view(*it).substr(0, prefix.size()) == prefix; ++it)
                names.push_back(*it);
            return;
        }
        index.byKey.ForEach([&](const SameKey& same) {
            if (std::string_view(same.first).substr(0, prefix.size()) == prefix) names.push_back(same.first);
            for (const auto& name : same.more)
                if (std::string_view(name).substr(0, prefix.size()) == prefix) names.push_back(name);
        });
        std::sort(names.begin(), names.end());
    };
    bool indexed = (identity && TheIndex().WithKnown(*identity, collect)) || TheIndex().With(fs::path(folder), collect);
    if (!indexed) return std::nullopt;
    return names;
}

OneCall::OneCall() {
    if (t_calls++ == 0) {
        t_drained = false;
        t_call = ++t_callsMade;
    }
}

OneCall::~OneCall() {
    if (--t_calls == 0) t_call = 0;
}

uint64_t WatchPath(const std::string& path) {
    return TheIndex().WatchPath(path);
}

bool PathUnchanged(uint64_t token) {
    return TheIndex().PathUnchanged(token);
}

uint64_t CurrentCall() {
    return t_call;
}

void StopFolderIndex() {
    TheIndex().Stop();
}

}  // namespace win32::machine
