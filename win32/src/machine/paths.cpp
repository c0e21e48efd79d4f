#include "machine/paths.h"

#include "machine/code_page.h"
#include "machine/folder_index.h"
#include "machine/held_changes.h"
#include "machine/kind.h"
#include "machine/root.h"
#include "machine/short_names.h"

#include <array>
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

// A path of at most MAX_PATH characters has no more components than this.
constexpr size_t kMaxComponents = MAX_PATH / 2 + 1;

// The working folder: its drive, and its host components below the drive
// as "/a/b/c", with where each of them ends there, so that a lookup appends
// them at once.
struct Folder {
    char drive = 0;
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

// What a character of a path is, asked of every one: a table, so that one
// pass over a component finds where it ends and what it holds.
enum : uint8_t { kSeparator = 1, kInvalid = 2, kNotAscii = 4 };

constexpr std::array<uint8_t, 256> kCharClass = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = kInvalid;
    for (unsigned char c : std::string_view("<>:\"|?*")) table[c] = kInvalid;
    table['\\'] = table['/'] = kSeparator;
    for (int c = 0x80; c < 0x100; ++c) table[c] = kNotAscii;
    return table;
}();

uint8_t ClassOf(char c) {
    return kCharClass[static_cast<unsigned char>(c)];
}

// Win32 turns these names into devices in any folder; the extension and
// blanks before it do not matter. Asked of every path: compared in place.
bool IsDeviceName(std::string_view name) {
    auto is = [](std::string_view a, std::string_view upper) { return AnsiEqualNoCase(a, upper); };
    if (is(name, "CONIN$") || is(name, "CONOUT$")) return true;
    std::string_view base = name.substr(0, name.find_first_of(".:"));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    if (base.size() == 3) return is(base, "CON") || is(base, "PRN") || is(base, "AUX") || is(base, "NUL");
    if (base.size() != 4 || !(is(base.substr(0, 3), "COM") || is(base.substr(0, 3), "LPT"))) return false;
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
    // The watch on the folders of its path (WatchPath), 0 when none.
    uint64_t watch = 0;
    Kind kind = Kind::Win32;
    bool valid = false;
};

// The variables that place the machine (see Root()), as getenv gives them
// (unset reads as empty). The check runs at every lookup, and most
// environments never change: the last scan is kept with the environment's
// array of entries, and holds while that array still has the same entries
// and the variables' own entries the same text.
struct EnvironmentScan {
    static constexpr std::string_view kNames[] = {"WIN32_ROOT", "XDG_DATA_HOME", "HOME"};
    // environ's entries as scanned, ending in its null; empty before the
    // first scan.
    std::vector<const char*> entries;
    // The entry that set each variable (null when unset), and a copy of it.
    std::array<const char*, 3> from{};
    std::array<std::string, 3> texts;

    bool Holds() const {
        if (entries.empty()) return false;
        char** now = environ;
        size_t count = entries.size() - 1;
        if (!now) return count == 0;
        // Read only as far as the environment goes now: a kept entry is
        // never null, so the walk stops at the first that differs, be it
        // the environment's null.
        const char* const* kept = entries.data();
        for (size_t i = 0; i < count; ++i)
            if (now[i] != kept[i]) return false;
        if (now[count]) return false;
        for (size_t i = 0; i < from.size(); ++i)
            if (from[i] && texts[i] != from[i]) return false;
        return true;
    }

    void Scan() {
        entries.clear();
        from = {};
        for (auto& text : texts) text.clear();
        for (char** entry = environ; entry && *entry; ++entry) {
            const char* text = *entry;
            entries.push_back(text);
            if (text[0] != 'W' && text[0] != 'X' && text[0] != 'H') continue;
            std::string_view variable(text);
            for (size_t i = 0; i < from.size(); ++i) {
                std::string_view name = kNames[i];
                if (!from[i] && variable.size() > name.size() && variable[name.size()] == '=' &&
                    variable.substr(0, name.size()) == name) {
                    from[i] = text;
                    texts[i] = variable;
                }
            }
        }
        entries.push_back(nullptr);
    }
};

// Called with the cache mutex held; the values live until the next call.
std::array<std::string_view, 3> MachineVariables() {
    static EnvironmentScan* scan = new EnvironmentScan;
    if (!scan->Holds()) scan->Scan();
    std::array<std::string_view, 3> values{};
    for (size_t i = 0; i < values.size(); ++i)
        if (scan->from[i]) values[i] = std::string_view(scan->texts[i]).substr(EnvironmentScan::kNames[i].size() + 1);
    return values;
}

std::string MachineEnvironment() {
    std::string key;
    for (std::string_view value : MachineVariables()) {
        key += value;
        key += '\0';
    }
    return key;
}

// Whether the environment is still the one `key` was made of.
bool SameEnvironment(std::string_view key) {
    for (std::string_view part : MachineVariables()) {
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

// Whether the environment still places the machine where the drive was
// found: asked once per call (a copy resolves two paths).
bool SameMachineEnvironment(const DriveCache& cache) {
    thread_local uint64_t checkedCall = 0;
    thread_local unsigned checkedGeneration = 0;
    uint64_t call = CurrentCall();
    if (call != 0 && checkedCall == call && checkedGeneration == cache.generation) return true;
    if (!SameEnvironment(cache.environment)) return false;
    checkedCall = call;
    checkedGeneration = cache.generation;
    return true;
}

// Drive C as Root() finds it, or nothing. Called with the cache mutex held.
const DriveCache* VerifiedDriveC() {
    DriveCache& cache = Drive();
    struct stat st;
    if (cache.valid && SameMachineEnvironment(cache)) {
        // While no folder of its path moved or went, it is where it was.
        if (PathUnchanged(cache.watch)) return &cache;
        uint64_t watch = WatchPath(cache.normal.native());
        if (stat(cache.normal.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == cache.device &&
            st.st_ino == cache.inode) {
            cache.watch = watch;
            return &cache;
        }
    }
    cache.valid = false;
    cache.watch = 0;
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
    cache.kind = KindOf(drive->parent_path());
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
            cache->driveGeneration == drive.generation && drive.valid && SameMachineEnvironment(drive))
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
void Append(std::string& host, std::string_view name) {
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
            if (AnsiEqualNoCase(Utf8ToAnsi(name), ansi) && (!best || name < *best)) best = std::string(name);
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
    if (!best && ansi.find('~') != std::string::npos && IsShortName(ansi)) best = LongNameOf(dir, ansi);
    missing = !best;
    return best;
}

// WOW64's file system redirector, for a 32-bit program on a 64-bit
// machine: C:\WINDOWS\system32 is SysWOW64 but for the folders both kinds
// of program share, and Sysnative is the real system32. The name the second
// component of a path on C: takes, or nothing; `third` and `fourth` are
// empty when the path is shorter.
std::optional<std::string_view> Wow64SystemFolder(std::string_view first, std::string_view second,
                                                  std::string_view third, std::string_view fourth) {
    auto is = [](std::string_view a, std::string_view b) { return AnsiEqualNoCase(a, b); };
    if (!is(first, "WINDOWS")) return std::nullopt;
    if (is(second, "Sysnative")) return "system32";
    if (!is(second, "system32")) return std::nullopt;
    for (std::string_view shared : {"catroot", "catroot2", "driverstore", "logfiles", "spool"})
        if (is(third, shared)) return std::nullopt;
    if (is(third, "drivers") && is(fourth, "etc")) return std::nullopt;
    return "SysWOW64";
}

// One component of a Windows path as the caller wrote it: a part of the
// path itself, so that taking the path apart allocates nothing.
struct Part {
    const char* data;
    size_t size;
    // The kinds of character it holds (kInvalid, kNotAscii).
    uint8_t kinds;

    std::string_view text() const { return {data, size}; }
};

// A Windows path taken apart: its drive, the working folder it continues
// from, and its components less what Win32 drops.
struct WindowsPath {
    std::string_view whole;
    char drive = 0;
    // The working folder a relative path continues from, or null.
    std::shared_ptr<const Folder> base;
    // The path after its drive or prefix, still to take apart.
    std::string_view rest;
    // A \\?\ path: taken as written, without normalising.
    bool literal = false;
    // The walk may start at the working folder as checked, if no ".."
    // leaves it. Its components are host names already: the first `kept`
    // of them stay, and the path's own components follow.
    bool startIdentified = false;
    size_t kept = 0;
    // The path names a folder: it ends with a separator, or its last
    // component is nothing but dots and blanks.
    bool folder = false;
    // The last component ends the path (so it may name a device).
    bool lastIsFinal = false;
    size_t count = 0;
    // (Left uninitialised: a path has few of the many it may have.)
    Part components[kMaxComponents];

    std::string_view component(size_t i) const { return components[i].text(); }
};

// The answer for a path that names no host file, or nothing to go on.
using Refusal = std::optional<HostPath>;

// Where the path starts: \\?\C:\ and \\.\ prefixes, UNC names, a drive
// letter, or the working folder.
Refusal ParseWindowsForm(const char* windowsPath, WindowsPath& path) {
    if (!windowsPath || !*windowsPath) return Failure(ERROR_PATH_NOT_FOUND);
    std::string_view whole(windowsPath);
    // The ANSI functions take at most MAX_PATH characters.
    if (whole.size() > MAX_PATH) return Failure(ERROR_FILENAME_EXCED_RANGE);
    path.whole = whole;
    DWORD error = ERROR_SUCCESS;
    if (whole.size() >= 4 && IsSeparator(whole[0]) && IsSeparator(whole[1]) && (whole[2] == '?' || whole[2] == '.') &&
        IsSeparator(whole[3])) {
        // \\.\ names devices; \\?\ passes a path on without normalising it.
        if (whole[2] == '.') return DevicePath();
        std::string_view tail = whole.substr(4);
        if (tail.size() >= 3 && IsLetter(tail[0]) && tail[1] == ':' && tail[2] == '\\') {
            path.drive = Upper(tail[0]);
            path.rest = tail.substr(3);
            path.literal = true;
        } else if (tail.size() >= 4 && AnsiEqualNoCase(tail.substr(0, 4), "UNC\\")) {
            return Failure(ERROR_BAD_NETPATH);
        } else {
            return Failure(ERROR_PATH_NOT_FOUND);
        }
    } else if (whole.size() >= 2 && IsSeparator(whole[0]) && IsSeparator(whole[1])) {
        return Failure(ERROR_BAD_NETPATH);
    } else if (whole.size() >= 2 && IsLetter(whole[0]) && whole[1] == ':') {
        path.drive = Upper(whole[0]);
        path.rest = whole.substr(2);
        if (path.rest.empty() || !IsSeparator(path.rest[0])) {
            // "C:name" continues from the working folder when it is on C:.
            auto cwd = WorkingFolder(error);
            if (cwd && cwd->drive == path.drive) path.base = std::move(cwd);
        }
    } else {
        auto cwd = WorkingFolder(error);
        if (!cwd) return Failure(error);
        path.drive = cwd->drive;
        if (!IsSeparator(whole[0])) path.base = std::move(cwd);
        path.rest = whole;
    }
    path.startIdentified = path.base && path.base->identified;
    path.kept = path.base ? path.base->ends.size() : 0;
    path.folder = !path.rest.empty() && IsSeparator(path.rest.back());
    return std::nullopt;
}

// The components of a \\?\ path: split at backslashes only, and taken as
// they are, so that "." and ".." and empty ones are no names.
Refusal TakeLiteralComponents(WindowsPath& path) {
    std::string_view rest = path.rest;
    size_t begin = 0;
    while (begin < rest.size()) {
        size_t end = rest.find('\\', begin);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view name = rest.substr(begin, end - begin);
        if (name.empty() || name == "." || name == "..") return Failure(ERROR_INVALID_NAME);
        uint8_t kinds = 0;
        for (char c : name) kinds |= ClassOf(c);
        path.components[path.count++] = {name.data(), name.size(), static_cast<uint8_t>(kinds & ~kSeparator)};
        begin = end + 1;
    }
    return std::nullopt;
}

// The components of any other path, as Win32 normalises it: "." and ".."
// taken textually (".." may leave the working folder), the last component
// without its trailing dots and blanks, any other without one trailing dot.
Refusal TakeComponents(WindowsPath& path) {
    std::string_view rest = path.rest;
    size_t startDepth = path.kept;
    for (size_t i = 0;;) {
        while (i < rest.size() && IsSeparator(rest[i])) ++i;
        if (i == rest.size()) break;
        size_t end = i;
        uint8_t kinds = 0;
        for (; end < rest.size(); ++end) {
            uint8_t kind = ClassOf(rest[end]);
            if (kind & kSeparator) break;
            kinds |= kind;
        }
        std::string_view name = rest.substr(i, end - i);
        i = end;
        while (i < rest.size() && IsSeparator(rest[i])) ++i;
        bool last = i == rest.size() && !path.folder;
        if (name == ".") continue;
        if (name == "..") {
            if (path.count > 0)
                --path.count;
            else if (path.kept > 0)
                --path.kept;
            if (path.kept < startDepth) path.startIdentified = false;
            continue;
        }
        if (last) {
            // The last component loses its trailing dots and blanks.
            while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
            if (name.empty()) {
                path.folder = true;
                continue;
            }
            path.lastIsFinal = true;
        } else if (name.back() == '.') {
            // Any other loses one trailing dot.
            name.remove_suffix(1);
            if (name == "." || name == "..") return Failure(ERROR_INVALID_NAME);
        }
        // What trimming takes off is neither invalid nor outside ASCII.
        path.components[path.count++] = {name.data(), name.size(), kinds};
    }
    return std::nullopt;
}

// What is no path of the machine: a DOS device, a component Windows
// refuses, a drive other than C: and Z:.
Refusal RefuseWhatIsNoPath(const WindowsPath& path) {
    if (!path.literal && path.lastIsFinal && IsDeviceName(path.component(path.count - 1))) return DevicePath();
    for (size_t i = 0; i < path.count; ++i) {
        const Part& part = path.components[i];
        if (part.size > kMaxComponent || (part.kinds & kInvalid)) return Failure(ERROR_INVALID_NAME);
    }
    if (path.drive != 'C' && path.drive != 'Z') return Failure(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
}

// Where the host path starts: the drive's host folder, as text, with room
// for the rest in one allocation.
struct HostStart {
    std::string host;
    // The identity of drive C's folder, as checked just now.
    std::optional<std::pair<dev_t, ino_t>> driveIdentity;
    // The drive is that of a 64-bit machine, seen by a 32-bit program.
    bool wow64 = false;
};

Refusal MapDrive(const WindowsPath& path, bool redirected, HostStart& start) {
    size_t keptText = path.kept > 0 ? path.base->ends[path.kept - 1] : 0;
    if (path.drive == 'Z') {
        start.host.reserve(keptText + 2 * path.whole.size() + 8);
        start.host = "/";
        return std::nullopt;
    }
    std::lock_guard lock(CacheMutex());
    const DriveCache* verified = VerifiedDriveC();
    if (!verified) return Failure(ERROR_PATH_NOT_FOUND);
    start.wow64 = !redirected && Wow64(verified->kind);
    start.host.reserve(verified->drive.native().size() + keptText + 2 * path.whole.size() + 8);
    start.host.assign(verified->drive.native());
    start.driveIdentity = {verified->device, verified->inode};
    return std::nullopt;
}

// WOW64's redirection of the path's system folder. The second folder is
// renamed in place when it is the path's own; when it is one of the
// working folder's, the whole path to resolve over again from the drive.
std::optional<std::string> RedirectSystemFolder(WindowsPath& path) {
    size_t kept = path.kept;
    size_t count = path.count;
    if (kept + count < 2) return std::nullopt;
    // The path as its folders' names: first those kept of the working
    // folder (host names), then the path's own.
    auto name = [&](size_t i) -> std::string_view {
        if (i >= kept) return i - kept < count ? path.component(i - kept) : std::string_view();
        size_t begin = i == 0 ? 1 : path.base->ends[i - 1] + 1;
        return std::string_view(path.base->hostText).substr(begin, path.base->ends[i] - begin);
    };
    auto system = Wow64SystemFolder(name(0), name(1), name(2), name(3));
    if (!system) return std::nullopt;
    if (kept <= 1) {
        path.components[1 - kept] = {system->data(), system->size(), 0};
        return std::nullopt;
    }
    std::string whole = "C:";
    for (size_t i = 0; i < kept + count; ++i) {
        whole += '\\';
        if (i == 1)
            whole += *system;
        else if (i < kept)
            whole += Utf8ToAnsi(name(i));
        else
            whole += name(i);
    }
    if (path.folder) whole += '\\';
    return whole;
}

// The host name of `ansi` (whose host form is `name`) in the folder
// `host`, into `found`: from the folder index while it can answer, else
// from the folder itself. Nothing when the folder has no such entry
// (`absent`) or cannot be read. True when the index answered: the walk's
// folder is then the one asked.
bool FindEntry(FolderWalk& walk, const std::string& host, std::string_view name, std::string_view ansi,
               std::optional<std::string>& found, bool& absent) {
    if (!walk.Find(name, ansi, found)) {
        found = Lookup(host, std::string(name), std::string(ansi), absent);
        return false;
    }
    if (!found && ansi.find('~') != std::string_view::npos && IsShortName(ansi)) {
        walk.Release();
        found = LongNameOf(host, ansi);
    }
    absent = !found;
    return true;
}

// Each component after the start, through the folder index; once one is
// missing, so is the rest, which keeps the caller's case.
HostPath ResolveComponents(const WindowsPath& path, HostStart& start) {
    HostPath result;
    std::string& host = start.host;
    if (path.kept > 0) {
        std::string_view text = std::string_view(path.base->hostText).substr(0, path.base->ends[path.kept - 1]);
        if (!host.empty() && host.back() == '/') text.remove_prefix(1);
        host += text;
    }
    bool missing = false;
    std::optional<FolderWalk> walk;
    // Kept across components, so that short names reuse one buffer.
    std::string converted;
    std::optional<std::string> found;
    for (size_t i = 0; i < path.count; ++i) {
        std::string_view ansi = path.component(i);
        // The host form of the name: ANSI text that is plain ASCII is its
        // own UTF-8.
        std::string_view name = ansi;
        if (path.components[i].kinds & kNotAscii) {
            converted = AnsiToUtf8(ansi);
            name = converted;
        }
        bool last = i + 1 == path.count;
        if (missing) {
            Append(host, name);
            continue;
        }
        // The drive's folder was checked just now; any other start once.
        if (!walk && start.driveIdentity && path.kept == 0 && i == 0)
            walk.emplace(host, start.driveIdentity->first, start.driveIdentity->second);
        else if (!walk && path.startIdentified && i == 0)
            walk.emplace(host, path.base->device, path.base->inode);
        else if (!walk)
            walk.emplace(host);
        bool absent = false;
        if (FindEntry(*walk, host, name, ansi, found, absent) && last) result.folderIdentity = walk->current();
        if (!found) {
            missing = true;
            result.lastMissing = absent && last;
            Append(host, name);
            continue;
        }
        if (!last || path.folder) walk->Enter(*found, host);
        result.knownFolder = last && path.folder && walk->usable();
        Append(host, *found);
    }
    result.host = std::move(host);
    result.folder = path.folder;
    return result;
}

HostPath Resolve(const char* windowsPath, bool redirected) {
    SaveHeldChanges();
    WindowsPath path;
    if (auto refused = ParseWindowsForm(windowsPath, path)) return std::move(*refused);
    if (auto refused = path.literal ? TakeLiteralComponents(path) : TakeComponents(path)) return std::move(*refused);
    if (auto refused = RefuseWhatIsNoPath(path)) return std::move(*refused);
    HostStart start;
    if (auto refused = MapDrive(path, redirected, start)) return std::move(*refused);
    if (start.wow64)
        if (auto whole = RedirectSystemFolder(path)) return Resolve(whole->c_str(), true);
    return ResolveComponents(path, start);
}

}  // namespace

HostPath ToHostPath(const char* windowsPath) {
    return Resolve(windowsPath, false);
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
        out += Utf8ToAnsi(part.string());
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
