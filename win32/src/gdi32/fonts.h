// Fonts through fontconfig and FreeType: a LOGFONTA becomes a face at a
// pixel size with Windows text metrics, and glyphs of the ANSI code page.
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace win32::gdi {

struct Font;

// A rendered character: coverage 0..255 per pixel (0 or 255 unless the font
// is anti-aliased), placed relative to the pen position on the baseline.
struct Glyph {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int advance = 0;
    std::vector<uint8_t> coverage;
};

struct FontInstance {
    TEXTMETRICA metrics{};
    // Below the baseline, in pixels.
    int underlineOffset = 1;
    int underlineThickness = 1;
    // Above the baseline.
    int strikeOffset = 3;

    // How far the ink of the glyphs used so far reaches from the pen (left,
    // and right of its next position) and from the baseline (up and down).
    struct Reach {
        int left = 0;
        int right = 0;
        int up = 0;
        int down = 0;
        // Whether every advance so far was forward.
        bool forward = true;
    };

    virtual ~FontInstance() = default;
    // Rendered on first use, then found in one step.
    const Glyph& GlyphFor(unsigned char c) const {
        const Glyph* g = known_[c];
        return g ? *g : Learn(c);
    }
    // A glyph's advance alone, from a small table: measuring a text touches
    // a few cache lines instead of every glyph.
    int Advance(unsigned char c) const {
        const int a = advances_[c];
        return a != kUnknown ? a : Learn(c).advance;
    }
    // Holds for every character given so far, by GlyphFor or Advance.
    const Reach& reach() const { return reach_; }

  protected:
    // The glyph of a character; it lives as long as the instance.
    virtual const Glyph& Render(unsigned char c) const = 0;

  private:
    const Glyph& Learn(unsigned char c) const {
        const Glyph& g = Render(c);
        known_[c] = &g;
        advances_[c] = int16_t(std::clamp(g.advance, -32767, 32767));
        if (advances_[c] != g.advance) advances_[c] = kUnknown;  // too far to keep; asked each time
        if (g.width > 0 && g.height > 0) {
            reach_.left = std::min(reach_.left, g.left);
            reach_.right = std::max(reach_.right, g.left + g.width - g.advance);
            reach_.up = std::max(reach_.up, g.top);
            reach_.down = std::max(reach_.down, g.height - g.top);
        }
        if (g.advance < 0) reach_.forward = false;
        return g;
    }

    static constexpr int16_t kUnknown = INT16_MIN;
    mutable std::array<const Glyph*, 256> known_{};
    mutable std::array<int16_t, 256> advances_ = [] {
        std::array<int16_t, 256> a;
        a.fill(kUnknown);
        return a;
    }();
    mutable Reach reach_;
};

// The instance a font object draws with; fonts that ask for the same face
// and size share one. Never null: fontconfig always finds some face.
const FontInstance& InstanceOf(Font& font);

}  // namespace win32::gdi
