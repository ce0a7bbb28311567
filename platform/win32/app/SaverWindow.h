// SaverWindow: the Win32 application layer of Wavory.scr: the saver window's procedure
// over the saver core (saver/Saver.h) and the GDI host, and the hooks the screen-saver
// framework (platform/win32/scrnsave/ScreenSaver.h) calls.
#pragma once

#include <windows.h>

// The saver window's procedure: creation, erase, frame message (0x401), the change
// timer and destruction go to the core; everything, handled or not, then goes to
// DefScreenSaverProc, except a failed WM_CREATE (returns 0) and WM_ERASEBKGND.
LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the configuration modally, owned by parent (may be null).
void SaverConfigure(HWND parent);

// The dialog-class hook: the configuration uses only standard controls.
BOOL WINAPI RegisterDialogClasses(HANDLE instance);
