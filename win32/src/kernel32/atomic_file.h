// Replacing a file so that a reader or a crash sees the old content or the
// new, never a mix; and a lock that serialises processes of one machine.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace win32::kernel32 {

// Writes contents to a new file beside target, flushes it to disk and
// renames it over target. The file gets `mode` when given (that of the file
// it replaces, say), else 0666 less the umask. Returns ERROR_SUCCESS or the
// Win32 error.
DWORD ReplaceFileContents(const std::filesystem::path& target, std::string_view contents,
                          std::optional<mode_t> mode = std::nullopt);

// An exclusive lock on a lock file, held for the object's life (flock, so
// it ends with the process too). Without the lock file, it locks nothing.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& lockFile);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace win32::kernel32
