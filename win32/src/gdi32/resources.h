// Finding the program's own resources.
#pragma once

#include <windows.h>

#include "gdi32/resource_table.h"

namespace win32::gdi {

// The resource of `type` named `name` (an integer or a string, compared
// without regard to case), or null with the error Windows gives:
// ERROR_RESOURCE_DATA_NOT_FOUND when the program has none at all,
// ERROR_RESOURCE_TYPE_NOT_FOUND when none of that type,
// ERROR_RESOURCE_NAME_NOT_FOUND when none of that name.
const win32_resource* FindProgramResource(unsigned type, LPCSTR name, DWORD* error);

}  // namespace win32::gdi
