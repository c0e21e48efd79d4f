// FindFirstFileA, FindNextFileA, FindClose. A search lists its folder when
// it starts, in NTFS order ("." and ".." first, then by upper-case name),
// and matches the last component's wildcards as Windows does: against the
// long name and the short name, without case, with the DOS meanings of
// '*' before a dot, '?' and a dot before a wildcard or at the end.
#include <windows.h>

#include "kernel32/file_info.h"
#include "machine/code_page.h"
#include "machine/paths.h"
#include "machine/short_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using win32::machine::AnsiUpper;
using win32::machine::Utf8ToAnsi;

namespace {

// The DOS wildcards a pattern turns into.
constexpr char kDosStar = '<';  // any characters, up to the name's last dot
constexpr char kDosQm = '>';    // one character, or none at a dot or the end
constexpr char kDosDot = '"';   // a dot, or nothing at the end

std::string Translate(std::string_view pattern) {
    if (pattern == "*.*") return "*";
    std::string out(pattern);
    for (size_t i = 0; i < out.size(); ++i) {
        char next = i + 1 < out.size() ? out[i + 1] : '\0';
        if (out[i] == '?')
            out[i] = kDosQm;
        else if (out[i] == '.' && (next == '?' || next == '*' || next == '\0'))
            out[i] = kDosDot;
        else if (out[i] == '*' && next == '.')
            out[i] = kDosStar;
    }
    return out;
}

class Matcher {
  public:
    Matcher(std::string_view pattern, std::string_view name)
        : pattern_(pattern), name_(name), lastDot_(name.rfind('.')), memo_((pattern.size() + 1) * (name.size() + 1)) {}

    bool Match() { return At(0, 0); }

  private:
    bool At(size_t p, size_t n) {
        signed char& memo = memo_[p * (name_.size() + 1) + n];
        if (memo == 0) memo = Compute(p, n) ? 1 : -1;
        return memo > 0;
    }

    bool Compute(size_t p, size_t n) {
        if (p == pattern_.size()) return n == name_.size();
        bool more = n < name_.size();
        switch (pattern_[p]) {
            case '*':
                return At(p + 1, n) || (more && At(p, n + 1));
            case kDosStar:
                return At(p + 1, n) || (more && n != lastDot_ && At(p, n + 1));
            case kDosQm:
                if (more && name_[n] != '.') return At(p + 1, n + 1);
                while (p < pattern_.size() && pattern_[p] == kDosQm) ++p;
                return At(p, n);
            case kDosDot:
                if (more && name_[n] == '.') return At(p + 1, n + 1);
                return !more && At(p + 1, n);
            default:
                return more && AnsiUpper(pattern_[p]) == AnsiUpper(name_[n]) && At(p + 1, n + 1);
        }
    }

    std::string_view pattern_;
    std::string_view name_;
    size_t lastDot_;
    std::vector<signed char> memo_;
};

struct Search {
    std::vector<WIN32_FIND_DATAA> found;
    size_t next = 0;
};

struct Searches {
    std::mutex mutex;
    std::map<HANDLE, std::unique_ptr<Search>> open;
    uintptr_t nextHandle = 0x10000;
};

Searches& TheSearches() {
    static Searches* searches = new Searches;
    return *searches;
}

bool Fill(const fs::path& host, const std::string& ansi, const std::string& shortName, WIN32_FIND_DATAA& data) {
    struct stat st;
    DWORD attributes;
    if (!win32::kernel32::EntryAttributes(host.c_str(), &st, &attributes)) return false;
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = attributes;
    // A link has no size of its own, and names its kind in the first reserved field.
    if (S_ISLNK(st.st_mode)) data.dwReserved0 = win32::kernel32::kSymlinkReparseTag;
    data.ftCreationTime = win32::kernel32::ToFileTime(st.st_ctim);
    data.ftLastAccessTime = win32::kernel32::ToFileTime(st.st_atim);
    data.ftLastWriteTime = win32::kernel32::ToFileTime(st.st_mtim);
    if (S_ISREG(st.st_mode)) {
        auto size = static_cast<uint64_t>(st.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    std::snprintf(data.cFileName, sizeof data.cFileName, "%s", ansi.c_str());
    std::snprintf(data.cAlternateFileName, sizeof data.cAlternateFileName, "%s", shortName.c_str());
    return true;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// The folder a search looks in, as the caller wrote it, and the pattern
// its names are matched against: the last component, which may not hold
// the characters Windows refuses in a name.
bool SplitSearchPath(std::string_view text, std::string& folderText, std::string_view& pattern) {
    if (text.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    if (text.size() > MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
    size_t split = text.find_last_of("\\/");
    if (split != std::string_view::npos) {
        folderText = text.substr(0, split + 1);
        pattern = text.substr(split + 1);
    } else if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
        folderText = text.substr(0, 2);
        pattern = text.substr(2);
    } else {
        folderText = ".";
        pattern = text;
    }
    for (char c : pattern)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|", c)) return Fail(ERROR_INVALID_NAME);
    return true;
}

// The host folder to search, which must be one. A pattern with nothing in
// it, or a device name without wildcards, finds nothing.
bool FindFolder(const std::string& folderText, std::string_view pattern, LPCSTR whole, std::string& host) {
    auto folder = win32::machine::ToHostPath(folderText.c_str());
    if (folder.error) return Fail(folder.error);
    struct stat st;
    if (stat(folder.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    if (pattern.empty() ||
        (pattern.find_first_of("*?") == std::string_view::npos && win32::machine::ToHostPath(whole).device))
        return Fail(ERROR_FILE_NOT_FOUND);
    host = std::move(folder.host);
    return true;
}

struct Entry {
    std::string host;
    std::string ansi;
    std::string shortName;
};

// The entries of a host folder with their ANSI and short names, in NTFS
// order: "." and ".." first (but in a drive's root), then by upper-case
// name.
bool ListInNtfsOrder(const std::string& folder, std::vector<Entry>& entries) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (!listing) return Fail(win32::machine::PathError(folder, errno));
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(listing);
    std::vector<std::string> shortNames = win32::machine::ShortNames(folder, names);
    for (size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], Utf8ToAnsi(names[i]), shortNames[i]});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        std::string ua = AnsiUpper(a.ansi), ub = AnsiUpper(b.ansi);
        return ua != ub ? ua < ub : a.host < b.host;
    });
    if (!win32::machine::IsDriveRoot(folder)) {
        entries.insert(entries.begin(), {Entry{".", ".", ""}, Entry{"..", "..", ""}});
    }
    return true;
}

// What the search finds: the entries whose long or short name matches the
// pattern, as they are now.
std::unique_ptr<Search> Matching(const std::string& folder, const std::vector<Entry>& entries,
                                 std::string_view pattern) {
    std::string translated = Translate(pattern);
    auto search = std::make_unique<Search>();
    for (const auto& entry : entries) {
        bool matches = Matcher(translated, entry.ansi).Match() ||
                       (!entry.shortName.empty() && Matcher(translated, entry.shortName).Match());
        WIN32_FIND_DATAA data;
        if (matches && Fill(fs::path(folder) / entry.host, entry.ansi, entry.shortName, data))
            search->found.push_back(data);
    }
    return search;
}

// The handle of a new search, whose first entry the caller has.
HANDLE Open(std::unique_ptr<Search> search) {
    search->next = 1;
    Searches& searches = TheSearches();
    std::lock_guard lock(searches.mutex);
    auto handle = reinterpret_cast<HANDLE>(searches.nextHandle);
    searches.nextHandle += 4;
    searches.open[handle] = std::move(search);
    return handle;
}

}  // namespace

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string folderText, folder;
    std::string_view pattern;
    std::vector<Entry> entries;
    if (!SplitSearchPath(lpFileName ? lpFileName : "", folderText, pattern) ||
        !FindFolder(folderText, pattern, lpFileName, folder) || !ListInNtfsOrder(folder, entries))
        return INVALID_HANDLE_VALUE;
    auto search = Matching(folder, entries, pattern);
    if (search->found.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = search->found[0];
    return Open(std::move(search));
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    Searches& searches = TheSearches();
    std::lock_guard lock(searches.mutex);
    auto it = searches.open.find(hFindFile);
    if (it == searches.open.end() || !lpFindFileData) {
        SetLastError(it == searches.open.end() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Search& search = *it->second;
    if (search.next >= search.found.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *lpFindFileData = search.found[search.next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
    Searches& searches = TheSearches();
    std::lock_guard lock(searches.mutex);
    if (searches.open.erase(hFindFile) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
