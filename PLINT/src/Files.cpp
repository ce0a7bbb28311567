#include "PLINT/src/Files.h"

#include <cstring>

#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Plat.h"

bool FileExists(const char* name) { return name && PlatPathExists(name); }

bool FileResolve(const char* name, char* out) {
    if (!name) return false;
    if (!out) return FileExists(name);
    out[0] = '\0';
    if (!InstallFolderKnown()) return false;
    // A combination that does not fit is refused by PathJoin, never cut into the name
    // of some other file that happens to exist.
    if (PathJoin(out, InstallFolderGet(), name) && FileExists(out)) return true;
    if (FileExists(name) && PathJoin(out, name, "")) return true;
    out[0] = '\0';
    return false;
}

// Creates the starting folder with every missing level. The walk starts at the third
// character and passes over the first separator, which follows the drive ("D:\").
// Failures are not reported: the dialog opens in any case.
static void FileMakeFolders(const char* folder) {
    size_t length = std::strlen(folder);
    if (length <= 2) {
        PlatMakeFolder(folder);
        return;
    }
    char copy[kPathMax];
    if (!PathJoin(copy, folder, "")) return;
    bool skipped = false;
    for (size_t i = 2; i < length; ++i) {
        if (copy[i] != kPathSep) continue;
        if (!skipped) {
            skipped = true;
            continue;
        }
        copy[i] = '\0';
        bool made = PlatIsFolder(copy) || PlatMakeFolder(copy);
        copy[i] = kPathSep;
        if (!made) return;
    }
    PlatMakeFolder(copy);
}

bool FileBrowse(void* owner, bool open, const char* title, const char* defaultExtension,
                const char* filter, const char* startFolder, char* fileName, int32_t* fileOffset,
                int32_t* extensionOffset) {
    if (!fileName || !PlatHasFileDialog()) return false;
    if (startFolder && *startFolder && !PlatIsFolder(startFolder)) FileMakeFolders(startFolder);
    return PlatFileDialog(owner, open, title, defaultExtension, filter, startFolder, fileName,
                          fileOffset, extensionOffset);
}
