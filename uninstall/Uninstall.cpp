// The uninstaller: start checks, the progress window, and the removal run that one timer
// callback performs. See Uninstall.h for what it reads and removes.
#include "uninstall/Uninstall.h"

#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "PLINT/src/Files.h"
#include "PLINT/src/Str.h"

constexpr size_t kPath = 260;
constexpr size_t kKeyNameMax = 107;
constexpr size_t kMessageSize = 1024;
constexpr int kDefaultCount = 50;
constexpr UINT kRunDelay = 500;
constexpr UINT_PTR kRunTimerId = 1;
constexpr const char* kClassName = "UNINSTALL";
constexpr const char* kKeyRoot = "SOFTWARE\\Tarnhollow\\";
constexpr const char* kProgramsListKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The copy that runs from the temporary folder is named by GetTempFileName with this
// prefix, which is how it recognises itself.
constexpr const char* kCopyPrefix = "wvu";
// How long the copy waits for the program that started it to end, so that its file in
// the install folder can be deleted.
constexpr DWORD kParentWait = 10000;

struct UninstallState {
    HINSTANCE instance;
    char installFolder[kPath];
    char iniPath[kPath];
    char listPath[kPath];
    char setupExePath[kPath];
    char name[kPath];
    char description[kPath];
    int count;
    HWND window;
    HWND status;
    HWND progress;
    HFONT titleFont;
    HFONT statusFont;
    HPEN whitePen;
    HCURSOR cursor;
    HICON icon;
    UINT_PTR timer;
    short stripHeight;
    char message[kMessageSize];
    bool fileFailure;
    bool folderFailure;
    bool running;
    bool haveLastMove;
    UINT lastMoveMessage;
    POINT lastMovePoint;
};

static UninstallState uninstall;

// Copies folder, a backslash (unless the folder already ends in a separator) and name;
// false, with out empty, when the result does not fit.
static bool JoinPath(char* out, const char* folder, const char* name) {
    size_t length = strlen(folder);
    const char* separator = "\\";
    if (length > 0 && (folder[length - 1] == '\\' || folder[length - 1] == '/')) {
        separator = "";
    }
    int written = snprintf(out, kPath, "%s%s%s", folder, separator, name);
    if (written < 0 || static_cast<size_t>(written) >= kPath) {
        out[0] = '\0';
        return false;
    }
    return true;
}

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A "setup.lst" entry may only name something inside the install folder: no leading
// separator (absolute or UNC), no drive or stream colon, no component of two or more dots
// (Windows treats "..." like "..").
static bool EntryIsSafe(const char* entry) {
    if (entry[0] == '\0' || IsSeparator(entry[0]) || strchr(entry, ':') != nullptr) {
        return false;
    }
    const char* component = entry;
    while (*component != '\0') {
        const char* end = component;
        bool onlyDots = true;
        while (*end != '\0' && !IsSeparator(*end)) {
            if (*end != '.') onlyDots = false;
            ++end;
        }
        if (onlyDots && end - component >= 2) return false;
        component = (*end == '\0') ? end : end + 1;
    }
    return true;
}

// Name, Description, an extension or a shortcut name becomes one component of a path or
// registry key; it must not be empty nor reach another folder or key.
static bool NameIsSafe(const char* name) {
    return name[0] != '\0' && strpbrk(name, "\\/:") == nullptr && strstr(name, "..") == nullptr;
}

// Reads one setup.ini text. A value longer than a path buffer is refused (empty result,
// false) rather than cut, so that a cut name never picks another file.
static bool ReadIniText(const char* section, const char* key, char* out) {
    char value[kPath + 2];
    DWORD length =
        GetPrivateProfileStringA(section, key, "", value, sizeof value, uninstall.iniPath);
    if (length >= kPath) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, value, length + 1);
    return true;
}

static int Message(HWND owner, UINT flags, const char* caption, const char* format,
            const char* argument = nullptr) {
    if (argument != nullptr) {
        snprintf(uninstall.message, kMessageSize, format, argument);
    } else {
        snprintf(uninstall.message, kMessageSize, "%s", format);
    }
    return MessageBoxA(owner, uninstall.message, caption, flags);
}

static void SetStatus(const char* text) {
    SetWindowTextA(uninstall.status, text);
    UpdateWindow(uninstall.status);
}

static void SetProgress(int position) {
    SendMessageA(uninstall.progress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    UpdateWindow(uninstall.progress);
}

// Entry i of Count: the quotient in double precision, times 100, truncated. A Count of 0
// or less scales by the default Count; positions beyond the end stay at 100.
static int ProgressPosition(long index, int count) {
    if (count <= 0) count = kDefaultCount;
    double position = static_cast<double>(index) / count * 100.0;
    if (position > 100.0) position = 100.0;
    return static_cast<int>(position);
}

static void ClearReadOnly(const char* path, DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        SetFileAttributesA(path, cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL);
    }
}

static bool DeleteDescriptionFile(const char* path) {
    ClearReadOnly(path, GetFileAttributesA(path));
    return DeleteFileA(path) != 0;
}

// Next white-space separated word of the list. A word longer than a path is consumed
// whole and marked, so that its tail never becomes an entry of its own.
static bool ReadEntry(FILE* list, char* word, bool* tooLong) {
    int c;
    do {
        c = fgetc(list);
    } while (c != EOF && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
                          c == '\f'));
    if (c == EOF) return false;
    size_t length = 0;
    *tooLong = false;
    while (c != EOF && !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
                         c == '\f')) {
        if (length + 1 < kPath) {
            word[length++] = static_cast<char>(c);
        } else {
            *tooLong = true;
        }
        c = fgetc(list);
    }
    word[length] = '\0';
    return true;
}

static void RemoveListedEntry(const char* entry, bool tooLong) {
    char path[kPath];
    if (tooLong || !EntryIsSafe(entry) || !JoinPath(path, uninstall.installFolder, entry)) {
        uninstall.fileFailure = true;
        return;
    }
    if (!FileExists(path)) return;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    ClearReadOnly(path, attributes);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!RemoveDirectoryA(path)) uninstall.folderFailure = true;
    } else if (!DeleteFileA(path)) {
        uninstall.fileFailure = true;
    }
}

// A key that was never created is not a failure; anything else that leaves it is.
static bool DeleteKey(HKEY root, const char* key) {
    LONG result = RegDeleteKeyA(root, key);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

static bool RemoveAssociation(const char* extension) {
    if (!NameIsSafe(extension)) return false;
    static const char* const kTypeKeys[] = {"file\\shell\\open\\command", "file\\shell\\open",
                                            "file\\shell", "file\\DefaultIcon", "file"};
    char key[kPath];
    bool removed = true;
    if (snprintf(key, sizeof key, ".%s", extension) >= static_cast<int>(sizeof key)) {
        return false;
    }
    removed = DeleteKey(HKEY_CLASSES_ROOT, key) && removed;
    for (const char* typeKey : kTypeKeys) {
        if (snprintf(key, sizeof key, "%s%s", extension, typeKey) >= static_cast<int>(sizeof key)) {
            return false;
        }
        removed = DeleteKey(HKEY_CLASSES_ROOT, key) && removed;
    }
    return removed;
}

static bool RemoveAssociations() {
    bool removed = true;
    char value[kPath];
    char number[16];
    for (unsigned n = 1;; ++n) {
        snprintf(number, sizeof number, "%u", n);
        bool fits = ReadIniText("Associations", number, value);
        if (fits && value[0] == '\0') break;
        const char* extension = fits ? StrGetField(2, value, ",") : nullptr;
        if (extension == nullptr || !RemoveAssociation(extension)) removed = false;
    }
    return removed;
}

static bool ProgramsFolder(char* out) {
    LPITEMIDLIST list = nullptr;
    out[0] = '\0';
    if (FAILED(SHGetSpecialFolderLocation(uninstall.window, CSIDL_PROGRAMS, &list)) ||
        list == nullptr) {
        return false;
    }
    char path[MAX_PATH] = "";
    BOOL found = SHGetPathFromIDListA(list, path);
    IMalloc* shellAllocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&shellAllocator)) && shellAllocator != nullptr) {
        shellAllocator->Free(list);
        shellAllocator->Release();
    }
    if (!found || path[0] == '\0' || strlen(path) >= kPath) return false;
    strcpy(out, path);
    return true;
}

static bool RemoveShortcut(const char* name) {
    char programs[kPath];
    char group[kPath];
    char fileName[kPath];
    char shortcut[kPath];
    if (!ProgramsFolder(programs)) return false;
    if (!NameIsSafe(uninstall.description) ||
        !JoinPath(group, programs, uninstall.description)) {
        return false;
    }
    DWORD attributes = GetFileAttributesA(group);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    if (!NameIsSafe(name) ||
        snprintf(fileName, sizeof fileName, "%s.lnk", name) >= static_cast<int>(sizeof fileName) ||
        !JoinPath(shortcut, group, fileName)) {
        return false;
    }
    DeleteFileA(shortcut);
    RemoveDirectoryA(group);
    return true;
}

static bool RemoveShortcuts() {
    bool removed = true;
    char value[kPath];
    char number[16];
    for (unsigned n = 1;; ++n) {
        snprintf(number, sizeof number, "%u", n);
        bool fits = ReadIniText("Shortcuts", number, value);
        if (fits && value[0] == '\0') break;
        const char* name = fits ? StrGetField(1, value, ",") : nullptr;
        if (name == nullptr || !RemoveShortcut(name)) removed = false;
    }
    return RemoveShortcut("Uninstall") && removed;
}

static bool RemoveProgramsListEntry() {
    char key[kPath];
    if (snprintf(key, sizeof key, "%s%s", kProgramsListKey, uninstall.name) >=
        static_cast<int>(sizeof key)) {
        return false;
    }
    return DeleteKey(HKEY_LOCAL_MACHINE, key);
}

static void DeleteSaverFile(const char* windows, const char* folder) {
    char path[kPath];
    int written = snprintf(path, sizeof path, "%s%s\\%s.scr", windows, folder, uninstall.name);
    if (written > 0 && static_cast<size_t>(written) < sizeof path) DeleteFileA(path);
}

// The saver file where the installer of each platform family put it, and where the saver
// selector points Windows on every family.
static void DeleteSaverFiles() {
    char windows[kPath];
    UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    if (length == 0 || length >= sizeof windows) return;
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    bool windows9x = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    DeleteSaverFile(windows, windows9x ? "\\system" : "");
    DeleteSaverFile(windows, "\\SYSTEM");
}

// The install folder cannot be removed while it is any process's current folder.
static void LeaveInstallFolder() {
    char temp[kPath];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp || !SetCurrentDirectoryA(temp)) {
        UINT windowsLength = GetWindowsDirectoryA(temp, sizeof temp);
        if (windowsLength > 0 && windowsLength < sizeof temp) SetCurrentDirectoryA(temp);
    }
}

static void UninstallRun(HWND window) {
    if (FileExists(uninstall.setupExePath)) {
        Message(window, MB_OK | MB_ICONINFORMATION, "Not an installation",
                "You cannot run this from here.");
        return;
    }
    if (Message(window, MB_YESNO | MB_ICONWARNING, "Warning",
                "This will remove '%s', and all of its components.\n\nAre you sure you want to "
                "do this ?",
                uninstall.description) != IDYES) {
        return;
    }
    FILE* list = fopen(uninstall.listPath, "rt");
    if (list == nullptr) {
        Message(window, MB_OK | MB_ICONERROR, "Fatal Error",
                "Unable to open the file list.\n\nPlease remove the '%s' folder manually.",
                uninstall.installFolder);
        return;
    }
    char entry[kPath];
    bool tooLong = false;
    for (long i = 0; ReadEntry(list, entry, &tooLong); ++i) {
        SetStatus(entry);
        SetProgress(ProgressPosition(i, uninstall.count));
        RemoveListedEntry(entry, tooLong);
    }
    fclose(list);
    SetStatus("");
    SetProgress(0);

    if (!DeleteDescriptionFile(uninstall.listPath)) uninstall.fileFailure = true;

    if (!RemoveAssociations()) {
        Message(window, MB_OK | MB_ICONWARNING, "Warning",
                "Unable to remove some file associations.");
    }
    if (!RemoveShortcuts()) {
        Message(window, MB_OK | MB_ICONWARNING, "Warning",
                "Unable to remove some shortcuts from your Start Menu.");
    }
    bool nameIsSafe = NameIsSafe(uninstall.name);
    if (nameIsSafe && !RemoveProgramsListEntry()) {
        Message(window, MB_OK | MB_ICONWARNING, "Warning",
                "Unable to remove the entry from the\n'Add/Remove New Programs' list in "
                "Control Panel.");
    }
    if (!DeleteDescriptionFile(uninstall.iniPath)) uninstall.fileFailure = true;

    LeaveInstallFolder();
    ClearReadOnly(uninstall.installFolder, GetFileAttributesA(uninstall.installFolder));
    RemoveDirectoryA(uninstall.installFolder);

    if (nameIsSafe) DeleteSaverFiles();

    if (uninstall.fileFailure) {
        Message(window, MB_OK | MB_ICONERROR, "File Delete",
                "Unable to remove file(s) in the '%s' folder.\n\nPlease remove them manually.",
                uninstall.installFolder);
    }
    if (uninstall.folderFailure) {
        Message(window, MB_OK | MB_ICONINFORMATION, "Files/Folders left",
                "Some files and folders may still remain in the\n'%s' folder.\n\nYou may want "
                "to keep or remove them.",
                uninstall.installFolder);
    }
    if (!uninstall.fileFailure && !uninstall.folderFailure) {
        Message(window, MB_OK | MB_ICONINFORMATION, "Done", "Uninstall completed successfully.");
    }
}

static void CALLBACK UninstallRunTimer(HWND window, UINT, UINT_PTR, DWORD) {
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
    if (uninstall.status == nullptr || uninstall.progress == nullptr) return;
    RECT client;
    GetClientRect(window, &client);
    int height = uninstall.stripHeight;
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
    if (strip.top < 0) strip.top = 0;
    FillRect(dc, &strip, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    HGDIOBJ oldPen = SelectObject(dc, uninstall.whitePen);
    MoveToEx(dc, strip.left, strip.top, nullptr);
    LineTo(dc, strip.right, strip.top);
    SelectObject(dc, oldPen);
    ValidateRect(window, nullptr);
    EndPaint(window, &paint);
}

static void DeletePenAndFont() {
    if (uninstall.whitePen != nullptr) DeleteObject(uninstall.whitePen);
    if (uninstall.titleFont != nullptr) DeleteObject(uninstall.titleFont);
    uninstall.whitePen = nullptr;
    uninstall.titleFont = nullptr;
}

static LRESULT CALLBACK UninstallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        uninstall.window = window;
        uninstall.whitePen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        uninstall.titleFont =
            CreateFontA(42, 0, 0, 0, FW_NORMAL, TRUE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_ROMAN, "Times New Roman");
        ReadIniText("Setup", "Name", uninstall.name);
        ReadIniText("Setup", "Description", uninstall.description);
        uninstall.count = static_cast<int>(
            GetPrivateProfileIntA("Setup", "Count", kDefaultCount, uninstall.iniPath));
        uninstall.timer = SetTimer(window, kRunTimerId, kRunDelay, UninstallRunTimer);
        return 0;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) Layout(window);
        return 0;
    case WM_COMMAND:
        return 0;
    case WM_CLOSE:
        // While the run is under way its message boxes own the window; it ends the window
        // itself when it is done.
        if (uninstall.running) return 0;
        DeletePenAndFont();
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
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Repeated mouse moves at one place, the caret-blink timer (0x0118) and 0x036A are not
// passed on.
static bool Dropped(const MSG& message) {
    if (message.message == WM_MOUSEMOVE || message.message == WM_NCMOUSEMOVE) {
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
    return message.message == 0x0118 || message.message == 0x036A;
}

static bool IsFullPath(const char* path) {
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                 path[1] == ':' && IsSeparator(path[2]);
    bool unc = IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] != '\0';
    return drive || unc;
}

// Full, long form of path without a trailing separator; false when it does not fit.
static bool CanonicalPath(const char* path, char* out) {
    char full[kPath];
    DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return false;
    length = GetLongPathNameA(full, out, kPath);
    if (length == 0 || length >= kPath) strcpy(out, full);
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
    char module[kPath];
    DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    return length > 0 && length < sizeof module && CanonicalPath(module, out);
}

// Starts a copy of this program from the temporary folder with the same command line.
// True when the copy runs and this program should end.
static bool StartCopy(const char* self, const char* commandLine) {
    char temp[kPath];
    char copy[kPath];
    char command[2 * kPath];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp || !GetTempFileNameA(temp, kCopyPrefix, 0, copy)) {
        return false;
    }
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
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

static bool IsStartedCopy(const char* self) {
    char temp[kPath];
    char tempFolder[kPath];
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
    char keyName[kPath * 2];
    size_t length = strlen(commandLine);
    const char* start = commandLine;
    if (*start == '"') {
        ++start;
        --length;
    }
    if (length > 0 && start[length - 1] == '"') --length;
    bool fits = length <= kKeyNameMax;
    size_t kept = fits ? length : kKeyNameMax;
    memcpy(keyName, start, kept);
    keyName[kept] = '\0';

    char key[kPath];
    HKEY handle = nullptr;
    bool found = false;
    if (fits && snprintf(key, sizeof key, "%s%s", kKeyRoot, keyName) < static_cast<int>(sizeof key) &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle) == ERROR_SUCCESS) {
        char value[kPath + 1] = {};
        DWORD type = 0;
        DWORD size = kPath;
        if (RegQueryValueExA(handle, "InstallPath", nullptr, &type,
                             reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
            type == REG_SZ) {
            value[size < kPath ? size : kPath] = '\0';
            // Every path of the run is built on this value: an empty or relative one would
            // point the deletions at the current folder or the root of a drive.
            if (strlen(value) < kPath && IsFullPath(value)) {
                strcpy(uninstall.installFolder, value);
                found = true;
            }
        }
        RegCloseKey(handle);
    }
    if (!found) {
        Message(nullptr, MB_OK | MB_ICONERROR, "Error", "Unable to locate the '%s' application.",
                keyName);
        return false;
    }
    SetCurrentDirectoryA(uninstall.installFolder);
    return JoinPath(uninstall.iniPath, uninstall.installFolder, "setup.ini") &&
           JoinPath(uninstall.listPath, uninstall.installFolder, "setup.lst") &&
           JoinPath(uninstall.setupExePath, uninstall.installFolder, "setup.exe");
}

static void ReleaseClassResources() {
    if (uninstall.cursor != nullptr) DestroyCursor(uninstall.cursor);
    if (uninstall.icon != nullptr) DestroyIcon(uninstall.icon);
    uninstall.cursor = nullptr;
    uninstall.icon = nullptr;
}

int UninstallProgram(HINSTANCE instance, const char* commandLine, int showCommand) {
    uninstall = UninstallState{};
    uninstall.instance = instance;
    uninstall.stripHeight = static_cast<short>(GetSystemMetrics(SM_CYMENUSIZE) + 1);

    if (!FindInstallation(commandLine)) return 0;

    char self[kPath];
    if (OwnPath(self)) {
        char folder[kPath];
        if (CanonicalPath(uninstall.installFolder, folder) && IsInside(self, folder) &&
            StartCopy(self, commandLine)) {
            return 0;
        }
        if (IsStartedCopy(self)) {
            WaitForStarter();
            MoveFileExA(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
    }

    // Loaded as private copies (not shared), so that destroying them at the end is right.
    uninstall.cursor = static_cast<HCURSOR>(
        LoadImageA(nullptr, MAKEINTRESOURCEA(32512), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
    uninstall.icon = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(101), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    WNDCLASSA windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_PARENTDC | CS_BYTEALIGNCLIENT |
                        CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = UninstallWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = uninstall.icon;
    windowClass.hCursor = uninstall.cursor;
    windowClass.hbrBackground = CreateSolidBrush(RGB(0, 128, 128));
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassA(&windowClass)) {
        DeleteObject(windowClass.hbrBackground);
        ReleaseClassResources();
        return 0;
    }

    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    HWND window = CreateWindowA(kClassName, "Uninstall",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                width < 640 ? 640 : width, height < 140 ? 140 : height, nullptr,
                                nullptr, instance, nullptr);
    int exitCode = 0;
    if (window == nullptr) {
        DeletePenAndFont();
        MessageBoxA(nullptr, "Unable to create window", "Fatal Error", MB_OK | MB_ICONERROR);
    } else {
        InitCommonControls();
        uninstall.statusFont =
            CreateFontA(8, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
        uninstall.status =
            CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE | SS_SUNKEN | SS_LEFTNOWORDWRAP,
                          0, 0, 0, 0, window, nullptr, instance, nullptr);
        SendMessageA(uninstall.status, WM_SETFONT, reinterpret_cast<WPARAM>(uninstall.statusFont),
                     FALSE);
        uninstall.progress = CreateWindowA(PROGRESS_CLASSA, nullptr, WS_CHILD | WS_VISIBLE, 0, 0,
                                           0, 0, window, nullptr, instance, nullptr);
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
    UnregisterClassA(kClassName, instance);
    return exitCode;
}
