// A registry hive: one tree of keys, kept in one file of the machine root in
// the regedit text format. Every operation reads the file afresh (but for a
// burst this process holds, below), so all processes on one root see one
// registry; a change takes the hive's lock (flock on "<file>.lock"), reads,
// edits, and replaces the file atomically. The process then keeps the lock
// and the tree for the rest of a burst of changes, which are saved together
// before it does anything else that another process could see
// (machine/held_changes.h): each save frees and allocates disk blocks, which
// costs a host far more than the change.
#pragma once

#include <windows.h>

#include "advapi32/reg_format.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::advapi32 {

struct Key {
    Key() = default;
    Key(Key&&) = default;
    Key& operator=(Key&&) = default;
    // Takes the tree apart without recursion, however deep it is.
    ~Key();

    std::string name;
    std::vector<RegValue> values;               // in the order they were first set
    std::vector<std::unique_ptr<Key>> subkeys;  // sorted by CompareNames, as Windows enumerates them

    Key* Find(std::string_view subkey) const;
    // The sub key of that name, created when missing.
    Key& Ensure(std::string_view subkey, bool* created = nullptr);
    bool Remove(std::string_view subkey);

    RegValue* FindValue(std::string_view valueName);
    // Replaces the data of a value (its name keeps its case and place) or
    // adds it. Returns whether anything changed.
    bool SetValue(std::string_view valueName, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::string_view valueName);
};

enum class HiveId { System, User, UserDefault };

// The file of the hive in the machine root, and the key path its headers start with.
const char* HiveFileName(HiveId id);
const char* HiveRootPath(HiveId id);

// Splits a key path at its backslashes; nothing when a component is empty.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path);

// How many levels below its predefined root key the root of a hive lies
// (HKEY_USERS\.DEFAULT: one).
size_t HiveRootDepth(HiveId id);

// Whether the key at path in a hive whose root lies rootDepth levels down
// keeps to the limits of Windows (names.h); a message when it does not.
std::optional<std::string> KeyPathProblem(const std::vector<std::string>& path, size_t rootDepth);

// Text and tree of a hive whose key headers start with rootPath. A hive
// always ends with a line break: text without one was cut short. Both take
// time in proportion to the text and recurse nowhere.
std::optional<RegFileError> ParseHive(std::string_view text, std::string_view rootPath, Key& root);
std::string SerializeHive(const Key& root, std::string_view rootPath);

// Reads a hive of the machine; a missing file is an empty hive. written
// receives the file's modification time. Fails with ERROR_CANTOPEN when
// there is no usable machine root, ERROR_REGISTRY_CORRUPT when the file
// does not parse (reported once on stderr, with the line), and
// ERROR_REGISTRY_IO_FAILED when it cannot be read.
LONG ReadHive(HiveId id, Key& root, FILETIME* written = nullptr);

// Changes a hive under its lock. change edits the current tree and sets
// changed when it did; the change is kept when change returns ERROR_SUCCESS
// and changed is set: saved at once when it is the first of a burst, else
// with the rest of the burst. A failed save gives ERROR_REGISTRY_IO_FAILED
// (or ERROR_ACCESS_DENIED when the host refuses) and leaves the old file.
// A hive whose file lacks its owner's write bit is read-only: every change
// gives ERROR_ACCESS_DENIED.
LONG UpdateHive(HiveId id, const std::function<LONG(Key& root, bool& changed)>& change);

// Saves what this process holds of a burst of changes and lets the lock go:
// ERROR_SUCCESS, or the error of the failed save.
LONG SaveHeldHive();

}  // namespace win32::advapi32
