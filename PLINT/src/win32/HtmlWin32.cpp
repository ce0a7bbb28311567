// Help display on Windows: the browser registered for HTML files, started by WinExec.
#include <windows.h>

#include "PLINT/src/Html.h"
#include "PLINT/src/Path.h"

static void HtmlBox(void* owner, const char* text, const char* caption) {
    MessageBoxA(static_cast<HWND>(owner), text, caption, MB_OK | MB_ICONERROR);
}

void HtmlShow(void* owner, const char* document) {
    static const char kOpenCaption[] = "Unable to open HTML file";
    if (!document) return;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\htmlfile\\shell\\open\\command", 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        HtmlBox(owner, "Could not access registry to determine your Internet Browser application.",
                kOpenCaption);
        return;
    }
    char name[kPathMax];
    DWORD nameSize = sizeof name;
    char registered[kPathMax];
    DWORD registeredSize = sizeof registered;
    DWORD type = 0;
    LONG read = RegEnumValueA(key, 0, name, &nameSize, nullptr, &type,
                              reinterpret_cast<BYTE*>(registered), &registeredSize);
    // Closed on every path, the failed read included.
    RegCloseKey(key);
    // The value must be a terminated text within the buffer.
    if (read == ERROR_SUCCESS) {
        if (registeredSize < sizeof registered)
            registered[registeredSize] = '\0';
        else if (registered[sizeof registered - 1] != '\0')
            read = ERROR_MORE_DATA;
    }
    if (read != ERROR_SUCCESS) {
        HtmlBox(owner, "Could not read registry to determine your Internet Browser application.",
                kOpenCaption);
        return;
    }
    char command[kPathMax];
    // A command that could not be built whole (no program path, or too long) is not
    // started at all: cut short it could start some other program.
    if (HtmlBuildCommand(registered, document, command) && WinExec(command, SW_SHOW) > 31) return;
    HtmlBox(owner,
            "If you have a Browser application, please run it and open the \"GALDRIN.HTM\" file "
            "manually.\n\n"
            "We suggest using either Netscape Navigator or Microsoft Internet Explorer. You can "
            "download them from the Internet, or find them on most monthly PC magazine "
            "cover-disks.",
            "Unable to view HTML file");
}
