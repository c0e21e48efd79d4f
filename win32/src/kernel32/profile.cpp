// INI files: GetPrivateProfileStringA and WritePrivateProfileStringA.
//
// A write edits the file's text: the changed line is replaced where it
// stands, a new key goes after the last line of its section, a new section
// at the end, and every other line, comment and line end stays as it was.
// New lines take the file's line ends (CR LF for a new file). The file is
// replaced atomically, and writers of one machine take turns.
#include <windows.h>

#include "machine/atomic_file.h"
#include "machine/code_page.h"
#include "machine/paths.h"
#include "machine/root.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using win32::machine::AnsiEqualNoCase;

namespace {

struct Line {
    std::string text;
    std::string end;  // "\r\n", "\n", "\r", or "" for a last line without one
};

enum class Kind { kBlank, kSection, kKey, kOther };

struct Parsed {
    Kind kind = Kind::kOther;
    std::string_view name;   // of the section or the key
    std::string_view value;  // of the key
};

std::string_view Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

Parsed Parse(const Line& line) {
    std::string_view text = Trim(line.text);
    Parsed parsed;
    if (text.empty()) {
        parsed.kind = Kind::kBlank;
    } else if (text[0] == '[') {
        parsed.kind = Kind::kSection;
        size_t close = text.find(']');
        parsed.name = Trim(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else if (text[0] != ';') {
        size_t equals = text.find('=');
        if (equals != std::string_view::npos) {
            parsed.kind = Kind::kKey;
            parsed.name = Trim(text.substr(0, equals));
            parsed.value = Trim(text.substr(equals + 1));
        }
    }
    return parsed;
}

std::vector<Line> SplitLines(std::string_view data) {
    std::vector<Line> lines;
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\r' && data[i] != '\n') continue;
        size_t endLength = data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n' ? 2 : 1;
        lines.push_back({std::string(data.substr(start, i - start)), std::string(data.substr(i, endLength))});
        i += endLength - 1;
        start = i + 1;
    }
    if (start < data.size()) lines.push_back({std::string(data.substr(start)), ""});
    return lines;
}

// The lines of one section: its header (none for the lines before the
// first header, which the empty section name reaches) up to the next.
struct Range {
    bool found = false;
    std::optional<size_t> header;
    size_t begin = 0;
    size_t end = 0;
};

Range FindSection(const std::vector<Line>& lines, std::string_view section) {
    Range range;
    section = Trim(section);
    bool inside = section.empty();
    if (inside) range = {true, std::nullopt, 0, lines.size()};
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed parsed = Parse(lines[i]);
        if (parsed.kind != Kind::kSection) continue;
        if (inside) {
            range.end = i;
            return range;
        }
        if (AnsiEqualNoCase(parsed.name, section)) {
            range = {true, i, i + 1, lines.size()};
            inside = true;
        }
    }
    return range;
}

constexpr size_t kNone = static_cast<size_t>(-1);

// The line of a key in a section, or kNone.
size_t FindKey(const std::vector<Line>& lines, const Range& range, std::string_view key) {
    key = Trim(key);
    for (size_t i = range.begin; i < range.end; ++i) {
        Parsed parsed = Parse(lines[i]);
        if (parsed.kind == Kind::kKey && AnsiEqualNoCase(parsed.name, key)) return i;
    }
    return kNone;
}

// A file name without a folder is in the Windows folder.
std::string ProfilePath(LPCSTR fileName) {
    std::string name = fileName ? fileName : "win.ini";
    bool bare = name.find_first_of("\\/") == std::string::npos &&
                !(name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])));
    if (!bare) return name;
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    return std::string(windows) + "\\" + name;
}

// The whole file, or nothing with the Win32 error.
std::optional<std::string> ReadAll(const fs::path& host, DWORD& error) {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = win32::machine::PathError(host, errno);
        return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            data.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            error = win32::machine::ErrorFromErrno(errno);
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return data;
}

DWORD CopyText(std::string_view text, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    size_t length = std::min<size_t>(text.size(), size - 1);
    if (length) std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<DWORD>(length);
}

// Zero-terminated strings and one more zero; cut short, the list ends with
// two zeros and the call returns size - 2.
DWORD CopyList(const std::vector<std::string_view>& items, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::string all;
    for (auto item : items) {
        all.append(item);
        all += '\0';
    }
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        if (all.empty() && size >= 2) buffer[1] = '\0';
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

DWORD CopyDefault(LPCSTR fallback, LPSTR buffer, DWORD size) {
    std::string_view text = fallback ? fallback : "";
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return CopyText(text, buffer, size);
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

fs::path LockFile() {
    auto root = win32::machine::Root();
    return root ? *root / "profile.lock" : fs::path();
}

}  // namespace

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName) {
    std::string file = ProfilePath(lpFileName);
    auto path = win32::machine::ToHostPath(file.c_str());
    DWORD error = path.error;
    std::optional<std::string> data;
    if (!error) data = ReadAll(path.host, error);
    if (!data) {
        // Without a file there are no sections; a value gets its default.
        SetLastError(error);
        if (!lpAppName) return CopyList({}, lpReturnedString, nSize);
        return CopyDefault(lpDefault, lpReturnedString, nSize);
    }
    std::vector<Line> lines = SplitLines(*data);

    if (!lpAppName) {
        std::vector<std::string_view> sections;
        for (const auto& line : lines)
            if (Parsed parsed = Parse(line); parsed.kind == Kind::kSection) sections.push_back(parsed.name);
        return CopyList(sections, lpReturnedString, nSize);
    }
    Range range = FindSection(lines, lpAppName);
    if (!range.found) return CopyDefault(lpDefault, lpReturnedString, nSize);
    if (!lpKeyName) {
        std::vector<std::string_view> keys;
        for (size_t i = range.begin; i < range.end; ++i)
            if (Parsed parsed = Parse(lines[i]); parsed.kind == Kind::kKey && !parsed.name.empty())
                keys.push_back(parsed.name);
        return CopyList(keys, lpReturnedString, nSize);
    }
    size_t key = FindKey(lines, range, lpKeyName);
    if (key == kNone) return CopyDefault(lpDefault, lpReturnedString, nSize);
    return CopyText(Unquote(Parse(lines[key]).value), lpReturnedString, nSize);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
    if (!lpAppName) {
        // All null asks to flush a cache that the layer does not keep; that
        // call too returns FALSE.
        if (lpKeyName || lpString || lpFileName) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string file = ProfilePath(lpFileName);
    auto path = win32::machine::ToHostPath(file.c_str());
    if (path.error) {
        SetLastError(path.ChangeError());
        return FALSE;
    }

    win32::machine::FileLock lock(LockFile());
    struct stat st;
    std::optional<mode_t> mode;
    std::vector<Line> lines;
    if (stat(path.host.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        DWORD error = ERROR_SUCCESS;
        auto data = ReadAll(path.host, error);
        if (!data) {
            SetLastError(error);
            return FALSE;
        }
        mode = st.st_mode & 07777;
        lines = SplitLines(*data);
    } else if (DWORD error = win32::machine::PathError(path.host, errno); error != ERROR_FILE_NOT_FOUND) {
        SetLastError(error);
        return FALSE;
    }

    std::string end = "\r\n";
    for (const auto& line : lines)
        if (!line.end.empty()) {
            end = line.end;
            break;
        }
    Range range = FindSection(lines, lpAppName);
    size_t key = range.found && lpKeyName ? FindKey(lines, range, lpKeyName) : kNone;
    auto insert = [&](size_t at, std::string text) {
        if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = end;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), end});
    };
    std::string entry = lpKeyName ? std::string(Trim(lpKeyName)) + "=" + (lpString ? lpString : "") : "";
    if (!lpKeyName) {
        size_t first = range.header.value_or(range.begin);
        if (!range.found || first == range.end) return TRUE;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(range.end));
    } else if (!lpString) {
        if (key == kNone) return TRUE;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(key));
    } else if (key != kNone) {
        lines[key].text = std::string(Parse(lines[key]).name) + "=" + lpString;
    } else if (range.found) {
        size_t at = range.begin;
        for (size_t i = range.begin; i < range.end; ++i)
            if (Parse(lines[i]).kind != Kind::kBlank) at = i + 1;
        insert(at, entry);
    } else {
        insert(lines.size(), "[" + std::string(Trim(lpAppName)) + "]");
        insert(lines.size(), entry);
    }

    std::string text;
    for (const auto& line : lines) text += line.text + line.end;
    if (DWORD error = win32::machine::ReplaceFileContents(path.host, text, mode)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
