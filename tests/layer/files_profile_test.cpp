// INI files as text: what a write changes, and what it leaves alone.
#include <windows.h>

#include <gtest/gtest.h>

#include "machine/root.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class ProfileText : public testing::Test {
  protected:
    void SetUp() override {
        auto drive = win32::machine::DriveC();
        ASSERT_TRUE(drive);
        file_ = *drive / "WINDOWS" / "test.ini";
    }

    void Put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }

    std::string Text() const {
        std::ifstream in(file_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static bool Write(const char* section, const char* key, const char* value) {
        return WritePrivateProfileStringA(section, key, value, "test.ini") != FALSE;
    }

    static std::string Get(const char* section, const char* key) {
        char buffer[128];
        GetPrivateProfileStringA(section, key, "<default>", buffer, sizeof buffer, "C:\\WINDOWS\\test.ini");
        return buffer;
    }

    fs::path file_;
};

TEST_F(ProfileText, NewFileHasWindowsLineEnds) {
    ASSERT_TRUE(Write("boot", "SCRNSAVE.EXE", "C:\\WINDOWS\\system32\\TEVRAS~1.SCR"));
    EXPECT_EQ("[boot]\r\nSCRNSAVE.EXE=C:\\WINDOWS\\system32\\TEVRAS~1.SCR\r\n", Text());
}

TEST_F(ProfileText, EditsInPlace) {
    Put("; settings\r\n"
        "[boot]\r\n"
        "shell=Explorer.exe\r\n"
        "  ScrnSave.exe = old.scr  \r\n"
        "; keep this\r\n"
        "noequals\r\n"
        "\r\n"
        "[drivers]\r\n"
        "wave=mmdrv.dll\r\n");
    ASSERT_TRUE(Write("BOOT", "scrnsave.exe", "new.scr"));
    ASSERT_TRUE(Write("boot", "added", "1"));
    ASSERT_TRUE(Write("drivers", "wave", NULL));
    ASSERT_TRUE(Write("new", "k", "v"));
    EXPECT_EQ(
        "; settings\r\n"
        "[boot]\r\n"
        "shell=Explorer.exe\r\n"
        "ScrnSave.exe=new.scr\r\n"
        "; keep this\r\n"
        "noequals\r\n"
        "added=1\r\n"
        "\r\n"
        "[drivers]\r\n"
        "[new]\r\n"
        "k=v\r\n",
        Text());
    // Comments and lines without '=' are no keys.
    EXPECT_EQ("<default>", Get("boot", "; keep this"));
    EXPECT_EQ("<default>", Get("boot", "noequals"));
    EXPECT_EQ("new.scr", Get("boot", "SCRNSAVE.EXE"));
}

TEST_F(ProfileText, KeepsUnixLineEndsAndALastLineWithoutOne) {
    Put("[a]\nx=1\n[b]\ny=2");
    ASSERT_TRUE(Write("a", "z", "3"));
    ASSERT_TRUE(Write("b", "w", "4"));
    EXPECT_EQ("[a]\nx=1\nz=3\n[b]\ny=2\nw=4\n", Text());
}

TEST_F(ProfileText, DeletesASectionWithItsLines) {
    Put("[keep]\r\na=1\r\n[Drop]\r\n; about b\r\nb=2\r\n\r\n[after]\r\nc=3\r\n");
    ASSERT_TRUE(Write("drop", NULL, NULL));
    EXPECT_EQ("[keep]\r\na=1\r\n[after]\r\nc=3\r\n", Text());
    // Nothing to delete: the file is not touched.
    auto before = fs::last_write_time(file_);
    ASSERT_TRUE(Write("missing", NULL, NULL));
    ASSERT_TRUE(Write("keep", "missing", NULL));
    EXPECT_EQ(before, fs::last_write_time(file_));
}

TEST_F(ProfileText, FirstOfDuplicatesAndKeysBeforeAnySection) {
    Put("top=0\r\n[a]\r\nx=1\r\nx=2\r\n[A]\r\nx=3\r\ny=4\r\n");
    EXPECT_EQ("1", Get("a", "x"));
    EXPECT_EQ("<default>", Get("a", "y"));
    EXPECT_EQ("0", Get("", "top"));
    ASSERT_TRUE(Write("a", "x", "5"));
    EXPECT_EQ("top=0\r\n[a]\r\nx=5\r\nx=2\r\n[A]\r\nx=3\r\ny=4\r\n", Text());
}

TEST_F(ProfileText, ReplacedAtomicallyKeepingItsMode) {
    Put("[a]\r\nx=1\r\n");
    ASSERT_EQ(0, chmod(file_.c_str(), 0640));
    struct stat before, after;
    ASSERT_EQ(0, stat(file_.c_str(), &before));
    ASSERT_TRUE(Write("a", "x", "2"));
    ASSERT_EQ(0, stat(file_.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the old one's place
    EXPECT_EQ(0640u, after.st_mode & 07777);
    for (const auto& entry : fs::directory_iterator(file_.parent_path()))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("~")) << entry.path();
}

TEST_F(ProfileText, ReadOnlyFileIsNotWritten) {
    Put("[a]\r\nx=1\r\n");
    ASSERT_EQ(0, chmod(file_.c_str(), 0444));
    SetLastError(0);
    EXPECT_FALSE(Write("a", "x", "2"));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
    EXPECT_EQ("[a]\r\nx=1\r\n", Text());
}

}  // namespace
