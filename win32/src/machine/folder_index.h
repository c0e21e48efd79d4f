// The names of host folders, kept between calls so that a lookup without
// case does not read its folder again.
//
// A folder is read once; after that the kernel reports every change made to
// it, by this process or any other (inotify), and the index follows. A
// folder is known by its identity (device and inode), checked with one stat
// per call, so a path that comes to name another folder gets that folder's
// names. Should the folder's modification time change with no change
// reported (a file system that reports none), it is read again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::machine {

// The host name in `folder` that equals the ANSI name `ansi` without case:
// the first such in byte order, or nothing. Returns false, leaving `found`
// alone, when the folder cannot be indexed; the caller reads it itself.
bool FindNoCase(const std::filesystem::path& folder, std::string_view ansi, std::optional<std::string>& found);

// The host names in `folder` that start with `prefix`, or nothing when the
// folder cannot be indexed.
std::optional<std::vector<std::string>> NamesStartingWith(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace win32::machine
