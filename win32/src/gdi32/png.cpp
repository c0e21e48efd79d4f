// Surfaces as PNG files, through libpng's simplified writer.
#include "gdi32/surface.h"

#include <png.h>

#include <vector>

namespace win32::gdi {

bool WritePng(const Surface& surface, const char* path) {
    if (!path || surface.width <= 0 || surface.height <= 0) return false;
    std::vector<png_byte> rgb(size_t(surface.width) * size_t(surface.height) * 3);
    const std::vector<uint32_t>& pixels = surface.pixels();
    for (size_t i = 0; i < pixels.size() && i * 3 + 2 < rgb.size(); ++i) {
        uint32_t p = pixels[i];
        rgb[i * 3] = png_byte(p >> 16);
        rgb[i * 3 + 1] = png_byte(p >> 8);
        rgb[i * 3 + 2] = png_byte(p);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(surface.width);
    image.height = png_uint_32(surface.height);
    image.format = PNG_FORMAT_RGB;
    bool ok = png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

}  // namespace win32::gdi
