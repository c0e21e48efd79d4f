// The program's own resources: FindResourceA and the functions on it, over
// fixtures/resources.rc, which the build compiles with windres and links in.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../support/res_file.h"
#include "fixtures/resources.h"
#include "pixels.h"
#include "wine.h"

TEST(Resources, EveryResourceOfTheResFileIsFoundWithItsBytes) {
    std::vector<ResEntry> entries = ReadResFile(RES_FILE);
    // Three bitmaps, the icon group and its two images, the text, the blob,
    // two string blocks, a version block and a dialog.
    ASSERT_EQ(12u, entries.size()) << RES_FILE;
    for (HMODULE module : {HMODULE(NULL), GetModuleHandleA(NULL)}) {
        for (const ResEntry& e : entries) {
            std::string what =
                e.type.text + "/" + std::to_string(e.type.id) + " " + e.name.text + "/" + std::to_string(e.name.id);
            HRSRC found = FindResourceA(module, e.name.get(), e.type.get());
            ASSERT_NE(nullptr, found) << what << " error " << GetLastError();
            ASSERT_EQ(e.data.size(), SizeofResource(module, found)) << what;
            HGLOBAL loaded = LoadResource(module, found);
            ASSERT_NE(nullptr, loaded) << what;
            const void* bytes = LockResource(loaded);
            ASSERT_NE(nullptr, bytes) << what;
            EXPECT_EQ(0, std::memcmp(bytes, e.data.data(), e.data.size())) << what;
        }
    }
}

TEST(Resources, NamesAndTypesAreFoundAsWindowsLooksThemUp) {
    const char blob[] =
        "\x00\x01"
        "binary\x00\xff\xfe";
    const unsigned char text[] = {'t', 'e', 'x', 't', 0, 0x34, 0x12};
    const struct {
        LPCSTR name;
        LPCSTR type;
        const void* data;
        DWORD size;
    } found[] = {
        {"Blob", "CUSTOM", blob, sizeof blob - 1}, {"BLOB", "custom", blob, sizeof blob - 1},
        {"blob", "Custom", blob, sizeof blob - 1}, {MAKEINTRESOURCE(IDR_TEXT), RT_RCDATA, text, sizeof text},
        {"#300", "#10", text, sizeof text},        {"paletted", RT_BITMAP, nullptr, 0},
        {"#201", RT_BITMAP, nullptr, 0},           {MAKEINTRESOURCE(IDI_FIXTURE), RT_GROUP_ICON, nullptr, 0},
    };
    for (const auto& c : found) {
        HRSRC r = FindResourceA(NULL, c.name, c.type);
        ASSERT_NE(nullptr, r) << (IS_INTRESOURCE(c.name) ? "#" : c.name);
        if (!c.data) continue;
        ASSERT_EQ(c.size, SizeofResource(NULL, r));
        EXPECT_EQ(0, std::memcmp(c.data, LockResource(LoadResource(NULL, r)), c.size));
    }
    const struct {
        LPCSTR name;
        LPCSTR type;
        DWORD error;
    } missing[] = {
        {MAKEINTRESOURCE(999), RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"NOSUCH", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"Blob", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCE(1), RT_MENU, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"Blob", "OTHER", ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto& c : missing) {
        SetLastError(0);
        EXPECT_EQ(nullptr, FindResourceA(NULL, c.name, c.type));
        EXPECT_EQ(c.error, GetLastError()) << (IS_INTRESOURCE(c.name) ? "#" : c.name);
    }
}

TEST(Resources, LoadBitmapGivesThePixels) {
    HINSTANCE self = GetModuleHandleA(NULL);
    // 24 bits, stored bottom-up.
    HBITMAP colours = LoadBitmapA(self, MAKEINTRESOURCE(IDB_COLOURS));
    ASSERT_NE(nullptr, colours) << GetLastError();
    BITMAP bm;
    ASSERT_EQ(int(sizeof bm), GetObjectA(colours, sizeof bm, &bm));
    EXPECT_EQ(3, bm.bmWidth);
    EXPECT_EQ(2, bm.bmHeight);
    const COLORREF expected[2][3] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                                     {RGB(255, 255, 255), RGB(0, 0, 0), RGB(128, 128, 128)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(expected[y][x], PixelOf(colours, x, y)) << x << "," << y;

    // 32 bits, top-down. Wine 8 loads this bitmap all black.
    HBITMAP topDown = LoadBitmapA(self, MAKEINTRESOURCE(IDB_TOPDOWN));
    ASSERT_NE(nullptr, topDown);
    if (!RunningOnWine()) {
        EXPECT_EQ(RGB(10, 20, 30), PixelOf(topDown, 0, 0));
        EXPECT_EQ(RGB(40, 50, 60), PixelOf(topDown, 1, 0));
        EXPECT_EQ(RGB(100, 110, 120), PixelOf(topDown, 1, 1));
    }

    // 8 bits through a palette, under a string name found in any case.
    for (const char* name : {"PALETTED", "Paletted", "paletted"}) {
        HBITMAP paletted = LoadBitmapA(self, name);
        ASSERT_NE(nullptr, paletted) << name;
        EXPECT_EQ(RGB(51, 102, 153), PixelOf(paletted, 0, 0));
        EXPECT_EQ(RGB(255, 204, 0), PixelOf(paletted, 1, 0));
        EXPECT_EQ(RGB(0, 0, 0), PixelOf(paletted, 2, 0));
        DeleteObject(paletted);
    }
    // Each load is a bitmap of its own.
    HBITMAP again = LoadBitmapA(self, "#201");
    ASSERT_NE(nullptr, again);
    EXPECT_NE(colours, again);
    EXPECT_TRUE(DeleteObject(again));
    EXPECT_EQ(RGB(255, 0, 0), PixelOf(colours, 0, 0));
    DeleteObject(colours);
    DeleteObject(topDown);

    SetLastError(0);
    EXPECT_EQ(nullptr, LoadBitmapA(self, MAKEINTRESOURCE(999)));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
    // Not a bitmap: the blob is of another type.
    EXPECT_EQ(nullptr, LoadBitmapA(self, "Blob"));
}

TEST(Resources, LoadIconTakesTheIconSizeFromTheGroupAndDrawsIt) {
    HINSTANCE self = GetModuleHandleA(NULL);
    HICON icon = LoadIconA(self, MAKEINTRESOURCE(IDI_FIXTURE));
    ASSERT_NE(nullptr, icon) << GetLastError();
    // Icons from LoadIconA are shared: the same name, the same handle.
    EXPECT_EQ(icon, LoadIconA(self, MAKEINTRESOURCE(IDI_FIXTURE)));

    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, 40, 40);
    ReleaseDC(NULL, screen);
    HGDIOBJ old = SelectObject(dc, canvas);
    RECT all = {0, 0, 40, 40};
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &all, grey);
    ASSERT_TRUE(DrawIcon(dc, 4, 4, icon));
    // The 32-pixel image: red and blue above, the background through below.
    const struct {
        int x, y;
        COLORREF colour;
    } cases[] = {
        {4, 4, RGB(255, 0, 0)},     {19, 19, RGB(255, 0, 0)},    {20, 4, RGB(0, 0, 255)},
        {35, 19, RGB(0, 0, 255)},   {4, 20, RGB(128, 128, 128)}, {35, 35, RGB(128, 128, 128)},
        {3, 3, RGB(128, 128, 128)}, {36, 4, RGB(128, 128, 128)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.colour, GetPixel(dc, c.x, c.y)) << c.x << "," << c.y;
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteObject(grey);
    DeleteDC(dc);

    // A group the program lacks. Which of the two errors Windows gives is not
    // documented: FindResourceA's is the name's, Wine's LoadIconA the type's.
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadIconA(self, MAKEINTRESOURCE(77)));
    DWORD error = GetLastError();
    EXPECT_TRUE(error == ERROR_RESOURCE_NAME_NOT_FOUND || error == ERROR_RESOURCE_TYPE_NOT_FOUND) << error;
}
