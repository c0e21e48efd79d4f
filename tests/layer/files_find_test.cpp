// Wildcards as Windows reads them (FindFirstFileEx turns '?', '*' before a
// dot and a dot before a wildcard or at the end into the DOS wildcards);
// Wine matches "*." and a '?' at the end differently.
#include <windows.h>

#include <gtest/gtest.h>

#include "machine/root.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Found(const char* pattern) {
    std::string names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string("C:\\find\\") + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return "<" + std::to_string(GetLastError()) + ">";
    do names += std::string(names.empty() ? "" : " ") + found.cFileName;
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

TEST(FindPatterns, DosWildcards) {
    fs::path dir = *win32::machine::DriveC() / "find";
    fs::create_directories(dir);
    for (const char* name : {"a", "ab", "abc", "a.txt", "b.txt", "x.txt.bak", "README", "Zed.TXT"})
        std::ofstream(dir / name) << name;
    struct Case {
        const char* pattern;
        const char* found;
    } cases[] = {
        {"*", ". .. a a.txt ab abc b.txt README x.txt.bak Zed.TXT"},
        {"*.*", ". .. a a.txt ab abc b.txt README x.txt.bak Zed.TXT"},
        {"*.", ". .. a ab abc README"},  // names without an extension
        {"*.txt", "a.txt b.txt Zed.TXT"},
        {"a?", "a ab"},  // '?' at the end also matches nothing
        {"a??", "a ab abc"},
        {"?.txt", "a.txt b.txt"},
        {"a?txt", "<2>"},                           // '?' does not match the dot
        {"*.t*", "a.txt b.txt x.txt.bak Zed.TXT"},  // the star before a dot may stop at any dot
        {"*txt*", "a.txt b.txt x.txt.bak Zed.TXT"},
        {"readme.", "README"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.found, Found(c.pattern)) << c.pattern;
}

}  // namespace
