// Resource ids of uninstall.exe, shared by its resource scripts and its code.
#pragma once

// The program icon, also the icon of the window class.
#define UNINSTALL_ICON 101
