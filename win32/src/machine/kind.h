// Which Windows a machine is: 32-bit, or 64-bit with the kit's 32-bit
// programs running on it as WOW64 runs them. Chosen by WIN32_MACHINE when
// the machine is made, kept in the machine's "kind" file, never changed.
#pragma once

#include <filesystem>
#include <optional>

namespace win32::machine {

enum class Kind { Win32, Win64 };

// What WIN32_MACHINE asks a new machine to be: unset or empty is a 32-bit
// machine; nothing when it names neither kind.
std::optional<Kind> RequestedKind();

// The text WIN32_MACHINE takes and the kind file holds.
const char* KindName(Kind kind);

// Records the kind of a machine being made, before its drive_c appears.
bool RecordKind(const std::filesystem::path& root, Kind kind);

// The kind the machine at root was made as; a machine made before kinds
// were kept is a 32-bit one. A WIN32_MACHINE that asks for another kind is
// reported once on stderr: the machine stays what it is.
Kind KindOf(const std::filesystem::path& root);

// The kind of the machine the environment names (Root()); 32-bit when
// there is none.
Kind CurrentKind();

// Whether this process is a 32-bit program on a 64-bit machine, whose
// system folder and HKLM\Software WOW64 redirects: every program of the
// layer is, but for the tools that stand for the system's own 64-bit ones.
bool Wow64(Kind kind);
void MarkProcessAs64Bit();

}  // namespace win32::machine
