#include "list_files.h"

#include <ctype.h>
#include <string.h>

#include "engine.h"
#include "list_reader.h"

// A list is read through the Win32 file API in blocks; the reader does the
// text-mode translation itself, so every build reads a list alike.
struct ListFile {
    HANDLE handle;
    char buffer[512];
    DWORD length;
    DWORD next;
};

static int ReadFileByte(void* source) {
    ListFile* list = (ListFile*)source;
    if (list->next == list->length) {
        DWORD got = 0;
        if (!ReadFile(list->handle, list->buffer, sizeof list->buffer, &got, NULL) || got == 0) return -1;
        list->length = got;
        list->next = 0;
    }
    return (unsigned char)list->buffer[list->next++];
}

// COM and LPT take the digits 1-9 and the superscripts 1, 2 and 3 of the
// ANSI code page.
static bool IsPortDigit(char c) {
    unsigned char u = (unsigned char)c;
    return (c >= '1' && c <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
}

static bool IsDeviceName(const char* name) {
    // The device names hold with any extension and trailing blanks: "nul.txt", "CON ".
    char base[8];
    size_t length = strcspn(name, ".");
    while (length > 0 && name[length - 1] == ' ') length--;
    if (length < 3 || length > 7) return false;
    for (size_t i = 0; i < length; i++) base[i] = (char)toupper((unsigned char)name[i]);
    base[length] = '\0';
    if (strcmp(base, "CONIN$") == 0 || strcmp(base, "CONOUT$") == 0) return true;
    if (length == 3)
        return strcmp(base, "CON") == 0 || strcmp(base, "PRN") == 0 || strcmp(base, "AUX") == 0 ||
               strcmp(base, "NUL") == 0;
    return length == 4 && (strncmp(base, "COM", 3) == 0 || strncmp(base, "LPT", 3) == 0) && IsPortDigit(base[3]);
}

bool IsPlainFileName(const char* name) {
    if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    if (strpbrk(name, "\\/:") != NULL) return false;
    return !IsDeviceName(name);
}

// A missing list is left behind empty, as a first run leaves it; a list on
// read-only media is still read. The empty list is made only where the name
// is free: never through a link, never over a pipe or device, which the
// open takes for no list at all (a missing file) and never waits on. The
// list is not locked against other programs, as the C runtime's fopen
// opens a file: they may read and write it meanwhile.
static HANDLE OpenList(const char* listFile) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE list = CreateFileA(listFile, GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (list != INVALID_HANDLE_VALUE) return list;
    HANDLE created = CreateFileA(listFile, GENERIC_WRITE, share, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (created != INVALID_HANDLE_VALUE) CloseHandle(created);
    return INVALID_HANDLE_VALUE;
}

static int ReadNothing(void*) {
    return -1;
}

// The texts and paths below are made for every name of a list, tens of
// thousands of times, so by copying their parts rather than by a format.

// A status text is only shown, so one that does not fit is cut.
static void ShowCopyStatus(const char* name, size_t nameLength) {
    static const char kCopying[] = "COPYING: ";
    const size_t prefix = sizeof kCopying - 1;
    const size_t room = sizeof g_pathBuffer - 1 - prefix;
    size_t kept = nameLength < room ? nameLength : room;
    memcpy(g_pathBuffer, kCopying, prefix);
    memcpy(g_pathBuffer + prefix, name, kept);
    g_pathBuffer[prefix + kept] = '\0';
    ShowStatus(g_pathBuffer);
}

// folder, a backslash and name into out; false when that does not fit.
static bool JoinPath(char* out, size_t size, const char* folder, size_t folderLength, const char* name,
                     size_t nameLength) {
    if (folderLength + 1 + nameLength >= size) return false;
    memcpy(out, folder, folderLength);
    out[folderLength] = '\\';
    memcpy(out + folderLength + 1, name, nameLength);
    out[folderLength + 1 + nameLength] = '\0';
    return true;
}

bool CopyListedFiles(const char* listFile, const char* sourceFolder, const char* targetFolder) {
    char name[LIST_NAME_SIZE];
    char source[ENGINE_PATH_SIZE];
    ListFile list;
    list.handle = OpenList(listFile);
    list.length = 0;
    list.next = 0;
    bool opened = list.handle != INVALID_HANDLE_VALUE;
    ListStream stream;
    OpenListStream(&stream, opened ? ReadFileByte : ReadNothing, &list);

    bool readable;
    int count = ReadListCount(&stream, &readable);
    bool success = readable;
    if (count >= 0) {
        int reads = (count > LIST_NAME_CAP ? LIST_NAME_CAP : count) + 1;
        size_t targetLength = targetFolder != NULL ? strlen(targetFolder) : 0;
        size_t sourceLength = strlen(sourceFolder);
        for (int i = 0; i < reads; i++) {
            if (readable)
                ReadListName(&stream, name);
            else
                name[0] = '\0';
            bool refused = name[0] != '\0' && !IsPlainFileName(name);
            // Without a target folder (its path did not fit, or the system
            // folder is unknown) every copy is skipped; the reads go on.
            size_t nameLength = strlen(name);
            bool fits = targetFolder != NULL &&
                        JoinPath(g_pathBuffer, sizeof g_pathBuffer, targetFolder, targetLength, name, nameLength) &&
                        JoinPath(source, sizeof source, sourceFolder, sourceLength, name, nameLength);
            bool copied = !refused && fits && CopyFileA(source, g_pathBuffer, FALSE);
            // An empty name is the rest of the count line or a read past the
            // end: the list format itself makes those, they are no failure.
            if (name[0] != '\0' && !copied) success = false;
            ShowCopyStatus(name, nameLength);
        }
    }
    if (opened) CloseHandle(list.handle);
    return success;
}
