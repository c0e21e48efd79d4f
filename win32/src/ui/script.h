// The script frontend's reading and parsing, apart from acting on a screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::ui {

// The largest script taken: anything bigger is no script a person wrote.
inline constexpr size_t kMaxScriptBytes = 1024 * 1024;

struct ScriptLine {
    int number;        // 1-based, in the whole file
    std::string text;  // trimmed, never empty, never a comment
};

struct ScriptLines {
    std::vector<ScriptLine> lines;  // the actions of the program, in order
    int endLine = 1;                // the line where its part of the script ends
    int nulLine = 0;                // the first line holding a NUL byte, 0 when none
};

// The whole script, read without blocking: only a regular file of at most
// kMaxScriptBytes. Otherwise nothing, with why in `error`.
std::optional<std::string> ReadScript(const std::string& path, std::string& error);

// The lines of `program`'s own sections, or, when it has none, the lines
// before the first section.
ScriptLines ParseScript(std::string_view text, std::string_view program);

}  // namespace win32::ui
