// The kernel objects of a process that are not files (processes, mutexes,
// and whatever else a handle can stand for), in one table of handles.
// CloseHandle and the wait functions find them here; each kind of object
// says itself how it is waited for.
#pragma once

#include <windows.h>

#include <memory>

namespace win32::kernel32 {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Waits until the object is signalled or `milliseconds` have passed
    // (INFINITE: no limit): WAIT_OBJECT_0, WAIT_ABANDONED (a mutex whose
    // owner ended without releasing it), WAIT_TIMEOUT, or WAIT_FAILED with
    // the last error set.
    virtual DWORD Wait(DWORD milliseconds) = 0;
};

// A new handle for the object.
HANDLE AddObject(std::shared_ptr<KernelObject> object);

// The object of a handle, or null when the handle stands for no kernel
// object of this table (a file's handle included).
std::shared_ptr<KernelObject> FindObject(HANDLE handle);

// The object of a handle when it is of kind T, else null.
template <class T>
std::shared_ptr<T> FindObjectOf(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FindObject(handle));
}

// Forgets the handle; false when the table has no such handle. The object
// lives on while another handle or a wait holds it.
bool CloseObject(HANDLE handle);

// Closes a file handle of CreateFileA; false when it is none.
bool CloseFile(HANDLE handle);

}  // namespace win32::kernel32
