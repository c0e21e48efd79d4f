// LoadBitmapA: bitmaps from the program's own resources.
#include <windows.h>

#include "gdi32/dib.h"
#include "gdi32/resources.h"
#include "kernel32/module.h"

HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) {
    if (!lpBitmapName) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // A null instance asks for the system's bitmaps, which the layer does not
    // have; the program is the only module with resources.
    if (!hInstance) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (hInstance != win32::kernel32::ProgramModule()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    DWORD error = 0;
    const win32_resource* resource =
        win32::gdi::FindProgramResource(unsigned(reinterpret_cast<ULONG_PTR>(RT_BITMAP)), lpBitmapName, &error);
    if (!resource) {
        SetLastError(error);
        return nullptr;
    }
    return win32::gdi::BitmapFromDib(resource->data, resource->size);
}
