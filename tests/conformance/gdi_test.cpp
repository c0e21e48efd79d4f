// GDI objects and device contexts: stock objects, selection, deletion,
// object descriptions, DC attributes, device capabilities.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// A memory DC drawing into a white colour bitmap.
struct MemoryCanvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    MemoryCanvas(int w, int h)
        : dc(CreateCompatibleDC(NULL)), bitmap(CreateBitmap(w, h, 1, 32, NULL)), previous(SelectObject(dc, bitmap)) {
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~MemoryCanvas() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

}  // namespace

TEST(GdiObjects, StockBrushesAndPensAreFixed) {
    const struct {
        int id;
        UINT style;
        COLORREF color;
    } brushes[] = {{WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255)}, {LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192)},
                   {GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128)},  {DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64)},
                   {BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0)},       {NULL_BRUSH, BS_NULL, 0}};
    for (const auto& b : brushes) {
        SCOPED_TRACE(b.id);
        HGDIOBJ h = GetStockObject(b.id);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(h, GetStockObject(b.id));
        EXPECT_EQ(DWORD(OBJ_BRUSH), GetObjectType(h));
        LOGBRUSH lb;
        ASSERT_EQ(int(sizeof lb), GetObjectA(h, sizeof lb, &lb));
        EXPECT_EQ(b.style, lb.lbStyle);
        if (b.style == BS_SOLID) {
            EXPECT_EQ(b.color, lb.lbColor);
        }
    }
    const struct {
        int id;
        UINT style;
        COLORREF color;
    } pens[] = {{WHITE_PEN, PS_SOLID, RGB(255, 255, 255)}, {BLACK_PEN, PS_SOLID, RGB(0, 0, 0)}, {NULL_PEN, PS_NULL, 0}};
    for (const auto& p : pens) {
        SCOPED_TRACE(p.id);
        HGDIOBJ h = GetStockObject(p.id);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(DWORD(OBJ_PEN), GetObjectType(h));
        LOGPEN lp;
        ASSERT_EQ(int(sizeof lp), GetObjectA(h, sizeof lp, &lp));
        EXPECT_EQ(p.style, lp.lopnStyle);
        if (p.style == PS_SOLID) {
            EXPECT_EQ(p.color, lp.lopnColor);
        }
    }
    for (int invalid : {-1, 9, 99}) EXPECT_EQ(nullptr, GetStockObject(invalid)) << invalid;
}

TEST(GdiObjects, StockFontsAreThoseOfA96DpiScreen) {
    const struct {
        int id;
        LONG height;
        LONG weight;
        const char* face;
    } fonts[] = {{DEFAULT_GUI_FONT, -11, FW_NORMAL, "MS Shell Dlg"},
                 {ANSI_VAR_FONT, 12, FW_NORMAL, "MS Sans Serif"},
                 {SYSTEM_FONT, 16, FW_BOLD, "System"}};
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.face);
        HGDIOBJ h = GetStockObject(f.id);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(DWORD(OBJ_FONT), GetObjectType(h));
        LOGFONTA lf;
        ASSERT_EQ(int(sizeof lf), GetObjectA(h, sizeof lf, &lf));
        EXPECT_EQ(f.height, lf.lfHeight);
        EXPECT_EQ(f.weight, lf.lfWeight);
        EXPECT_STREQ(f.face, lf.lfFaceName);
    }
}

TEST(GdiObjects, DeleteObjectFreesCreatedObjectsAndSparesStockOnes) {
    HGDIOBJ stock = GetStockObject(BLACK_BRUSH);
    EXPECT_TRUE(DeleteObject(stock));
    EXPECT_EQ(DWORD(OBJ_BRUSH), GetObjectType(stock));

    HBRUSH brush = CreateSolidBrush(RGB(51, 102, 153));
    ASSERT_NE(nullptr, brush);
    EXPECT_EQ(DWORD(OBJ_BRUSH), GetObjectType(brush));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(0u, GetObjectType(brush));
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_FALSE(DeleteObject(NULL));
}

TEST(GdiObjects, SelectedObjectStaysUntilItsDcLetsGo) {
    MemoryCanvas canvas(4, 4);
    HBRUSH brush = CreateSolidBrush(RGB(51, 102, 153));
    HGDIOBJ old = SelectObject(canvas.dc, brush);
    BOOL deleted = DeleteObject(brush);
    // The documentation says the call fails while the brush is selected;
    // Wine accepts it and deletes the brush when it is deselected. Either way
    // the DC still paints with it.
    EXPECT_EQ(DWORD(OBJ_BRUSH), GetObjectType(brush));
    EXPECT_TRUE(PatBlt(canvas.dc, 0, 0, 4, 4, PATCOPY));
    EXPECT_EQ(RGB(51, 102, 153), GetPixel(canvas.dc, 1, 1));
    EXPECT_EQ(HGDIOBJ(brush), SelectObject(canvas.dc, old));
    if (!deleted) {
        EXPECT_TRUE(DeleteObject(brush));
    }
    EXPECT_EQ(0u, GetObjectType(brush));

    // A bitmap goes with the memory DC that holds it.
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, NULL);
    SelectObject(dc, bitmap);
    deleted = DeleteObject(bitmap);
    EXPECT_EQ(DWORD(OBJ_BITMAP), GetObjectType(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
    if (!deleted) {
        EXPECT_TRUE(DeleteObject(bitmap));
    }
    EXPECT_EQ(0u, GetObjectType(bitmap));
}

TEST(GdiObjects, NewMemoryDcHoldsTheDefaultObjects) {
    HDC dc = CreateCompatibleDC(NULL);
    ASSERT_NE(nullptr, dc);
    EXPECT_EQ(DWORD(OBJ_MEMDC), GetObjectType(dc));

    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(4, 5, 6));
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    HBITMAP bitmap = CreateBitmap(3, 3, 1, 32, NULL);
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), SelectObject(dc, brush));
    EXPECT_EQ(GetStockObject(BLACK_PEN), SelectObject(dc, pen));
    EXPECT_EQ(GetStockObject(SYSTEM_FONT), SelectObject(dc, font));
    HGDIOBJ first = SelectObject(dc, bitmap);
    ASSERT_NE(nullptr, first);
    BITMAP bm;
    ASSERT_EQ(int(sizeof bm), GetObjectA(first, sizeof bm, &bm));
    EXPECT_EQ(1, bm.bmWidth);
    EXPECT_EQ(1, bm.bmHeight);
    EXPECT_EQ(1, bm.bmBitsPixel);

    // Each selection hands back what it replaced.
    EXPECT_EQ(HGDIOBJ(brush), SelectObject(dc, GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(HGDIOBJ(pen), SelectObject(dc, GetStockObject(WHITE_PEN)));
    EXPECT_EQ(HGDIOBJ(font), SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT)));
    EXPECT_EQ(HGDIOBJ(bitmap), SelectObject(dc, first));
    EXPECT_EQ(first, SelectObject(dc, bitmap));
    EXPECT_EQ(HGDIOBJ(bitmap), SelectObject(dc, bitmap));
    EXPECT_EQ(HGDIOBJ(bitmap), SelectObject(dc, first));

    EXPECT_EQ(nullptr, SelectObject(dc, NULL));
    EXPECT_EQ(nullptr, SelectObject(NULL, brush));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(NULL));
    for (HGDIOBJ h : {HGDIOBJ(brush), HGDIOBJ(pen), HGDIOBJ(font), HGDIOBJ(bitmap)}) EXPECT_TRUE(DeleteObject(h));
}

TEST(GdiObjects, BitmapGoesIntoOneDcAtATime) {
    HDC a = CreateCompatibleDC(NULL);
    HDC b = CreateCompatibleDC(NULL);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, NULL);
    HGDIOBJ oldA = SelectObject(a, bitmap);
    ASSERT_NE(nullptr, oldA);
    EXPECT_EQ(nullptr, SelectObject(b, bitmap));
    EXPECT_EQ(HGDIOBJ(bitmap), SelectObject(a, oldA));
    HGDIOBJ oldB = SelectObject(b, bitmap);
    EXPECT_NE(nullptr, oldB);
    SelectObject(b, oldB);
    DeleteDC(a);
    DeleteDC(b);
    DeleteObject(bitmap);
}

TEST(GdiObjects, CompatibleBitmapTakesTheFormatOfTheDcsBitmap) {
    HDC dc = CreateCompatibleDC(NULL);
    BITMAP bm;
    // A fresh memory DC holds a monochrome bitmap, so that is what it makes.
    HBITMAP mono = CreateCompatibleBitmap(dc, 10, 3);
    ASSERT_NE(nullptr, mono);
    ASSERT_EQ(int(sizeof bm), GetObjectA(mono, sizeof bm, &bm));
    EXPECT_EQ(10, bm.bmWidth);
    EXPECT_EQ(3, bm.bmHeight);
    EXPECT_EQ(1, bm.bmBitsPixel);
    EXPECT_EQ(2, bm.bmWidthBytes);

    HBITMAP colour = CreateBitmap(4, 4, 1, 32, NULL);
    HGDIOBJ old = SelectObject(dc, colour);
    HBITMAP compatible = CreateCompatibleBitmap(dc, 10, 3);
    ASSERT_EQ(int(sizeof bm), GetObjectA(compatible, sizeof bm, &bm));
    EXPECT_EQ(32, bm.bmBitsPixel);
    EXPECT_EQ(40, bm.bmWidthBytes);
    EXPECT_EQ(1, bm.bmPlanes);

    // An empty size gives the 1 x 1 monochrome bitmap of new memory DCs.
    EXPECT_EQ(old, CreateCompatibleBitmap(dc, 0, 5));
    EXPECT_EQ(nullptr, CreateCompatibleBitmap(NULL, 4, 4));

    SelectObject(dc, old);
    DeleteDC(dc);
    for (HBITMAP h : {mono, colour, compatible}) DeleteObject(h);
}

TEST(GdiObjects, GetObjectDescribesWhatWasCreated) {
    HBITMAP bitmap = CreateBitmap(7, 5, 1, 32, NULL);
    BITMAP bm;
    std::memset(&bm, 0x55, sizeof bm);
    EXPECT_EQ(int(sizeof bm), GetObjectA(bitmap, 0, NULL));
    EXPECT_EQ(0, GetObjectA(bitmap, 4, &bm));
    ASSERT_EQ(int(sizeof bm), GetObjectA(bitmap, sizeof bm, &bm));
    EXPECT_EQ(0, bm.bmType);
    EXPECT_EQ(7, bm.bmWidth);
    EXPECT_EQ(5, bm.bmHeight);
    EXPECT_EQ(28, bm.bmWidthBytes);
    EXPECT_EQ(1, bm.bmPlanes);
    EXPECT_EQ(32, bm.bmBitsPixel);
    EXPECT_EQ(nullptr, bm.bmBits);
    DeleteObject(bitmap);

    HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Tahoma");
    LOGFONTA lf;
    EXPECT_EQ(int(sizeof lf), GetObjectA(font, 0, NULL));
    ASSERT_EQ(int(sizeof lf), GetObjectA(font, sizeof lf, &lf));
    EXPECT_EQ(-20, lf.lfHeight);
    EXPECT_EQ(FW_BOLD, lf.lfWeight);
    EXPECT_EQ(TRUE, lf.lfItalic);
    EXPECT_EQ(VARIABLE_PITCH | FF_SWISS, lf.lfPitchAndFamily);
    EXPECT_STREQ("Tahoma", lf.lfFaceName);
    HFONT copy = CreateFontIndirectA(&lf);
    LOGFONTA back;
    ASSERT_EQ(int(sizeof back), GetObjectA(copy, sizeof back, &back));
    EXPECT_EQ(0, std::memcmp(&lf, &back, offsetof(LOGFONTA, lfFaceName)));
    EXPECT_STREQ(lf.lfFaceName, back.lfFaceName);
    EXPECT_EQ(nullptr, CreateFontIndirectA(NULL));

    HPEN pen = CreatePen(PS_DOT, 1, RGB(9, 8, 7));
    LOGPEN lp;
    ASSERT_EQ(int(sizeof lp), GetObjectA(pen, sizeof lp, &lp));
    EXPECT_EQ(UINT(PS_DOT), lp.lopnStyle);
    EXPECT_EQ(1, lp.lopnWidth.x);
    EXPECT_EQ(RGB(9, 8, 7), lp.lopnColor);
    // Every null pen is the stock one.
    EXPECT_EQ(GetStockObject(NULL_PEN), CreatePen(PS_NULL, 1, RGB(1, 1, 1)));

    EXPECT_EQ(0, GetObjectA(NULL, sizeof bm, &bm));
    for (HGDIOBJ h : {HGDIOBJ(font), HGDIOBJ(copy), HGDIOBJ(pen)}) DeleteObject(h);
}

TEST(GdiDc, ColoursAndModesReturnTheirPreviousValues) {
    MemoryCanvas canvas(2, 2);
    HDC dc = canvas.dc;
    EXPECT_EQ(RGB(0, 0, 0), GetTextColor(dc));
    EXPECT_EQ(RGB(255, 255, 255), GetBkColor(dc));
    EXPECT_EQ(OPAQUE, GetBkMode(dc));

    EXPECT_EQ(RGB(0, 0, 0), SetTextColor(dc, RGB(255, 204, 0)));
    EXPECT_EQ(RGB(255, 204, 0), SetTextColor(dc, RGB(1, 2, 3)));
    EXPECT_EQ(RGB(255, 255, 255), SetBkColor(dc, RGB(51, 102, 153)));
    EXPECT_EQ(RGB(51, 102, 153), GetBkColor(dc));
    EXPECT_EQ(OPAQUE, SetBkMode(dc, TRANSPARENT));
    EXPECT_EQ(TRANSPARENT, SetBkMode(dc, TRANSPARENT));

    SetLastError(0);
    EXPECT_EQ(0, SetBkMode(dc, 5));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_EQ(TRANSPARENT, GetBkMode(dc));

    EXPECT_EQ(CLR_INVALID, SetTextColor(NULL, RGB(1, 1, 1)));
    EXPECT_EQ(CLR_INVALID, SetBkColor(NULL, RGB(1, 1, 1)));
    EXPECT_EQ(0, SetBkMode(NULL, OPAQUE));
}

TEST(GdiDc, DeviceCapsDescribeA96DpiTrueColourScreen) {
    HDC dc = CreateCompatibleDC(NULL);
    EXPECT_EQ(96, GetDeviceCaps(dc, LOGPIXELSX));
    EXPECT_EQ(96, GetDeviceCaps(dc, LOGPIXELSY));
    EXPECT_EQ(1, GetDeviceCaps(dc, PLANES));
    EXPECT_EQ(32, GetDeviceCaps(dc, BITSPIXEL));
    EXPECT_GT(GetDeviceCaps(dc, HORZRES), 0);
    EXPECT_GT(GetDeviceCaps(dc, VERTRES), 0);
    DeleteDC(dc);
}
