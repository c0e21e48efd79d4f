// Plays the user of the Windows kit: presses the buttons of setup.exe and of
// the uninstaller the way a person would, through their windows.
//   kit_driver install <kit folder>   runs setup.exe there, Install, OK
//   kit_driver uninstall [FOLDER [restart]]
//                                     runs the registered UninstallString
//                                     (in FOLDER, as Explorer starts a program
//                                     in its own folder), answers Yes, then OK
//                                     to "removed" (or, with restart, to the
//                                     message that asks for a restart)
//   kit_driver hold FOLDER STOP [FILE]
//                                     works in FOLDER until the file STOP
//                                     exists, as a command prompt open there;
//                                     with FILE, keeps that file open for
//                                     writing meanwhile, as fopen opens it
//   kit_driver install-single FILE    runs the single setup file: Install, OK
//   kit_driver cancel-single FILE     the same: Cancel, Yes
//   kit_driver answer [capture.bmp]   answers the uninstaller that something
//                                     else started (the system's own list of
//                                     programs), and captures the screen with
//                                     its report into a bitmap file
// Every wait is bounded; a failure says what was expected and what windows
// were there instead, and ends with exit code 1.
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const DWORD kTimeoutMs = 30000;
static const DWORD kPollMs = 50;

static const char kSetupCaption[] = "Tevra Screen Saver Install Program";
static const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra";
static const char kUniCaption[] = "Tevra Uninstall";
static const char kQuestion[] =
    "This will remove Tevra Screen Saver and all of its components.\n\nDo you want to continue?";
static const char kRemoved[] = "Tevra Screen Saver has been removed.";
static const char kRemovedAfterRestart[] =
    "Tevra Screen Saver has been removed. Restart the computer to remove its last folder.";

static BOOL CALLBACK ListWindow(HWND window, LPARAM) {
    if (!IsWindowVisible(window)) return TRUE;
    char className[64] = "";
    char caption[128] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, caption, sizeof caption);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    fprintf(stderr, "  window %p class \"%s\" caption \"%s\" process %lu\n", (void*)window, className, caption,
            (unsigned long)process);
    return TRUE;
}

static int Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "kit_driver: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    fprintf(stderr, "visible top-level windows:\n");
    EnumWindows(ListWindow, 0);
    return 1;
}

// The text of a message box: its static control with the most text (the
// other one, if any, holds the icon).
struct BoxText {
    char text[512];
};

static BOOL CALLBACK TakeLongestStatic(HWND child, LPARAM data) {
    BoxText* box = (BoxText*)data;
    char className[32] = "";
    char text[512] = "";
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Static") != 0) return TRUE;
    GetWindowTextA(child, text, sizeof text);
    if (strlen(text) > strlen(box->text)) snprintf(box->text, sizeof box->text, "%s", text);
    return TRUE;
}

static void MessageBoxText(HWND box, BoxText* out) {
    out->text[0] = '\0';
    EnumChildWindows(box, TakeLongestStatic, (LPARAM)out);
}

// A message box is a dialog (#32770) with the given caption; when process is
// not 0 it must belong to that process, and it must not be `other`.
struct BoxSearch {
    const char* caption;
    DWORD process;
    HWND other;
    HWND found;
};

static BOOL CALLBACK MatchBox(HWND window, LPARAM data) {
    BoxSearch* search = (BoxSearch*)data;
    char className[32] = "";
    char caption[128] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, caption, sizeof caption);
    if (strcmp(className, "#32770") != 0 || strcmp(caption, search->caption) != 0) return TRUE;
    if (window == search->other || !IsWindowVisible(window)) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (search->process != 0 && process != search->process) return TRUE;
    search->found = window;
    return FALSE;
}

static HWND FindBox(const char* caption, DWORD process, HWND other) {
    BoxSearch search = {caption, process, other, NULL};
    EnumWindows(MatchBox, (LPARAM)&search);
    return search.found;
}

// Waits for one of two message box captions; `which` says which one came.
// Gives up early when `watched` (if any) ends first.
static HWND WaitForBox(const char* caption, const char* otherCaption, DWORD process, HANDLE watched, HWND other,
                       int* which) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < kTimeoutMs) {
        HWND box = FindBox(caption, process, other);
        if (box) {
            if (which) *which = 0;
            return box;
        }
        if (otherCaption && (box = FindBox(otherCaption, process, other)) != NULL) {
            if (which) *which = 1;
            return box;
        }
        if (watched && WaitForSingleObject(watched, 0) == WAIT_OBJECT_0) return NULL;
        Sleep(kPollMs);
    }
    return NULL;
}

// Presses a dialog button as a click would: BM_CLICK, posted, because the
// owner may be busy on its GUI thread for a while afterwards.
static bool PressButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button == NULL) return false;
    return PostMessageA(button, BM_CLICK, 0, 0) != FALSE;
}

static bool WaitGone(HWND window) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < kTimeoutMs) {
        if (!IsWindow(window)) return true;
        Sleep(kPollMs);
    }
    return false;
}

struct ButtonSearch {
    const char* text;
    HWND found;
};

static BOOL CALLBACK MatchButton(HWND child, LPARAM data) {
    ButtonSearch* search = (ButtonSearch*)data;
    char className[32] = "";
    char text[64] = "";
    GetClassNameA(child, className, sizeof className);
    GetWindowTextA(child, text, sizeof text);
    if (lstrcmpiA(className, "Button") == 0 && strcmp(text, search->text) == 0) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

// Ends with the process's exit code checked; false with a message otherwise.
static bool WaitForExit(HANDLE process, const char* name) {
    if (WaitForSingleObject(process, kTimeoutMs) != WAIT_OBJECT_0) {
        Fail("%s did not end within %lu ms", name, (unsigned long)kTimeoutMs);
        return false;
    }
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    if (code != 0) {
        Fail("%s ended with exit code %lu", name, (unsigned long)code);
        return false;
    }
    return true;
}

static int AnswerUninstaller(const char* capture, bool restart);

// Starts a program in a folder and plays the setup window it shows: Install
// then OK, or Cancel then Yes. `single` when the program is the single setup
// file, whose setup.exe is another process: its windows are looked for in
// any process, and the single file's exit code is what counts.
static int RunSetup(const char* program, const char* folder, bool install, bool single) {
    char commandLine[MAX_PATH + 2];
    snprintf(commandLine, sizeof commandLine, "\"%s\"", program);
    if (GetFileAttributesA(program) == INVALID_FILE_ATTRIBUTES) return Fail("no setup program at %s", program);

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION setup;
    if (!CreateProcessA(program, commandLine, NULL, NULL, FALSE, 0, NULL, folder, &startup, &setup))
        return Fail("cannot start %s: error %lu", program, (unsigned long)GetLastError());
    CloseHandle(setup.hThread);
    DWORD owner = single ? 0 : setup.dwProcessId;
    const char* press = install ? "Install" : "Cancel";

    // The window counts once it is shown with its button: it is found while
    // WM_CREATE still runs, before its controls exist.
    HWND window = NULL;
    HWND button = NULL;
    DWORD start = GetTickCount();
    while (button == NULL && GetTickCount() - start < kTimeoutMs) {
        HWND error = FindBox(single ? "Tevra Screen Saver Setup" : "Error", owner, NULL);
        if (error) {
            BoxText text;
            MessageBoxText(error, &text);
            return Fail("%s reports an error: \"%s\"", program, text.text);
        }
        window = FindWindowA("myWindowClass", kSetupCaption);
        if (window && IsWindowVisible(window)) {
            ButtonSearch search = {press, NULL};
            EnumChildWindows(window, MatchButton, (LPARAM)&search);
            button = search.found;
        }
        if (button == NULL) {
            if (WaitForSingleObject(setup.hProcess, 0) == WAIT_OBJECT_0)
                return Fail("%s ended before the setup window was shown", program);
            Sleep(kPollMs);
        }
    }
    if (window == NULL) return Fail("no window \"%s\" of class myWindowClass", kSetupCaption);
    if (button == NULL) return Fail("the setup window shows no %s button", press);
    if (!IsWindowEnabled(button)) return Fail("the %s button is disabled", press);
    PostMessageA(button, BM_CLICK, 0, 0);

    BoxText text;
    if (install) {
        int which = 0;
        HWND box = WaitForBox("Installation Complete!", "Installation ERROR!", owner, setup.hProcess, NULL, &which);
        if (box == NULL) return Fail("no message box \"Installation Complete!\" after Install");
        MessageBoxText(box, &text);
        if (which == 1) return Fail("setup reports a failure: \"%s\"", text.text);
        if (strcmp(text.text, "Installation of Tevra Screensaver is Complete!") != 0)
            return Fail("unexpected completion text \"%s\"", text.text);
        if (!PressButton(box, IDOK)) return Fail("the completion box has no OK button");
    } else {
        HWND box = WaitForBox("Quit?", NULL, owner, setup.hProcess, NULL, NULL);
        if (box == NULL) return Fail("no message box \"Quit?\" after Cancel");
        MessageBoxText(box, &text);
        if (!PressButton(box, IDYES)) return Fail("the question has no Yes button");
    }
    printf("setup: \"%s\" - %s\n", text.text, install ? "OK" : "Yes");

    bool ended = WaitForExit(setup.hProcess, single ? "TevraSetup.exe" : "setup.exe");
    CloseHandle(setup.hProcess);
    return ended ? 0 : 1;
}

static int Install(const char* kit) {
    char program[MAX_PATH];
    if (snprintf(program, sizeof program, "%s\\setup.exe", kit) >= (int)sizeof program)
        return Fail("kit folder path too long: %s", kit);
    return RunSetup(program, kit, true, false);
}

// The single setup file, started from its own folder.
static int RunSingle(const char* file, bool install) {
    char folder[MAX_PATH];
    snprintf(folder, sizeof folder, "%s", file);
    char* slash = strrchr(folder, '\\');
    if (slash == NULL) return Fail("not a full path: %s", file);
    *slash = '\0';
    return RunSetup(file, folder, install, true);
}

static int Uninstall(const char* folder, bool restart) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return Fail("no uninstall entry HKLM\\%s", kUninstallKey);
    char command[MAX_PATH] = "";
    DWORD type = 0;
    DWORD size = sizeof command - 1;
    LONG result = RegQueryValueExA(key, "UninstallString", NULL, &type, (BYTE*)command, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return Fail("no REG_SZ UninstallString (error %ld)", result);
    command[size < sizeof command ? size : sizeof command - 1] = '\0';

    // As the control panel does: the value is a command line.
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION launcher;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, folder, &startup, &launcher))
        return Fail("cannot start \"%s\": error %lu", command, (unsigned long)GetLastError());
    CloseHandle(launcher.hThread);
    printf("uninstall: started \"%s\"\n", command);
    bool ended = WaitForExit(launcher.hProcess, "the uninstall launcher");
    CloseHandle(launcher.hProcess);
    if (!ended) return 1;
    return AnswerUninstaller(NULL, restart);
}

// The whole screen as a 24-bit bottom-up bitmap file.
static bool CaptureScreen(const char* path) {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info;
    memset(&info, 0, sizeof info);
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    DWORD stride = ((DWORD)width * 3 + 3) & ~3u;
    DWORD size = stride * (DWORD)height;
    BYTE* pixels = (BYTE*)malloc(size);
    bool captured = pixels && GetDIBits(memory, bitmap, 0, height, pixels, (BITMAPINFO*)&info, DIB_RGB_COLORS) == height;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    FILE* file = captured ? fopen(path, "wb") : NULL;
    if (file) {
        BITMAPFILEHEADER header;
        memset(&header, 0, sizeof header);
        header.bfType = 0x4D42;
        header.bfOffBits = sizeof header + sizeof info;
        header.bfSize = header.bfOffBits + size;
        captured = fwrite(&header, sizeof header, 1, file) == 1 && fwrite(&info, sizeof info, 1, file) == 1 &&
                   fwrite(pixels, size, 1, file) == 1;
        captured = fclose(file) == 0 && captured;
    }
    free(pixels);
    return file && captured;
}

// Answers uni.exe's question with Yes and its report ("removed", or with
// restart the one that asks for a restart) with OK, after the screen with
// the report is captured when `capture` names a file.
static int AnswerUninstaller(const char* capture, bool restart) {
    HWND question = WaitForBox(kUniCaption, NULL, 0, NULL, NULL, NULL);
    if (question == NULL) return Fail("no message box \"%s\" after the launcher ended", kUniCaption);
    BoxText text;
    MessageBoxText(question, &text);
    if (strcmp(text.text, kQuestion) != 0) return Fail("expected the question, got \"%s\"", text.text);

    DWORD uniId = 0;
    GetWindowThreadProcessId(question, &uniId);
    HANDLE uni = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, uniId);
    if (uni == NULL) return Fail("cannot open the uninstaller's process %lu", (unsigned long)uniId);
    char image[MAX_PATH] = "";
    DWORD imageSize = sizeof image;
    if (QueryFullProcessImageNameA(uni, 0, image, &imageSize)) printf("uninstall: asked by %s\n", image);
    char expected[MAX_PATH];
    GetWindowsDirectoryA(expected, sizeof expected);
    snprintf(expected + strlen(expected), sizeof expected - strlen(expected), "\\Temp\\uni.exe");
    if (lstrcmpiA(image, expected) != 0) {
        CloseHandle(uni);
        return Fail("the asking program is \"%s\", not %s", image, expected);
    }

    if (!PressButton(question, IDYES)) {
        CloseHandle(uni);
        return Fail("the question has no Yes button");
    }
    if (!WaitGone(question)) {
        CloseHandle(uni);
        return Fail("the question stayed open after Yes");
    }
    printf("uninstall: \"%s\" - Yes\n", text.text);

    HWND report = WaitForBox(kUniCaption, NULL, uniId, uni, question, NULL);
    if (report == NULL) {
        CloseHandle(uni);
        return Fail("no report from the uninstaller after Yes");
    }
    MessageBoxText(report, &text);
    const char* expectedReport = restart ? kRemovedAfterRestart : kRemoved;
    bool removed = strcmp(text.text, expectedReport) == 0;
    if (capture) {
        // Time for the box to be painted.
        Sleep(500);
        if (!CaptureScreen(capture)) {
            CloseHandle(uni);
            return Fail("cannot capture the screen into %s", capture);
        }
        printf("uninstall: the screen with the report is in %s\n", capture);
    }
    PressButton(report, IDOK);
    printf("uninstall: \"%s\" - OK\n", text.text);
    bool ended = WaitForExit(uni, "uni.exe");
    CloseHandle(uni);
    if (!removed) return Fail("expected \"%s\", got \"%s\"", expectedReport, text.text);
    if (!ended) return 1;
    if (FindBox(kUniCaption, 0, NULL)) return Fail("a \"%s\" box is still open after uni.exe ended", kUniCaption);
    return 0;
}

static int Hold(const char* folder, const char* stop, const char* file) {
    if (!SetCurrentDirectoryA(folder)) return Fail("cannot work in \"%s\": error %lu", folder, GetLastError());
    HANDLE open = INVALID_HANDLE_VALUE;
    if (file) {
        open = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
        if (open == INVALID_HANDLE_VALUE) return Fail("cannot open \"%s\": error %lu", file, GetLastError());
    }
    printf("hold: working in %s\n", folder);
    while (GetFileAttributesA(stop) == INVALID_FILE_ATTRIBUTES) Sleep(kPollMs);
    if (open != INVALID_HANDLE_VALUE) CloseHandle(open);
    return 0;
}

int main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc == 3 && strcmp(argv[1], "install") == 0) return Install(argv[2]);
    if (argc >= 2 && argc <= 4 && strcmp(argv[1], "uninstall") == 0 &&
        (argc < 4 || strcmp(argv[3], "restart") == 0))
        return Uninstall(argc >= 3 ? argv[2] : NULL, argc == 4);
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "hold") == 0)
        return Hold(argv[2], argv[3], argc == 5 ? argv[4] : NULL);
    if (argc == 3 && strcmp(argv[1], "install-single") == 0) return RunSingle(argv[2], true);
    if (argc == 3 && strcmp(argv[1], "cancel-single") == 0) return RunSingle(argv[2], false);
    if ((argc == 2 || argc == 3) && strcmp(argv[1], "answer") == 0)
        return AnswerUninstaller(argc == 3 ? argv[2] : NULL, false);
    fprintf(stderr,
            "usage: kit_driver install <kit folder> | kit_driver uninstall [<folder> [restart]] |"
            " kit_driver hold <folder> <stop file> [<file>]\n"
            "       kit_driver install-single <TevraSetup.exe> | kit_driver cancel-single <TevraSetup.exe> |"
            " kit_driver answer [capture.bmp]\n");
    return 2;
}
