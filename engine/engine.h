// The installation engine: shared state of the setup program and the
// installation procedure.
#pragma once

#include <windows.h>

// Holds 128 characters, terminating zero included.
#define ENGINE_PATH_SIZE 128

extern char g_systemDir[ENGINE_PATH_SIZE];
extern char g_pathBuffer[ENGINE_PATH_SIZE];
extern HWND g_statusLabel;

// Replaces the status label's text; does nothing before the label exists.
void ShowStatus(const char* text);

// Installs the screen saver from the current folder into the system folder.
// Every step runs whatever the earlier ones returned; false when any of them
// failed.
bool InstallScreenSaver();
