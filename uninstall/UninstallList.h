// UninstallList: what the uninstaller may remove, decided from the texts the installer
// left behind (the command line, "InstallPath", "setup.ini" values and "setup.lst"
// words) before anything touches the disk or the registry. No OS header and no I/O of
// its own (the list's bytes come through a callback), so it is built, tested and fuzzed
// natively as well as in uninstall.exe.
//
// The rule it keeps: nothing it accepts resolves outside its folder. A list entry stays
// inside the install folder; Description, a shortcut name and Name each become one
// component inside the Start-menu group, the programs folder or the Windows folder; an
// extension and Name one component of a registry key.
//
// Paths are read the way Windows resolves them, whatever the build: '\' and '/' both
// separate, and a component loses its trailing dots and spaces, so "..." and ". ." mean
// what ".." and "." mean. Paths are built with the separator of PLINT/src/Path.h.
//
// Limits: the key name 107 characters; every path, word and text kPathMax (260) bytes
// with its terminator. A text that does not fit is refused, never cut into another name.
#pragma once

#include <cstddef>

#include "PLINT/src/Path.h"

constexpr size_t kUninstallKeyNameMax = 107;
// Count in "setup.ini" when it is missing, and the scale of a Count of 0 or less.
constexpr int kUninstallDefaultCount = 50;

// The key name from the command line: one leading and one trailing double quote
// dropped. out holds kPathMax bytes. False when the name is longer than
// kUninstallKeyNameMax; out then holds its first kUninstallKeyNameMax characters, which
// the "Unable to locate" message shows.
bool UninstallKeyName(const char* commandLine, char* out);

// True for a full path, "D:\..." or "\\server\...": the only install folder that every
// removal may be built on (an empty or relative one would aim them at the current folder).
bool UninstallFolderIsFull(const char* folder);

// The next white-space separated word of "setup.lst" (space, tab, CR, LF, VT, FF) into
// word (kPathMax bytes). readByte returns the next byte (0 to 255) or -1 at the end. A
// word longer than kPathMax - 1 is consumed whole with *tooLong set, so that its tail
// never becomes an entry of its own. False at the end of the list.
bool UninstallListNext(int (*readByte)(void* context), void* context, char* word, bool* tooLong);

// True when a "setup.lst" entry names something inside the install folder: not empty, no
// leading separator (rooted or UNC), no colon (a drive-relative path or a stream), and no
// component that resolves to a parent folder.
bool UninstallEntryIsSafe(const char* entry);
// The path of an entry, install folder + separator + entry, into out (kPathMax bytes).
// False, out empty, for an entry that was too long, is not safe, or does not fit.
bool UninstallEntryPath(const char* installFolder, const char* entry, bool tooLong, char* out);

// True when a "setup.ini" text may be one component of a path or a registry key: not
// empty, no separator or colon, no "..".
bool UninstallNameIsSafe(const char* name);

// Registry keys (under HKEY_CLASSES_ROOT) of one "Associations" value, in the order they
// are deleted: "." + x, then x + "file" with "\shell\open\command", "\shell\open",
// "\shell", "\DefaultIcon", and x + "file" itself, x being the value's second field.
constexpr int kUninstallAssociationKeys = 6;
// False when the value has no second field, the extension is not a safe name, or a key
// does not fit its kPathMax buffer.
bool UninstallAssociationKeys(const char* value, char keys[kUninstallAssociationKeys][kPathMax]);

// folder + separator + name into out (kPathMax bytes): the Start-menu group (programs
// folder + Description) and the description files in the install folder. False when
// name is not a safe name, is dots and spaces only (which Windows resolves to folder
// itself), or the path does not fit.
bool UninstallChildPath(const char* folder, const char* name, char* out);

// The shortcut of a "Shortcuts" value in the group: group + separator + the value's
// first field + ".lnk", into out (kPathMax bytes). False when the name is not safe or
// the path does not fit.
bool UninstallShortcutPath(const char* group, const char* value, char* out);

// The key of the entry in the list of installed programs, under HKEY_LOCAL_MACHINE:
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\" + Name. False for an unsafe
// Name or one that does not fit.
bool UninstallProgramsEntryKey(const char* name, char* out);

// The saver file windowsFolder + subfolder + separator + Name + ".scr" (subfolder "" or
// "\system" / "\SYSTEM"); false for an unsafe Name or a path that does not fit.
bool UninstallSaverPath(const char* windowsFolder, const char* subfolder, const char* name,
                        char* out);

// The progress bar's position before entry index of count: index / count in double
// precision, times 100, truncated. A count of 0 or less scales by the default Count;
// positions past the end stay at 100.
int UninstallProgress(long index, int count);
