// Feeds arbitrary bytes to the UI script parser and checks what the script
// frontend relies on: it ends, every action line is trimmed, not empty, no
// comment and no section header, line numbers rise within the file, and the
// end line is never before the last action. Two properties tie the result
// to the sections: without a section header the program's name does not
// matter, and a section of another program added at the end changes nothing.
#include "ui/script.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(const std::string& text, const win32::ui::ScriptLines& parsed) {
    // CR, LF and CRLF each end a line.
    int lines = 1;
    for (size_t i = 0; i < text.size(); ++i)
        lines += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    if (parsed.endLine < 1 || parsed.endLine > lines) std::abort();
    int previous = 0;
    for (const auto& line : parsed.lines) {
        if (line.number <= previous || line.number > lines || line.number > parsed.endLine) std::abort();
        previous = line.number;
        const std::string& t = line.text;
        if (t.empty() || t[0] == '#') std::abort();
        if (std::isspace((unsigned char)t.front()) || std::isspace((unsigned char)t.back())) std::abort();
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') std::abort();
        if (t.find_first_of("\r\n") != std::string::npos) std::abort();
    }
}

bool Same(const win32::ui::ScriptLines& a, const win32::ui::ScriptLines& b) {
    if (a.lines.size() != b.lines.size()) return false;
    for (size_t i = 0; i < a.lines.size(); ++i)
        if (a.lines[i].number != b.lines[i].number || a.lines[i].text != b.lines[i].text) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto setup = win32::ui::ParseScript(text, "setup");
    Check(text, setup);
    auto other = win32::ui::ParseScript(text, "uni.exe");
    Check(text, other);
    if (text.find('[') == std::string::npos && !(Same(setup, other) && setup.endLine == other.endLine)) std::abort();
    // "setup" is none of the section names a fuzzer is likely to pick, but
    // the property holds only for a section that names another program.
    std::string longer = text + "\n[fuzz other]\nclick Install\n";
    if (!Same(setup, win32::ui::ParseScript(longer, "setup"))) std::abort();
    return 0;
}
