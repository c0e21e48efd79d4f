#include "advapi32/reg_format.h"

#include "advapi32/names.h"
#include "machine/code_page.h"

#include <cstdio>
#include <unordered_map>

namespace win32::advapi32 {
namespace {

// In hex form, string types hold UTF-16LE text, as regedit writes them; the
// layer's strings are ANSI, so they are widened on writing and narrowed on
// reading through the code page. Every byte has a UTF-16 form, so nothing is
// lost.
unsigned short Widen(BYTE b) {
    return machine::AnsiToUnicode(b);
}

std::optional<BYTE> Narrow(unsigned short u) {
    int c = machine::UnicodeToAnsi(u);
    if (c < 0) return std::nullopt;
    return static_cast<BYTE>(c);
}

bool IsTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits, nothing else.
std::optional<DWORD> ParseHexNumber(std::string_view s) {
    if (s.empty() || s.size() > 8) return std::nullopt;
    DWORD n = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        n = n << 4 | static_cast<DWORD>(d);
    }
    return n;
}

class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool Next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }
    int number() const { return number_; }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    int number_ = 0;
};

// A quoted text at the start of s, with \\ and \" escapes. Leaves s after
// the closing quote. Runs of plain text are taken whole.
std::optional<std::string> TakeQuoted(std::string_view& s) {
    std::string out;
    size_t i = 1;
    while (i < s.size()) {
        size_t special = s.find_first_of("\\\"", i);
        if (special == std::string_view::npos) break;
        out.append(s.substr(i, special - i));
        i = special;
        if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[i + 1];
            i += 2;
            continue;
        }
        out += s[i];
        ++i;
    }
    return std::nullopt;
}

class Parser {
  public:
    Parser(std::string_view text, bool allowRemovals, std::vector<RegFileKey>& keys)
        : lines_(text), allowRemovals_(allowRemovals), keys_(keys) {}

    std::optional<RegFileError> Run() {
        std::string_view line;
        if (!lines_.Next(line))
            return RegFileError{
                1, "the file is empty; it must start with the line \"" + std::string(kRegFileSignature) + "\""};
        if (line.size() >= 2 && static_cast<BYTE>(line[0]) == 0xFF && static_cast<BYTE>(line[1]) == 0xFE)
            return Error("the file is UTF-16 text; only ANSI text is read");
        if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (TrimRight(line) != kRegFileSignature)
            return Error("the first line must be \"" + std::string(kRegFileSignature) + "\"");
        while (lines_.Next(line)) {
            std::string_view s = TrimLeft(line);
            if (s.empty() || s.front() == ';') continue;
            std::optional<RegFileError> error = s.front() == '[' ? Header(s) : ValueLine(s);
            if (error) return error;
        }
        return std::nullopt;
    }

  private:
    RegFileError Error(std::string message) const { return RegFileError{lines_.number(), std::move(message)}; }

    std::optional<RegFileError> Header(std::string_view s) {
        s = TrimRight(s);
        if (s.size() < 2 || s.back() != ']') return Error("a key header must end with ']'");
        s = s.substr(1, s.size() - 2);
        RegFileKey key;
        key.line = lines_.number();
        valueIndex_.clear();
        if (!s.empty() && s.front() == '-') {
            if (!allowRemovals_) return Error("a key removal \"[-...]\" has no place in a hive");
            key.remove = true;
            s.remove_prefix(1);
        }
        if (s.empty()) return Error("a key header names no key");
        key.path = std::string(s);
        keys_.push_back(std::move(key));
        return std::nullopt;
    }

    std::optional<RegFileError> ValueLine(std::string_view s) {
        if (keys_.empty()) return Error("a value comes before the first key header");
        RegFileKey& key = keys_.back();
        if (key.remove) return Error("a removed key cannot have values");
        RegValue value;
        if (s.front() == '@') {
            s.remove_prefix(1);
        } else if (s.front() == '"') {
            auto name = TakeQuoted(s);
            if (!name) return Error("the value name has no closing quote");
            value.name = std::move(*name);
        } else {
            return Error("expected a key header \"[...]\" or a value \"name\"=...");
        }
        s = TrimLeft(s);
        if (s.empty() || s.front() != '=') return Error("expected '=' after the value name");
        s = TrimLeft(s.substr(1));

        if (!s.empty() && s.front() == '"') {
            auto text = TakeQuoted(s);
            if (!text) return Error("the string has no closing quote");
            if (!TrimRight(s).empty()) return Error("unexpected text after the string");
            value.type = REG_SZ;
            value.data.assign(text->begin(), text->end());
            value.data.push_back(0);
        } else if (TrimRight(s) == "-") {
            if (!allowRemovals_) return Error("a value removal \"=-\" has no place in a hive");
            key.removedValues.push_back(std::move(value.name));
            return std::nullopt;
        } else if (StartsWithNoCase(s, "dword:")) {
            auto number = ParseHexNumber(TrimRight(s.substr(6)));
            if (!number) return Error("dword: needs 1 to 8 hex digits");
            value.type = REG_DWORD;
            for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<BYTE>(*number >> (8 * i)));
        } else if (StartsWithNoCase(s, "hex")) {
            s.remove_prefix(3);
            value.type = REG_BINARY;
            if (!s.empty() && s.front() == '(') {
                size_t close = s.find(')');
                auto type = close == std::string_view::npos ? std::nullopt : ParseHexNumber(s.substr(1, close - 1));
                if (!type) return Error("hex(N): needs a type N of 1 to 8 hex digits");
                value.type = *type;
                s.remove_prefix(close + 1);
            }
            if (s.empty() || s.front() != ':') return Error("expected ':' after hex");
            if (auto error = HexBytes(s.substr(1), value)) return error;
        } else {
            return Error("unknown value data; expected \"text\", dword:, hex: or hex(N):");
        }
        // A later line for the same name wins, as on import.
        std::string folded = value.name;
        for (char& c : folded) c = FoldName(c);
        auto [it, added] = valueIndex_.try_emplace(std::move(folded), key.values.size());
        if (added)
            key.values.push_back(std::move(value));
        else
            key.values[it->second] = std::move(value);
        return std::nullopt;
    }

    std::optional<RegFileError> HexBytes(std::string_view first, RegValue& value) {
        // One line is read where it lies; continued lines are joined first.
        std::string joined;
        std::string_view list = TrimRight(first);
        if (!list.empty() && list.back() == '\\') {
            joined.assign(list);
            while (!joined.empty() && joined.back() == '\\') {
                joined.pop_back();
                std::string_view next;
                if (!lines_.Next(next)) return Error("the file ends inside a continued hex value");
                joined += TrimRight(TrimLeft(next));
            }
            list = joined;
        }
        std::vector<BYTE> bytes;
        bytes.reserve(list.size() / 3 + 1);
        // Items of one or two hex digits, blanks around them, commas between,
        // one trailing comma allowed: one pass over the characters.
        auto bad = [&](size_t start) {
            size_t comma = list.find(',', start);
            std::string_view item = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
            return Error("bad hex byte \"" + std::string(TrimRight(TrimLeft(item))) + "\"");
        };
        size_t i = 0, n = list.size();
        while (i < n) {
            size_t start = i;
            while (i < n && IsBlank(list[i])) ++i;
            if (i == n && !bytes.empty()) break;  // blanks after a trailing comma
            int high = i < n ? HexDigit(list[i]) : -1;
            if (high < 0) return bad(start);
            int byte = high;
            if (++i < n && HexDigit(list[i]) >= 0) byte = high << 4 | HexDigit(list[i++]);
            while (i < n && IsBlank(list[i])) ++i;
            if (i < n && list[i++] != ',') return bad(start);
            bytes.push_back(static_cast<BYTE>(byte));
        }
        if (!IsTextType(value.type)) {
            value.data = std::move(bytes);
            return std::nullopt;
        }
        if (bytes.size() % 2) return Error("hex data of a string type must be UTF-16LE, an even number of bytes");
        for (size_t i = 0; i < bytes.size(); i += 2) {
            auto b = Narrow(static_cast<unsigned short>(bytes[i] | bytes[i + 1] << 8));
            if (!b) return Error("a character of the string has no ANSI form");
            value.data.push_back(*b);
        }
        return std::nullopt;
    }

    Lines lines_;
    bool allowRemovals_;
    std::vector<RegFileKey>& keys_;
    std::unordered_map<std::string, size_t> valueIndex_;  // folded value names of the last key
};

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// "text" gives back text plus one terminating zero; anything else needs hex.
bool FitsQuoted(const std::vector<BYTE>& data) {
    if (data.empty() || data.back() != 0) return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0 || data[i] == '\r' || data[i] == '\n') return false;
    return true;
}

}  // namespace

std::optional<RegFileError> ParseRegFile(std::string_view text, bool allowRemovals, std::vector<RegFileKey>& keys) {
    return Parser(text, allowRemovals, keys).Run();
}

std::string FormatKeyHeader(std::string_view path) {
    std::string out;
    AppendKeyHeader(out, path);
    return out;
}

void AppendKeyHeader(std::string& out, std::string_view path) {
    out += '[';
    out += path;
    out += "]\n";
}

bool NameFitsRegFile(std::string_view name) {
    return name.find_first_of("\r\n") == std::string_view::npos;
}

std::string FormatValue(const RegValue& value) {
    std::string out;
    AppendValue(out, value);
    return out;
}

void AppendValue(std::string& out, const RegValue& value) {
    size_t lineStart = out.size();
    if (value.name.empty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';
    if (value.type == REG_SZ && FitsQuoted(value.data)) {
        AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
        out += '\n';
        return;
    }
    char buffer[32];
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD n = static_cast<DWORD>(value.data[0]) | static_cast<DWORD>(value.data[1]) << 8 |
                  static_cast<DWORD>(value.data[2]) << 16 | static_cast<DWORD>(value.data[3]) << 24;
        std::snprintf(buffer, sizeof buffer, "dword:%08x\n", static_cast<unsigned>(n));
        out += buffer;
        return;
    }
    if (value.type == REG_BINARY) {
        out += "hex:";
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.type));
        out += buffer;
    }
    std::vector<BYTE> widened;
    const std::vector<BYTE>* bytes = &value.data;
    if (IsTextType(value.type)) {
        widened.reserve(value.data.size() * 2);
        for (BYTE b : value.data) {
            unsigned short u = Widen(b);
            widened.push_back(static_cast<BYTE>(u & 0xFF));
            widened.push_back(static_cast<BYTE>(u >> 8));
        }
        bytes = &widened;
    }
    // Wrapped as regedit does, so that no line is much longer than 80.
    static constexpr char kDigits[] = "0123456789abcdef";
    out.reserve(out.size() + bytes->size() * 3 + bytes->size() / 25 * 4 + 2);
    for (size_t i = 0; i < bytes->size(); ++i) {
        BYTE b = (*bytes)[i];
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
        if (i + 1 == bytes->size()) break;
        out += ',';
        if (out.size() - lineStart >= 76) {
            out += "\\\n";
            lineStart = out.size();
            out += "  ";
        }
    }
    out += '\n';
}

}  // namespace win32::advapi32
