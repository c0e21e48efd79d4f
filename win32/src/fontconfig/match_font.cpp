// The fontconfig module: the best scalable face for a list of families.
#include "gdi32/font_match.h"

#include <fontconfig/fontconfig.h>

extern "C" bool win32_match_font(const std::vector<std::string>* families, bool bold, bool italic,
                                 win32::gdi::FontMatch* match) {
    static const bool initialised = FcInit();
    if (!initialised) return false;
    FcPattern* pattern = FcPatternCreate();
    for (const std::string& family : *families)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* found = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) match->file = reinterpret_cast<char*>(file);
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(found, FC_SLANT, 0, &slant);
        match->index = index;
        // Windows makes up bold and italic when the family has none.
        match->embolden = bold && weight < FC_WEIGHT_DEMIBOLD;
        match->oblique = italic && slant == FC_SLANT_ROMAN;
        FcPatternDestroy(found);
    }
    FcPatternDestroy(pattern);
    return true;
}
