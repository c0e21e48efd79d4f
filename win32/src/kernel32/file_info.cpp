#include "kernel32/file_info.h"

#include <cstdint>

namespace win32::kernel32 {

bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

DWORD AttributesOf(const struct stat& st) {
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnly(st)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

DWORD AttributesOfLink(const char* host) {
    struct stat target;
    bool folder = stat(host, &target) == 0 && S_ISDIR(target.st_mode);
    return (folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE) | FILE_ATTRIBUTE_REPARSE_POINT;
}

bool EntryAttributes(const char* host, struct stat* st, DWORD* attributes) {
    if (lstat(host, st) != 0) return false;
    *attributes = S_ISLNK(st->st_mode) ? AttributesOfLink(host) : AttributesOf(*st);
    return true;
}

FILETIME ToFileTime(const struct timespec& time) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    int64_t ticks = (static_cast<int64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000 + time.tv_nsec / 100;
    if (ticks < 0) ticks = 0;
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return result;
}

}  // namespace win32::kernel32
