// INI files through GetPrivateProfileStringA and WritePrivateProfileStringA.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "temp_folder.h"

namespace {

class Profile : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        ini_ = Path("settings.ini");
    }

    std::string Get(const char* section, const char* key, const char* fallback = "<default>") {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        DWORD length = GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, ini_.c_str());
        EXPECT_LT(length, sizeof buffer);
        EXPECT_EQ(length, std::strlen(buffer));
        return buffer;
    }

    // A list of zero-terminated names, as one string with '|' between.
    std::string List(const char* section) {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        DWORD length = GetPrivateProfileStringA(section, NULL, "<default>", buffer, sizeof buffer, ini_.c_str());
        EXPECT_LT(length + 1, sizeof buffer);
        EXPECT_EQ('\0', buffer[length]);
        std::string list(buffer, length);
        for (char& c : list)
            if (c == '\0') c = '|';
        return list;
    }

    bool Write(const char* section, const char* key, const char* value) {
        return WritePrivateProfileStringA(section, key, value, ini_.c_str()) != FALSE;
    }

    std::string ini_;
};

TEST_F(Profile, WriteCreatesFileAndSection) {
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(ini_.c_str()));
    ASSERT_TRUE(Write("boot", "SCRNSAVE.EXE", "C:\\WINDOWS\\system32\\TEVRAS~1.SCR"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(ini_.c_str()));
    EXPECT_EQ("C:\\WINDOWS\\system32\\TEVRAS~1.SCR", Get("boot", "SCRNSAVE.EXE"));
    // Sections and keys are found without case.
    EXPECT_EQ("C:\\WINDOWS\\system32\\TEVRAS~1.SCR", Get("BOOT", "scrnsave.exe"));
    EXPECT_EQ("<default>", Get("boot", "missing"));
    EXPECT_EQ("<default>", Get("missing", "SCRNSAVE.EXE"));
}

TEST_F(Profile, ReplaceKeepsOrder) {
    ASSERT_TRUE(Write("first", "a", "1"));
    ASSERT_TRUE(Write("first", "b", "2"));
    ASSERT_TRUE(Write("second", "c", "3"));
    ASSERT_TRUE(Write("first", "c", "4"));
    ASSERT_TRUE(Write("FIRST", "A", "changed"));
    EXPECT_EQ("changed", Get("first", "a"));
    EXPECT_EQ("4", Get("first", "c"));
    EXPECT_EQ("3", Get("second", "c"));
    // The key keeps its place and its spelling; a new key goes to its
    // section, a new section to the end.
    EXPECT_EQ("a|b|c|", List("first"));
    EXPECT_EQ("c|", List("second"));
    EXPECT_EQ("first|second|", List(NULL));
}

TEST_F(Profile, NullValueDeletesKeyNullKeyDeletesSection) {
    ASSERT_TRUE(Write("keep", "k", "v"));
    ASSERT_TRUE(Write("drop", "x", "1"));
    ASSERT_TRUE(Write("drop", "y", "2"));
    ASSERT_TRUE(Write("keep", "gone", "v"));

    EXPECT_TRUE(Write("keep", "GONE", NULL));
    EXPECT_EQ("<default>", Get("keep", "gone"));
    EXPECT_EQ("k|", List("keep"));
    EXPECT_TRUE(Write("Drop", NULL, NULL));
    EXPECT_EQ("<default>", Get("drop", "x"));
    EXPECT_EQ("keep|", List(NULL));
    // Deleting what is not there succeeds and changes nothing.
    EXPECT_TRUE(Write("keep", "never", NULL));
    EXPECT_TRUE(Write("never", NULL, NULL));
    EXPECT_EQ("keep|", List(NULL));
    EXPECT_EQ("v", Get("keep", "k"));
}

TEST_F(Profile, ValuesAreTrimmedAndUnquoted) {
    ASSERT_TRUE(Write("s", "spaced", "  padded value  "));
    ASSERT_TRUE(Write("s", "double", "\"quoted\""));
    ASSERT_TRUE(Write("s", "single", "'quoted'"));
    ASSERT_TRUE(Write("s", "empty", ""));
    EXPECT_EQ("padded value", Get("s", "spaced"));
    EXPECT_EQ("quoted", Get("s", "double"));
    EXPECT_EQ("quoted", Get("s", "single"));
    EXPECT_EQ("", Get("s", "empty"));
}

TEST_F(Profile, DefaultsAndMissingFile) {
    char buffer[32];
    SetLastError(0);
    EXPECT_EQ(4u, GetPrivateProfileStringA("s", "k", "text  ", buffer, sizeof buffer, ini_.c_str()));
    EXPECT_STREQ("text", buffer);  // trailing blanks of the default go
    EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, GetLastError());
    EXPECT_EQ(0u, GetPrivateProfileStringA("s", "k", NULL, buffer, sizeof buffer, ini_.c_str()));
    EXPECT_STREQ("", buffer);
    // A file that is not there has no sections.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(0u, GetPrivateProfileStringA(NULL, NULL, "text", buffer, sizeof buffer, ini_.c_str()));
    EXPECT_EQ('\0', buffer[0]);
}

TEST_F(Profile, Truncation) {
    ASSERT_TRUE(Write("alpha", "key", "value"));
    ASSERT_TRUE(Write("alpha", "other", "x"));
    ASSERT_TRUE(Write("beta", "key", "x"));
    char buffer[32];

    // A value or default cut short: nSize - 1 characters and a zero.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(3u, GetPrivateProfileStringA("alpha", "key", "d", buffer, 4, ini_.c_str()));
    EXPECT_STREQ("val", buffer);
    EXPECT_EQ(2u, GetPrivateProfileStringA("alpha", "none", "default", buffer, 3, ini_.c_str()));
    EXPECT_STREQ("de", buffer);
    EXPECT_EQ(0u, GetPrivateProfileStringA("alpha", "key", "d", buffer, 1, ini_.c_str()));
    EXPECT_STREQ("", buffer);

    // A list cut short returns nSize - 2 and ends with two zeros.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(6u, GetPrivateProfileStringA(NULL, NULL, "d", buffer, 8, ini_.c_str()));
    EXPECT_EQ(0, std::memcmp(buffer, "alpha\0\0", 7));
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(4u, GetPrivateProfileStringA("alpha", NULL, "d", buffer, 6, ini_.c_str()));
    EXPECT_EQ(0, std::memcmp(buffer, "key\0\0", 5));
}

TEST_F(Profile, MissingFolderFails) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", Path("missing\\settings.ini").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Path("missing").c_str()));
}

TEST(ProfileLocation, NameWithoutFolderIsInTheWindowsFolder) {
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "tevra-test-%08x.ini", static_cast<unsigned>(random()));
    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
    std::string full = std::string(windows) + "\\" + name;
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(full.c_str()));

    ASSERT_TRUE(WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", "saver.scr", name));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(full.c_str()));
    char value[64];
    EXPECT_EQ(9u, GetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "", value, sizeof value, full.c_str()));
    EXPECT_STREQ("saver.scr", value);
    EXPECT_EQ(9u, GetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "", value, sizeof value, name));
    EXPECT_TRUE(DeleteFileA(full.c_str()));
}

}  // namespace
