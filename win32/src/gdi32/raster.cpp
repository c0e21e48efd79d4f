// Block transfers and single pixels: BitBlt, PatBlt, SetPixel, GetPixel.
#include "gdi32/raster.h"

#include <cstring>
#include <vector>

namespace win32::gdi {

uint32_t Canvas::Mixed(uint32_t d, uint32_t pixel, unsigned coverage) const {
    if (coverage >= 255) return Fit(pixel);
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        unsigned s = (pixel >> shift) & 0xFF, t = (d >> shift) & 0xFF;
        unsigned v = (s * coverage + t * (255 - coverage) + 127) / 255;
        out |= v << shift;
    }
    return Fit(out);
}

void Canvas::Blend(int x, int y, uint32_t pixel, unsigned coverage) {
    if (!Contains(x, y) || coverage == 0) return;
    uint32_t& d = pixels_[Index(x, y)];
    d = Mixed(d, pixel, coverage);
}

RECT Canvas::Clipped(RECT r) const {
    RECT clip{clip_.left - origin_.x, clip_.top - origin_.y, clip_.right - origin_.x, clip_.bottom - origin_.y};
    return Intersect(r, clip);
}

void Canvas::Fill(RECT r, uint32_t pixel) {
    r = Clipped(r);
    if (IsEmpty(r)) return;
    Rows(r, Fit(pixel));
}

// One row is filled, the others are copies of it: a copy of memory goes at
// the speed of the memory.
void Canvas::Rows(RECT r, uint32_t value) {
    const size_t width = size_t(r.right - r.left);
    uint32_t* first = Row(r.left, r.top);
    std::fill_n(first, width, value);
    for (int y = r.top + 1; y < r.bottom; ++y) std::memcpy(Row(r.left, y), first, width * sizeof(uint32_t));
}

void Canvas::Pattern(RECT r, unsigned index, uint32_t pattern) {
    r = Clipped(r);
    if (IsEmpty(r)) return;
    pattern = Fit(pattern);
    const int width = r.right - r.left;
    // Operations that ignore the destination are one value per pixel.
    if (!UsesDestination(index)) {
        Rows(r, Fit(Rop3(index, pattern, 0, 0)));
        return;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = Row(r.left, y);
        for (int x = 0; x < width; ++x) row[x] = Fit(Rop3(index, pattern, 0, row[x]));
    }
}

bool BrushPixel(const Dc& dc, uint32_t* pixel) {
    Brush* brush = LookupBrush(dc.brush);
    if (!brush || brush->style == BS_NULL) return false;
    *pixel = ToPixel(brush->color);
    return true;
}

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
        case 0x55:
            return ~d & 0x00FFFFFF;
        case 0x5A:
            return (p ^ d) & 0x00FFFFFF;
        case 0x66:
            return (s ^ d) & 0x00FFFFFF;
        case 0x88:
            return s & d;
        case 0xEE:
            return s | d;
    }
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!(index >> i & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & 0x00FFFFFF;
}

namespace {

bool PatternOf(const Dc& dc, unsigned index, uint32_t* pattern) {
    *pattern = 0;
    return !UsesPattern(index) || BrushPixel(dc, pattern);
}

// Fills, inversions and the other operations without a source wait until
// the pixels are needed.
void KeepPattern(const Dc& dc, RECT r, unsigned index, uint32_t pattern) {
    Defer(dc, r, !UsesDestination(index), [r, index, pattern](Canvas& canvas) { canvas.Pattern(r, index, pattern); });
}

}  // namespace

bool FillWithBrush(HDC hdc, const RECT& rect, HBRUSH hbr) {
    Dc* dc = LookupDc(hdc);
    Brush* brush = LookupBrush(hbr);
    if (!dc || !brush) return false;
    if (brush->style != BS_NULL) KeepPattern(*dc, rect, 0xF0, ToPixel(brush->color));
    return true;
}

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
        KeepPattern(*dst, {x, y, x + cx, y + cy}, index, pattern);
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
        std::memcpy(&pixels[size_t(sy - have.top) * size_t(w)], from.Row(have.left, sy), size_t(w) * sizeof(uint32_t));

    // Monochrome to colour: 0 bits take the text colour, 1 bits the
    // background colour of the destination. Colour to monochrome: the
    // source's background colour becomes white, everything else black.
    const bool monoToColour = src->monochrome && !dst->monochrome;
    const bool colourToMono = !src->monochrome && dst->monochrome;
    const uint32_t fore = ToPixel(dst->textColor), back = ToPixel(dst->bkColor);
    const uint32_t srcBack = ToPixel(src->bkColor);
    const int dx = x1 - x, dy = y1 - y;

    // Only the destination pixels that have a source pixel change.
    Canvas canvas(*dst);
    RECT r = Intersect(canvas.Clipped({x, y, x + cx, y + cy}),
                       {have.left - dx, have.top - dy, have.right - dx, have.bottom - dy});
    if (IsEmpty(r)) return TRUE;
    pattern = canvas.Fit(pattern);
    const int width = r.right - r.left;
    const bool plainCopy = index == 0xCC && !monoToColour && !colourToMono;
    for (int py = r.top; py < r.bottom; ++py) {
        const uint32_t* s = &pixels[size_t(py + dy - have.top) * size_t(w) + size_t(r.left + dx - have.left)];
        uint32_t* d = canvas.Row(r.left, py);
        if (plainCopy) {
            std::memcpy(d, s, size_t(width) * sizeof(uint32_t));
            continue;
        }
        for (int i = 0; i < width; ++i) {
            uint32_t v = s[i];
            if (monoToColour) v = v ? back : fore;
            if (colourToMono) v = v == srcBack ? 0x00FFFFFF : 0;
            d[i] = canvas.Fit(Rop3(index, pattern, v, d[i]));
        }
    }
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
    KeepPattern(*dc, {x, y, x + w, y + h}, index, pattern);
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
