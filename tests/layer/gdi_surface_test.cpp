// GDI on the layer's own frame buffers: DCs onto window surfaces, the screen
// size, system colour brushes, and GDI used before main.
#include <windows.h>

#include "gdi32/surface.h"
#include "ui_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Made before main, as the setup program makes its label brush.
HBRUSH g_earlyBrush = CreateSolidBrush(RGB(51, 102, 153));
// A stock object asked for just as early. The first test compares this handle with the one
// GetStockObject gives after main has started, so both must be the same.
HGDIOBJ g_earlyFont = GetStockObject(DEFAULT_GUI_FONT);

using win32::gdi::Surface;

// Reads the frame buffer directly, in surface coordinates rather than a DC's. Rows follow one
// another without gaps: on a surface 20 wide, (14, 7) is index 7 * 20 + 14 = 154. x and y must lie
// inside the surface, since nothing here checks them.
uint32_t At(const Surface& s, int x, int y) {
    return s.pixels()[size_t(y) * size_t(s.width) + size_t(x)];
}

}  // namespace

TEST(GdiStartUp, WorksFromStaticInitialisers) {
    ASSERT_NE(nullptr, g_earlyBrush);
    LOGBRUSH lb;
    // GetObjectA answers with the number of bytes it filled in, so a full LOGBRUSH shows that the
    // early handle still names a brush.
    ASSERT_EQ(int(sizeof lb), GetObjectA(g_earlyBrush, sizeof lb, &lb));
    EXPECT_EQ(RGB(51, 102, 153), lb.lbColor);
    EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), g_earlyFont);

    auto surface = std::make_shared<Surface>(4, 4);
    HDC dc = win32::gdi::CreateSurfaceDC(surface, 0, 0, RECT{0, 0, 4, 4});
    SelectObject(dc, g_earlyBrush);
    PatBlt(dc, 0, 0, 4, 4, PATCOPY);
    // A COLORREF keeps red in its lowest byte, a surface pixel keeps blue there. RGB(51, 102, 153)
    // is 0x33, 0x66, 0x99, which as a COLORREF reads 0x00996633 and on the surface 0x00336699.
    EXPECT_EQ(0x00336699u, At(*surface, 2, 2));
    win32::gdi::DestroySurfaceDC(dc);
}

TEST(GdiSurface, DrawsAtItsOriginAndOnlyInsideItsClip) {
    auto surface = std::make_shared<Surface>(20, 10, 0x00FFFFFF);
    // A child window's client area: origin (5, 3) of the top-level surface, 10 x 5.
    HDC dc = win32::gdi::CreateSurfaceDC(surface, 5, 3, RECT{5, 3, 15, 8});
    ASSERT_NE(nullptr, dc);
    EXPECT_EQ(DWORD(OBJ_DC), GetObjectType(dc));
    // With the origin added, the rectangle would cover (-5, -7) to (95, 93), far past the surface
    // on each side. Only the 10 x 5 pixels of the clip may turn black; the loop below checks the
    // other 150 too.
    EXPECT_TRUE(PatBlt(dc, -10, -10, 100, 100, BLACKNESS));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(x >= 5 && x < 15 && y >= 3 && y < 8 ? 0u : 0x00FFFFFFu, At(*surface, x, y)) << x << "," << y;
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 0, 0));
    // The clip's right and bottom edges are exclusive. (10, 0) lands on surface x 15, the first
    // column outside, and (-1, 0) on x 4, the last one before it.
    EXPECT_EQ(CLR_INVALID, GetPixel(dc, 10, 0));
    EXPECT_EQ(CLR_INVALID, GetPixel(dc, -1, 0));
    // (0, 5) becomes surface row 8, just below the clip, so nothing is set and -1 comes back. (9,
    // 4) becomes (14, 7), the last pixel inside.
    EXPECT_EQ(COLORREF(-1), SetPixel(dc, 0, 5, RGB(1, 2, 3)));
    EXPECT_EQ(RGB(1, 2, 3), SetPixel(dc, 9, 4, RGB(1, 2, 3)));
    EXPECT_EQ(0x00010203u, At(*surface, 14, 7));

    // A memory bitmap lands through the origin too; colours keep their channels.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateBitmap(2, 1, 1, 32, NULL);
    // The bitmap the DC started with is kept so that it can be selected back before DeleteDC,
    // which leaves the test's own bitmap free to be deleted.
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetPixel(memory, 0, 0, RGB(255, 204, 0));
    SetPixel(memory, 1, 0, RGB(0, 0, 128));
    // Destination (1, 1) plus the origin (5, 3) is surface (6, 4), and the second pixel follows at
    // (7, 4).
    EXPECT_TRUE(BitBlt(dc, 1, 1, 2, 1, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(0x00FFCC00u, At(*surface, 6, 4));
    EXPECT_EQ(0x00000080u, At(*surface, 7, 4));
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    win32::gdi::DestroySurfaceDC(dc);
}

TEST(GdiSurface, WindowDcsTakeNoBitmapAndGoOnlyThroughTheirOwner) {
    auto surface = std::make_shared<Surface>(8, 8);
    HDC dc = win32::gdi::CreateSurfaceDC(surface, 0, 0, RECT{0, 0, 8, 8});
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, NULL);
    EXPECT_EQ(nullptr, SelectObject(dc, bitmap));
    // ReleaseDC and EndPaint end these DCs, not DeleteDC.
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(DWORD(OBJ_DC), GetObjectType(dc));

    // What the DC still holds goes with it.
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    SelectObject(dc, brush);
    // Deleting a brush that a DC still holds succeeds, but the handle stays valid until the DC
    // lets it go. That is why the type is asked for once before and once after DestroySurfaceDC.
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(DWORD(OBJ_BRUSH), GetObjectType(brush));
    win32::gdi::DestroySurfaceDC(dc);
    EXPECT_EQ(0u, GetObjectType(dc));
    EXPECT_EQ(0u, GetObjectType(brush));
    DeleteObject(bitmap);
}

TEST(GdiSurface, ScreenSizeComesFromWin32Screen) {
    // One DC serves all the cases: its size must follow the variable as it is at each call, not as
    // it was when the DC was made.
    HDC dc = CreateCompatibleDC(NULL);
    const struct {
        const char* value;
        int width, height;
    } cases[] = {{nullptr, 1024, 768}, {"800x600", 800, 600},     {"1280x1024", 1280, 1024},
                 {"64x64", 64, 64},    {"8192x8192", 8192, 8192}, {"64x8192", 64, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("WIN32_SCREEN", c.value, 1);
        else
            unsetenv("WIN32_SCREEN");
        EXPECT_EQ(c.width, GetDeviceCaps(dc, HORZRES));
        EXPECT_EQ(c.height, GetDeviceCaps(dc, VERTRES));
        EXPECT_EQ(c.width, win32::gdi::ScreenSize().cx);
    }
    // The variable belongs to the whole process, so it is taken away again before other tests run.
    unsetenv("WIN32_SCREEN");
    DeleteDC(dc);
}

TEST(GdiSurface, AnyOtherWin32ScreenStopsTheProgramAtStart) {
    // Besides malformed text, the list holds sizes one step outside the limits (63 and 8193, in
    // either place), signs, a leading space, a capital X and a number too large for 32 bits. An
    // empty value is refused too; it does not count as unset.
    for (const char* value : {"800", "0x600", "800x600x", "big", "", "16384x16384", "63x600", "800x63", "8193x600",
                              "800x8193", " 800x600", "+800x600", "800x-600", "800X600", "99999999999x600"}) {
        SCOPED_TRACE(value);
        // The refusal ends the process, so each value gets a process of its own, whose exit code
        // and output can be looked at.
        ui_run::Outcome run =
            ui_run::Run({UI_PROGRAM}, {"WIN32_SCREEN=" + std::string(value), "WIN32_UI=tty"}, std::string("4\n"));
        EXPECT_EQ(3, run.code) << run.err;
        EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("WIN32_SCREEN=" + std::string(value) + " is not")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("WIDTHxHEIGHT, from 64x64 to 8192x8192")) << run.err;
        EXPECT_EQ("", run.out) << "nothing was shown";
    }
}

TEST(GdiSurface, PermanentBrushesOutliveDeleteObject) {
    HBRUSH brush = win32::gdi::CreatePermanentBrush(RGB(192, 192, 192));
    ASSERT_NE(nullptr, brush);
    // DeleteObject reports success on a permanent brush but leaves it in place, so the colour can
    // still be read below.
    EXPECT_TRUE(DeleteObject(brush));
    LOGBRUSH lb;
    ASSERT_EQ(int(sizeof lb), GetObjectA(brush, sizeof lb, &lb));
    EXPECT_EQ(RGB(192, 192, 192), lb.lbColor);
}

TEST(GdiSurface, HandlesOfDeletedObjectsStayInvalidAmongMany) {
    // Enough objects to fill many blocks of the handle table; most go again
    // at once, as the DCs of paints do, a few stay.
    std::vector<HBRUSH> kept, gone;
    for (int i = 0; i < 5000; ++i) {
        HBRUSH brush = CreateSolidBrush(RGB(i % 256, 0, 0));
        ASSERT_NE(nullptr, brush) << i;
        // Keeps the brushes numbered 7, 1007, 2007, 3007 and 4007 and deletes the other 4995.
        if (i % 1000 == 7) {
            kept.push_back(brush);
        } else {
            ASSERT_TRUE(DeleteObject(brush)) << i;
            gone.push_back(brush);
        }
    }
    // The stale handles are tried only after the last brush was made. If a freed place in the
    // table is used again, the old handle must not answer for the new object.
    for (HBRUSH brush : gone) {
        // Cleared first, so that the error seen below can only come from this very call.
        SetLastError(0);
        ASSERT_EQ(0u, GetObjectType(brush));
        ASSERT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        LOGBRUSH lb;
        ASSERT_EQ(int(sizeof lb), GetObjectA(kept[i], sizeof lb, &lb));
        // The colour is worked out from the brush's number: kept[2] was made at i = 2007, and 2007
        // % 256 = 215 is its red. A mixed-up handle would show another red.
        EXPECT_EQ(RGB((i * 1000 + 7) % 256, 0, 0), lb.lbColor);
        EXPECT_TRUE(DeleteObject(kept[i]));
        EXPECT_EQ(0u, GetObjectType(kept[i]));
    }
    // A handle with the right number but another kind's tag is no object.
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    // The low four bits of a handle hold the object's kind. They are swapped from OBJ_PEN to
    // OBJ_BRUSH while the rest stays, and the lookup must refuse the mismatch.
    auto retagged = reinterpret_cast<HGDIOBJ>((reinterpret_cast<uintptr_t>(pen) & ~uintptr_t(0xF)) | OBJ_BRUSH);
    EXPECT_EQ(0u, GetObjectType(retagged));
    EXPECT_EQ(DWORD(OBJ_PEN), GetObjectType(pen));
    DeleteObject(pen);
}

// A line that needs no breaking is drawn as the wrapping layout would draw
// it: the same pixels and height whether the text takes the plain way (no
// marks) or the general one ('&&' for one '&'), trailing blanks included.
TEST(GdiSurface, PlainLinesDrawAsTheGeneralLayoutDoes) {
    // Both texts of a case show the same characters: the plain one is drawn with DT_NOPREFIX, the
    // marked one without it, where '&&' stands for a single '&'.
    const struct {
        const char* plain;
        const char* marked;
        UINT format;
    } kCases[] = {
        {"COPYING: Frame&0001.tvr", "COPYING: Frame&&0001.tvr", DT_CENTER | DT_WORDBREAK},
        {"COPYING: &   ", "COPYING: &&   ", DT_CENTER | DT_WORDBREAK},
        {"&   ", "&&   ", DT_RIGHT | DT_WORDBREAK},
        {"a & b  ", "a && b  ", DT_LEFT},
        {" a & b ", " a && b ", DT_SINGLELINE | DT_VCENTER | DT_CENTER},
        {"x&y", "x&&y", DT_SINGLELINE | DT_BOTTOM | DT_RIGHT},
    };
    for (const auto& c : kCases) {
        int heights[2];
        std::vector<uint32_t> drawn[2];
        for (int way = 0; way < 2; ++way) {
            // Each way gets a fresh white surface, so the comparison sees nothing left by the
            // other.
            auto surface = std::make_shared<Surface>(200, 40, 0x00FFFFFF);
            HDC dc = win32::gdi::CreateSurfaceDC(surface, 0, 0, RECT{0, 0, 200, 40});
            SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            RECT r{10, 5, 190, 35};
            heights[way] = way == 0 ? DrawTextA(dc, c.plain, -1, &r, c.format | DT_NOPREFIX)
                                    : DrawTextA(dc, c.marked, -1, &r, c.format);
            drawn[way] = surface->pixels();
            win32::gdi::DestroySurfaceDC(dc);
        }
        EXPECT_EQ(heights[1], heights[0]) << c.plain;
        EXPECT_EQ(drawn[1], drawn[0]) << c.plain;
        // Two empty pictures would be equal as well; at least one pixel must differ from the white
        // background.
        EXPECT_NE(size_t(std::count(drawn[0].begin(), drawn[0].end(), 0x00FFFFFFu)), drawn[0].size()) << c.plain;
    }
}
