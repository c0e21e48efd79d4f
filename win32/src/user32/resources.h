// Icons from the program's own resources.
#pragma once

#include <windows.h>

namespace win32::user32 {

// The icon of the program's icon group `name` in the size LoadIconA takes
// (SM_CXICON), or null with the last error set. The same name gives the same
// handle each time, as icons loaded by LoadIconA are shared.
HICON LoadResourceIcon(HINSTANCE instance, LPCSTR name);

// Draws an icon LoadResourceIcon made, scaled to `size` pixels; false when
// `icon` is not one.
bool DrawResourceIcon(HDC dc, int x, int y, HICON icon, int size);

}  // namespace win32::user32
