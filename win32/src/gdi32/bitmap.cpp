// CreateBitmap and CreateCompatibleBitmap.
#include "gdi32/bitmap.h"

#include <cstring>

namespace win32::gdi {

HBITMAP NewBitmap(int width, int height, int bitsPixel) {
    if (width == 0 || height == 0) return DefaultBitmap();
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The frame buffers of the layer keep a 32-bit word per pixel.
    if (int64_t(width) * height > (int64_t(1) << 26)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(Insert(std::make_unique<Bitmap>(width, height, bitsPixel)));
}

}  // namespace win32::gdi

using namespace win32::gdi;

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
    // Monochrome and true-colour formats only: the layer keeps no palettes.
    if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 24 && nBitCount != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP handle = NewBitmap(nWidth, nHeight, int(nBitCount));
    if (!handle || !lpBits || handle == DefaultBitmap()) return handle;
    Bitmap* bitmap = LookupBitmap(handle);
    auto* bits = static_cast<const uint8_t*>(lpBits);
    const size_t stride = ((size_t(nWidth) * nBitCount + 15) / 16) * 2;
    for (int y = 0; y < nHeight; ++y) {
        const uint8_t* row = bits + stride * size_t(y);
        uint32_t* out = &bitmap->surface->pixels()[size_t(y) * size_t(nWidth)];
        for (int x = 0; x < nWidth; ++x) {
            if (nBitCount == 1) {
                out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0x00FFFFFF : 0;
            } else {
                const uint8_t* p = row + size_t(x) * (nBitCount / 8);
                out[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        }
    }
    return handle;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    Dc* dc = LookupDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Compatible with a memory DC means the format of its current bitmap.
    Bitmap* current = dc->memory ? LookupBitmap(dc->bitmap) : nullptr;
    return NewBitmap(cx, cy, current ? current->bitsPixel : 32);
}
