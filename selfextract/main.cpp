// TevraSetup.exe: the whole kit in one file. It unpacks the kit it carries
// into a new private folder under the user's temporary folder, runs setup
// there, removes the folder again and ends with setup's exit code.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "carried_kit.h"

static const char kCaption[] = "Tevra Screen Saver Setup";
static const char kDamaged[] = "The setup file is damaged. Download it again.";
static const char kCannotUnpack[] = "Setup could not unpack its files to the temporary folder.";
static const char kCannotStart[] = "Setup could not be started.";

// DLLs come from the system folder only, never from the folder this file
// was started from (a downloads folder may hold planted ones). Windows
// before 8 without the update lacks the call, so it is looked up.
static void LoadDllsFromSystemOnly(void) {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesProc)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel) return;
    FARPROC found = GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (found) ((SetDefaultDllDirectoriesProc)(void (*)(void))found)(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Makes a new folder of our own under the temporary folder: never one that
// already exists, whoever made it.
static bool MakePrivateFolder(char* folder, size_t size) {
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return false;
    DWORD process = GetCurrentProcessId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        int written = snprintf(folder, size, "%sTevraSetup-%lu-%d", temp, (unsigned long)process, attempt);
        if (written < 0 || written >= (int)size) return false;
        if (CreateDirectoryA(folder, NULL)) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

// Removes a folder and everything in it. A link is removed as itself,
// never entered.
static void RemoveTree(const char* folder) {
    char pattern[MAX_PATH];
    int length = snprintf(pattern, sizeof pattern, "%s\\*", folder);
    if (length > 0 && length < (int)sizeof pattern) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
                char path[MAX_PATH];
                length = snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName);
                if (length < 0 || length >= (int)sizeof path) continue;
                DWORD attributes = found.dwFileAttributes;
                if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    RemoveTree(path);
                } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveDirectoryA(path);
                } else {
                    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
                    DeleteFileA(path);
                }
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
    }
    RemoveDirectoryA(folder);
}

// Removes the unpacked kit once setup has ended. A program setup opened
// (the read-me's viewer) may still have the folder as its current folder,
// which keeps the folder itself from going: it goes at the next restart.
static void RemoveUnpacked(const char* folder) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        RemoveTree(folder);
        if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) return;
        Sleep(50);
    }
    MoveFileExA(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
}

static int Fail(const char* text) {
    MessageBoxA(NULL, text, kCaption, MB_ICONERROR | MB_OK);
    return 1;
}

// Runs the unpacked setup in its folder and waits for it; its exit code,
// or -1 when it could not be started.
static int RunSetup(const char* folder) {
    char program[MAX_PATH];
    char commandLine[MAX_PATH + 2];
    int length = snprintf(program, sizeof program, "%s\\setup.exe", folder);
    if (length < 0 || length >= (int)sizeof program) return -1;
    length = snprintf(commandLine, sizeof commandLine, "\"%s\"", program);
    if (length < 0 || length >= (int)sizeof commandLine) return -1;
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program, commandLine, NULL, NULL, FALSE, 0, NULL, folder, &startup, &process)) return -1;
    CloseHandle(process.hThread);
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code))
        code = 1;
    CloseHandle(process.hProcess);
    return (int)code;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    LoadDllsFromSystemOnly();
    // The whole kit is checked before anything is written or run.
    if (LoadCarriedKit() != UNPACK_DONE) return Fail(kDamaged);
    char folder[MAX_PATH];
    if (!MakePrivateFolder(folder, sizeof folder)) {
        FreeCarriedKit();
        return Fail(kCannotUnpack);
    }
    UnpackResult unpacked = UnpackCarriedKit(folder);
    FreeCarriedKit();
    if (unpacked != UNPACK_DONE) {
        RemoveTree(folder);
        return Fail(unpacked == UNPACK_DAMAGED ? kDamaged : kCannotUnpack);
    }
    int code = RunSetup(folder);
    RemoveUnpacked(folder);
    if (code < 0) return Fail(kCannotStart);
    return code;
}
