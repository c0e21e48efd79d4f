// Font objects and text output: CreateFontA, TextOutA, ExtTextOutA,
// GetTextExtentPoint32A, GetTextMetricsA.
#include "gdi32/fonts.h"
#include "gdi32/raster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace win32::gdi;

namespace {

// The characters of a kept text: short ones (a status line) inside it, so
// keeping them allocates nothing.
class KeptChars {
  public:
    KeptChars(const char* text, UINT count) : size_(count) {
        if (count > sizeof small_) {
            big_ = std::make_unique<char[]>(count);
            std::memcpy(big_.get(), text, count);
        } else if (count > 0) {
            std::memcpy(small_, text, count);
        }
    }
    std::string_view view() const { return {big_ ? big_.get() : small_, size_}; }

  private:
    UINT size_;
    char small_[48];
    std::unique_ptr<char[]> big_;
};

const FontInstance* InstanceOfDc(Dc& dc) {
    Font* font = LookupFont(dc.font);
    return font ? &InstanceOf(*font) : nullptr;
}

// Glyphs are drawn in the text colour, solid or, for fonts that ask for
// anti-aliasing, blended by coverage; (x, y) is the top left of the cell.
void Draw(Canvas& canvas, const FontInstance& font, bool underline, bool strikeOut, uint32_t color, int x, int y,
          const RECT* clip, std::string_view text, const std::vector<INT>& dx) {
    const int baseline = y + font.metrics.tmAscent;
    auto allowed = [&](int px, int py) {
        return !clip || (px >= clip->left && px < clip->right && py >= clip->top && py < clip->bottom);
    };
    // Each glyph is cut to the clip once, then drawn a row at a time.
    RECT limit = canvas.Clipped(clip ? *clip : RECT{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28});
    int pen = x;
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph& g = font.GlyphFor(static_cast<unsigned char>(text[i]));
        const int left = pen + g.left, top = baseline - g.top;
        const int x0 = std::max<int>(0, limit.left - left), x1 = std::min<int>(g.width, limit.right - left);
        const int y0 = std::max<int>(0, limit.top - top), y1 = std::min<int>(g.height, limit.bottom - top);
        for (int gy = y0; gy < y1 && x0 < x1; ++gy) {
            const uint8_t* cover = &g.coverage[size_t(gy) * size_t(g.width)];
            uint32_t* row = canvas.Row(left + x0, top + gy);
            for (int gx = x0; gx < x1; ++gx, ++row)
                if (cover[gx]) *row = canvas.Mixed(*row, color, cover[gx]);
        }
        pen += dx.empty() ? g.advance : dx[i];
    }
    auto line = [&](int top, int thickness) {
        for (int py = top; py < top + thickness; ++py)
            for (int px = x; px < pen; ++px)
                if (allowed(px, py)) canvas.Put(px, py, color);
    };
    if (underline) line(baseline + font.underlineOffset, font.underlineThickness);
    if (strikeOut) line(baseline - font.strikeOffset, font.underlineThickness);
}

// A rectangle (logical) holding every pixel the glyphs and lines of a text
// may touch, and how far the pen moves.
RECT InkBounds(const FontInstance& font, int x, int y, LPCSTR text, UINT c, const INT* dx, int* advance) {
    const int baseline = y + font.metrics.tmAscent;
    int left = x, right = x, top = y, bottom = y + int(font.metrics.tmHeight);
    int pen = x;
    if (!dx) {
        // With the pen only moving forward, the font's reach bounds the ink
        // from the advances alone.
        for (UINT i = 0; i < c; ++i) pen += font.Advance(static_cast<unsigned char>(text[i]));
        const FontInstance::Reach& reach = font.reach();
        if (reach.forward) {
            if (c > 0) {
                left = std::min(left, x + reach.left);
                right = std::max(right, pen + reach.right);
                top = std::min(top, baseline - reach.up);
                bottom = std::max(bottom, baseline + reach.down);
            }
            c = 0;
        } else {
            pen = x;
        }
    }
    for (UINT i = 0; i < c; ++i) {
        const Glyph& g = font.GlyphFor(static_cast<unsigned char>(text[i]));
        if (g.width > 0 && g.height > 0) {
            const int gl = pen + g.left, gt = baseline - g.top;
            left = std::min(left, gl);
            right = std::max(right, gl + g.width);
            top = std::min(top, gt);
            bottom = std::max(bottom, gt + g.height);
        }
        pen += dx ? dx[i] : g.advance;
    }
    *advance = pen - x;
    // Underline and strike-out run from x to the pen, below or above it.
    left = std::min(left, std::min(x, pen));
    right = std::max(right, std::max(x, pen));
    top = std::min(top, baseline - font.strikeOffset);
    bottom = std::max(bottom, baseline + font.underlineOffset + font.underlineThickness);
    return RECT{left, top, right, bottom};
}

RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

int Extent(const FontInstance& font, LPCSTR text, UINT c, const INT* dx) {
    int width = 0;
    for (UINT i = 0; i < c; ++i) width += dx ? dx[i] : font.Advance(static_cast<unsigned char>(text[i]));
    return width;
}

}  // namespace

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf) {
    if (!lplf) return nullptr;
    LOGFONTA lf = *lplf;
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Insert(std::make_unique<Font>(lf)));
}

HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                         DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                         DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName) {
    LOGFONTA lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    lf.lfItalic = BYTE(bItalic);
    lf.lfUnderline = BYTE(bUnderline);
    lf.lfStrikeOut = BYTE(bStrikeOut);
    lf.lfCharSet = BYTE(iCharSet);
    lf.lfOutPrecision = BYTE(iOutPrecision);
    lf.lfClipPrecision = BYTE(iClipPrecision);
    lf.lfQuality = BYTE(iQuality);
    lf.lfPitchAndFamily = BYTE(iPitchAndFamily);
    if (pszFaceName) std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", pszFaceName);
    return CreateFontIndirectA(&lf);
}

BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString, UINT c,
                        const INT* lpDx) {
    Dc* dc = LookupDc(hdc);
    if (!dc) return FALSE;
    if (c > 0 && !lpString) return FALSE;
    Font* font = LookupFont(dc->font);
    if (!font) return FALSE;
    const FontInstance& instance = InstanceOf(*font);

    // The text waits, with the DC's colours and font as they are now, until
    // its pixels are needed.
    struct Text {
        const FontInstance* font;
        bool underline, strikeOut, opaqueBox, opaqueCell, clipped;
        uint32_t color, back;
        int x, y;
        RECT box;
        KeptChars chars;
        std::vector<INT> dx;
    };
    Text t{&instance,
           font->log.lfUnderline != 0,
           font->log.lfStrikeOut != 0,
           (options & ETO_OPAQUE) && lprect,
           dc->bkMode == OPAQUE && c > 0,
           (options & ETO_CLIPPED) && lprect,
           ToPixel(dc->textColor),
           ToPixel(dc->bkColor),
           x,
           y,
           lprect ? *lprect : RECT{0, 0, 0, 0},
           KeptChars(lpString, c),
           lpDx ? std::vector<INT>(lpDx, lpDx + c) : std::vector<INT>()};

    int extent = 0;
    RECT ink = InkBounds(instance, x, y, lpString, c, lpDx, &extent);
    RECT cell{x, y, x + extent, y + instance.metrics.tmHeight};
    if (t.clipped) cell = Intersect(cell, t.box);
    RECT bounds = t.opaqueBox ? t.box : RECT{0, 0, 0, 0};
    if (c > 0) {
        if (t.clipped) ink = Intersect(ink, t.box);
        bounds = Union(bounds, t.opaqueCell ? Union(ink, cell) : ink);
    }
    // An opaque box that holds everything else sets every pixel of it.
    const bool opaque = t.opaqueBox && bounds.left == t.box.left && bounds.top == t.box.top &&
                        bounds.right == t.box.right && bounds.bottom == t.box.bottom;
    Defer(*dc, bounds, opaque, [t = std::move(t), cell](Canvas& canvas) {
        if (t.opaqueBox) canvas.Fill(t.box, t.back);
        if (t.chars.view().empty()) return;
        if (t.opaqueCell) canvas.Fill(cell, t.back);
        Draw(canvas, *t.font, t.underline, t.strikeOut, t.color, t.x, t.y, t.clipped ? &t.box : nullptr, t.chars.view(), t.dx);
    });
    return TRUE;
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
    if (c < 0) return FALSE;
    return ExtTextOutA(hdc, x, y, 0, nullptr, lpString, UINT(c), nullptr);
}

BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
    Dc* dc = LookupDc(hdc);
    if (!dc || c < 0 || !psizl || (c > 0 && !lpString)) return FALSE;
    const FontInstance* font = InstanceOfDc(*dc);
    if (!font) return FALSE;
    // An empty string has no extent at all, not even a height.
    if (c == 0) {
        *psizl = {0, 0};
        return TRUE;
    }
    *psizl = {Extent(*font, lpString, UINT(c), nullptr), font->metrics.tmHeight};
    return TRUE;
}

BOOL WINAPI GetTextExtentExPointA(HDC hdc, LPCSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit, LPINT lpnDx,
                                  LPSIZE lpSize) {
    Dc* dc = LookupDc(hdc);
    if (!dc || cchString < 0 || !lpSize || (cchString > 0 && !lpszString)) return FALSE;
    const FontInstance* font = InstanceOfDc(*dc);
    if (!font) return FALSE;
    // The extent of every prefix. Asked for a fit, only the prefixes within
    // nMaxExtent count and have their extents given; otherwise all do.
    int width = 0, fit = 0;
    for (int i = 0; i < cchString; ++i) {
        width += font->Advance(static_cast<unsigned char>(lpszString[i]));
        if (lpnFit && (width > nMaxExtent || fit < i)) continue;
        fit = i + 1;
        if (lpnDx) lpnDx[i] = width;
    }
    if (lpnFit) *lpnFit = fit;
    *lpSize = cchString == 0 ? SIZE{0, 0} : SIZE{width, font->metrics.tmHeight};
    return TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
    Dc* dc = LookupDc(hdc);
    if (!dc || !lptm) return FALSE;
    const FontInstance* font = InstanceOfDc(*dc);
    if (!font) return FALSE;
    *lptm = font->metrics;
    return TRUE;
}
