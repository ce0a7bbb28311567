// ScreenSaver: the Windows screen-saver framework layer (what the platform SDK's
// scrnsave library provides; mingw-w64 ships only an empty stub of it).
//
// It owns the command line as Windows passes it to a .scr, the saver window of class
// "WindowsScreenSaverClass" (private DC, CS_OWNDC), full screen over the virtual screen
// or as a preview child sized to its parent's client area, the hidden cursor, closing on
// input, a single running instance, and the entry of the configuration dialog. The
// application supplies the window procedure, the configure entry and the dialog-class
// hook (ScrHooks); its window procedure passes what it does not consume to
// DefScreenSaverProc.
//
// Command line (case-insensitive, '/' or '-' before the letter, ':' or spaces before a
// window handle given in decimal):
//   /s             run full screen
//   /p <hwnd>      preview as a child of hwnd (also /p:<hwnd>); no valid handle: exit 1
//   /c, /c:<hwnd>  configure, owned by hwnd when given
//   /a [<hwnd>]    change password: nothing to do on current Windows, exit 0
//   (nothing)      configure, as Windows does when a .scr is opened without arguments
// Anything else is treated as configure.
//
// One saver window per process: the layer's state is one record (ScrCreateWindow resets
// it), and the layer runs on the thread that created the window.
#pragma once

#include <windows.h>

#include <cstdint>

enum ScrMode {
    ScrModeRun,        // full screen, closes on input
    ScrModePreview,    // child of a given window, never closes on input
    ScrModeConfigure,  // the configuration dialog, owned by parent (may be null)
    ScrModePassword,   // change password: nothing to do
    ScrModeInvalid,    // a preview without a usable window handle
};

struct ScrCommand {
    ScrMode mode;
    HWND parent;  // preview parent or configure owner; null when none was given
};

struct ScrHooks {
    WNDPROC windowProc;                                    // the saver's window procedure
    BOOL(WINAPI* registerDialogClasses)(HANDLE instance);  // before the configure dialog
    void (*configure)(HWND parent);                        // runs the configure dialog
};

constexpr const char* kScrClassName = "WindowsScreenSaverClass";
// Mouse movement within this many pixels (either axis) of where the cursor was when the
// window appeared does not close the saver: mice jitter and tables shake.
constexpr int kScrMoveTolerance = 3;

ScrCommand ScrParseCommandLine(const char* text);

// Whole program: parses the command line and runs the mode; result is the exit code
// (0 normal end or nothing to do, 1 the mode could not start).
int ScrMain(HINSTANCE instance, const char* commandLine, const ScrHooks* hooks);

// Registers the saver class (once per process) and creates the saver window: run mode
// covers the virtual screen, top-most, cursor hidden; preview mode is a visible child of
// parent at its client size. Null on failure.
HWND ScrCreateWindow(HINSTANCE instance, WNDPROC windowProc, ScrMode mode, HWND parent);

// The framework's message loop; returns the quit request's exit code.
int ScrMessageLoop();

// What the framework does with a saver window's messages: close on input in run mode,
// hide the cursor, swallow nested screen-save requests, post the quit request on
// WM_DESTROY; everything else goes to DefWindowProc.
LRESULT WINAPI DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Single instance of run mode: true when this process now holds the run lock, false when
// another process runs full screen already. The lock is held until the process ends.
bool ScrAcquireRunLock();
