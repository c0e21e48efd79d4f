// The layer's own shared modules, for the parts that need a large host
// library only now and then (the desktop's SDL2 and Xlib, fontconfig): a
// program loads them when it first needs them, not at start.
#pragma once

#include <string>

namespace win32::machine {

// The entry named `entry` of the module at `path`, loaded on first use and
// never unloaded; null with the reason in `why`.
void* HostModuleEntry(const char* path, const char* entry, std::string& why);

}  // namespace win32::machine
