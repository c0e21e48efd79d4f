// Named mutexes between the processes of one machine: one mutex for all of
// them, abandoned when its owner's process ends, and waits that never hold
// the registry up for the process being waited for.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string UniqueName() {
    return "TevraProcesses-" + std::to_string(std::random_device{}());
}

// Another process of the machine that owns the mutex of a name until the
// test tells it what to do: 'r' release and end, 'x' end owning it, 'w'
// write the registry, then release and end. Killed, it ends owning it too.
class Owner {
  public:
    explicit Owner(const std::string& name) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            HANDLE mutex = CreateMutexA(NULL, FALSE, name.c_str());
            char said = mutex && WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0 ? 'o' : 'f';
            if (write(up[1], &said, 1) != 1) _exit(2);
            char word = 0;
            if (read(down[0], &word, 1) != 1) pause();
            if (word == 'x') std::exit(0);
            if (word == 'w') {
                HKEY key;
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                                    NULL) != ERROR_SUCCESS ||
                    RegSetValueExA(key, "Owner", 0, REG_SZ, (const BYTE*)"done", 5) != ERROR_SUCCESS)
                    _exit(3);
                RegCloseKey(key);
            }
            _exit(ReleaseMutex(mutex) ? 0 : 4);
        }
        close(up[1]);
        close(down[0]);
        from_ = up[0];
        to_ = down[1];
        char said = 0;
        owns_ = read(from_, &said, 1) == 1 && said == 'o';
    }
    ~Owner() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(from_);
        close(to_);
    }
    bool Owns() const { return owns_; }
    void Tell(char word) { ASSERT_EQ(1, write(to_, &word, 1)); }
    void Kill() { kill(pid_, SIGKILL); }
    // Its exit code, or -1 when it was killed.
    int End() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int from_ = -1, to_ = -1;
    bool owns_ = false;
};

TEST(MutexProcesses, ANamedMutexIsOneForEveryProcessOfTheMachine) {
    std::string name = UniqueName();
    Owner owner(name);
    ASSERT_TRUE(owner.Owns());
    HANDLE mutex = CreateMutexA(NULL, TRUE, name.c_str());
    ASSERT_TRUE(mutex != NULL);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 50));

    // A process of another machine has a mutex of that name of its own.
    char other[] = "/tmp/win32-other-XXXXXX";
    ASSERT_TRUE(mkdtemp(other));
    pid_t stranger = fork();
    if (stranger == 0) {
        setenv("WIN32_ROOT", other, 1);
        HANDLE own = CreateMutexA(NULL, FALSE, name.c_str());
        _exit(own && GetLastError() == ERROR_SUCCESS && WaitForSingleObject(own, 0) == WAIT_OBJECT_0 ? 0 : 1);
    }
    int status = 0;
    waitpid(stranger, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::remove_all(other);

    owner.Tell('r');
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 10000));
    EXPECT_EQ(0, owner.End());
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST(MutexProcesses, AProcessThatEndsOwningItAbandonsIt) {
    for (bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        std::string name = UniqueName();
        Owner owner(name);
        ASSERT_TRUE(owner.Owns());
        HANDLE mutex = CreateMutexA(NULL, FALSE, name.c_str());
        ASSERT_TRUE(mutex != NULL);
        if (killed) {
            owner.Kill();
        } else {
            owner.Tell('x');
        }
        EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mutex, INFINITE));
        EXPECT_EQ(killed ? -1 : 0, owner.End());
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_TRUE(CloseHandle(mutex));
    }
    // With nobody else holding it open, the name went with the process that
    // died owning it: made again, it is a new mutex, not an abandoned one.
    std::string name = UniqueName();
    {
        Owner owner(name);
        ASSERT_TRUE(owner.Owns());
        owner.Kill();
        EXPECT_EQ(-1, owner.End());
    }
    HANDLE mutex = CreateMutexA(NULL, FALSE, name.c_str());
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(CloseHandle(mutex));
}

// The process that waits holds no registry changes back: the owner can
// change the registry and release.
TEST(MutexProcesses, AWaitSavesTheRegistryFirst) {
    std::string name = UniqueName();
    Owner owner(name);
    ASSERT_TRUE(owner.Owns());
    HANDLE mutex = CreateMutexA(NULL, FALSE, name.c_str());
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL));
    for (const char* value : {"First", "Second"})
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, value, 0, REG_SZ, (const BYTE*)"x", 2));
    owner.Tell('w');
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 10000));
    EXPECT_EQ(0, owner.End());
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Owner", NULL, NULL, NULL, NULL));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Second", NULL, NULL, NULL, NULL));
    RegCloseKey(key);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(CloseHandle(mutex));
}

}  // namespace
