// The uninstaller proper. It runs from the copy that the uninstall launcher
// puts into the Windows Temp folder, so it can remove its own original.
// It works from the Windows folder, wherever it was started: a folder that
// is a process's working folder cannot be removed.
#include <windows.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#define CAPTION "Tevra Uninstall"
#define PRODUCT_KEY "Software\\Tevra"
#define SETTINGS_KEY "Software\\Tevra\\Settings"
#define UNINSTALL_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra"

static char g_systemDir[MAX_PATH];
static char g_windowsDir[MAX_PATH];
// The running program's own file.
static char g_selfPath[MAX_PATH] = "";
static bool g_incomplete = false;
// The empty install folder waits for the next restart.
static bool g_restartNeeded = false;
// system.ini names our screen saver, as LookAtInstallation found.
static bool g_configuredOurs = false;

static const char* const kSceneFolders[] = {"Tevra\\Frames", "Tevra\\Cubes"};

// What the uninstall needs to run again goes last, and only when everything
// else has gone.
static const char* const kInstalledFiles[] = {
    "Env.tvr", "Tevra.tvr", "Tevra.bmp", "Tevra.mid", "EULA.txt", "ReadMe.txt",
};

// Composes "<sys>\<relative>"; false when it does not fit.
static bool SystemPath(char* buffer, const char* relative) {
    int length = snprintf(buffer, MAX_PATH, "%s\\%s", g_systemDir, relative);
    return length > 0 && length < MAX_PATH;
}

// Where the system folder's files really are, for the entry that 64-bit
// Windows reads itself: there, this 32-bit program's system folder is
// redirected to the one GetSystemWow64DirectoryA names (looked up by name,
// so that uni.exe starts on a Windows without it). Elsewhere <sys> itself.
// False when the path does not fit.
static bool RealSystemPath(char* buffer, const char* relative) {
    char folder[MAX_PATH];
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, "GetSystemWow64DirectoryA") : NULL;
    typedef UINT(WINAPI * SystemFolderFunction)(LPSTR, UINT);
    UINT length = found ? ((SystemFolderFunction)(void (*)(void))found)(folder, sizeof folder) : 0;
    if (length == 0 || length >= sizeof folder) snprintf(folder, sizeof folder, "%s", g_systemDir);
    int written = snprintf(buffer, MAX_PATH, "%s\\%s", folder, relative);
    return written > 0 && written < MAX_PATH;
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

// A link (symbolic link or junction) goes as itself; what it leads to is
// never entered.
static void RemoveLink(const char* path, DWORD attributes) {
    BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path) : DeleteFileA(path);
    if (!removed) NoteFailure(GetLastError());
}

// A file of ours. A real folder in its place was never ours and stays.
static void RemoveFile(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        NoteFailure(GetLastError());
        return;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveLink(path, attributes);
        return;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return;
    if (!DeleteFileA(path)) NoteFailure(GetLastError());
}

// A folder that still holds something of the user's stays, and that is no
// failure: it was never ours to remove.
static void RemoveFolder(const char* path) {
    if (!RemoveDirectoryA(path)) {
        DWORD error = GetLastError();
        if (error != ERROR_DIR_NOT_EMPTY && error != ERROR_DIRECTORY) NoteFailure(error);
    }
}

// Whether a folder of ours is there as a real folder; a link in its place
// is removed as a link and reported as not there.
static bool OwnFolder(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveLink(path, attributes);
        return false;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

static bool EndsWithScene(const char* name) {
    size_t length = strlen(name);
    if (length < 4) return false;
    const char* extension = name + length - 4;
    return extension[0] == '.' && toupper((unsigned char)extension[1]) == 'T' &&
           toupper((unsigned char)extension[2]) == 'V' && toupper((unsigned char)extension[3]) == 'R';
}

// The scene files of a scene folder, and the folder when that empties it.
// Anything else the user put there stays.
static void RemoveScenes(const char* folder) {
    char pattern[MAX_PATH];
    char path[MAX_PATH];
    if (!OwnFolder(folder)) return;
    if (snprintf(pattern, sizeof pattern, "%s\\*.tvr", folder) >= (int)sizeof pattern) {
        g_incomplete = true;
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // "*.tvr" also matches through the short name ("notes.tvrx" is
            // NOTES~1.TVR): only the long name counts.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !EndsWithScene(found.cFileName)) continue;
            if (snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName) >= (int)sizeof path) {
                g_incomplete = true;
                continue;
            }
            RemoveFile(path);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveFolder(folder);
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

// The product key goes only when nothing is left in it: other keys and
// values under it are someone else's.
static void RemoveKeyIfEmpty(const char* subKey) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    char name[256];
    DWORD size = sizeof name;
    bool hasKey = RegEnumKeyExA(key, 0, name, &size, NULL, NULL, NULL, NULL) != ERROR_NO_MORE_ITEMS;
    size = sizeof name;
    bool hasValue = RegEnumValueA(key, 0, name, &size, NULL, NULL, NULL, NULL) != ERROR_NO_MORE_ITEMS;
    RegCloseKey(key);
    if (hasKey || hasValue) return;
    LONG result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, subKey);
    if (result != ERROR_SUCCESS) NoteFailure(result);
}

static bool SamePath(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (toupper((unsigned char)*a) != toupper((unsigned char)*b)) return false;
    return *a == *b;
}

// "<sys>\TEVRAS~<digits>.SCR": the short name setup's screen saver gets.
static bool IsOurShortName(const char* configured) {
    size_t folder = strlen(g_systemDir);
    char prefix[MAX_PATH];
    if (strlen(configured) <= folder) return false;
    snprintf(prefix, sizeof prefix, "%.*s", (int)folder, configured);
    if (!SamePath(prefix, g_systemDir) || configured[folder] != '\\') return false;
    const char* name = configured + folder + 1;
    const char* stem = "TEVRAS~";
    for (; *stem; stem++, name++)
        if (toupper((unsigned char)*name) != *stem) return false;
    if (!isdigit((unsigned char)*name)) return false;
    while (isdigit((unsigned char)*name)) name++;
    return SamePath(name, ".SCR");
}

// system.ini names the screen saver by its short path; an older setup or the
// user may have written the long one. When the screen saver is gone, its
// short path cannot be asked: our short name that names nothing counts.
static bool NamesOurScreenSaver(const char* configured, const char* longPath, const char* shortPath,
                                bool screenSaverMissing) {
    if (configured[0] == '\0') return false;
    if (SamePath(configured, longPath) || (shortPath[0] != '\0' && SamePath(configured, shortPath))) return true;
    return screenSaverMissing && IsOurShortName(configured) && !Exists(configured);
}

// A running program cannot delete itself: the launcher's copy in Temp goes
// at the next restart. A uni.exe anywhere else is no copy of the launcher's
// and is left alone.
static void RemoveTempCopyAtRestart() {
    char copy[MAX_PATH];
    if (snprintf(copy, sizeof copy, "%s\\Temp\\uni.exe", g_windowsDir) >= (int)sizeof copy) return;
    if (g_selfPath[0] != '\0' && SamePath(g_selfPath, copy)) MoveFileExA(copy, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
}

static bool FolderIsEmpty(const char* folder) {
    char pattern[MAX_PATH];
    if (snprintf(pattern, sizeof pattern, "%s\\*", folder) >= (int)sizeof pattern) return false;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool empty = true;
    do {
        if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0) empty = false;
    } while (empty && FindNextFileA(search, &found));
    FindClose(search);
    return empty;
}

// The install folder, once all of ours has left it. Another program may
// have it as its working folder (a command prompt open there): empty, it
// goes at the next restart instead; holding the user's things, it stays
// as it would anyway.
static void RemoveInstallFolder(const char* folder) {
    if (RemoveDirectoryA(folder)) return;
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
        if (!FolderIsEmpty(folder)) return;
        if (MoveFileExA(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT))
            g_restartNeeded = true;
        else
            g_incomplete = true;
        return;
    }
    if (error != ERROR_DIR_NOT_EMPTY && error != ERROR_DIRECTORY) NoteFailure(error);
}

static bool WriteEntryValue(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1) == ERROR_SUCCESS;
}

// The name the entry shows, kept in case the entry has to be put back.
static void ReadDisplayName(char* name, DWORD size) {
    HKEY key;
    name[0] = '\0';
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    DWORD type = 0;
    DWORD length = size - 1;
    if (RegQueryValueExA(key, "DisplayName", NULL, &type, (BYTE*)name, &length) != ERROR_SUCCESS || type != REG_SZ)
        length = 0;
    name[length < size ? length : size - 1] = '\0';
    RegCloseKey(key);
}

// Puts the uninstall entry back with the values that let it be run again,
// when its uninstaller has to stay after all.
static void RestoreUninstallEntry(const char* displayName) {
    HKEY key;
    char uninstaller[MAX_PATH];
    if (!RealSystemPath(uninstaller, "Tevra\\uninstall.exe")) return;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, NULL,
                        &key, NULL) != ERROR_SUCCESS)
        return;
    if (displayName[0] != '\0') WriteEntryValue(key, "DisplayName", displayName);
    WriteEntryValue(key, "UninstallString", uninstaller);
    RegCloseKey(key);
}

// The way to run the uninstall again goes last, once everything else has
// gone, and the entry never outlives the uninstaller it names: the entry
// goes first, then uni.exe, then uninstall.exe. When either file has to
// stay, both stay (uni.exe is put back from this running copy) and so does
// the entry.
static void RemoveUninstaller(bool ownFolder, const char* installFolder) {
    char uni[MAX_PATH];
    char uninstaller[MAX_PATH];
    if (!SystemPath(uni, "Tevra\\uni.exe") || !SystemPath(uninstaller, "Tevra\\uninstall.exe")) {
        g_incomplete = true;
        return;
    }
    char displayName[256];
    ReadDisplayName(displayName, sizeof displayName);
    RemoveKeyTree(UNINSTALL_KEY);
    if (g_incomplete || !ownFolder) return;
    bool hadUni = Exists(uni);
    RemoveFile(uni);
    if (!g_incomplete) RemoveFile(uninstaller);
    if (g_incomplete) {
        if (hadUni && !Exists(uni) && g_selfPath[0] != '\0') CopyFileA(g_selfPath, uni, TRUE);
        if (Exists(uninstaller) && Exists(uni)) RestoreUninstallEntry(displayName);
        return;
    }
    RemoveInstallFolder(installFolder);
}

// What of the installation there is now. The short name can only be asked
// while the screen saver is still there.
static bool LookAtInstallation(const char* installFolder, const char* screenSaver) {
    char shortScreenSaver[MAX_PATH] = "";
    char configured[MAX_PATH];
    bool screenSaverMissing = !Exists(screenSaver);
    DWORD shortLength = GetShortPathNameA(screenSaver, shortScreenSaver, sizeof shortScreenSaver);
    if (shortLength == 0 || shortLength >= sizeof shortScreenSaver) shortScreenSaver[0] = '\0';
    GetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "", configured, sizeof configured, "system.ini");
    g_configuredOurs = NamesOurScreenSaver(configured, screenSaver, shortScreenSaver, screenSaverMissing);
    // Any trace of the product is an installation to remove.
    return Exists(installFolder) || KeyExists(UNINSTALL_KEY) || KeyExists(SETTINGS_KEY) || !screenSaverMissing ||
           g_configuredOurs;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char installFolder[MAX_PATH];
    char path[MAX_PATH];
    char screenSaver[MAX_PATH];
    UINT length = GetSystemDirectoryA(g_systemDir, sizeof g_systemDir);
    UINT windowsLength = GetWindowsDirectoryA(g_windowsDir, sizeof g_windowsDir);
    if (length == 0 || length >= sizeof g_systemDir || windowsLength == 0 || windowsLength >= sizeof g_windowsDir ||
        !SystemPath(installFolder, "Tevra") || !SystemPath(screenSaver, "Tevra Screen Saver.scr"))
        return 1;
    // Never the install folder, nor any other that the uninstall removes.
    SetCurrentDirectoryA(g_windowsDir);
    DWORD selfLength = GetModuleFileNameA(NULL, g_selfPath, sizeof g_selfPath);
    if (selfLength == 0 || selfLength >= sizeof g_selfPath) g_selfPath[0] = '\0';

    if (!LookAtInstallation(installFolder, screenSaver)) {
        MessageBoxA(NULL, "Tevra Screen Saver is not installed.", CAPTION, MB_ICONINFORMATION | MB_OK);
        return 0;
    }
    if (MessageBoxA(NULL, "This will remove Tevra Screen Saver and all of its components.\n\nDo you want to continue?",
                    CAPTION, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;

    // Setup holds the same mutex: whichever comes later waits until the
    // other has finished, and then works on what it finds.
    HANDLE turn = CreateMutexA(NULL, FALSE, "TevraSetupMutex");
    if (turn != NULL) WaitForSingleObject(turn, INFINITE);
    if (!LookAtInstallation(installFolder, screenSaver)) {
        MessageBoxA(NULL, "Tevra Screen Saver is not installed.", CAPTION, MB_ICONINFORMATION | MB_OK);
    } else {
        bool ownFolder = OwnFolder(installFolder);
        if (ownFolder) {
            for (const char* folder : kSceneFolders)
                if (SystemPath(path, folder)) RemoveScenes(path);
            for (const char* file : kInstalledFiles) {
                char relative[MAX_PATH];
                snprintf(relative, sizeof relative, "Tevra\\%s", file);
                if (SystemPath(path, relative)) RemoveFile(path);
            }
        }
        RemoveFile(screenSaver);
        RemoveKeyTree(SETTINGS_KEY);
        RemoveKeyIfEmpty(PRODUCT_KEY);
        if (g_configuredOurs) {
            if (!WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", NULL, "system.ini")) g_incomplete = true;
            SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, NULL, SPIF_UPDATEINIFILE);
        }

        // With something of ours left, the way to run the uninstall again stays.
        if (!g_incomplete) RemoveUninstaller(ownFolder, installFolder);

        if (g_incomplete)
            MessageBoxA(
                NULL,
                "Some of the files of Tevra Screen Saver could not be removed.\n\nClose any program that may be "
                "using them, then run the uninstall again.",
                CAPTION, MB_ICONEXCLAMATION | MB_OK);
        else if (g_restartNeeded)
            MessageBoxA(NULL,
                        "Tevra Screen Saver has been removed. Restart the computer to remove its last folder.",
                        CAPTION, MB_ICONINFORMATION | MB_OK);
        else
            MessageBoxA(NULL, "Tevra Screen Saver has been removed.", CAPTION, MB_ICONINFORMATION | MB_OK);
        RemoveTempCopyAtRestart();
    }
    if (turn != NULL) {
        ReleaseMutex(turn);
        CloseHandle(turn);
    }
    return 0;
}
