// SetSaver: makes a screen saver the system's current one and opens the Display settings.
//
// The saver is recorded as <Windows>\SYSTEM\<file name> under SYSTEM.INI [boot]
// "SCRNSAVE.EXE" (the platform maps the entry to the user's settings on the NT family),
// the screen saver is switched on, and the Display control panel is started on its
// screen-saver page; a message box tells when it cannot be started. Paths are 260 bytes.
#pragma once

#include <windows.h>

// owner: the window that owns the message box, or null.
void ScreenSaverMakeCurrent(HWND owner, const char* fileName);

// Test seam: the command that opens the Display settings. Null restores
// "Control.exe Desk.cpl,,1".
void ScreenSaverSetPanelCommand(const char* command);
