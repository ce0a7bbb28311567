// Windows side of the thin OS services.
#include <windows.h>

#include "platform/Plat.h"

void PlatDebugOutput(const char* line) { OutputDebugStringA(line); }

void PlatWarningBox(const char* text) {
    MessageBoxA(nullptr, text, "Warning", MB_OK | MB_ICONEXCLAMATION);
}
