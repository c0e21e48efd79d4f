// ShellExecuteA. "open" of a program of the machine starts it as a separate
// host process with the same machine and returns at once. The machine's
// programs are host executables with Windows names (an ELF file or a script
// starting with "#!", with execute permission). A program started by one
// whose user answers on the terminal shares that terminal; any other is
// detached from it. On the desktop, documents
// open with xdg-open; otherwise, and the Control Panel always (control.exe:
// the machine has none), they are only recorded in the trace. Every call is
// traced.
#include <windows.h>

#include "machine/held_changes.h"
#include "machine/host_module.h"
#include "machine/paths.h"
#include "machine/root.h"
#include "ui/desktop.h"
#include "ui/frontend.h"
#include "ui/trace.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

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

bool HasFolder(const std::string& path) {
    return path.find_first_of("\\/:") != std::string::npos;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    char last = folder.back();
    return folder + ((last == '\\' || last == '/') ? "" : "\\") + name;
}

// A host program: executable, and an ELF image or a script with "#!".
bool IsHostProgram(const fs::path& host) {
    if (access(host.c_str(), X_OK) != 0) return false;
    std::ifstream in(host, std::ios::binary);
    char magic[4] = {0};
    in.read(magic, sizeof magic);
    return (in.gcount() == 4 && std::memcmp(magic,
                                            "\x7f"
                                            "ELF",
                                            4) == 0) ||
           (in.gcount() >= 2 && magic[0] == '#' && magic[1] == '!');
}

// The command line split as a Windows program's C runtime splits it.
std::vector<std::string> SplitParameters(const char* params) {
    std::vector<std::string> args;
    if (!params) return args;
    std::string current;
    bool inQuotes = false, any = false;
    for (const char* p = params; *p; ++p) {
        if (*p == '\\') {
            size_t slashes = 0;
            while (p[slashes] == '\\') ++slashes;
            if (p[slashes] == '"') {
                current.append(slashes / 2, '\\');
                p += slashes;
                if (slashes % 2) {
                    current += '"';
                    any = true;
                    continue;
                }
                --p;
            } else {
                current.append(slashes, '\\');
                p += slashes - 1;
            }
            any = true;
        } else if (*p == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((*p == ' ' || *p == '\t') && !inQuotes) {
            if (any) args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += *p;
            any = true;
        }
    }
    if (any) args.push_back(current);
    return args;
}

std::string Absolute(const char* path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? std::string(path) : p.string();
}

// Starts a host program with the caller's environment, the machine named by
// an absolute path. Detached (a new session, stdin from /dev/null) unless
// `onTerminal`: then it stays in the caller's session and process group
// and asks on the same terminal. A double fork leaves no zombie behind; a
// pipe reports whether exec succeeded.
int Spawn(const fs::path& program, const fs::path& folder, const char* params, bool onTerminal) {
    std::vector<std::string> args{program.string()};
    for (auto& a : SplitParameters(params)) args.push_back(a);
    // The program starts in a folder of its own: the files the variables
    // name (and a machine found from the working folder, which no variable
    // names) are named absolutely, as they were meant from ours.
    static constexpr const char* kFiles[] = {"WIN32_TRACE=", "WIN32_UI=script:", "WIN32_DESKTOP_SCREENSHOT="};
    std::vector<std::string> env;
    // After clearenv there is no environment at all: environ is null.
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("WIN32_ROOT=", 0) == 0 || entry.rfind("WIN32_MODULE_PATH=", 0) == 0) continue;
        for (const char* prefix : kFiles) {
            size_t length = std::strlen(prefix);
            if (entry.size() > length && entry.compare(0, length, prefix) == 0)
                entry = prefix + Absolute(entry.c_str() + length);
        }
        env.push_back(entry);
    }
    if (auto root = win32::machine::Root()) env.push_back("WIN32_ROOT=" + Absolute(root->c_str()));
    // Its copy of the layer finds the modules where ours are.
    if (std::string modules = win32::machine::ModulePathForChild(); !modules.empty())
        env.push_back("WIN32_MODULE_PATH=" + modules);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    if (child == 0) {
        if (!onTerminal) setsid();
        pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        int error = 0;
        if (chdir(folder.c_str()) != 0) error = errno;
        int null = onTerminal ? -1 : open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            if (null != STDIN_FILENO) close(null);
        }
        // Nothing of the caller's but the standard streams: no locks, no files.
        if (report[1] > 3) close_range(3, unsigned(report[1]) - 1, 0);
        close_range(unsigned(report[1]) + 1, ~0U, 0);
        if (!error) {
            execve(argv[0], argv.data(), envp.data());
            error = errno;
        }
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    return n == sizeof error ? error : 0;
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
    } else if (HasFolder(name)) {
        candidates.push_back(Join(folder, name));
    } else {
        char system[MAX_PATH], windows[MAX_PATH];
        GetSystemDirectoryA(system, sizeof system);
        GetWindowsDirectoryA(windows, sizeof windows);
        for (const std::string& where : {folder, std::string(system), std::string(windows)}) {
            candidates.push_back(Join(where, name));
            if (name.find('.') == std::string::npos) candidates.push_back(Join(where, name + ".exe"));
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
        if (strcasecmp(name.c_str(), "control.exe") == 0 || strcasecmp(name.c_str(), "control") == 0)
            return Result(kStarted);
        return firstError == ERROR_PATH_NOT_FOUND ? Result(SE_ERR_PNF, ERROR_PATH_NOT_FOUND)
                                                  : Result(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    }
    if (fs::is_regular_file(found.host, ec)) {
        if (IsHostProgram(found.host)) return FromErrno(
                Spawn(found.host, folderHost.host, lpParameters, win32::ui::AsksOnTerminal()));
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
    if (win32::ui::OnDesktop()) win32::ui::OpenOnDesktop(found.host);
    return Result(kStarted);
}
