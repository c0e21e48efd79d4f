#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine.h"
#include "engine_fixture.h"
#include "list_files.h"

using namespace engine_test;

namespace {

class ListFilesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        target_ = SystemDir() + "\\Tevra\\Frames";
        ASSERT_TRUE(CreateDirectoryA((SystemDir() + "\\Tevra").c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryA(target_.c_str(), NULL));
        ASSERT_GT(GetSystemDirectoryA(g_systemDir, sizeof g_systemDir), 0u);
    }

    bool Copy() { return CopyListedFiles("frames.cfg", "Frames", target_.c_str()); }
    bool Installed(const std::string& name) {
        return GetFileAttributesA((target_ + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::string target_;
};

TEST_F(ListFilesTest, CopiesTheListedFilesAndShowsEachRead) {
    AddSource("frames.cfg", "1Glass.tvr\nRed.tvr\nnot read.tvr\n");
    for (const char* name : {"Glass.tvr", "Red.tvr", "not read.tvr"}) AddSource(std::string("Frames/") + name, name);
    EXPECT_TRUE(Copy());
    EXPECT_EQ(std::vector<std::string>({"COPYING: Glass.tvr", "COPYING: Red.tvr"}), StatusTexts());
    EXPECT_EQ("Glass.tvr", ReadBytes(MachineFile(target_ + "\\Glass.tvr")));
    EXPECT_TRUE(Installed("Red.tvr"));
    EXPECT_FALSE(Installed("not read.tvr"));
}

TEST_F(ListFilesTest, CountsAndTheirReads) {
    struct Case {
        const char* list;
        bool success;
        std::vector<std::string> status;
    };
    const Case cases[] = {
        {"0\n", true, {"COPYING: "}},
        {"-1\nGlass.tvr\n", true, {}},
        {"010\nGlass.tvr\n",
         true,
         {"COPYING: ", "COPYING: Glass.tvr",
          "COPYING: ", "COPYING: ", "COPYING: ", "COPYING: ", "COPYING: ", "COPYING: ", "COPYING: "}},
        {"0x1\nGlass.tvr\n", true, {"COPYING: ", "COPYING: Glass.tvr"}},
        {"Glass.tvr\n2\n", false, {"COPYING: "}},
        {"", false, {"COPYING: "}},
        {"3\nGlass.tvr\nMissing.tvr\n",
         false,
         {"COPYING: ", "COPYING: Glass.tvr", "COPYING: Missing.tvr", "COPYING: "}},
    };
    AddSource("Frames/Glass.tvr", "glass");
    for (const Case& c : cases) {
        AddSource("frames.cfg", c.list);
        StatusTexts().clear();
        EXPECT_EQ(c.success, Copy()) << c.list;
        EXPECT_EQ(c.status, StatusTexts()) << c.list;
    }
}

TEST_F(ListFilesTest, MissingListIsLeftBehindEmpty) {
    EXPECT_FALSE(Copy());
    EXPECT_EQ(std::vector<std::string>({"COPYING: "}), StatusTexts());
    EXPECT_TRUE(std::filesystem::exists(Source("frames.cfg")));
    EXPECT_EQ("", ReadBytes(Source("frames.cfg")));
}

TEST_F(ListFilesTest, NamesThatAreNotPlainFileNamesAreRefused) {
    // Each would reach outside the source or the install folder, or a device.
    const char* const refused[] = {
        "..\\outside.tvr", "sub/inner.tvr", "sub\\inner.tvr", "C:outside.tvr", ".",        "..",       "CON",
        "nul.txt",         "Aux",           "PRN.tvr",        "COM1",          "lpt9.dat", "CON .tvr", "CONIN$",
        "conout$",         "COM\xB9",       "lpt\xB2.tvr",    "Com\xB3"};
    AddSource("outside.tvr", "outside");
    AddSource("Frames/sub/inner.tvr", "inner");
    for (const char* name : refused) {
        EXPECT_FALSE(IsPlainFileName(name)) << name;
        AddSource("frames.cfg", std::string("1\n") + name + "\n");
        StatusTexts().clear();
        EXPECT_FALSE(Copy()) << name;
        EXPECT_EQ(std::vector<std::string>({"COPYING: ", std::string("COPYING: ") + name}), StatusTexts()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(MachineFile(SystemDir() + "\\Tevra\\outside.tvr")));
    EXPECT_FALSE(Installed("inner.tvr"));
    EXPECT_FALSE(Installed("sub"));
    for (const char* plain : {"CONSOLE.tvr", "COM0", "LPT", "a..b.tvr", "Glass.tvr", "COM\xB4", "CONIN"})
        EXPECT_TRUE(IsPlainFileName(plain)) << plain;
}

TEST_F(ListFilesTest, ListsAreFoundWithoutCase) {
    // As a CD or a FAT copy gives them: the list found, no second one made.
    AddSource("FRAMES.CFG", "1\r\nGLASS.TVR\r\n");
    AddSource("Frames/Glass.tvr", "glass");
    EXPECT_TRUE(Copy());
    EXPECT_EQ(std::vector<std::string>({"COPYING: ", "COPYING: GLASS.TVR"}), StatusTexts());
    EXPECT_TRUE(Installed("Glass.tvr"));
    int lists = 0;
    for (const auto& entry : std::filesystem::directory_iterator(distribution_))
        if (entry.path().extension() == ".cfg" || entry.path().extension() == ".CFG") lists++;
    EXPECT_EQ(1, lists);
}

TEST_F(ListFilesTest, WithoutATargetTheListIsStillRead) {
    AddSource("frames.cfg", "2\nGlass.tvr\nRed.tvr\n");
    AddSource("Frames/Glass.tvr", "glass");
    EXPECT_FALSE(CopyListedFiles("frames.cfg", "Frames", NULL));
    EXPECT_EQ(std::vector<std::string>({"COPYING: ", "COPYING: Glass.tvr", "COPYING: Red.tvr"}), StatusTexts());
    EXPECT_FALSE(Installed("Glass.tvr"));
    // A missing list is created all the same.
    StatusTexts().clear();
    EXPECT_FALSE(CopyListedFiles("cubes.cfg", "Cubes", NULL));
    EXPECT_EQ(std::vector<std::string>({"COPYING: "}), StatusTexts());
    EXPECT_TRUE(std::filesystem::exists(Source("cubes.cfg")));
}

TEST_F(ListFilesTest, TooLongAPathIsSkippedNotCut) {
    // The target path would pass 128 characters; a cut path names another file.
    std::string name(120, 'n');
    std::string cut = name.substr(0, 128 - target_.size() - 2);
    AddSource("Frames/" + name, "long");
    AddSource("Frames/" + cut, "short");
    AddSource("frames.cfg", "1\n" + name + "\n");
    EXPECT_FALSE(Copy());
    ASSERT_EQ(2u, StatusTexts().size());
    // The status text is only shown: it is cut to what the buffer holds.
    EXPECT_EQ("COPYING: " + name.substr(0, 127 - 9), StatusTexts()[1]);
    EXPECT_FALSE(Installed(cut));
    // A target path of 127 characters, the most there is room for, is copied;
    // one of 128 is not.
    AddSource("Frames/" + cut + "n", "one more");
    AddSource("frames.cfg", "1\n" + cut + "n\n");
    EXPECT_FALSE(Copy());
    AddSource("frames.cfg", "1\n" + cut + "\n");
    EXPECT_TRUE(Copy());
    EXPECT_EQ("short", ReadBytes(MachineFile(target_ + "\\" + cut)));
}

TEST_F(ListFilesTest, TheCapIsANumberOfNames) {
    // The count-th name is the last line; empty lines before it. Any count
    // up to the cap reads every name, the rest of the count line first.
    AddSource("Frames/Last.tvr", "last");
    const struct {
        long long count;
        size_t reads;
        bool lastRead;
    } cases[] = {
        {LIST_NAME_CAP - 1, LIST_NAME_CAP, true},
        {LIST_NAME_CAP, LIST_NAME_CAP + 1, true},
        {LIST_NAME_CAP + 1, LIST_NAME_CAP + 1, false},
    };
    for (const auto& c : cases) {
        std::string list = std::to_string(c.count) + "\n" + std::string(size_t(c.count - 1), '\n') + "Last.tvr\n";
        AddSource("frames.cfg", list);
        DeleteFileA((target_ + "\\Last.tvr").c_str());
        StatusTexts().clear();
        EXPECT_TRUE(Copy()) << c.count;
        EXPECT_EQ(c.reads, StatusTexts().size()) << c.count;
        EXPECT_EQ(c.lastRead, Installed("Last.tvr")) << c.count;
        EXPECT_EQ(c.lastRead ? "COPYING: Last.tvr" : "COPYING: ", StatusTexts().back()) << c.count;
    }

    // The largest count stops at the cap too, with the names there are.
    AddSource("Frames/A.tvr", "a");
    AddSource("frames.cfg", "2147483647\nA.tvr\n");
    StatusTexts().clear();
    EXPECT_TRUE(Copy());
    ASSERT_EQ(size_t(LIST_NAME_CAP + 1), StatusTexts().size());
    EXPECT_EQ("COPYING: A.tvr", StatusTexts()[1]);
    EXPECT_TRUE(Installed("A.tvr"));
}

TEST_F(ListFilesTest, AListOpenForWritingElsewhereIsRead) {
    // Another program has the list open to write it, as fopen opens a file.
    AddSource("Frames/Glass.tvr", "glass");
    AddSource("frames.cfg", "1\nGlass.tvr\n");
    HANDLE writer = CreateFileA("frames.cfg", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer) << GetLastError();
    EXPECT_TRUE(Copy());
    CloseHandle(writer);
    EXPECT_TRUE(Installed("Glass.tvr"));
}

}  // namespace
