// Block transfers and single pixels: BitBlt, PatBlt, SetPixel, GetPixel.
#include "gdi32/raster.h"

#include <vector>

namespace win32::gdi {

void Canvas::Blend(int x, int y, uint32_t pixel, unsigned coverage) {
    if (!Contains(x, y) || coverage == 0) return;
    uint32_t& d = surface_.pixels[Index(x, y)];
    if (coverage >= 255) {
        d = Fit(pixel);
        return;
    }
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        unsigned s = (pixel >> shift) & 0xFF, t = (d >> shift) & 0xFF;
        unsigned v = (s * coverage + t * (255 - coverage) + 127) / 255;
        out |= v << shift;
    }
    d = Fit(out);
}

RECT Canvas::Clipped(RECT r) const {
    RECT clip{clip_.left - origin_.x, clip_.top - origin_.y, clip_.right - origin_.x, clip_.bottom - origin_.y};
    return Intersect(r, clip);
}

void Canvas::Fill(RECT r, uint32_t pixel) {
    r = Clipped(r);
    if (IsEmpty(r)) return;
    uint32_t value = Fit(pixel);
    for (int y = r.top; y < r.bottom; ++y) std::fill_n(&surface_.pixels[Index(r.left, y)], r.right - r.left, value);
}

bool BrushPixel(const Dc& dc, uint32_t* pixel) {
    Brush* brush = LookupBrush(dc.brush);
    if (!brush || brush->style == BS_NULL) return false;
    *pixel = ToPixel(brush->color);
    return true;
}

namespace {

// A ternary raster operation applied bitwise: bit (P<<2 | S<<1 | D) of the
// code's index byte is the result for those inputs.
uint32_t Rop3(unsigned index, uint32_t p, uint32_t s, uint32_t d) {
    switch (index) {
        case 0xCC:
            return s;
        case 0xF0:
            return p;
        case 0x00:
            return 0;
        case 0xFF:
            return 0x00FFFFFF;
    }
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!(index >> i & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & 0x00FFFFFF;
}

bool UsesSource(unsigned index) {
    return ((index >> 2) ^ index) & 0x33;
}
bool UsesPattern(unsigned index) {
    return ((index >> 4) ^ index) & 0x0F;
}

// Applies a raster operation to a logical rectangle of `dst`; `source`
// gives the source pixel for a destination point, already converted to the
// destination's format.
template <class Source>
void Apply(Dc& dst, RECT r, unsigned index, uint32_t pattern, Source&& source) {
    Canvas canvas(dst);
    r = canvas.Clipped(r);
    if (IsEmpty(r)) return;
    pattern = canvas.Fit(pattern);
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            uint32_t s = 0;
            if (!source(x, y, &s)) continue;
            canvas.Put(x, y, Rop3(index, pattern, s, canvas.Get(x, y)));
        }
    }
}

bool PatternOf(const Dc& dc, unsigned index, uint32_t* pattern) {
    *pattern = 0;
    return !UsesPattern(index) || BrushPixel(dc, pattern);
}

}  // namespace
}  // namespace win32::gdi

using namespace win32::gdi;

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    Dc* dst = LookupDc(hdc);
    if (!dst) return FALSE;
    const unsigned index = (rop >> 16) & 0xFF;
    uint32_t pattern = 0;
    // A hollow brush paints no pattern.
    if (!PatternOf(*dst, index, &pattern)) return TRUE;
    if (!UsesSource(index)) {
        Apply(*dst, {x, y, x + cx, y + cy}, index, pattern, [](int, int, uint32_t*) { return true; });
        return TRUE;
    }
    Dc* src = LookupDc(hdcSrc);
    if (!src) return FALSE;
    if (cx <= 0 || cy <= 0) return TRUE;

    // Snapshot the source rectangle that exists, so that overlapping copies
    // within one surface read the old pixels.
    Canvas from(*src);
    RECT have = from.Clipped({x1, y1, x1 + cx, y1 + cy});
    if (IsEmpty(have)) return TRUE;
    const int w = have.right - have.left;
    std::vector<uint32_t> pixels(size_t(w) * size_t(have.bottom - have.top));
    for (int sy = have.top; sy < have.bottom; ++sy)
        for (int sx = have.left; sx < have.right; ++sx)
            pixels[size_t(sy - have.top) * size_t(w) + size_t(sx - have.left)] = from.Get(sx, sy);

    // Monochrome to colour: 0 bits take the text colour, 1 bits the
    // background colour of the destination. Colour to monochrome: the
    // source's background colour becomes white, everything else black.
    const bool monoToColour = src->monochrome && !dst->monochrome;
    const bool colourToMono = !src->monochrome && dst->monochrome;
    const uint32_t fore = ToPixel(dst->textColor), back = ToPixel(dst->bkColor);
    const uint32_t srcBack = ToPixel(src->bkColor);
    const int dx = x1 - x, dy = y1 - y;
    Apply(*dst, {x, y, x + cx, y + cy}, index, pattern, [&](int px, int py, uint32_t* s) {
        int sx = px + dx, sy = py + dy;
        if (sx < have.left || sx >= have.right || sy < have.top || sy >= have.bottom) return false;
        uint32_t v = pixels[size_t(sy - have.top) * size_t(w) + size_t(sx - have.left)];
        if (monoToColour) v = v ? back : fore;
        if (colourToMono) v = v == srcBack ? 0x00FFFFFF : 0;
        *s = v;
        return true;
    });
    return TRUE;
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    Dc* dc = LookupDc(hdc);
    const unsigned index = (rop >> 16) & 0xFF;
    if (!dc || UsesSource(index)) return FALSE;
    // A negative extent reaches back from (x, y), which stays included.
    if (w < 0) {
        x += w + 1;
        w = -w;
    }
    if (h < 0) {
        y += h + 1;
        h = -h;
    }
    uint32_t pattern = 0;
    if (!PatternOf(*dc, index, &pattern)) return TRUE;
    Apply(*dc, {x, y, x + w, y + h}, index, pattern, [](int, int, uint32_t*) { return true; });
    return TRUE;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
    Dc* dc = LookupDc(hdc);
    if (!dc) return COLORREF(-1);
    Canvas canvas(*dc);
    if (!canvas.Contains(x, y)) return COLORREF(-1);
    canvas.Put(x, y, ToPixel(color));
    return ToColor(canvas.Get(x, y));
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
    Dc* dc = LookupDc(hdc);
    if (!dc) return CLR_INVALID;
    Canvas canvas(*dc);
    if (!canvas.Contains(x, y)) return CLR_INVALID;
    return ToColor(canvas.Get(x, y));
}
