#include "list_files.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "engine.h"
#include "list_reader.h"

static int ReadFileByte(void* source) {
    return fgetc((FILE*)source);
}

static bool IsDeviceName(const char* name) {
    // The device names hold with any extension and trailing blanks: "nul.txt", "CON ".
    char base[8];
    size_t length = strcspn(name, ".");
    while (length > 0 && name[length - 1] == ' ') length--;
    if (length < 3 || length > 4) return false;
    for (size_t i = 0; i < length; i++) base[i] = (char)toupper((unsigned char)name[i]);
    base[length] = '\0';
    if (length == 3)
        return strcmp(base, "CON") == 0 || strcmp(base, "PRN") == 0 || strcmp(base, "AUX") == 0 ||
               strcmp(base, "NUL") == 0;
    return (strncmp(base, "COM", 3) == 0 || strncmp(base, "LPT", 3) == 0) && base[3] >= '1' && base[3] <= '9';
}

bool IsPlainFileName(const char* name) {
    if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    if (strpbrk(name, "\\/:") != NULL) return false;
    return !IsDeviceName(name);
}

// A missing list is left behind empty, as a first run leaves it; a list on
// read-only media is still read.
static FILE* OpenList(const char* listFile) {
    FILE* list = fopen(listFile, "rb");
    if (list) return list;
    FILE* created = fopen(listFile, "ab");
    if (created) fclose(created);
    return NULL;
}

static int ReadNothing(void*) {
    return -1;
}

// A status text is only shown, so one that does not fit is cut.
static void ShowCopyStatus(const char* name) {
    int length = snprintf(g_pathBuffer, sizeof g_pathBuffer, "COPYING: %s", name);
    if (length >= (int)sizeof g_pathBuffer) g_pathBuffer[sizeof g_pathBuffer - 1] = '\0';
    ShowStatus(g_pathBuffer);
}

bool CopyListedFiles(const char* listFile, const char* sourceFolder, const char* targetFolder) {
    char name[LIST_NAME_SIZE];
    char source[ENGINE_PATH_SIZE];
    FILE* list = OpenList(listFile);
    ListStream stream;
    OpenListStream(&stream, list ? ReadFileByte : ReadNothing, list);

    bool readable;
    int count = ReadListCount(&stream, &readable);
    bool success = readable;
    if (count >= 0) {
        int reads = count >= LIST_READ_CAP ? LIST_READ_CAP : count + 1;
        for (int i = 0; i < reads; i++) {
            if (readable)
                ReadListName(&stream, name);
            else
                name[0] = '\0';
            bool refused = name[0] != '\0' && !IsPlainFileName(name);
            int targetLength = snprintf(g_pathBuffer, sizeof g_pathBuffer, "%s\\%s", targetFolder, name);
            int sourceLength = snprintf(source, sizeof source, "%s\\%s", sourceFolder, name);
            bool fits = targetLength < (int)sizeof g_pathBuffer && sourceLength < (int)sizeof source;
            // An empty name is the rest of the count line or a read past the
            // end: the list format itself makes those, they are no failure
            // and name no file, so nothing is asked of the file system.
            bool empty = name[0] == '\0';
            bool copied = !empty && !refused && fits && CopyFileA(source, g_pathBuffer, FALSE);
            if (!empty && !copied) success = false;
            ShowCopyStatus(name);
        }
    }
    if (list) fclose(list);
    return success;
}
