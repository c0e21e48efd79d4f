// win32-reg, run as a program on the test's machine.
#include <windows.h>

#include <gtest/gtest.h>

#include "file_bytes.h"

#include "machine/root.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Scratch(const char* name) {
    auto root = win32::machine::Root();
    EXPECT_TRUE(root);
    return root ? (*root / name).string() : std::string(name);
}

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

ToolRun Tool(const std::vector<std::string>& args) {
    std::string outPath = Scratch("tool.out"), errPath = Scratch("tool.err");
    pid_t child = fork();
    if (child == 0) {
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(WIN32_REG_TOOL)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(WIN32_REG_TOOL, argv.data());
        _exit(127);
    }
    ToolRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

HKEY Create(HKEY root, const char* path) {
    HKEY key = NULL;
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key, NULL));
    return key;
}

void SetString(HKEY key, const char* name, const char* text) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1));
}

bool KeyExists(HKEY root, const char* path) {
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST(RegistryTool, SettingsWrittenByAProgramShowInTheHiveAndInQuery) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Tevra\\Settings");
    SetString(key, "Song", "C:\\WINDOWS\\system32\\Tevra\\Tevra.mid");
    const BYTE spinRate[4] = {10, 0, 0, 0};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "SpinRate", 0, REG_BINARY, spinRate, 4));
    // The second change of a burst is saved by the next call that another
    // process could see, or as here by RegFlushKey.
    ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(key));
    RegCloseKey(key);

    // The machine starts with HKEY_LOCAL_MACHINE\SOFTWARE, spelled as on Windows.
    EXPECT_NE(std::string::npos, ReadFile(Scratch("system.reg"))
                                     .find("\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tevra\\Settings]\n"
                                           "\"Song\"=\"C:\\\\WINDOWS\\\\system32\\\\Tevra\\\\Tevra.mid\"\n"
                                           "\"SpinRate\"=hex:0a,00,00,00\n"));
    ToolRun run = Tool({"query", "HKLM\\Software\\Tevra\\Settings"});
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ(
        "\n"
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tevra\\Settings\n"
        "    Song    REG_SZ    C:\\WINDOWS\\system32\\Tevra\\Tevra.mid\n"
        "    SpinRate    REG_BINARY    0A000000\n",
        run.out);
}

TEST(RegistryTool, QueryValuesSubKeysAndOneValue) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Tevra");
    DWORD ten = 10;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Count", 0, REG_DWORD, (const BYTE*)&ten, 4));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "List", 0, REG_MULTI_SZ, (const BYTE*)"a\0b\0", 5));
    SetString(key, NULL, "default");
    RegCloseKey(Create(key, "Beta"));
    RegCloseKey(Create(key, "alpha\\Deep"));
    RegCloseKey(key);

    ToolRun run = Tool({"query", "HKEY_CURRENT_USER\\software\\tevra"});
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ(
        "\n"
        "HKEY_CURRENT_USER\\Software\\Tevra\n"
        "    Count    REG_DWORD    0xa\n"
        "    List    REG_MULTI_SZ    a\\0b\n"
        "    (Default)    REG_SZ    default\n"
        "\n"
        "HKEY_CURRENT_USER\\Software\\Tevra\\alpha\n"
        "HKEY_CURRENT_USER\\Software\\Tevra\\Beta\n",
        run.out);

    run = Tool({"query", "HKCU\\Software\\Tevra", "/v", "COUNT"});
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ("\nHKEY_CURRENT_USER\\Software\\Tevra\n    Count    REG_DWORD    0xa\n\n", run.out);
    run = Tool({"query", "HKCU\\Software\\Tevra", "/ve"});
    EXPECT_EQ("\nHKEY_CURRENT_USER\\Software\\Tevra\n    (Default)    REG_SZ    default\n\n", run.out);

    run = Tool({"query", "HKCU\\Software\\Tevra", "/s"});
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("\nHKEY_CURRENT_USER\\Software\\Tevra\\alpha\\Deep\n")) << run.out;

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"query", "HKCU\\Software\\Tevra", "/v", "Missing"},
             {"query", "HKCU\\Software\\Missing"},
             {"query", "HKXX\\Software"},
         }) {
        run = Tool(args);
        EXPECT_EQ(1, run.code) << args[1];
        EXPECT_EQ("", run.out);
        EXPECT_EQ(0u, run.err.find("ERROR: ")) << run.err;
    }
}

TEST(RegistryTool, ExportThenImportGivesTheSameKeys) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Tevra");
    SetString(key, "Text", "a \"q\" \\ b");
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Bin", 0, REG_BINARY, (const BYTE*)"\0\xff", 2));
    HKEY sub = Create(key, "Sub");
    DWORD five = 5;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(sub, "N", 0, REG_DWORD, (const BYTE*)&five, 4));
    RegCloseKey(sub);
    RegCloseKey(Create(key, "Sub\\Empty"));
    RegCloseKey(key);

    const std::string expected =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tevra]\n"
        "\"Text\"=\"a \\\"q\\\" \\\\ b\"\n"
        "\"Bin\"=hex:00,ff\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tevra\\Sub]\n"
        "\"N\"=dword:00000005\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tevra\\Sub\\Empty]\n"
        "\n";
    std::string file = Scratch("tevra.reg");
    ToolRun run = Tool({"export", "hkcu\\SOFTWARE\\TEVRA", file});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ(expected, ReadFile(file));

    run = Tool({"delete", "HKCU\\Software\\Tevra", "/f"});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Tevra"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software"));

    run = Tool({"import", file});
    ASSERT_EQ(0, run.code) << run.err;
    std::string again = Scratch("again.reg");
    ASSERT_EQ(0, Tool({"export", "HKCU\\Software\\Tevra", again}).code);
    EXPECT_EQ(expected, ReadFile(again));
}

TEST(RegistryTool, ImportRemovesWhatItIsToldAndKeepsExactBytes) {
    std::string file = Scratch("first.reg");
    WriteFile(file,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Tevra]\r\n"
              "\"Keep\"=\"1\"\r\n"
              "\"Drop\"=\"x\"\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Tevra\\Gone\\Deep]\r\n");
    ASSERT_EQ(0, Tool({"import", file}).code);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Tevra\\Gone\\Deep"));
    WriteFile(file,
              "Windows Registry Editor Version 5.00\n\n"
              "[-HKEY_CURRENT_USER\\Software\\Tevra\\Gone]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Tevra]\n"
              "\"Drop\"=-\n"
              "\"Raw\"=hex(1):61,00\n");
    ToolRun run = Tool({"import", file});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Tevra\\Gone"));
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tevra", 0, KEY_READ, &key));
    DWORD size = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Drop", NULL, NULL, NULL, &size));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Keep", NULL, NULL, NULL, &size));
    // A string without its terminating zero comes in as it is in the file.
    BYTE data[4] = {0};
    DWORD type = 0;
    size = sizeof data;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Raw", NULL, &type, data, &size));
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_EQ(1u, size);
    EXPECT_EQ('a', data[0]);
    RegCloseKey(key);
}

TEST(RegistryTool, ImportOfABadFileChangesNothing) {
    std::string file = Scratch("bad.reg");
    WriteFile(file,
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Tevra]\n"
              "\"Count\"=dword:nope\n");
    ToolRun run = Tool({"import", file});
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.err.find("line 4")) << run.err;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Tevra"));
}

// A key name longer than Windows allows, or a key deeper, is refused
// before anything is imported; keys inside the limits are not.
TEST(RegistryTool, ImportRefusesKeysBeyondTheLimits) {
    std::string deep = "HKEY_CURRENT_USER";
    for (int i = 0; i < 513; ++i) deep += "\\d";
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tevra]\n\n";
    for (const std::string& key : {"HKEY_CURRENT_USER\\Software\\" + std::string(2000, 'n'),
                                   "HKEY_CURRENT_USER\\Software\\" + std::string(256, 'n'), deep,
                                   "HKEY_CLASSES_ROOT" + deep.substr(17, 511 * 2)}) {
        std::string file = Scratch("limits.reg");
        WriteFile(file, head + "[" + key + "]\n");
        ToolRun run = Tool({"import", file});
        EXPECT_EQ(1, run.code) << key.size();
        EXPECT_NE(std::string::npos, run.err.find("line 5")) << run.err;
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Tevra"));
    }
    // The export of the whole hive still works.
    EXPECT_EQ(0, Tool({"export", "HKCU", Scratch("all.reg")}).code);
}

TEST(RegistryTool, DeleteValuesAndKeys) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tevra");
    SetString(key, "One", "1");
    SetString(key, "Two", "2");
    SetString(key, "Three", "3");
    SetString(key, NULL, "default");
    RegCloseKey(Create(key, "Sub\\Deeper"));
    DWORD size = 0;
    ASSERT_EQ(0, Tool({"delete", "HKLM\\Software\\Tevra", "/v", "one"}).code);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "One", NULL, NULL, NULL, &size));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Two", NULL, NULL, NULL, &size));
    ASSERT_EQ(0, Tool({"delete", "HKLM\\Software\\Tevra", "/ve"}).code);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, NULL, NULL, NULL, NULL, &size));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Three", NULL, NULL, NULL, &size));
    ASSERT_EQ(0, Tool({"delete", "HKLM\\Software\\Tevra", "/va", "/f"}).code);
    char name[16];
    DWORD nameSize = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueA(key, 0, name, &nameSize, NULL, NULL, NULL, NULL));
    EXPECT_TRUE(KeyExists(key, "Sub\\Deeper"));
    RegCloseKey(key);

    ASSERT_EQ(0, Tool({"delete", "HKLM\\Software\\Tevra"}).code);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Tevra"));
    EXPECT_EQ(1, Tool({"delete", "HKLM\\Software\\Tevra"}).code);
    EXPECT_EQ(1, Tool({"delete", "HKLM\\Software", "/v", "Missing"}).code);
    EXPECT_EQ(1, Tool({"delete", "HKLM"}).code);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software"));
}

TEST(RegistryTool, BadCommandLinesFail) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"query"}, {"export", "HKCU\\Software"}, {"import"}, {"delete", "HKCU", "/x"}}) {
        ToolRun run = Tool(args);
        EXPECT_EQ(1, run.code);
        EXPECT_NE(std::string::npos, run.err.find("usage")) << run.err;
    }
}

}  // namespace

namespace {

// On a 64-bit machine the tool is a 64-bit program: it sees where the
// 32-bit programs' keys really are, and their own view with /reg:32.
TEST(RegistryTool, ShowsTheSixtyFourBitViewUnlessAskedForTheOther) {
    setenv("WIN32_MACHINE", "win64", 1);
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Tevra\\Settings");
    SetString(key, "Frame Selected", "Glass");
    RegCloseKey(key);
    unsetenv("WIN32_MACHINE");

    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"query", "HKLM\\Software\\Tevra\\Settings"}, 1},
        {{"query", "HKLM\\Software\\Tevra\\Settings", "/reg:64"}, 1},
        {{"query", "HKLM\\Software\\Tevra\\Settings", "/reg:32"}, 0},
        {{"query", "HKLM\\Software\\Wow6432Node\\Tevra\\Settings"}, 0},
        {{"query", "HKLM\\Software\\Wow6432Node\\Tevra\\Settings", "/reg:32"}, 0},
    };
    for (const Case& c : cases) {
        ToolRun run = Tool(c.args);
        std::string what = c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : "");
        EXPECT_EQ(c.code, run.code) << what << ": " << run.err;
        if (c.code == 0) {
            EXPECT_NE(std::string::npos, run.out.find("Glass")) << what << ": " << run.out;
        }
    }
    // A delete in the 32-bit view takes the 32-bit programs' key.
    EXPECT_EQ(0, Tool({"delete", "HKLM\\Software\\Tevra", "/f", "/reg:32"}).code);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tevra", 0, KEY_READ, &key));
}

}  // namespace
