// Replacing a file so that a reader or a crash sees the old content or the
// new, never a mix; and a lock that serialises processes of one machine.
#pragma once

#include <windows.h>

#include "machine/unique_fd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

namespace win32::machine {

// Writes contents to a new file in target's folder and renames it over
// target. Nothing is flushed to disk: as on Windows, whose registry and
// profile writes are not flushed either, a reader sees the old content or
// the new, and a crash of the host may lose the latest writes.
// The new file is made exclusively, never through a link: unnamed
// (O_TMPFILE) where the host can, and given a unique name only for the
// moment before the rename; else under a unique name with O_EXCL and
// O_NOFOLLOW. A writer killed meanwhile leaves at most such a name, and the
// next writer in the folder removes those of writers that are gone. The file
// gets `mode` when given (that of the file it replaces, say), else 0666 less
// the umask. Returns 0 or the errno of what failed.
int ReplaceFile(const std::filesystem::path& target, std::string_view contents,
                std::optional<mode_t> mode = std::nullopt);

// The same with the Win32 error: ERROR_SUCCESS, or ERROR_PATH_NOT_FOUND
// and the like.
DWORD ReplaceFileContents(const std::filesystem::path& target, std::string_view contents,
                          std::optional<mode_t> mode = std::nullopt);

// The temporary names of the layer's writers (".~tevra-<pid>-<random>-<count>",
// ReplaceFile's and CopyFileA's): a new one, and whether a name in a folder
// is one, exactly as TemporaryName makes them (pid and count in decimal,
// random as 8 lower-case hex digits), so that no user's file passes for one. A writer that uses them holds an flock on its file while it has
// a name.
std::string TemporaryName();
bool IsTemporaryName(std::string_view name);

// Removes the files of such names in a folder whose writers are gone (their
// process has ended and nobody holds a lock on the file). Links and other
// names are left alone. ReplaceFile and CopyFileA do this before every
// write; with the folder's identity as a FolderWalk just found it, the
// folder is not asked again.
void RemoveTemporaryLeftovers(const std::string& folder, std::optional<std::pair<dev_t, ino_t>> identity = {});

// An exclusive lock on a lock file, held for the object's life (flock, so
// it ends with the process too). Without the lock file, it locks nothing.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& lockFile);

  private:
    UniqueFd fd_;
};

}  // namespace win32::machine
