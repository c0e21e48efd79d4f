// The fixed folders of the machine. Their names do not depend on the root.
// The machine has no user profile: its user's temporary folder is the
// Windows folder's Temp, which the machine is made with.
#include <windows.h>

#include "machine/kind.h"

#include <cstring>

namespace {

// Copies text when it fits; otherwise returns the size needed, terminating
// zero included, as the folder queries of KERNEL32 do.
UINT CopyFolder(const char* text, LPSTR buffer, UINT size) {
    UINT length = static_cast<UINT>(std::strlen(text));
    if (!buffer || size <= length) return length + 1;
    std::memcpy(buffer, text, length + 1);
    return length;
}

}  // namespace

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
    return CopyFolder("C:\\WINDOWS", lpBuffer, uSize);
}

UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
    return CopyFolder("C:\\WINDOWS\\system32", lpBuffer, uSize);
}

// Only a 64-bit Windows has the folder of its 32-bit programs.
UINT WINAPI GetSystemWow64DirectoryA(LPSTR lpBuffer, UINT uSize) {
    if (win32::machine::CurrentKind() != win32::machine::Kind::Win64) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    return CopyFolder("C:\\WINDOWS\\SysWOW64", lpBuffer, uSize);
}

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    return CopyFolder("C:\\WINDOWS\\Temp\\", lpBuffer, nBufferLength);
}
