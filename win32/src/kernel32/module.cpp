// GetModuleHandleA, GetModuleFileNameA and GetProcAddress. The layer loads
// no DLLs: a process has the program, known by its file name ("setup.exe"),
// and KERNEL32, which every Windows process has and whose functions a
// program may look up by name to do without those an older Windows lacks.
#include "kernel32/module.h"

#include "machine/code_page.h"
#include "machine/paths.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace win32::kernel32 {

HMODULE ProgramModule() {
    // Where a 32-bit Windows linker puts an executable's image by default.
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x00400000));
}

const char* ProgramPath() {
    static const std::string* path = [] {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        std::string windows = ec ? std::string() : machine::ToWindowsPath(exe);
        if (!windows.empty() && !exe.has_extension()) windows += ".exe";
        return new std::string(windows);
    }();
    return path->c_str();
}

HMODULE Kernel32Module() {
    // Any address no program image takes; the handle is only compared.
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7B400000));
}

namespace {

// The module a file name without a folder means: "kernel32.dll" in any
// case, ".dll" when it has no extension.
bool IsKernel32(const std::string& name) {
    return machine::AnsiEqualNoCase(name, "kernel32.dll");
}

// A function of the table, whatever its type.
template <typename Function>
FARPROC Entry(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

struct Export {
    const char* name;
    FARPROC function;
};

// Every KERNEL32 function the layer provides.
const Export* FindExport(const char* name) {
    static const Export kExports[] = {
        {"CloseHandle", Entry(&CloseHandle)},
        {"CopyFileA", Entry(&CopyFileA)},
        {"CreateDirectoryA", Entry(&CreateDirectoryA)},
        {"CreateFileA", Entry(&CreateFileA)},
        {"CreateMutexA", Entry(&CreateMutexA)},
        {"CreateProcessA", Entry(&CreateProcessA)},
        {"DeleteFileA", Entry(&DeleteFileA)},
        {"FindClose", Entry(&FindClose)},
        {"FindFirstFileA", Entry(&FindFirstFileA)},
        {"FindNextFileA", Entry(&FindNextFileA)},
        {"FindResourceA", Entry(&FindResourceA)},
        {"GetACP", Entry(&GetACP)},
        {"GetCurrentDirectoryA", Entry(&GetCurrentDirectoryA)},
        {"GetCurrentProcessId", Entry(&GetCurrentProcessId)},
        {"GetExitCodeProcess", Entry(&GetExitCodeProcess)},
        {"GetFileAttributesA", Entry(&GetFileAttributesA)},
        {"GetFileSize", Entry(&GetFileSize)},
        {"GetLastError", Entry(&GetLastError)},
        {"GetModuleFileNameA", Entry(&GetModuleFileNameA)},
        {"GetModuleHandleA", Entry(&GetModuleHandleA)},
        {"GetPrivateProfileStringA", Entry(&GetPrivateProfileStringA)},
        {"GetProcAddress", Entry(&GetProcAddress)},
        {"GetShortPathNameA", Entry(&GetShortPathNameA)},
        {"GetStartupInfoA", Entry(&GetStartupInfoA)},
        {"GetSystemDirectoryA", Entry(&GetSystemDirectoryA)},
        {"GetSystemWow64DirectoryA", Entry(&GetSystemWow64DirectoryA)},
        {"GetTempPathA", Entry(&GetTempPathA)},
        {"GetWindowsDirectoryA", Entry(&GetWindowsDirectoryA)},
        {"LoadResource", Entry(&LoadResource)},
        {"LockResource", Entry(&LockResource)},
        {"MoveFileExA", Entry(&MoveFileExA)},
        {"MultiByteToWideChar", Entry(&MultiByteToWideChar)},
        {"OpenMutexA", Entry(&OpenMutexA)},
        {"ReadFile", Entry(&ReadFile)},
        {"ReleaseMutex", Entry(&ReleaseMutex)},
        {"RemoveDirectoryA", Entry(&RemoveDirectoryA)},
        {"SetCurrentDirectoryA", Entry(&SetCurrentDirectoryA)},
        {"SetFileAttributesA", Entry(&SetFileAttributesA)},
        {"SetFilePointer", Entry(&SetFilePointer)},
        {"SetLastError", Entry(&SetLastError)},
        {"SizeofResource", Entry(&SizeofResource)},
        {"Sleep", Entry(&Sleep)},
        {"WaitForSingleObject", Entry(&WaitForSingleObject)},
        {"WideCharToMultiByte", Entry(&WideCharToMultiByte)},
        {"WriteFile", Entry(&WriteFile)},
        {"WritePrivateProfileStringA", Entry(&WritePrivateProfileStringA)},
    };
    // Export names are matched with case, as Windows matches them.
    for (const Export& entry : kExports)
        if (std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

}  // namespace

}  // namespace win32::kernel32

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (!lpModuleName) return win32::kernel32::ProgramModule();
    // A name without a folder is matched against the file name, one
    // without an extension means ".dll", as LoadLibrary has it.
    std::string wanted = lpModuleName;
    std::string program = win32::kernel32::ProgramPath();
    size_t slash = wanted.find_last_of("\\/");
    std::string wantedName = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
    if (wantedName.find('.') == std::string::npos) {
        wanted += ".dll";
        wantedName += ".dll";
    }
    if (slash == std::string::npos && win32::kernel32::IsKernel32(wantedName)) return win32::kernel32::Kernel32Module();
    bool match = slash == std::string::npos
                     ? win32::machine::AnsiEqualNoCase(wanted, program.substr(program.find_last_of('\\') + 1))
                     : win32::machine::AnsiEqualNoCase(wanted, program);
    if (!match) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    return win32::kernel32::ProgramModule();
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    if (hModule && hModule != win32::kernel32::ProgramModule()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const char* path = win32::kernel32::ProgramPath();
    DWORD length = static_cast<DWORD>(std::strlen(path));
    if (length < nSize) {
        std::memcpy(lpFilename, path, length + 1);
        return length;
    }
    // Too small a buffer gets as much as fits, still ended with a zero.
    if (nSize > 0) {
        std::memcpy(lpFilename, path, nSize - 1);
        lpFilename[nSize - 1] = '\0';
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    using win32::kernel32::Kernel32Module;
    if (hModule != Kernel32Module() && hModule != win32::kernel32::ProgramModule()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    // The program exports nothing; nothing is looked up by ordinal.
    const win32::kernel32::Export* entry = nullptr;
    bool byName = reinterpret_cast<uintptr_t>(lpProcName) > 0xFFFF;
    if (hModule == Kernel32Module() && byName) entry = win32::kernel32::FindExport(lpProcName);
    if (!entry) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return NULL;
    }
    return entry->function;
}
