// GetProcAddress finds every KERNEL32 function the layer declares: its
// table of names is kept by hand, and a function added without its name
// would be missing for a program that looks it up.
#include <windows.h>

#include <gtest/gtest.h>

#include "file_bytes.h"

#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace {

TEST(Kernel32Exports, EveryDeclaredFunctionIsFoundByName) {
    // Declared beside them but not KERNEL32's: USER32's, and the program's own entry point.
    const std::set<std::string> others = {"LoadBitmapA", "WinMain"};
    std::filesystem::path include = WIN32_INCLUDE_DIR;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(HMODULE{}, kernel);
    std::regex declaration(R"(WINAPI\s+(\w+)\s*\()");
    int checked = 0;
    for (const char* header : {"winbase.h", "winnls.h", "winresource.h"}) {
        std::string text = ReadFile((include / header).string());
        ASSERT_FALSE(text.empty()) << header;
        for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
            std::string name = (*it)[1];
            if (others.count(name)) continue;
            EXPECT_NE(FARPROC{}, GetProcAddress(kernel, name.c_str())) << name << " of " << header;
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);
}

}  // namespace
