#include <stdio.h>
#include <string.h>

#include "engine.h"
#include "list_files.h"
#include "registry_store.h"

char g_systemDir[ENGINE_PATH_SIZE];
char g_pathBuffer[ENGINE_PATH_SIZE];
HWND g_statusLabel = NULL;

struct FixedCopy {
    const char* source;
    const char* targetFormat;
    const char* status;
};

static const FixedCopy kFixedCopies[] = {
    {"Tevra Screen Saver.scr", "%s\\Tevra Screen Saver.scr", "COPYING: Tevra.scr"},
    {"FreeImage.dll", "%s\\FreeImage.dll", "COPYING: FreeImage.dll"},
    {"Env.tvr", "%s\\Tevra\\Env.tvr", "COPYING: Env.tvr"},
    {"Tevra.tvr", "%s\\Tevra\\Tevra.tvr", "COPYING: Tevra.tvr"},
    {"Tevra.bmp", "%s\\Tevra\\Tevra.bmp", "COPYING: Tevra.bmp"},
    {"Tevra.mid", "%s\\Tevra\\Tevra.mid", "COPYING: Tevra.mid"},
    {"EULA.txt", "%s\\Tevra\\EULA.txt", "COPYING: EULA.txt"},
    {"ReadMe.txt", "%s\\Tevra\\ReadMe.txt", "COPYING: ReadMe.txt"},
    {"uninstall.exe", "%s\\Tevra\\uninstall.exe", "COPYING: uninstall.exe"},
    {"uni.exe", "%s\\Tevra\\uni.exe", "COPYING: uni.exe"},
};

struct BinarySetting {
    const char* name;
    int value;
};

static const BinarySetting kBinarySettings[] = {
    {"BackRed", 0}, {"BackBlue", 0}, {"BackGreen", 0}, {"SpinRate", 10}, {"Play", 1}, {"Quality", 2},
};

// A string value; a format with %s is filled with the system folder, or
// with the folder where its files really are when Windows itself reads the
// value (see g_realSystemDir).
struct StringValue {
    const char* name;
    const char* format;
    bool readByWindows;
};

static const StringValue kStringSettings[] = {
    {"Song", "%s\\Tevra\\Tevra.mid", false},
    {"Install", "%s\\Tevra\\", false},
    {"Frame", "%s\\Tevra\\Frames\\Glass.tvr", false},
    {"Frame Selected", "Glass", false},
    {"Cube", "%s\\Tevra\\Cubes\\Black.tvr", false},
    {"Cube Selected", "Black", false},
    {"Image", "%s\\Tevra\\", false},
};

static const StringValue kUninstallValues[] = {
    {"DisplayName", "Tevra v1.0 Screen Saver ", false},
    {"UninstallString", "%s\\Tevra\\uninstall.exe", true},
    {"InstallLocation", "%s\\Tevra", true},
    {"DisplayIcon", "%s\\Tevra Screen Saver.scr", true},
    {"URLInfoAbout", "http://www.tevra.example/", false},
    {"DisplayVersion", "v1.0", false},
    {"Publisher", "www.tevra.example", false},
};

// On 64-bit Windows setup, a 32-bit program, has its system folder
// redirected to the one GetSystemWow64DirectoryA names, where the files
// then are; 64-bit programs (the system's list of programs among them) find
// them only there. Elsewhere it is the system folder itself.
static char g_realSystemDir[ENGINE_PATH_SIZE];

typedef UINT(WINAPI* SystemFolderFunction)(LPSTR, UINT);

// Looked up by name: a Windows without the function still runs setup.
static void FindRealSystemFolder() {
    snprintf(g_realSystemDir, sizeof g_realSystemDir, "%s", g_systemDir);
    if (g_systemDir[0] == '\0') return;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, "GetSystemWow64DirectoryA") : NULL;
    if (!found) return;
    SystemFolderFunction getFolder = (SystemFolderFunction)(void (*)(void))found;
    char folder[ENGINE_PATH_SIZE];
    UINT length = getFolder(folder, sizeof folder);
    // It fails on 32-bit Windows (ERROR_CALL_NOT_IMPLEMENTED).
    if (length == 0 || length >= sizeof folder) return;
    snprintf(g_realSystemDir, sizeof g_realSystemDir, "%s", folder);
}

void ShowStatus(const char* text) {
    if (g_statusLabel) SendMessageA(g_statusLabel, WM_SETTEXT, 0, (LPARAM)text);
}

// Fills g_pathBuffer from a format taking the system folder. False when the
// text does not fit: a path cut short would name another file.
static bool ComposePathIn(const char* format, const char* folder) {
    if (strstr(format, "%s") && folder[0] == '\0') return false;
    int length = snprintf(g_pathBuffer, sizeof g_pathBuffer, format, folder);
    return length >= 0 && length < (int)sizeof g_pathBuffer;
}

static bool ComposePath(const char* format) {
    return ComposePathIn(format, g_systemDir);
}

static bool FolderExists(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static bool CreateInstallFolders() {
    static const char* const kFolders[] = {"%s\\Tevra", "%s\\Tevra\\Frames", "%s\\Tevra\\Cubes"};
    bool success = true;
    for (const char* format : kFolders) {
        if (!ComposePath(format)) {
            success = false;
            continue;
        }
        CreateDirectoryA(g_pathBuffer, NULL);
        if (!FolderExists(g_pathBuffer)) success = false;
    }
    return success;
}

static bool WriteStringValues(const StringValue* values, int count) {
    bool success = true;
    for (int i = 0; i < count; i++) {
        const char* folder = values[i].readByWindows ? g_realSystemDir : g_systemDir;
        if (!ComposePathIn(values[i].format, folder) || !ExchangeStringValue(values[i].name, g_pathBuffer, false))
            success = false;
    }
    return success;
}

static bool WriteSettings() {
    if (!CreateCurrentKey("Software\\Tevra\\Settings")) return false;
    bool success = true;
    for (const BinarySetting& setting : kBinarySettings) {
        int value = setting.value;
        if (!ExchangeBinaryValue(setting.name, &value, false)) success = false;
    }
    if (!WriteStringValues(kStringSettings, sizeof kStringSettings / sizeof kStringSettings[0])) success = false;
    return success;
}

static bool CopyFixedFiles() {
    bool success = true;
    for (const FixedCopy& copy : kFixedCopies) {
        if (!ComposePath(copy.targetFormat) || !CopyFileA(copy.source, g_pathBuffer, FALSE)) success = false;
        ShowStatus(copy.status);
    }
    return success;
}

// The target folder is copied out of g_pathBuffer, which the list copy
// reuses for every path and status text.
static bool CopyList(const char* listFile, const char* sourceFolder, const char* targetFormat) {
    char targetFolder[ENGINE_PATH_SIZE];
    // The list is read, and created when missing, even with nowhere to copy.
    if (!ComposePath(targetFormat)) {
        CopyListedFiles(listFile, sourceFolder, NULL);
        return false;
    }
    snprintf(targetFolder, sizeof targetFolder, "%s", g_pathBuffer);
    return CopyListedFiles(listFile, sourceFolder, targetFolder);
}

static bool WriteUninstallEntry() {
    if (!CreateCurrentKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra")) return false;
    return WriteStringValues(kUninstallValues, sizeof kUninstallValues / sizeof kUninstallValues[0]);
}

bool InstallScreenSaver() {
    bool success = true;
    UINT length = GetSystemDirectoryA(g_systemDir, sizeof g_systemDir);
    if (length == 0 || length >= sizeof g_systemDir) {
        g_systemDir[0] = '\0';
        success = false;
    }
    FindRealSystemFolder();
    if (!CreateInstallFolders()) success = false;
    if (!SelectRootKey(HKEY_LOCAL_MACHINE)) success = false;
    if (!WriteSettings()) success = false;
    if (!CopyFixedFiles()) success = false;
    if (!CopyList("frames.cfg", "Frames", "%s\\Tevra\\Frames")) success = false;
    if (!CopyList("cubes.cfg", "Cubes", "%s\\Tevra\\Cubes")) success = false;
    if (!WriteUninstallEntry()) success = false;
    ShowStatus("REGISTERING: All Files");
    return success;
}
