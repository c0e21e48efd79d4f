#include "carried_kit.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#define TRAILER_SIZE 24
#define ENTRY_HEADER_SIZE 16
#define KIT_FORMAT 1
#define MAX_ENTRIES 512
#define ENTRY_FOLDER 1
#define ENTRY_FILE 2

struct KitEntry {
    BYTE kind;
    char name[MAX_PATH];
    DWORD size;
    DWORD packedSize;
    DWORD crc;
    const BYTE* packed;
};

static BYTE* g_file = NULL;
static DWORD g_fileSize = 0;
static KitEntry g_entries[MAX_ENTRIES];
static DWORD g_entryCount = 0;

static DWORD ReadU32(const BYTE* p) {
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

static WORD ReadU16(const BYTE* p) {
    return (WORD)(p[0] | (p[1] << 8));
}

// The program's own file in memory.
static bool ReadOwnFile(void) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    if (length == 0 || length >= sizeof path) return false;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size < 0x7FFFFFFF;
    if (ok) {
        g_file = (BYTE*)malloc(size ? size : 1);
        ok = g_file != NULL;
    }
    DWORD done = 0;
    while (ok && done < size) {
        DWORD got = 0;
        ok = ReadFile(file, g_file + done, size - done, &got, NULL) && got > 0;
        done += got;
    }
    CloseHandle(file);
    g_fileSize = done;
    return ok;
}

// Where the carried kit ends: at the end of the file, or where a signature
// begins. Authenticode appends its certificate table after everything it
// signs, the kit included, and names it in the PE header's security
// directory. 0 for a file that names a table that is not its last part.
#define PE_HEADER_OFFSET_AT 0x3C
#define PE_OPTIONAL_HEADER_AT 24
#define PE32_MAGIC 0x10B
#define PE32_PLUS_MAGIC 0x20B
#define PE32_DIRECTORY_COUNT_AT 92
#define PE32_PLUS_DIRECTORY_COUNT_AT 108
#define SECURITY_DIRECTORY 4
static DWORD KitEnd(void) {
    if (g_fileSize < PE_HEADER_OFFSET_AT + 4 || g_file[0] != 'M' || g_file[1] != 'Z') return g_fileSize;
    DWORD header = ReadU32(g_file + PE_HEADER_OFFSET_AT);
    if (header > g_fileSize - PE_OPTIONAL_HEADER_AT - 2 || memcmp(g_file + header, "PE\0\0", 4) != 0) return 0;
    DWORD optional = header + PE_OPTIONAL_HEADER_AT;
    WORD magic = ReadU16(g_file + optional);
    if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) return 0;
    DWORD count = optional + (magic == PE32_MAGIC ? PE32_DIRECTORY_COUNT_AT : PE32_PLUS_DIRECTORY_COUNT_AT);
    if (count > g_fileSize - 4 - 8 * (SECURITY_DIRECTORY + 1)) return 0;
    if (ReadU32(g_file + count) <= SECURITY_DIRECTORY) return g_fileSize;
    const BYTE* directory = g_file + count + 4 + 8 * SECURITY_DIRECTORY;
    DWORD table = ReadU32(directory);
    DWORD tableSize = ReadU32(directory + 4);
    if (table == 0 && tableSize == 0) return g_fileSize;
    if (table > g_fileSize || g_fileSize - table != tableSize) return 0;
    return table;
}

static bool SameNameNoCase(const char* a, const char* b) {
    while (*a && tolower((unsigned char)*a) == tolower((unsigned char)*b)) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// A name that stays inside the folder it is unpacked into: relative, with
// components Windows takes as they are.
static bool IsSafeName(const char* name) {
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p == '\\' || *p == '\0') {
            size_t length = (size_t)(p - component);
            if (length == 0 || (length == 1 && component[0] == '.') ||
                (length == 2 && component[0] == '.' && component[1] == '.'))
                return false;
            if (component[length - 1] == '.' || component[length - 1] == ' ') return false;
            if (*p == '\0') return true;
            component = p + 1;
        } else if ((unsigned char)*p < 0x20 || strchr("<>:\"/|?*", *p)) {
            return false;
        }
    }
}

// Reads the entries of a block whose checksum held.
static bool ReadEntries(const BYTE* block, DWORD blockSize, DWORD count) {
    if (count == 0 || count > MAX_ENTRIES) return false;
    DWORD at = 0;
    bool hasSetup = false;
    for (DWORD i = 0; i < count; ++i) {
        if (blockSize - at < ENTRY_HEADER_SIZE) return false;
        const BYTE* header = block + at;
        KitEntry* entry = &g_entries[i];
        entry->kind = header[0];
        WORD nameLength = ReadU16(header + 2);
        entry->size = ReadU32(header + 4);
        entry->packedSize = ReadU32(header + 8);
        entry->crc = ReadU32(header + 12);
        at += ENTRY_HEADER_SIZE;
        if ((entry->kind != ENTRY_FOLDER && entry->kind != ENTRY_FILE) || header[1] != 0) return false;
        if (nameLength == 0 || nameLength >= sizeof entry->name || blockSize - at < nameLength) return false;
        memcpy(entry->name, block + at, nameLength);
        entry->name[nameLength] = '\0';
        if (strlen(entry->name) != nameLength || !IsSafeName(entry->name)) return false;
        at += nameLength;
        if (blockSize - at < entry->packedSize) return false;
        if (entry->kind == ENTRY_FOLDER && (entry->size || entry->packedSize || entry->crc)) return false;
        entry->packed = block + at;
        at += entry->packedSize;
        if (entry->kind == ENTRY_FILE && SameNameNoCase(entry->name, "setup.exe")) hasSetup = true;
    }
    g_entryCount = count;
    return at == blockSize && hasSetup;
}

UnpackResult LoadCarriedKit(void) {
    // A file that cannot be read whole is as good as a damaged one.
    if (!ReadOwnFile()) return UNPACK_DAMAGED;
    DWORD end = KitEnd();
    if (end < TRAILER_SIZE) return UNPACK_DAMAGED;
    const BYTE* trailer = g_file + end - TRAILER_SIZE;
    if (memcmp(trailer + 16, "TevraKit", 8) != 0 || ReadU32(trailer + 12) != KIT_FORMAT) return UNPACK_DAMAGED;
    DWORD blockSize = ReadU32(trailer);
    if (blockSize > end - TRAILER_SIZE) return UNPACK_DAMAGED;
    const BYTE* block = trailer - blockSize;
    if (crc32(0L, block, blockSize) != ReadU32(trailer + 4)) return UNPACK_DAMAGED;
    return ReadEntries(block, blockSize, ReadU32(trailer + 8)) ? UNPACK_DONE : UNPACK_DAMAGED;
}

static bool WriteWhole(const char* path, const BYTE* bytes, DWORD size) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok = true;
    while (ok && done < size) {
        DWORD written = 0;
        ok = WriteFile(file, bytes + done, size - done, &written, NULL) && written > 0;
        done += written;
    }
    return CloseHandle(file) && ok;
}

// The contents of a file entry, checked against its size and checksum;
// NULL when they do not match. *memory is false when only memory lacked.
static BYTE* Inflate(const KitEntry* entry, bool* memory) {
    *memory = false;
    BYTE* bytes = (BYTE*)malloc(entry->size ? entry->size : 1);
    if (!bytes) {
        *memory = true;
        return NULL;
    }
    uLongf size = entry->size;
    int status = uncompress(bytes, &size, entry->packed, entry->packedSize);
    if (status == Z_MEM_ERROR) *memory = true;
    if (status != Z_OK || size != entry->size || crc32(0L, bytes, entry->size) != entry->crc) {
        free(bytes);
        return NULL;
    }
    return bytes;
}

UnpackResult UnpackCarriedKit(const char* folder) {
    for (DWORD i = 0; i < g_entryCount; ++i) {
        const KitEntry* entry = &g_entries[i];
        char path[MAX_PATH];
        int length = snprintf(path, sizeof path, "%s\\%s", folder, entry->name);
        if (length < 0 || length >= (int)sizeof path) return UNPACK_FAILED;
        if (entry->kind == ENTRY_FOLDER) {
            if (!CreateDirectoryA(path, NULL)) return UNPACK_FAILED;
            continue;
        }
        bool memory = false;
        BYTE* bytes = Inflate(entry, &memory);
        if (!bytes) return memory ? UNPACK_FAILED : UNPACK_DAMAGED;
        bool written = WriteWhole(path, bytes, entry->size);
        free(bytes);
        if (!written) return UNPACK_FAILED;
    }
    return UNPACK_DONE;
}

void FreeCarriedKit(void) {
    free(g_file);
    g_file = NULL;
    g_fileSize = 0;
    g_entryCount = 0;
}
