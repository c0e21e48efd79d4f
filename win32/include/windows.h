// The layer's <windows.h>: the subset of the Win32 API that the kit uses,
// declared from the documented interface. Split by the DLL that provides it.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winnls.h"
#include "winreg.h"
#include "wingdi.h"
#include "winresource.h"
#include "winuser.h"
#include "shellapi.h"
