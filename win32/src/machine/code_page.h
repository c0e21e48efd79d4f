// The ANSI code page of the layer: Windows-1252, as on a Western European
// or US Windows. Every module that turns ANSI text into Unicode or back
// (file names, hive files, the trace, fonts) goes through here.
#pragma once

#include <string>
#include <string_view>

namespace win32::machine {

// The code page GetACP reports.
constexpr unsigned kAnsiCodePage = 1252;

// The Unicode character of an ANSI byte. Every byte has one: the five bytes
// 1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// controls of the same value, as MultiByteToWideChar gives them.
char16_t AnsiToUnicode(unsigned char c);

// The ANSI byte of a Unicode character, or -1 when the code page has none.
// With `bestFit`, a letter the code page lacks may come back as the plain
// letter it is written on (U+0100 'A' with macron gives 'A'), as Windows'
// best-fit conversion does.
int UnicodeToAnsi(char32_t u, bool bestFit = false);

// ANSI text as UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 text as ANSI; what the code page cannot show (and bytes that are not
// UTF-8) becomes '?', the default character.
std::string Utf8ToAnsi(std::string_view utf8);

// Appends the UTF-8 form of a Unicode character.
void AppendUtf8(std::string& out, char32_t u);

// The upper-case form of an ANSI character, for names compared without case.
char AnsiUpper(char c);
std::string AnsiUpper(std::string_view text);

// Whether two ANSI names are equal ignoring case.
bool AnsiEqualNoCase(std::string_view a, std::string_view b);

constexpr char32_t kReplacement = 0xFFFD;

// One UTF-8 character at `s`: its code point and length, or the length of
// the ill-formed part (at least 1) and kReplacement with `valid` false.
// Ill-formed parts are the longest prefix of a well-formed sequence, so one
// U+FFFD stands for each, as Windows replaces them.
struct Decoded {
    char32_t u;
    size_t length;
    bool valid;
};

Decoded DecodeUtf8(const unsigned char* s, size_t left);

}  // namespace win32::machine
