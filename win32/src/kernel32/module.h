// The program's own module, the only one a process of the layer has.
#pragma once

#include <windows.h>

namespace win32::kernel32 {

// The handle of the program's image: GetModuleHandleA(NULL), and the
// instance WinMain receives. Resource functions compare against it.
HMODULE ProgramModule();

// The handle of KERNEL32, the one system module a process has.
HMODULE Kernel32Module();

// The program's file as a Windows path, with ".exe" when the host file has
// no extension.
const char* ProgramPath();

}  // namespace win32::kernel32
