#include "advapi32/roots.h"

#include "advapi32/names.h"

namespace win32::advapi32 {
namespace {

// Kept as numbers: a handle made from a number is no constant expression.
struct Predefined {
    LONG id;
    const char* name;
    const char* shortName;
    HKEY key() const { return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(id)); }
};

constexpr Predefined kPredefined[] = {
    {static_cast<LONG>(0x80000000), "HKEY_CLASSES_ROOT", "HKCR"},
    {static_cast<LONG>(0x80000001), "HKEY_CURRENT_USER", "HKCU"},
    {static_cast<LONG>(0x80000002), "HKEY_LOCAL_MACHINE", "HKLM"},
    {static_cast<LONG>(0x80000003), "HKEY_USERS", "HKU"},
    {static_cast<LONG>(0x80000005), "HKEY_CURRENT_CONFIG", "HKCC"},
};

}  // namespace

std::optional<KeyPlace> PredefinedPlace(HKEY key) {
    KeyPlace place;
    place.predefined = true;
    if (key == HKEY_LOCAL_MACHINE) {
        place.hive = HiveId::System;
    } else if (key == HKEY_CURRENT_USER) {
        place.hive = HiveId::User;
    } else if (key == HKEY_CLASSES_ROOT) {
        place.hive = HiveId::System;
        place.path = {"Software", "Classes"};
    } else if (key == HKEY_CURRENT_CONFIG) {
        place.hive = HiveId::System;
        place.path = {"System", "CurrentControlSet", "Hardware Profiles", "Current"};
    } else if (key == HKEY_USERS) {
        place.users = true;
    } else {
        return std::nullopt;
    }
    return place;
}

const std::vector<std::pair<std::string, HiveId>>& UsersKeys() {
    static const auto* keys = new std::vector<std::pair<std::string, HiveId>>{
        {".DEFAULT", HiveId::UserDefault},
        {kUserSid, HiveId::User},
    };
    return *keys;
}

std::optional<HiveId> UsersHive(std::string_view name) {
    for (const auto& [key, hive] : UsersKeys())
        if (SameName(key, name)) return hive;
    return std::nullopt;
}

bool IsMachineHiveName(std::string_view name) {
    for (const char* hive : {"HARDWARE", "SAM", "SECURITY", "SOFTWARE", "SYSTEM"})
        if (SameName(hive, name)) return true;
    return false;
}

std::optional<HKEY> PredefinedKeyByName(std::string_view name) {
    for (const Predefined& p : kPredefined)
        if (SameName(p.name, name) || SameName(p.shortName, name)) return p.key();
    return std::nullopt;
}

const char* PredefinedKeyName(HKEY key) {
    for (const Predefined& p : kPredefined)
        if (p.key() == key) return p.name;
    return nullptr;
}

}  // namespace win32::advapi32
