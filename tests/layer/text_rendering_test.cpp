// Text on the layer is drawn with real fonts (fontconfig and FreeType).
#include <windows.h>

#include "gdi32/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

using win32::gdi::Surface;

struct Rendered {
    std::vector<uint32_t> pixels;
    int ink = 0;      // pixels exactly in the text colour
    int partial = 0;  // pixels between text and background colour
    RECT box{1000, 1000, -1, -1};
};

// Draws `text` in black on white with a font, at (2, 2) of a 120 x 30 surface.
Rendered Render(const char* text, HFONT font, UINT options = 0, const RECT* rect = nullptr) {
    auto surface = std::make_shared<Surface>(120, 30, 0x00FFFFFF);
    HDC dc = win32::gdi::CreateSurfaceDC(surface, 0, 0, RECT{0, 0, 120, 30});
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutA(dc, 2, 2, options, rect, text, UINT(std::strlen(text)), nullptr);
    SelectObject(dc, old);
    win32::gdi::DestroySurfaceDC(dc);
    Rendered r;
    r.pixels = surface->pixels();
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 120; ++x) {
            uint32_t p = r.pixels[size_t(y) * 120 + size_t(x)];
            if (p == 0x00FFFFFF) continue;
            (p == 0 ? r.ink : r.partial)++;
            r.box = {std::min<LONG>(r.box.left, x), std::min<LONG>(r.box.top, y), std::max<LONG>(r.box.right, x + 1),
                     std::max<LONG>(r.box.bottom, y + 1)};
        }
    }
    return r;
}

HFONT Font(int height, int weight, BYTE quality = DEFAULT_QUALITY, BOOL underline = FALSE) {
    return CreateFontA(height, 0, 0, 0, weight, FALSE, underline, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH, "MS Shell Dlg");
}

}  // namespace

TEST(TextRendering, GlyphsOfARealFaceLandInsideTheTextCell) {
    HFONT font = HFONT(GetStockObject(DEFAULT_GUI_FONT));
    HDC dc = CreateCompatibleDC(NULL);
    SelectObject(dc, font);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    // A TrueType or OpenType face was found and loaded.
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    SIZE size;
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "Tevra Setup", 11, &size));
    DeleteDC(dc);

    Rendered r = Render("Tevra Setup", font);
    EXPECT_GT(r.ink, 60);
    // Solid glyphs by default, as Windows draws without font smoothing.
    EXPECT_EQ(0, r.partial);
    EXPECT_GE(r.box.left, 2);
    EXPECT_LE(r.box.right, 2 + size.cx + 1);
    EXPECT_GE(r.box.top, 2);
    EXPECT_LE(r.box.bottom, 2 + tm.tmHeight);
    // Capitals reach near the top of the cell, 'p' below the baseline.
    EXPECT_LE(r.box.top, 2 + tm.tmInternalLeading + 1);
    EXPECT_GT(r.box.bottom, 2 + tm.tmAscent);
}

TEST(TextRendering, DifferentTextsGiveDifferentPixelsAndTheSameTextTheSame) {
    HFONT font = HFONT(GetStockObject(DEFAULT_GUI_FONT));
    std::set<std::vector<uint32_t>> seen;
    for (const char* text : {"Install", "Cancel", "Quit?", "il", "li", "e", "\xE9", "\x80"}) {
        Rendered r = Render(text, font);
        EXPECT_GT(r.ink, 3) << text;
        EXPECT_TRUE(seen.insert(r.pixels).second) << text;
    }
    EXPECT_EQ(Render("Cancel", font).pixels, Render("Cancel", font).pixels);
}

TEST(TextRendering, WeightSizeQualityAndUnderlineShowInThePixels) {
    HFONT regular = Font(-11, FW_NORMAL), bold = Font(-11, FW_BOLD), big = Font(-20, FW_NORMAL);
    HFONT smooth = Font(-11, FW_NORMAL, ANTIALIASED_QUALITY), underlined = Font(-11, FW_NORMAL, DEFAULT_QUALITY, TRUE);
    Rendered r = Render("Installation", regular);
    Rendered b = Render("Installation", bold);
    Rendered g = Render("Installation", big);
    Rendered s = Render("Installation", smooth);
    Rendered u = Render("Installation", underlined);
    EXPECT_GT(b.ink, r.ink * 5 / 4);
    EXPECT_GT(g.ink, r.ink * 2);
    EXPECT_GT(g.box.bottom - g.box.top, r.box.bottom - r.box.top);
    // Anti-aliased text blends its edges into the background.
    EXPECT_GT(s.partial, 20);
    // The underline runs below the glyphs, the full width of the text.
    EXPECT_GT(u.ink, r.ink);
    EXPECT_GT(u.box.bottom, r.box.bottom - 1);
    EXPECT_GE(u.box.right - u.box.left, r.box.right - r.box.left);
    for (HFONT f : {regular, bold, big, smooth, underlined}) DeleteObject(f);
}

TEST(TextRendering, HeightsAreCharacterOrCellHeights) {
    HDC dc = CreateCompatibleDC(NULL);
    // Negative: the em in pixels, the cell adds the internal leading.
    // Positive: the cell itself.
    const struct {
        int height;
        bool cell;
    } cases[] = {{-11, false}, {-12, false}, {-20, false}, {11, true}, {13, true}, {16, true}, {24, true}};
    for (const auto& c : cases) {
        HFONT font = Font(c.height, FW_NORMAL);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICA tm;
        ASSERT_TRUE(GetTextMetricsA(dc, &tm));
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent) << c.height;
        if (c.cell) {
            EXPECT_EQ(c.height, tm.tmHeight) << c.height;
        } else {
            EXPECT_EQ(-c.height, tm.tmHeight - tm.tmInternalLeading) << c.height;
        }
        SelectObject(dc, old);
        DeleteObject(font);
    }
    DeleteDC(dc);
}

TEST(TextRendering, ExtTextOutFillsAndClipsToItsRectangle) {
    auto surface = std::make_shared<Surface>(60, 20, 0x00FFFFFF);
    HDC dc = win32::gdi::CreateSurfaceDC(surface, 0, 0, RECT{0, 0, 60, 20});
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkColor(dc, RGB(0, 0, 128));
    SetTextColor(dc, RGB(255, 255, 255));
    const RECT rect{4, 3, 24, 17};
    EXPECT_TRUE(ExtTextOutA(dc, 6, 4, ETO_OPAQUE | ETO_CLIPPED, &rect, "Wide text here", 14, nullptr));
    int white = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 60; ++x) {
            uint32_t p = surface->pixels()[size_t(y) * 60 + size_t(x)];
            bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            if (!inside) {
                ASSERT_EQ(0x00FFFFFFu, p) << x << "," << y;
            } else {
                ASSERT_TRUE(p == 0x00000080u || p == 0x00FFFFFFu) << x << "," << y;
                white += p == 0x00FFFFFFu;
            }
        }
    }
    EXPECT_GT(white, 10);
    win32::gdi::DestroySurfaceDC(dc);
}
