// The layer's reading of .res files: what it refuses, and a program linked
// without one (this one; the conformance tests carry resources).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel32/resources.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Dword(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void Word(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// One entry as windres writes it: sizes, type and name, the fixed fields,
// then the data padded to four bytes. An empty `text` name is the id.
Bytes Entry(unsigned type, const std::string& name, unsigned id, const Bytes& data, uint32_t sizeField = ~0u) {
    Bytes header;
    Word(header, 0xFFFF);
    Word(header, type);
    if (name.empty()) {
        Word(header, 0xFFFF);
        Word(header, id);
    } else {
        for (char c : name) Word(header, uint8_t(c));
        Word(header, 0);
    }
    while (header.size() % 4) header.push_back(0);
    Dword(header, 0);      // data version
    Word(header, 0x1030);  // memory flags
    Word(header, 0x0409);  // language
    Dword(header, 0);      // version
    Dword(header, 0);      // characteristics
    Bytes out;
    Dword(out, sizeField == ~0u ? uint32_t(data.size()) : sizeField);
    Dword(out, uint32_t(header.size() + 8));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4) out.push_back(0);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kMarker = Entry(0, "", 0, {});

}  // namespace

TEST(ResFile, EntriesComeBackInOrderWithTheirNamesAndData) {
    Bytes res = Join({kMarker, Entry(10, "Mixed", 0, {1, 2, 3}), Entry(2, "", 7, {9, 8, 7, 6, 5})});
    auto parsed = win32::kernel32::ParseRes(res);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(2u, parsed->size());
    EXPECT_EQ(10, (*parsed)[0].type.id);
    EXPECT_EQ("MIXED", (*parsed)[0].name.text);
    EXPECT_EQ(Bytes({1, 2, 3}), Bytes((*parsed)[0].data.begin(), (*parsed)[0].data.end()));
    EXPECT_EQ(7, (*parsed)[1].name.id);
    EXPECT_EQ(0x0409, (*parsed)[1].language);
    EXPECT_EQ(5u, (*parsed)[1].data.size());
    EXPECT_TRUE(win32::kernel32::ParseRes({})->empty());
}

TEST(ResFile, MalformedFilesAreRefusedWhole) {
    Bytes good = Entry(10, "", 1, {1, 2, 3, 4});
    Bytes truncated = Join({kMarker, good});
    truncated.resize(truncated.size() - 2);
    Bytes unterminated = Join({kMarker, Entry(10, "NAME", 0, {})});
    unterminated.resize(kMarker.size() + 8 + 4);  // the header cut inside the name
    Bytes shortHeader = kMarker;
    Dword(shortHeader, 0);
    Dword(shortHeader, 8);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"no 32-bit marker first", good},  {"data past the end", Join({kMarker, Entry(10, "", 1, {1, 2}, 4096)})},
        {"truncated", truncated},          {"name past the header", unterminated},
        {"header too short", shortHeader}, {"a stray byte", Join({kMarker, Bytes{0}})},
    };
    for (const auto& c : cases) EXPECT_FALSE(win32::kernel32::ParseRes(c.bytes)) << c.what;
}

TEST(ResFile, AProgramWithoutResourcesHasNone) {
    HINSTANCE self = GetModuleHandleA(NULL);
    const struct {
        HINSTANCE instance;
        LPCSTR name;
    } cases[] = {{NULL, MAKEINTRESOURCE(1)}, {self, "ANY"}, {HINSTANCE(0x12340000), MAKEINTRESOURCE(1)}};
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(nullptr, FindResourceA(c.instance, c.name, RT_RCDATA));
        EXPECT_EQ(DWORD(ERROR_RESOURCE_DATA_NOT_FOUND), GetLastError());
    }
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadBitmapA(self, MAKEINTRESOURCE(1)));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_DATA_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, LoadIconA(self, MAKEINTRESOURCE(1)));
}
