// Surfaces as PNG files through libpng, compressed for speed: screenshots
// are taken while a program runs and are mostly flat colour.
#include "gdi32/surface.h"

#include "machine/held_changes.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace win32::gdi {
namespace {

// A failed write is the caller's to report, in its own words: libpng's
// default handlers would print their own lines on stderr.
[[noreturn]] void Failed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void Warned(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(const Surface& surface, const char* path) {
    machine::SaveHeldChanges();
    if (!path || surface.width <= 0 || surface.height <= 0) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "wb"), std::fclose);
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Failed, Warned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    const std::vector<uint32_t>& pixels = surface.pixels();
    std::vector<png_byte> row(size_t(surface.width) * 3);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(surface.width), png_uint_32(surface.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int y = 0; y < surface.height; ++y) {
        const uint32_t* in = &pixels[size_t(y) * size_t(surface.width)];
        for (int x = 0; x < surface.width; ++x) {
            row[size_t(x) * 3] = png_byte(in[x] >> 16);
            row[size_t(x) * 3 + 1] = png_byte(in[x] >> 8);
            row[size_t(x) * 3 + 2] = png_byte(in[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(file.get()) == 0 && !std::ferror(file.get());
}

}  // namespace win32::gdi
