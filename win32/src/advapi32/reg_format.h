// The text format of registry files, as the Windows registry editor exports
// them ("Windows Registry Editor Version 5.00"). Hive files and the files of
// win32-reg export/import both use it.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Tevra\Settings]
//   @="default value"
//   "Song"="C:\\WINDOWS\\system32\\Tevra\\Tevra.mid"
//   "SpinRate"=hex:0a,00,00,00
//   "Count"=dword:0000000a
//   "Path"=hex(2):25,00
//
// Text is taken byte for byte (ANSI). Lines are written with LF endings;
// CRLF, as regedit writes, is read as well. Long hex data is wrapped with a
// trailing backslash; continuation lines are accepted on reading.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::advapi32 {

inline constexpr std::string_view kRegFileSignature = "Windows Registry Editor Version 5.00";

// A value: an empty name is the key's default value, written "@".
struct RegValue {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// One "[key]" block of a file, in the order of the file.
struct RegFileKey {
    std::string path;  // as written between the brackets, e.g. HKEY_CURRENT_USER\Software
    int line = 0;
    bool remove = false;  // "[-path]": delete the key and its sub keys
    std::vector<RegValue> values;
    std::vector<std::string> removedValues;  // "name"=-
};

struct RegFileError {
    int line = 0;
    std::string message;
};

// Parses a whole file. Removal entries ("[-key]", "name"=-) are accepted
// only when allowRemovals is set (import files, not hives). Key paths are
// split and checked by the caller; here they need only be non-empty.
std::optional<RegFileError> ParseRegFile(std::string_view text, bool allowRemovals, std::vector<RegFileKey>& keys);

// "[path]\n".
std::string FormatKeyHeader(std::string_view path);
void AppendKeyHeader(std::string& out, std::string_view path);

// One value as a (possibly wrapped) line, ending with "\n". A string that
// would not come back byte for byte as "text" is written as hex(1).
std::string FormatValue(const RegValue& value);
void AppendValue(std::string& out, const RegValue& value);

// Whether a name can be written in the format: line breaks cannot.
bool NameFitsRegFile(std::string_view name);

}  // namespace win32::advapi32
