// Whether a test runs as a 32-bit program on 64-bit Windows, told from
// outside the functions under test: WIN32_MACHINE natively, WINEARCH under
// Wine (tools/wine-run sets it to the prefix's kind).
#pragma once

#include <cstdlib>
#include <cstring>

#include "../conformance/wine.h"

inline bool OnWin64() {
    const char* kind = std::getenv(RunningOnWine() ? "WINEARCH" : "WIN32_MACHINE");
    return kind && std::strcmp(kind, "win64") == 0;
}
