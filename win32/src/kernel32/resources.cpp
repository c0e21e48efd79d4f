// FindResourceA and friends over the program's linked .res file. Each entry
// there is a header (sizes, type, name, flags, language) and then the data,
// both aligned to four bytes; the first entry is an empty one that marks the
// file as 32-bit.
#include "kernel32/resources.h"

#include "kernel32/module.h"
#include "machine/code_page.h"

#include <cstdlib>
#include <cstring>

extern "C" __attribute__((weak)) const unsigned char* win32_program_res(unsigned long* size) {
    *size = 0;
    return nullptr;
}

namespace win32::kernel32 {
namespace {

uint32_t Dword(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

WORD Word(const uint8_t* p) {
    return WORD(p[0] | p[1] << 8);
}

// A type or name field inside a header: 0xFFFF and an id, or a zero-ended
// UTF-16 string. Advances `at`; false when the field runs past `end`.
bool ReadName(const uint8_t* base, size_t& at, size_t end, ResourceName& out) {
    if (at + 2 > end) return false;
    if (Word(base + at) == 0xFFFF) {
        if (at + 4 > end) return false;
        out.id = Word(base + at + 2);
        at += 4;
        return true;
    }
    for (;;) {
        if (at + 2 > end) return false;
        WORD unit = Word(base + at);
        at += 2;
        if (unit == 0) return true;
        int c = machine::UnicodeToAnsi(unit);
        out.text += machine::AnsiUpper(c < 0 ? '?' : static_cast<char>(c));
    }
}

size_t Align4(size_t n) {
    return (n + 3) & ~size_t(3);
}

}  // namespace

std::optional<std::vector<Resource>> ParseRes(std::span<const uint8_t> bytes) {
    std::vector<Resource> out;
    const uint8_t* base = bytes.data();
    size_t at = 0;
    bool first = true;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) return std::nullopt;
        uint32_t dataSize = Dword(base + at);
        uint32_t headerSize = Dword(base + at + 4);
        if (headerSize < 16 || headerSize > bytes.size() - at || dataSize > bytes.size() - at - headerSize)
            return std::nullopt;
        size_t headerEnd = at + headerSize;
        size_t field = at + 8;
        Resource r;
        if (!ReadName(base, field, headerEnd, r.type) || !ReadName(base, field, headerEnd, r.name)) return std::nullopt;
        field = at + Align4(field - at);
        // DataVersion, MemoryFlags, LanguageId, Version, Characteristics.
        if (field + 16 > headerEnd) return std::nullopt;
        r.language = Word(base + field + 6);
        r.data = bytes.subspan(headerEnd, dataSize);
        bool marker = first && dataSize == 0 && r.type.id == 0 && r.type.text.empty();
        if (first && !marker) return std::nullopt;  // a 16-bit file, or not a .res at all
        if (!marker) out.push_back(std::move(r));
        first = false;
        at = headerEnd + Align4(dataSize);
    }
    return out;
}

ResourceName ResourceNameOf(LPCSTR name) {
    ResourceName out;
    if (IS_INTRESOURCE(name)) {
        out.id = LOWORD(reinterpret_cast<ULONG_PTR>(name));
        return out;
    }
    // "#101" names the integer resource 101.
    if (name[0] == '#') {
        char* end = nullptr;
        unsigned long id = std::strtoul(name + 1, &end, 10);
        if (end != name + 1 && *end == 0 && id <= 0xFFFF) {
            out.id = WORD(id);
            return out;
        }
    }
    out.text = machine::AnsiUpper(name);
    return out;
}

const std::vector<Resource>& ProgramResources() {
    static const std::vector<Resource>* resources = [] {
        unsigned long size = 0;
        const unsigned char* bytes = win32_program_res(&size);
        auto parsed = ParseRes(std::span<const uint8_t>(bytes, bytes ? size : 0));
        return new std::vector<Resource>(parsed ? std::move(*parsed) : std::vector<Resource>());
    }();
    return *resources;
}

}  // namespace win32::kernel32

using win32::kernel32::ProgramResources;
using win32::kernel32::Resource;
using win32::kernel32::ResourceNameOf;

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
    if (!lpName || !lpType) {
        SetLastError(!lpType ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The program is the only module of a process here; NULL names it.
    const auto& resources = ProgramResources();
    if ((hModule && hModule != win32::kernel32::ProgramModule()) || resources.empty()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    auto type = ResourceNameOf(lpType);
    auto name = ResourceNameOf(lpName);
    bool typeSeen = false;
    for (const Resource& r : resources) {
        if (!(r.type == type)) continue;
        typeSeen = true;
        if (r.name == name) return reinterpret_cast<HRSRC>(const_cast<Resource*>(&r));
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The data stays where the program's image holds it, as on Windows.
    auto r = reinterpret_cast<const Resource*>(hResInfo);
    return const_cast<uint8_t*>(r->data.data());
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
    return hResData;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return DWORD(reinterpret_cast<const Resource*>(hResInfo)->data.size());
}
