// The uninstaller's private state and what its two Win32 files share: Uninstall.cpp (start
// checks, hand-over to a copy, window, message loop) and UninstallRun.cpp (the removal
// run). What may be removed is decided in UninstallList; these files do the removing.
#pragma once

#include <windows.h>

#include "PLINT/src/Path.h"

constexpr size_t kUninstallMessageSize = 1024;

struct UninstallState {
    HINSTANCE instance;
    char installFolder[kPathMax];  // "InstallPath" as read, no separator added
    char iniPath[kPathMax];
    char listPath[kPathMax];
    char setupExePath[kPathMax];
    char name[kPathMax];
    char description[kPathMax];
    int count;
    HWND window;
    HWND status;
    HWND progress;
    HFONT titleFont;
    HFONT statusFont;
    HPEN whitePen;
    HCURSOR cursor;
    HICON icon;
    UINT_PTR timer;
    short stripHeight;
    char message[kUninstallMessageSize];
    bool fileFailure;
    bool folderFailure;
    bool running;
    bool haveLastMove;
    UINT lastMoveMessage;
    POINT lastMovePoint;
};

// The one instance, in Uninstall.cpp.
extern UninstallState uninstall;

// A message box with the text format filled with argument (when given).
int UninstallMessage(HWND owner, UINT flags, const char* caption, const char* format,
                     const char* argument = nullptr);

// One "setup.ini" text into out (kPathMax bytes). A value longer than a path is refused
// (out empty, false) rather than cut, so that a cut name never picks another file.
bool UninstallReadIniText(const char* section, const char* key, char* out);

// The run, from the confirmation to the final message; the caller ends the window.
void UninstallRun(HWND window);
