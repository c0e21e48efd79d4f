// Resources of the program's own module: integer resource names and bitmaps.
#pragma once

#include "windef.h"

#ifndef MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEA(i)
#endif

#ifndef RT_BITMAP
#define RT_BITMAP MAKEINTRESOURCE(2)
#endif

WIN32_EXTERN_C HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
