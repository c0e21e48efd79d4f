// GetProcAddress finds every KERNEL32 function the layer declares: its
// table of names is kept by hand, and a function added without its name
// would be missing for a program that looks it up.
#include <windows.h>

#include <gtest/gtest.h>

#include "file_bytes.h"

#include <filesystem>
#include <cctype>
#include <set>
#include <string>

namespace {

TEST(Kernel32Exports, EveryDeclaredFunctionIsFoundByName) {
    // Declared beside them but not KERNEL32's: USER32's, and the program's own entry point.
    const std::set<std::string> others = {"LoadBitmapA", "WinMain"};
    std::filesystem::path include = WIN32_INCLUDE_DIR;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(HMODULE{}, kernel);
    int checked = 0;
    for (const char* header : {"winbase.h", "winnls.h", "winresource.h"}) {
        std::string text = ReadFile((include / header).string());
        ASSERT_FALSE(text.empty()) << header;
        // Each "WINAPI Name(" declares a function.
        for (size_t at = text.find("WINAPI "); at != std::string::npos; at = text.find("WINAPI ", at + 1)) {
            size_t begin = at + 7, end = begin;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            if (end == begin || end >= text.size() || text[end] != '(') continue;
            std::string name = text.substr(begin, end - begin);
            if (others.count(name)) continue;
            EXPECT_NE(FARPROC{}, GetProcAddress(kernel, name.c_str())) << name << " of " << header;
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);
}

}  // namespace
