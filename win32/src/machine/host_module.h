// The layer's own shared modules, for the parts that need a large host
// library only now and then (the desktop's SDL2 and Xlib, fontconfig): a
// program loads them when it first needs them, not at start. They travel
// with the programs: each is looked for beside the program, in ../lib from
// there (the build's bin/ and lib/), then in the folders of
// WIN32_MODULE_PATH (separated by ':'), which the programs a program starts
// are given, so that its copies elsewhere (in the machine) find them too.
#pragma once

#include <string>

namespace win32::machine {

// The entry named `entry` of the module file `name`, loaded on first use and
// never unloaded; null with the reason in `why` (a module that is nowhere
// is said with every folder it was looked for in).
void* HostModuleEntry(const char* name, const char* entry, std::string& why);

// WIN32_MODULE_PATH for a program this one starts: the folder this one's
// modules are in first, then the rest of its own. Empty when neither
// names a folder.
std::string ModulePathForChild();

}  // namespace win32::machine
