// The folder that holds one whole emulated Windows machine.
#pragma once

#include <filesystem>
#include <optional>

namespace win32::machine {

// The host folder of the machine named by WIN32_ROOT (or the default under
// XDG_DATA_HOME). Read on every call, so a process may switch machines.
// Creates the skeleton folders on first use. Returns nothing when the root
// exists but is not a usable machine folder; that is reported once on stderr.
std::optional<std::filesystem::path> Root();

// The host folder that stands for C:\ of the machine.
std::optional<std::filesystem::path> DriveC();

}  // namespace win32::machine
