// 8.3 short names as NTFS gives them out.
//
// A name that already is a valid 8.3 name has no short name. Any other gets
// one: blanks and dots dropped (the extension is what follows the last dot),
// +,;=[] and characters beyond ASCII turned into '_', upper case, the first
// six characters and ~1 to ~4, then two characters, four hex digits of a hash
// of the long name and ~1 (~2.. should that be taken too). The hash is FNV-1a
// (32 bits) over the upper-case long name, its halves folded by xor; NTFS
// uses a checksum of its own, so hashed names differ from Windows'.
//
// NTFS gives a file its short name when it is created and never changes it.
// Host files appear without one, so a file gets its short name when one is
// first asked for (a lookup, a search of its folder) and keeps it: the names
// of a folder are kept in the machine folder, under shortnames/, one file per
// folder, written atomically under a lock, so that they hold across calls
// and processes. A name whose file is gone is free again, as on NTFS.
// Without a usable machine folder nothing is kept and names are given out
// afresh in the order asked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::machine {

// Whether an ANSI name is a valid 8.3 name as it stands (case aside).
bool IsShortName(std::string_view ansi);

// The short names (ANSI) of the host entries `names` of the host folder
// `folder`: "" for a name that needs none.
std::vector<std::string> ShortNames(const std::filesystem::path& folder, const std::vector<std::string>& names);

// The host name of the entry of `folder` whose short name is `shortName`.
std::optional<std::string> LongNameOf(const std::filesystem::path& folder, std::string_view shortName);

}  // namespace win32::machine
