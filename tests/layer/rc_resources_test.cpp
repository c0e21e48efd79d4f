// The resource compiler and LoadBitmapA: fixtures/gdi/resources.rc is built
// into this program by win32_add_resources; bad scripts are fed to the tool.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return c;
}

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures" / "gdi";

struct ToolRun {
    int code = -1;
    std::string output;
};

ToolRun RunTool(const std::string& args) {
    ToolRun run;
    std::string command = std::string("'") + WIN32_RC_TOOL + "' " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class RcTool : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rc-test-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        dir_ = pattern;
        fs::copy_file(kFixtures / "colours24.bmp", dir_ / "pic.bmp");
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    ToolRun Compile(const std::string& script) {
        Write("test.rc", script);
        return RunTool("--depfile '" + (dir_ / "out.d").string() + "' -o '" + (dir_ / "out.cpp").string() + "' '" +
                       (dir_ / "test.rc").string() + "'");
    }
    fs::path dir_;
};

}  // namespace

TEST(LoadBitmap, BuiltInBitmapsComeBackPixelForPixel) {
    HINSTANCE self = GetModuleHandleA(NULL);
    // 24 bits, stored bottom-up.
    HBITMAP colours = LoadBitmapA(self, MAKEINTRESOURCE(201));
    ASSERT_NE(nullptr, colours) << GetLastError();
    BITMAP bm;
    ASSERT_EQ(int(sizeof bm), GetObjectA(colours, sizeof bm, &bm));
    EXPECT_EQ(3, bm.bmWidth);
    EXPECT_EQ(2, bm.bmHeight);
    // Loaded bitmaps are compatible with the 32-bit screen, as on Windows.
    EXPECT_EQ(32, bm.bmBitsPixel);
    const COLORREF expected[2][3] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                                     {RGB(255, 255, 255), RGB(0, 0, 0), RGB(128, 128, 128)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(expected[y][x], PixelOf(colours, x, y)) << x << "," << y;

    // 32 bits, top-down.
    HBITMAP topDown = LoadBitmapA(self, MAKEINTRESOURCE(202));
    ASSERT_NE(nullptr, topDown);
    EXPECT_EQ(RGB(10, 20, 30), PixelOf(topDown, 0, 0));
    EXPECT_EQ(RGB(40, 50, 60), PixelOf(topDown, 1, 0));
    EXPECT_EQ(RGB(100, 110, 120), PixelOf(topDown, 1, 1));

    // 8 bits through a palette, under a string name found in any case.
    for (const char* name : {"PALETTED", "Paletted", "paletted"}) {
        HBITMAP paletted = LoadBitmapA(self, name);
        ASSERT_NE(nullptr, paletted) << name;
        EXPECT_EQ(RGB(51, 102, 153), PixelOf(paletted, 0, 0));
        EXPECT_EQ(RGB(255, 204, 0), PixelOf(paletted, 1, 0));
        EXPECT_EQ(RGB(0, 0, 0), PixelOf(paletted, 2, 0));
        DeleteObject(paletted);
    }
    // "#201" is another way to write the integer name.
    HBITMAP again = LoadBitmapA(self, "#201");
    ASSERT_NE(nullptr, again);
    EXPECT_NE(colours, again);
    EXPECT_TRUE(DeleteObject(again));
    EXPECT_EQ(RGB(255, 0, 0), PixelOf(colours, 0, 0));
    DeleteObject(colours);
    DeleteObject(topDown);
}

TEST(LoadBitmap, MissingNamesAndForeignInstancesFail) {
    HINSTANCE self = GetModuleHandleA(NULL);
    const struct {
        HINSTANCE instance;
        LPCSTR name;
        DWORD error;
    } cases[] = {
        {self, MAKEINTRESOURCE(999), ERROR_RESOURCE_NAME_NOT_FOUND},
        {self, "NOSUCH", ERROR_RESOURCE_NAME_NOT_FOUND},
        {self, NULL, ERROR_RESOURCE_NAME_NOT_FOUND},
        {NULL, MAKEINTRESOURCE(201), ERROR_RESOURCE_NAME_NOT_FOUND},
        {HINSTANCE(0x12340000), MAKEINTRESOURCE(201), ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(nullptr, LoadBitmapA(c.instance, c.name));
        EXPECT_EQ(c.error, GetLastError());
    }
}

TEST_F(RcTool, WritesTheTableAndADepfile) {
    Write("ids.h", "#pragma once\n#define IDB_A 7\n#define IDB_B IDB_A\n#undef IDB_A\n#define IDB_A 8\n");
    ToolRun run = Compile(
        "#include \"ids.h\"\n#ifdef IDB_B\nIDB_A BITMAP \"pic.bmp\"\n#else\nbroken\n#endif\n"
        "#ifndef IDB_B\nbroken too\n#endif\n0x20 BITMAP PRELOAD \"pic.bmp\"\nlogo BITMAP 'x'\n");
    // 'x' is not a quoted file name.
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.output.find("test.rc:11: error:")) << run.output;

    run = Compile(
        "#include \"ids.h\"\n#ifdef IDB_B\nIDB_A BITMAP \"pic.bmp\"\n#else\nbroken\n#endif\n"
        "0x20 BITMAP PRELOAD \"pic.bmp\"\nlogo BITMAP \"pic.bmp\" // named\n");
    ASSERT_EQ(0, run.code) << run.output;
    std::ifstream out(dir_ / "out.cpp");
    std::string code((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, code.find("{2, 8, nullptr, kData0, sizeof kData0}")) << code;
    EXPECT_NE(std::string::npos, code.find("{2, 32, nullptr, kData1, sizeof kData1}")) << code;
    EXPECT_NE(std::string::npos, code.find("{2, 0, \"LOGO\", kData2, sizeof kData2}")) << code;
    EXPECT_NE(std::string::npos, code.find("win32_program_resources"));
    // The DIB without its 14-byte file header: a 40-byte info header first.
    EXPECT_NE(std::string::npos, code.find("kData0[] = {\n    40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,")) << code;

    std::ifstream dep(dir_ / "out.d");
    std::string deps((std::istreambuf_iterator<char>(dep)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, deps.find("ids.h"));
    EXPECT_NE(std::string::npos, deps.find("pic.bmp"));
    EXPECT_NE(std::string::npos, deps.find("test.rc"));
}

TEST_F(RcTool, RefusesWhatItCannotCompile) {
    Write("short.bmp", "BM not really");
    Write("dupe.h", "#define ONE 1\n");
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"1 BITMAP \"pic.bmp\"\nIDI_APP ICON \"app.ico\"\n", "test.rc:2: error: statement 'IDI_APP ICON'"},
        {"STRINGTABLE\nBEGIN\nEND\n", "test.rc:1: error:"},
        {"1 BITMAP \"missing.bmp\"\n", "cannot find bitmap \"missing.bmp\""},
        {"1 BITMAP \"short.bmp\"\n", "\"short.bmp\" is not a BMP file"},
        {"#include \"dupe.h\"\nONE BITMAP \"pic.bmp\"\n1 BITMAP \"pic.bmp\"\n",
         "test.rc:3: error: resource '1' is defined twice"},
        {"#include \"nowhere.h\"\n", "cannot find included file"},
        {"#if 1\n#endif\n", "unsupported directive #if"},
        {"#ifdef X\n1 BITMAP \"pic.bmp\"\n", "#if without #endif"},
        {"/* never closed\n1 BITMAP \"pic.bmp\"\n", "unterminated comment"},
        {"70000 BITMAP \"pic.bmp\"\n", "does not fit 16 bits"},
    };
    for (const auto& c : cases) {
        ToolRun run = Compile(c.script);
        EXPECT_EQ(1, run.code) << c.script;
        EXPECT_NE(std::string::npos, run.output.find(c.message)) << c.script << "\n" << run.output;
    }
    EXPECT_EQ(2, RunTool("").code);
}
