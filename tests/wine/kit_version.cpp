// Describes what Windows shows of a program's resources, one line each, for
// every program named: the version block through GetFileVersionInfoA and
// VerQueryValueA (as Explorer's Properties read it), the manifest and the
// first icon group (what Explorer shows) through FindResourceA on the file
// loaded as data.
//   kit_version FILE.exe...
#include <windows.h>

#include <stdio.h>
#include <string.h>

static const char* const kStrings[] = {"CompanyName",      "FileDescription", "FileVersion",   "InternalName",
                                       "OriginalFilename", "ProductName",     "ProductVersion"};

static BOOL CALLBACK FirstName(HMODULE, LPCSTR, LPSTR name, LONG_PTR found) {
    *(LPSTR*)found = name;
    return FALSE;
}

static int Describe(const char* path) {
    const char* file = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    static char block[65536];
    if (size == 0 || size > sizeof block || !GetFileVersionInfoA(path, 0, size, block)) {
        printf("%s no version information: error %lu\n", file, GetLastError());
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (VerQueryValueA(block, "\\", (LPVOID*)&fixed, &length) && fixed) {
        printf("%s fixed signature %08lx file %u.%u.%u.%u product %u.%u.%u.%u os %05lx type %lu\n", file,
               fixed->dwSignature, HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
               HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
               LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS),
               fixed->dwFileOS, fixed->dwFileType);
    }
    WORD* translation = NULL;
    if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", (LPVOID*)&translation, &length) || length < 4) {
        printf("%s no translation\n", file);
        return 1;
    }
    printf("%s translation %04x %u\n", file, translation[0], translation[1]);
    for (size_t i = 0; i < sizeof kStrings / sizeof kStrings[0]; ++i) {
        char query[128];
        snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], kStrings[i]);
        char* value = NULL;
        if (VerQueryValueA(block, query, (LPVOID*)&value, &length) && value)
            printf("%s %s=%s\n", file, kStrings[i], value);
        else
            printf("%s %s missing\n", file, kStrings[i]);
    }

    HMODULE module = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        printf("%s cannot be loaded as data: error %lu\n", file, GetLastError());
        return 1;
    }
    HRSRC manifest = FindResourceA(module, MAKEINTRESOURCE(1), RT_MANIFEST);
    if (manifest) {
        const char* text = (const char*)LockResource(LoadResource(module, manifest));
        DWORD bytes = SizeofResource(module, manifest);
        int admin = 0, systems = 0;
        for (DWORD i = 0; i < bytes; ++i) {
            if (bytes - i >= 28 && memcmp(text + i, "level=\"requireAdministrator\"", 28) == 0) admin = 1;
            if (bytes - i >= 11 && memcmp(text + i, "supportedOS", 11) == 0) ++systems;
        }
        printf("%s manifest 1: requireAdministrator %s, supportedOS %d\n", file, admin ? "yes" : "no", systems);
    } else {
        printf("%s manifest 1 missing: error %lu\n", file, GetLastError());
    }
    LPSTR group = NULL;
    EnumResourceNamesA(module, RT_GROUP_ICON, FirstName, (LONG_PTR)&group);
    HRSRC found = group ? FindResourceA(module, group, RT_GROUP_ICON) : NULL;
    if (found) {
        const BYTE* dir = (const BYTE*)LockResource(LoadResource(module, found));
        WORD count = *(const WORD*)(dir + 4);
        printf("%s first icon group %u:", file, IS_INTRESOURCE(group) ? LOWORD(group) : 0u);
        for (WORD i = 0; i < count; ++i) {
            const BYTE* entry = dir + 6 + 14 * i;
            WORD id = *(const WORD*)(entry + 12);
            HRSRC image = FindResourceA(module, MAKEINTRESOURCE(id), RT_ICON);
            printf(" %ux%u/%u%s", entry[0] ? entry[0] : 256u, entry[1] ? entry[1] : 256u, *(const WORD*)(entry + 6),
                   image ? "" : "(missing)");
        }
        printf("\n");
    } else {
        printf("%s no icon group\n", file);
    }
    FreeLibrary(module);
    return 0;
}

int main(int argc, char** argv) {
    int failures = 0;
    for (int i = 1; i < argc; ++i) failures += Describe(argv[i]);
    return failures ? 1 : 0;
}
