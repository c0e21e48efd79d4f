// The fixed folders, the current directory, creating and removing folders,
// and what a process knows of itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "temp_folder.h"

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
