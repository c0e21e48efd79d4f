// What setup's last step, making the screen saver the active one, meets on
// a spoilt machine: the calls fail, say why, and never wait.
#include <windows.h>

#include <gtest/gtest.h>

#include "machine/root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(SettingsFailures, SystemIniThatIsNoFileIsNotWrittenAndNothingWaits) {
    auto windows = win32::machine::DriveC();
    ASSERT_TRUE(windows);
    fs::path ini = *windows / "WINDOWS" / "system.ini";
    const struct {
        const char* what;
        int (*make)(const char*);
    } cases[] = {
        {"a folder", [](const char* p) { return mkdir(p, 0755); }},
        {"a FIFO without a writer", [](const char* p) { return mkfifo(p, 0644); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ini);
        ASSERT_EQ(0, c.make(ini.c_str()));
        auto start = std::chrono::steady_clock::now();
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", "C:\\X.SCR", "system.ini"));
        EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
        char value[64];
        EXPECT_EQ(9u, GetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "<default>", value, sizeof value, "system.ini"));
        EXPECT_STREQ("<default>", value);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        struct stat st;
        ASSERT_EQ(0, lstat(ini.c_str(), &st));
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "left as it was";
    }
}

TEST(SettingsFailures, ScreenSavingCannotBeSwitchedOnInACorruptUserHive) {
    auto root = win32::machine::Root();
    ASSERT_TRUE(root);
    const std::string corrupt = "not a hive\n";
    std::ofstream(*root / "user.reg", std::ios::binary) << corrupt;
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, NULL, SPIF_UPDATEINIFILE));
    EXPECT_EQ(DWORD{ERROR_REGISTRY_CORRUPT}, GetLastError());
    std::ifstream in(*root / "user.reg", std::ios::binary);
    EXPECT_EQ(corrupt, std::string(std::istreambuf_iterator<char>(in), {}));
}
