// Prints what the kit installed, as sorted lines that compare equal between
// two machines that hold the same installation: the installed files with
// their sizes, every key and value of the product's registry keys, the
// screen saver entry of system.ini and whether screen saving is on. The
// system folder is printed as "<sys>" and the Windows folder as "<win>", so
// a machine with "C:\windows" and one with "C:\WINDOWS" compare equal.
// Lines that start with '#' tell what is true of this machine only (the
// short name, which every file system makes its own way). Each file is read
// through the Win32 file API and printed with its SHA-256, so the contents
// are those the machine shows its programs; file operations pending for the
// next restart are listed too.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

static std::vector<std::string> g_lines;
static char g_systemDir[MAX_PATH];
static char g_wow64Dir[MAX_PATH] = "";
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
// by their names; on 64-bit Windows the folder where the 32-bit system
// files are is "<sys64>".
static std::string Normalise(const char* text) {
    std::string out;
    size_t systemLength = strlen(g_systemDir);
    size_t wow64Length = strlen(g_wow64Dir);
    size_t windowsLength = strlen(g_windowsDir);
    while (*text) {
        if (wow64Length > 0 && StartsWithNoCase(text, g_wow64Dir)) {
            out += "<sys64>";
            text += wow64Length;
        } else if (StartsWithNoCase(text, g_systemDir)) {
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

// SHA-256 (FIPS 180-4), small enough to carry along.
class Sha256 {
  public:
    void Add(const unsigned char* data, size_t size) {
        for (size_t i = 0; i < size; i++) {
            block_[used_++] = data[i];
            if (used_ == 64) Compress();
        }
        bits_ += uint64_t(size) * 8;
    }

    std::string Hex() {
        uint64_t bits = bits_;
        unsigned char pad = 0x80;
        Add(&pad, 1);
        pad = 0;
        while (used_ != 56) Add(&pad, 1);
        for (int i = 7; i >= 0; i--) {
            unsigned char byte = (unsigned char)(bits >> (i * 8));
            Add(&byte, 1);
        }
        std::string out;
        char digits[12];
        for (uint32_t word : state_) {
            snprintf(digits, sizeof digits, "%08x", (unsigned)word);
            out += digits;
        }
        return out;
    }

  private:
    static uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void Compress() {
        static const uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; i++)
            w[i] = (uint32_t(block_[i * 4]) << 24) | (uint32_t(block_[i * 4 + 1]) << 16) |
                   (uint32_t(block_[i * 4 + 2]) << 8) | uint32_t(block_[i * 4 + 3]);
        for (int i = 16; i < 64; i++) {
            uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
        for (int i = 0; i < 64; i++) {
            uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
        state_[4] += e;
        state_[5] += f;
        state_[6] += g;
        state_[7] += h;
        used_ = 0;
    }

    uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block_[64] = {};
    size_t used_ = 0;
    uint64_t bits_ = 0;
};

// "size N sha256 H" of a file as the machine's programs read it; the size
// is GetFileSize's, the hash that of the bytes ReadFile gives.
static std::string Contents(const std::string& path) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return "unreadable: error " + std::to_string(GetLastError());
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    Sha256 hash;
    unsigned char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, NULL) != FALSE) && got > 0) hash.Add(buffer, got);
    CloseHandle(file);
    if (!ok) return "unreadable: error " + std::to_string(GetLastError());
    return "size " + std::to_string(size) + " sha256 " + hash.Hex();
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
            Emit("file " + Quoted(Normalise(path.c_str())) + " " + Contents(path));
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
    Emit("file " + Quoted(Normalise(path.c_str())) + " " + Contents(path));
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

// The file operations recorded for the next restart: pairs of NT paths,
// an empty target for a removal.
static void ListPendingOperations() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    std::vector<char> data(65536);
    DWORD size = (DWORD)data.size();
    DWORD type = 0;
    LONG result = RegQueryValueExA(key, "PendingFileRenameOperations", NULL, &type, (BYTE*)data.data(), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_MULTI_SZ) return;
    std::vector<std::string> strings;
    for (DWORD start = 0; start < size;) {
        std::string text(data.data() + start, strnlen(data.data() + start, size - start));
        strings.push_back(text);
        start += (DWORD)text.size() + 1;
    }
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        std::string source = strings[i].rfind("\\??\\", 0) == 0 ? strings[i].substr(4) : strings[i];
        if (source.empty()) continue;
        if (strings[i + 1].empty())
            Emit("pending removal at restart " + Quoted(Normalise(source.c_str())));
        else
            Emit("pending rename at restart " + Quoted(Normalise(source.c_str())) + " to " +
                 Quoted(Normalise(strings[i + 1].c_str())));
    }
}

int main() {
    UINT length = GetSystemDirectoryA(g_systemDir, sizeof g_systemDir);
    if (length == 0 || length >= sizeof g_systemDir) return 1;
    length = GetWindowsDirectoryA(g_windowsDir, sizeof g_windowsDir);
    if (length == 0 || length >= sizeof g_windowsDir) return 1;
    // It fails on 32-bit Windows.
    length = GetSystemWow64DirectoryA(g_wow64Dir, sizeof g_wow64Dir);
    if (length == 0 || length >= sizeof g_wow64Dir) g_wow64Dir[0] = '\0';
    std::string system = g_systemDir;

    ListInstallFolder(system + "\\Tevra");
    ListFile(system + "\\Tevra Screen Saver.scr");
    ListFile(system + "\\FreeImage.dll");
    ListFile(std::string(g_windowsDir) + "\\Temp\\uni.exe");

    ListKey(HKEY_LOCAL_MACHINE, "HKLM", "Software\\Tevra");
    ListKey(HKEY_LOCAL_MACHINE, "HKLM", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tevra");

    ListPendingOperations();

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
