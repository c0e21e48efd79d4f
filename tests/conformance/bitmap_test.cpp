// Bitmaps: creation with and without bits, their descriptions, and
// LoadBitmapA for resources the program does not have.
#include <windows.h>

#include <gtest/gtest.h>

#include "pixels.h"

TEST(Bitmaps, RowsArePaddedToWholeWords) {
    const struct {
        int width;
        UINT bits;
        LONG widthBytes;
    } cases[] = {{5, 1, 2}, {16, 1, 2}, {20, 1, 4}, {5, 24, 16}, {2, 24, 6}, {5, 32, 20}, {10, 32, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.bits);
        HBITMAP bitmap = CreateBitmap(c.width, 3, 1, c.bits, NULL);
        ASSERT_NE(nullptr, bitmap);
        BITMAP bm;
        ASSERT_EQ(int(sizeof bm), GetObjectA(bitmap, sizeof bm, &bm));
        EXPECT_EQ(c.width, bm.bmWidth);
        EXPECT_EQ(3, bm.bmHeight);
        EXPECT_EQ(c.widthBytes, bm.bmWidthBytes);
        EXPECT_EQ(WORD(c.bits), bm.bmBitsPixel);
        EXPECT_EQ(1, bm.bmPlanes);
        DeleteObject(bitmap);
    }
}

TEST(Bitmaps, CreateBitmapTakesTopDownRowsOfPixels) {
    // Monochrome: a set bit is white. Rows of 10 pixels take two bytes.
    const BYTE mono[] = {0xA0, 0x40, 0x00, 0x00};
    HBITMAP m = CreateBitmap(10, 2, 1, 1, mono);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(RGB(255, 255, 255), PixelOf(m, 0, 0));
    EXPECT_EQ(RGB(0, 0, 0), PixelOf(m, 1, 0));
    EXPECT_EQ(RGB(255, 255, 255), PixelOf(m, 2, 0));
    EXPECT_EQ(RGB(255, 255, 255), PixelOf(m, 9, 0));
    EXPECT_EQ(RGB(0, 0, 0), PixelOf(m, 0, 1));

    // True colour: blue, green, red bytes (and a spare byte at 32 bits).
    const BYTE rgb32[] = {0x30, 0x20, 0x10, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0, 1, 2, 3, 0};
    HBITMAP c = CreateBitmap(2, 2, 1, 32, rgb32);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(RGB(0x10, 0x20, 0x30), PixelOf(c, 0, 0));
    EXPECT_EQ(RGB(0, 0, 0xFF), PixelOf(c, 1, 0));
    EXPECT_EQ(RGB(0xFF, 0, 0), PixelOf(c, 0, 1));
    EXPECT_EQ(RGB(3, 2, 1), PixelOf(c, 1, 1));

    for (HBITMAP h : {m, c}) DeleteObject(h);
}

TEST(Bitmaps, UnusableFormatsAreRefused) {
    SetLastError(0);
    EXPECT_EQ(nullptr, CreateBitmap(4, 4, 1, 33, NULL));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_EQ(nullptr, CreateBitmap(4, 4, 2, 32, NULL));

    // An empty bitmap is the one stock 1 x 1 monochrome bitmap.
    HBITMAP empty = CreateBitmap(0, 0, 1, 32, NULL);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(empty, CreateBitmap(0, 7, 1, 1, NULL));
    BITMAP bm;
    ASSERT_EQ(int(sizeof bm), GetObjectA(empty, sizeof bm, &bm));
    EXPECT_EQ(1, bm.bmWidth);
    EXPECT_EQ(1, bm.bmBitsPixel);
    EXPECT_TRUE(DeleteObject(empty));
    EXPECT_EQ(DWORD(OBJ_BITMAP), GetObjectType(empty));
}

// This program has bitmaps (fixtures/resources.rc), but none of these names;
// the layer test of a program without resources gets the data error.
TEST(Bitmaps, LoadBitmapFindsNoOtherNames) {
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadBitmapA(GetModuleHandleA(NULL), MAKEINTRESOURCE(101)));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadBitmapA(GetModuleHandleA(NULL), "SPLASH"));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
    // No instance means the system's own bitmaps; 101 is none of them.
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadBitmapA(NULL, MAKEINTRESOURCE(101)));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
}
