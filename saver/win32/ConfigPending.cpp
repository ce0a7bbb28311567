// Configuration entry until the settings dialog exists: says so plainly. The dialog's
// own source replaces this file (and with it SaverConfigure).
#include "saver/win32/SaverWindow.h"

void SaverConfigure(HWND parent) {
    MessageBoxA(parent, "Wavory cannot be configured yet: the settings dialog is not part of this build.",
                "Wavory", MB_OK | MB_ICONINFORMATION);
}
