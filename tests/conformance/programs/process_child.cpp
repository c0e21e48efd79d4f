// The program the process tests start, in plain Win32 code:
//   process_child exit N          ends with exit code N
//   process_child record FILE ... writes its current folder and its
//                                 arguments to FILE, one a line; ends with 0
//   process_child wait FILE       waits until FILE exists; ends with 7
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "exit") == 0) return atoi(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "record") == 0) {
        char text[4096];
        char folder[MAX_PATH];
        DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
        if (length == 0 || length >= sizeof folder) return 2;
        int used = snprintf(text, sizeof text, "%s\n", folder);
        for (int i = 3; i < argc && used >= 0 && used < (int)sizeof text; ++i)
            used += snprintf(text + used, sizeof text - used, "%s\n", argv[i]);
        if (used < 0 || used >= (int)sizeof text) return 2;
        HANDLE file = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) return 2;
        DWORD written = 0;
        BOOL ok = WriteFile(file, text, (DWORD)used, &written, NULL);
        CloseHandle(file);
        return ok && written == (DWORD)used ? 0 : 2;
    }
    if (argc == 3 && strcmp(argv[1], "wait") == 0) {
        while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) Sleep(5);
        return 7;
    }
    return 99;
}
