// Attributes, deletion, copies and searches of files.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "wine.h"

namespace {

class Files : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(MakeFile(Path("file.txt"), "hello"));
        ASSERT_TRUE(CreateDirectoryA(Path("dir").c_str(), NULL));
        ASSERT_TRUE(MakeFile(Path("dir\\inner.txt"), "inner"));
    }

    // The names a search finds, in order.
    static std::vector<std::string> Search(const std::string& pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do names.push_back(found.cFileName);
        while (FindNextFileA(search, &found));
        EXPECT_EQ(DWORD{ERROR_NO_MORE_FILES}, GetLastError());
        FindClose(search);
        return names;
    }
};

TEST_F(Files, AttributesOfFilesAndFolders) {
    DWORD file = GetFileAttributesA(Path("file.txt").c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, file);
    EXPECT_EQ(0u, file & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(0u, file & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL));

    DWORD folder = GetFileAttributesA(Path("dir").c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, folder);
    EXPECT_NE(0u, folder & FILE_ATTRIBUTE_DIRECTORY);

    // Spelled in other ways, the same file.
    std::string slashes = Path("dir/inner.txt");
    // (INVALID_FILE_ATTRIBUTES has every bit set: the call must succeed first.)
    for (const std::string& other :
         {Path("FILE.TXT"), Path("File.Txt. . "), Path("dir\\..\\file.txt"), Path(".\\dir\\\\inner.txt"), slashes}) {
        DWORD attributes = GetFileAttributesA(other.c_str());
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << other << ": error " << GetLastError();
        EXPECT_EQ(DWORD{FILE_ATTRIBUTE_ARCHIVE}, attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY))
            << other;
    }
}

TEST_F(Files, MissingFilesAndFolders) {
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"missing.txt", ERROR_FILE_NOT_FOUND},
        {"nodir\\missing.txt", ERROR_PATH_NOT_FOUND},
        {"file.txt\\inside", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Path(c.name).c_str())) << c.name;
        EXPECT_EQ(c.error, GetLastError()) << c.name;
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA(Path(c.name).c_str())) << c.name;
        EXPECT_EQ(c.error, GetLastError()) << c.name;
    }
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(""));
    EXPECT_EQ(DWORD{ERROR_PATH_NOT_FOUND}, GetLastError());
}

TEST_F(Files, InvalidNamesAreRefused) {
    for (const char* name : {"a*b", "a?b", "a<b", "a>b", "a|b", "a\"b",
                             "a\x01"
                             "b",
                             "a*b\\c.txt"}) {
        std::string path = Path(name);
        SetLastError(0);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str())) << name;
        EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, GetLastError()) << name;
        SetLastError(0);
        EXPECT_FALSE(CreateDirectoryA(path.c_str(), NULL)) << name;
        EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, GetLastError()) << name;
        SetLastError(0);
        EXPECT_FALSE(CopyFileA(Path("file.txt").c_str(), path.c_str(), FALSE)) << name;
        EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, GetLastError()) << name;
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA(path.c_str())) << name;
        EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, GetLastError()) << name;
    }
    EXPECT_EQ((std::vector<std::string>{".", "..", "dir", "file.txt"}), Search(Path("*")));
}

TEST_F(Files, SeparatorAfterAFileName) {
    // A trailing separator asks for a folder.
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Path("file.txt\\").c_str()));
    EXPECT_EQ(DWORD{ERROR_PATH_NOT_FOUND}, GetLastError());
    EXPECT_TRUE(IsFolder(Path("dir\\")));
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(Path("file.txt\\").c_str()));
    EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, GetLastError());
    SetLastError(0);
    EXPECT_FALSE(CopyFileA(Path("file.txt\\").c_str(), Path("copy.txt").c_str(), FALSE));
    EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, GetLastError());
    SetLastError(0);
    EXPECT_FALSE(CopyFileA(Path("file.txt").c_str(), Path("copy.txt\\").c_str(), FALSE));
    EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, GetLastError());
    EXPECT_EQ((std::vector<std::string>{".", "..", "dir", "file.txt"}), Search(Path("*")));
}

TEST_F(Files, LongPathsAreRefused) {
    std::string path = folder_ + "\\";
    while (path.size() <= MAX_PATH) path += "x";
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
    EXPECT_EQ(DWORD{ERROR_FILENAME_EXCED_RANGE}, GetLastError());
}

TEST_F(Files, DeleteFile) {
    EXPECT_TRUE(DeleteFileA(Path("FILE.txt").c_str()));
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Path("file.txt").c_str()));
    EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, GetLastError());

    // A folder is not a file to delete.
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(Path("dir").c_str()));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Path("dir").c_str()));
}

TEST_F(Files, CopyMakesAnEqualFile) {
    ASSERT_TRUE(CopyFileA(Path("file.txt").c_str(), Path("copy.txt").c_str(), TRUE));
    EXPECT_EQ("hello", FileText(Path("copy.txt")));
    EXPECT_EQ("hello", FileText(Path("file.txt")));

    WIN32_FIND_DATAA source, copy;
    HANDLE search = FindFirstFileA(Path("file.txt").c_str(), &source);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    search = FindFirstFileA(Path("copy.txt").c_str(), &copy);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    EXPECT_EQ(source.nFileSizeLow, copy.nFileSizeLow);
    EXPECT_EQ(source.nFileSizeHigh, copy.nFileSizeHigh);
    // CopyFile keeps the time of the last write.
    EXPECT_EQ(source.ftLastWriteTime.dwLowDateTime, copy.ftLastWriteTime.dwLowDateTime);
    EXPECT_EQ(source.ftLastWriteTime.dwHighDateTime, copy.ftLastWriteTime.dwHighDateTime);
}

TEST_F(Files, CopyOverAnExistingFile) {
    ASSERT_TRUE(MakeFile(Path("target.txt"), "old"));
    SetLastError(0);
    EXPECT_FALSE(CopyFileA(Path("file.txt").c_str(), Path("TARGET.TXT").c_str(), TRUE));
    EXPECT_EQ(DWORD{ERROR_FILE_EXISTS}, GetLastError());
    EXPECT_EQ("old", FileText(Path("target.txt")));

    EXPECT_TRUE(CopyFileA(Path("file.txt").c_str(), Path("TARGET.TXT").c_str(), FALSE));
    EXPECT_EQ("hello", FileText(Path("target.txt")));
    // The existing name is kept, not the spelling of the copy.
    EXPECT_EQ((std::vector<std::string>{"target.txt"}), Search(Path("target.*")));
}

TEST_F(Files, CopyFailures) {
    struct Case {
        const char* from;
        const char* to;
        BOOL failIfExists;
        DWORD error;
    } cases[] = {
        {"missing.txt", "copy.txt", FALSE, ERROR_FILE_NOT_FOUND},
        {"nodir\\missing.txt", "copy.txt", FALSE, ERROR_PATH_NOT_FOUND},
        {"dir", "copy.txt", FALSE, ERROR_ACCESS_DENIED},
        {"dir\\", "copy\\", FALSE, ERROR_ACCESS_DENIED},
        {"file.txt", "nodir\\copy.txt", FALSE, ERROR_PATH_NOT_FOUND},
        {"file.txt", "dir", FALSE, ERROR_ACCESS_DENIED},
        {"file.txt", "dir", TRUE, ERROR_FILE_EXISTS},
        {"file.txt", "FILE.TXT", FALSE, ERROR_SHARING_VIOLATION},
        {"file.txt", "file.txt", TRUE, ERROR_FILE_EXISTS},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(CopyFileA(Path(c.from).c_str(), Path(c.to).c_str(), c.failIfExists)) << c.from << " " << c.to;
        EXPECT_EQ(c.error, GetLastError()) << c.from << " " << c.to;
    }
    EXPECT_EQ((std::vector<std::string>{".", "..", "dir", "file.txt"}), Search(Path("*")));
    EXPECT_EQ("hello", FileText(Path("file.txt")));
}

TEST_F(Files, SearchAFolder) {
    ASSERT_TRUE(MakeFile(Path("b.txt"), "b"));
    ASSERT_TRUE(MakeFile(Path("ab.txt"), "ab"));
    ASSERT_TRUE(MakeFile(Path("notes.text"), "notes"));

    // "." and ".." come first in a folder that is not a root.
    std::vector<std::string> all = Search(Path("*"));
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(".", all[0]);
    EXPECT_EQ("..", all[1]);
    EXPECT_EQ((std::set<std::string>{".", "..", "ab.txt", "b.txt", "dir", "file.txt", "notes.text"}),
              std::set<std::string>(all.begin(), all.end()));
    EXPECT_EQ(all, Search(Path("*.*")));

    EXPECT_EQ((std::set<std::string>{"ab.txt", "b.txt", "file.txt"}), [&] {
        auto found = Search(Path("*.TXT"));
        return std::set<std::string>(found.begin(), found.end());
    }());
    EXPECT_EQ((std::vector<std::string>{"b.txt"}), Search(Path("?.txt")));
    EXPECT_EQ((std::vector<std::string>{"ab.txt"}), Search(Path("A?.txt")));
    EXPECT_EQ((std::vector<std::string>{"notes.text"}), Search(Path("*.tex?")));
    // Without wildcards a search finds the name as it is on disk.
    EXPECT_EQ((std::vector<std::string>{"file.txt"}), Search(Path("FILE.TXT")));
    EXPECT_EQ((std::vector<std::string>{".", "..", "inner.txt"}), Search(Path("DIR\\*")));
}

TEST_F(Files, SearchFindsFolderEntries) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(Path("dir").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    EXPECT_STREQ("dir", found.cFileName);
    EXPECT_NE(0u, found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    SetLastError(0);
    EXPECT_FALSE(FindNextFileA(search, &found));
    EXPECT_EQ(DWORD{ERROR_NO_MORE_FILES}, GetLastError());
    EXPECT_TRUE(FindClose(search));

    search = FindFirstFileA(Path("file.txt").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    EXPECT_EQ(0u, found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(0u, found.nFileSizeHigh);
    EXPECT_GT(found.nFileSizeLow, 0u);
    FindClose(search);
}

TEST_F(Files, SearchFailures) {
    struct Case {
        const char* pattern;
        DWORD error;
    } cases[] = {
        {"nomatch*", ERROR_FILE_NOT_FOUND},
        {"missing.txt", ERROR_FILE_NOT_FOUND},
        {"nodir\\*", ERROR_PATH_NOT_FOUND},
        {"dir\\", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        WIN32_FIND_DATAA found;
        SetLastError(0);
        EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA(Path(c.pattern).c_str(), &found)) << c.pattern;
        EXPECT_EQ(c.error, GetLastError()) << c.pattern;
    }
    SetLastError(0);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
}

TEST_F(Files, SearchMatchesShortNames) {
    // A wildcard also meets the short name: "*.htm" finds "longer page.html"
    // through LONGER~1.HTM.
    ASSERT_TRUE(MakeFile(Path("longer page.html"), "page"));
    EXPECT_EQ((std::vector<std::string>{"longer page.html"}), Search(Path("*.htm")));
}

TEST_F(Files, DeleteEveryFileOfAFolder) {
    ASSERT_TRUE(MakeFile(Path("dir\\second file.txt"), "2"));
    ASSERT_TRUE(CreateDirectoryA(Path("dir\\sub").c_str(), NULL));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(Path("dir\\*").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        EXPECT_TRUE(DeleteFileA(Path(std::string("dir\\") + found.cFileName).c_str())) << found.cFileName;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    EXPECT_EQ((std::vector<std::string>{".", "..", "sub"}), Search(Path("dir\\*")));
}

}  // namespace
