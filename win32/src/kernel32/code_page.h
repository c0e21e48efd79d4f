// The ANSI code page of the layer: Windows-1252, as on a Western European
// or US Windows. Host file names are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace win32::kernel32 {

// ANSI text as UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 text as ANSI; what the code page cannot show (and bytes that are not
// UTF-8) becomes '?', as the best-fit conversion of Windows does.
std::string Utf8ToAnsi(std::string_view utf8);

// The upper-case form of an ANSI character, for names compared without case.
char AnsiUpper(char c);
std::string AnsiUpper(std::string_view text);

// Whether two ANSI names are equal ignoring case.
bool AnsiEqualNoCase(std::string_view a, std::string_view b);

}  // namespace win32::kernel32
