#include <windows.h>

#include "launcher_window.h"
#include "top_level_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    return RunTopLevelWindow(instance, LauncherWndProc, "Tevra Screen Saver Uninstall Setup Program", showCommand,
                             false);
}
