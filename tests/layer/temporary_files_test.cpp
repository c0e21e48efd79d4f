// The temporary files behind every atomic replace (hives, INI files): made
// new, never through a link, and never left behind by a writer that was
// killed.
#include <windows.h>

#include <gtest/gtest.h>

#include "file_bytes.h"

#include "machine/root.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path Root() {
    auto root = win32::machine::Root();
    EXPECT_TRUE(root);
    return root.value_or(fs::path("."));
}

bool SetHiveValue(const std::string& text) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra", 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                        &key, NULL) != ERROR_SUCCESS)
        return false;
    LONG result =
        RegSetValueExA(key, "Value", 0, REG_SZ, (const BYTE*)text.c_str(), static_cast<DWORD>(text.size() + 1));
    if (result == ERROR_SUCCESS) result = RegFlushKey(key);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool SetIniValue(const std::string& text) {
    return WritePrivateProfileStringA("Tevra", "Value", text.c_str(), "system.ini") != FALSE;
}

// The writers under test, and the folder each writes in.
struct Writer {
    const char* name;
    bool (*write)(const std::string& text);
    fs::path folder;
};

std::vector<Writer> Writers() {
    return {{"hive", SetHiveValue, Root()}, {"ini", SetIniValue, Root() / "drive_c" / "WINDOWS"}};
}

// Names a killed writer could leave: ours, and the hive's of earlier versions.
std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".~tevra-") || name.ends_with(".new")) found.push_back(name);
    }
    return found;
}

pid_t GonePid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(TemporaryFiles, HiveSaveNeverFollowsAPlantedLink) {
    fs::path outside = fs::path(std::getenv("WIN32_ROOT")).parent_path() / ("outside-" + std::to_string(getpid()));
    WriteFile(outside.string(), "precious");
    fs::create_symlink(outside, Root() / "system.reg.new");
    ASSERT_TRUE(SetHiveValue("saved"));
    EXPECT_EQ("precious", ReadFile(outside.string()));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Root() / "system.reg")));
    EXPECT_NE(std::string::npos, ReadFile((Root() / "system.reg").string()).find("\"Value\"=\"saved\""));
    fs::remove(outside);
}

// A lock file planted as a dangling link is never created through it: the
// hive refuses to change without its lock, the INI writer goes on without.
TEST(TemporaryFiles, LocksAreNeverMadeThroughALink) {
    fs::path outside = fs::path(std::getenv("WIN32_ROOT")).parent_path() / ("outside-" + std::to_string(getpid()));
    fs::create_symlink(outside, Root() / "system.reg.lock");
    EXPECT_FALSE(SetHiveValue("locked"));
    fs::create_symlink(outside, Root() / "profile.lock");
    EXPECT_TRUE(SetIniValue("unlocked"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
}

// What writers that are gone left is removed by the next writer in the
// folder; a live writer's file, links and other names stay.
TEST(TemporaryFiles, NextWriterRemovesLeftoversOfWritersThatAreGone) {
    fs::path outside = fs::path(std::getenv("WIN32_ROOT")).parent_path() / ("outside-" + std::to_string(getpid()));
    WriteFile(outside.string(), "precious");
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        ASSERT_TRUE(writer.write("first"));
        std::string gone = ".~tevra-" + std::to_string(GonePid()) + "-0badf00d-7";
        std::string live = ".~tevra-" + std::to_string(getpid()) + "-0badf00d-8";
        std::string link = ".~tevra-" + std::to_string(GonePid()) + "-0badf00d-9";
        WriteFile((writer.folder / gone).string(), "half a file");
        WriteFile((writer.folder / live).string(), "being written");
        fs::create_symlink(outside, writer.folder / link);
        WriteFile((writer.folder / ".~tevra-notes").string(), "somebody's");
        // A gone pid, but not the form the writers make: a user's files.
        std::vector<std::string> others;
        for (const char* rest : {"-my notes.txt", "-0badf00d-", "-0badf00d-7x", "-0BADF00D-7", "-0badf00-7",
                                 "-0badf00d0-7", "-0badf00d-07", "-0badf00d-99999999999", "-0badf00d-7-8"})
            others.push_back(".~tevra-" + std::to_string(GonePid()) + rest);
        others.push_back(".~tevra-0" + std::to_string(GonePid()) + "-0badf00d-7");
        for (const auto& name : others) WriteFile((writer.folder / name).string(), "somebody's");
        ASSERT_TRUE(writer.write("second"));
        for (const auto& name : others) {
            EXPECT_TRUE(fs::exists(writer.folder / name)) << name;
            fs::remove(writer.folder / name);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(writer.folder / gone)));
        EXPECT_TRUE(fs::exists(writer.folder / live));
        EXPECT_TRUE(fs::is_symlink(writer.folder / link));
        EXPECT_TRUE(fs::exists(writer.folder / ".~tevra-notes"));
        EXPECT_EQ("precious", ReadFile(outside.string()));
        fs::remove(writer.folder / live);
        fs::remove(writer.folder / link);
    }
    fs::remove(outside);
}

// Writers of big hive and INI files killed at random moments: after the
// next write nothing of theirs is left in either folder.
TEST(TemporaryFiles, KilledWritersLeaveNothingAfterTheNextWrite) {
    unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(500, 20000);
    std::vector<Writer> writers = Writers();
    for (const Writer& writer : writers) ASSERT_TRUE(writer.write("start"));
    for (int round = 0; round < 30; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string text(200000, static_cast<char>('a' + round % 26));
            for (unsigned n = 0;; ++n) writers[n % 2].write(text + std::to_string(n));
        }
        usleep(static_cast<useconds_t>(pause(random)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        for (const Writer& writer : writers) {
            ASSERT_TRUE(writer.write("after " + std::to_string(round))) << writer.name;
            EXPECT_EQ(std::vector<std::string>{}, Leftovers(writer.folder))
                << writer.name << ", round " << round << " (seed " << seed << ")";
        }
    }
}

}  // namespace
