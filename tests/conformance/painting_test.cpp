// Painting into memory DCs: block transfers, raster operations, pixels,
// lines and shapes, text.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlack = RGB(0, 0, 0);

// A memory DC drawing into a white colour bitmap.
struct MemoryCanvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    int width, height;
    MemoryCanvas(int w, int h)
        : dc(CreateCompatibleDC(NULL)),
          bitmap(CreateBitmap(w, h, 1, 32, NULL)),
          previous(SelectObject(dc, bitmap)),
          width(w),
          height(h) {
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~MemoryCanvas() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // The picture as text, '#' for `ink`, '.' for white, 'o' for anything
    // else, one row a line; failures show it.
    std::string Picture(COLORREF ink = kBlack) const {
        std::string out;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                COLORREF c = GetPixel(dc, x, y);
                out += c == ink ? '#' : c == kWhite ? '.' : 'o';
            }
            out += '\n';
        }
        return out;
    }
    int Count(COLORREF color) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += GetPixel(dc, x, y) == color;
        return n;
    }
};

COLORREF Sample(int x, int y) {
    return RGB(40 * x + 10, 40 * y + 10, 200);
}

}  // namespace

TEST(Painting, BitBltCopiesExactPixelsAndClipsToTheDestination) {
    MemoryCanvas src(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(Sample(x, y), SetPixel(src.dc, x, y, Sample(x, y)));

    MemoryCanvas dst(6, 6);
    EXPECT_TRUE(BitBlt(dst.dc, 3, 3, 4, 4, src.dc, 0, 0, SRCCOPY));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            COLORREF want = x >= 3 && y >= 3 ? Sample(x - 3, y - 3) : kWhite;
            EXPECT_EQ(want, GetPixel(dst.dc, x, y)) << x << "," << y;
        }
    }
    // A destination above and left of the bitmap keeps the source's lower right part.
    MemoryCanvas shifted(3, 3);
    EXPECT_TRUE(BitBlt(shifted.dc, -2, -1, 4, 4, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(Sample(2, 1), GetPixel(shifted.dc, 0, 0));
    EXPECT_EQ(Sample(3, 3), GetPixel(shifted.dc, 1, 2));
    EXPECT_EQ(kWhite, GetPixel(shifted.dc, 2, 0));
    // Only the part of the source rectangle that lies in the source arrives.
    MemoryCanvas wide(8, 8);
    EXPECT_TRUE(BitBlt(wide.dc, 0, 0, 8, 8, src.dc, -2, -2, SRCCOPY));
    EXPECT_EQ(kWhite, GetPixel(wide.dc, 1, 1));
    EXPECT_EQ(Sample(0, 0), GetPixel(wide.dc, 2, 2));
    EXPECT_EQ(Sample(3, 3), GetPixel(wide.dc, 5, 5));
    EXPECT_EQ(kWhite, GetPixel(wide.dc, 6, 6));
    EXPECT_EQ(16, 64 - wide.Count(kWhite));

    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 2, 2, NULL, 0, 0, SRCCOPY));
}

TEST(Painting, DrawingsLandInTheOrderTheyWereMade) {
    MemoryCanvas canvas(40, 10);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), green = CreateSolidBrush(RGB(0, 255, 0));
    HGDIOBJ old = SelectObject(canvas.dc, red);
    PatBlt(canvas.dc, 0, 0, 40, 10, PATCOPY);
    SetPixel(canvas.dc, 5, 5, RGB(0, 0, 255));
    // Inverting reads the fill and the pixel; a fill over a part of the
    // first leaves the rest of it; a copy reads all that came before.
    PatBlt(canvas.dc, 0, 0, 4, 10, DSTINVERT);
    SelectObject(canvas.dc, green);
    PatBlt(canvas.dc, 30, 0, 10, 5, PATCOPY);
    BitBlt(canvas.dc, 20, 0, 10, 10, canvas.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(RGB(0, 255, 255), GetPixel(canvas.dc, 1, 1));
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(canvas.dc, 5, 5));
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(canvas.dc, 15, 5));
    EXPECT_EQ(RGB(0, 255, 255), GetPixel(canvas.dc, 21, 1));
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(canvas.dc, 25, 5));
    EXPECT_EQ(RGB(0, 255, 0), GetPixel(canvas.dc, 35, 2));
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(canvas.dc, 35, 7));
    SelectObject(canvas.dc, old);
    DeleteObject(red);
    DeleteObject(green);
}

TEST(Painting, RasterOperationsCombineSourcePatternAndDestination) {
    const COLORREF S = RGB(0xF0, 0x0F, 0x55), D = RGB(0xCC, 0x33, 0x0F), P = RGB(0xAA, 0x66, 0xF0);
    auto mix = [](COLORREF c) { return c & 0x00FFFFFF; };
    const struct {
        DWORD rop;
        COLORREF expected;
    } cases[] = {
        {SRCCOPY, S},        {NOTSRCCOPY, mix(~S)},   {SRCINVERT, S ^ D},   {SRCAND, S & D},
        {SRCPAINT, S | D},   {SRCERASE, S & mix(~D)}, {MERGECOPY, S & P},   {MERGEPAINT, mix(~S) | D},
        {PATCOPY, P},        {PATINVERT, P ^ D},      {DSTINVERT, mix(~D)}, {BLACKNESS, kBlack},
        {WHITENESS, kWhite},
    };
    MemoryCanvas src(1, 1), dst(1, 1);
    SetPixel(src.dc, 0, 0, S);
    HBRUSH brush = CreateSolidBrush(P);
    HGDIOBJ old = SelectObject(dst.dc, brush);
    for (const auto& c : cases) {
        SetPixel(dst.dc, 0, 0, D);
        EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
        EXPECT_EQ(c.expected, GetPixel(dst.dc, 0, 0)) << std::hex << c.rop;
    }
    SelectObject(dst.dc, old);
    DeleteObject(brush);
}

TEST(Painting, PatBltFillsWithTheBrushAndRefusesSourceOperations) {
    MemoryCanvas canvas(8, 6);
    HBRUSH brush = CreateSolidBrush(RGB(51, 102, 153));
    HGDIOBJ old = SelectObject(canvas.dc, brush);
    EXPECT_TRUE(PatBlt(canvas.dc, 1, 1, 3, 2, PATCOPY));
    EXPECT_EQ(6, canvas.Count(RGB(51, 102, 153)));
    EXPECT_EQ(RGB(51, 102, 153), GetPixel(canvas.dc, 3, 2));
    EXPECT_EQ(kWhite, GetPixel(canvas.dc, 4, 2));
    EXPECT_FALSE(PatBlt(canvas.dc, 0, 0, 2, 2, SRCCOPY));
    // A hollow brush paints nothing.
    SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
    PatBlt(canvas.dc, 0, 0, 8, 6, PATCOPY);
    EXPECT_EQ(6, canvas.Count(RGB(51, 102, 153)));
    EXPECT_EQ(42, canvas.Count(kWhite));
    SelectObject(canvas.dc, old);
    DeleteObject(brush);
}

TEST(Painting, MonochromeBitmapsMapColoursThroughTheDcColours) {
    MemoryCanvas colour(4, 1);
    SetPixel(colour.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(colour.dc, 1, 0, RGB(0, 0, 255));
    SetPixel(colour.dc, 2, 0, RGB(255, 0, 0));
    SetPixel(colour.dc, 3, 0, kWhite);
    HDC mono = CreateCompatibleDC(NULL);
    HBITMAP bits = CreateBitmap(4, 1, 1, 1, NULL);
    HGDIOBJ old = SelectObject(mono, bits);

    // Colour to monochrome: the source's background colour becomes white.
    SetBkColor(colour.dc, RGB(255, 0, 0));
    BitBlt(mono, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(kWhite, GetPixel(mono, 0, 0));
    EXPECT_EQ(kBlack, GetPixel(mono, 1, 0));
    EXPECT_EQ(kWhite, GetPixel(mono, 2, 0));
    EXPECT_EQ(kBlack, GetPixel(mono, 3, 0));

    // Monochrome to colour: black takes the text colour, white the background.
    MemoryCanvas back(4, 1);
    SetTextColor(back.dc, RGB(0, 255, 0));
    SetBkColor(back.dc, RGB(0, 0, 255));
    BitBlt(back.dc, 0, 0, 4, 1, mono, 0, 0, SRCCOPY);
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(back.dc, 0, 0));
    EXPECT_EQ(RGB(0, 255, 0), GetPixel(back.dc, 1, 0));

    EXPECT_EQ(kWhite, SetPixel(mono, 1, 0, kWhite));
    EXPECT_EQ(kBlack, SetPixel(mono, 1, 0, kBlack));
    SelectObject(mono, old);
    DeleteDC(mono);
    DeleteObject(bits);
}

TEST(Painting, PixelsOutsideTheBitmapAreInvalid) {
    MemoryCanvas canvas(3, 2);
    EXPECT_EQ(RGB(1, 2, 3), SetPixel(canvas.dc, 2, 1, RGB(1, 2, 3)));
    EXPECT_EQ(RGB(1, 2, 3), GetPixel(canvas.dc, 2, 1));
    for (POINT p : {POINT{-1, 0}, POINT{3, 0}, POINT{0, 2}, POINT{0, -1}})
        EXPECT_EQ(CLR_INVALID, GetPixel(canvas.dc, p.x, p.y)) << p.x << "," << p.y;
    EXPECT_EQ(CLR_INVALID, GetPixel(NULL, 0, 0));
}

TEST(Painting, LinesLeaveOutTheirLastPoint) {
    MemoryCanvas canvas(8, 8);
    POINT previous{-1, -1};
    EXPECT_TRUE(MoveToEx(canvas.dc, 1, 1, &previous));
    EXPECT_EQ(0, previous.x);
    EXPECT_EQ(0, previous.y);
    EXPECT_TRUE(LineTo(canvas.dc, 6, 1));
    EXPECT_TRUE(LineTo(canvas.dc, 6, 5));
    EXPECT_TRUE(MoveToEx(canvas.dc, 0, 7, &previous));
    EXPECT_EQ(6, previous.x);
    EXPECT_EQ(5, previous.y);
    EXPECT_TRUE(LineTo(canvas.dc, 3, 4));
    EXPECT_EQ(std::string("........\n"
                          ".######.\n"
                          "......#.\n"
                          "......#.\n"
                          "......#.\n"
                          "..#.....\n"
                          ".#......\n"
                          "#.......\n"),
              canvas.Picture());

    // A null pen draws nothing but still moves; a dotted one leaves gaps.
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    LineTo(canvas.dc, 7, 4);
    POINT at;
    MoveToEx(canvas.dc, 0, 0, &at);
    EXPECT_EQ(7, at.x);
    HPEN dotted = CreatePen(PS_DOT, 1, kBlack);
    HGDIOBJ old = SelectObject(canvas.dc, dotted);
    PatBlt(canvas.dc, 0, 0, 8, 8, WHITENESS);
    MoveToEx(canvas.dc, 0, 0, NULL);
    LineTo(canvas.dc, 8, 0);
    int ink = canvas.Count(kBlack);
    EXPECT_GT(ink, 1);
    EXPECT_LT(ink, 8);
    EXPECT_EQ(kBlack, GetPixel(canvas.dc, 0, 0));
    SelectObject(canvas.dc, old);
    DeleteObject(dotted);
}

TEST(Painting, RectangleFramesWithThePenAndFillsWithTheBrush) {
    MemoryCanvas canvas(12, 6);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ old = SelectObject(canvas.dc, brush);
    EXPECT_TRUE(Rectangle(canvas.dc, 1, 1, 6, 5));
    // Without a pen the rectangle is one pixel smaller each way.
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    EXPECT_TRUE(Rectangle(canvas.dc, 7, 1, 11, 5));
    EXPECT_EQ(std::string("............\n"
                          ".#####.ooo..\n"
                          ".#ooo#.ooo..\n"
                          ".#ooo#.ooo..\n"
                          ".#####......\n"
                          "............\n"),
              canvas.Picture());
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(canvas.dc, 8, 2));

    // A hollow brush leaves the inside alone.
    PatBlt(canvas.dc, 0, 0, 12, 6, WHITENESS);
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
    Rectangle(canvas.dc, 0, 0, 4, 4);
    EXPECT_EQ(12, canvas.Count(kBlack));
    EXPECT_EQ(kWhite, GetPixel(canvas.dc, 1, 1));
    SelectObject(canvas.dc, old);
    DeleteObject(brush);
}

TEST(Painting, EllipseFillsItsBoxAndNoMore) {
    MemoryCanvas canvas(24, 16);
    SelectObject(canvas.dc, GetStockObject(GRAY_BRUSH));
    EXPECT_TRUE(Ellipse(canvas.dc, 2, 3, 22, 13));
    const COLORREF gray = RGB(128, 128, 128);
    EXPECT_EQ(gray, GetPixel(canvas.dc, 12, 8));
    // The outline touches the middle of each side of the box from inside.
    EXPECT_EQ(kBlack, GetPixel(canvas.dc, 2, 8));
    EXPECT_EQ(kBlack, GetPixel(canvas.dc, 21, 8));
    EXPECT_EQ(kBlack, GetPixel(canvas.dc, 12, 3));
    EXPECT_EQ(kBlack, GetPixel(canvas.dc, 12, 12));
    for (POINT p : {POINT{1, 8}, POINT{22, 8}, POINT{12, 2}, POINT{12, 13}, POINT{2, 3}, POINT{21, 3}, POINT{2, 12},
                    POINT{21, 12}})
        EXPECT_EQ(kWhite, GetPixel(canvas.dc, p.x, p.y)) << p.x << "," << p.y << "\n" << canvas.Picture();
    EXPECT_GT(canvas.Count(gray), 100);
}

TEST(Painting, PolygonFillsThePixelsWhoseCentresAreInside) {
    MemoryCanvas canvas(10, 10);
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
    const POINT square[] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    EXPECT_TRUE(Polygon(canvas.dc, square, 4));
    EXPECT_EQ(36, canvas.Count(kBlack));
    EXPECT_EQ(kBlack, GetPixel(canvas.dc, 2, 2));
    EXPECT_EQ(kBlack, GetPixel(canvas.dc, 7, 7));
    EXPECT_EQ(kWhite, GetPixel(canvas.dc, 8, 7));
    EXPECT_EQ(kWhite, GetPixel(canvas.dc, 7, 8));

    // With a pen the outline runs through every corner.
    PatBlt(canvas.dc, 0, 0, 10, 10, WHITENESS);
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    SelectObject(canvas.dc, GetStockObject(GRAY_BRUSH));
    const POINT triangle[] = {{1, 1}, {8, 1}, {1, 8}};
    EXPECT_TRUE(Polygon(canvas.dc, triangle, 3));
    for (const POINT& p : triangle) EXPECT_EQ(kBlack, GetPixel(canvas.dc, p.x, p.y)) << p.x << "," << p.y;
    EXPECT_EQ(RGB(128, 128, 128), GetPixel(canvas.dc, 3, 3));
    EXPECT_EQ(kWhite, GetPixel(canvas.dc, 7, 7));
    EXPECT_FALSE(Polygon(canvas.dc, triangle, 1));
}

TEST(Text, TransparentTextLeavesTheBackgroundAndInksInTheTextColour) {
    MemoryCanvas canvas(80, 24);
    HBRUSH label = CreateSolidBrush(RGB(51, 102, 153));
    HGDIOBJ oldBrush = SelectObject(canvas.dc, label);
    PatBlt(canvas.dc, 0, 0, 80, 24, PATCOPY);
    SelectObject(canvas.dc, GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(canvas.dc, RGB(255, 204, 0));
    SetBkMode(canvas.dc, TRANSPARENT);
    EXPECT_TRUE(TextOutA(canvas.dc, 4, 4, "Install", 7));
    int ink = canvas.Count(RGB(255, 204, 0)), ground = canvas.Count(RGB(51, 102, 153));
    EXPECT_GT(ink, 15);
    // Whatever is not ink is the old background or a blend of the two.
    EXPECT_GT(ground, 80 * 24 - 300);
    SIZE size;
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "Install", 7, &size));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x)
            if (x < 4 || y < 4 || x >= 4 + size.cx + 1 || y >= 4 + size.cy) {
                ASSERT_EQ(RGB(51, 102, 153), GetPixel(canvas.dc, x, y)) << x << "," << y;
            }
    SelectObject(canvas.dc, oldBrush);
    DeleteObject(label);
}

TEST(Text, OpaqueTextFillsItsCellWithTheBackgroundColour) {
    MemoryCanvas canvas(60, 24);
    SelectObject(canvas.dc, GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(canvas.dc, RGB(0, 0, 255));
    SetBkColor(canvas.dc, RGB(255, 0, 0));
    ASSERT_EQ(OPAQUE, GetBkMode(canvas.dc));
    EXPECT_TRUE(TextOutA(canvas.dc, 3, 2, "Hi", 2));
    SIZE size;
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "Hi", 2, &size));
    EXPECT_GT(canvas.Count(RGB(0, 0, 255)), 5);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 60; ++x) {
            bool inCell = x >= 3 && x < 3 + size.cx && y >= 2 && y < 2 + size.cy;
            COLORREF c = GetPixel(canvas.dc, x, y);
            if (inCell) {
                ASSERT_NE(kWhite, c) << x << "," << y;
            } else {
                ASSERT_EQ(kWhite, c) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(canvas.dc, 3, 2));
}

TEST(Text, ExtentsAndMetricsFollowTheFont) {
    MemoryCanvas canvas(4, 4);
    SelectObject(canvas.dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(canvas.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // An 8 point face at 96 dpi: 11 pixels of character height.
    EXPECT_GE(tm.tmHeight, 11);
    EXPECT_LE(tm.tmHeight, 15);
    EXPECT_EQ(11, tm.tmHeight - tm.tmInternalLeading);
    EXPECT_GT(tm.tmAveCharWidth, 3);
    EXPECT_LT(tm.tmAveCharWidth, 9);

    SIZE one, two, three, empty;
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "Cancel", 6, &one));
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "Cancel Cancel", 13, &two));
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "W", 1, &three));
    EXPECT_EQ(tm.tmHeight, one.cy);
    EXPECT_GT(one.cx, 20);
    EXPECT_GT(two.cx, 2 * one.cx);
    EXPECT_GT(three.cx, 0);
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "", 0, &empty));
    EXPECT_EQ(0, empty.cx);
    EXPECT_FALSE(GetTextExtentPoint32A(canvas.dc, "abc", -1, &empty));
    EXPECT_FALSE(TextOutA(canvas.dc, 0, 0, "abc", -1));
    EXPECT_TRUE(TextOutA(canvas.dc, 0, 0, "abc", 0));

    // Partial extents are the extents of the prefixes; without a fit to
    // find, the limit is ignored. With one, the fit counts the prefixes
    // within the limit and only those extents are given.
    INT partial[13] = {0};
    INT fit = -1;
    SIZE whole;
    ASSERT_TRUE(GetTextExtentExPointA(canvas.dc, "Cancel Cancel", 13, 0, NULL, partial, &whole));
    EXPECT_EQ(two.cx, whole.cx);
    EXPECT_EQ(two.cy, whole.cy);
    EXPECT_EQ(one.cx, partial[5]);
    for (int i = 0; i < 13; ++i) {
        SIZE prefix;
        ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc, "Cancel Cancel", i + 1, &prefix));
        EXPECT_EQ(prefix.cx, partial[i]) << i;
    }
    INT within[13] = {0};
    ASSERT_TRUE(GetTextExtentExPointA(canvas.dc, "Cancel Cancel", 13, one.cx, &fit, within, &whole));
    EXPECT_EQ(two.cx, whole.cx);
    ASSERT_GE(fit, 6);
    ASSERT_LT(fit, 13);
    EXPECT_LE(partial[fit - 1], one.cx);
    EXPECT_GT(partial[fit], one.cx);
    for (int i = 0; i < fit; ++i) EXPECT_EQ(partial[i], within[i]) << i;
    ASSERT_TRUE(GetTextExtentExPointA(canvas.dc, "Cancel", 6, 0, &fit, NULL, &whole));
    EXPECT_EQ(0, fit);
    EXPECT_EQ(one.cx, whole.cx);

    // Bigger and bolder fonts take more room.
    HFONT big = CreateFontA(-22, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Shell Dlg");
    HFONT bold = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Shell Dlg");
    SIZE s;
    HGDIOBJ old = SelectObject(canvas.dc, big);
    GetTextExtentPoint32A(canvas.dc, "Cancel", 6, &s);
    EXPECT_GT(s.cx, one.cx * 3 / 2);
    EXPECT_GT(s.cy, one.cy * 3 / 2);
    SelectObject(canvas.dc, bold);
    GetTextMetricsA(canvas.dc, &tm);
    EXPECT_GE(tm.tmWeight, FW_SEMIBOLD);
    GetTextExtentPoint32A(canvas.dc, "Cancel Cancel", 13, &s);
    EXPECT_GT(s.cx, two.cx);
    SelectObject(canvas.dc, old);
    DeleteObject(big);
    DeleteObject(bold);
}
