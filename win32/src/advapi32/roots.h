// The predefined keys and where the machine keeps them.
//
//   HKEY_LOCAL_MACHINE   system.reg in the machine root.
//   HKEY_CURRENT_USER    user.reg: the machine has one user.
//   HKEY_CLASSES_ROOT    HKEY_LOCAL_MACHINE\Software\Classes. Windows lays the
//                        user's Software\Classes over it; here it is the
//                        machine's classes alone.
//   HKEY_CURRENT_CONFIG  HKEY_LOCAL_MACHINE\System\CurrentControlSet
//                        \Hardware Profiles\Current, the one hardware profile.
//   HKEY_USERS           two keys, as on a machine with one user logged on:
//                        ".DEFAULT" (userdef.reg), the profile of the system
//                        and of new users, and "S-1-5-21-0-0-0-1000", the
//                        user's own key: HKEY_CURRENT_USER under its SID.
//
// A predefined key always exists, even while its path is missing in the
// file; it appears there on the first write. As on Windows, HKEY_USERS and
// HKEY_LOCAL_MACHINE hold only the hives mounted in them: no values, and no
// new keys other than the machine hives (HARDWARE, SAM, SECURITY, SOFTWARE,
// SYSTEM) under HKEY_LOCAL_MACHINE.
#pragma once

#include <windows.h>

#include "advapi32/hive.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::advapi32 {

inline constexpr char kUserSid[] = "S-1-5-21-0-0-0-1000";

// Where a key lives: a path in one hive, or HKEY_USERS itself.
struct KeyPlace {
    bool users = false;  // HKEY_USERS itself; hive and path are unused
    HiveId hive = HiveId::System;
    std::vector<std::string> path;
    bool predefined = false;  // exists even when its path is missing
};

std::optional<KeyPlace> PredefinedPlace(HKEY key);

// The keys of HKEY_USERS, in enumeration order, and the hive each one is.
const std::vector<std::pair<std::string, HiveId>>& UsersKeys();
std::optional<HiveId> UsersHive(std::string_view name);

// Whether a new key of that name may be made directly under HKEY_LOCAL_MACHINE.
bool IsMachineHiveName(std::string_view name);

// "HKEY_LOCAL_MACHINE" or "HKLM" (any case) to the key, and back to the full name.
std::optional<HKEY> PredefinedKeyByName(std::string_view name);
const char* PredefinedKeyName(HKEY key);

}  // namespace win32::advapi32
