// Short names on the host: the sequence of names, the documented hash, and
// that a file keeps its name across processes until it is gone.
#include <windows.h>

#include <gtest/gtest.h>

#include "machine/root.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What f returns when it runs in a process of its own.
std::string InOtherProcess(const std::function<std::string()>& f) {
    int fds[2];
    if (pipe(fds) != 0) return "<pipe>";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string result = f();
        ssize_t written = write(fds[1], result.data(), result.size());
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string result;
    char buffer[256];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "<child failed>";
}

std::string ShortName(const std::string& path) {
    char buffer[MAX_PATH];
    DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return "<error " + std::to_string(GetLastError()) + ">";
    std::string shortPath(buffer, length);
    return shortPath.substr(shortPath.find_last_of('\\') + 1);
}

class ShortNameStore : public testing::Test {
  protected:
    void SetUp() override {
        auto drive = win32::machine::DriveC();
        ASSERT_TRUE(drive);
        dir_ = *drive / "names";
        fs::create_directories(dir_);
    }

    void Touch(const std::string& name) { std::ofstream(dir_ / name) << name; }

    static std::string Path(const std::string& name) { return "C:\\names\\" + name; }

    std::string Text(const std::string& name) {
        std::ifstream in(dir_ / name);
        std::string text;
        std::getline(in, text);
        return text;
    }

    fs::path dir_;
};

TEST_F(ShortNameStore, NumbersThenTheDocumentedHash) {
    const char* names[] = {"Tevra Screen A.scr", "Tevra Screen B.scr", "Tevra Screen C.scr",
                           "Tevra Screen D.scr", "Tevra Screen E.scr", "Tevra Screen F.scr"};
    for (const char* name : names) Touch(name);
    EXPECT_EQ("TEVRAS~1.SCR", ShortName(Path(names[0])));
    EXPECT_EQ("TEVRAS~4.SCR", ShortName(Path(names[3])));
    // FNV-1a over the upper-case long name, halves folded by xor.
    for (const char* name : {names[4], names[5]}) {
        uint32_t hash = 2166136261u;
        for (const char* p = name; *p; ++p)
            hash = (hash ^ static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(*p)))) * 16777619u;
        char expected[16];
        std::snprintf(expected, sizeof expected, "TE%04X~1.SCR", static_cast<unsigned>((hash >> 16) ^ (hash & 0xFFFF)));
        EXPECT_EQ(expected, ShortName(Path(name))) << name;
    }
}

TEST_F(ShortNameStore, KeptAcrossProcessesUntilTheFileIsGone) {
    Touch("Tevra Screen B.scr");
    EXPECT_EQ("TEVRAS~1.SCR", InOtherProcess([] { return ShortName(Path("Tevra Screen B.scr")); }));
    // A look-alike that sorts first comes later and gets the next number;
    // the first keeps its name in every process.
    Touch("Tevra Screen A.scr");
    EXPECT_EQ("TEVRAS~2.SCR|TEVRAS~1.SCR", InOtherProcess([] {
                  return ShortName(Path("Tevra Screen A.scr")) + "|" + ShortName(Path("Tevra Screen B.scr"));
              }));
    EXPECT_EQ("TEVRAS~1.SCR", ShortName(Path("Tevra Screen B.scr")));

    // Once a file is gone its name is free again.
    ASSERT_TRUE(DeleteFileA(Path("Tevra Screen B.scr").c_str()));
    Touch("Tevra Screen C.scr");
    EXPECT_EQ("TEVRAS~1.SCR", InOtherProcess([] { return ShortName(Path("Tevra Screen C.scr")); }));
    EXPECT_EQ("TEVRAS~2.SCR", ShortName(Path("Tevra Screen A.scr")));
    EXPECT_TRUE(fs::is_directory(*win32::machine::Root() / "shortnames"));
}

TEST_F(ShortNameStore, ShortPathsLeadToTheirFiles) {
    // Made on the host, never asked for: the short name works at once.
    Touch("Long File Name.txt");
    EXPECT_EQ(std::to_string(FILE_ATTRIBUTE_ARCHIVE),
              InOtherProcess([] { return std::to_string(GetFileAttributesA(Path("longfi~1.txt").c_str())); }));
    EXPECT_TRUE(CopyFileA(Path("LONGFI~1.TXT").c_str(), Path("copy1.txt").c_str(), TRUE));
    EXPECT_EQ("Long File Name.txt", Text("copy1.txt"));

    // A file that takes a short name as its own name wins it; the long
    // name gets another.
    Touch("LONGFI~1.TXT");
    EXPECT_EQ("LONGFI~2.TXT", ShortName(Path("Long File Name.txt")));
    EXPECT_TRUE(CopyFileA(Path("longfi~2.txt").c_str(), Path("copy2.txt").c_str(), TRUE));
    EXPECT_EQ("Long File Name.txt", Text("copy2.txt"));
    EXPECT_TRUE(CopyFileA(Path("longfi~1.txt").c_str(), Path("copy3.txt").c_str(), TRUE));
    EXPECT_EQ("LONGFI~1.TXT", Text("copy3.txt"));
}

}  // namespace
