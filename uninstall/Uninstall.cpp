// The uninstaller's program: start checks, the hand-over to a copy of itself, the progress
// window and its message loop. The removal run is UninstallRun.cpp; what may be removed
// is decided in UninstallList. See Uninstall.h for what it reads and removes.
#include "uninstall/Uninstall.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "PLINT/src/Registry.h"
#include "uninstall/UninstallList.h"
#include "uninstall/UninstallResource.h"
#include "uninstall/UninstallState.h"

// Takes the uninstaller from its command line to its exit code. UninstallProgram finds the install
// folder first; when the program itself lies in that folder, it starts a copy from the temporary
// folder and ends, and the copy goes through the same steps. Otherwise it builds the window and
// pumps messages. Creating the window sets a timer, whose callback makes the whole removal run
// inside one message dispatch and then destroys the window, which ends the loop. The functions
// share the global uninstall, whose paths must be filled in before the window is created.
constexpr UINT kRunDelay = 500;
constexpr UINT_PTR kRunTimerId = 1;
constexpr const char* kClassName = "UNINSTALL";
// Messages the loop drops: the system's caret-blink timer (WM_SYSTIMER) and MFC's idle
// prompt (WM_KICKIDLE), neither of which this window has any use for.
constexpr UINT kSysTimerMessage = 0x0118;
constexpr UINT kKickIdleMessage = 0x036A;
// The copy that runs from the temporary folder is named by GetTempFileName with this
// prefix, which is how it recognises itself.
constexpr const char* kCopyPrefix = "wvu";
// How long the copy waits for the program that started it to end, so that its file in
// the install folder can be deleted.
constexpr DWORD kParentWait = 10000;

UninstallState uninstall;

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Returns the button that MessageBoxA reports. With an argument, format must hold exactly one %s;
// without one, a percent sign in the text is shown as it stands. Text too long for the shared
// buffer is cut, and the next call overwrites it.
int UninstallMessage(HWND owner, UINT flags, const char* caption, const char* format,
                     const char* argument) {
    if (argument != nullptr) {
        snprintf(uninstall.message, kUninstallMessageSize, format, argument);
    } else {
        snprintf(uninstall.message, kUninstallMessageSize, "%s", format);
    }
    return MessageBoxA(owner, uninstall.message, caption, flags);
}

static void CALLBACK UninstallRunTimer(HWND window, UINT, UINT_PTR, DWORD) {
    // Message boxes shown during the run dispatch messages too, and KillTimer does not take back a
    // WM_TIMER already queued, so a second call must return here.
    if (uninstall.running) return;
    KillTimer(window, uninstall.timer);
    uninstall.timer = 0;
    uninstall.running = true;
    uninstall.fileFailure = false;
    uninstall.folderFailure = false;
    UninstallRun(window);
    uninstall.running = false;
    DestroyWindow(window);
}

static void Layout(HWND window) {
    // WM_SIZE can arrive while CreateWindowA is still making the main window, before there are
    // children; UninstallProgram calls Layout itself once both exist.
    if (uninstall.status == nullptr || uninstall.progress == nullptr) return;
    RECT client;
    GetClientRect(window, &client);
    int height = uninstall.stripHeight;
    // With a client of 800 by 600 and a strip of 20, y is 583, the status line is 266 wide and the
    // bar runs from 268 for 532 pixels. Both are 16 high, so they end one row above the bottom.
    int y = client.bottom - height + 3;
    int statusWidth = (client.right - client.left - 2) / 3;
    MoveWindow(uninstall.status, 0, y, statusWidth, height - 4, TRUE);
    ShowWindow(uninstall.status, SW_SHOW);
    UpdateWindow(uninstall.status);
    int x = statusWidth + 2;
    MoveWindow(uninstall.progress, x, y, client.right - x - client.left, height - 4, TRUE);
    ShowWindow(uninstall.progress, SW_SHOW);
    UpdateWindow(uninstall.progress);
}

static void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HGDIOBJ oldFont = SelectObject(dc, uninstall.titleFont);
    // Without transparent mode the title, drawn second, would fill its background and wipe out
    // parts of the shadow beneath it.
    SetBkMode(dc, TRANSPARENT);
    RECT shadow = {18, 18, 640, 480};
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextA(dc, uninstall.description, -1, &shadow, DT_WORDBREAK);
    RECT title = {14, 14, 640, 480};
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextA(dc, uninstall.description, -1, &title, DT_WORDBREAK);
    SelectObject(dc, oldFont);

    RECT strip;
    GetClientRect(window, &strip);
    strip.top = strip.bottom - uninstall.stripHeight;
    // A client area shorter than the strip, say 12 against 20, would give a top of -8; the strip
    // then fills the area from 0.
    if (strip.top < 0) strip.top = 0;
    FillRect(dc, &strip, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    HGDIOBJ oldPen = SelectObject(dc, uninstall.whitePen);
    MoveToEx(dc, strip.left, strip.top, nullptr);
    LineTo(dc, strip.right, strip.top);
    SelectObject(dc, oldPen);
    ValidateRect(window, nullptr);
    EndPaint(window, &paint);
}

// The handles are cleared because a close request gets here twice: from WM_CLOSE and again from
// the WM_DESTROY that DestroyWindow sends.
static void DeletePenAndFont() {
    if (uninstall.whitePen != nullptr) DeleteObject(uninstall.whitePen);
    if (uninstall.titleFont != nullptr) DeleteObject(uninstall.titleFont);
    uninstall.whitePen = nullptr;
    uninstall.titleFont = nullptr;
}

static LRESULT CALLBACK UninstallWindowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            uninstall.window = window;
            uninstall.whitePen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
            uninstall.titleFont = CreateFontA(
                42, 0, 0, 0, FW_NORMAL, TRUE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_ROMAN, "Times New Roman");
            // Read here so that the title is ready before the first WM_PAINT; FindInstallation has
            // already set iniPath.
            UninstallReadIniText("Setup", "Name", uninstall.name);
            UninstallReadIniText("Setup", "Description", uninstall.description);
            uninstall.count = static_cast<int>(
                GetPrivateProfileIntA("Setup", "Count", kUninstallDefaultCount, uninstall.iniPath));
            // The run occupies this thread from start to end, so the delay leaves the loop time to
            // show the window first. Because a callback is given, DispatchMessageA calls it
            // directly instead of sending WM_TIMER to this procedure.
            uninstall.timer = SetTimer(window, kRunTimerId, kRunDelay, UninstallRunTimer);
            return 0;
        case WM_PAINT: Paint(window); return 0;
        case WM_SIZE:
            // A minimized window has an empty client area, for which the bar's width would come
            // out as 0 - 2 = -2.
            if (wParam != SIZE_MINIMIZED) Layout(window);
            return 0;
        case WM_COMMAND: return 0;
        case WM_CLOSE:
            // While the run is under way its message boxes own the window; it ends the window
            // itself when it is done.
            if (uninstall.running) return 0;
            DeletePenAndFont();
            // Stopping the timer calls off a run that has not begun, so closing in time removes
            // nothing.
            if (uninstall.timer != 0) KillTimer(window, uninstall.timer);
            uninstall.timer = 0;
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            // The run ends the window without a close request; its drawing objects go here.
            DeletePenAndFont();
            uninstall.window = nullptr;
            uninstall.status = nullptr;
            uninstall.progress = nullptr;
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Repeated mouse moves at one place, the caret-blink timer and the idle prompt are not
// passed on.
static bool Dropped(const MSG& message) {
    if (message.message == WM_MOUSEMOVE || message.message == WM_NCMOUSEMOVE) {
        // Both the kind of move and its screen position must equal the last one's. At 200,200 a
        // second WM_MOUSEMOVE is dropped, a WM_NCMOUSEMOVE passes, and a WM_MOUSEMOVE after that
        // passes too because the last kind has changed.
        if (uninstall.haveLastMove && message.message == uninstall.lastMoveMessage &&
            message.pt.x == uninstall.lastMovePoint.x &&
            message.pt.y == uninstall.lastMovePoint.y) {
            return true;
        }
        uninstall.haveLastMove = true;
        uninstall.lastMoveMessage = message.message;
        uninstall.lastMovePoint = message.pt;
        return false;
    }
    return message.message == kSysTimerMessage || message.message == kKickIdleMessage;
}

// Full, long form of path without a trailing separator; false when it does not fit.
static bool CanonicalPath(const char* path, char* out) {
    char full[kPathMax];
    DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return false;
    // Expands short names such as PROGRA~1, so that two spellings of one folder compare equal. It
    // fails for a path that does not exist, and the full form is used then.
    length = GetLongPathNameA(full, out, kPathMax);
    if (length == 0 || length >= kPathMax) strcpy(out, full);
    size_t end = strlen(out);
    while (end > 3 && IsSeparator(out[end - 1])) out[--end] = '\0';
    return true;
}

static bool IsInside(const char* path, const char* folder) {
    size_t length = strlen(folder);
    return length > 0 && strlen(path) > length && _strnicmp(path, folder, length) == 0 &&
           (IsSeparator(path[length]) || IsSeparator(folder[length - 1]));
}

static bool OwnPath(char* out) {
    char module[kPathMax];
    DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    return length > 0 && length < sizeof module && CanonicalPath(module, out);
}

// Starts a copy of this program from the temporary folder with the same command line.
// True when the copy runs and this program should end.
static bool StartCopy(const char* self, const char* commandLine) {
    char temp[kPathMax];
    char copy[kPathMax];
    char command[2 * kPathMax];
    DWORD length = GetTempPathA(sizeof temp, temp);
    // GetTempFileNameA creates an empty file to claim the name, so each later failure deletes it
    // and CopyFileA must be allowed to overwrite.
    if (length == 0 || length >= sizeof temp || !GetTempFileNameA(temp, kCopyPrefix, 0, copy)) {
        return false;
    }
    // The quoted path takes the program's place and the rest is passed unchanged, so the copy
    // looks for the same installation.
    int written = snprintf(command, sizeof command, "\"%s\" %s", copy, commandLine);
    if (written < 0 || static_cast<size_t>(written) >= sizeof command ||
        !CopyFileA(self, copy, FALSE)) {
        DeleteFileA(copy);
        return false;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(copy, command, nullptr, nullptr, FALSE, 0, nullptr, temp, &startup,
                        &process)) {
        DeleteFileA(copy);
        return false;
    }
    // Closing the handles does not end the copy. This program must not wait for it, since the copy
    // waits for this one to end.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// For C:\Temp\wvu1A2B.tmp the folder part is 7 characters long, like C:\Temp once CanonicalPath
// has removed its separator, and the name has the prefix and ending that GetTempFileNameA gives.
// The length test comes before the step back by 4, which could otherwise start ahead of the name.
static bool IsStartedCopy(const char* self) {
    char temp[kPathMax];
    char tempFolder[kPathMax];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp || !CanonicalPath(temp, tempFolder)) return false;
    const char* fileName = strrchr(self, '\\');
    if (fileName == nullptr) return false;
    size_t folderLength = static_cast<size_t>(fileName - self);
    ++fileName;
    size_t nameLength = strlen(fileName);
    return folderLength == strlen(tempFolder) && _strnicmp(self, tempFolder, folderLength) == 0 &&
           _strnicmp(fileName, kCopyPrefix, strlen(kCopyPrefix)) == 0 && nameLength > 4 &&
           _stricmp(fileName + nameLength - 4, ".tmp") == 0;
}

static void WaitForStarter() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    if (parent == 0) return;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, parent);
    // The starter may have ended already, which leaves nothing to wait for.
    if (process == nullptr) return;
    WaitForSingleObject(process, kParentWait);
    CloseHandle(process);
}

// Start checks; false when the program is to end.
static bool FindInstallation(const char* commandLine) {
    if (commandLine == nullptr || commandLine[0] == '\0') {
        MessageBoxA(nullptr, "Do not run this program.", "Warning", MB_OK | MB_ICONWARNING);
        return false;
    }
    char keyName[kPathMax];
    // Every path of the run is built on the folder: an empty or relative one would point
    // the deletions at the current folder or the root of a drive.
    if (!UninstallKeyName(commandLine, keyName) ||
        !InstallFolderRead(keyName, uninstall.installFolder) ||
        !UninstallFolderIsFull(uninstall.installFolder)) {
        // A folder that was read but refused must not stay in the shared state.
        uninstall.installFolder[0] = '\0';
        UninstallMessage(nullptr, MB_OK | MB_ICONERROR, "Error",
                         "Unable to locate the '%s' application.", keyName);
        return false;
    }
    SetCurrentDirectoryA(uninstall.installFolder);
    // If one of these paths cannot be built, the program ends without a message.
    return UninstallChildPath(uninstall.installFolder, "setup.ini", uninstall.iniPath) &&
           UninstallChildPath(uninstall.installFolder, "setup.lst", uninstall.listPath) &&
           UninstallChildPath(uninstall.installFolder, "setup.exe", uninstall.setupExePath);
}

static void ReleaseClassResources() {
    if (uninstall.cursor != nullptr) DestroyCursor(uninstall.cursor);
    if (uninstall.icon != nullptr) DestroyIcon(uninstall.icon);
    uninstall.cursor = nullptr;
    uninstall.icon = nullptr;
}

int UninstallProgram(HINSTANCE instance, const char* commandLine, int showCommand) {
    // Lets the function run more than once in one process, as the tests do.
    uninstall = UninstallState{};
    uninstall.instance = instance;
    uninstall.stripHeight = static_cast<short>(GetSystemMetrics(SM_CYMENUSIZE) + 1);

    if (!FindInstallation(commandLine)) return 0;

    char self[kPathMax];
    if (OwnPath(self)) {
        char folder[kPathMax];
        // Only a program inside the install folder hands over. If no copy can be started, it goes
        // on with the removal itself.
        if (CanonicalPath(uninstall.installFolder, folder) && IsInside(self, folder) &&
            StartCopy(self, commandLine)) {
            return 0;
        }
        if (IsStartedCopy(self)) {
            WaitForStarter();
            // A running program cannot delete its own file, so the copy asks for its deletion at
            // the next restart.
            MoveFileExA(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
    }

    // Loaded as private copies (not shared), so that destroying them at the end is right.
    uninstall.cursor =
        static_cast<HCURSOR>(LoadImageA(nullptr, IDC_ARROW, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
    uninstall.icon = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(UNINSTALL_ICON), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    WNDCLASSA windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_PARENTDC | CS_BYTEALIGNCLIENT |
                        CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = UninstallWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = uninstall.icon;
    windowClass.hCursor = uninstall.cursor;
    windowClass.hbrBackground = CreateSolidBrush(RGB(0, 128, 128));
    windowClass.lpszClassName = kClassName;
    // A registered class owns its brush, which goes with it at UnregisterClassA; only a failed
    // registration leaves it to be deleted here.
    if (!RegisterClassA(&windowClass)) {
        DeleteObject(windowClass.hbrBackground);
        ReleaseClassResources();
        return 0;
    }

    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    // WM_CREATE is handled inside this call, so the timer is set before there are children. Its
    // callback needs the message loop, which starts after they are made.
    HWND window =
        CreateWindowA(kClassName, "Uninstall", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                      0, 0, width < 640 ? 640 : width, height < 140 ? 140 : height, nullptr,
                      nullptr, instance, nullptr);
    int exitCode = 0;
    if (window == nullptr) {
        DeletePenAndFont();
        MessageBoxA(nullptr, "Unable to create window", "Fatal Error", MB_OK | MB_ICONERROR);
    } else {
        // Registers the progress bar's class, which must exist before the bar is created.
        InitCommonControls();
        uninstall.statusFont = CreateFontA(
            8, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
        uninstall.status =
            CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE | SS_SUNKEN | SS_LEFTNOWORDWRAP, 0, 0,
                          0, 0, window, nullptr, instance, nullptr);
        // The control uses the font without owning it, so statusFont is kept until the loop has
        // ended and deleted there.
        SendMessageA(uninstall.status, WM_SETFONT, reinterpret_cast<WPARAM>(uninstall.statusFont),
                     FALSE);
        uninstall.progress = CreateWindowA(PROGRESS_CLASSA, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0,
                                           0, window, nullptr, instance, nullptr);
        Layout(window);
        ShowWindow(window, showCommand);
        UpdateWindow(window);

        MSG message = {};
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            if (Dropped(message)) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        exitCode = static_cast<int>(message.wParam);
    }
    if (uninstall.statusFont != nullptr) DeleteObject(uninstall.statusFont);
    uninstall.statusFont = nullptr;
    ReleaseClassResources();
    // This fails while a window of the class exists, so it comes after the loop, which WM_DESTROY
    // brings to its end.
    UnregisterClassA(kClassName, instance);
    return exitCode;
}
