// Many processes meeting a machine folder that does not exist yet: one
// makes it under its lock, the others wait until it is whole, and nobody
// fails or loses a write.
#include <windows.h>

#include <gtest/gtest.h>

#include "file_bytes.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kEach = 8;  // processes of each kind in a round

int ImportValue(int i) {
    std::string file = std::string(std::getenv("WIN32_ROOT")) + "-import-" + std::to_string(i) + ".reg";
    if (!freopen("/dev/null", "w", stdout)) return 126;
    execl(WIN32_REG_TOOL, WIN32_REG_TOOL, "import", file.c_str(), static_cast<char*>(nullptr));
    return 127;
}

int SetValue(int i) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tevra", 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                        &key, NULL) != ERROR_SUCCESS)
        return 1;
    std::string name = "api" + std::to_string(i);
    LONG result = RegSetValueExA(key, name.c_str(), 0, REG_SZ, (const BYTE*)"1", 2);
    // The child ends with _exit, which skips the save a program's end makes.
    if (result == ERROR_SUCCESS) result = RegFlushKey(key);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? 0 : 2;
}

int WriteIni(int i) {
    std::string name = "ini" + std::to_string(i);
    return WritePrivateProfileStringA("Tevra", name.c_str(), "1", "system.ini") ? 0 : 3;
}

TEST(MachineFirstUse, ConcurrentFirstWritersAllSucceed) {
    const std::string base = std::getenv("WIN32_ROOT");
    int failures = 0;
    for (int round = 0; round < 15; ++round) {
        std::string root = base + "/machine-" + std::to_string(round);
        setenv("WIN32_ROOT", root.c_str(), 1);
        for (int i = 0; i < kEach; ++i)
            WriteFile(root + "-import-" + std::to_string(i) + ".reg",
                      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tevra]\n\"import" +
                          std::to_string(i) + "\"=\"1\"\n");
        // Everybody starts when the pipe closes.
        int start[2];
        ASSERT_EQ(0, pipe(start));
        std::vector<pid_t> children;
        for (int (*job)(int) : {ImportValue, SetValue, WriteIni}) {
            for (int i = 0; i < kEach; ++i) {
                pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    close(start[1]);
                    char c;
                    while (read(start[0], &c, 1) > 0) {
                    }
                    _exit(job(i));
                }
                children.push_back(child);
            }
        }
        close(start[0]);
        close(start[1]);
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
        }
        // Every write is there.
        for (int i = 0; i < kEach; ++i) {
            HKEY key;
            DWORD size = 0;
            std::string name = "import" + std::to_string(i);
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra", 0, KEY_READ, &key));
            EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, name.c_str(), NULL, NULL, NULL, &size)) << round;
            RegCloseKey(key);
            name = "api" + std::to_string(i);
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tevra", 0, KEY_READ, &key));
            EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, name.c_str(), NULL, NULL, NULL, &size)) << round;
            RegCloseKey(key);
            char value[8];
            name = "ini" + std::to_string(i);
            EXPECT_EQ(1u, GetPrivateProfileStringA("Tevra", name.c_str(), "", value, sizeof value, "system.ini"))
                << round;
        }
        EXPECT_TRUE(fs::is_regular_file(root + "/drive_c/WINDOWS/system.ini"));
    }
    setenv("WIN32_ROOT", base.c_str(), 1);
    EXPECT_EQ(0, failures);
}

// A maker killed half way leaves its lock, a hive and a half-made drive_c;
// the next process finishes the machine and clears what was half made. A
// folder without the lock stays somebody else's.
TEST(MachineFirstUse, MachineLeftHalfMadeIsFinished) {
    const std::string base = std::getenv("WIN32_ROOT");
    std::string root = base + "/half";
    fs::create_directories(root + "/drive_c.new-999999/WINDOWS");
    WriteFile(root + "/machine.lock", "");
    WriteFile(root + "/system.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n");
    setenv("WIN32_ROOT", root.c_str(), 1);
    HKEY key;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, &key));
    RegCloseKey(key);
    EXPECT_TRUE(fs::is_regular_file(root + "/drive_c/WINDOWS/system.ini"));
    EXPECT_FALSE(fs::exists(root + "/drive_c.new-999999"));

    std::string other = base + "/other";
    fs::create_directories(other);
    WriteFile(other + "/notes.txt", "mine");
    setenv("WIN32_ROOT", other.c_str(), 1);
    EXPECT_EQ(ERROR_CANTOPEN, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key));
    EXPECT_FALSE(fs::exists(other + "/drive_c"));
    EXPECT_FALSE(fs::exists(other + "/machine.lock"));
    setenv("WIN32_ROOT", base.c_str(), 1);
}

}  // namespace
