// The uninstaller proper. It runs from the copy that the uninstall launcher
// puts into the Windows Temp folder, so it can remove its own original.
#include <windows.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#define CAPTION "Tevra Uninstall"
#define SETTINGS_KEY "Software\\Tevra"
#define UNINSTALL_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra"

static char g_systemDir[MAX_PATH];
static bool g_incomplete = false;

// The scene folders first, then the install folder that holds them.
static const char* const kFolders[] = {"Tevra\\Frames", "Tevra\\Cubes", "Tevra"};

static const char* const kInstalledFiles[] = {
    "Env.tvr", "Tevra.tvr", "Tevra.bmp", "Tevra.mid", "EULA.txt", "ReadMe.txt", "uninstall.exe", "uni.exe",
};

// Composes "<sys>\<relative>"; false when it does not fit.
static bool SystemPath(char* buffer, const char* relative) {
    int length = snprintf(buffer, MAX_PATH, "%s\\%s", g_systemDir, relative);
    return length > 0 && length < MAX_PATH;
}

static bool Exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static bool KeyExists(const char* subKey) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Something that is already gone needs no removing.
static void NoteFailure(DWORD error) {
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) g_incomplete = true;
}

static void RemoveFile(const char* path) {
    if (!DeleteFileA(path)) NoteFailure(GetLastError());
}

// A folder that still holds something of the user's stays, and that is no
// failure: it was never ours to remove.
static void RemoveFolder(const char* path) {
    if (!RemoveDirectoryA(path)) {
        DWORD error = GetLastError();
        if (error != ERROR_DIR_NOT_EMPTY) NoteFailure(error);
    }
}

static void RemoveFilesIn(const char* folder) {
    char pattern[MAX_PATH];
    char path[MAX_PATH];
    if (snprintf(pattern, sizeof pattern, "%s\\*", folder) >= (int)sizeof pattern) {
        g_incomplete = true;
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName) >= (int)sizeof path) {
            g_incomplete = true;
            continue;
        }
        RemoveFile(path);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

static void RemoveKeyTree(const char* subKey) {
    HKEY key;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_ALL_ACCESS, &key);
    if (result != ERROR_SUCCESS) {
        NoteFailure(result);
        return;
    }
    char child[256];
    char path[MAX_PATH];
    // Each pass deletes the first sub key, so index 0 is always the next one.
    for (;;) {
        DWORD size = sizeof child;
        if (RegEnumKeyExA(key, 0, child, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        if (snprintf(path, sizeof path, "%s\\%s", subKey, child) >= (int)sizeof path) {
            g_incomplete = true;
            break;
        }
        RemoveKeyTree(path);
        // A sub key that could not go would come first again: stop instead.
        if (KeyExists(path)) break;
    }
    RegCloseKey(key);
    result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, subKey);
    if (result != ERROR_SUCCESS) NoteFailure(result);
}

static bool SamePath(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (toupper((unsigned char)*a) != toupper((unsigned char)*b)) return false;
    return *a == *b;
}

// system.ini names the screen saver by its short path; an older setup or the
// user may have written the long one.
static bool NamesOurScreenSaver(const char* configured, const char* longPath, const char* shortPath) {
    if (configured[0] == '\0') return false;
    return SamePath(configured, longPath) || (shortPath[0] != '\0' && SamePath(configured, shortPath));
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char installFolder[MAX_PATH];
    char path[MAX_PATH];
    char screenSaver[MAX_PATH];
    char shortScreenSaver[MAX_PATH] = "";
    UINT length = GetSystemDirectoryA(g_systemDir, sizeof g_systemDir);
    if (length == 0 || length >= sizeof g_systemDir || !SystemPath(installFolder, "Tevra") ||
        !SystemPath(screenSaver, "Tevra Screen Saver.scr"))
        return 1;

    if (!Exists(installFolder) && !KeyExists(UNINSTALL_KEY)) {
        MessageBoxA(NULL, "Tevra Screen Saver is not installed.", CAPTION, MB_ICONINFORMATION | MB_OK);
        return 0;
    }
    if (MessageBoxA(NULL, "This will remove Tevra Screen Saver and all of its components.\n\nDo you want to continue?",
                    CAPTION, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;

    // The short name can only be asked while the file is still there.
    DWORD shortLength = GetShortPathNameA(screenSaver, shortScreenSaver, sizeof shortScreenSaver);
    if (shortLength == 0 || shortLength >= sizeof shortScreenSaver) shortScreenSaver[0] = '\0';

    // Everything in the two scene folders goes, whatever the lists named.
    for (int i = 0; i < 2; i++)
        if (SystemPath(path, kFolders[i])) RemoveFilesIn(path);
    for (const char* file : kInstalledFiles) {
        char relative[MAX_PATH];
        snprintf(relative, sizeof relative, "Tevra\\%s", file);
        if (SystemPath(path, relative)) RemoveFile(path);
    }
    RemoveFile(screenSaver);
    for (const char* folder : kFolders)
        if (SystemPath(path, folder)) RemoveFolder(path);

    RemoveKeyTree(SETTINGS_KEY);
    RemoveKeyTree(UNINSTALL_KEY);

    char configured[MAX_PATH];
    GetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "", configured, sizeof configured, "system.ini");
    if (NamesOurScreenSaver(configured, screenSaver, shortScreenSaver)) {
        if (!WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", NULL, "system.ini")) g_incomplete = true;
        SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, NULL, SPIF_UPDATEINIFILE);
    }

    if (g_incomplete)
        MessageBoxA(NULL, "Tevra Screen Saver was removed, but some of its files could not be deleted.", CAPTION,
                    MB_ICONEXCLAMATION | MB_OK);
    else
        MessageBoxA(NULL, "Tevra Screen Saver has been removed.", CAPTION, MB_ICONINFORMATION | MB_OK);
    return 0;
}
