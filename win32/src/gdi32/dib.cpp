// Packed DIBs into GDI bitmaps.
#include "gdi32/dib.h"

#include "gdi32/bitmap.h"

#include <bit>
#include <cstring>

namespace win32::gdi {
namespace {

uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Read16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// One channel out of a masked 32-bit pixel, scaled to 8 bits.
uint32_t Channel(uint32_t value, uint32_t mask) {
    if (!mask) return 0;
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    uint32_t v = (value & mask) >> shift;
    return bits >= 8 ? v >> (bits - 8) : (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
}

HBITMAP Invalid() {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
}

}  // namespace

HBITMAP BitmapFromDib(const uint8_t* data, size_t size) {
    if (!data || size < 40) return Invalid();
    const uint32_t headerSize = Read32(data);
    const int32_t width = int32_t(Read32(data + 4));
    const int32_t rawHeight = int32_t(Read32(data + 8));
    const uint16_t planes = Read16(data + 12);
    const uint16_t bpp = Read16(data + 14);
    const uint32_t compression = Read32(data + 16);
    const uint32_t clrUsed = Read32(data + 32);
    if (headerSize < 40 || headerSize > size || planes != 1) return Invalid();
    if (width <= 0 || width > 16384 || rawHeight == 0 || rawHeight < -16384 || rawHeight > 16384) return Invalid();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return Invalid();
    const bool masked = compression == BI_BITFIELDS;
    if (compression != BI_RGB && !(masked && bpp == 32)) return Invalid();

    size_t offset = headerSize;
    uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    if (masked) {
        // Masks follow a plain info header, or sit at the same place inside
        // a later one.
        if (headerSize == 40) offset += 12;
        if (offset > size || size < 52) return Invalid();
        for (int i = 0; i < 3; ++i) masks[i] = Read32(data + 40 + 4 * i);
    }
    size_t colours = 0;
    if (bpp <= 8) {
        colours = clrUsed ? clrUsed : (1u << bpp);
        if (colours > (1u << bpp)) return Invalid();
    }
    const uint8_t* palette = data + offset;
    if (colours * 4 > size - offset) return Invalid();
    offset += colours * 4;

    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    const size_t stride = ((size_t(width) * bpp + 31) / 32) * 4;
    if (stride * size_t(height) > size - offset) return Invalid();

    HBITMAP handle = NewBitmap(width, height, 32);
    if (!handle) return nullptr;
    Bitmap* bitmap = LookupBitmap(handle);
    const uint8_t* bits = data + offset;
    uint32_t* pixels = bitmap->surface->pixels().data();
    // The palette as pixels; indices past it are black.
    uint32_t table[256] = {};
    for (size_t i = 0; i < colours; ++i) {
        const uint8_t* q = palette + 4 * i;
        table[i] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
    }
    for (int y = 0; y < height; ++y) {
        // Rows run from the bottom up unless the height is negative.
        const uint8_t* row = bits + stride * size_t(rawHeight > 0 ? height - 1 - y : y);
        uint32_t* out = pixels + size_t(y) * size_t(width);
        switch (bpp) {
            case 1:
                for (int x = 0; x < width; ++x) out[x] = table[(row[x / 8] >> (7 - x % 8)) & 1];
                break;
            case 4:
                for (int x = 0; x < width; ++x) out[x] = table[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F];
                break;
            case 8:
                for (int x = 0; x < width; ++x) out[x] = table[row[x]];
                break;
            case 24:
                for (int x = 0; x < width; ++x, row += 3) out[x] = uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0];
                break;
            default:
                for (int x = 0; x < width; ++x) {
                    uint32_t v = Read32(row + 4 * size_t(x));
                    out[x] = Channel(v, masks[0]) << 16 | Channel(v, masks[1]) << 8 | Channel(v, masks[2]);
                }
        }
    }
    return handle;
}

}  // namespace win32::gdi
