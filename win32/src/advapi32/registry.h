// What the registry functions offer the layer's own tools beyond the API.
#pragma once

#include <windows.h>

namespace win32::advapi32 {

// RegSetValueExA without the terminating zero that it adds to a string
// left without one (the wide function does not add it either): stores the
// bytes exactly as given, as an import of a registry file must.
LONG SetValueExact(HKEY key, LPCSTR valueName, DWORD type, const BYTE* data, DWORD size);

}  // namespace win32::advapi32
