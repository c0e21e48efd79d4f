// Carries the resources of one of the kit's programs (the .res file its build
// compiled) and checks them from inside: every resource of the file is found
// with its bytes, the loader's manifest and the icon are there. Being started
// at all shows that the manifest does not stop a program from starting.
// Usage: resources_check FILE.res; exit code 0 when all holds.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "../support/res_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: resources_check FILE.res\n");
        return 2;
    }
    std::vector<ResEntry> entries = ReadResFile(argv[1]);
    if (entries.empty()) {
        std::fprintf(stderr, "%s: no resources read\n", argv[1]);
        return 1;
    }
    int failures = 0;
    for (const ResEntry& e : entries) {
        HRSRC found = FindResourceA(NULL, e.name.get(), e.type.get());
        const void* bytes = found ? LockResource(LoadResource(NULL, found)) : NULL;
        bool same = bytes && SizeofResource(NULL, found) == e.data.size() &&
                    std::memcmp(bytes, e.data.data(), e.data.size()) == 0;
        std::printf("%s type %s name %s: %lu bytes\n", same ? "same" : "DIFFERENT", e.type.show().c_str(),
                    e.name.show().c_str(), (unsigned long)e.data.size());
        if (!same) ++failures;
    }
    HRSRC manifest = FindResourceA(NULL, MAKEINTRESOURCE(1), RT_MANIFEST);
    if (!manifest) {
        std::printf("no manifest: error %lu\n", (unsigned long)GetLastError());
        ++failures;
    } else {
        const char* text = static_cast<const char*>(LockResource(LoadResource(NULL, manifest)));
        DWORD size = SizeofResource(NULL, manifest);
        bool admin = false;
        const char* wanted = "level=\"requireAdministrator\"";
        for (DWORD i = 0; i + std::strlen(wanted) <= size && !admin; ++i)
            admin = std::memcmp(text + i, wanted, std::strlen(wanted)) == 0;
        std::printf("manifest: %lu bytes, %s\n", (unsigned long)size,
                    admin ? "requires administrator" : "NO requireAdministrator");
        if (!admin) ++failures;
    }
    HICON icon = LoadIconA(GetModuleHandleA(NULL), MAKEINTRESOURCE(1));
    std::printf("icon 1: %s\n", icon ? "loaded" : "MISSING");
    if (!icon) ++failures;
    return failures ? 1 : 0;
}
