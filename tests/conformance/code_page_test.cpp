// The ANSI code page (1252) and UTF-8 through MultiByteToWideChar and
// WideCharToMultiByte.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "wine.h"

namespace {

using Units = std::vector<unsigned>;

// The UTF-16 units of `bytes`, or {} with the error in `error`.
Units ToWide(UINT codePage, DWORD flags, const std::vector<unsigned char>& bytes, DWORD* error = nullptr) {
    WCHAR out[256];
    SetLastError(0);
    int n = MultiByteToWideChar(codePage, flags, reinterpret_cast<LPCCH>(bytes.data()), int(bytes.size()), out, 256);
    if (error) *error = GetLastError();
    return Units(out, out + (n > 0 ? n : 0));
}

std::vector<unsigned char> ToNarrow(UINT codePage, DWORD flags, const Units& units, BOOL* usedDefault,
                                    LPCCH defaultChar = NULL, DWORD* error = nullptr) {
    std::vector<WCHAR> in(units.begin(), units.end());
    char out[256];
    SetLastError(0);
    int n = WideCharToMultiByte(codePage, flags, in.data(), int(in.size()), out, 256, defaultChar, usedDefault);
    if (error) *error = GetLastError();
    return std::vector<unsigned char>(out, out + (n > 0 ? n : 0));
}

}  // namespace

TEST(CodePage, TheAnsiCodePageIs1252) {
    EXPECT_EQ(1252u, GetACP());
}

TEST(CodePage, EveryAnsiByteHasOneCharacterAndComesBack) {
    // 0x80..0x9F as Windows-1252 has them; the five unassigned bytes give the
    // C1 control of the same value.
    const unsigned high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                               0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                               0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::vector<unsigned char> all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<unsigned char>(b));
    for (UINT codePage : {UINT(CP_ACP), UINT(1252)}) {
        Units wide = ToWide(codePage, 0, all);
        ASSERT_EQ(255u, wide.size()) << codePage;
        for (int b = 1; b < 256; ++b) {
            unsigned expected = b >= 0x80 && b < 0xA0 ? high[b - 0x80] : unsigned(b);
            EXPECT_EQ(expected, wide[b - 1]) << std::hex << b;
        }
        // And back, every one exactly, with no default character used.
        BOOL used = TRUE;
        EXPECT_EQ(all, ToNarrow(codePage, WC_NO_BEST_FIT_CHARS, wide, &used)) << codePage;
        EXPECT_FALSE(used);
    }
}

TEST(CodePage, CharactersTheAnsiPageLacks) {
    const struct {
        unsigned unit;
        DWORD flags;
        unsigned char byte;
        BOOL used;
    } cases[] = {
        {0x0100, 0, 'A', FALSE},                    // A with macron: best fit
        {0x0107, 0, 'c', FALSE},                    // c with acute
        {0xFF21, 0, 'A', FALSE},                    // full-width A
        {0x0100, WC_NO_BEST_FIT_CHARS, '?', TRUE},  // no best fit asked for
        {0x4E00, 0, '?', TRUE},                     // a CJK ideograph
        {0x0391, WC_NO_BEST_FIT_CHARS, '?', TRUE},  // Greek capital alpha
        {0xD800, 0, '?', TRUE},                     // a lone surrogate
    };
    for (const auto& c : cases) {
        BOOL used = 2;
        std::vector<unsigned char> out = ToNarrow(CP_ACP, c.flags, {c.unit}, &used);
        ASSERT_EQ(1u, out.size()) << std::hex << c.unit;
        EXPECT_EQ(c.byte, out[0]) << std::hex << c.unit;
        EXPECT_EQ(c.used, used) << std::hex << c.unit;
    }
    // A default character of the caller's.
    BOOL used = FALSE;
    EXPECT_EQ(std::vector<unsigned char>({'x', '*', 'y'}), ToNarrow(CP_ACP, 0, {'x', 0x4E00, 'y'}, &used, "*"));
    EXPECT_TRUE(used);
}

TEST(CodePage, Utf8BothWays) {
    const struct {
        std::vector<unsigned char> utf8;
        Units utf16;
    } cases[] = {
        {{'a', 'b'}, {'a', 'b'}},
        {{0xC3, 0xA9}, {0xE9}},
        {{0xE2, 0x82, 0xAC}, {0x20AC}},
        {{0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},  // beyond the BMP: a surrogate pair
        {{0xC2, 0x81}, {0x81}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.utf16, ToWide(CP_UTF8, 0, c.utf8));
        EXPECT_EQ(c.utf16, ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8));
        EXPECT_EQ(c.utf8, ToNarrow(CP_UTF8, 0, c.utf16, NULL));
    }
}

TEST(CodePage, IllFormedUtf8) {
    const struct {
        std::vector<unsigned char> utf8;
        Units utf16;
    } cases[] = {
        {{0x80}, {0xFFFD}},  // a continuation byte alone
        {{'a', 0xFF, 'b'}, {'a', 0xFFFD, 'b'}},
        {{0xC3, '('}, {0xFFFD, '('}},      // a lead byte without its continuation
        {{0xC0, 0xAF}, {0xFFFD, 0xFFFD}},  // an overlong '/'
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.utf16, ToWide(CP_UTF8, 0, c.utf8));
        DWORD error = 0;
        EXPECT_EQ(Units(), ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8, &error));
        EXPECT_EQ(DWORD(ERROR_NO_UNICODE_TRANSLATION), error);
    }
    // A lone surrogate has no UTF-8 form: U+FFFD, or an error when asked.
    EXPECT_EQ(std::vector<unsigned char>({'a', 0xEF, 0xBF, 0xBD}), ToNarrow(CP_UTF8, 0, {'a', 0xDC00}, NULL));
    DWORD error = 0;
    EXPECT_EQ(std::vector<unsigned char>(), ToNarrow(CP_UTF8, WC_ERR_INVALID_CHARS, {'a', 0xDC00}, NULL, NULL, &error));
    EXPECT_EQ(DWORD(ERROR_NO_UNICODE_TRANSLATION), error);
}

TEST(CodePage, LengthsTerminatorsAndBuffers) {
    // -1: up to and with the terminating zero; 0 for the output: the length needed.
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "abc", -1, NULL, 0));
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, "abc", 3, NULL, 0));
    EXPECT_EQ(3, MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC\xC3\xA9", -1, NULL, 0));
    WCHAR wide[8];
    std::memset(wide, 0x55, sizeof wide);
    ASSERT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "\x80xy", -1, wide, 8));
    EXPECT_EQ(0x20ACu, unsigned(wide[0]));
    EXPECT_EQ(0u, unsigned(wide[3]));
    EXPECT_EQ(0x5555u, unsigned(wide[4]));

    const WCHAR text[] = {0x20AC, 'x', 0};
    EXPECT_EQ(3, WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL));
    EXPECT_EQ(5, WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL));
    char narrow[8];
    ASSERT_EQ(3, WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, 8, NULL, NULL));
    EXPECT_STREQ("\x80x", narrow);

    // Too small a buffer fails; so do empty input, flags the code page does
    // not take, and a default character for UTF-8, which has every character.
    BOOL used = FALSE;
    const struct {
        std::function<int()> call;
        DWORD error;
        bool wineConverts = false;  // Wine converts anyway where Windows refuses
    } cases[] = {
        {[&] { return MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3); }, ERROR_INSUFFICIENT_BUFFER},
        {[&] { return WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, 4, NULL, NULL); }, ERROR_INSUFFICIENT_BUFFER},
        {[&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 8); }, ERROR_INVALID_PARAMETER},
        {[&] { return MultiByteToWideChar(CP_ACP, 0, NULL, 3, wide, 8); }, ERROR_INVALID_PARAMETER},
        {[&] { return WideCharToMultiByte(CP_ACP, 0, text, 0, narrow, 8, NULL, NULL); }, ERROR_INVALID_PARAMETER},
        {[&] { return WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, 8, NULL, &used); }, ERROR_INVALID_PARAMETER,
         true},
        {[&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "abc", -1, wide, 8); }, ERROR_INVALID_FLAGS, true},
        {[&] { return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, text, -1, narrow, 8, NULL, NULL); },
         ERROR_INVALID_FLAGS, true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (cases[i].wineConverts && RunningOnWine()) continue;
        SetLastError(0);
        EXPECT_EQ(0, cases[i].call()) << i;
        EXPECT_EQ(cases[i].error, GetLastError()) << i;
    }
}
