// The kind of a machine: asked for when it is made, kept in it, never
// changed by a later WIN32_MACHINE.
#include <windows.h>

#include <gtest/gtest.h>

#include "file_bytes.h"

#include "machine/root.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class MachineKind : public testing::Test {
  protected:
    void TearDown() override { unsetenv("WIN32_MACHINE"); }

    static bool SixtyFourBit() {
        char folder[MAX_PATH];
        return GetSystemWow64DirectoryA(folder, sizeof folder) != 0;
    }
};

TEST_F(MachineKind, IsChosenWhenTheMachineIsMadeAndKept) {
    setenv("WIN32_MACHINE", "win64", 1);
    auto root = win32::machine::Root();
    ASSERT_TRUE(root);
    EXPECT_EQ("win64\n", ReadFile((*root / "kind").string()));
    EXPECT_TRUE(fs::is_directory(*root / "drive_c" / "WINDOWS" / "SysWOW64"));
    EXPECT_TRUE(fs::is_directory(*root / "drive_c" / "WINDOWS" / "system32"));
    EXPECT_TRUE(SixtyFourBit());
    // Neither unset nor another kind changes a made machine.
    unsetenv("WIN32_MACHINE");
    EXPECT_TRUE(SixtyFourBit());
    setenv("WIN32_MACHINE", "win32", 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(SixtyFourBit());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, said.find("WIN32_MACHINE=win32 ignored")) << said;
    EXPECT_EQ("win64\n", ReadFile((*root / "kind").string()));
}

// A program started with its working folder in the real system32 (the
// host's working folder is there): its relative paths are redirected too.
TEST_F(MachineKind, AWorkingFolderInTheRealSystemFolderIsRedirected) {
    setenv("WIN32_MACHINE", "win64", 1);
    auto root = win32::machine::Root();
    ASSERT_TRUE(root);
    fs::path windows = *root / "drive_c" / "WINDOWS";
    WriteFile((windows / "SysWOW64" / "Ours.txt").string(), "ours");
    fs::create_directory(windows / "system32" / "Frames");
    WriteFile((windows / "system32" / "Frames" / "Native.txt").string(), "the 64-bit system's");
    fs::path previous = fs::current_path();
    fs::current_path(windows / "system32" / "Frames");
    DWORD ours = GetFileAttributesA("..\\Ours.txt");
    DWORD native = GetFileAttributesA("Native.txt");
    fs::current_path(previous);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ours);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, native);
}

TEST_F(MachineKind, ThirtyTwoBitByDefault) {
    auto root = win32::machine::Root();
    ASSERT_TRUE(root);
    EXPECT_EQ("win32\n", ReadFile((*root / "kind").string()));
    EXPECT_FALSE(fs::exists(*root / "drive_c" / "WINDOWS" / "SysWOW64"));
    EXPECT_FALSE(SixtyFourBit());
    // A machine made before kinds were kept is a 32-bit one.
    fs::remove(*root / "kind");
    EXPECT_FALSE(SixtyFourBit());
}

TEST_F(MachineKind, AnUnknownKindMakesNoMachine) {
    setenv("WIN32_MACHINE", "amd64", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(win32::machine::Root());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, said.find("WIN32_MACHINE=amd64 is neither win32 nor win64")) << said;
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\WINDOWS"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

}  // namespace
