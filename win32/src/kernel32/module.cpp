// GetModuleHandleA and GetModuleFileNameA. The layer loads no DLLs: the program is the one module
// of a process, known by its file name ("setup.exe"). The system DLLs that
// a Windows process always has are not modules here.
#include "kernel32/module.h"

#include "kernel32/code_page.h"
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

}  // namespace win32::kernel32

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (!lpModuleName) return win32::kernel32::ProgramModule();
    // A name without a folder is matched against the file name, one
    // without an extension means ".dll", as LoadLibrary has it.
    std::string wanted = lpModuleName;
    std::string program = win32::kernel32::ProgramPath();
    size_t slash = wanted.find_last_of("\\/");
    std::string wantedName = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
    if (wantedName.find('.') == std::string::npos) wanted += ".dll";
    bool match = slash == std::string::npos
                     ? win32::kernel32::AnsiEqualNoCase(wanted, program.substr(program.find_last_of('\\') + 1))
                     : win32::kernel32::AnsiEqualNoCase(wanted, program);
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
