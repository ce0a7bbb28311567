// uninstall.exe: started with the application's key name as its command line.
#include <windows.h>

#include "uninstall/Uninstall.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
    return UninstallProgram(instance, commandLine, showCommand);
}
