// Pixels of a DC's target: colour conversion, clipping, raster operations.
#pragma once

#include "gdi32/objects.h"

#include <algorithm>
#include <cstdint>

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

// What a DC draws into. Coordinates are logical (the DC's own); the canvas
// adds the origin and clips.
class Canvas {
  public:
    explicit Canvas(const Dc& dc)
        : surface_(*dc.surface),
          origin_(dc.origin),
          clip_(Intersect(dc.clip, {0, 0, dc.surface->width, dc.surface->height})),
          mono_(dc.monochrome) {}

    bool Contains(int x, int y) const {
        x += origin_.x;
        y += origin_.y;
        return x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom;
    }
    // The pixel a colour becomes on this target.
    uint32_t Fit(uint32_t pixel) const { return mono_ ? Mono(pixel) : pixel & 0x00FFFFFF; }
    uint32_t Get(int x, int y) const { return surface_.pixels[Index(x, y)]; }
    void Put(int x, int y, uint32_t pixel) {
        if (Contains(x, y)) surface_.pixels[Index(x, y)] = Fit(pixel);
    }
    // Mixes `pixel` into the target with coverage 0..255.
    void Blend(int x, int y, uint32_t pixel, unsigned coverage);
    // Fills a logical rectangle (right and bottom excluded).
    void Fill(RECT r, uint32_t pixel);
    // A logical rectangle cut to the clip, still logical.
    RECT Clipped(RECT r) const;
    bool monochrome() const { return mono_; }

  private:
    size_t Index(int x, int y) const { return size_t(y + origin_.y) * size_t(surface_.width) + size_t(x + origin_.x); }

    Surface& surface_;
    POINT origin_;
    RECT clip_;
    bool mono_;
};

// The brush colour of a DC as a pixel, or nothing for a hollow brush.
bool BrushPixel(const Dc& dc, uint32_t* pixel);

}  // namespace win32::gdi
