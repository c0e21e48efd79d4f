// Fonts through fontconfig and FreeType: a LOGFONTA becomes a face at a
// pixel size with Windows text metrics, and glyphs of the ANSI code page.
#pragma once

#include <windows.h>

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

    virtual ~FontInstance() = default;
    virtual const Glyph& GlyphFor(unsigned char c) const = 0;
};

// The instance a font object draws with; fonts that ask for the same face
// and size share one. Never null: fontconfig always finds some face.
const FontInstance& InstanceOf(Font& font);

}  // namespace win32::gdi
