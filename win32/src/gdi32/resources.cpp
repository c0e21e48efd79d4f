// The program's resource table and the look-up in it.
#include "gdi32/resources.h"

#include <cstdlib>

#include <strings.h>

// A program built without resources links this empty default.
extern "C" __attribute__((weak)) const win32_resource_table* win32_program_resources(void) {
    return nullptr;
}

namespace win32::gdi {

const win32_resource* FindProgramResource(unsigned type, LPCSTR name, DWORD* error) {
    const win32_resource_table* table = win32_program_resources();
    if (!table || table->count == 0) {
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return nullptr;
    }
    // "#101" names the integer resource 101.
    if (!IS_INTRESOURCE(name) && name[0] == '#') {
        char* end = nullptr;
        unsigned long id = std::strtoul(name + 1, &end, 10);
        if (end != name + 1 && *end == 0 && id <= 0xFFFF) name = MAKEINTRESOURCEA(id);
    }
    bool typeSeen = false;
    for (unsigned i = 0; i < table->count; ++i) {
        const win32_resource& r = table->entries[i];
        if (r.type != type) continue;
        typeSeen = true;
        bool same = IS_INTRESOURCE(name) ? (!r.name && r.id == unsigned(reinterpret_cast<ULONG_PTR>(name)))
                                         : (r.name && strcasecmp(r.name, name) == 0);
        if (same) return &r;
    }
    *error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    return nullptr;
}

}  // namespace win32::gdi
