// CreateFileA on what only a host has: links, pipes, devices.
#include <windows.h>

#include <gtest/gtest.h>

#include "machine/root.h"

#include <filesystem>
#include <fstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class HostFiles : public testing::Test {
  protected:
    void SetUp() override {
        auto drive = win32::machine::DriveC();
        ASSERT_TRUE(drive);
        dir_ = *drive / "handles";
        fs::create_directories(dir_);
        outside_ = fs::path(::testing::TempDir()) / ("outside-" + std::to_string(getpid()));
        fs::remove_all(outside_);
        fs::create_directories(outside_);
    }
    void TearDown() override { fs::remove_all(outside_); }

    static HANDLE Open(const char* path, DWORD access, DWORD disposition) {
        return CreateFileA(path, access, FILE_SHARE_READ, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    }

    fs::path dir_;
    fs::path outside_;
};

// Creating a file never follows a link to somewhere else, and a name a
// dangling link holds is taken.
TEST_F(HostFiles, CreatingNeverFollowsALink) {
    fs::create_symlink(outside_ / "x", dir_ / "frames.cfg");
    struct Case {
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {CREATE_NEW, ERROR_FILE_EXISTS},           {CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {OPEN_ALWAYS, ERROR_ACCESS_DENIED},        {OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(INVALID_HANDLE_VALUE, Open("C:\\handles\\frames.cfg", GENERIC_READ | GENERIC_WRITE, c.disposition))
            << c.disposition;
        EXPECT_EQ(c.error, GetLastError()) << c.disposition;
        EXPECT_FALSE(fs::exists(outside_ / "x")) << c.disposition;
    }
    // Nor does a copy onto it (Windows would create the link's target).
    std::ofstream(dir_ / "source.txt") << "ours";
    SetLastError(0);
    EXPECT_FALSE(CopyFileA("C:\\handles\\source.txt", "C:\\handles\\frames.cfg", FALSE));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
    EXPECT_FALSE(fs::exists(outside_ / "x"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "frames.cfg"));
    // A link to an existing file opens that file, as on Windows.
    std::ofstream(outside_ / "y") << "theirs";
    fs::create_symlink(outside_ / "y", dir_ / "cubes.cfg");
    HANDLE file = Open("C:\\handles\\cubes.cfg", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(6u, GetFileSize(file, NULL));
    CloseHandle(file);
}

// Pipes, sockets and devices are no files of the machine: they read as
// missing, a new file cannot take their name, and no open waits.
TEST_F(HostFiles, PipesSocketsAndDevicesAreNoFiles) {
    ASSERT_EQ(0, mkfifo((dir_ / "fifo").c_str(), 0644));
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (dir_ / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address));
    fs::create_symlink("/dev/zero", dir_ / "zero");

    for (const char* name : {"fifo", "socket", "zero"}) {
        std::string path = std::string("C:\\handles\\") + name;
        for (DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
            for (DWORD disposition : {DWORD{OPEN_EXISTING}, DWORD{OPEN_ALWAYS}, DWORD{CREATE_ALWAYS}}) {
                SetLastError(0);
                EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path.c_str(), access, disposition)) << name;
                EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, GetLastError()) << name << " " << disposition;
            }
        }
        SetLastError(0);
        EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path.c_str(), GENERIC_READ, CREATE_NEW)) << name;
        EXPECT_EQ(DWORD{ERROR_FILE_EXISTS}, GetLastError()) << name;
    }
    close(sock);

    // The DOS devices never reach the host.
    for (const char* device : {"C:\\handles\\NUL", "CON", "C:\\handles\\com1.txt", "CONIN$"}) {
        SetLastError(0);
        EXPECT_EQ(INVALID_HANDLE_VALUE, Open(device, GENERIC_READ, OPEN_EXISTING)) << device;
        EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, GetLastError()) << device;
        SetLastError(0);
        EXPECT_EQ(INVALID_HANDLE_VALUE, Open(device, GENERIC_WRITE, CREATE_NEW)) << device;
        EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError()) << device;
    }
    EXPECT_FALSE(fs::exists(dir_ / "NUL"));
}

// Share modes hold within the process; a file on read-only media is read.
TEST_F(HostFiles, ReadOnlyFolderIsRead) {
    std::ofstream(dir_ / "list.cfg") << "1\r\nGlass.tvr\r\n";
    ASSERT_EQ(0, chmod(dir_.c_str(), 0555));
    HANDLE file = Open("C:\\handles\\list.cfg", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    char buffer[32];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, NULL));
    EXPECT_EQ("1\r\nGlass.tvr\r\n", std::string(buffer, got));
    CloseHandle(file);
    chmod(dir_.c_str(), 0755);
}

}  // namespace
