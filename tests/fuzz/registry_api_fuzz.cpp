// The registry functions over a fuzzed system.reg. A hive that does not
// parse makes every call fail with ERROR_REGISTRY_CORRUPT and stays byte for
// byte; one that parses shows through the functions exactly as parsed, and
// takes a new key and value and gives them up again.
#include <windows.h>

#include "advapi32/hive.h"
#include "fuzz_machine.h"
#include "machine/root.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace reg = win32::advapi32;

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

bool Addressable(const std::string& name) {
    return name.find('\0') == std::string::npos;
}

// Every key the parse found (up to a bound) opens, and lists the same sub
// keys and values.
void WalkAsParsed(const reg::Key& root) {
    std::vector<std::pair<const reg::Key*, std::string>> pending{{&root, ""}};
    int visited = 0;
    std::vector<BYTE> data;
    while (!pending.empty() && visited++ < 200) {
        auto [key, path] = pending.back();
        pending.pop_back();
        HKEY handle;
        Check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS);
        char name[300];
        for (DWORD i = 0;; ++i) {
            DWORD size = sizeof name;
            LONG result = RegEnumKeyExA(handle, i, name, &size, NULL, NULL, NULL, NULL);
            if (i == key->subkeys.size()) {
                Check(result == ERROR_NO_MORE_ITEMS);
                break;
            }
            Check(result == ERROR_SUCCESS && key->subkeys[i]->name == std::string(name, size));
        }
        for (const reg::RegValue& value : key->values) {
            if (!Addressable(value.name)) continue;
            DWORD type = 0, size = 0;
            Check(RegQueryValueExA(handle, value.name.c_str(), NULL, &type, NULL, &size) == ERROR_SUCCESS);
            data.assign(size + 1, 0);
            Check(RegQueryValueExA(handle, value.name.c_str(), NULL, &type, data.data(), &size) == ERROR_SUCCESS);
            data.resize(size);
            // Names are unique in a parsed key (without regard to case).
            Check(type == value.type && data == value.data);
        }
        RegCloseKey(handle);
        for (const auto& sub : key->subkeys)
            if (Addressable(sub->name))
                pending.emplace_back(sub.get(), path.empty() ? sub->name : path + "\\" + sub->name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    std::filesystem::path hive = FuzzMachine() / "system.reg";
    Check(win32::machine::Root() == FuzzMachine());
    WriteHostFile(hive, input, size);
    std::string text(reinterpret_cast<const char*>(input), size);
    reg::Key parsed;
    bool corrupt = reg::ParseHive(text, "HKEY_LOCAL_MACHINE", parsed).has_value();
    if (!corrupt) WalkAsParsed(parsed);

    HKEY key = NULL;
    LONG created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\~fuzz", 0, NULL, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, NULL, &key, NULL);
    if (corrupt) {
        Check(created == ERROR_REGISTRY_CORRUPT);
        HKEY other;
        Check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &other) == ERROR_REGISTRY_CORRUPT);
        Check(ReadHostFile(hive) == text);
        return 0;
    }
    Check(created == ERROR_SUCCESS);
    // A value made of the input's first bytes comes back exactly.
    DWORD length = static_cast<DWORD>(size < 64 ? size : 64);
    Check(RegSetValueExA(key, "~value", 0, REG_BINARY, input, length) == ERROR_SUCCESS);
    BYTE back[64];
    DWORD backSize = sizeof back, type = 0;
    Check(RegQueryValueExA(key, "~value", NULL, &type, back, &backSize) == ERROR_SUCCESS);
    Check(type == REG_BINARY && backSize == length && std::memcmp(back, input, length) == 0);
    reg::Key saved;
    Check(!reg::ParseHive(ReadHostFile(hive), "HKEY_LOCAL_MACHINE", saved));
    Check(RegDeleteValueA(key, "~value") == ERROR_SUCCESS);
    RegCloseKey(key);
    const reg::Key* software = parsed.Find("SOFTWARE");
    const reg::Key* old = software ? software->Find("~fuzz") : nullptr;
    LONG deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\~fuzz");
    Check(old && !old->subkeys.empty() ? deleted == ERROR_ACCESS_DENIED : deleted == ERROR_SUCCESS);
    return 0;
}
