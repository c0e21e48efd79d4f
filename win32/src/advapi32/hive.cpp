#include "advapi32/hive.h"

#include "advapi32/names.h"
#include "machine/root.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32::advapi32 {

// ---- the tree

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

std::optional<RegFileError> ParseHive(std::string_view text, std::string_view rootPath, Key& root) {
    std::vector<RegFileKey> keys;
    if (auto error = ParseRegFile(text, false, keys)) return error;
    auto rootParts = SplitKeyPath(rootPath).value_or(std::vector<std::string>{});
    for (RegFileKey& block : keys) {
        auto parts = SplitKeyPath(block.path);
        if (!parts) return RegFileError{block.line, "the key path has an empty name in it"};
        bool inside = parts->size() >= rootParts.size() &&
                      std::equal(rootParts.begin(), rootParts.end(), parts->begin(), SameName);
        if (!inside) return RegFileError{block.line, "the key is not under " + std::string(rootPath)};
        Key* key = &root;
        for (size_t i = rootParts.size(); i < parts->size(); ++i) key = &key->Ensure((*parts)[i]);
        for (RegValue& value : block.values) key->SetValue(value.name, value.type, std::move(value.data));
    }
    return std::nullopt;
}

namespace {

void SerializeKey(const Key& key, const std::string& path, bool header, std::string& out) {
    if (header) {
        out += FormatKeyHeader(path);
        for (const RegValue& value : key.values) out += FormatValue(value);
        out += '\n';
    }
    for (const auto& sub : key.subkeys) SerializeKey(*sub, path + "\\" + sub->name, true, out);
}

}  // namespace

std::string SerializeHive(const Key& root, std::string_view rootPath) {
    std::string out(kRegFileSignature);
    out += "\n\n";
    SerializeKey(root, std::string(rootPath), !root.values.empty(), out);
    return out;
}

// ---- files

namespace {

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int Close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

// Problems with one file are told once per process: a program that keeps
// calling should not flood its user.
void ReportOnce(const std::string& what, const std::string& message) {
    static std::mutex mutex;
    static auto* told = new std::set<std::string>;
    std::lock_guard lock(mutex);
    if (told->insert(what).second) std::fprintf(stderr, "win32: %s\n", message.c_str());
}

LONG IoError(int error) {
    return error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
}

std::optional<fs::path> HivePath(HiveId id) {
    auto root = machine::Root();
    if (!root) return std::nullopt;
    return *root / HiveFileName(id);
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
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
        if (n == 0) {
            if (written) {
                unsigned long long ticks =
                    (static_cast<unsigned long long>(st.st_mtim.tv_sec) + 11644473600ULL) * 10000000ULL +
                    static_cast<unsigned long long>(st.st_mtim.tv_nsec) / 100;
                *written = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
            }
            if (auto error = ParseHive(text, HiveRootPath(id), root)) {
                root = Key{};
                ReportOnce("corrupt " + path.string(), "registry hive " + path.string() + " is corrupt at line " +
                                                           std::to_string(error->line) + ": " + error->message +
                                                           "; it is left as it is and registry calls on it fail");
                return ERROR_REGISTRY_CORRUPT;
            }
            return ERROR_SUCCESS;
        }
    } else {
        errno = EISDIR;
    }
    ReportOnce("read " + path.string(), "cannot read registry hive " + path.string() + ": " + std::strerror(errno));
    return IoError(errno);
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Old or new content, never a mix: a temporary file beside the hive is
// flushed and renamed over it, then the folder is flushed for the rename.
// Only the lock holder writes the temporary, so its name can be fixed; one
// left by a killed process is simply overwritten.
LONG SaveHiveFile(const fs::path& path, const std::string& text) {
    std::string temp = path.string() + ".new";
    int error = 0;
    {
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd.get() < 0 || !WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0 || fd.Close() != 0) error = errno;
    }
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        ReportOnce("write " + path.string(),
                   "cannot save registry hive " + path.string() + ": " + std::strerror(error));
        return IoError(error);
    }
    Fd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return ERROR_SUCCESS;
}

}  // namespace

LONG ReadHive(HiveId id, Key& root, FILETIME* written) {
    auto path = HivePath(id);
    if (!path) return ERROR_CANTOPEN;
    return ReadHiveFile(*path, id, root, written);
}

LONG UpdateHive(HiveId id, const std::function<LONG(Key& root, bool& changed)>& change) {
    auto path = HivePath(id);
    if (!path) return ERROR_CANTOPEN;
    std::string lockPath = path->string() + ".lock";
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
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
    return SaveHiveFile(*path, SerializeHive(root, HiveRootPath(id)));
}

}  // namespace win32::advapi32
