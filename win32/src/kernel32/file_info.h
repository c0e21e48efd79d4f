// What Windows reports of a file, from the host's view of it.
#pragma once

#include <windows.h>

#include <sys/stat.h>
#include <time.h>

namespace win32::kernel32 {

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_ARCHIVE for anything
// else (as NTFS marks every new file), and FILE_ATTRIBUTE_READONLY when the
// owner may not write it: the host's permission bits stand for the
// read-only attribute, so that it holds for every user, root included.
DWORD AttributesOf(const struct stat& st);

// What Windows reports of a symbolic link itself (lstat's st): it is a
// reparse point, a folder when it leads to one; never followed further.
DWORD AttributesOfLink(const char* host);

// The attributes of the entry at host as GetFileAttributesA and a search
// see it: a link as a link. False when nothing is there; *st is lstat's.
bool EntryAttributes(const char* host, struct stat* st, DWORD* attributes);

// The reparse tag Windows gives a symbolic link.
constexpr DWORD kSymlinkReparseTag = 0xA000000C;

// Whether the host file carries the read-only attribute.
bool IsReadOnly(const struct stat& st);

// A host time as a FILETIME (100 ns units since 1601).
FILETIME ToFileTime(const struct timespec& time);

}  // namespace win32::kernel32
