// Face matching by fontconfig, in a module of its own
// (libwin32-fontconfig.so): most starts find their faces in the machine's
// kept list and never load fontconfig.
#pragma once

#include <string>
#include <vector>

namespace win32::gdi {

struct FontMatch {
    std::string file;
    int index = 0;
    // The family has no bold or no italic face of its own.
    bool embolden = false;
    bool oblique = false;
};

}  // namespace win32::gdi

// The module's entry: false when fontconfig cannot be used; *match stays
// empty when nothing matched.
extern "C" {
using MatchFontFunction = bool(const std::vector<std::string>* families, bool bold, bool italic,
                               win32::gdi::FontMatch* match);
bool win32_match_font(const std::vector<std::string>* families, bool bold, bool italic, win32::gdi::FontMatch* match);
}
