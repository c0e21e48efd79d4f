// Starting the machine's programs as host processes: what CreateProcessA
// and the shell's ShellExecuteA share.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace win32::kernel32 {

// Whether a Windows path names a folder (or a drive) before its last name.
bool HasFolder(const std::string& name);

// A name in a Windows folder; the name alone for no folder.
std::string JoinWindowsPath(const std::string& folder, const std::string& name);

// A command line split into arguments as a Windows program's C runtime
// splits it (blanks separate; quotes group; backslashes escape quotes).
std::vector<std::string> SplitCommandLine(const char* line);

// Whether a host file holds a program the machine runs: an ELF image or a
// script starting with "#!" (it also needs the host's execute permission).
bool IsProgramImage(const std::string& host);

struct StartedProgram {
    pid_t pid = -1;  // the child, when it is this process's own
    int pidfd = -1;  // a descriptor that becomes readable when it ends
    int error = 0;   // errno of what failed (the exec included), or 0
};

enum class StartMode {
    Detached,            // a session of its own, stdin from /dev/null
    DetachedOnTerminal,  // the caller's session and terminal
    Child,               // the caller's session and standard streams
};

// Starts a host program in a host folder (empty: this process's), with its
// own path as the first argument and then `args`, and the caller's
// environment with the machine and the files the variables name given by
// absolute paths. A detached program is no child of this process (pid and
// pidfd stay -1); a child is one to wait for.
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder, StartMode mode);

}  // namespace win32::kernel32
