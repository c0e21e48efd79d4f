// Registry names compare without regard to case, as on Windows, which
// upper-cases before comparing; the layer folds ASCII letters only.
#pragma once

#include <string_view>

namespace win32::advapi32 {

// The limits Windows sets: a key name has at most 255 characters, and a key
// lies at most 512 levels below its predefined root key.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxKeyDepth = 512;

inline char FoldName(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline int CompareNames(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(FoldName(a[i]));
        unsigned char y = static_cast<unsigned char>(FoldName(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareNames(a, b) == 0;
}

}  // namespace win32::advapi32
