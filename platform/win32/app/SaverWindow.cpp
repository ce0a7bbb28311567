// The saver window's procedure: a thin switch from window messages to the saver core.
#include "platform/win32/app/SaverWindow.h"

#include "platform/win32/scrnsave/ScreenSaver.h"
#include "saver/Saver.h"
#include "platform/win32/gdi/GdiHost.h"

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // A failed creation leaves the window up, showing what was made so far, with
            // no frame chain and no timer; it closes on input like any saver window.
            if (!SaverCreate(GdiHostAttach(window))) return 0;
            break;
        case WM_ERASEBKGND: SaverErase(); return 0;
        case kGdiFrameMessage: SaverFrame(); break;
        case WM_TIMER:
            if (SaverIsChangeTimer(static_cast<uintptr_t>(wParam))) SaverChange();
            break;
        case WM_POWERBROADCAST:
            if (wParam == PBT_POWERSETTINGCHANGE)
                GdiHostPowerSetting(reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam));
            break;
        case WM_DESTROY: SaverDestroy(); break;
        default: break;
    }
    return DefScreenSaverProc(window, message, wParam, lParam);
}
