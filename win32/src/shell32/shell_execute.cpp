// ShellExecuteA. "open" of a program of the machine starts it as a separate
// host process with the same machine and returns at once. The machine's
// programs are host executables with Windows names (an ELF file or a script
// starting with "#!", with execute permission). A program started by one
// whose user answers on the terminal shares that terminal; any other is
// detached from it. On the desktop, documents open with xdg-open; otherwise,
// and the Control Panel always (control.exe: the machine has none), they are
// only recorded in the trace, and said on the terminal when the user answers
// there. Every call is traced.
#include <windows.h>

#include "kernel32/processes.h"
#include "machine/held_changes.h"
#include "machine/paths.h"
#include "ui/desktop.h"
#include "ui/frontend.h"
#include "ui/trace.h"

#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr INT_PTR kStarted = 42;        // what Windows returns on success
constexpr DWORD kNoAssociation = 1155;  // ERROR_NO_ASSOCIATION

HINSTANCE Result(INT_PTR code, DWORD error = ERROR_SUCCESS) {
    if (code <= 32) SetLastError(error);
    return reinterpret_cast<HINSTANCE>(code);
}

bool IsAbsolute(const std::string& path) {
    return (path.size() >= 2 && path[1] == ':') || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

int Spawn(const std::string& program, const std::string& folder, const char* params, bool onTerminal) {
    using win32::kernel32::StartMode;
    return win32::kernel32::StartProgram(program, win32::kernel32::SplitCommandLine(params), folder,
                                         onTerminal ? StartMode::DetachedOnTerminal : StartMode::Detached)
        .error;
}

// What the user would have seen open, said on the terminal they answer on.
void SayOnTerminal(const std::string& what) {
    if (!win32::ui::AsksOnTerminal()) return;
    std::printf("%s: opened %s\n", win32::ui::ProgramName().c_str(), what.c_str());
    std::fflush(stdout);
}

std::string ControlPanel(const char* params) {
    std::string applet = params ? params : "";
    applet = applet.substr(0, applet.find_first_of(" ,"));
    if (strcasecmp(applet.c_str(), "desk.cpl") == 0) return "the Display control panel";
    return applet.empty() ? "the Control Panel" : "the Control Panel's " + applet;
}

HINSTANCE FromErrno(int error) {
    switch (error) {
        case 0:
            return Result(kStarted);
        case ENOENT:
            return Result(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
        case ENOTDIR:
            return Result(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
        case ENOEXEC:
            return Result(ERROR_BAD_FORMAT, ERROR_BAD_FORMAT);
        case ENOMEM:
            return Result(SE_ERR_OOM, ERROR_NOT_ENOUGH_MEMORY);
    }
    return Result(SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED);
}

}  // namespace

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory, INT) {
    win32::machine::SaveHeldChanges();
    win32::ui::trace::Shell(lpOperation, lpFile, lpParameters);
    if (lpOperation && *lpOperation && strcasecmp(lpOperation, "open") != 0)
        return Result(SE_ERR_NOASSOC, kNoAssociation);
    if (!lpFile || !*lpFile) return Result(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);

    // The folder the program starts in, and where relative names are found.
    std::string folder;
    if (lpDirectory && *lpDirectory) {
        folder = lpDirectory;
    } else {
        DWORD error = 0;
        auto current = win32::machine::CurrentDirectory(error);
        if (!current) return Result(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
        folder = *current;
    }
    auto folderHost = win32::machine::ToHostPath(folder.c_str());
    std::error_code ec;
    if (folderHost.error || !fs::is_directory(folderHost.host, ec)) return Result(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);

    // A bare name is looked for in that folder, then in the system and
    // Windows folders, as the shell searches the path.
    std::string name = lpFile;
    std::vector<std::string> candidates;
    if (IsAbsolute(name)) {
        candidates.push_back(name);
    } else if (win32::kernel32::HasFolder(name)) {
        candidates.push_back(win32::kernel32::JoinWindowsPath(folder, name));
    } else {
        char system[MAX_PATH], windows[MAX_PATH];
        GetSystemDirectoryA(system, sizeof system);
        GetWindowsDirectoryA(windows, sizeof windows);
        for (const std::string& where : {folder, std::string(system), std::string(windows)}) {
            candidates.push_back(win32::kernel32::JoinWindowsPath(where, name));
            if (name.find('.') == std::string::npos)
                candidates.push_back(win32::kernel32::JoinWindowsPath(where, name + ".exe"));
        }
    }
    win32::machine::HostPath found;
    bool exists = false;
    DWORD firstError = ERROR_FILE_NOT_FOUND;
    for (size_t i = 0; i < candidates.size() && !exists; ++i) {
        auto host = win32::machine::ToHostPath(candidates[i].c_str());
        if (host.error || host.device) {
            if (i == 0) firstError = host.error == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
            continue;
        }
        if (fs::exists(host.host, ec)) {
            found = host;
            exists = true;
        } else if (i == 0 && !fs::is_directory(fs::path(host.host).parent_path(), ec)) {
            firstError = ERROR_PATH_NOT_FOUND;
        }
    }
    if (!exists) {
        // The machine has no Control Panel: asking for it is only recorded.
        if (strcasecmp(name.c_str(), "control.exe") == 0 || strcasecmp(name.c_str(), "control") == 0) {
            SayOnTerminal(ControlPanel(lpParameters) + " (the machine has none to show)");
            return Result(kStarted);
        }
        return firstError == ERROR_PATH_NOT_FOUND ? Result(SE_ERR_PNF, ERROR_PATH_NOT_FOUND)
                                                  : Result(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    }
    if (fs::is_regular_file(found.host, ec)) {
        if (access(found.host.c_str(), X_OK) == 0 && win32::kernel32::IsProgramImage(found.host))
            return FromErrno(Spawn(found.host, folderHost.host, lpParameters,
                                   win32::ui::AsksOnTerminal() && isatty(STDIN_FILENO)));
        // A program by its name that the machine cannot run.
        std::string extension = fs::path(found.host).extension().string();
        for (const char* program : {".exe", ".com", ".bat", ".cmd", ".scr", ".pif"}) {
            if (strcasecmp(extension.c_str(), program) != 0) continue;
            if (access(found.host.c_str(), X_OK) != 0) return Result(SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED);
            return Result(ERROR_BAD_FORMAT, ERROR_BAD_FORMAT);
        }
    }
    // A document or a folder: on the desktop, the desktop's own program for
    // it opens the host file; otherwise it is only recorded.
    if (win32::ui::OnDesktop())
        win32::ui::OpenOnDesktop(found.host);
    else
        SayOnTerminal(name + " (" + found.host + ")");
    return Result(kStarted);
}
