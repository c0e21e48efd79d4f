// Surfaces written as PNG files: what libpng reads back is the surface.
#include "gdi32/surface.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::filesystem::path TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "png-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

TEST(PngWriter, FileHoldsTheSurfaceAsEightBitRgb) {
    win32::gdi::Surface surface(7, 5, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            surface.pixels()[size_t(y) * 7 + size_t(x)] = uint32_t(x * 36) << 16 | uint32_t(y * 60) << 8 | 0x99;
    surface.pixels()[0] = 0x00FFFFFF;
    surface.pixels()[34] = 0x00010203;

    auto dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string path = (dir / "shot.png").string();
    ASSERT_TRUE(win32::gdi::WritePng(surface, path.c_str()));

    // The header: 7 x 5, bit depth 8, colour type 2 (RGB, no alpha).
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(0, png_sig_cmp(bytes.data(), 0, 8));
    EXPECT_EQ(std::string("IHDR"), std::string(bytes.begin() + 12, bytes.begin() + 16));
    EXPECT_EQ(7u, png_get_uint_32(&bytes[16]));
    EXPECT_EQ(5u, png_get_uint_32(&bytes[20]));
    EXPECT_EQ(8, bytes[24]);
    EXPECT_EQ(2, bytes[25]);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(7u * 5u * 3u, rgb.size());
    for (size_t i = 0; i < surface.pixels().size(); ++i) {
        uint32_t p = surface.pixels()[i];
        EXPECT_EQ(p, uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]) << i;
    }
    std::filesystem::remove_all(dir);
}

TEST(PngWriter, ReportsFilesItCannotWrite) {
    win32::gdi::Surface surface(2, 2);
    EXPECT_FALSE(win32::gdi::WritePng(surface, "/nonexistent-folder/shot.png"));
    EXPECT_FALSE(win32::gdi::WritePng(surface, nullptr));
    win32::gdi::Surface empty(0, 0);
    auto dir = TempDir();
    EXPECT_FALSE(win32::gdi::WritePng(empty, (dir / "empty.png").string().c_str()));
    std::filesystem::remove_all(dir);
}
