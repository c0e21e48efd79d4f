// WaitForSingleObject and Sleep. Each kind of kernel object says how it is
// waited for. Waiting on a file's handle is not provided: like a handle
// that stands for nothing, it fails with ERROR_INVALID_HANDLE.
#include <windows.h>

#include "kernel32/kernel_objects.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto object = win32::kernel32::FindObject(hHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The handle may be closed while this waits: the object stays alive.
    return object->Wait(dwMilliseconds);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        for (;;) pause();
    }
    timespec rest{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}
