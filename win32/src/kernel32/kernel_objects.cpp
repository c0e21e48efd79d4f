// The table of kernel objects, and CloseHandle over it and the files.
#include "kernel32/kernel_objects.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace {

struct Table {
    std::mutex mutex;
    std::map<HANDLE, std::shared_ptr<win32::kernel32::KernelObject>> objects;
    // Apart from the searches (from 0x10000) and the files (from 0x4000000).
    uintptr_t next = 0x8000000;
};

Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

namespace win32::kernel32 {

HANDLE AddObject(std::shared_ptr<KernelObject> object) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto handle = reinterpret_cast<HANDLE>(table.next);
    table.next += 4;
    table.objects[handle] = std::move(object);
    return handle;
}

std::shared_ptr<KernelObject> FindObject(HANDLE handle) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(handle);
    return it == table.objects.end() ? nullptr : it->second;
}

bool CloseObject(HANDLE handle) {
    std::shared_ptr<KernelObject> closed;
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(handle);
    if (it == table.objects.end()) return false;
    // The object may end here: outside the lock, after the erase.
    closed = std::move(it->second);
    table.objects.erase(it);
    return true;
}

}  // namespace win32::kernel32

BOOL WINAPI CloseHandle(HANDLE hObject) {
    if (win32::kernel32::CloseObject(hObject) || win32::kernel32::CloseFile(hObject)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
