// A 32-bit program on 64-bit Windows (WOW64) and on 32-bit Windows: the
// folder of the 32-bit system files, and where the system sends such a
// program's files and keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../support/machine_kind.h"

namespace {

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A name no other run uses, so that the system folders of a Wine prefix,
// which outlive a run, are left as they were.
std::string UniqueName(const char* stem) {
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "%s%06X", stem, static_cast<unsigned>(random() & 0xFFFFFF));
    return name;
}

typedef UINT(WINAPI* SystemFolderFunction)(LPSTR, UINT);

TEST(Wow64, SystemWow64DirectoryAnswersOnlyOn64BitWindows) {
    char buffer[MAX_PATH];
    // Looked up by name, as a program that must start on any Windows does.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(HMODULE{}, kernel);
    FARPROC found = GetProcAddress(kernel, "GetSystemWow64DirectoryA");
    ASSERT_NE(FARPROC{}, found);
    SystemFolderFunction byName = (SystemFolderFunction)(void (*)(void))found;
    for (SystemFolderFunction function : {byName, &GetSystemWow64DirectoryA}) {
        std::strcpy(buffer, "untouched");
        SetLastError(0);
        UINT length = function(buffer, sizeof buffer);
        if (!OnWin64()) {
            EXPECT_EQ(0u, length);
            EXPECT_EQ(static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED), GetLastError());
            continue;
        }
        // Windows names it C:\WINDOWS\SysWOW64; Wine writes its folder names in lower case.
        EXPECT_TRUE(SameText("C:\\WINDOWS\\SysWOW64", buffer)) << buffer;
        EXPECT_EQ(std::strlen(buffer), length);
        // Too small a buffer: the size needed, terminating zero included.
        char small[4];
        EXPECT_EQ(std::strlen(buffer) + 1, function(small, sizeof small));
    }
    // The system folder is the same text on both kinds.
    ASSERT_GT(GetSystemDirectoryA(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(SameText("C:\\WINDOWS\\system32", buffer)) << buffer;
}

TEST(Wow64, GetProcAddressFindsOnlyWhatAModuleExports) {
    HMODULE kernel = GetModuleHandleA("KERNEL32");
    ASSERT_EQ(GetModuleHandleA("kernel32.dll"), kernel);
    FARPROC found = GetProcAddress(kernel, "GetSystemDirectoryA");
    ASSERT_NE(FARPROC{}, found);
    char buffer[MAX_PATH];
    SystemFolderFunction function = (SystemFolderFunction)(void (*)(void))found;
    EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), function(buffer, sizeof buffer));

    struct Case {
        HMODULE module;
        const char* name;
    } cases[] = {
        {kernel, "GetSystemWow64DirectoryW_NotAFunction"},
        {kernel, "getsystemdirectorya"},  // export names keep their case
        {GetModuleHandleA(NULL), "GetSystemDirectoryA"},  // the program exports nothing
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(FARPROC{}, GetProcAddress(c.module, c.name)) << c.name;
        EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError()) << c.name;
    }
}

class Wow64Files : public testing::Test {
  protected:
    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (!DeleteFileA(it->c_str())) RemoveDirectoryA(it->c_str());
    }

    // Creates a file, and later removes it, by the path a 32-bit program gives.
    void MakeFile(const std::string& path) {
        ASSERT_TRUE(WritePrivateProfileStringA("file", "text", "x", path.c_str())) << path << ": " << GetLastError();
        made_.push_back(path);
    }

    void MakeFolder(const std::string& path) {
        if (CreateDirectoryA(path.c_str(), NULL)) made_.push_back(path);
        ASSERT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) << path;
    }

    std::vector<std::string> made_;
};

TEST_F(Wow64Files, System32IsSysWow64ForA32BitProgram) {
    std::string name = UniqueName("TV");
    MakeFile("C:\\WINDOWS\\system32\\" + name + ".tmp");
    EXPECT_TRUE(Exists("C:\\WINDOWS\\system32\\" + name + ".tmp"));
    // Every spelling of the folder is redirected, a relative one from the
    // drive's root too.
    EXPECT_TRUE(Exists("c:/windows/SYSTEM32/" + name + ".tmp"));
    EXPECT_TRUE(Exists("C:\\WINDOWS\\Temp\\..\\System32\\.\\" + name + ".tmp"));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(("C:\\WINDOWS\\system32\\" + name + ".*").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    EXPECT_TRUE(SameText(name + ".tmp", found.cFileName)) << found.cFileName;
    FindClose(search);

    bool win64 = OnWin64();
    EXPECT_EQ(win64, Exists("C:\\WINDOWS\\SysWOW64\\" + name + ".tmp"));
    // Sysnative names the real system folder, which holds nothing of ours.
    EXPECT_FALSE(Exists("C:\\WINDOWS\\Sysnative\\" + name + ".tmp"));
    if (win64) {
        EXPECT_TRUE(GetFileAttributesA("C:\\WINDOWS\\Sysnative") & FILE_ATTRIBUTE_DIRECTORY);
    } else {
        SetLastError(0);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\WINDOWS\\Sysnative"));
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    }
}

TEST_F(Wow64Files, RelativePathsAreRedirectedToo) {
    char previous[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof previous, previous), 0u);
    std::string name = UniqueName("TV") + ".tmp";
    MakeFile("C:\\WINDOWS\\system32\\" + name);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\WINDOWS"));
    bool relative = Exists("system32\\" + name);
    bool native = Exists("Sysnative\\" + name);
    ASSERT_TRUE(SetCurrentDirectoryA(previous));
    EXPECT_TRUE(relative);
    EXPECT_FALSE(native);
}

TEST_F(Wow64Files, SharedFoldersOfSystem32AreNotRedirected) {
    // What both kinds of program share stays in the real system folder.
    std::string name = UniqueName("TV");
    MakeFolder("C:\\WINDOWS\\system32\\spool");
    MakeFile("C:\\WINDOWS\\system32\\spool\\" + name + ".tmp");
    EXPECT_FALSE(Exists("C:\\WINDOWS\\SysWOW64\\spool\\" + name + ".tmp"));
    EXPECT_EQ(OnWin64(), Exists("C:\\WINDOWS\\Sysnative\\spool\\" + name + ".tmp"));
}

class Wow64Registry : public testing::Test {
  protected:
    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) RegDeleteKeyA(HKEY_LOCAL_MACHINE, it->c_str());
    }

    // Creates a key with the process's own view, and later deletes it.
    void MakeKey(const std::string& path) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                                                 &key, NULL))
            << path;
        RegCloseKey(key);
        made_.push_back(path);
    }

    static LONG Open(const std::string& path, REGSAM view) {
        HKEY key;
        LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key);
        if (result == ERROR_SUCCESS) RegCloseKey(key);
        return result;
    }

    std::vector<std::string> made_;
};

TEST_F(Wow64Registry, SoftwareIsWow6432NodeButForTheSharedClasses) {
    std::string name = UniqueName("TevraWow");
    bool win64 = OnWin64();
    struct Case {
        const char* key;           // as the 32-bit program names it
        const char* native64;      // where 64-bit Windows keeps it
    } cases[] = {
        {"Software\\%s", "Software\\Wow6432Node\\%s"},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s",
         "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s"},
        {"Software\\Classes\\.%s", "Software\\Classes\\.%s"},
        {"Software\\Classes\\CLSID\\%s", "Software\\Classes\\Wow6432Node\\CLSID\\%s"},
    };
    for (const Case& c : cases) {
        char own[MAX_PATH], native[MAX_PATH];
        std::snprintf(own, sizeof own, c.key, name.c_str());
        std::snprintf(native, sizeof native, c.native64, name.c_str());
        MakeKey(own);
        EXPECT_EQ(ERROR_SUCCESS, Open(own, 0)) << own;
        EXPECT_EQ(ERROR_SUCCESS, Open(own, KEY_WOW64_32KEY)) << own;
        bool moved = win64 && std::strcmp(own, native) != 0;
        // On 32-bit Windows the view flags are ignored.
        EXPECT_EQ(moved ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS, Open(own, KEY_WOW64_64KEY)) << own;
        if (std::strcmp(own, native) != 0) {
            EXPECT_EQ(win64 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND, Open(native, KEY_WOW64_64KEY)) << native;
        }
    }
    // A key made in the 64-bit view is not in the 32-bit program's.
    HKEY key;
    std::string other = "Software\\" + UniqueName("TevraWow");
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, other.c_str(), 0, NULL, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, NULL, &key, NULL));
    RegCloseKey(key);
    EXPECT_EQ(win64 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS, Open(other, 0));
    EXPECT_EQ(ERROR_SUCCESS, Open(other, KEY_WOW64_64KEY));
    if (win64) {
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(HKEY_LOCAL_MACHINE, other.c_str()));
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, other.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                               &key));
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key, ""));
        RegCloseKey(key);
    } else {
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, other.c_str()));
    }
}

}  // namespace
