// setsaver.exe: makes Wavory the current screen saver and opens the Display settings.
// The command line is not used.
#include <windows.h>

#include "setsaver/SetSaver.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ScreenSaverMakeCurrent(nullptr, "Wavory.scr");
    return 1;
}
