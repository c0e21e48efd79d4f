// MoveFileExA: renames now, and removals and renames at the next restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_folder.h"
#include "wine.h"

namespace {

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kPending[] = "PendingFileRenameOperations";

class MovingFiles : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(MakeFile(Path("a.txt"), "a"));
        ASSERT_TRUE(MakeFile(Path("b.txt"), "b"));
        ASSERT_TRUE(CreateDirectoryA(Path("dir").c_str(), NULL));
    }

    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    // The strings of the pending operations; found is false without them.
    static std::vector<std::string> Pending(bool* found, std::string* raw = nullptr) {
        std::vector<std::string> strings;
        *found = false;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return strings;
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key, kPending, NULL, &type, NULL, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
            std::string bytes(size, '\0');
            if (RegQueryValueExA(key, kPending, NULL, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) ==
                ERROR_SUCCESS) {
                *found = true;
                bytes.resize(size);
                if (raw) *raw = bytes;
                // Pairs: an empty target is a string of its own.
                size_t start = 0;
                while (start < bytes.size()) {
                    size_t end = bytes.find('\0', start);
                    if (end == std::string::npos) end = bytes.size();
                    strings.push_back(bytes.substr(start, end - start));
                    start = end + 1;
                }
                while (!strings.empty() && strings.back().empty() && strings.size() % 2 == 1) strings.pop_back();
            }
        }
        RegCloseKey(key);
        return strings;
    }

    static void Restore(bool found, const std::string& raw) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key));
        if (found)
            RegSetValueExA(key, kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(raw.data()),
                           static_cast<DWORD>(raw.size()));
        else
            RegDeleteValueA(key, kPending);
        RegCloseKey(key);
    }
};

TEST_F(MovingFiles, RenamesNow) {
    ASSERT_TRUE(MoveFileExA(Path("a.txt").c_str(), Path("c.txt").c_str(), 0));
    EXPECT_FALSE(Exists(Path("a.txt")));
    EXPECT_EQ("a", FileText(Path("c.txt")));

    // Into another folder, and a folder itself.
    ASSERT_TRUE(MoveFileExA(Path("c.txt").c_str(), Path("dir\\c.txt").c_str(), 0));
    EXPECT_EQ("a", FileText(Path("dir\\c.txt")));
    ASSERT_TRUE(MoveFileExA(Path("dir").c_str(), Path("moved").c_str(), 0));
    EXPECT_EQ("a", FileText(Path("moved\\c.txt")));

    // Only the case of the name changes.
    ASSERT_TRUE(MoveFileExA(Path("b.txt").c_str(), Path("B.TXT").c_str(), 0));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(Path("b.txt").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    // Wine 8 keeps the old case.
    if (!RunningOnWine()) {
        EXPECT_STREQ("B.TXT", found.cFileName);
    }
    EXPECT_EQ("b", FileText(Path("b.txt")));
}

TEST_F(MovingFiles, ExistingTargets) {
    SetLastError(0);
    EXPECT_FALSE(MoveFileExA(Path("a.txt").c_str(), Path("b.txt").c_str(), 0));
    EXPECT_EQ(DWORD{ERROR_ALREADY_EXISTS}, GetLastError());
    EXPECT_EQ("b", FileText(Path("b.txt")));

    ASSERT_TRUE(MoveFileExA(Path("a.txt").c_str(), Path("b.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("a", FileText(Path("b.txt")));
    EXPECT_FALSE(Exists(Path("a.txt")));

    // A folder is not replaced by a file.
    SetLastError(0);
    EXPECT_FALSE(MoveFileExA(Path("b.txt").c_str(), Path("dir").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(DWORD{ERROR_ACCESS_DENIED}, GetLastError());
    EXPECT_TRUE(Exists(Path("b.txt")));
}

TEST_F(MovingFiles, Failures) {
    struct Case {
        const char* from;
        const char* to;
        DWORD error;
    } cases[] = {
        {"missing.txt", "c.txt", ERROR_FILE_NOT_FOUND},
        {"nodir\\a.txt", "c.txt", ERROR_PATH_NOT_FOUND},
        {"a.txt", "nodir\\c.txt", ERROR_PATH_NOT_FOUND},
        {"a.txt", "c*.txt", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(MoveFileExA(Path(c.from).c_str(), Path(c.to).c_str(), 0)) << c.from << " " << c.to;
        EXPECT_EQ(c.error, GetLastError()) << c.from << " " << c.to;
    }
    EXPECT_EQ("a", FileText(Path("a.txt")));
}

TEST_F(MovingFiles, AtTheNextRestart) {
    bool had = false;
    std::string raw;
    std::vector<std::string> before = Pending(&had, &raw);

    ASSERT_TRUE(MoveFileExA(Path("a.txt").c_str(), NULL, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA(Path("b.txt").c_str(), Path("c.txt").c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    bool found = false;
    std::vector<std::string> after = Pending(&found);
    Restore(had, raw);

    // Nothing moves now.
    EXPECT_EQ("a", FileText(Path("a.txt")));
    EXPECT_EQ("b", FileText(Path("b.txt")));
    EXPECT_FALSE(Exists(Path("c.txt")));

    // Earlier operations stay first; ours follow: the source as an NT path,
    // then an empty target to delete it, or the target, '!' to replace.
    ASSERT_TRUE(found);
    ASSERT_EQ(before.size() + 4, after.size());
    EXPECT_EQ(before, std::vector<std::string>(after.begin(), after.begin() + before.size()));
    std::vector<std::string> ours(after.begin() + before.size(), after.end());
    EXPECT_EQ(
        (std::vector<std::string>{"\\??\\" + Path("a.txt"), "", "\\??\\" + Path("b.txt"), "!\\??\\" + Path("c.txt")}),
        ours);
}

}  // namespace
