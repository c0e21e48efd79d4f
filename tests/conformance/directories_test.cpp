// The fixed folders, the current directory, creating and removing folders,
// and what a process knows of itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "temp_folder.h"
#include "wine.h"

namespace {

TEST(Directories, WindowsAndSystemFolders) {
    char buffer[MAX_PATH];
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, strlen(buffer));
    EXPECT_STRCASEEQ("C:\\WINDOWS", buffer);

    length = GetSystemDirectoryA(buffer, sizeof buffer);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, strlen(buffer));
    EXPECT_STRCASEEQ("C:\\WINDOWS\\system32", buffer);
}

TEST(Directories, FolderBufferSizes) {
    // Too small a buffer gets the size needed, terminating zero included,
    // and is left alone; one that fits gets the length without the zero.
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(11u, GetWindowsDirectoryA(buffer, 10));
    EXPECT_EQ('x', buffer[0]);
    EXPECT_EQ(11u, GetWindowsDirectoryA(NULL, 0));
    EXPECT_EQ(10u, GetWindowsDirectoryA(buffer, 11));
    EXPECT_EQ(20u, GetSystemDirectoryA(NULL, 0));
    EXPECT_EQ(20u, GetSystemDirectoryA(buffer, 19));
    EXPECT_EQ(19u, GetSystemDirectoryA(buffer, 20));
    EXPECT_STRCASEEQ("C:\\WINDOWS\\system32", buffer);
}

TEST(Directories, CurrentDirectory) {
    DWORD needed = GetCurrentDirectoryA(0, NULL);
    ASSERT_GT(needed, 3u);
    std::string buffer(needed + 8, 'x');
    EXPECT_EQ(needed, GetCurrentDirectoryA(needed - 1, buffer.data()));
    EXPECT_EQ('x', buffer[0]);
    EXPECT_EQ(needed - 1, GetCurrentDirectoryA(needed, buffer.data()));
    buffer.resize(needed - 1);
    // A full path with a drive; only a root ends with a backslash.
    EXPECT_TRUE(buffer[1] == ':' && buffer[2] == '\\') << buffer;
    if (buffer.size() > 3) {
        EXPECT_NE('\\', buffer.back()) << buffer;
    }
    EXPECT_TRUE(IsFolder(buffer));
    // Relative paths start there.
    EXPECT_TRUE(IsFolder("."));
    EXPECT_EQ(GetFileAttributesA(buffer.c_str()), GetFileAttributesA("."));
}

class Folders : public TempFolderTest {};

TEST_F(Folders, SetCurrentDirectory) {
    char before[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof before, before), 0u);
    ASSERT_TRUE(CreateDirectoryA(Path("here").c_str(), NULL));
    ASSERT_TRUE(MakeFile(Path("file.txt"), "x"));
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"missing", ERROR_FILE_NOT_FOUND},
        {"missing\\sub", ERROR_PATH_NOT_FOUND},
        {"file.txt", ERROR_DIRECTORY},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(SetCurrentDirectoryA(Path(c.name).c_str())) << c.name;
        EXPECT_EQ(c.error, GetLastError()) << c.name;
    }

    ASSERT_TRUE(SetCurrentDirectoryA(Path("here").c_str()));
    char now[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof now, now), 0u);
    EXPECT_STREQ(Path("here").c_str(), now);
    // Relative paths start there now, and a relative path can be given.
    // (A profile file without a folder would be in the Windows folder.)
    ASSERT_TRUE(MakeFile(".\\inside.txt", "x"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Path("here\\inside.txt").c_str()));
    EXPECT_TRUE(SetCurrentDirectoryA(".."));
    ASSERT_GT(GetCurrentDirectoryA(sizeof now, now), 0u);
    EXPECT_STREQ(folder_.c_str(), now);

    // A folder that is the current directory cannot be removed.
    ASSERT_TRUE(SetCurrentDirectoryA("here"));
    SetLastError(0);
    EXPECT_FALSE(RemoveDirectoryA(Path("here").c_str()));
    EXPECT_EQ(DWORD{ERROR_SHARING_VIOLATION}, GetLastError());
    ASSERT_TRUE(SetCurrentDirectoryA(before));
    EXPECT_TRUE(DeleteFileA(Path("here\\inside.txt").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(Path("here").c_str()));
}

TEST_F(Folders, CreateDirectory) {
    EXPECT_TRUE(CreateDirectoryA(Path("new").c_str(), NULL));
    EXPECT_TRUE(IsFolder(Path("NEW")));
    EXPECT_TRUE(CreateDirectoryA(Path("new\\with separator\\").c_str(), NULL));
    EXPECT_TRUE(IsFolder(Path("new\\with separator")));
    // Trailing dots and blanks of the last component are dropped.
    EXPECT_TRUE(CreateDirectoryA(Path("trailing. .").c_str(), NULL));
    EXPECT_TRUE(IsFolder(Path("trailing")));

    ASSERT_TRUE(MakeFile(Path("file.txt"), "x"));
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"new", ERROR_ALREADY_EXISTS},           {"New", ERROR_ALREADY_EXISTS},
        {"file.txt", ERROR_ALREADY_EXISTS},      {"missing\\new", ERROR_PATH_NOT_FOUND},
        {"file.txt\\new", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(CreateDirectoryA(Path(c.name).c_str(), NULL)) << c.name;
        EXPECT_EQ(c.error, GetLastError()) << c.name;
    }
}

TEST_F(Folders, RemoveDirectory) {
    ASSERT_TRUE(CreateDirectoryA(Path("empty").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA(Path("full").c_str(), NULL));
    ASSERT_TRUE(MakeFile(Path("full\\file.txt"), "x"));
    ASSERT_TRUE(MakeFile(Path("file.txt"), "x"));

    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"full", ERROR_DIR_NOT_EMPTY},
        {"file.txt", ERROR_DIRECTORY},
        {"missing", ERROR_FILE_NOT_FOUND},
        {"missing\\sub", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(RemoveDirectoryA(Path(c.name).c_str())) << c.name;
        EXPECT_EQ(c.error, GetLastError()) << c.name;
    }
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Path("full\\file.txt").c_str()));

    EXPECT_TRUE(RemoveDirectoryA(Path("EMPTY").c_str()));
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Path("empty").c_str()));
    EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, GetLastError());
}

TEST(Process, ModuleHandles) {
    EXPECT_NE(HMODULE{}, GetModuleHandleA(NULL));
    SetLastError(0);
    EXPECT_EQ(HMODULE{}, GetModuleHandleA("tevra-no-such-module.dll"));
    EXPECT_EQ(DWORD{ERROR_MOD_NOT_FOUND}, GetLastError());
}

TEST(Process, ModuleFileName) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof path);
    EXPECT_EQ(length, strlen(path));
    // A full path to the program's .exe, which names the program's module.
    EXPECT_TRUE(path[1] == ':' && path[2] == '\\') << path;
    ASSERT_GT(length, 4u);
    EXPECT_STRCASEEQ(".exe", path + length - 4);
    EXPECT_EQ(GetModuleHandleA(NULL), GetModuleHandleA(path));

    char own[MAX_PATH];
    EXPECT_EQ(length, GetModuleFileNameA(GetModuleHandleA(NULL), own, sizeof own));
    EXPECT_STREQ(path, own);

    // Too small a buffer gets what fits, with a zero in its last place, and
    // the call returns the buffer's size.
    char small[MAX_PATH];
    std::memset(small, 'x', sizeof small);
    SetLastError(0);
    EXPECT_EQ(length, GetModuleFileNameA(NULL, small, length));
    EXPECT_EQ(DWORD{ERROR_INSUFFICIENT_BUFFER}, GetLastError());
    EXPECT_EQ(std::string(path, length - 1), std::string(small, length - 1));
    // Wine's ANSI form fills the whole buffer without the zero, as Windows
    // XP did; Windows since Vista ends it with one.
    if (!RunningOnWine()) {
        EXPECT_EQ('\0', small[length - 1]);
    }
    EXPECT_EQ('x', small[length]);

    SetLastError(0);
    EXPECT_EQ(0u, GetModuleFileNameA(reinterpret_cast<HMODULE>(static_cast<INT_PTR>(0x7654000)), own, sizeof own));
    EXPECT_EQ(DWORD{ERROR_MOD_NOT_FOUND}, GetLastError());
}

TEST(Process, StartupInfo) {
    STARTUPINFOA info;
    std::memset(&info, 0x5a, sizeof info);
    GetStartupInfoA(&info);
    EXPECT_EQ(sizeof info, info.cb);
    // The start-up code takes wShowWindow only under STARTF_USESHOWWINDOW:
    // dwFlags holds nothing but the documented STARTF_ bits (0x0001 to
    // 0x0200, 0x0800 to 0x2000 and 0x8000), and a show command it names is
    // one of SW_HIDE (0) to SW_FORCEMINIMIZE (11).
    const DWORD kStartFlags = 0x03FF | 0x0800 | 0x1000 | 0x2000 | 0x8000;
    EXPECT_EQ(0u, info.dwFlags & ~kStartFlags) << std::hex << info.dwFlags;
    if (info.dwFlags & STARTF_USESHOWWINDOW) {
        EXPECT_LE(info.wShowWindow, 11) << info.wShowWindow;
    }
}

}  // namespace
