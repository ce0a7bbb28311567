// The framework's dialog-class hook: the configuration dialog uses standard controls
// only, so there is nothing to register.
#include "platform/win32/app/SaverWindow.h"

BOOL WINAPI RegisterDialogClasses(HANDLE) { return TRUE; }
