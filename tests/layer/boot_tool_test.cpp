// win32-boot, run as a program on the test's machine after MoveFileExA
// recorded operations for the next restart.
#include <windows.h>

#include <gtest/gtest.h>

#include "machine/root.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int Boot() {
    pid_t child = fork();
    if (child == 0) {
        if (!freopen("/dev/null", "w", stderr)) _exit(126);
        execl(WIN32_BOOT_TOOL, WIN32_BOOT_TOOL, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool Pending() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return false;
    bool found = RegQueryValueExA(key, "PendingFileRenameOperations", NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

TEST(BootTool, CarriesOutAndClearsThePendingOperations) {
    auto drive = win32::machine::DriveC();
    ASSERT_TRUE(drive);
    fs::path dir = *drive / "boot";
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "full");
    for (const char* name : {"gone.txt", "from.txt", "over.txt", "kept.txt", "full/inner.txt"})
        std::ofstream(dir / name) << name;

    // Nothing pending: a restart changes nothing.
    EXPECT_EQ(0, Boot());

    const struct {
        const char* from;
        const char* to;
        DWORD flags;
    } operations[] = {
        {"C:\\boot\\GONE.TXT", NULL, 0},
        {"C:\\boot\\from.txt", "C:\\boot\\to.txt", 0},
        {"C:\\boot\\to.txt", "C:\\boot\\kept.txt", 0},  // kept.txt is there: not replaced
        {"C:\\boot\\over.txt", "C:\\boot\\kept.txt", MOVEFILE_REPLACE_EXISTING},
        {"C:\\boot\\empty", NULL, 0},
        {"C:\\boot\\full", NULL, 0},  // not empty: stays
    };
    for (const auto& o : operations)
        ASSERT_TRUE(MoveFileExA(o.from, o.to, o.flags | MOVEFILE_DELAY_UNTIL_REBOOT)) << o.from;
    EXPECT_TRUE(fs::exists(dir / "gone.txt"));
    ASSERT_TRUE(Pending());

    EXPECT_EQ(1, Boot()) << "two operations cannot be done";
    EXPECT_FALSE(fs::exists(dir / "gone.txt"));
    EXPECT_FALSE(fs::exists(dir / "from.txt"));
    EXPECT_TRUE(fs::exists(dir / "to.txt"));
    std::ifstream kept(dir / "kept.txt");
    std::string text;
    kept >> text;
    EXPECT_EQ("over.txt", text);
    EXPECT_FALSE(fs::exists(dir / "empty"));
    EXPECT_TRUE(fs::exists(dir / "full" / "inner.txt"));
    EXPECT_FALSE(Pending());

    // Done once: the next restart has nothing to do.
    EXPECT_EQ(0, Boot());
    EXPECT_TRUE(fs::exists(dir / "to.txt"));
}

}  // namespace
