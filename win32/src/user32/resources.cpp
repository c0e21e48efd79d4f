// LoadBitmapA, and LoadIconA for the program's own icons: bitmaps and icon
// groups from the program's resources.
#include "user32/resources.h"

#include "gdi32/dib.h"
#include "kernel32/module.h"
#include "kernel32/resources.h"

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace win32::user32 {
namespace {

// An icon image: BGRA pixels, top row first, and whether they carry alpha;
// without alpha, the AND mask says which pixels are transparent.
struct IconImage {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::vector<uint32_t> pixels;
    std::vector<bool> transparent;
};

uint32_t Dword(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

WORD Word(const uint8_t* p) {
    return WORD(p[0] | p[1] << 8);
}

bool DecodePng(std::span<const uint8_t> data, IconImage& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
    image.format = PNG_FORMAT_BGRA;
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.resize(size_t(out.width) * out.height);
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    out.alpha = true;
    out.transparent.assign(out.pixels.size(), false);
    return true;
}

// An icon image as RT_ICON holds it: a DIB of twice the height (the colour
// rows, then the 1-bit AND mask), or a PNG.
bool DecodeIcon(std::span<const uint8_t> data, IconImage& out) {
    if (data.size() >= 8 && std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(data, out);
    if (data.size() < 40) return false;
    const uint8_t* p = data.data();
    uint32_t headerSize = Dword(p);
    auto width = int32_t(Dword(p + 4));
    auto height = int32_t(Dword(p + 8)) / 2;
    WORD bits = Word(p + 14);
    uint32_t compression = Dword(p + 16);
    uint32_t used = Dword(p + 32);
    if (headerSize < 40 || headerSize > data.size() || width <= 0 || height <= 0 || width > 1024 || height > 1024 ||
        compression != 0 || !(bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32))
        return false;
    size_t colours = bits <= 8 ? (used ? used : 1u << bits) : 0;
    if (colours > 256) return false;
    size_t palette = headerSize;
    size_t xorAt = palette + colours * 4;
    size_t xorStride = ((size_t(width) * bits + 31) / 32) * 4;
    size_t andAt = xorAt + xorStride * height;
    size_t andStride = ((size_t(width) + 31) / 32) * 4;
    if (andAt + andStride * height > data.size()) return false;
    out.width = width;
    out.height = height;
    out.alpha = false;
    out.pixels.assign(size_t(width) * height, 0);
    out.transparent.assign(out.pixels.size(), false);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = p + xorAt + xorStride * (height - 1 - y);
        const uint8_t* mask = p + andAt + andStride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint32_t c;
            if (bits == 32) {
                c = Dword(row + x * 4);
            } else if (bits == 24) {
                c = 0xFF000000u | uint32_t(row[x * 3]) | uint32_t(row[x * 3 + 1]) << 8 | uint32_t(row[x * 3 + 2]) << 16;
            } else {
                size_t bit = size_t(x) * bits;
                unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= colours) index = 0;
                c = 0xFF000000u | (Dword(p + palette + index * 4) & 0xFFFFFFu);
            }
            size_t i = size_t(y) * width + x;
            out.pixels[i] = c;
            out.transparent[i] = (mask[x / 8] >> (7 - x % 8)) & 1;
            if (bits == 32 && (c >> 24)) out.alpha = true;
        }
    }
    return true;
}

// Loaded icons, by their group resource, for the life of the process.
std::map<const void*, std::unique_ptr<IconImage>>& Icons() {
    static auto* icons = new std::map<const void*, std::unique_ptr<IconImage>>;
    return *icons;
}

const IconImage* ImageOf(HICON icon) {
    for (const auto& [group, image] : Icons())
        if (image.get() == reinterpret_cast<const IconImage*>(icon)) return image.get();
    return nullptr;
}

}  // namespace

HICON LoadResourceIcon(HINSTANCE instance, LPCSTR name) {
    HRSRC group = FindResourceA(instance, name, RT_GROUP_ICON);
    if (!group) return nullptr;
    auto& icons = Icons();
    if (auto known = icons.find(group); known != icons.end()) return reinterpret_cast<HICON>(known->second.get());
    // The group: a header (reserved, type 1, count) and 14-byte entries of
    // width, height, colours, reserved, planes, bits, size and RT_ICON id.
    auto* dir = static_cast<const uint8_t*>(LockResource(LoadResource(instance, group)));
    DWORD size = SizeofResource(instance, group);
    if (size < 6 || Word(dir + 2) != 1 || size < 6 + 14u * Word(dir + 4)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // The entry nearest the icon size, then the one with the most colours.
    const int wanted = GetSystemMetrics(SM_CXICON);
    int best = -1;
    long bestScore = 0;
    for (int i = 0; i < Word(dir + 4); ++i) {
        const uint8_t* e = dir + 6 + 14 * i;
        int width = e[0] ? e[0] : 256;
        long score = long(std::abs(width - wanted)) * 1000 - Word(e + 6);
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (best < 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HRSRC entry = FindResourceA(instance, MAKEINTRESOURCE(Word(dir + 6 + 14 * best + 12)), RT_ICON);
    if (!entry) return nullptr;
    auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(instance, entry)));
    auto image = std::make_unique<IconImage>();
    if (!DecodeIcon(std::span<const uint8_t>(bytes, SizeofResource(instance, entry)), *image)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    HICON handle = reinterpret_cast<HICON>(image.get());
    icons.emplace(group, std::move(image));
    return handle;
}

bool DrawResourceIcon(HDC dc, int x, int y, HICON icon, int size) {
    const IconImage* image = ImageOf(icon);
    if (!image) return false;
    for (int dy = 0; dy < size; ++dy) {
        for (int dx = 0; dx < size; ++dx) {
            size_t i = size_t(dy * image->height / size) * image->width + size_t(dx * image->width / size);
            uint32_t c = image->pixels[i];
            unsigned a = image->alpha ? c >> 24 : (image->transparent[i] ? 0 : 255);
            if (a == 0) continue;
            unsigned r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (a < 255) {
                COLORREF under = GetPixel(dc, x + dx, y + dy);
                r = (r * a + GetRValue(under) * (255 - a) + 127) / 255;
                g = (g * a + GetGValue(under) * (255 - a) + 127) / 255;
                b = (b * a + GetBValue(under) * (255 - a) + 127) / 255;
            }
            SetPixel(dc, x + dx, y + dy, RGB(r, g, b));
        }
    }
    return true;
}

}  // namespace win32::user32

HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) {
    if (!lpBitmapName) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // A null instance asks for the system's bitmaps, which the layer does not
    // have; the program is the only module with resources.
    if (!hInstance) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HRSRC resource = FindResourceA(hInstance, lpBitmapName, RT_BITMAP);
    if (!resource) return nullptr;
    return win32::gdi::BitmapFromDib(static_cast<const uint8_t*>(LockResource(LoadResource(hInstance, resource))),
                                     SizeofResource(hInstance, resource));
}
