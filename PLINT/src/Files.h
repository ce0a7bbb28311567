// Files: file-exists test, resolution of a name against the install folder, and the
// file-open dialog with creation of its starting folder. Output buffers are kPathMax.
#pragma once

#include <cstdint>

bool FileExists(const char* name);
// Install folder + name when that exists, else the name as given when that exists.
// Fails before a successful InstallFolderLookup and when a combination does not fit.
bool FileResolve(const char* name, char* out);
// Open (open = true) or save dialog. owner is the platform window handle (HWND) or null.
// fileName: kPathMax bytes, in the proposed name, out the chosen path. The two offsets
// are optional (the second is written only with the first). On Linux there is no
// dialog and the result is false.
bool FileBrowse(void* owner, bool open, const char* title, const char* defaultExtension,
                const char* filter, const char* startFolder, char* fileName, int32_t* fileOffset,
                int32_t* extensionOffset);
