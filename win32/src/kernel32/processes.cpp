// Processes: CreateProcessA, GetExitCodeProcess, GetCurrentProcessId, and
// the start of host programs the shell shares.
//
// A program of the machine is a host executable with a Windows name. A
// process CreateProcessA starts is a child of this one in the same session
// with the same standard streams, as a console program's child is. Its
// handle is a kernel object that is signalled when it ends; its primary
// thread's handle is signalled then too. Process and thread ids are the
// host's process id (the id of its main thread as well).
#include <windows.h>

#include "kernel32/kernel_objects.h"
#include "kernel32/processes.h"
#include "machine/file_variables.h"
#include "machine/held_changes.h"
#include "machine/paths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Waits for a host child to end, or for `milliseconds` (INFINITE: no limit).
// Whether it ended.
bool PollEnd(int pidfd, DWORD milliseconds) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int timeout = -1;
        if (milliseconds != INFINITE) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            int64_t spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            timeout = spent >= milliseconds ? 0 : static_cast<int>(std::min<int64_t>(milliseconds - spent, INT32_MAX));
        }
        pollfd entry{pidfd, POLLIN, 0};
        int ready = poll(&entry, 1, timeout);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

// What a Windows process's exit code is for a host end: the program's own
// code, or for a signal the code Windows gives the matching end (an
// exception's status, abort()'s 3, Ctrl+C's STATUS_CONTROL_C_EXIT).
DWORD ExitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    switch (WTERMSIG(status)) {
        case SIGSEGV:
        case SIGBUS:
            return 0xC0000005;  // STATUS_ACCESS_VIOLATION
        case SIGILL:
            return 0xC000001D;  // STATUS_ILLEGAL_INSTRUCTION
        case SIGFPE:
            return 0xC0000094;  // STATUS_INTEGER_DIVIDE_BY_ZERO
        case SIGABRT:
            return 3;
        case SIGINT:
            return 0xC000013A;  // STATUS_CONTROL_C_EXIT
        default:
            return 1;  // ended from outside, as TerminateProcess(process, 1)
    }
}

class Process : public win32::kernel32::KernelObject {
public:
    Process(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    ~Process() override {
        // A child whose handles are all closed before it ends stays a zombie
        // until this process ends, as its entry in Windows' table would.
        close(pidfd_);
    }

    DWORD Wait(DWORD milliseconds) override {
        if (ExitCode() != STILL_ACTIVE) return WAIT_OBJECT_0;
        if (!PollEnd(pidfd_, milliseconds)) return WAIT_TIMEOUT;
        Reap();
        return WAIT_OBJECT_0;
    }

    // STILL_ACTIVE while it runs.
    DWORD ExitCode() {
        std::lock_guard lock(mutex_);
        if (!exitCode_) Reap(WNOHANG);
        return exitCode_ ? *exitCode_ : STILL_ACTIVE;
    }

private:
    void Reap() {
        std::lock_guard lock(mutex_);
        if (!exitCode_) Reap(0);
    }
    // The caller holds the lock.
    void Reap(int options) {
        int status = 0;
        pid_t got;
        while ((got = waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
        }
        if (got == pid_) exitCode_ = ExitCodeOf(status);
    }

    pid_t pid_;
    int pidfd_;
    std::mutex mutex_;
    std::optional<DWORD> exitCode_;
};

// The primary thread of a started process: it ends with the process.
class PrimaryThread : public win32::kernel32::KernelObject {
public:
    explicit PrimaryThread(std::shared_ptr<Process> process) : process_(std::move(process)) {}
    DWORD Wait(DWORD milliseconds) override { return process_->Wait(milliseconds); }

private:
    std::shared_ptr<Process> process_;
};

DWORD ErrorOfStart(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case ENOEXEC:
            return ERROR_BAD_EXE_FORMAT;
        case ENOMEM:
        case EAGAIN:
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_ACCESS_DENIED;
}

bool HasExtension(const std::string& name) {
    size_t slash = name.find_last_of("\\/:");
    return name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

// The host file a module name stands for, found as CreateProcessA finds it,
// or the error. A name without a folder is looked for in the program's
// folder, the current one, the system folder and the Windows folder; one
// without an extension gets ".exe" when `search` (the name came from the
// command line).
std::optional<std::string> FindModule(const std::string& name, bool search, DWORD& error) {
    std::string file = search && !HasExtension(name) ? name + ".exe" : name;
    std::vector<std::string> candidates;
    if (search && !win32::kernel32::HasFolder(file)) {
        std::string program = win32::machine::ToWindowsPath(fs::read_symlink("/proc/self/exe"));
        char system[MAX_PATH], windows[MAX_PATH];
        GetSystemDirectoryA(system, sizeof system);
        GetWindowsDirectoryA(windows, sizeof windows);
        candidates.push_back(win32::kernel32::JoinWindowsPath(program.substr(0, program.find_last_of('\\')), file));
        DWORD ignored = 0;
        if (auto current = win32::machine::CurrentDirectory(ignored))
            candidates.push_back(win32::kernel32::JoinWindowsPath(*current, file));
        candidates.push_back(win32::kernel32::JoinWindowsPath(system, file));
        candidates.push_back(win32::kernel32::JoinWindowsPath(windows, file));
    } else {
        candidates.push_back(file);
    }
    error = ERROR_FILE_NOT_FOUND;
    for (size_t i = 0; i < candidates.size(); ++i) {
        auto host = win32::machine::ToHostPath(candidates[i].c_str());
        if (host.error || host.device || host.folder) {
            if (i == 0 && !search && host.error != ERROR_SUCCESS) error = host.error;
            continue;
        }
        struct stat st;
        if (stat(host.host.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode)) return host.host;
            if (i == 0) error = ERROR_ACCESS_DENIED;  // a folder
            continue;
        }
        // A search finds nothing whatever is missing; a name given as it
        // is tells what is.
        if (i == 0 && !search) error = win32::machine::PathError(host.host, errno);
    }
    return std::nullopt;
}

}  // namespace

namespace win32::kernel32 {

bool HasFolder(const std::string& name) {
    return name.find_first_of("\\/:") != std::string::npos;
}

std::string JoinWindowsPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    char last = folder.back();
    return folder + ((last == '\\' || last == '/') ? "" : "\\") + name;
}

std::vector<std::string> SplitCommandLine(const char* line) {
    std::vector<std::string> args;
    if (!line) return args;
    std::string current;
    bool inQuotes = false, any = false;
    for (const char* p = line; *p; ++p) {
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

bool IsProgramImage(const std::string& host) {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char magic[4] = {0};
    ssize_t got = read(fd, magic, sizeof magic);
    close(fd);
    return (got == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0) || (got >= 2 && magic[0] == '#' && magic[1] == '!');
}

StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder, StartMode mode) {
    bool detached = mode != StartMode::Child;
    machine::SaveHeldChanges();
    std::vector<std::string> env = win32::machine::ChildEnvironment();
    std::vector<char*> argv, envp;
    std::string first = program;
    std::vector<std::string> rest = args;
    argv.push_back(first.data());
    for (auto& a : rest) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    StartedProgram started;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        started.error = errno;
        return started;
    }
    pid_t child = fork();
    if (child < 0) {
        started.error = errno;
        close(report[0]);
        close(report[1]);
        return started;
    }
    if (child == 0) {
        if (detached) {
            // A double fork leaves no zombie behind.
            if (mode == StartMode::Detached) setsid();
            pid_t grandchild = fork();
            if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        }
        if (mode == StartMode::Detached) {
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0) {
                dup2(null, STDIN_FILENO);
                if (null != STDIN_FILENO) close(null);
            }
        }
        int error = 0;
        if (!folder.empty() && chdir(folder.c_str()) != 0) error = errno;
        // Nothing of the caller's but the standard streams: no locks, no files.
        if (report[1] > 3) close_range(3, unsigned(report[1]) - 1, 0);
        close_range(unsigned(report[1]) + 1, ~0U, 0);
        if (!error) {
            execve(program.c_str(), argv.data(), envp.data());
            error = errno;
        }
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    if (detached) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    started.error = n == sizeof error ? error : 0;
    if (detached) return started;
    if (started.error) {
        // The child ended without running anything: reap it.
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return started;
    }
    started.pid = child;
    started.pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (started.pidfd < 0) started.error = errno;
    return started;
}

}  // namespace win32::kernel32

BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
    using namespace win32::kernel32;
    if ((!lpApplicationName && !lpCommandLine) || !lpStartupInfo || !lpProcessInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Creation flags and an environment block of the caller's are not
    // provided. No handle of the layer is inheritable, so inheriting
    // handles or not is the same.
    if (dwCreationFlags || lpEnvironment) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const char* commandLine = lpCommandLine ? lpCommandLine : lpApplicationName;
    // The host program gets its own path first, then the arguments.
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (!args.empty()) args.erase(args.begin());

    std::string folder;
    if (lpCurrentDirectory) {
        auto host = win32::machine::ToHostPath(lpCurrentDirectory);
        struct stat st;
        if (host.error || host.device || stat(host.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        folder = host.host;
    }

    // Without an application name the command line names the program: a
    // quoted first word, or else the shortest run of its words up to a
    // blank that names a file ("C:\Program Files\a b" tries "C:\Program",
    // then "C:\Program Files\a", then the whole).
    std::optional<std::string> module;
    DWORD error = ERROR_FILE_NOT_FOUND;
    if (lpApplicationName) {
        module = FindModule(lpApplicationName, false, error);
    } else {
        std::string line = commandLine;
        size_t begin = line.find_first_not_of(" \t");
        if (begin == std::string::npos) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        if (line[begin] == '"') {
            size_t end = line.find('"', begin + 1);
            module = FindModule(line.substr(begin + 1, end == std::string::npos ? end : end - begin - 1), true, error);
        } else {
            bool first = true;
            for (size_t end = line.find_first_of(" \t", begin);; end = line.find_first_of(" \t", end + 1)) {
                DWORD tried = 0;
                module = FindModule(line.substr(begin, end == std::string::npos ? end : end - begin), true, tried);
                if (first) error = tried;
                first = false;
                if (module || end == std::string::npos) break;
            }
        }
    }
    if (!module) {
        SetLastError(error);
        return FALSE;
    }
    if (!IsProgramImage(*module)) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    StartedProgram started = StartProgram(*module, args, folder, StartMode::Child);
    if (started.error || started.pid < 0) {
        if (started.pidfd >= 0) close(started.pidfd);
        SetLastError(ErrorOfStart(started.error));
        return FALSE;
    }
    auto process = std::make_shared<Process>(started.pid, started.pidfd);
    lpProcessInformation->hThread = AddObject(std::make_shared<PrimaryThread>(process));
    lpProcessInformation->hProcess = AddObject(process);
    lpProcessInformation->dwProcessId = static_cast<DWORD>(started.pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(started.pid);
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto process = win32::kernel32::FindObjectOf<Process>(hProcess);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = process->ExitCode();
    return TRUE;
}

DWORD WINAPI GetCurrentProcessId(void) {
    return static_cast<DWORD>(getpid());
}
