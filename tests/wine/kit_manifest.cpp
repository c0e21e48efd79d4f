// Prints what the kit installed, as sorted lines that compare equal between
// two machines that hold the same installation: the installed files with
// their sizes, every key and value of the product's registry keys, the
// screen saver entry of system.ini and whether screen saving is on. The
// system folder is printed as "<sys>" and the Windows folder as "<win>", so
// a machine with "C:\windows" and one with "C:\WINDOWS" compare equal.
// Lines that start with '#' tell what is true of this machine only (the
// short name, which every file system makes its own way).
#include <windows.h>

#include <algorithm>
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

static std::vector<std::string> g_lines;
static char g_systemDir[MAX_PATH];
static char g_windowsDir[MAX_PATH];

static void Emit(const std::string& line) {
    g_lines.push_back(line);
}

// Paths here are ASCII, and Windows compares them without regard to case.
static bool StartsWithNoCase(const char* text, const char* prefix) {
    if (*prefix == '\0') return false;
    for (; *prefix; text++, prefix++)
        if (toupper((unsigned char)*text) != toupper((unsigned char)*prefix)) return false;
    return true;
}

static bool EqualNoCase(const char* a, const char* b) {
    return strlen(a) == strlen(b) && StartsWithNoCase(a, b);
}

// Replaces every occurrence of the system and Windows folders (in any case)
// by their names.
static std::string Normalise(const char* text) {
    std::string out;
    size_t systemLength = strlen(g_systemDir);
    size_t windowsLength = strlen(g_windowsDir);
    while (*text) {
        if (StartsWithNoCase(text, g_systemDir)) {
            out += "<sys>";
            text += systemLength;
        } else if (StartsWithNoCase(text, g_windowsDir)) {
            out += "<win>";
            text += windowsLength;
        } else {
            out += *text++;
        }
    }
    return out;
}

static std::string Hex(const BYTE* data, DWORD size) {
    std::string out;
    char byte[4];
    for (DWORD i = 0; i < size; i++) {
        snprintf(byte, sizeof byte, "%02x", data[i]);
        out += byte;
    }
    return out.empty() ? "-" : out;
}

// Names quoted so that blanks at their ends show.
static std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

static void ListFolder(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
        std::string path = folder + "\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Emit("folder " + Quoted(Normalise(path.c_str())));
            ListFolder(path);
        } else {
            Emit("file " + Quoted(Normalise(path.c_str())) + " size " + std::to_string(found.nFileSizeLow));
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

static void ListFile(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        Emit("absent " + Quoted(Normalise(path.c_str())));
        return;
    }
    FindClose(search);
    Emit("file " + Quoted(Normalise(path.c_str())) + " size " + std::to_string(found.nFileSizeLow));
}

static void ListInstallFolder(const std::string& folder) {
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Emit("absent " + Quoted(Normalise(folder.c_str())));
        return;
    }
    Emit("folder " + Quoted(Normalise(folder.c_str())));
    ListFolder(folder);
}

static const char* TypeName(DWORD type) {
    switch (type) {
        case REG_NONE:
            return "REG_NONE";
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        default:
            return "REG_OTHER";
    }
}

static std::string ValueLine(const std::string& keyName, const char* valueName, DWORD type, const BYTE* data,
                             DWORD dataSize) {
    std::string line = "value " + Quoted(keyName) + " " + Quoted(valueName) + " " + TypeName(type);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // The bytes as stored, with the folders named; the terminating zero
        // shows as a trailing 00.
        std::string text((const char*)data, dataSize);
        std::string named = Normalise(text.c_str());
        std::string stored = named + text.substr(strlen(text.c_str()));
        return line + " " + Quoted(named) + " " + Hex((const BYTE*)stored.data(), (DWORD)stored.size());
    }
    return line + " " + Hex(data, dataSize);
}

static void ListValue(HKEY root, const std::string& name, const char* subKey, const char* valueName) {
    std::string keyName = name + "\\" + subKey;
    HKEY key;
    BYTE data[2048];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    LONG result = RegOpenKeyExA(root, subKey, 0, KEY_READ, &key);
    if (result == ERROR_SUCCESS) {
        result = RegQueryValueExA(key, valueName, NULL, &type, data, &dataSize);
        RegCloseKey(key);
    }
    if (result != ERROR_SUCCESS)
        Emit("absent value " + Quoted(keyName) + " " + Quoted(valueName));
    else
        Emit(ValueLine(keyName, valueName, type, data, dataSize));
}

static void ListKey(HKEY root, const std::string& name, const std::string& subKey) {
    HKEY key;
    LONG result = RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS) {
        Emit("absent key " + Quoted(name + "\\" + subKey));
        return;
    }
    std::string keyName = name + "\\" + subKey;
    Emit("key " + Quoted(keyName));
    for (DWORD index = 0;; index++) {
        char valueName[256];
        BYTE data[2048];
        DWORD nameSize = sizeof valueName;
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        result = RegEnumValueA(key, index, valueName, &nameSize, NULL, &type, data, &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) {
            Emit("error enumerating " + Quoted(keyName) + " at " + std::to_string(index) + ": " +
                 std::to_string(result));
            break;
        }
        Emit(ValueLine(keyName, valueName, type, data, dataSize));
    }
    std::vector<std::string> children;
    for (DWORD index = 0;; index++) {
        char child[256];
        DWORD childSize = sizeof child;
        if (RegEnumKeyExA(key, index, child, &childSize, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        children.push_back(child);
    }
    RegCloseKey(key);
    for (const std::string& child : children) ListKey(root, name, subKey + "\\" + child);
}

static void ListScreenSaverEntry(const std::string& screenSaver) {
    char configured[MAX_PATH];
    const char* none = "\x01";
    GetPrivateProfileStringA("boot", "SCRNSAVE.EXE", none, configured, sizeof configured, "system.ini");
    if (strcmp(configured, none) == 0) {
        Emit("system.ini [boot] SCRNSAVE.EXE absent");
        return;
    }
    char shortPath[MAX_PATH] = "";
    DWORD length = GetShortPathNameA(screenSaver.c_str(), shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath) shortPath[0] = '\0';
    const char* slash = strrchr(configured, '\\');
    std::string folder = slash ? std::string(configured, slash - configured) : std::string();
    Emit("system.ini [boot] SCRNSAVE.EXE folder " + Quoted(Normalise(folder.c_str())));
    if (shortPath[0] && EqualNoCase(configured, shortPath))
        Emit("system.ini [boot] SCRNSAVE.EXE is the short path of " + Quoted(Normalise(screenSaver.c_str())));
    else if (EqualNoCase(configured, screenSaver.c_str()))
        Emit("system.ini [boot] SCRNSAVE.EXE is the long path of " + Quoted(Normalise(screenSaver.c_str())));
    else
        Emit("system.ini [boot] SCRNSAVE.EXE is " + Quoted(Normalise(configured)));
    Emit("# system.ini [boot] SCRNSAVE.EXE=" + std::string(configured));
    if (shortPath[0]) Emit("# short path " + std::string(shortPath));
}

int main() {
    UINT length = GetSystemDirectoryA(g_systemDir, sizeof g_systemDir);
    if (length == 0 || length >= sizeof g_systemDir) return 1;
    length = GetWindowsDirectoryA(g_windowsDir, sizeof g_windowsDir);
    if (length == 0 || length >= sizeof g_windowsDir) return 1;
    std::string system = g_systemDir;

    ListInstallFolder(system + "\\Tevra");
    ListFile(system + "\\Tevra Screen Saver.scr");
    ListFile(system + "\\FreeImage.dll");
    ListFile(std::string(g_windowsDir) + "\\Temp\\uni.exe");

    ListKey(HKEY_LOCAL_MACHINE, "HKLM", "Software\\Tevra");
    ListKey(HKEY_LOCAL_MACHINE, "HKLM", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra");

    ListScreenSaverEntry(system + "\\Tevra Screen Saver.scr");
    BOOL active = FALSE;
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
        Emit(std::string("screen saving ") + (active ? "on" : "off"));
    else
        Emit("screen saving unknown: error " + std::to_string(GetLastError()));
    ListValue(HKEY_CURRENT_USER, "HKCU", "Control Panel\\Desktop", "ScreenSaveActive");

    std::sort(g_lines.begin(), g_lines.end());
    for (const std::string& line : g_lines) printf("%s\n", line.c_str());
    return 0;
}
