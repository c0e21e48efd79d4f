// Reading a compiled resource file (.res) in the tests, on its own, so that
// they do not lean on the layer's reader they check.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

struct ResName {
    WORD id = 0;
    std::string text;  // ASCII names only
    LPCSTR get() const { return text.empty() ? MAKEINTRESOURCE(id) : text.c_str(); }
    std::string show() const { return text.empty() ? "#" + std::to_string(id) : text; }
};

struct ResEntry {
    ResName type, name;
    std::vector<unsigned char> data;
};

// The entries of the file at `path` (its first, empty marker left out), or
// none when it cannot be read.
inline std::vector<ResEntry> ReadResFile(const char* path) {
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        unsigned char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, f)) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    auto word = [&](size_t at) { return at + 2 <= bytes.size() ? unsigned(bytes[at] | bytes[at + 1] << 8) : 0u; };
    auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
    std::vector<ResEntry> entries;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        size_t dataSize = dword(at), headerSize = dword(at + 4);
        if (headerSize < 16 || at + headerSize + dataSize > bytes.size()) break;
        size_t p = at + 8;
        ResEntry e;
        for (ResName* n : {&e.type, &e.name}) {
            if (word(p) == 0xFFFF) {
                n->id = WORD(word(p + 2));
                p += 4;
            } else {
                for (; word(p); p += 2) n->text += char(word(p));
                p += 2;
            }
        }
        e.data.assign(bytes.begin() + at + headerSize, bytes.begin() + at + headerSize + dataSize);
        if (at > 0) entries.push_back(e);
        at += headerSize + ((dataSize + 3) & ~size_t(3));
    }
    return entries;
}
