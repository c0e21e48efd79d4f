// The read-only attribute, folders that cannot go, and links, on the host.
#include <windows.h>

#include <gtest/gtest.h>

#include "machine/root.h"

#include <filesystem>
#include <fstream>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Attributes : public testing::Test {
  protected:
    void SetUp() override {
        auto drive = win32::machine::DriveC();
        ASSERT_TRUE(drive);
        dir_ = *drive / "attr";
        fs::create_directories(dir_);
        std::ofstream(dir_ / "file.txt") << "x";
    }

    fs::path dir_;
};

TEST_F(Attributes, ReadOnlyIsTheMissingWriteBit) {
    EXPECT_EQ(DWORD{FILE_ATTRIBUTE_ARCHIVE}, GetFileAttributesA("C:\\attr\\file.txt"));
    EXPECT_EQ(DWORD{FILE_ATTRIBUTE_DIRECTORY}, GetFileAttributesA("C:\\attr"));
    ASSERT_EQ(0, chmod((dir_ / "file.txt").c_str(), 0444));
    EXPECT_EQ(DWORD{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY}, GetFileAttributesA("C:\\attr\\file.txt"));

    // A read-only file is not deleted, whoever asks (root too).
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA("C:\\attr\\file.txt"));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
    EXPECT_TRUE(fs::exists(dir_ / "file.txt"));

    fs::create_directories(dir_ / "locked");
    ASSERT_EQ(0, chmod((dir_ / "locked").c_str(), 0555));
    EXPECT_EQ(DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY}, GetFileAttributesA("C:\\attr\\locked"));
    EXPECT_FALSE(RemoveDirectoryA("C:\\attr\\locked"));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
    EXPECT_TRUE(fs::is_directory(dir_ / "locked"));
}

TEST_F(Attributes, FoldersThatCannotGo) {
    // The process's current directory is in use, as on Windows.
    fs::create_directories(dir_ / "current");
    fs::path old = fs::current_path();
    fs::current_path(dir_ / "current");
    SetLastError(0);
    EXPECT_FALSE(RemoveDirectoryA("C:\\attr\\current"));
    EXPECT_EQ(DWORD{ERROR_SHARING_VIOLATION}, GetLastError());
    fs::current_path(old);
    EXPECT_TRUE(RemoveDirectoryA("C:\\attr\\current"));

    // So is another process's, until it ends (a command prompt open there).
    fs::create_directories(dir_ / "held");
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t holder = fork();
    if (holder == 0) {
        if (chdir((dir_ / "held").c_str()) == 0 && write(ready[1], "x", 1) == 1) pause();
        _exit(1);
    }
    ASSERT_GT(holder, 0);
    close(ready[1]);
    char byte;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);
    SetLastError(0);
    EXPECT_FALSE(RemoveDirectoryA("C:\\attr\\held"));
    EXPECT_EQ(DWORD{ERROR_SHARING_VIOLATION}, GetLastError());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(RemoveDirectoryA("C:\\attr\\held"));

    EXPECT_FALSE(RemoveDirectoryA("C:\\"));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
    EXPECT_TRUE(fs::is_directory(*win32::machine::DriveC()));
}

TEST_F(Attributes, LinksGoNotWhatTheyPointTo) {
    fs::create_directories(dir_ / "target dir");
    fs::create_directory_symlink(dir_ / "target dir", dir_ / "dir link");
    fs::create_symlink(dir_ / "file.txt", dir_ / "file link");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    // Links are reparse points, seen as themselves: a dangling one too.
    struct Case {
        const char* name;
        DWORD attributes;
    } cases[] = {
        {"dir link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {"file link", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
        {"dangling", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
        {"target dir", FILE_ATTRIBUTE_DIRECTORY},
    };
    for (const auto& c : cases) {
        std::string path = std::string("C:\\attr\\") + c.name;
        EXPECT_EQ(c.attributes, GetFileAttributesA(path.c_str())) << c.name;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(path.c_str(), &found);
        ASSERT_NE(INVALID_HANDLE_VALUE, search) << c.name;
        FindClose(search);
        EXPECT_EQ(c.attributes, found.dwFileAttributes) << c.name;
        bool link = c.attributes & FILE_ATTRIBUTE_REPARSE_POINT;
        EXPECT_EQ(link ? 0xA000000Cu : 0u, found.dwReserved0) << c.name;
        EXPECT_EQ(link || (c.attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0u : 1u, found.nFileSizeLow) << c.name;
    }
    EXPECT_TRUE(DeleteFileA("C:\\attr\\dangling"));
    EXPECT_FALSE(fs::is_symlink(dir_ / "dangling"));

    SetLastError(0);
    EXPECT_FALSE(DeleteFileA("C:\\attr\\dir link"));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
    EXPECT_TRUE(RemoveDirectoryA("C:\\attr\\dir link"));
    EXPECT_FALSE(fs::is_symlink(dir_ / "dir link"));
    EXPECT_TRUE(fs::is_directory(dir_ / "target dir"));

    EXPECT_FALSE(RemoveDirectoryA("C:\\attr\\file link"));
    EXPECT_EQ(DWORD{ERROR_DIRECTORY}, GetLastError());
    EXPECT_TRUE(DeleteFileA("C:\\attr\\file link"));
    EXPECT_TRUE(fs::exists(dir_ / "file.txt"));
}

}  // namespace
