#include "machine/paths.h"

#include "kernel32/code_page.h"
#include "kernel32/short_names.h"
#include "machine/folder_index.h"
#include "machine/root.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32::machine {
namespace {

constexpr size_t kMaxComponent = 255;

// One component of a path from its drive's root. Components taken from the
// host working folder are host names already; the others are ANSI names as
// the caller wrote them, still to be looked up.
struct Component {
    std::string name;
    bool host = false;
};

struct Folder {
    char drive = 0;
    std::vector<Component> components;
    // For the working folder: its host components as "/a/b/c", and where
    // each of them ends there, so that a lookup appends them at once.
    std::string hostText;
    std::vector<size_t> ends;
    // For the working folder: its identity, as just checked.
    bool identified = false;
    dev_t device = 0;
    ino_t inode = 0;
};

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Asked of every character of every path: a switch, not a string search.
bool IsInvalidNameChar(unsigned char c) {
    switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
        case '?':
        case '*':
            return true;
        default:
            return c < 0x20;
    }
}

// Win32 turns these names into devices in any folder; the extension and
// blanks before it do not matter.
bool IsDeviceName(std::string_view name) {
    std::string upper = kernel32::AnsiUpper(name);
    if (upper == "CONIN$" || upper == "CONOUT$") return true;
    std::string_view base = std::string_view(upper).substr(0, upper.find_first_of(".:"));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    if (base.size() != 4 || (base.substr(0, 3) != "COM" && base.substr(0, 3) != "LPT")) return false;
    // The superscript digits of the ANSI code page count as digits here.
    unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// The part of p below base, or nothing when p is not inside base.
std::optional<fs::path> Below(const fs::path& base, const fs::path& p) {
    fs::path relative = p.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    if (relative == ".") return fs::path();
    return relative;
}

// The machine's drive C as last verified: what Root() made of the
// environment then, and the folder's identity, so that a later call only
// compares the environment and stats the folder once.
struct DriveCache {
    std::string environment;
    fs::path drive;
    fs::path normal;
    fs::path canonical;
    dev_t device = 0;
    ino_t inode = 0;
    unsigned generation = 0;
    bool valid = false;
};

std::string MachineEnvironment() {
    std::string key;
    for (const char* name : {"WIN32_ROOT", "XDG_DATA_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        key += value ? value : "";
        key += '\0';
    }
    return key;
}

// Whether the environment is still the one `key` was made of: asked per
// lookup, so without building the key again.
bool SameEnvironment(std::string_view key) {
    for (const char* name : {"WIN32_ROOT", "XDG_DATA_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        std::string_view part = value ? value : "";
        if (key.size() <= part.size() || key.substr(0, part.size()) != part || key[part.size()] != '\0') return false;
        key.remove_prefix(part.size() + 1);
    }
    return key.empty();
}

std::mutex& CacheMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

DriveCache& Drive() {
    static DriveCache* cache = new DriveCache;
    return *cache;
}

// Drive C as Root() finds it, or nothing. Called with the cache mutex held.
const DriveCache* VerifiedDriveC() {
    DriveCache& cache = Drive();
    struct stat st;
    if (cache.valid && SameEnvironment(cache.environment) && stat(cache.normal.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_dev == cache.device && st.st_ino == cache.inode)
        return &cache;
    cache.valid = false;
    ++cache.generation;
    std::string environment = MachineEnvironment();
    auto drive = DriveC();
    if (!drive || stat(drive->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    cache.environment = std::move(environment);
    cache.drive = *drive;
    cache.normal = drive->lexically_normal();
    std::error_code ec;
    cache.canonical = fs::weakly_canonical(cache.normal, ec);
    if (ec) cache.canonical = cache.normal;
    cache.device = st.st_dev;
    cache.inode = st.st_ino;
    cache.valid = true;
    return &cache;
}

// The part of a host path inside drive_c, also when it is reached through
// a symbolic link; `canonical` says the host path has none.
std::optional<fs::path> BelowDriveC(const fs::path& host, bool canonical = false) {
    std::lock_guard lock(CacheMutex());
    const DriveCache* drive = VerifiedDriveC();
    if (!drive) return std::nullopt;
    if (auto below = Below(drive->normal, host)) return below;
    if (canonical) return Below(drive->canonical, host);
    std::error_code ec;
    fs::path canonicalHost = fs::weakly_canonical(host, ec);
    if (ec || (drive->canonical == drive->normal && canonicalHost == host)) return std::nullopt;
    return Below(drive->canonical, canonicalHost);
}

// The host working folder, as getcwd gives it (without links).
std::optional<std::string> HostWorkingFolder(DWORD& error) {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) {
        error = ErrorFromErrno(errno);
        return std::nullopt;
    }
    return std::string(buffer);
}

struct WorkingCache {
    std::string host;
    dev_t device = 0;
    ino_t inode = 0;
    unsigned driveGeneration = 0;
    // Shared, not copied: asked for by every relative path.
    std::shared_ptr<const Folder> folder;
    bool valid = false;
};

// The working folder, checked by the identity of the process's current
// directory: one stat without a path, and no getcwd while it is the same
// folder. Windows lets nobody rename or remove a folder that is a process's
// current directory; a removed one is taken as changed.
std::shared_ptr<const Folder> WorkingFolder(DWORD& error) {
    static WorkingCache* cache = new WorkingCache;
    struct stat st;
    bool known = fstatat(AT_FDCWD, "", &st, AT_EMPTY_PATH) == 0 && st.st_nlink > 0;
    if (known) {
        // Whether the working folder is on C: depends on where the machine
        // is, which only the environment moves; the drive's generation
        // changes whenever the machine folder is found changed.
        std::lock_guard lock(CacheMutex());
        const DriveCache& drive = Drive();
        if (cache->valid && cache->device == st.st_dev && cache->inode == st.st_ino &&
            cache->driveGeneration == drive.generation && drive.valid && SameEnvironment(drive.environment))
            return cache->folder;
    }
    auto cwd = HostWorkingFolder(error);
    if (!cwd) return nullptr;
    fs::path normal = fs::path(*cwd).lexically_normal();
    auto made = std::make_shared<Folder>();
    Folder& folder = *made;
    fs::path relative;
    if (auto below = BelowDriveC(normal, true)) {
        folder.drive = 'C';
        relative = *below;
    } else {
        folder.drive = 'Z';
        relative = normal.relative_path();
    }
    for (const auto& part : relative) {
        if (part.empty()) continue;
        folder.components.push_back({part.string(), true});
        folder.hostText += '/';
        folder.hostText += part.string();
        folder.ends.push_back(folder.hostText.size());
    }
    std::lock_guard lock(CacheMutex());
    cache->valid = false;
    if (!known) return made;
    folder.identified = true;
    folder.device = st.st_dev;
    folder.inode = st.st_ino;
    cache->host = *cwd;
    cache->device = st.st_dev;
    cache->inode = st.st_ino;
    cache->driveGeneration = Drive().generation;
    cache->folder = made;
    cache->valid = true;
    return made;
}

// host / name, as text.
void Append(std::string& host, const std::string& name) {
    if (host.empty() || host.back() != '/') host += '/';
    host += name;
}

HostPath Failure(DWORD error) {
    HostPath result;
    result.error = error;
    return result;
}

HostPath DevicePath() {
    HostPath result = Failure(ERROR_FILE_NOT_FOUND);
    result.device = true;
    return result;
}

// The first entry of dir (in byte order, so always the same one) that
// equals the ANSI name without case, read from the folder itself.
std::optional<std::string> ScanNoCase(const fs::path& dir, const std::string& ansi) {
    std::optional<std::string> best;
    if (DIR* listing = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (kernel32::AnsiEqualNoCase(kernel32::Utf8ToAnsi(name), ansi) && (!best || name < *best))
                best = std::string(name);
        }
        closedir(listing);
    }
    return best;
}

// The host name of the entry of dir that the ANSI name means: the name as
// written when it exists, else the first that equals it without case, else
// the file with that short name. `missing` tells that dir has no such entry.
std::optional<std::string> Lookup(const fs::path& dir, const std::string& wanted, const std::string& ansi,
                                  bool& missing) {
    missing = false;
    struct stat st;
    if (lstat((dir / wanted).c_str(), &st) == 0) return wanted;
    if (errno != ENOENT) return std::nullopt;
    std::optional<std::string> best;
    if (!FindNoCase(dir, ansi, best)) best = ScanNoCase(dir, ansi);
    if (!best && ansi.find('~') != std::string::npos && kernel32::IsShortName(ansi))
        best = kernel32::LongNameOf(dir, ansi);
    missing = !best;
    return best;
}

}  // namespace

HostPath ToHostPath(const char* windowsPath) {
    if (!windowsPath || !*windowsPath) return Failure(ERROR_PATH_NOT_FOUND);
    std::string_view path(windowsPath);
    // The ANSI functions take at most MAX_PATH characters.
    if (path.size() > MAX_PATH) return Failure(ERROR_FILENAME_EXCED_RANGE);

    Folder start;
    std::shared_ptr<const Folder> base;
    std::string_view rest;
    bool literal = false;
    DWORD error = ERROR_SUCCESS;
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        IsSeparator(path[3])) {
        // \\.\ names devices; \\?\ passes a path on without normalising it.
        if (path[2] == '.') return DevicePath();
        std::string_view tail = path.substr(4);
        if (tail.size() >= 3 && IsLetter(tail[0]) && tail[1] == ':' && tail[2] == '\\') {
            start.drive = Upper(tail[0]);
            rest = tail.substr(3);
            literal = true;
        } else if (tail.size() >= 4 && kernel32::AnsiEqualNoCase(tail.substr(0, 4), "UNC\\")) {
            return Failure(ERROR_BAD_NETPATH);
        } else {
            return Failure(ERROR_PATH_NOT_FOUND);
        }
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        return Failure(ERROR_BAD_NETPATH);
    } else if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
        start.drive = Upper(path[0]);
        rest = path.substr(2);
        if (rest.empty() || !IsSeparator(rest[0])) {
            // "C:name" continues from the working folder when it is on C:.
            auto cwd = WorkingFolder(error);
            if (cwd && cwd->drive == start.drive) base = std::move(cwd);
        }
    } else {
        auto cwd = WorkingFolder(error);
        if (!cwd) return Failure(error);
        start.drive = cwd->drive;
        if (!IsSeparator(path[0])) base = std::move(cwd);
        rest = path;
    }
    // The walk may start at the working folder as checked, if no ".."
    // leaves it. Its components are host names already: the first `kept`
    // of them stay, and the path's own components follow.
    bool startIdentified = base && base->identified;
    size_t startDepth = base ? base->components.size() : 0;
    size_t kept = startDepth;

    std::vector<Component> components;
    components.reserve(16);
    bool folder = !rest.empty() && IsSeparator(rest.back());
    bool lastIsFinal = false;
    if (literal) {
        size_t begin = 0;
        while (begin < rest.size()) {
            size_t end = rest.find('\\', begin);
            if (end == std::string_view::npos) end = rest.size();
            std::string_view name = rest.substr(begin, end - begin);
            if (name.empty() || name == "." || name == "..") return Failure(ERROR_INVALID_NAME);
            components.push_back({std::string(name), false});
            begin = end + 1;
        }
    } else {
        std::vector<std::string_view> segments;
        segments.reserve(16);
        for (size_t i = 0; i < rest.size();) {
            while (i < rest.size() && IsSeparator(rest[i])) ++i;
            size_t end = i;
            while (end < rest.size() && !IsSeparator(rest[end])) ++end;
            if (end > i) segments.push_back(rest.substr(i, end - i));
            i = end;
        }
        for (size_t i = 0; i < segments.size(); ++i) {
            bool last = i + 1 == segments.size() && !folder;
            std::string_view segment = segments[i];
            if (segment == ".") continue;
            if (segment == "..") {
                if (!components.empty())
                    components.pop_back();
                else if (kept > 0)
                    --kept;
                if (kept < startDepth) startIdentified = false;
                continue;
            }
            std::string name(segment);
            if (last) {
                // The last component loses its trailing dots and blanks.
                while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
                if (name.empty()) {
                    folder = true;
                    continue;
                }
                lastIsFinal = true;
            } else if (name.back() == '.') {
                // Any other loses one trailing dot.
                name.pop_back();
                if (name == "." || name == "..") return Failure(ERROR_INVALID_NAME);
            }
            components.push_back({std::move(name), false});
        }
    }

    if (!literal && lastIsFinal && IsDeviceName(components.back().name)) return DevicePath();
    for (const auto& component : components) {
        if (component.name.size() > kMaxComponent) return Failure(ERROR_INVALID_NAME);
        for (char c : component.name)
            if (IsInvalidNameChar(static_cast<unsigned char>(c))) return Failure(ERROR_INVALID_NAME);
    }

    HostPath result;
    // Built as text, in one allocation.
    std::string host;
    host.reserve(512);
    std::optional<std::pair<dev_t, ino_t>> driveIdentity;
    if (start.drive == 'C') {
        std::lock_guard lock(CacheMutex());
        const DriveCache* drive = VerifiedDriveC();
        if (!drive) return Failure(ERROR_PATH_NOT_FOUND);
        host.assign(drive->drive.native());
        driveIdentity = {drive->device, drive->inode};
    } else if (start.drive == 'Z') {
        host = "/";
    } else {
        return Failure(ERROR_PATH_NOT_FOUND);
    }
    // Components are answered from the folder index while it can, else
    // looked up in the host folders; once one is missing, so is the rest.
    if (kept > 0) {
        std::string_view text = std::string_view(base->hostText).substr(0, base->ends[kept - 1]);
        if (!host.empty() && host.back() == '/') text.remove_prefix(1);
        host += text;
    }
    bool missing = false;
    std::optional<FolderWalk> walk;
    for (size_t i = 0; i < components.size(); ++i) {
        const Component& component = components[i];
        std::string name = kernel32::AnsiToUtf8(component.name);
        bool last = i + 1 == components.size();
        if (!missing) {
            // The drive's folder was checked just now; any other start once.
            if (!walk && driveIdentity && kept == 0 && i == 0)
                walk.emplace(host, driveIdentity->first, driveIdentity->second);
            else if (!walk && startIdentified && i == 0)
                walk.emplace(host, base->device, base->inode);
            else if (!walk)
                walk.emplace(host);
            std::optional<std::string> found;
            bool absent = false;
            if (walk->Find(name, component.name, found)) {
                if (last) result.folderIdentity = walk->current();
                if (!found && component.name.find('~') != std::string::npos && kernel32::IsShortName(component.name))
                    found = kernel32::LongNameOf(host, component.name);
                absent = !found;
            } else {
                found = Lookup(host, name, component.name, absent);
            }
            if (found)
                name = *found;
            else
                missing = true;
            result.lastMissing = absent && last;
            if (found && (!last || folder)) walk->Enter(name, host);
            result.knownFolder = found && last && folder && walk->usable();
        }
        Append(host, name);
    }
    result.host = std::move(host);
    result.folder = folder;
    return result;
}

std::string ToWindowsPath(const fs::path& host) {
    std::error_code ec;
    fs::path normal = (host.is_absolute() ? host : fs::absolute(host, ec)).lexically_normal();
    std::string out;
    fs::path relative;
    if (auto below = BelowDriveC(normal)) {
        out = "C:";
        relative = *below;
    } else {
        out = "Z:";
        relative = normal.relative_path();
    }
    for (const auto& part : relative) {
        if (part.empty()) continue;
        out += '\\';
        out += kernel32::Utf8ToAnsi(part.string());
    }
    if (out.size() == 2) out += '\\';
    return out;
}

std::optional<std::string> CurrentDirectory(DWORD& error) {
    auto cwd = HostWorkingFolder(error);
    if (!cwd) return std::nullopt;
    return ToWindowsPath(*cwd);
}

bool IsDriveRoot(const fs::path& host) {
    fs::path normal = host.lexically_normal();
    if (normal == "/") return true;
    auto below = BelowDriveC(normal);
    return below && below->empty();
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBUSY:
            return ERROR_BUSY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        default:
            return ERROR_GEN_FAILURE;
    }
}

DWORD PathError(const fs::path& host, int error) {
    if (error != ENOENT) return ErrorFromErrno(error);
    struct stat st;
    if (stat(host.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

}  // namespace win32::machine
