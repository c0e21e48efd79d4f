// win32-rc: the layer's resource compiler. Reads a resource script (.rc)
// and writes C++ that holds each resource's data and the table that the
// layer's LoadBitmapA searches.
//
//   win32-rc [-I DIR]... [--depfile FILE] -o OUT.cpp SCRIPT.rc
//
// The script language is the subset the kit needs: `#include "file"` (files
// in <...> are system headers and are skipped), `#define NAME VALUE`,
// `#undef`, `#ifdef`/`#ifndef`/`#else`/`#endif`, `#pragma`, // and /* */
// comments, and `NAME BITMAP [memory flags] "file.bmp"` statements, where
// NAME is a number, a macro that expands to one, or a string name. Anything
// else is an error, so no resource is dropped silently.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kBitmapType = 2;

struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw Failure{where + ": error: " + what};
}

std::string Where(const fs::path& file, int line) {
    return file.string() + ":" + std::to_string(line);
}

struct Token {
    enum Kind { Identifier, Number, String, Punct } kind;
    std::string text;
    std::string where;
    fs::path file;
};

struct Resource {
    unsigned type = 0;
    unsigned id = 0;
    std::string name;
    std::vector<uint8_t> data;
    std::string where;
};

std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\f\v");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\f\v");
    return s.substr(b, e - b + 1);
}

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdent(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::optional<unsigned long> ParseNumber(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == 'L' || t.back() == 'l' || t.back() == 'U' || t.back() == 'u')) t.pop_back();
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(t.c_str(), &end, 0);
    if (errno || *end || !std::isdigit(static_cast<unsigned char>(t[0]))) return std::nullopt;
    return v;
}

class Compiler {
  public:
    explicit Compiler(std::vector<fs::path> includeDirs) : includeDirs_(std::move(includeDirs)) {}

    void Run(const fs::path& script) {
        Preprocess(script, 0);
        Parse();
    }
    const std::vector<Resource>& resources() const { return resources_; }
    const std::vector<fs::path>& dependencies() const { return dependencies_; }

  private:
    struct Condition {
        bool active;       // lines in this branch count
        bool taken;        // some branch of this #if was active
        bool outerActive;  // the enclosing branch counts
    };

    bool Active() const { return conditions_.empty() || conditions_.back().active; }

    std::optional<fs::path> Find(const std::string& name, const fs::path& from) const {
        fs::path p(name);
        if (p.is_absolute()) return fs::exists(p) ? std::optional(p) : std::nullopt;
        if (fs::exists(from / p)) return from / p;
        for (const fs::path& dir : includeDirs_)
            if (fs::exists(dir / p)) return dir / p;
        return std::nullopt;
    }

    // Splits a file into logical lines without comments, then handles the
    // directives and turns the rest into tokens.
    void Preprocess(const fs::path& file, int depth) {
        if (depth > 32) Fail(file.string(), "includes nested too deeply");
        auto text = ReadFile(file);
        if (!text) Fail(file.string(), "cannot read the file");
        dependencies_.push_back(fs::absolute(file));
        const size_t conditionsAtStart = conditions_.size();

        std::string line;
        int lineNo = 1, startLine = 1;
        bool inBlockComment = false;
        const std::string& s = *text;
        for (size_t i = 0; i <= s.size(); ++i) {
            char c = i < s.size() ? s[i] : '\n';
            if (inBlockComment) {
                if (c == '*' && i + 1 < s.size() && s[i + 1] == '/') {
                    inBlockComment = false;
                    line += ' ';
                    ++i;
                } else if (c == '\n') {
                    ++lineNo;
                }
                continue;
            }
            if (c == '"') {
                // Copy a string literal whole, so comment markers inside stay.
                line += c;
                for (++i; i < s.size() && s[i] != '\n'; ++i) {
                    line += s[i];
                    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n') {
                        line += s[++i];
                    } else if (s[i] == '"') {
                        if (i + 1 < s.size() && s[i + 1] == '"') {
                            line += s[++i];
                        } else {
                            break;
                        }
                    }
                }
                if (i >= s.size() || s[i] == '\n') Fail(Where(file, lineNo), "unterminated string");
                continue;
            }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
                inBlockComment = true;
                ++i;
                continue;
            }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
                while (i + 1 < s.size() && s[i + 1] != '\n') ++i;
                continue;
            }
            if (c == '\\' && i + 1 < s.size() &&
                (s[i + 1] == '\n' || (s[i + 1] == '\r' && i + 2 < s.size() && s[i + 2] == '\n'))) {
                i += s[i + 1] == '\r' ? 2 : 1;
                ++lineNo;
                continue;
            }
            if (c == '\n') {
                Line(file, startLine, line, depth);
                line.clear();
                startLine = ++lineNo;
                continue;
            }
            line += c;
        }
        if (inBlockComment) Fail(Where(file, lineNo), "unterminated comment");
        if (conditions_.size() != conditionsAtStart) Fail(Where(file, lineNo), "#if without #endif");
    }

    void Line(const fs::path& file, int lineNo, const std::string& raw, int depth) {
        std::string line = Trim(raw);
        const std::string where = Where(file, lineNo);
        if (!line.empty() && line[0] == '#') {
            Directive(file, where, Trim(line.substr(1)), depth);
            return;
        }
        if (Active()) Tokenize(line, where, file);
    }

    void Directive(const fs::path& file, const std::string& where, const std::string& body, int depth) {
        size_t n = 0;
        while (n < body.size() && IsIdent(body[n])) ++n;
        const std::string name = body.substr(0, n);
        const std::string rest = Trim(body.substr(n));
        auto word = [&]() {
            size_t k = 0;
            while (k < rest.size() && IsIdent(rest[k])) ++k;
            if (k == 0 || !IsIdentStart(rest[0])) Fail(where, "#" + name + " needs a name");
            return rest.substr(0, k);
        };
        if (name == "ifdef" || name == "ifndef") {
            bool defined = defines_.count(word()) > 0;
            bool on = Active() && (name == "ifdef" ? defined : !defined);
            conditions_.push_back({on, on, Active()});
            return;
        }
        if (name == "else") {
            if (conditions_.empty()) Fail(where, "#else without #if");
            Condition& c = conditions_.back();
            c.active = c.outerActive && !c.taken;
            c.taken = true;
            return;
        }
        if (name == "endif") {
            if (conditions_.empty()) Fail(where, "#endif without #if");
            conditions_.pop_back();
            return;
        }
        if (!Active()) return;
        if (name == "include") {
            if (!rest.empty() && rest[0] == '<') return;  // a system header
            if (rest.size() < 2 || rest[0] != '"' || rest.back() != '"') Fail(where, "#include needs a \"file\"");
            std::string target = rest.substr(1, rest.size() - 2);
            auto found = Find(target, file.parent_path());
            if (!found) Fail(where, "cannot find included file \"" + target + "\"");
            Preprocess(*found, depth + 1);
            return;
        }
        if (name == "define") {
            std::string macro = word();
            std::string value = Trim(rest.substr(macro.size()));
            if (!value.empty() && rest[macro.size()] == '(') Fail(where, "macros with parameters are not supported");
            defines_[macro] = value;
            return;
        }
        if (name == "undef") {
            defines_.erase(word());
            return;
        }
        if (name == "pragma") return;
        Fail(where, "unsupported directive #" + name);
    }

    void Tokenize(const std::string& line, const std::string& where, const fs::path& file) {
        for (size_t i = 0; i < line.size();) {
            char c = line[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (IsIdentStart(c)) {
                size_t j = i;
                while (j < line.size() && IsIdent(line[j])) ++j;
                tokens_.push_back({Token::Identifier, line.substr(i, j - i), where, file});
                i = j;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                size_t j = i;
                while (j < line.size() && IsIdent(line[j])) ++j;
                tokens_.push_back({Token::Number, line.substr(i, j - i), where, file});
                i = j;
            } else if (c == '"') {
                std::string value;
                size_t j = i + 1;
                for (; j < line.size(); ++j) {
                    if (line[j] == '\\' && j + 1 < line.size()) {
                        char e = line[++j];
                        value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    } else if (line[j] == '"') {
                        if (j + 1 < line.size() && line[j + 1] == '"') {
                            value += '"';
                            ++j;
                        } else {
                            break;
                        }
                    } else {
                        value += line[j];
                    }
                }
                tokens_.push_back({Token::String, value, where, file});
                i = j + 1;
            } else {
                tokens_.push_back({Token::Punct, std::string(1, c), where, file});
                ++i;
            }
        }
    }

    // The number a resource name stands for, through macros and parentheses.
    std::optional<unsigned long> Evaluate(const std::string& text, int depth) const {
        std::string t = Trim(text);
        while (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = Trim(t.substr(1, t.size() - 2));
        if (auto n = ParseNumber(t)) return n;
        auto it = defines_.find(t);
        if (it != defines_.end() && depth < 32) return Evaluate(it->second, depth + 1);
        return std::nullopt;
    }

    void Parse() {
        static const std::set<std::string> kMemoryFlags = {"PRELOAD",     "LOADONCALL", "FIXED", "MOVEABLE",
                                                           "DISCARDABLE", "PURE",       "IMPURE"};
        size_t i = 0;
        while (i < tokens_.size()) {
            const Token& name = tokens_[i];
            if (name.kind != Token::Identifier && name.kind != Token::Number)
                Fail(name.where, "unexpected '" + name.text + "'");
            if (i + 1 >= tokens_.size()) Fail(name.where, "statement '" + name.text + "' is not supported");
            const Token& type = tokens_[i + 1];
            if (type.kind != Token::Identifier || type.text != "BITMAP") {
                Fail(name.where, "statement '" + name.text + " " + type.text + "' is not supported (only BITMAP is)");
            }
            i += 2;
            while (i < tokens_.size() && tokens_[i].kind == Token::Identifier && kMemoryFlags.count(tokens_[i].text))
                ++i;
            if (i >= tokens_.size() || tokens_[i].kind != Token::String)
                Fail(name.where, "BITMAP needs a file name in quotes");
            const Token& file = tokens_[i++];

            Resource r;
            r.type = kBitmapType;
            r.where = name.where;
            if (auto id = Evaluate(name.text, 0)) {
                if (*id > 0xFFFF) Fail(name.where, "resource id " + std::to_string(*id) + " does not fit 16 bits");
                r.id = unsigned(*id);
            } else if (name.kind == Token::Identifier && !defines_.count(name.text)) {
                // As rc does, an unknown identifier is a string name, in capitals.
                r.name = name.text;
                std::transform(r.name.begin(), r.name.end(), r.name.begin(),
                               [](unsigned char c) { return char(std::toupper(c)); });
            } else {
                Fail(name.where, "'" + name.text + "' is not a resource id");
            }
            for (const Resource& other : resources_)
                if (other.type == r.type && other.id == r.id && other.name == r.name)
                    Fail(name.where, "resource '" + name.text + "' is defined twice (first at " + other.where + ")");
            r.data = LoadBitmapFile(file);
            resources_.push_back(std::move(r));
        }
    }

    // A .bmp file as a bitmap resource holds it: the DIB without the file
    // header. Checked here, so the program never meets a bitmap it cannot load.
    std::vector<uint8_t> LoadBitmapFile(const Token& file) {
        std::string name = file.text;
        std::replace(name.begin(), name.end(), '\\', '/');
        // Relative to the script that names it, as rc looks for it.
        auto found = Find(name, file.file.parent_path());
        if (!found) Fail(file.where, "cannot find bitmap \"" + file.text + "\"");
        dependencies_.push_back(fs::absolute(*found));
        auto text = ReadFile(*found);
        if (!text) Fail(file.where, "cannot read bitmap \"" + file.text + "\"");
        const auto* d = reinterpret_cast<const uint8_t*>(text->data());
        const size_t size = text->size();
        auto u32 = [&](size_t at) {
            return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
        };
        auto u16 = [&](size_t at) { return unsigned(d[at] | d[at + 1] << 8); };
        auto bad = [&](const std::string& why) { Fail(file.where, "\"" + file.text + "\" " + why); };
        if (size < 14 + 40 || d[0] != 'B' || d[1] != 'M') bad("is not a BMP file");
        const uint32_t bitsAt = u32(10), headerSize = u32(14), compression = u32(14 + 16), clrUsed = u32(14 + 32);
        const int32_t width = int32_t(u32(14 + 4)), height = int32_t(u32(14 + 8));
        const unsigned planes = u16(14 + 12), bpp = u16(14 + 14);
        if (headerSize < 40 || 14 + size_t(headerSize) > size) bad("has an unsupported header");
        if (planes != 1 || !(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32))
            bad("has " + std::to_string(bpp) + " bits per pixel (1, 4, 8, 24 or 32 are supported)");
        if (!(compression == 0 || (compression == 3 && bpp == 32))) bad("is compressed");
        if (width <= 0 || width > 16384 || height == 0 || height > 16384 || height < -16384) bad("has a bad size");
        size_t tables = (compression == 3 && headerSize == 40) ? 12 : 0;
        if (bpp <= 8) {
            size_t colours = clrUsed ? clrUsed : (1u << bpp);
            if (colours > (1u << bpp)) bad("has too many colours");
            tables += colours * 4;
        }
        const size_t infoEnd = 14 + size_t(headerSize) + tables;
        const size_t stride = ((size_t(width) * bpp + 31) / 32) * 4;
        const size_t rows = size_t(height < 0 ? -int64_t(height) : height);
        if (infoEnd > size || bitsAt < infoEnd || bitsAt > size || stride * rows > size - bitsAt) bad("is truncated");
        // Header and colour table, then the rows, with any gap between them gone.
        std::vector<uint8_t> dib(d + 14, d + infoEnd);
        dib.insert(dib.end(), d + bitsAt, d + bitsAt + stride * rows);
        return dib;
    }

    std::vector<fs::path> includeDirs_;
    std::map<std::string, std::string> defines_;
    std::vector<Condition> conditions_;
    std::vector<Token> tokens_;
    std::vector<Resource> resources_;
    std::vector<fs::path> dependencies_;
};

std::string Generate(const std::vector<Resource>& resources, const fs::path& script) {
    std::ostringstream out;
    out << "// Resources of " << script.filename().string() << ", written by win32-rc. Do not edit.\n"
        << "#include \"gdi32/resource_table.h\"\n\n"
        << "namespace {\n\n";
    for (size_t i = 0; i < resources.size(); ++i) {
        out << "const unsigned char kData" << i << "[] = {";
        const auto& data = resources[i].data;
        for (size_t k = 0; k < data.size(); ++k) {
            if (k % 24 == 0) out << "\n   ";
            out << ' ' << unsigned(data[k]) << ',';
        }
        out << "\n};\n\n";
    }
    if (resources.empty()) {
        out << "const win32_resource_table kTable = {0, nullptr};\n\n";
    } else {
        out << "const win32_resource kEntries[] = {\n";
        for (size_t i = 0; i < resources.size(); ++i) {
            const Resource& r = resources[i];
            out << "    {" << r.type << ", " << r.id << ", ";
            if (r.name.empty())
                out << "nullptr";
            else
                out << '"' << r.name << '"';
            out << ", kData" << i << ", sizeof kData" << i << "},\n";
        }
        out << "};\n\n"
            << "const win32_resource_table kTable = {" << resources.size() << ", kEntries};\n\n";
    }
    out << "}  // namespace\n\n"
        << "extern \"C\" const win32_resource_table* win32_program_resources(void) { return &kTable; }\n";
    return out.str();
}

std::string EscapeMake(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

// Writes a whole file or nothing: a failed run leaves no half output.
void WriteFile(const fs::path& path, const std::string& content) {
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) Fail(path.string(), "cannot write the file");
    }
    fs::rename(tmp, path);
}

int Usage() {
    std::cerr << "usage: win32-rc [-I DIR]... [--depfile FILE] -o OUT.cpp SCRIPT.rc\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> includes;
    std::optional<fs::path> output, depfile, script;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-o" || a == "--depfile" || a == "-I") && i + 1 < argc) {
            fs::path value = argv[++i];
            if (a == "-o")
                output = value;
            else if (a == "--depfile")
                depfile = value;
            else
                includes.push_back(value);
        } else if (a.size() > 2 && a.rfind("-I", 0) == 0) {
            includes.push_back(a.substr(2));
        } else if (!a.empty() && a[0] != '-' && !script) {
            script = a;
        } else {
            return Usage();
        }
    }
    if (!output || !script) return Usage();
    try {
        Compiler compiler(includes);
        compiler.Run(*script);
        WriteFile(*output, Generate(compiler.resources(), *script));
        if (depfile) {
            std::string deps = EscapeMake(fs::absolute(*output).string()) + ":";
            std::set<fs::path> seen;
            for (const fs::path& p : compiler.dependencies())
                if (seen.insert(p).second) deps += " \\\n  " + EscapeMake(p.string());
            WriteFile(*depfile, deps + "\n");
        }
    } catch (const Failure& f) {
        std::cerr << "win32-rc: " << f.message << "\n";
        return 1;
    } catch (const fs::filesystem_error& e) {
        std::cerr << "win32-rc: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
