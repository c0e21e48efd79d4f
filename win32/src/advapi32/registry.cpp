// ADVAPI32: the registry functions. A handle names a key by its place (hive
// and path); each call reads the hive file afresh, and a change goes through
// UpdateHive, so every process on the machine sees every saved change.
#include <windows.h>

#include "advapi32/hive.h"
#include "advapi32/names.h"
#include "advapi32/registry.h"
#include "advapi32/roots.h"
#include "machine/kind.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

using win32::advapi32::HiveId;
using win32::advapi32::Key;
using win32::advapi32::KeyPlace;
using win32::advapi32::RegValue;

constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;

struct OpenKey {
    KeyPlace place;
    REGSAM access = 0;
    bool deleted = false;  // deleted by this process; the key may have come back since
};

struct HandleTable {
    std::mutex mutex;  // also keeps one thread's read-change-save apart from another's
    std::unordered_map<uintptr_t, OpenKey> keys;
    uintptr_t next = 0x1000;
};

HandleTable& Handles() {
    static auto* table = new HandleTable;
    return *table;
}

REGSAM GrantedAccess(REGSAM desired) {
    REGSAM granted = desired & (KEY_ALL_ACCESS | DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER);
    if (desired & kGenericRead) granted |= KEY_READ;
    if (desired & kGenericWrite) granted |= KEY_WRITE;
    if (desired & kGenericExecute) granted |= KEY_EXECUTE;
    if (desired & (kGenericAll | kMaximumAllowed)) granted |= KEY_ALL_ACCESS;
    return granted;
}

HKEY NewHandle(KeyPlace place, REGSAM access) {
    HandleTable& table = Handles();
    uintptr_t id = table.next;
    table.next += 4;
    table.keys.emplace(id, OpenKey{std::move(place), GrantedAccess(access), false});
    return reinterpret_cast<HKEY>(id);
}

// The open key behind a handle; the predefined keys are open to everything.
LONG Lookup(HKEY hKey, OpenKey& out) {
    if (auto place = win32::advapi32::PredefinedPlace(hKey)) {
        out = OpenKey{std::move(*place), KEY_ALL_ACCESS, false};
        return ERROR_SUCCESS;
    }
    auto it = Handles().keys.find(reinterpret_cast<uintptr_t>(hKey));
    if (it == Handles().keys.end()) return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

// Lookup, then the checks every call on an open key makes, in the order
// Windows makes them: the handle's access, then whether the key still exists.
LONG LookupFor(HKEY hKey, REGSAM needed, OpenKey& out) {
    if (LONG result = Lookup(hKey, out); result != ERROR_SUCCESS) return result;
    if ((out.access & needed) != needed) return ERROR_ACCESS_DENIED;
    if (out.deleted) return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

// A sub key argument: NULL or "" is the key itself. Empty components (a
// trailing or doubled backslash) are skipped; a leading one is refused.
LONG ParseSubKey(LPCSTR subKey, std::vector<std::string>& parts) {
    parts.clear();
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    if (subKey[0] == '\\') return ERROR_BAD_PATHNAME;
    std::string_view rest(subKey);
    while (!rest.empty()) {
        size_t slash = rest.find('\\');
        std::string_view part = rest.substr(0, slash);
        if (!part.empty()) parts.emplace_back(part);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return ERROR_SUCCESS;
}

enum class Join { Found, NotUnderUsers };

// The place of a sub key of base. Under HKEY_USERS, the first component
// picks the hive; NotUnderUsers when it names none of them.
Join JoinPlace(const KeyPlace& base, const std::vector<std::string>& parts, KeyPlace& out) {
    if (!base.users) {
        out = base;
        out.path.insert(out.path.end(), parts.begin(), parts.end());
        out.predefined = base.predefined && parts.empty();
        return Join::Found;
    }
    if (parts.empty()) {
        out = base;
        return Join::Found;
    }
    auto hive = win32::advapi32::UsersHive(parts[0]);
    if (!hive) return Join::NotUnderUsers;
    out = KeyPlace{false, *hive, std::vector<std::string>(parts.begin() + 1, parts.end()), parts.size() == 1};
    return Join::Found;
}

// Whether a key opened with `access` is seen as a 32-bit program sees it on
// a 64-bit machine: by default the process's own view, or the one asked.
bool Wow64View(REGSAM access) {
    auto kind = win32::machine::CurrentKind();
    if (kind != win32::machine::Kind::Win64) return false;
    if (access & KEY_WOW64_64KEY) return false;
    if (access & KEY_WOW64_32KEY) return true;
    return win32::machine::Wow64(kind);
}

// WOW64's registry redirector: a 32-bit program's HKLM\Software is
// Software\Wow6432Node, but for Software\Classes, which both share except
// for the COM keys Windows keeps apart under Classes\Wow6432Node. A path
// already in a Wow6432Node stays, and so does the part of it that an open
// key had (its first `opened` names): its view was chosen when it was opened.
void RedirectForWow64(KeyPlace& place, size_t opened) {
    using win32::advapi32::SameName;
    std::vector<std::string>& path = place.path;
    if (place.users || place.hive != HiveId::System || path.empty() || !SameName(path[0], "Software")) return;
    if (path.size() >= 2 && SameName(path[1], "Wow6432Node")) return;
    size_t at = 1;
    if (path.size() >= 2 && SameName(path[1], "Classes")) {
        if (path.size() < 3 || SameName(path[2], "Wow6432Node")) return;
        bool apart = false;
        for (const char* name : {"CLSID", "DirectShow", "Interface", "Media Type", "MediaFoundation"})
            apart = apart || SameName(path[2], name);
        if (!apart) return;
        at = 2;
    }
    if (at >= opened) path.insert(path.begin() + static_cast<std::ptrdiff_t>(at), "Wow6432Node");
}

// The open key hKey stands for and the place of its sub key subKey. Creating
// a key also checks that every new name fits the hive file and the limits of
// Windows, and refuses a name under HKEY_USERS that is none of its hives,
// where opening finds none.
LONG SubKeyPlace(HKEY hKey, LPCSTR subKey, bool creating, REGSAM access, OpenKey& base, KeyPlace& target) {
    if (LONG result = LookupFor(hKey, 0, base); result != ERROR_SUCCESS) return result;
    std::vector<std::string> parts;
    if (LONG result = ParseSubKey(subKey, parts); result != ERROR_SUCCESS) return result;
    if (creating)
        for (const std::string& part : parts)
            if (!win32::advapi32::NameFitsRegFile(part)) return ERROR_INVALID_PARAMETER;
    if (JoinPlace(base.place, parts, target) == Join::NotUnderUsers)
        return creating ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    if (Wow64View(access)) RedirectForWow64(target, base.place.users ? 0 : base.place.path.size());
    // Windows refuses a key name longer than 255 characters or a key deeper
    // than 512 levels with ERROR_INVALID_PARAMETER.
    if (creating && !target.users &&
        win32::advapi32::KeyPathProblem(target.path, win32::advapi32::HiveRootDepth(target.hive)))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

Key* FindKey(Key& root, const std::vector<std::string>& path) {
    Key* key = &root;
    for (const std::string& part : path) {
        key = key->Find(part);
        if (!key) return nullptr;
    }
    return key;
}

// The key of a place in a freshly read tree. A predefined key that is not
// in the file yet is empty; any other missing key has been deleted.
LONG KeyIn(Key& root, const KeyPlace& place, Key*& key) {
    static auto* empty = new Key;
    key = FindKey(root, place.path);
    if (key) return ERROR_SUCCESS;
    if (!place.predefined) return ERROR_KEY_DELETED;
    *empty = Key{};
    key = empty;
    return ERROR_SUCCESS;
}

// The same for changing it: a predefined key is made on first use.
LONG KeyToChange(Key& root, const KeyPlace& place, bool& changed, Key*& key) {
    key = FindKey(root, place.path);
    if (key) return ERROR_SUCCESS;
    if (!place.predefined) return ERROR_KEY_DELETED;
    key = &root;
    for (const std::string& part : place.path) {
        bool created = false;
        key = &key->Ensure(part, &created);
        changed |= created;
    }
    return ERROR_SUCCESS;
}

bool SamePath(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t n) {
    if (a.size() < n || b.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (!win32::advapi32::SameName(a[i], b[i])) return false;
    return true;
}

// After a delete, this process's handles to the key (and to anything that
// was under it) stay dead even if a key of the same name comes back.
void MarkDeleted(const KeyPlace& place) {
    for (auto& [id, open] : Handles().keys) {
        if (!open.place.users && open.place.hive == place.hive &&
            SamePath(open.place.path, place.path, place.path.size()))
            open.deleted = true;
    }
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    (void)ulOptions;
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard lock(Handles().mutex);
    OpenKey base;
    KeyPlace target;
    if (LONG result = SubKeyPlace(hKey, lpSubKey, false, samDesired, base, target); result != ERROR_SUCCESS) return result;
    if (!target.users) {
        Key root;
        if (LONG result = win32::advapi32::ReadHive(target.hive, root); result != ERROR_SUCCESS) return result;
        Key* key = nullptr;
        if (!base.place.users && KeyIn(root, base.place, key) != ERROR_SUCCESS) return ERROR_KEY_DELETED;
        if (KeyIn(root, target, key) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = NewHandle(std::move(target), samDesired);
    return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
    // Classes and security descriptors have no place in the hive files.
    (void)Reserved, (void)lpClass, (void)lpSecurityAttributes;
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard lock(Handles().mutex);
    OpenKey base;
    KeyPlace target;
    if (LONG result = SubKeyPlace(hKey, lpSubKey, true, samDesired, base, target); result != ERROR_SUCCESS) return result;

    DWORD disposition = REG_OPENED_EXISTING_KEY;
    if (!target.users) {
        Key root;
        if (LONG result = win32::advapi32::ReadHive(target.hive, root); result != ERROR_SUCCESS) return result;
        Key* key = nullptr;
        if (!base.place.users && KeyIn(root, base.place, key) != ERROR_SUCCESS) return ERROR_KEY_DELETED;
        if (KeyIn(root, target, key) != ERROR_SUCCESS) {
            if (dwOptions & (REG_OPTION_VOLATILE | 0x2 /* REG_OPTION_CREATE_LINK */)) return ERROR_NOT_SUPPORTED;
            if (target.hive == HiveId::System && !root.Find(target.path[0]) &&
                !win32::advapi32::IsMachineHiveName(target.path[0]))
                return ERROR_ACCESS_DENIED;
            bool createdLast = false;
            LONG result = win32::advapi32::UpdateHive(target.hive, [&](Key& fresh, bool& changed) -> LONG {
                Key* at = nullptr;
                if (!base.place.users && KeyToChange(fresh, base.place, changed, at) != ERROR_SUCCESS)
                    return ERROR_KEY_DELETED;
                at = &fresh;
                for (const std::string& part : target.path) {
                    at = &at->Ensure(part, &createdLast);
                    changed |= createdLast;
                }
                return ERROR_SUCCESS;
            });
            if (result != ERROR_SUCCESS) return result;
            if (createdLast) disposition = REG_CREATED_NEW_KEY;
        }
    }
    *phkResult = NewHandle(std::move(target), samDesired);
    if (lpdwDisposition) *lpdwDisposition = disposition;
    return ERROR_SUCCESS;
}

// Held changes of every hive are saved: a process holds those of one hive.
LONG WINAPI RegFlushKey(HKEY hKey) {
    std::lock_guard lock(Handles().mutex);
    OpenKey open;
    if (LONG result = Lookup(hKey, open); result != ERROR_SUCCESS) return result;
    return win32::advapi32::SaveHeldHive();
}

LONG WINAPI RegCloseKey(HKEY hKey) {
    if (win32::advapi32::PredefinedPlace(hKey)) return ERROR_SUCCESS;
    std::lock_guard lock(Handles().mutex);
    return Handles().keys.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace {

LONG SetValue(HKEY hKey, LPCSTR lpValueName, DWORD dwType, const BYTE* lpData, DWORD cbData, bool terminate) {
    if (!lpData && cbData) return ERROR_NOACCESS;
    std::lock_guard lock(Handles().mutex);
    OpenKey open;
    if (LONG result = LookupFor(hKey, KEY_SET_VALUE, open); result != ERROR_SUCCESS) return result;
    if (open.place.users || (open.place.hive == HiveId::System && open.place.path.empty())) return ERROR_ACCESS_DENIED;
    std::string name = lpValueName ? lpValueName : "";
    if (!win32::advapi32::NameFitsRegFile(name)) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> data(lpData, lpData + cbData);
    if (terminate && IsStringType(dwType) && !data.empty() && data.back() != 0) data.push_back(0);
    return win32::advapi32::UpdateHive(open.place.hive, [&](Key& root, bool& changed) -> LONG {
        Key* key = nullptr;
        if (LONG result = KeyToChange(root, open.place, changed, key); result != ERROR_SUCCESS) return result;
        changed |= key->SetValue(name, dwType, std::move(data));
        return ERROR_SUCCESS;
    });
}

}  // namespace

LONG win32::advapi32::SetValueExact(HKEY key, LPCSTR valueName, DWORD type, const BYTE* data, DWORD size) {
    return SetValue(key, valueName, type, data, size, false);
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
    (void)Reserved;
    // The ANSI function adds the terminating zero that a caller left out.
    return SetValue(hKey, lpValueName, dwType, lpData, cbData, true);
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(Handles().mutex);
    OpenKey open;
    if (LONG result = LookupFor(hKey, KEY_QUERY_VALUE, open); result != ERROR_SUCCESS) return result;
    if (open.place.users) return ERROR_FILE_NOT_FOUND;
    Key root;
    if (LONG result = win32::advapi32::ReadHive(open.place.hive, root); result != ERROR_SUCCESS) return result;
    Key* key = nullptr;
    if (LONG result = KeyIn(root, open.place, key); result != ERROR_SUCCESS) return result;
    const RegValue* value = key->FindValue(lpValueName ? lpValueName : "");
    if (!value) return ERROR_FILE_NOT_FOUND;
    DWORD size = static_cast<DWORD>(value->data.size());
    if (lpType) *lpType = value->type;
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (lpData && size) std::memcpy(lpData, value->data.data(), size);
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    std::lock_guard lock(Handles().mutex);
    OpenKey open;
    if (LONG result = LookupFor(hKey, KEY_SET_VALUE, open); result != ERROR_SUCCESS) return result;
    if (open.place.users) return ERROR_FILE_NOT_FOUND;
    std::string name = lpValueName ? lpValueName : "";
    return win32::advapi32::UpdateHive(open.place.hive, [&](Key& root, bool& changed) -> LONG {
        Key* key = nullptr;
        if (LONG result = KeyIn(root, open.place, key); result != ERROR_SUCCESS) return result;
        if (!key->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(Handles().mutex);
    OpenKey base;
    KeyPlace target;
    if (LONG result = SubKeyPlace(hKey, lpSubKey, false, 0, base, target); result != ERROR_SUCCESS) return result;
    // A predefined key, or a hive under HKEY_USERS, cannot be deleted.
    if (target.users || target.predefined) return ERROR_ACCESS_DENIED;
    LONG result = win32::advapi32::UpdateHive(target.hive, [&](Key& root, bool& changed) -> LONG {
        Key* key = nullptr;
        if (!base.place.users && KeyIn(root, base.place, key) != ERROR_SUCCESS) return ERROR_KEY_DELETED;
        std::vector<std::string> parentPath(target.path.begin(), target.path.end() - 1);
        Key* parent = FindKey(root, parentPath);
        key = parent ? parent->Find(target.path.back()) : nullptr;
        if (!key) return ERROR_FILE_NOT_FOUND;
        if (!key->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->Remove(target.path.back());
        changed = true;
        return ERROR_SUCCESS;
    });
    if (result == ERROR_SUCCESS) MarkDeleted(target);
    return result;
}

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                          LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (lpReserved || !lpName || !lpcchName || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(Handles().mutex);
    OpenKey open;
    if (LONG result = LookupFor(hKey, KEY_ENUMERATE_SUB_KEYS, open); result != ERROR_SUCCESS) return result;
    std::string name;
    FILETIME written{0, 0};
    Key root;
    if (open.place.users) {
        const auto& keys = win32::advapi32::UsersKeys();
        if (dwIndex >= keys.size()) return ERROR_NO_MORE_ITEMS;
        name = keys[dwIndex].first;
        win32::advapi32::ReadHive(keys[dwIndex].second, root, &written);
    } else {
        if (LONG result = win32::advapi32::ReadHive(open.place.hive, root, &written); result != ERROR_SUCCESS)
            return result;
        Key* key = nullptr;
        if (LONG result = KeyIn(root, open.place, key); result != ERROR_SUCCESS) return result;
        if (dwIndex >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
        name = key->subkeys[dwIndex]->name;
    }
    if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    // Key classes are not kept: every key's class is empty.
    if (lpClass) {
        if (*lpcchClass < 1) return ERROR_MORE_DATA;
        lpClass[0] = '\0';
        *lpcchClass = 0;
    }
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    *lpcchName = static_cast<DWORD>(name.size());
    if (lpftLastWriteTime) *lpftLastWriteTime = written;
    return ERROR_SUCCESS;
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved || !lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(Handles().mutex);
    OpenKey open;
    if (LONG result = LookupFor(hKey, KEY_QUERY_VALUE, open); result != ERROR_SUCCESS) return result;
    if (open.place.users) return ERROR_NO_MORE_ITEMS;
    Key root;
    if (LONG result = win32::advapi32::ReadHive(open.place.hive, root); result != ERROR_SUCCESS) return result;
    Key* key = nullptr;
    if (LONG result = KeyIn(root, open.place, key); result != ERROR_SUCCESS) return result;
    if (dwIndex >= key->values.size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& value = key->values[dwIndex];
    if (value.name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
    std::memcpy(lpValueName, value.name.c_str(), value.name.size() + 1);
    *lpcchValueName = static_cast<DWORD>(value.name.size());
    DWORD size = static_cast<DWORD>(value.data.size());
    if (lpType) *lpType = value.type;
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (lpData && size) std::memcpy(lpData, value.data.data(), size);
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
}
