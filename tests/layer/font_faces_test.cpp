// The face fontconfig chose is kept in the machine folder and in the user's
// cache folder, so that later processes, on this machine or a fresh one,
// draw text without loading fontconfig; it holds while the face file and
// fontconfig's configuration are unchanged.
#include "ui_run.h"

#include <sys/stat.h>

#include <glob.h>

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
    std::string Shot(const std::string& name, std::vector<std::string> env = {}, std::string* err = nullptr) {
        env.push_back("WIN32_SCREEN=640x480");
        ui_run::Outcome run = RunScript("screenshot " + Path(name) + "\nclick Quit\n", env);
        EXPECT_EQ(7, run.code) << run.err;
        if (err) *err = run.err;
        return ui_run::Read(Path(name));
    }
    fs::path Faces() const { return fs::path(std::getenv("WIN32_ROOT")) / "font-faces"; }
    fs::path UserFaces() const { return fs::path(std::getenv("XDG_CACHE_HOME")) / "win32" / "font-faces"; }

    // Every kept face replaced by `file` with the change time `time`.
    void Rewrite(const std::vector<std::string>& lines, const std::string& file, long long time,
                 const fs::path& list) {
        std::string out;
        for (const std::string& line : lines) {
            auto f = Fields(line);
            f[3] = file;
            f[7] = std::to_string(time);
            for (size_t i = 0; i < f.size(); ++i) out += (i ? "\t" : "") + f[i];
            out += "\n";
        }
        ui_run::Write(list, out);
    }
    void Rewrite(const std::vector<std::string>& lines, const std::string& file, long long time) {
        Rewrite(lines, file, time, Faces());
    }

    // The libraries a run with LD_DEBUG=files into `debug` loaded.
    static std::string Loaded(const std::string& debug) {
        std::string names;
        glob_t found{};
        if (glob((debug + ".*").c_str(), 0, nullptr, &found) == 0)
            for (size_t i = 0; i < found.gl_pathc; ++i)
                for (const std::string& line : ui_run::Lines(ui_run::Read(found.gl_pathv[i])))
                    if (size_t at = line.find("file="); at != std::string::npos) names += line.substr(at) + "\n";
        globfree(&found);
        return names;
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

TEST_F(FontFaces, AFreshMachineFindsTheUsersKeptFacesWithoutFontconfig) {
    // A first run asks fontconfig and keeps its answers in the user's list.
    const std::string plain = Shot("first.png");
    ASSERT_FALSE(plain.empty());
    const auto kept = ui_run::Lines(ui_run::Read(UserFaces()));
    ASSERT_FALSE(kept.empty());
    for (const std::string& line : kept) ASSERT_EQ(9u, Fields(line).size()) << line;

    struct Case {
        const char* what;
        std::vector<std::string> env;
        bool faceFileChanged;
        bool fontconfigLoaded;
    };
    const Case cases[] = {
        {"the kept answers", {}, false, false},
        {"a face file changed since", {}, true, true},
        {"fontconfig pointed at another configuration", {"FONTCONFIG_FILE=/etc/fonts/fonts.conf"}, false, true},
        {"no user cache folder can be made", {"XDG_CACHE_HOME=" + Path("a-file")}, false, true},
    };
    ui_run::Write(Path("a-file"), "not a folder");
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++run;
        if (c.faceFileChanged) {
            const auto lines = ui_run::Lines(ui_run::Read(UserFaces()));
            ASSERT_FALSE(lines.empty());
            const std::string file = Fields(lines[0])[3];
            Rewrite(lines, file, ChangeTime(file) + 1, UserFaces());
        }
        std::string debug = Path("ld-" + std::to_string(run));
        std::vector<std::string> env = c.env;
        env.push_back("WIN32_ROOT=" + Path("machine-" + std::to_string(run)));
        env.push_back("LD_DEBUG=files");
        env.push_back("LD_DEBUG_OUTPUT=" + debug);
        std::string err;
        EXPECT_EQ(plain, Shot("shot-" + std::to_string(run) + ".png", env, &err));
        EXPECT_EQ("", err);
        const std::string loaded = Loaded(debug);
        ASSERT_NE(std::string::npos, loaded.find("libc.so")) << loaded;
        EXPECT_EQ(c.fontconfigLoaded, loaded.find("fontconfig") != std::string::npos) << loaded;
        // What fontconfig answered again is kept again, with the face file's time.
        if (c.faceFileChanged) {
            for (const std::string& line : ui_run::Lines(ui_run::Read(UserFaces())))
                EXPECT_EQ(std::to_string(ChangeTime(Fields(line)[3])), Fields(line)[7]) << line;
        }
    }
}
