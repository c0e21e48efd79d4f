#include "machine/code_page.h"

#include <cstdint>

namespace win32::machine {
namespace {

// 0x80..0x9F of Windows-1252; the rest of the page is Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Best fit: the base letter of the accented Latin letters outside the page,
// U+0100..U+024F and U+1E00..U+1EFF, one character each (' ' = none).
constexpr const char* kLatinExtended =
    "AaAaAaCcCcCcCcDd  EeEeEeEeEeGgGgGgGgHh  IiIiIiIiI   JjKk LlLlLl "
    "   NnNnNn   OoOoOo  RrRrRrSsSsSsSsTtTt  UuUuUuUuUuUuWwYyYZzZzZz "
    "                                Oo             Uu               "
    "             AaIiOoUuUuUuUuUu AaAa    GgKkOoOo  j   Gg  NnAa    "
    "AaAaEeEeIiIiOoOoRrRrUuUuSsTt  Hh      AaEeOoOoOoOoYy            "
    "                ";
constexpr const char* kLatinAdditional =
    "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMm"
    "MmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRrSsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"
    "WwWwWwWwWwXxXxYyZzZzZzhtwy      AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"
    "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOoOoOoUuUuUuUuUuUuUuYyYyYyYy      ";

int BestFit(char32_t u) {
    char c = ' ';
    if (u >= 0x0100 && u < 0x0250) c = kLatinExtended[u - 0x0100];
    if (u >= 0x1E00 && u < 0x1F00) c = kLatinAdditional[u - 0x1E00];
    if (u >= 0xFF01 && u <= 0xFF5E) c = static_cast<char>(u - 0xFF01 + 0x21);  // full-width ASCII
    return c == ' ' ? -1 : static_cast<unsigned char>(c);
}

}  // namespace

Decoded DecodeUtf8(const unsigned char* s, size_t left) {
    unsigned char b = s[0];
    if (b < 0x80) return {b, 1, true};
    size_t need;
    char32_t u;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
        u = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        u = b & 0x0F;
        if (b == 0xE0) low = 0xA0;   // overlong
        if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        u = b & 0x07;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return {kReplacement, 1, false};
    }
    for (size_t k = 1; k < need; ++k) {
        if (k >= left) return {kReplacement, k, false};
        unsigned char next = s[k];
        if (next < low || next > high) return {kReplacement, k, false};
        low = 0x80;
        high = 0xBF;
        u = (u << 6) | (next & 0x3F);
    }
    return {u, need, true};
}

char16_t AnsiToUnicode(unsigned char c) {
    return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
}

int UnicodeToAnsi(char32_t u, bool bestFit) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int>(u);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u) return 0x80 + i;
    return bestFit ? BestFit(u) : -1;
}

void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

namespace {

// The length of the leading run of ASCII bytes, which both encodings share.
size_t AsciiPrefix(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && static_cast<unsigned char>(text[n]) < 0x80) ++n;
    return n;
}

}  // namespace

// Paths and texts are mostly ASCII: that run is copied whole.
std::string AnsiToUtf8(std::string_view ansi) {
    size_t ascii = AsciiPrefix(ansi);
    std::string out(ansi.substr(0, ascii));
    if (ascii == ansi.size()) return out;
    out.reserve(ansi.size() + 8);
    for (char c : ansi.substr(ascii)) AppendUtf8(out, AnsiToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    size_t ascii = AsciiPrefix(utf8);
    std::string out(utf8.substr(0, ascii));
    if (ascii == utf8.size()) return out;
    auto bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = ascii; i < utf8.size();) {
        Decoded d = DecodeUtf8(bytes + i, utf8.size() - i);
        int c = d.valid ? UnicodeToAnsi(d.u) : -1;
        out += c < 0 ? '?' : static_cast<char>(c);
        i += d.length;
    }
    return out;
}

char AnsiUpper(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 0x20);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 0x20);
    switch (u) {
        case 0x9A:
            return static_cast<char>(0x8A);  // š
        case 0x9C:
            return static_cast<char>(0x8C);  // œ
        case 0x9E:
            return static_cast<char>(0x8E);  // ž
        case 0xFF:
            return static_cast<char>(0x9F);  // ÿ
        default:
            return c;
    }
}

std::string AnsiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AnsiUpper(c);
    return out;
}

bool AnsiEqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AnsiUpper(a[i]) != AnsiUpper(b[i])) return false;
    return true;
}

}  // namespace win32::machine
