// Screenshots: the whole emulated screen as the user sees it, read back
// from the PNG files a script wrote.
#include <windows.h>

#include "ui_run.h"

#include <png.h>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    COLORREF At(int x, int y) const {
        const unsigned char* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return RGB(p[0], p[1], p[2]);
    }
};

Picture Load(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        picture.width = int(image.width);
        picture.height = int(image.height);
    }
    return picture;
}

const COLORREF kDesktop = RGB(0, 128, 128);
const COLORREF kFace = RGB(192, 192, 192);
const COLORREF kBlack = RGB(0, 0, 0);

bool Bluish(COLORREF c) {
    return GetBValue(c) > GetRValue(c) + 60 && GetBValue(c) > GetGValue(c) + 40;
}

class UiScreenshot : public ui_run::Scratch {};

}  // namespace

TEST_F(UiScreenshot, ShowsTheDesktopAndTheWindowWithItsFrameAndControls) {
    ui_run::Outcome run = RunScript("screenshot " + Path("idle.png") + "\nclick Quit\n", {"WIN32_SCREEN=640x480"});
    ASSERT_EQ(7, run.code) << run.err;
    Picture shot = Load(Path("idle.png"));
    ASSERT_EQ(640, shot.width);
    ASSERT_EQ(480, shot.height);
    EXPECT_EQ(kDesktop, shot.At(0, 0));
    EXPECT_EQ(kDesktop, shot.At(639, 479));
    EXPECT_EQ(kDesktop, shot.At(99, 100));
    // The window at (100, 80), 306 x 130: its raised dialog frame, its
    // active caption, then the client area with the controls.
    EXPECT_EQ(kFace, shot.At(100, 100)) << "outer ring";
    EXPECT_EQ(RGB(255, 255, 255), shot.At(101, 100)) << "inner ring";
    EXPECT_EQ(RGB(64, 64, 64), shot.At(405, 100)) << "dark outer ring at the right";
    EXPECT_EQ(RGB(0, 0, 128), shot.At(103, 90)) << "the caption starts navy";
    EXPECT_TRUE(Bluish(shot.At(300, 90)));
    int client = 80 + 3 + 19;
    EXPECT_EQ(kFace, shot.At(108, client + 55));
    // The label's sunken edge, and the default button's black frame.
    EXPECT_EQ(RGB(128, 128, 128), shot.At(113, client + 10));
    EXPECT_EQ(RGB(255, 255, 255), shot.At(392, client + 49));
    for (int y = client + 72; y < client + 91; ++y) EXPECT_EQ(kBlack, shot.At(113, y)) << y;
}

TEST_F(UiScreenshot, AMessageBoxIsOnTopOfItsOwner) {
    // On a small screen the centred box covers part of the window.
    ui_run::Outcome run =
        RunScript("click Ask\nscreenshot " + Path("box.png") + "\nanswer No\nclick Quit\n", {"WIN32_SCREEN=500x300"});
    ASSERT_EQ(7, run.code) << run.err;
    Picture shot = Load(Path("box.png"));
    ASSERT_EQ(500, shot.width);
    // The owner lost its active caption to the box.
    EXPECT_EQ(RGB(128, 128, 128), shot.At(103, 90));
    // Up from the middle of the screen: the box's face, then its caption
    // bar, inside what would otherwise be the owner's client area.
    EXPECT_EQ(kFace, shot.At(250, 150));
    int captionRow = -1;
    for (int y = 150; y > 100 && captionRow < 0; --y)
        if (Bluish(shot.At(250, y))) captionRow = y;
    ASSERT_GT(captionRow, 100) << "no caption bar above the middle of the box";
    EXPECT_TRUE(Bluish(shot.At(175, captionRow)));
    // Its question icon: blue on white, left of the text.
    int white = 0, blue = 0;
    for (int y = captionRow + 8; y < captionRow + 50; ++y)
        for (int x = 150; x < 250; ++x) {
            white += shot.At(x, y) == RGB(255, 255, 255);
            blue += Bluish(shot.At(x, y));
        }
    EXPECT_GT(white, 100);
    EXPECT_GT(blue, 10);
}
