// CopyFileA on the host: what it keeps of the source, large files, and
// failures that must leave no half-written or damaged target.
#include <windows.h>

#include <gtest/gtest.h>

#include "machine/root.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs f in a child process without root's power over permissions (as a
// plain user has none), and returns what it returns.
DWORD WithoutOverride(const std::function<DWORD()>& f) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2];
            if (syscall(SYS_capget, &header, data) != 0) _exit(250);
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                data[cap / 32].effective &= ~(1u << (cap % 32));
            if (syscall(SYS_capset, &header, data) != 0) _exit(251);
        }
        _exit(static_cast<int>(f() & 0xFF));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 255;
}

class Copy : public testing::Test {
  protected:
    void SetUp() override {
        auto drive = win32::machine::DriveC();
        ASSERT_TRUE(drive);
        dir_ = *drive / "copy";
        fs::create_directories(dir_);
    }

    static void Write(const fs::path& file, const std::string& data) {
        std::ofstream out(file, std::ios::binary);
        out << data;
    }

    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The names in a folder, to see that no temporary file stays behind.
    static std::vector<std::string> Names(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static DWORD CopyError(const char* from, const char* to, BOOL failIfExists) {
        return CopyFileA(from, to, failIfExists) ? ERROR_SUCCESS : GetLastError();
    }

    fs::path dir_;
};

TEST_F(Copy, KeepsPermissionBitsAndWriteTime) {
    Write(dir_ / "tool", "#!/bin/sh\necho hi\n");
    ASSERT_EQ(0, chmod((dir_ / "tool").c_str(), 0751));
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir_ / "tool").c_str(), times, 0));

    ASSERT_TRUE(CopyFileA("C:\\copy\\tool", "C:\\copy\\tool copy", TRUE)) << GetLastError();
    struct stat st;
    ASSERT_EQ(0, stat((dir_ / "tool copy").c_str(), &st));
    EXPECT_EQ(0751u, st.st_mode & 07777);
    EXPECT_EQ(1000000000, st.st_mtim.tv_sec);
    EXPECT_EQ(123456789, st.st_mtim.tv_nsec);
    EXPECT_EQ(Read(dir_ / "tool"), Read(dir_ / "tool copy"));

    // Over an existing file, the file takes the source's bits too.
    Write(dir_ / "plain", "old");
    ASSERT_EQ(0, chmod((dir_ / "plain").c_str(), 0600));
    ASSERT_TRUE(CopyFileA("C:\\copy\\tool", "C:\\copy\\plain", FALSE));
    ASSERT_EQ(0, stat((dir_ / "plain").c_str(), &st));
    EXPECT_EQ(0751u, st.st_mode & 07777);
    EXPECT_EQ(Read(dir_ / "tool"), Read(dir_ / "plain"));
    EXPECT_EQ((std::vector<std::string>{"plain", "tool", "tool copy"}), Names(dir_));
}

TEST_F(Copy, PermissionBitsSurviveAnyUmask) {
    // The copy is made with the source's bits where the umask leaves them
    // whole, and given them afterwards where it does not; a new target and
    // one replaced alike. Each row runs in a process of its own, as a
    // program's umask is set before it copies.
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    const Case cases[] = {{022, 0644}, {022, 0755}, {077, 0644},  {077, 0751}, {0, 0777},
                          {027, 0444}, {002, 0664}, {022, 04755}, {0, 0400}};
    Write(dir_ / "source", "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " mode " << c.mode);
        ASSERT_EQ(0, chmod((dir_ / "source").c_str(), c.mode));
        fs::remove(dir_ / "new");
        Write(dir_ / "old", "old");
        ASSERT_EQ(0, chmod((dir_ / "old").c_str(), 0600));
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            umask(c.umask);
            bool copied = CopyFileA("C:\\copy\\source", "C:\\copy\\new", TRUE) &&
                          CopyFileA("C:\\copy\\source", "C:\\copy\\old", FALSE);
            _exit(copied ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (const char* name : {"new", "old"}) {
            struct stat st;
            ASSERT_EQ(0, stat((dir_ / name).c_str(), &st));
            EXPECT_EQ(c.mode, st.st_mode & 07777) << name;
        }
    }
}

TEST_F(Copy, PermissionBitsSurviveAFolderDefaultAcl) {
    // A default ACL takes the umask's place for new files: here it gives
    // others nothing, where the umask would give them all.
    fs::create_directories(dir_ / "acl");
    // The ACL as the kernel takes it: a version, then tag, permissions and
    // id per entry (owner rw, group r, others none).
    struct Entry {
        uint16_t tag;
        uint16_t perm;
        uint32_t id;
    };
    struct {
        uint32_t version = 2;
        Entry entries[3] = {{0x01, 6, 0xFFFFFFFF}, {0x04, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
    } acl;
    if (setxattr((dir_ / "acl").c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    Write(dir_ / "source", "data");
    ASSERT_EQ(0, chmod((dir_ / "source").c_str(), 0644));
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        umask(0);
        _exit(CopyFileA("C:\\copy\\source", "C:\\copy\\acl\\new", TRUE) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st;
    ASSERT_EQ(0, stat((dir_ / "acl" / "new").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST_F(Copy, LargeFile) {
    std::string data((size_t{6} << 20) + 123, '\0');
    std::mt19937 random(7);
    for (char& c : data) c = static_cast<char>(random());
    Write(dir_ / "large.bin", data);
    Write(dir_ / "target.bin", "small");
    ASSERT_TRUE(CopyFileA("C:\\copy\\large.bin", "C:\\copy\\target.bin", FALSE)) << GetLastError();
    EXPECT_TRUE(Read(dir_ / "target.bin") == data);
}

TEST_F(Copy, FileThatOnlyReadFills) {
    // Files of /proc have no size and cannot be copied in the kernel.
    ASSERT_TRUE(CopyFileA("Z:\\proc\\self\\status", "C:\\copy\\status", FALSE)) << GetLastError();
    EXPECT_EQ(0u, Read(dir_ / "status").rfind("Name:", 0));
}

TEST_F(Copy, ReadErrorLeavesTargetIntact) {
    // Reading /proc/self/mem at its start fails with an I/O error.
    Write(dir_ / "target", "precious");
    EXPECT_EQ(DWORD{ERROR_GEN_FAILURE}, CopyError("Z:\\proc\\self\\mem", "C:\\copy\\target", FALSE));
    EXPECT_EQ(DWORD{ERROR_GEN_FAILURE}, CopyError("Z:\\proc\\self\\mem", "C:\\copy\\new", FALSE));
    EXPECT_EQ("precious", Read(dir_ / "target"));
    EXPECT_EQ((std::vector<std::string>{"target"}), Names(dir_));
}

TEST_F(Copy, ReadOnlyTargetStays) {
    // Windows refuses to overwrite a file with the read-only attribute
    // (Wine overwrites it).
    Write(dir_ / "source", "new");
    Write(dir_ / "target", "precious");
    ASSERT_EQ(0, chmod((dir_ / "target").c_str(), 0444));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, CopyError("C:\\copy\\source", "C:\\copy\\target", FALSE));
    EXPECT_EQ("precious", Read(dir_ / "target"));
}

TEST_F(Copy, UnwritableFolderAndUnreadableSource) {
    Write(dir_ / "source", "new");
    Write(dir_ / "secret", "hidden");
    fs::create_directories(dir_ / "locked");
    Write(dir_ / "locked" / "target", "precious");
    ASSERT_EQ(0, chmod((dir_ / "locked").c_str(), 0555));
    ASSERT_EQ(0, chmod((dir_ / "secret").c_str(), 0));

    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED},
              WithoutOverride([] { return CopyError("C:\\copy\\source", "C:\\copy\\locked\\target", FALSE); }));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED},
              WithoutOverride([] { return CopyError("C:\\copy\\source", "C:\\copy\\locked\\new", FALSE); }));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED},
              WithoutOverride([] { return CopyError("C:\\copy\\secret", "C:\\copy\\copy", FALSE); }));
    EXPECT_EQ("precious", Read(dir_ / "locked" / "target"));
    EXPECT_EQ((std::vector<std::string>{"target"}), Names(dir_ / "locked"));
    EXPECT_EQ((std::vector<std::string>{"locked", "secret", "source"}), Names(dir_));
    chmod((dir_ / "locked").c_str(), 0755);
}

TEST_F(Copy, OnlyRegularFilesAreCopied) {
    // A pipe without a writer would block a reader that waits; a device
    // never ends. Neither is a file of the machine: both are missing.
    ASSERT_EQ(0, mkfifo((dir_ / "pipe").c_str(), 0600));
    EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, CopyError("C:\\copy\\pipe", "C:\\copy\\copy", FALSE));
    EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, CopyError("Z:\\dev\\zero", "C:\\copy\\copy", FALSE));
    EXPECT_EQ((std::vector<std::string>{"pipe"}), Names(dir_));
}

TEST_F(Copy, ANewTargetIsTheOnlyNameMade) {
    // Killed at any moment, a copy to a new name leaves nothing behind: the
    // file has no name until it has the target's.
    Write(dir_ / "source", std::string(1 << 20, 'x'));
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    ASSERT_TRUE(CopyFileA("C:\\copy\\source", "C:\\copy\\new", FALSE)) << GetLastError();
    ASSERT_TRUE(CopyFileA("C:\\copy\\source", "C:\\copy\\other", TRUE)) << GetLastError();
    std::vector<std::string> made;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            made.push_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    close(watch);
    EXPECT_EQ((std::vector<std::string>{"new", "other"}), made);
}

TEST_F(Copy, LeftoversOfKilledWritersGo) {
    // A writer killed while its copy had a temporary name left that name;
    // the next copy into the folder removes it. One of a writer still at
    // work (it holds its lock) stays.
    std::fflush(nullptr);
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
    std::string leftover = ".~tevra-" + std::to_string(gone) + "-0badf00d-0";
    Write(dir_ / leftover, "half");

    int ready[2], finish[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(finish));
    pid_t working = fork();
    if (working == 0) {
        std::string name = (dir_ / (".~tevra-" + std::to_string(getpid()) + "-0badf00d-0")).string();
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        char done = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(ready[1], &done, 1) != 1) _exit(1);
        char wait;
        (void)!read(finish[0], &wait, 1);
        _exit(0);
    }
    char locked = 0;
    ASSERT_EQ(1, read(ready[0], &locked, 1));
    ASSERT_EQ('y', locked);
    std::string busy = ".~tevra-" + std::to_string(working) + "-0badf00d-0";

    Write(dir_ / "source", "data");
    EXPECT_TRUE(CopyFileA("C:\\copy\\source", "C:\\copy\\copy", FALSE)) << GetLastError();
    std::vector<std::string> expected{busy, "copy", "source"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Names(dir_));
    char end = 'x';
    EXPECT_EQ(1, write(finish[1], &end, 1));
    waitpid(working, nullptr, 0);
    for (int fd : {ready[0], ready[1], finish[0], finish[1]}) close(fd);
}

}  // namespace

namespace {

TEST_F(Copy, AFolderMovedAwayIsNotWrittenThroughItsOldPath) {
    // Copies into one folder in a row; then the folder is renamed and
    // another made at its path: the next copy belongs in the new one.
    Write(dir_ / "source", "data");
    fs::create_directories(dir_ / "into");
    EXPECT_TRUE(CopyFileA("C:\\copy\\source", "C:\\copy\\into\\first", FALSE)) << GetLastError();
    EXPECT_TRUE(CopyFileA("C:\\copy\\source", "C:\\copy\\into\\second", FALSE)) << GetLastError();
    fs::rename(dir_ / "into", dir_ / "moved");
    fs::create_directories(dir_ / "into");
    EXPECT_TRUE(CopyFileA("C:\\copy\\source", "C:\\copy\\into\\third", FALSE)) << GetLastError();
    EXPECT_EQ((std::vector<std::string>{"third"}), Names(dir_ / "into"));
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), Names(dir_ / "moved"));
    // And when the old folder is gone, the path is not taken as found.
    fs::remove_all(dir_ / "into");
    EXPECT_FALSE(CopyFileA("C:\\copy\\source", "C:\\copy\\into\\fourth", FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

}  // namespace
