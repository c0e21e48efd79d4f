// Windows paths of the machine and the host paths they stand for.
//
// C:\ is the machine's drive_c and Z:\ the host's /. Paths are resolved as
// Win32 does before it asks the file system: both \ and / separate, relative
// paths start at the current directory, "." and ".." are taken textually,
// trailing dots and blanks of the last component are dropped. Components are
// matched without case: one that does not exist as written is looked up
// among its folder's entries without case, then among the short names
// given out in that folder; what is still missing keeps the caller's case.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <sys/types.h>

namespace win32::machine {

struct HostPath {
    // The host path; empty when error is set. Text, not a path: most callers
    // only pass it to a system call, and taking it apart costs more than
    // the lookup.
    std::string host;
    // ERROR_SUCCESS, or why the path cannot name a host file:
    //  ERROR_INVALID_NAME         a component Windows refuses (<>:"|?* or a
    //                             control character, over 255 characters)
    //  ERROR_FILENAME_EXCED_RANGE more than MAX_PATH characters
    //  ERROR_PATH_NOT_FOUND       empty, a drive other than C: and Z:, or C:
    //                             when the machine folder is unusable
    //  ERROR_BAD_NETPATH          a UNC path (the machine has no network)
    //  ERROR_FILE_NOT_FOUND       a DOS device (see device)
    DWORD error = ERROR_SUCCESS;
    // The path names a DOS device: CON, PRN, AUX, NUL, COM1-9, LPT1-9 (with
    // any extension), CONIN$, CONOUT$, or anything under \\.\. The machine
    // has no devices, so such a path never reaches the host; a function that
    // reads treats it as a missing file (ERROR_FILE_NOT_FOUND), one that
    // creates or changes refuses it (ERROR_ACCESS_DENIED).
    bool device = false;
    // The error of a function that creates or changes the file named.
    DWORD ChangeError() const { return device ? ERROR_ACCESS_DENIED : error; }
    // The path ended with a separator (a folder was meant).
    bool folder = false;
    // Every folder on the way was there and the last component was not:
    // what a stat of host would say with ENOENT, without asking again.
    bool lastMissing = false;
    // The path ended with a separator and the folder index saw it name a
    // real folder (no link) just now: what a stat would say, without asking.
    bool knownFolder = false;
    // The identity of the folder that holds the last component, when the
    // folder index answered for it just now.
    std::optional<std::pair<dev_t, ino_t>> folderIdentity;
};

HostPath ToHostPath(const char* windowsPath);

// The Windows path of a host path: C:\... inside drive_c, Z:\... elsewhere.
// Characters the ANSI code page lacks read as '?'.
std::string ToWindowsPath(const std::filesystem::path& host);

// The current directory as a Windows path (the host working folder), or
// nothing with the error when the host has none.
std::optional<std::string> CurrentDirectory(DWORD& error);

// Whether a host folder is the root of drive C: or Z: (roots have no "."
// and ".." entries).
bool IsDriveRoot(const std::filesystem::path& host);

// The error of a Win32 file function for a host errno.
DWORD ErrorFromErrno(int error);

// The error of a Win32 file function whose host call on `host` failed with
// errno `error`. A missing file is ERROR_FILE_NOT_FOUND when its folder
// exists, ERROR_PATH_NOT_FOUND when the folder is missing too.
DWORD PathError(const std::filesystem::path& host, int error);

}  // namespace win32::machine
