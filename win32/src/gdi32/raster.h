// Pixels of a DC's target: colour conversion, clipping, raster operations.
#pragma once

#include "gdi32/objects.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace win32::gdi {

// COLORREF is 0x00BBGGRR, surface pixels are 0x00RRGGBB.
inline uint32_t ToPixel(COLORREF c) {
    return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ToColor(uint32_t p) {
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// The nearer of black and white, as a colour lands on a monochrome bitmap.
inline uint32_t Mono(uint32_t p) {
    int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    int toBlack = r * r + g * g + b * b;
    int toWhite = (255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b);
    return toWhite < toBlack ? 0x00FFFFFF : 0;
}

inline RECT Intersect(const RECT& a, const RECT& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
inline bool IsEmpty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// Where a DC draws: its origin, its clip cut to the surface (surface
// coordinates) and whether the target is monochrome.
struct Target {
    POINT origin;
    RECT clip;
    bool mono;
};
inline Target TargetOf(const Dc& dc) {
    return {dc.origin, Intersect(dc.clip, {0, 0, dc.surface->width, dc.surface->height}), dc.monochrome};
}

// What a DC draws into. Coordinates are logical (the DC's own); the canvas
// adds the origin and clips.
class Canvas {
  public:
    // Draws at once, after whatever waits on the surface.
    explicit Canvas(const Dc& dc) : Canvas(TargetOf(dc), dc.surface->pixels().data(), dc.surface->width) {}
    // Renders a kept drawing of a DC with that target.
    Canvas(Surface& surface, const Target& target) : Canvas(target, surface.raw(), surface.width) {}

    bool Contains(int x, int y) const {
        x += origin_.x;
        y += origin_.y;
        return x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom;
    }
    // The pixel a colour becomes on this target.
    uint32_t Fit(uint32_t pixel) const { return mono_ ? Mono(pixel) : pixel & 0x00FFFFFF; }
    uint32_t Get(int x, int y) const { return pixels_[Index(x, y)]; }
    void Put(int x, int y, uint32_t pixel) {
        if (Contains(x, y)) pixels_[Index(x, y)] = Fit(pixel);
    }
    // Mixes `pixel` into the target with coverage 0..255.
    void Blend(int x, int y, uint32_t pixel, unsigned coverage);
    // What `pixel` with coverage 0..255 over `under` becomes on this target.
    uint32_t Mixed(uint32_t under, uint32_t pixel, unsigned coverage) const;
    // Fills a logical rectangle (right and bottom excluded).
    void Fill(RECT r, uint32_t pixel);
    // A raster operation without a source on a logical rectangle, a row at a time.
    void Pattern(RECT r, unsigned rop3, uint32_t pattern);
    // The start of row y of the target, at logical x.
    uint32_t* Row(int x, int y) { return &pixels_[Index(x, y)]; }
    // A logical rectangle cut to the clip, still logical.
    RECT Clipped(RECT r) const;
    bool monochrome() const { return mono_; }

  private:
    // Fills a clipped rectangle (surface rows, logical coordinates) with a fitted value.
    void Rows(RECT r, uint32_t value);
    Canvas(const Target& t, uint32_t* pixels, int width)
        : pixels_(pixels), width_(width), origin_(t.origin), clip_(t.clip), mono_(t.mono) {}
    size_t Index(int x, int y) const { return size_t(y + origin_.y) * size_t(width_) + size_t(x + origin_.x); }

    uint32_t* pixels_;
    int width_;
    POINT origin_;
    RECT clip_;
    bool mono_;
};

// Keeps a drawing of a DC until its pixels are needed: `bounds` (logical)
// holds what it may change; `opaque` says it does not read those pixels.
// `draw` gets a canvas onto the DC's target as it is now.
template <class Draw>
void Defer(const Dc& dc, RECT bounds, bool opaque, Draw&& draw) {
    const Target target = TargetOf(dc);
    bounds = Intersect({bounds.left + target.origin.x, bounds.top + target.origin.y, bounds.right + target.origin.x,
                        bounds.bottom + target.origin.y},
                       target.clip);
    if (IsEmpty(bounds)) return;
    dc.surface->Defer(bounds, opaque, Drawing([target, draw = std::forward<Draw>(draw)](Surface& surface) mutable {
                          Canvas canvas(surface, target);
                          draw(canvas);
                      }));
}

// The result of a ternary raster operation, bit by bit.
uint32_t Rop3(unsigned index, uint32_t p, uint32_t s, uint32_t d);
// Whether an operation reads the source, the pattern, the destination.
inline bool UsesSource(unsigned index) {
    return ((index >> 2) ^ index) & 0x33;
}
inline bool UsesPattern(unsigned index) {
    return ((index >> 4) ^ index) & 0x0F;
}
inline bool UsesDestination(unsigned index) {
    return ((index >> 1) ^ index) & 0x55;
}

// The brush colour of a DC as a pixel, or nothing for a hollow brush.
bool BrushPixel(const Dc& dc, uint32_t* pixel);

}  // namespace win32::gdi
