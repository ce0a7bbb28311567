// The removal run that the window's timer starts once: every file, folder, registry key
// and shortcut it deletes is one that UninstallList accepted.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "PLINT/src/Files.h"
#include "uninstall/UninstallList.h"
#include "uninstall/UninstallState.h"

bool UninstallReadIniText(const char* section, const char* key, char* out) {
    // Two bytes larger than out, because a cut value is reported as the buffer size minus one,
    // here 261. With a buffer of 260 bytes a cut value would return 259, the same as the longest
    // text that fits. A missing key takes the empty default and returns true with out empty.
    char value[kPathMax + 2];
    DWORD length =
        GetPrivateProfileStringA(section, key, "", value, sizeof value, uninstall.iniPath);
    if (length >= kPathMax) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, value, length + 1);
    return true;
}

// The removal runs inside the timer callback, so the message loop paints nothing meanwhile.
// UpdateWindow makes the control repaint at once; SetProgress does the same for the bar.
static void SetStatus(const char* text) {
    SetWindowTextA(uninstall.status, text);
    UpdateWindow(uninstall.status);
}

static void SetProgress(int position) {
    SendMessageA(uninstall.progress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    UpdateWindow(uninstall.progress);
}

static void ClearReadOnly(const char* path, DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        // A file whose sole attribute was read-only would be left with 0, so
        // FILE_ATTRIBUTE_NORMAL, the value for "no attributes", is set instead. The result is not
        // checked here: if the attribute stays, the deletion that follows fails and reports it.
        SetFileAttributesA(path, cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL);
    }
}

// Returns false for a missing file too, so UninstallRun counts a description file that has already
// gone as a file failure.
static bool DeleteDescriptionFile(const char* path) {
    ClearReadOnly(path, GetFileAttributesA(path));
    return DeleteFileA(path) != 0;
}

// The list's bytes for UninstallListNext, read in text mode as the installer wrote them.
static int ReadListByte(void* list) {
    int c = fgetc(static_cast<FILE*>(list));
    return c == EOF ? -1 : c;
}

// Sorts each outcome into one of two flags that UninstallRun reports at the end. A refused entry
// or an undeletable file sets fileFailure, a folder that will not go (for example because it still
// holds the user's own files) sets folderFailure, and an entry that no longer exists sets neither.
static void RemoveListedEntry(const char* entry, bool tooLong) {
    char path[kPathMax];
    if (!UninstallEntryPath(uninstall.installFolder, entry, tooLong, path)) {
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

static bool RemoveAssociation(const char* value) {
    char keys[kUninstallAssociationKeys][kPathMax];
    // All six keys are built before the first is deleted, so a value that fails the check leaves
    // the registry untouched.
    if (!UninstallAssociationKeys(value, keys)) return false;
    bool removed = true;
    // DeleteKey stands before "&& removed" so that it still runs after an earlier key has failed;
    // the other way round, the first failure would skip the remaining keys.
    for (const char* key : keys) removed = DeleteKey(HKEY_CLASSES_ROOT, key) && removed;
    return removed;
}

// Removes what each value of a numbered section names, from "1" to the first missing or
// empty one; a value too long to read counts as a failure and the list goes on.
static bool RemoveEachListed(const char* section, bool (*remove)(const char* value)) {
    bool removed = true;
    char value[kPathMax];
    char number[16];
    for (unsigned n = 1;; ++n) {
        snprintf(number, sizeof number, "%u", n);
        bool fits = UninstallReadIniText(section, number, value);
        // A value too long to read also leaves value empty, so fits is tested first to tell it
        // from the end of the list. With "1", "2" and "4" present, the loop stops at the missing
        // "3" and does not reach "4".
        if (fits && value[0] == '\0') break;
        if (!fits || !remove(value)) removed = false;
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
    // The item list was allocated by the shell and must be freed with the shell's allocator, after
    // the path has been taken from it. This happens before the result is tested, so a failed
    // lookup frees it as well.
    if (SUCCEEDED(SHGetMalloc(&shellAllocator)) && shellAllocator != nullptr) {
        shellAllocator->Free(list);
        shellAllocator->Release();
    }
    if (!found || path[0] == '\0' || !PathJoin(out, path, "")) return false;
    return true;
}

// value: a "Shortcuts" value, or the name "Uninstall".
static bool RemoveShortcut(const char* value) {
    char programs[kPathMax];
    char group[kPathMax];
    char shortcut[kPathMax];
    if (!ProgramsFolder(programs)) return false;
    if (!UninstallChildPath(programs, uninstall.description, group)) return false;
    // The group must exist as a folder before anything in it is deleted. True from this function
    // means that the group was found and the shortcut's path could be built.
    DWORD attributes = GetFileAttributesA(group);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    if (!UninstallShortcutPath(group, value, shortcut)) return false;
    DeleteFileA(shortcut);
    // Tried after every shortcut, but Windows removes a folder only when it is empty, so the group
    // stays until its last item has gone.
    RemoveDirectoryA(group);
    return true;
}

static bool RemoveShortcuts() {
    bool removed = RemoveEachListed("Shortcuts", RemoveShortcut);
    // The uninstaller's own shortcut is not numbered in the section, so it is removed separately.
    // It is called before "&& removed" so that it runs even when a listed shortcut failed.
    return RemoveShortcut("Uninstall") && removed;
}

// Called for a safe Name only: a key that does not fit is this step's failure.
static bool RemoveProgramsListEntry() {
    char key[kPathMax];
    return UninstallProgramsEntryKey(uninstall.name, key) && DeleteKey(HKEY_LOCAL_MACHINE, key);
}

static void DeleteSaverFile(const char* windows, const char* folder) {
    char path[kPathMax];
    // The result is dropped: an application without a saver has no such file, and that is no
    // failure.
    if (UninstallSaverPath(windows, folder, uninstall.name, path)) DeleteFileA(path);
}

// The saver file where the installer of each platform family put it, and where the saver
// selector points Windows on every family.
static void DeleteSaverFiles() {
    char windows[kPathMax];
    UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    // When the buffer is too small the call returns the size it needs, so a length of sizeof
    // windows or more means there is no usable path.
    if (length == 0 || length >= sizeof windows) return;
    OSVERSIONINFOA version = {};
    // GetVersionExA fails unless the size is set first. On failure windows9x is false and the
    // Windows folder itself is searched.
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
    // File names ignore case, so on Windows 9x this is the same file as above and the second
    // deletion finds nothing. Elsewhere the two calls cover the Windows folder and its SYSTEM
    // subfolder.
    DeleteSaverFile(windows, "\\SYSTEM");
}

// The install folder cannot be removed while it is any process's current folder.
static void LeaveInstallFolder() {
    char temp[kPathMax];
    DWORD length = GetTempPathA(sizeof temp, temp);
    // The Windows folder is the fallback when the temporary folder's path is missing, too long or
    // cannot be entered.
    if (length == 0 || length >= sizeof temp || !SetCurrentDirectoryA(temp)) {
        UINT windowsLength = GetWindowsDirectoryA(temp, sizeof temp);
        if (windowsLength > 0 && windowsLength < sizeof temp) SetCurrentDirectoryA(temp);
    }
}

// Until the list is open, each early return leaves the installation untouched. After that no
// failure stops the run: each step sets a flag or shows its warning, and the next one follows.
void UninstallRun(HWND window) {
    if (FileExists(uninstall.setupExePath)) {
        UninstallMessage(window, MB_OK | MB_ICONINFORMATION, "Not an installation",
                         "You cannot run this from here.");
        return;
    }
    if (UninstallMessage(window, MB_YESNO | MB_ICONWARNING, "Warning",
                         "This will remove '%s', and all of its components.\n\nAre you sure "
                         "you want to do this ?",
                         uninstall.description) != IDYES) {
        return;
    }
    FILE* list = fopen(uninstall.listPath, "rt");
    if (list == nullptr) {
        UninstallMessage(window, MB_OK | MB_ICONERROR, "Fatal Error",
                         "Unable to open the file list.\n\nPlease remove the '%s' folder "
                         "manually.",
                         uninstall.installFolder);
        return;
    }
    char entry[kPathMax];
    bool tooLong = false;
    // The index counts refused and missing entries too, so the bar follows the position in the
    // list and not the number of deletions.
    for (long i = 0; UninstallListNext(ReadListByte, list, entry, &tooLong); ++i) {
        SetStatus(entry);
        SetProgress(UninstallProgress(i, uninstall.count));
        RemoveListedEntry(entry, tooLong);
    }
    // Must come before setup.lst is deleted below, because Windows does not delete a file that is
    // still open this way.
    fclose(list);
    SetStatus("");
    SetProgress(0);

    if (!DeleteDescriptionFile(uninstall.listPath)) uninstall.fileFailure = true;

    if (!RemoveEachListed("Associations", RemoveAssociation)) {
        UninstallMessage(window, MB_OK | MB_ICONWARNING, "Warning",
                         "Unable to remove some file associations.");
    }
    if (!RemoveShortcuts()) {
        UninstallMessage(window, MB_OK | MB_ICONWARNING, "Warning",
                         "Unable to remove some shortcuts from your Start Menu.");
    }
    // An unsafe Name could name no entry or saver file of ours: both are passed over.
    bool nameIsSafe = UninstallNameIsSafe(uninstall.name);
    if (nameIsSafe && !RemoveProgramsListEntry()) {
        UninstallMessage(window, MB_OK | MB_ICONWARNING, "Warning",
                         "Unable to remove the entry from the\n'Add/Remove New Programs' list "
                         "in Control Panel.");
    }
    // Deleted only now because the associations and shortcuts above are read from it value by
    // value. Name and Description were read earlier into the shared record and remain usable.
    if (!DeleteDescriptionFile(uninstall.iniPath)) uninstall.fileFailure = true;

    LeaveInstallFolder();
    // Comes after both description files, since RemoveDirectoryA takes only an empty folder.
    ClearReadOnly(uninstall.installFolder, GetFileAttributesA(uninstall.installFolder));
    RemoveDirectoryA(uninstall.installFolder);

    if (nameIsSafe) DeleteSaverFiles();

    if (uninstall.fileFailure) {
        UninstallMessage(window, MB_OK | MB_ICONERROR, "File Delete",
                         "Unable to remove file(s) in the '%s' folder.\n\nPlease remove them "
                         "manually.",
                         uninstall.installFolder);
    }
    if (uninstall.folderFailure) {
        UninstallMessage(window, MB_OK | MB_ICONINFORMATION, "Files/Folders left",
                         "Some files and folders may still remain in the\n'%s' folder.\n\nYou "
                         "may want to keep or remove them.",
                         uninstall.installFolder);
    }
    // Reflects the two flags alone; trouble with associations, shortcuts or the programs list was
    // already told when it happened, so this message can follow such a warning.
    if (!uninstall.fileFailure && !uninstall.folderFailure) {
        UninstallMessage(window, MB_OK | MB_ICONINFORMATION, "Done",
                         "Uninstall completed successfully.");
    }
}
