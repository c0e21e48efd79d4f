// The face fontconfig chose is kept in the machine folder, so that later
// processes draw text without loading fontconfig; it holds while the face
// file is unchanged.
#include "ui_run.h"

#include <sys/stat.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;

const char* const kOtherFace = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";

long long ChangeTime(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

class FontFaces : public ui_run::Scratch {
  protected:
    // The test program's window as a screenshot shows it (the program runs
    // on this test's machine).
    std::string Shot(const std::string& name) {
        ui_run::Outcome run = RunScript("screenshot " + Path(name) + "\nclick Quit\n", {"WIN32_SCREEN=640x480"});
        EXPECT_EQ(7, run.code) << run.err;
        return ui_run::Read(Path(name));
    }
    fs::path Faces() const { return fs::path(std::getenv("WIN32_ROOT")) / "font-faces"; }

    // Every kept face replaced by `file` with the change time `time`.
    void Rewrite(const std::vector<std::string>& lines, const std::string& file, long long time) {
        std::string out;
        for (const std::string& line : lines) {
            auto f = Fields(line);
            f[3] = file;
            f[7] = std::to_string(time);
            for (size_t i = 0; i < f.size(); ++i) out += (i ? "\t" : "") + f[i];
            out += "\n";
        }
        ui_run::Write(Faces(), out);
    }
};

}  // namespace

TEST_F(FontFaces, AKeptFaceIsUsedWhileItsFileIsUnchanged) {
    if (!fs::exists(kOtherFace)) GTEST_SKIP() << kOtherFace << " is not installed";
    const std::string plain = Shot("plain.png");
    ASSERT_FALSE(plain.empty());
    const auto kept = ui_run::Lines(ui_run::Read(Faces()));
    ASSERT_FALSE(kept.empty());
    for (const std::string& line : kept) {
        auto f = Fields(line);
        ASSERT_EQ(9u, f.size()) << line;
        EXPECT_TRUE(fs::exists(f[3])) << line;
        EXPECT_EQ(std::to_string(ChangeTime(f[3])), f[7]) << line;
    }

    // Another face kept with its file's time: it is what the text is drawn with.
    Rewrite(kept, kOtherFace, ChangeTime(kOtherFace));
    EXPECT_NE(plain, Shot("other.png"));
    EXPECT_NE(std::string::npos, ui_run::Read(Faces()).find(kOtherFace));

    // The file changed since it was kept: fontconfig is asked again.
    Rewrite(kept, kOtherFace, ChangeTime(kOtherFace) + 1);
    EXPECT_EQ(plain, Shot("again.png"));
    EXPECT_EQ(std::string::npos, ui_run::Read(Faces()).find(kOtherFace));

    // A damaged file is asked about again too.
    ui_run::Write(Faces(), "MS Shell Dlg\tx\n\t\t\n");
    EXPECT_EQ(plain, Shot("damaged.png"));
}
