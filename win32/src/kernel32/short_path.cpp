// GetShortPathNameA: the path as written, with each component that is not
// a valid 8.3 name replaced by its file's short name. Components that are
// valid 8.3 names stay as written, case included, and so do the drive,
// the separators and "." and "..".
#include <windows.h>

#include "machine/code_page.h"
#include "machine/paths.h"
#include "machine/short_names.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

DWORD WINAPI GetShortPathNameA(LPCSTR lpszLongPath, LPSTR lpszShortPath, DWORD cchBuffer) {
    if (!lpszLongPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string_view path(lpszLongPath);
    if (path.empty()) {
        SetLastError(ERROR_BAD_PATHNAME);
        return 0;
    }
    auto whole = win32::machine::ToHostPath(lpszLongPath);
    if (whole.error) {
        SetLastError(whole.error);
        return 0;
    }
    // Every component must exist; a missing folder counts as the file
    // that is not found.
    struct stat st;
    if (stat(whole.host.c_str(), &st) != 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND
                                                         : win32::machine::ErrorFromErrno(errno));
        return 0;
    }

    std::string out;
    size_t i = 0;
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == '?' && IsSeparator(path[3]))
        i = 4;
    if (path.size() >= i + 2 && IsLetter(path[i]) && path[i + 1] == ':') i += 2;
    out.assign(path.substr(0, i));
    while (i < path.size()) {
        if (IsSeparator(path[i])) {
            out += path[i++];
            continue;
        }
        size_t end = i;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        std::string_view component = path.substr(i, end - i);
        // Dots and blanks alone name no entry of their own.
        if (component.find_first_not_of(". ") == std::string_view::npos || win32::machine::IsShortName(component)) {
            out.append(component);
        } else {
            std::string prefix(path.substr(0, end));
            auto host = win32::machine::ToHostPath(prefix.c_str());
            std::filesystem::path hostPath = host.host;
            if (host.error || hostPath.filename().empty()) {
                SetLastError(host.error ? host.error : ERROR_FILE_NOT_FOUND);
                return 0;
            }
            std::string name = hostPath.filename().string();
            std::string shortName = win32::machine::ShortNames(hostPath.parent_path(), {name})[0];
            out += shortName.empty() ? win32::machine::Utf8ToAnsi(name) : shortName;
        }
        i = end;
    }

    auto length = static_cast<DWORD>(out.size());
    if (!lpszShortPath || cchBuffer <= length) return length + 1;
    std::memcpy(lpszShortPath, out.c_str(), length + 1);
    return length;
}
