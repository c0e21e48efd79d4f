// Whether a conformance test runs under Wine. The few checks where Wine
// does not do what Windows does are skipped there, each with its reason.
#pragma once

#include <windows.h>

#ifdef _WIN32
inline bool RunningOnWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}
#else
// The native build runs on the layer, never on Wine.
inline bool RunningOnWine() {
    return false;
}
#endif
