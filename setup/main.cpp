#include <windows.h>

#include "setup_window.h"
#include "top_level_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    return RunTopLevelWindow(instance, SetupWndProc, "Tevra Screen Saver Install Program", showCommand, true);
}
