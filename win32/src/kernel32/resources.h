// The program's resources: the compiled resource file (.res) the build
// links into the program, read in place.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The .res bytes of the program, defined by the code the build generates for
// a program with resources; a program without links a default that gives null.
extern "C" const unsigned char* win32_program_res(unsigned long* size);

namespace win32::kernel32 {

// A resource type or name: an integer, or a string kept in upper case.
struct ResourceName {
    WORD id = 0;
    std::string text;
    bool operator==(const ResourceName&) const = default;
};

struct Resource {
    ResourceName type;
    ResourceName name;
    WORD language = 0;
    std::span<const uint8_t> data;
};

// The entries of a .res file in its order, or nothing when the bytes are not
// a well-formed 32-bit resource file.
std::optional<std::vector<Resource>> ParseRes(std::span<const uint8_t> bytes);

// A type or name as the A functions take it: MAKEINTRESOURCE, "#123", or a
// string compared without case.
ResourceName ResourceNameOf(LPCSTR name);

// The program's resources (empty when it has none).
const std::vector<Resource>& ProgramResources();

}  // namespace win32::kernel32
