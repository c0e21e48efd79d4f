// Font objects and text output: CreateFontA, TextOutA, ExtTextOutA,
// GetTextExtentPoint32A, GetTextMetricsA.
#include "gdi32/fonts.h"
#include "gdi32/raster.h"

#include <cstdio>
#include <cstring>

using namespace win32::gdi;

namespace {

const FontInstance* InstanceOfDc(Dc& dc) {
    Font* font = LookupFont(dc.font);
    return font ? &InstanceOf(*font) : nullptr;
}

// Glyphs are drawn in the text colour, solid or, for fonts that ask for
// anti-aliasing, blended by coverage; (x, y) is the top left of the cell.
void Draw(Dc& dc, const FontInstance& font, const LOGFONTA& lf, int x, int y, const RECT* clip, LPCSTR text, UINT c,
          const INT* dx) {
    Canvas canvas(dc);
    const uint32_t color = ToPixel(dc.textColor);
    const int baseline = y + font.metrics.tmAscent;
    auto allowed = [&](int px, int py) {
        return !clip || (px >= clip->left && px < clip->right && py >= clip->top && py < clip->bottom);
    };
    int pen = x;
    for (UINT i = 0; i < c; ++i) {
        const Glyph& g = font.GlyphFor(static_cast<unsigned char>(text[i]));
        for (int gy = 0; gy < g.height; ++gy) {
            for (int gx = 0; gx < g.width; ++gx) {
                uint8_t cover = g.coverage[size_t(gy) * size_t(g.width) + size_t(gx)];
                int px = pen + g.left + gx, py = baseline - g.top + gy;
                if (cover && allowed(px, py)) canvas.Blend(px, py, color, cover);
            }
        }
        pen += dx ? dx[i] : g.advance;
    }
    auto line = [&](int top, int thickness) {
        for (int py = top; py < top + thickness; ++py)
            for (int px = x; px < pen; ++px)
                if (allowed(px, py)) canvas.Put(px, py, color);
    };
    if (lf.lfUnderline) line(baseline + font.underlineOffset, font.underlineThickness);
    if (lf.lfStrikeOut) line(baseline - font.strikeOffset, font.underlineThickness);
}

int Extent(const FontInstance& font, LPCSTR text, UINT c, const INT* dx) {
    int width = 0;
    for (UINT i = 0; i < c; ++i) width += dx ? dx[i] : font.GlyphFor(static_cast<unsigned char>(text[i])).advance;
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
    const RECT* clip = (options & ETO_CLIPPED) ? lprect : nullptr;
    const uint32_t back = ToPixel(dc->bkColor);
    Canvas canvas(*dc);
    if ((options & ETO_OPAQUE) && lprect) canvas.Fill(*lprect, back);
    if (c == 0) return TRUE;
    if (dc->bkMode == OPAQUE) {
        RECT cell{x, y, x + Extent(instance, lpString, c, lpDx), y + instance.metrics.tmHeight};
        if (clip) cell = Intersect(cell, *clip);
        canvas.Fill(cell, back);
    }
    Draw(*dc, instance, font->log, x, y, clip, lpString, c, lpDx);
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

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
    Dc* dc = LookupDc(hdc);
    if (!dc || !lptm) return FALSE;
    const FontInstance* font = InstanceOfDc(*dc);
    if (!font) return FALSE;
    *lptm = font->metrics;
    return TRUE;
}
