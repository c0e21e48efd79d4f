#include "advapi32/hive.h"

#include "advapi32/names.h"
#include "machine/atomic_file.h"
#include "machine/held_changes.h"
#include "machine/root.h"
#include "machine/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32::advapi32 {

// ---- the tree

Key::~Key() {
    std::vector<std::unique_ptr<Key>> pending = std::move(subkeys);
    while (!pending.empty()) {
        std::unique_ptr<Key> key = std::move(pending.back());
        pending.pop_back();
        for (auto& sub : key->subkeys) pending.push_back(std::move(sub));
        key->subkeys.clear();
    }
}

Key* Key::Find(std::string_view subkey) const {
    auto it = std::lower_bound(
        subkeys.begin(), subkeys.end(), subkey,
        [](const std::unique_ptr<Key>& k, std::string_view n) { return CompareNames(k->name, n) < 0; });
    return it != subkeys.end() && SameName((*it)->name, subkey) ? it->get() : nullptr;
}

Key& Key::Ensure(std::string_view subkey, bool* created) {
    auto it = std::lower_bound(
        subkeys.begin(), subkeys.end(), subkey,
        [](const std::unique_ptr<Key>& k, std::string_view n) { return CompareNames(k->name, n) < 0; });
    bool found = it != subkeys.end() && SameName((*it)->name, subkey);
    if (created) *created = !found;
    if (found) return **it;
    auto key = std::make_unique<Key>();
    key->name = std::string(subkey);
    return **subkeys.insert(it, std::move(key));
}

bool Key::Remove(std::string_view subkey) {
    auto it = std::find_if(subkeys.begin(), subkeys.end(), [&](auto& k) { return SameName(k->name, subkey); });
    if (it == subkeys.end()) return false;
    subkeys.erase(it);
    return true;
}

RegValue* Key::FindValue(std::string_view valueName) {
    for (RegValue& value : values)
        if (SameName(value.name, valueName)) return &value;
    return nullptr;
}

bool Key::SetValue(std::string_view valueName, DWORD type, std::vector<BYTE> data) {
    if (RegValue* value = FindValue(valueName)) {
        if (value->type == type && value->data == data) return false;
        value->type = type;
        value->data = std::move(data);
        return true;
    }
    values.push_back(RegValue{std::string(valueName), type, std::move(data)});
    return true;
}

bool Key::RemoveValue(std::string_view valueName) {
    auto it = std::find_if(values.begin(), values.end(), [&](auto& v) { return SameName(v.name, valueName); });
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

// ---- text

const char* HiveFileName(HiveId id) {
    switch (id) {
        case HiveId::System:
            return "system.reg";
        case HiveId::User:
            return "user.reg";
        case HiveId::UserDefault:
            return "userdef.reg";
    }
    return "";
}

const char* HiveRootPath(HiveId id) {
    switch (id) {
        case HiveId::System:
            return "HKEY_LOCAL_MACHINE";
        case HiveId::User:
            return "HKEY_CURRENT_USER";
        case HiveId::UserDefault:
            return "HKEY_USERS\\.DEFAULT";
    }
    return "";
}

std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    while (true) {
        size_t slash = path.find('\\');
        std::string_view part = path.substr(0, slash);
        if (part.empty()) return std::nullopt;
        parts.emplace_back(part);
        if (slash == std::string_view::npos) return parts;
        path.remove_prefix(slash + 1);
    }
}

size_t HiveRootDepth(HiveId id) {
    return id == HiveId::UserDefault ? 1 : 0;
}

std::optional<std::string> KeyPathProblem(const std::vector<std::string>& path, size_t rootDepth) {
    for (const std::string& name : path)
        if (name.size() > kMaxKeyNameLength)
            return "a key name is longer than " + std::to_string(kMaxKeyNameLength) + " characters";
    if (rootDepth + path.size() > kMaxKeyDepth)
        return "the key lies deeper than " + std::to_string(kMaxKeyDepth) + " levels";
    return std::nullopt;
}

namespace {

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = FoldName(c);
    return folded;
}

// Finds sub keys and values by name in constant time while a hive is read,
// so that a key with many sub keys or values, or a key that comes back in
// many blocks, costs no more than its text. Sub keys are put in order once,
// at the end.
class TreeBuilder {
  public:
    explicit TreeBuilder(Key& root) : root_(root) {}

    Key& Child(Key& parent, std::string_view name) {
        std::string id = Id(parent, name);
        auto [it, added] = children_.try_emplace(std::move(id), nullptr);
        if (added) {
            auto key = std::make_unique<Key>();
            key->name = std::string(name);
            it->second = key.get();
            parent.subkeys.push_back(std::move(key));
        }
        return *it->second;
    }

    void SetValue(Key& key, RegValue value) {
        auto [it, added] = values_.try_emplace(Id(key, value.name), key.values.size());
        if (added) {
            key.values.push_back(std::move(value));
            return;
        }
        // As Key::SetValue: the name keeps its first case and its place.
        RegValue& old = key.values[it->second];
        old.type = value.type;
        old.data = std::move(value.data);
    }

    // Sorts every key's sub keys as Windows enumerates them.
    void Finish() {
        std::vector<Key*> pending{&root_};
        while (!pending.empty()) {
            Key* key = pending.back();
            pending.pop_back();
            std::sort(key->subkeys.begin(), key->subkeys.end(),
                      [](const auto& a, const auto& b) { return CompareNames(a->name, b->name) < 0; });
            for (auto& sub : key->subkeys) pending.push_back(sub.get());
        }
    }

  private:
    static std::string Id(const Key& parent, std::string_view name) {
        const Key* at = &parent;
        std::string id(reinterpret_cast<const char*>(&at), sizeof at);
        id += Folded(name);
        return id;
    }

    Key& root_;
    std::unordered_map<std::string, Key*> children_;
    std::unordered_map<std::string, size_t> values_;
};

}  // namespace

namespace {

// The names of a key path as views into it; false when one is empty. Names
// are short, so a plain loop beats a search call per name.
// More than `most` names are not split off: such a path is too deep anyway.
bool SplitInto(std::string_view path, std::vector<std::string_view>& parts, size_t most = kMaxKeyDepth + 8) {
    parts.clear();
    size_t start = 0;
    for (size_t i = 0; i <= path.size() && parts.size() <= most; ++i) {
        if (i < path.size() && path[i] != '\\') continue;
        if (i == start) return false;
        parts.push_back(path.substr(start, i - start));
        start = i + 1;
    }
    return true;
}

}  // namespace

std::optional<RegFileError> ParseHive(std::string_view text, std::string_view rootPath, Key& root) {
    std::vector<RegFileKey> keys;
    if (auto error = ParseRegFile(text, false, keys)) return error;
    if (text.back() != '\n')
        return RegFileError{static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1,
                            "the file ends inside a line: it was cut short"};
    std::vector<std::string_view> rootParts;
    SplitInto(rootPath, rootParts);
    const size_t rootDepth = rootParts.size() - 1;
    TreeBuilder tree(root);
    // A hive lists a key's sub keys right after it, so each block shares
    // most of its path with the one before: the keys of that part are
    // taken from the last block rather than looked up again.
    std::vector<std::string_view> parts, last;
    std::vector<Key*> lastKeys;  // lastKeys[i]: the key of last[0..i]
    for (RegFileKey& block : keys) {
        if (!SplitInto(block.path, parts)) return RegFileError{block.line, "the key path has an empty name in it"};
        bool inside =
            parts.size() >= rootParts.size() && std::equal(rootParts.begin(), rootParts.end(), parts.begin(), SameName);
        if (!inside) return RegFileError{block.line, "the key is not under " + std::string(rootPath)};
        parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()));
        for (std::string_view name : parts)
            if (name.size() > kMaxKeyNameLength)
                return RegFileError{block.line,
                                    "a key name is longer than " + std::to_string(kMaxKeyNameLength) + " characters"};
        if (rootDepth + parts.size() > kMaxKeyDepth)
            return RegFileError{block.line, "the key lies deeper than " + std::to_string(kMaxKeyDepth) + " levels"};
        size_t shared = 0;
        while (shared < parts.size() && shared < last.size() && SameName(parts[shared], last[shared])) ++shared;
        lastKeys.resize(shared);
        Key* key = shared ? lastKeys.back() : &root;
        for (size_t i = shared; i < parts.size(); ++i) {
            key = &tree.Child(*key, parts[i]);
            lastKeys.push_back(key);
        }
        last.swap(parts);
        for (RegValue& value : block.values) tree.SetValue(*key, std::move(value));
    }
    tree.Finish();
    return std::nullopt;
}

std::string SerializeHive(const Key& root, std::string_view rootPath) {
    std::string out(kRegFileSignature);
    out += "\n\n";
    std::string path(rootPath);
    auto write = [&](const Key& key) {
        AppendKeyHeader(out, path);
        for (const RegValue& value : key.values) AppendValue(out, value);
        out += '\n';
    };
    if (!root.values.empty()) write(root);
    // Depth first, in the order of the sub keys, with a stack of our own.
    struct Level {
        const Key* key;
        size_t next;
        size_t pathLength;
    };
    std::vector<Level> stack{{&root, 0, path.size()}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.key->subkeys.size()) {
            stack.pop_back();
            continue;
        }
        const Key& sub = *level.key->subkeys[level.next++];
        path.resize(level.pathLength);
        path += '\\';
        path += sub.name;
        write(sub);
        stack.push_back({&sub, 0, path.size()});
    }
    return out;
}

// ---- files

namespace {

using Fd = machine::UniqueFd;

// A problem with a file is told once per process: a program that keeps
// calling should not flood its user. Another problem with the same file (a
// corrupt hive mended and broken again elsewhere) is told again.
void ReportOnce(const std::string& what, const std::string& message) {
    static std::mutex mutex;
    static auto* told = new std::map<std::string, std::string>;
    std::lock_guard lock(mutex);
    std::string& last = (*told)[what];
    if (last == message) return;
    last = message;
    std::fprintf(stderr, "win32: %s\n", message.c_str());
}

LONG IoError(int error) {
    return error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
}

std::optional<fs::path> HivePath(HiveId id) {
    auto root = machine::Root();
    if (!root) return std::nullopt;
    return *root / HiveFileName(id);
}

// A copy of a tree, made with a stack of our own.
void CopyTree(const Key& from, Key& to) {
    to = Key{};
    to.name = from.name;
    to.values = from.values;
    std::vector<std::pair<const Key*, Key*>> pending{{&from, &to}};
    while (!pending.empty()) {
        auto [source, copy] = pending.back();
        pending.pop_back();
        copy->subkeys.reserve(source->subkeys.size());
        for (const auto& sub : source->subkeys) {
            auto key = std::make_unique<Key>();
            key->name = sub->name;
            key->values = sub->values;
            pending.emplace_back(sub.get(), key.get());
            copy->subkeys.push_back(std::move(key));
        }
    }
}

// The text of each hive file this process last read or wrote, with its
// tree: a call that finds the same text (compared byte for byte) copies the
// tree rather than parsing it again.
class ParsedHives {
  public:
    bool Find(const fs::path& path, const std::string& text, Key& root) {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.path != path || entry.text != text) continue;
            CopyTree(entry.tree, root);
            return true;
        }
        return false;
    }
    void Keep(const fs::path& path, std::string text, const Key& root) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path == path; });
        if (it == entries_.end()) {
            if (entries_.size() >= 4) entries_.erase(entries_.begin());
            it = entries_.insert(entries_.end(), Entry{path, {}, {}});
        }
        it->text = std::move(text);
        CopyTree(root, it->tree);
    }

  private:
    struct Entry {
        fs::path path;
        std::string text;
        Key tree;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

ParsedHives& Parsed() {
    static auto* parsed = new ParsedHives;
    return *parsed;
}

FILETIME FileTimeOf(const struct timespec& when) {
    unsigned long long ticks = (static_cast<unsigned long long>(when.tv_sec) + 11644473600ULL) * 10000000ULL +
                               static_cast<unsigned long long>(when.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

LONG ReadHiveFile(const fs::path& path, HiveId id, Key& root, FILETIME* written) {
    root = Key{};
    if (written) *written = FILETIME{0, 0};
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return ERROR_SUCCESS;
        ReportOnce("read " + path.string(), "cannot read registry hive " + path.string() + ": " + std::strerror(errno));
        return IoError(errno);
    }
    struct stat st;
    std::string text;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        text.reserve(static_cast<size_t>(std::min<off_t>(st.st_size, off_t{1} << 28)));
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
        if (n == 0) {
            if (written) *written = FileTimeOf(st.st_mtim);
            if (Parsed().Find(path, text, root)) return ERROR_SUCCESS;
            if (auto error = ParseHive(text, HiveRootPath(id), root)) {
                root = Key{};
                ReportOnce("corrupt " + path.string(), "registry hive " + path.string() + " is corrupt at line " +
                                                           std::to_string(error->line) + ": " + error->message +
                                                           "; it is left as it is and registry calls on it fail");
                return ERROR_REGISTRY_CORRUPT;
            }
            Parsed().Keep(path, std::move(text), root);
            return ERROR_SUCCESS;
        }
    } else {
        errno = EISDIR;
    }
    ReportOnce("read " + path.string(), "cannot read registry hive " + path.string() + ": " + std::strerror(errno));
    return IoError(errno);
}

// Old or new content, never a mix, and never written through a link: see
// ReplaceFile.
LONG SaveHiveFile(const fs::path& path, const std::string& text) {
    // Earlier versions of the layer left this name when they were killed;
    // once a process has removed it, only such a version makes it again.
    {
        static std::mutex mutex;
        static auto* cleared = new std::set<std::string>;
        std::lock_guard lock(mutex);
        if (cleared->insert(path.string()).second) ::unlink((path.string() + ".new").c_str());
    }
    if (int error = machine::ReplaceFile(path, text)) {
        ReportOnce("write " + path.string(),
                   "cannot save registry hive " + path.string() + ": " + std::strerror(error));
        return IoError(error);
    }
    return ERROR_SUCCESS;
}

// ---- changes held in memory

// After a change is saved, the hive's lock and tree stay with the process:
// the next changes in a burst edit the tree in memory, and reads take it
// from there. The first change of a burst is always saved at once, so a
// hive that cannot be written still fails the call that changes it.
// Everything held is saved (and the lock let go) by SaveHeldChanges, which
// the layer calls before anything else another process could see, and
// before a fork or the process's end. A hive file replaced meanwhile by
// something that ignores the lock is read again, and what was held but not
// saved is lost to it, as it would be to a writer that came a moment later.
struct HeldHive {
    HiveId id;
    fs::path path;
    Fd lock;
    Key root;
    bool unsaved = false;
    FILETIME written{0, 0};
    // The file as this process last saved it, to notice another writer.
    struct stat saved{};
};

std::recursive_mutex& HeldMutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

std::optional<HeldHive>& Held() {
    static auto* held = new std::optional<HeldHive>;
    return *held;
}

// Forgets the tree and lets the lock go.
void LetGo() {
    Held().reset();
    machine::heldChangesSaver.store(nullptr, std::memory_order_release);
}

// The held tree of that file, while the file is still the one this process
// saved last; otherwise what was held is let go.
HeldHive* HeldFor(const fs::path& path) {
    std::optional<HeldHive>& held = Held();
    if (!held || held->path != path) return nullptr;
    struct stat st;
    const struct stat& was = held->saved;
    if (::stat(path.c_str(), &st) == 0 && st.st_dev == was.st_dev && st.st_ino == was.st_ino &&
        st.st_size == was.st_size && st.st_mtim.tv_sec == was.st_mtim.tv_sec &&
        st.st_mtim.tv_nsec == was.st_mtim.tv_nsec)
        return &*held;
    LetGo();
    return nullptr;
}

void SaveHeldNow() { SaveHeldHive(); }

// Keeps the lock and the tree just saved to that file.
void Hold(HiveId id, const fs::path& path, Fd lock, Key root) {
    static bool registered = [] {
        pthread_atfork(SaveHeldNow, nullptr, nullptr);
        std::atexit(SaveHeldNow);
        return true;
    }();
    (void)registered;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;  // the lock goes with `lock`
    HeldHive& held = Held().emplace();
    held.id = id;
    held.path = path;
    held.lock = std::move(lock);
    held.root = std::move(root);
    held.written = FileTimeOf(st.st_mtim);
    held.saved = st;
    machine::heldChangesSaver.store(SaveHeldNow, std::memory_order_release);
}

}  // namespace

LONG ReadHive(HiveId id, Key& root, FILETIME* written) {
    auto path = HivePath(id);
    if (!path) return ERROR_CANTOPEN;
    std::lock_guard guard(HeldMutex());
    if (HeldHive* held = HeldFor(*path)) {
        CopyTree(held->root, root);
        if (written) *written = held->written;
        return ERROR_SUCCESS;
    }
    return ReadHiveFile(*path, id, root, written);
}

namespace {

// A hive file without its owner's write bit is a hive loaded read-only:
// read, never changed (for root too, as the read-only attribute holds).
bool ReadOnly(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

}  // namespace

LONG UpdateHive(HiveId id, const std::function<LONG(Key& root, bool& changed)>& change) {
    auto path = HivePath(id);
    if (!path) return ERROR_CANTOPEN;
    std::lock_guard guard(HeldMutex());
    if (HeldHive* held = HeldFor(*path)) {
        // A change that fails leaves the tree as it was.
        Key root;
        CopyTree(held->root, root);
        bool changed = false;
        if (LONG result = change(root, changed); result != ERROR_SUCCESS || !changed) return result;
        if (ReadOnly(held->path)) return ERROR_ACCESS_DENIED;
        held->root = std::move(root);
        held->unsaved = true;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        held->written = FileTimeOf(now);
        return ERROR_SUCCESS;
    }
    // Another hive's lock is let go before this one is taken.
    SaveHeldHive();
    std::string lockPath = path->string() + ".lock";
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (lock.get() < 0) {
        int error = errno;
        ReportOnce("lock " + lockPath, "cannot open registry lock " + lockPath + ": " + std::strerror(error));
        return IoError(error);
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            int error = errno;
            ReportOnce("lock " + lockPath, "cannot lock registry hive " + path->string() + ": " + std::strerror(error));
            return IoError(error);
        }
    }
    Key root;
    if (LONG result = ReadHiveFile(*path, id, root, nullptr); result != ERROR_SUCCESS) return result;
    bool changed = false;
    if (LONG result = change(root, changed); result != ERROR_SUCCESS || !changed) return result;
    if (ReadOnly(*path)) return ERROR_ACCESS_DENIED;
    std::string text = SerializeHive(root, HiveRootPath(id));
    if (LONG result = SaveHiveFile(*path, text); result != ERROR_SUCCESS) return result;
    Parsed().Keep(*path, std::move(text), root);
    Hold(id, *path, std::move(lock), std::move(root));
    return ERROR_SUCCESS;
}

LONG SaveHeldHive() {
    std::lock_guard guard(HeldMutex());
    std::optional<HeldHive>& held = Held();
    LONG result = ERROR_SUCCESS;
    if (held && held->unsaved) {
        std::string text = SerializeHive(held->root, HiveRootPath(held->id));
        result = SaveHiveFile(held->path, text);
        if (result == ERROR_SUCCESS) Parsed().Keep(held->path, std::move(text), held->root);
    }
    LetGo();
    return result;
}

}  // namespace win32::advapi32
