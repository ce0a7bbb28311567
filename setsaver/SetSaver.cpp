// Making the saver current: the SYSTEM.INI entry, the screen-saver switch and the
// Display control panel.
#include "setsaver/SetSaver.h"

#include <cstdio>

static const char* const kPanelCommand = "Control.exe Desk.cpl,,1";

static struct ScreenSaverState { const char* panelCommand; } screenSaver = {kPanelCommand};

void ScreenSaverSetPanelCommand(const char* command) {
    screenSaver.panelCommand = command != nullptr ? command : kPanelCommand;
}

void ScreenSaverMakeCurrent(HWND owner, const char* fileName) {
    char windows[MAX_PATH];
    char saverPath[MAX_PATH];
    char iniPath[MAX_PATH];
    UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    // A path that would not fit its buffer is not written at all: a cut path would name
    // another file.
    bool fits = length > 0 && length < sizeof windows && fileName != nullptr;
    if (fits) {
        int saverLength =
            snprintf(saverPath, sizeof saverPath, "%s\\SYSTEM\\%s", windows, fileName);
        int iniLength = snprintf(iniPath, sizeof iniPath, "%s\\SYSTEM.INI", windows);
        fits = saverLength > 0 && static_cast<size_t>(saverLength) < sizeof saverPath &&
               iniLength > 0 && static_cast<size_t>(iniLength) < sizeof iniPath;
    }
    if (fits) WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", saverPath, iniPath);

    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);

    if (WinExec(screenSaver.panelCommand, SW_SHOW) < 32) {
        MessageBoxA(owner, "Please run Control Panel and configure the Screen Saver manually.",
                    "Unable to configure Screen Saver", MB_OK | MB_ICONERROR);
    }
}
