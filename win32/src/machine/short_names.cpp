#include "machine/short_names.h"

#include "machine/atomic_file.h"
#include "machine/code_page.h"
#include "machine/root.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace win32::machine {
namespace {

bool IsShortChar(unsigned char c) {
    return c > 0x20 && c < 0x80 && !std::strchr("\"*+,./:;<=>?[\\]|", c);
}

// What a character of a long name becomes in its short name; 0 drops it.
char ShortChar(unsigned char c) {
    if (c == ' ' || c == '.') return 0;
    if (!IsShortChar(c)) return '_';
    return AnsiUpper(static_cast<char>(c));
}

struct Basis {
    std::string name;
    std::string extension;
};

Basis MakeBasis(std::string_view ansi) {
    size_t first = ansi.find_first_not_of('.');
    ansi.remove_prefix(first == std::string_view::npos ? ansi.size() : first);
    size_t dot = ansi.rfind('.');
    Basis basis;
    for (char c : ansi.substr(0, dot))
        if (char s = ShortChar(static_cast<unsigned char>(c))) basis.name += s;
    if (dot != std::string_view::npos)
        for (char c : ansi.substr(dot + 1))
            if (char s = ShortChar(static_cast<unsigned char>(c)); s && basis.extension.size() < 3)
                basis.extension += s;
    if (basis.name.empty()) basis.name = "_";
    return basis;
}

std::string Compose(std::string_view stem, int number, const std::string& extension) {
    std::string name(stem);
    name += '~';
    name += std::to_string(number);
    if (!extension.empty()) name += '.' + extension;
    return name;
}

uint32_t Fnv1a(std::string_view data, uint32_t hash = 2166136261u) {
    for (char c : data) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// A short name for `ansi` that is not in `used`.
std::string Generate(std::string_view ansi, const std::set<std::string>& used) {
    Basis basis = MakeBasis(ansi);
    for (int number = 1; number <= 4; ++number) {
        std::string candidate = Compose(std::string_view(basis.name).substr(0, 6), number, basis.extension);
        if (!used.count(candidate)) return candidate;
    }
    std::string upper = AnsiUpper(ansi);
    for (uint32_t seed = 0;; ++seed) {
        uint32_t hash = Fnv1a(upper);
        if (seed) hash = Fnv1a(std::to_string(seed), hash);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>((hash >> 16) ^ (hash & 0xFFFF)));
        std::string stem = basis.name.substr(0, 2) + hex;
        for (int number = 1; number <= 9; ++number) {
            std::string candidate = Compose(stem, number, basis.extension);
            if (!used.count(candidate)) return candidate;
        }
    }
}

std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '\n' || c == '\r' || c == '\t') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            unsigned value = 0;
            if (std::sscanf(std::string(text.substr(i + 1, 2)).c_str(), "%2x", &value) == 1) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The names given out in one folder: long host name -> short ANSI name.
using Names = std::map<std::string, std::string>;

// Where the names of one host folder are kept. A folder inside drive_c is
// known by its place on C:, so the names move with the machine folder.
class Store {
  public:
    explicit Store(const fs::path& folder) {
        auto root = Root();
        if (!root) return;
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(folder, ec);
        if (ec) canonical = folder.lexically_normal();
        fs::path drive = fs::weakly_canonical(*root / "drive_c", ec);
        fs::path relative = canonical.lexically_relative(drive);
        if (!ec && !relative.empty() && *relative.begin() != "..")
            key_ = "C:/" + (relative == "." ? std::string() : relative.generic_string());
        else
            key_ = canonical.generic_string();
        dir_ = *root / "shortnames";
        fs::create_directories(dir_, ec);
        if (ec) {
            dir_.clear();
            return;
        }
        // Keys that hash alike take the next free suffix.
        char hash[24];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv64(key_)));
        for (int suffix = 0;; ++suffix) {
            file_ = dir_ / (suffix ? std::string(hash) + "-" + std::to_string(suffix) : std::string(hash));
            std::ifstream in(file_, std::ios::binary);
            std::string first;
            if (!in || !std::getline(in, first) || Unescape(first) == key_) break;
        }
    }

    bool Kept() const { return !file_.empty(); }
    fs::path LockFile() const { return dir_ / "lock"; }

    Names Load() const {
        Names names;
        if (!Kept()) return names;
        std::ifstream in(file_, std::ios::binary);
        std::string line;
        if (!std::getline(in, line)) return names;
        while (std::getline(in, line)) {
            size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            names[Unescape(std::string_view(line).substr(tab + 1))] = line.substr(0, tab);
        }
        return names;
    }

    void Save(const Names& names) const {
        if (!Kept()) return;
        std::string text = Escape(key_) + "\n";
        for (const auto& [longName, shortName] : names) text += shortName + "\t" + Escape(longName) + "\n";
        ReplaceFileContents(file_, text, 0600);
    }

  private:
    static uint64_t Fnv64(std::string_view data) {
        uint64_t hash = 14695981039346656037ull;
        for (char c : data) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return hash;
    }

    std::string key_;
    fs::path dir_;
    fs::path file_;
};

std::vector<std::string> List(const fs::path& folder, bool& listed) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    listed = listing != nullptr;
    if (!listing) return names;
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// Brings the names of a folder up to date: names of files that are gone are
// free again, and so is one that a real file took since; every long name
// without a short name gets one, in name order. Returns whether it changed.
bool Assign(const std::vector<std::string>& entries, Names& names) {
    std::set<std::string> present(entries.begin(), entries.end());
    std::set<std::string> used;
    for (const auto& entry : entries) {
        std::string ansi = Utf8ToAnsi(entry);
        if (IsShortName(ansi)) used.insert(AnsiUpper(ansi));
    }
    bool changed = false;
    for (auto it = names.begin(); it != names.end();) {
        if (!present.count(it->first) || used.count(it->second)) {
            it = names.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (const auto& [longName, shortName] : names) used.insert(shortName);
    for (const auto& entry : entries) {
        std::string ansi = Utf8ToAnsi(entry);
        if (IsShortName(ansi) || names.count(entry)) continue;
        std::string shortName = Generate(ansi, used);
        used.insert(shortName);
        names[entry] = shortName;
        changed = true;
    }
    return changed;
}

// The names of a folder with every entry in it given one.
Names Update(const fs::path& folder, const std::vector<std::string>& wanted) {
    Store store(folder);
    Names names = store.Load();
    bool complete = true;
    for (const auto& name : wanted) {
        if (IsShortName(Utf8ToAnsi(name))) continue;
        auto it = names.find(name);
        struct stat st;
        // A file that took the short name as its own name since wins it.
        if (it == names.end() || lstat((folder / it->second).c_str(), &st) == 0) complete = false;
    }
    if (complete) return names;

    FileLock lock(store.Kept() ? store.LockFile() : fs::path());
    names = store.Load();
    bool listed = false;
    std::vector<std::string> entries = List(folder, listed);
    if (!listed) entries = wanted;
    if (Assign(entries, names) && listed) store.Save(names);
    return names;
}

}  // namespace

bool IsShortName(std::string_view ansi) {
    if (ansi.empty() || ansi == "." || ansi == "..") return false;
    size_t dot = ansi.find('.');
    std::string_view name = ansi.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : ansi.substr(dot + 1);
    if (name.empty() || name.size() > 8) return false;
    if (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)) return false;
    for (char c : name)
        if (!IsShortChar(static_cast<unsigned char>(c))) return false;
    for (char c : extension)
        if (!IsShortChar(static_cast<unsigned char>(c))) return false;
    return true;
}

std::vector<std::string> ShortNames(const fs::path& folder, const std::vector<std::string>& names) {
    bool needed = false;
    for (const auto& name : names) needed = needed || !IsShortName(Utf8ToAnsi(name));
    if (!needed) return std::vector<std::string>(names.size());
    Names given = Update(folder, names);
    std::vector<std::string> result;
    result.reserve(names.size());
    for (const auto& name : names) {
        auto it = given.find(name);
        result.push_back(it == given.end() ? std::string() : it->second);
    }
    return result;
}

std::optional<std::string> LongNameOf(const fs::path& folder, std::string_view shortName) {
    bool listed = false;
    std::vector<std::string> entries = List(folder, listed);
    if (!listed) return std::nullopt;
    Names given = Update(folder, entries);
    for (const auto& [longName, name] : given)
        if (AnsiEqualNoCase(name, shortName)) return longName;
    return std::nullopt;
}

}  // namespace win32::machine
