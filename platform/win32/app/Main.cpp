// Wavory.scr's entry: the screen-saver framework with the saver's hooks.
#include <windows.h>

#include "platform/win32/scrnsave/ScreenSaver.h"
#include "platform/win32/app/SaverWindow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    ScrHooks hooks = {SaverWindowProc, RegisterDialogClasses, SaverConfigure};
    return ScrMain(instance, commandLine, &hooks);
}
