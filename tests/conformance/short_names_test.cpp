// GetShortPathNameA and the 8.3 names NTFS gives long names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "temp_folder.h"
#include "wine.h"

namespace {

class ShortNames : public TempFolderTest {
  protected:
    static std::string ShortPath(const std::string& path) {
        char buffer[MAX_PATH];
        DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
        EXPECT_GT(length, 0u) << path << ": " << GetLastError();
        EXPECT_LT(length, sizeof buffer);
        return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
    }

    // The short name of a file of the test's folder (its last component).
    std::string ShortName(const std::string& name) {
        std::string path = ShortPath(Path(name));
        EXPECT_EQ(0u, path.rfind(folder_ + "\\", 0)) << path;
        return path.substr(path.find_last_of('\\') + 1);
    }
};

TEST_F(ShortNames, LongNameInTheSystemFolderStyle) {
    ASSERT_TRUE(MakeFile(Path("Tevra Screen Saver.scr"), "saver"));
    std::string shortPath = ShortPath(Path("Tevra Screen Saver.scr"));
    if (RunningOnWine()) {
        // Wine hashes every short name (TEVR~XXX.SCR); NTFS counts first.
        GTEST_SKIP() << "Wine's short names are hashed";
    }
    EXPECT_EQ(folder_ + "\\TEVRAS~1.SCR", shortPath);
}

TEST_F(ShortNames, SameNameEveryTime) {
    ASSERT_TRUE(MakeFile(Path("Tevra Screen Saver.scr"), "saver"));
    std::string first = ShortPath(Path("Tevra Screen Saver.scr"));
    EXPECT_EQ(first, ShortPath(Path("tevra screen saver.SCR")));
    EXPECT_EQ(first, ShortPath(Path("Tevra Screen Saver.scr")));
    // The short path leads to the same file, and a search reports the same
    // short name.
    EXPECT_EQ("saver", FileText(first));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(Path("Tevra Screen Saver.scr").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    EXPECT_STREQ("Tevra Screen Saver.scr", found.cFileName);
    EXPECT_EQ(first.substr(first.find_last_of('\\') + 1), found.cAlternateFileName);
}

TEST_F(ShortNames, ValidShortNamesStayAsWritten) {
    ASSERT_TRUE(MakeFile(Path("file.txt"), "x"));
    ASSERT_TRUE(CreateDirectoryA(Path("sub").c_str(), NULL));
    ASSERT_TRUE(MakeFile(Path("sub\\README"), "x"));
    EXPECT_STRCASEEQ(Path("file.txt").c_str(), ShortPath(Path("file.txt")).c_str());
    EXPECT_STRCASEEQ(Path("sub\\README").c_str(), ShortPath(Path("sub\\README")).c_str());

    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(Path("file.txt").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    EXPECT_STREQ("", found.cAlternateFileName);

    if (RunningOnWine()) {
        // Wine returns each component as it is on disk.
        GTEST_SKIP() << "Wine does not keep the caller's case";
    }
    EXPECT_EQ(Path("FILE.TXT"), ShortPath(Path("FILE.TXT")));
    EXPECT_EQ(Path("Sub\\readme"), ShortPath(Path("Sub\\readme")));
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
    EXPECT_EQ(std::string(system), ShortPath(system));
}

TEST_F(ShortNames, PathShapeIsKept) {
    ASSERT_TRUE(CreateDirectoryA(Path("sub").c_str(), NULL));
    ASSERT_TRUE(MakeFile(Path("sub\\a.txt"), "x"));
    // Separators and "." and ".." stay as written (the case of the folders
    // too, but Wine gives them as they are on disk).
    EXPECT_STRCASEEQ(Path("sub/a.txt").c_str(), ShortPath(Path("sub/a.txt")).c_str());
    EXPECT_STRCASEEQ(Path("sub\\..\\sub\\.\\a.txt").c_str(), ShortPath(Path("sub\\..\\sub\\.\\a.txt")).c_str());
}

TEST_F(ShortNames, BufferSizes) {
    ASSERT_TRUE(MakeFile(Path("Tevra Screen Saver.scr"), "saver"));
    std::string path = Path("Tevra Screen Saver.scr");
    std::string shortPath = ShortPath(path);
    auto length = static_cast<DWORD>(shortPath.size());

    char buffer[MAX_PATH];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(length + 1, GetShortPathNameA(path.c_str(), NULL, 0));
    EXPECT_EQ(length + 1, GetShortPathNameA(path.c_str(), buffer, length));
    EXPECT_EQ('x', buffer[0]);
    EXPECT_EQ(length, GetShortPathNameA(path.c_str(), buffer, length + 1));
    EXPECT_EQ(shortPath, buffer);

    // The long and the short path may share one buffer.
    std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
    EXPECT_EQ(length, GetShortPathNameA(buffer, buffer, sizeof buffer));
    EXPECT_EQ(shortPath, buffer);
}

TEST_F(ShortNames, Failures) {
    ASSERT_TRUE(MakeFile(Path("file.txt"), "x"));
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"missing file.txt", ERROR_FILE_NOT_FOUND},
        {"missing folder\\file.txt", ERROR_FILE_NOT_FOUND},
        {"file.txt\\inside", ERROR_FILE_NOT_FOUND},
        {"a*b", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        char buffer[MAX_PATH] = "untouched";
        SetLastError(0);
        EXPECT_EQ(0u, GetShortPathNameA(Path(c.name).c_str(), buffer, sizeof buffer)) << c.name;
        EXPECT_EQ(c.error, GetLastError()) << c.name;
    }
}

TEST_F(ShortNames, NumberedAmongLookAlikes) {
    if (RunningOnWine()) GTEST_SKIP() << "Wine's short names are hashed";
    // NTFS counts ~1 to ~4 among names that start alike, then hashes: two
    // characters, four hex digits, ~1.
    const char* names[] = {"Tevra Screen A.scr", "Tevra Screen B.scr", "Tevra Screen C.scr", "Tevra Screen D.scr",
                           "Tevra Screen E.scr"};
    std::string shortNames[5];
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(MakeFile(Path(names[i]), names[i]));
        shortNames[i] = ShortName(names[i]);
    }
    EXPECT_EQ("TEVRAS~1.SCR", shortNames[0]);
    EXPECT_EQ("TEVRAS~2.SCR", shortNames[1]);
    EXPECT_EQ("TEVRAS~3.SCR", shortNames[2]);
    EXPECT_EQ("TEVRAS~4.SCR", shortNames[3]);
    const std::string& hashed = shortNames[4];
    ASSERT_EQ(12u, hashed.size()) << hashed;
    EXPECT_EQ("TE", hashed.substr(0, 2));
    for (char c : hashed.substr(2, 4)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << hashed;
    EXPECT_EQ("~1.SCR", hashed.substr(6));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(names[i], FileText(Path(shortNames[i]))) << shortNames[i];
}

TEST_F(ShortNames, HowNamesAreShortened) {
    if (RunningOnWine()) GTEST_SKIP() << "Wine's short names are hashed";
    struct Case {
        const char* name;
        const char* shortName;
    } cases[] = {
        {"Program Files", "PROGRA~1"},          // blanks go, six characters
        {"a+b,c;d=e[f]g.txt", "A_B_C_~1.TXT"},  // characters 8.3 lacks become _
        {"x.y.z.text", "XYZ~1.TEX"},            // the extension is after the last dot
        {"abc.defg", "ABC~1.DEF"},              // at most three for the extension
        {"abcdefghi", "ABCDEF~1"},              // too long without an extension
        {"two  words.t x t", "TWOWOR~1.TXT"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(MakeFile(Path(c.name), c.name)) << c.name;
        EXPECT_EQ(c.shortName, ShortName(c.name)) << c.name;
    }
}

}  // namespace
