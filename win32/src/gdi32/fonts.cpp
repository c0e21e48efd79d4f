// Face matching with fontconfig, sizes, metrics and glyphs with FreeType.
#include "gdi32/fonts.h"

#include "gdi32/font_match.h"
#include "gdi32/objects.h"
#include "machine/code_page.h"
#include "machine/host_module.h"
#include "machine/root.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace win32::gdi {
namespace {

constexpr BYTE kClearTypeQuality = 5;

// Font units at an em of `em64` 64ths of a pixel, rounded to pixels.
int Scale(long units, int64_t em64, int upem) {
    int64_t d = int64_t(upem) * 64;
    int64_t v = int64_t(units) * em64;
    return int(v >= 0 ? (v + d / 2) / d : -((-v + d / 2) / d));
}

bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// The families to ask fontconfig for. The dialog faces of Windows are
// virtual names; they stand for a sans face of Tahoma's or Arial's build.
std::vector<std::string> Families(const char* face) {
    static const char* const kDialogNames[] = {"",       "MS Shell Dlg", "MS Shell Dlg 2",      "MS Sans Serif",
                                               "System", "Helv",         "Microsoft Sans Serif"};
    for (const char* name : kDialogNames)
        if (SameName(face, name))
            return {"Tahoma", "Microsoft Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans", "sans-serif"};
    return {face, "sans-serif"};
}

using Match = FontMatch;

// When a file last changed, to the nanosecond; zero when it is not there.
long long ChangeTime(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// Makes a folder of the user's that may be missing, private as a cache
// folder is; false when it is not there afterwards.
bool EnsureFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    struct stat st;
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The list of faces in the user's host cache folder ($XDG_CACHE_HOME, else
// ~/.cache): a fresh machine finds its faces there without fontconfig.
// Empty when the user has no such folder.
std::string UserFaceList(bool create) {
    std::string base;
    // A relative XDG_CACHE_HOME counts as unset.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.cache";
    else
        return {};
    std::string folder = base + "/win32";
    if (create && !(EnsureFolder(base) && EnsureFolder(folder))) return {};
    return folder + "/font-faces";
}

// What fontconfig answered, kept in a file so that later processes find
// their faces without loading fontconfig's configuration: one list in the
// machine folder, one in the user's cache folder. An answer holds while its
// face file is unchanged and fontconfig's configuration and cache folders
// are too (a font installed or a rule added changes them).
class FaceCache {
  public:
    using Key = std::tuple<std::string, int, bool>;
    // Where the list is; empty for none. Asked once, on first use, and
    // again with `create` before the first write.
    using Locate = std::string (*)(bool create);

    explicit FaceCache(Locate locate) : locate_(locate) {}

    bool Find(const Key& key, Match& m) {
        Load();
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.stamp != Stamp() || it->second.fileTime == 0 ||
            it->second.fileTime != ChangeTime(it->second.match.file.c_str()))
            return false;
        m = it->second.match;
        return true;
    }

    // Whether the list has an answer for key, valid or not.
    bool Holds(const Key& key) {
        Load();
        return entries_.count(key) != 0;
    }

    void Keep(const Key& key, const Match& m) {
        Load();
        // Names that would break a line of the file are not kept.
        const std::string& face = std::get<0>(key);
        if (m.file.empty() || face.find_first_of("\t\n") != std::string::npos ||
            m.file.find_first_of("\t\n") != std::string::npos)
            return;
        entries_[key] = Entry{m, ChangeTime(m.file.c_str()), Stamp()};
        if (!writable_) {
            writable_ = true;
            path_ = locate_(true);
        }
        if (path_.empty()) return;
        std::string out;
        for (const auto& [k, e] : entries_) {
            for (const std::string& field :
                 {std::get<0>(k), std::to_string(std::get<1>(k)), std::to_string(std::get<2>(k)), e.match.file,
                  std::to_string(e.match.index), std::to_string(e.match.embolden), std::to_string(e.match.oblique),
                  std::to_string(e.fileTime)}) {
                out += field;
                out += '\t';
            }
            out += std::to_string(e.stamp);
            out += '\n';
        }
        // Another process may write at the same time: each writes a whole
        // file of its own and renames it into place. A list that cannot be
        // written is not kept, silently.
        std::string temp = path_ + "." + std::to_string(getpid());
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return;
        std::string_view rest(out);
        while (!rest.empty()) {
            ssize_t n = write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            rest.remove_prefix(size_t(n));
        }
        if (close(fd) != 0 || !rest.empty() || rename(temp.c_str(), path_.c_str()) != 0) unlink(temp.c_str());
    }

  private:
    struct Entry {
        Match match;
        long long fileTime = 0;
        long long stamp = 0;
    };

    // What fontconfig's answers depend on besides the face files: its
    // configuration, the system's and the user's font caches (fc-cache
    // renews them when fonts come or go), and the variables that point it
    // elsewhere.
    static long long Stamp() {
        static const long long stamp = [] {
            std::string userCache;
            if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
                userCache = std::string(xdg) + "/fontconfig";
            else if (const char* home = std::getenv("HOME"); home && *home)
                userCache = std::string(home) + "/.cache/fontconfig";
            std::string where;
            for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
                const char* value = std::getenv(name);
                where += value ? value : "";
                where += '\n';
            }
            uint64_t h = std::hash<std::string>()(where);
            for (const std::string& path : {std::string("/etc/fonts/conf.d"), std::string("/etc/fonts/fonts.conf"),
                                            std::string("/var/cache/fontconfig"), userCache})
                h = h * 1000003 ^ uint64_t(ChangeTime(path.c_str()));
            return (long long)h;
        }();
        return stamp;
    }

    void Load() {
        if (loaded_) return;
        loaded_ = true;
        path_ = locate_(false);
        if (path_.empty()) return;
        std::string text;
        if (int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
                if (n > 0) text.append(buffer, size_t(n));
            close(fd);
        }
        std::string_view rest(text);
        while (!rest.empty()) {
            size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            // Nine fields; the last takes the rest of the line.
            std::string_view f[9];
            size_t count = 0;
            for (; count < 8; ++count) {
                size_t tab = line.find('\t');
                if (tab == std::string_view::npos) break;
                f[count] = line.substr(0, tab);
                line.remove_prefix(tab + 1);
            }
            f[8] = line;
            long long bold, index, fileTime, stamp;
            // A damaged line is asked of fontconfig again.
            if (count < 8 || !Number(f[1], bold) || !Number(f[4], index) || !Number(f[7], fileTime) ||
                !Number(f[8], stamp))
                continue;
            entries_[Key{std::string(f[0]), int(bold), f[2] == "1"}] =
                Entry{Match{std::string(f[3]), int(index), f[5] == "1", f[6] == "1"}, fileTime, stamp};
        }
    }

    // The number a field starts with.
    static bool Number(std::string_view field, long long& value) {
        auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        (void)end;
        return error == std::errc();
    }

    Locate locate_;
    bool loaded_ = false;
    bool writable_ = false;  // path_ was asked for with create
    std::string path_;
    std::map<Key, Entry> entries_;
};

std::string MachineFaceList(bool) {
    auto root = machine::Root();
    return root ? (*root / "font-faces").string() : std::string();
}

class FreeTypeInstance;

// Fontconfig, FreeType and every face, size and glyph made so far. Leaked,
// as the rest of GDI's state.
struct FontSystem {
    FT_Library library = nullptr;
    // Fontconfig is loaded only for a face neither list knows.
    bool fontconfigTried = false;
    MatchFontFunction* fontconfig = nullptr;
    std::string fontconfigWhy;  // why the module could not be loaded
    FaceCache machineFaces{MachineFaceList};
    FaceCache userFaces{UserFaceList};
    std::map<std::tuple<std::string, int, bool>, Match> matches;
    std::map<std::pair<std::string, int>, FT_Face> faces;
    std::map<std::string, std::unique_ptr<FontInstance>> instances;

    FontSystem() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }

    // The fontconfig module's matching, loaded only for a face the cache
    // does not know; null when it cannot be loaded.
    MatchFontFunction* Fontconfig() {
        if (!fontconfigTried)
            fontconfig = reinterpret_cast<MatchFontFunction*>(
                machine::HostModuleEntry("libwin32-fontconfig.so", "win32_match_font", fontconfigWhy));
        fontconfigTried = true;
        return fontconfig;
    }

    Match Find(const LOGFONTA& lf) {
        const bool bold = lf.lfWeight >= FW_SEMIBOLD;
        const bool italic = lf.lfItalic != 0;
        std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
        auto key = std::make_tuple(face, bold ? 1 : 0, italic);
        if (auto it = matches.find(key); it != matches.end()) return it->second;

        // The machine's own list first, then the user's. A stale answer in
        // the machine's list is mended from the user's, so none is left
        // behind; a machine without one gets none, as it needs none.
        Match m;
        bool kept = machineFaces.Find(key, m);
        if (!kept && userFaces.Find(key, m)) {
            kept = true;
            if (machineFaces.Holds(key)) machineFaces.Keep(key, m);
        }
        if (kept) {
            matches.emplace(key, m);
            return m;
        }
        if (MatchFontFunction* match = Fontconfig()) {
            std::vector<std::string> families = Families(face.c_str());
            if (match(&families, bold, italic, &m)) {
                machineFaces.Keep(key, m);
                userFaces.Keep(key, m);
            }
        }
        matches.emplace(key, m);
        return m;
    }

    FT_Face Face(const Match& m) {
        if (!library || m.file.empty()) return nullptr;
        auto key = std::make_pair(m.file, m.index);
        if (auto it = faces.find(key); it != faces.end()) return it->second;
        FT_Face face = nullptr;
        if (FT_New_Face(library, m.file.c_str(), m.index, &face) != 0 || !FT_IS_SCALABLE(face)) {
            if (face) FT_Done_Face(face);
            face = nullptr;
        }
        faces.emplace(key, face);
        return face;
    }
};

FontSystem& System() {
    static FontSystem* system = new FontSystem;
    return *system;
}

// Windows sizes: a negative height is the character (em) height in pixels,
// a positive one the cell height (ascent plus descent), zero the default
// cell of 16. The em comes out in 64ths of a pixel.
LONG CellOrEm(LONG height) {
    return std::clamp<LONG>(height == 0 ? 16 : height, -1000, 1000);
}
int64_t Em64(LONG height, long cellUnits, int upem) {
    height = CellOrEm(height);
    if (height < 0) return int64_t(-height) * 64;
    if (cellUnits <= 0) return std::max<int64_t>(height, 1) * 64;
    return std::max<int64_t>((int64_t(height) * upem * 64 + cellUnits / 2) / cellUnits, 64);
}

class FreeTypeInstance : public FontInstance {
  public:
    FreeTypeInstance(FT_Face face, FT_Size size, const Match& match, bool antialias)
        : face_(face), size_(size), match_(match), antialias_(antialias) {}

  protected:
    const Glyph& Render(unsigned char c) const override {
        auto& slot = glyphs_[c];
        if (!slot) slot = Rasterise(c);
        return *slot;
    }

  private:
    std::unique_ptr<Glyph> Rasterise(unsigned char c) const {
        auto glyph = std::make_unique<Glyph>();
        FT_Activate_Size(size_);
        FT_UInt index = FT_Get_Char_Index(face_, machine::AnsiToUnicode(c));
        FT_Int32 flags = antialias_ ? FT_LOAD_TARGET_NORMAL : (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
        if (FT_Load_Glyph(face_, index, flags) != 0) return glyph;
        FT_GlyphSlot slot = face_->glyph;
        if (match_.oblique) FT_GlyphSlot_Oblique(slot);
        if (match_.embolden) FT_GlyphSlot_Embolden(slot);
        glyph->advance = int((slot->advance.x + 32) >> 6);
        if (FT_Render_Glyph(slot, antialias_ ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return glyph;
        const FT_Bitmap& bm = slot->bitmap;
        glyph->left = slot->bitmap_left;
        glyph->top = slot->bitmap_top;
        glyph->width = int(bm.width);
        glyph->height = int(bm.rows);
        glyph->coverage.resize(size_t(bm.width) * bm.rows);
        for (unsigned y = 0; y < bm.rows; ++y) {
            const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
            for (unsigned x = 0; x < bm.width; ++x) {
                uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0) : row[x];
                glyph->coverage[size_t(y) * bm.width + x] = v;
            }
        }
        return glyph;
    }

    FT_Face face_;
    FT_Size size_;
    Match match_;
    bool antialias_;
    mutable std::array<std::unique_ptr<Glyph>, 256> glyphs_;
};

// Stands in when no face can be loaded: right metrics, blank glyphs.
class BlankInstance : public FontInstance {
  public:
    explicit BlankInstance(int ppem) { blank_.advance = std::max(1, ppem / 2); }
  protected:
    const Glyph& Render(unsigned char) const override { return blank_; }

  private:
    Glyph blank_;
};

void FillMetrics(TEXTMETRICA& tm, const LOGFONTA& lf) {
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 30;
    tm.tmLastChar = 255;
    tm.tmDefaultChar = 31;
    tm.tmBreakChar = 32;
    tm.tmItalic = lf.lfItalic ? 255 : 0;
    tm.tmUnderlined = lf.lfUnderline ? 255 : 0;
    tm.tmStruckOut = lf.lfStrikeOut ? 255 : 0;
    tm.tmCharSet = ANSI_CHARSET;
}

std::unique_ptr<FontInstance> Blank(const LOGFONTA& lf) {
    const LONG asked = CellOrEm(lf.lfHeight);
    const int ppem = asked < 0 ? int(-asked) : std::max(1, int(asked) * 4 / 5);
    auto instance = std::make_unique<BlankInstance>(ppem);
    TEXTMETRICA& tm = instance->metrics;
    tm.tmHeight = asked > 0 ? asked : ppem + (ppem + 4) / 5;
    tm.tmAscent = (tm.tmHeight * 4 + 2) / 5;
    tm.tmDescent = tm.tmHeight - tm.tmAscent;
    tm.tmInternalLeading = tm.tmHeight - ppem;
    tm.tmAveCharWidth = std::max(1, ppem / 2);
    tm.tmMaxCharWidth = ppem;
    tm.tmWeight = lf.lfWeight >= FW_SEMIBOLD ? FW_BOLD : FW_NORMAL;
    tm.tmPitchAndFamily = TMPF_FIXED_PITCH | FF_SWISS;
    FillMetrics(tm, lf);
    return instance;
}

const FontInstance& Resolve(const LOGFONTA& lf) {
    FontSystem& sys = System();
    Match match = sys.Find(lf);
    FT_Face face = sys.Face(match);
    // As Windows without font smoothing, the classic look: solid glyphs,
    // unless the font asks for anti-aliasing (grey, also for ClearType).
    const bool antialias = lf.lfQuality == ANTIALIASED_QUALITY || lf.lfQuality == kClearTypeQuality;

    TT_OS2* os2 = face ? static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)) : nullptr;
    if (os2 && os2->version == 0xFFFF) os2 = nullptr;
    const int upem = face ? std::max<int>(face->units_per_EM, 1) : 1;
    const long winAscent = face ? (os2 ? long(os2->usWinAscent) : long(face->ascender)) : 0;
    const long winDescent = face ? (os2 ? long(os2->usWinDescent) : -long(face->descender)) : 0;
    const long cellUnits = winAscent + winDescent;
    const int64_t em64 = Em64(lf.lfHeight, cellUnits, upem);
    // A width asks for that average character width.
    int64_t xem64 = em64;
    if (lf.lfWidth > 0 && os2 && os2->xAvgCharWidth > 0)
        xem64 = std::clamp<int64_t>((int64_t(lf.lfWidth) * upem * 64 + os2->xAvgCharWidth / 2) / os2->xAvgCharWidth, 64,
                                    64000);

    std::string key = match.file + '\n' + std::to_string(match.index) + '\n' + std::to_string(em64) + 'x' +
                      std::to_string(xem64) + (match.embolden ? "b" : "") + (match.oblique ? "i" : "") +
                      (antialias ? "" : "m") + (face ? "" : std::to_string(lf.lfHeight) + "blank");
    auto it = sys.instances.find(key);
    if (it != sys.instances.end()) return *it->second;

    FT_Size size = nullptr;
    if (face && (FT_New_Size(face, &size) != 0 || FT_Activate_Size(size) != 0 ||
                 FT_Set_Char_Size(face, FT_F26Dot6(xem64), FT_F26Dot6(em64), 72, 72) != 0)) {
        face = nullptr;
    }
    if (!face) {
        static bool told = false;
        if (!told && !sys.fontconfigWhy.empty())
            std::fprintf(stderr, "win32: text is not drawn: %s\n", sys.fontconfigWhy.c_str());
        else if (!told)
            std::fprintf(stderr, "win32: fontconfig finds no usable font; text is not drawn\n");
        told = true;
        return *sys.instances.emplace(key, Blank(lf)).first->second;
    }

    auto instance = std::make_unique<FreeTypeInstance>(face, size, match, antialias);
    TEXTMETRICA& tm = instance->metrics;
    const LONG asked = CellOrEm(lf.lfHeight);
    if (asked > 0 && cellUnits > 0) {
        // A cell height is met exactly, split as the face splits it.
        tm.tmHeight = asked;
        tm.tmAscent = LONG((int64_t(asked) * winAscent + cellUnits / 2) / cellUnits);
        tm.tmDescent = asked - tm.tmAscent;
    } else {
        tm.tmAscent = Scale(winAscent, em64, upem);
        tm.tmDescent = Scale(winDescent, em64, upem);
        tm.tmHeight = tm.tmAscent + tm.tmDescent;
    }
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - LONG((em64 + 32) / 64));
    if (TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
        long gap = long(hhea->Ascender) - long(hhea->Descender) + long(hhea->Line_Gap) - (winAscent + winDescent);
        tm.tmExternalLeading = std::max(0, Scale(gap, em64, upem));
    }
    tm.tmAveCharWidth = os2 ? Scale(os2->xAvgCharWidth, xem64, upem) : instance->GlyphFor('x').advance;
    tm.tmMaxCharWidth = Scale(face->bbox.xMax - face->bbox.xMin, xem64, upem);
    int weight = os2 ? int(os2->usWeightClass) : FW_NORMAL;
    tm.tmWeight = match.embolden ? FW_BOLD : (weight > 0 ? weight : FW_NORMAL);
    const bool fixed = FT_IS_FIXED_WIDTH(face);
    BYTE family = fixed ? FF_MODERN : FF_SWISS;
    // Panose serif styles 2..10 are serifs, 11..13 sans.
    if (!fixed && os2 && os2->panose[0] == 2 && os2->panose[1] >= 2 && os2->panose[1] <= 10) family = FF_ROMAN;
    tm.tmPitchAndFamily = BYTE((fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE | family);
    FillMetrics(tm, lf);

    instance->underlineOffset = std::max(1, Scale(-face->underline_position, em64, upem));
    instance->underlineThickness = std::max(1, Scale(face->underline_thickness, em64, upem));
    instance->strikeOffset = os2 ? Scale(os2->yStrikeoutPosition, em64, upem) : tm.tmAscent / 3;
    return *sys.instances.emplace(key, std::move(instance)).first->second;
}

}  // namespace

const FontInstance& InstanceOf(Font& font) {
    if (!font.instance) font.instance = &Resolve(font.log);
    return *font.instance;
}

}  // namespace win32::gdi

// Fontconfig loses a few bytes while it parses its configuration, and so do
// SDL, Xlib and D-Bus while they open the display for the desktop frontend;
// a leak check of a program must not report that as the program's. (Leak
// reports carry short stacks, so only the library's name can match.)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libSDL2\nleak:libX11.so\nleak:libdbus-1.so\n";
}

// The programs' stderr is part of what they show; a summary of the
// suppression above must not be added to it.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
