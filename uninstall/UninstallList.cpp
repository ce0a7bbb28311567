/*
 * Turns the installer's texts into bounded paths and registry keys, or refuses them. Entries with
 * several components go through UninstallEntryIsSafe, which walks them one component at a time;
 * texts that must be a single component go through UninstallNameIsSafe. Each builder runs its
 * check first and then assembles the result with Join or Printed, both of which return false when
 * it does not fit, so a caller may use the output only after true. Nothing is remembered between
 * calls; the position in the list belongs to the caller's context.
 */
#include "uninstall/UninstallList.h"

#include <cstdio>
#include <cstring>

#include "PLINT/src/Str.h"

namespace {

constexpr char kSepText[] = {kPathSep, '\0'};
constexpr const char* kProgramsListKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Below x + "file", deepest first: a key with subkeys cannot be deleted everywhere.
constexpr const char* kTypeKeys[kUninstallAssociationKeys - 1] = {
    "file\\shell\\open\\command", "file\\shell\\open", "file\\shell", "file\\DefaultIcon", "file"};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsListSpace(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A component Windows shortens to nothing or to ".." once its trailing dots and spaces
// are gone: only dots and spaces, with at least two dots or none at all.
bool ReachesParentOrSelf(const char* begin, const char* end, bool selfToo) {
    size_t dots = 0;
    for (const char* c = begin; c < end; ++c) {
        if (*c == '.') {
            ++dots;
        } else if (*c != ' ') {
            return false;
        }
    }
    // With selfToo false "." is not reported but "..." is; with selfToo true both are, and so is a
    // single space.
    return dots >= 2 || selfToo;
}

// out = folder + separator (unless folder ends in one) + name.
bool Join(const char* folder, const char* name, char* out) {
    size_t length = std::strlen(folder);
    const char* separator = (length > 0 && IsSeparator(folder[length - 1])) ? "" : kSepText;
    return PathJoin(out, folder, separator) && PathJoin(out, out, name);
}

// snprintf returns the length the whole text needed, so 259 fits and 260 means it was cut. The cut
// text is emptied to keep a shortened name from being used. Each buffer passed here must hold
// kPathMax bytes.
bool Printed(char* out, int written) {
    if (written < 0 || static_cast<size_t>(written) >= kPathMax) {
        out[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace

bool UninstallKeyName(const char* commandLine, char* out) {
    if (commandLine == nullptr) commandLine = "";
    size_t length = std::strlen(commandLine);
    const char* start = commandLine;
    if (*start == '"') {
        ++start;
        --length;
    }
    // A command line of one double quote has length 0 by now; without this test the same quote
    // would be dropped twice and length would wrap around.
    if (length > 0 && start[length - 1] == '"') --length;
    bool fits = length <= kUninstallKeyNameMax;
    size_t kept = fits ? length : kUninstallKeyNameMax;
    std::memcpy(out, start, kept);
    out[kept] = '\0';
    return fits;
}

// The tests run left to right and stop at the first mismatch, so a text shorter than three
// characters is not read past its terminator. "C:" and "C:data" fail on the third character.
bool UninstallFolderIsFull(const char* folder) {
    bool drive =
        ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')) &&
        folder[1] == ':' && IsSeparator(folder[2]);
    bool unc = IsSeparator(folder[0]) && IsSeparator(folder[1]) && folder[2] != '\0';
    return drive || unc;
}

bool UninstallListNext(int (*readByte)(void* context), void* context, char* word, bool* tooLong) {
    int c;
    do {
        c = readByte(context);
    } while (c != -1 && IsListSpace(c));
    if (c == -1) return false;
    size_t length = 0;
    *tooLong = false;
    while (c != -1 && !IsListSpace(c)) {
        // Keeps the last byte for the terminator: of a 300-character word, 259 are stored and the
        // other 41 are read and dropped.
        if (length + 1 < kPathMax) {
            word[length++] = static_cast<char>(c);
        } else {
            *tooLong = true;
        }
        c = readByte(context);
    }
    word[length] = '\0';
    return true;
}

bool UninstallEntryIsSafe(const char* entry) {
    if (entry[0] == '\0' || IsSeparator(entry[0]) || std::strchr(entry, ':') != nullptr) {
        return false;
    }
    // For "a\..\b" the walk passes "a" and refuses at "..", although the whole would resolve
    // inside the folder: the components are judged singly and not resolved against each other.
    const char* component = entry;
    while (*component != '\0') {
        const char* end = component;
        while (*end != '\0' && !IsSeparator(*end)) ++end;
        // An empty component or "." stays where it is; ".." and its longer forms do not.
        if (end > component && ReachesParentOrSelf(component, end, false)) return false;
        component = (*end == '\0') ? end : end + 1;
    }
    return true;
}

bool UninstallEntryPath(const char* installFolder, const char* entry, bool tooLong, char* out) {
    out[0] = '\0';
    if (tooLong || !UninstallEntryIsSafe(entry)) return false;
    return Join(installFolder, entry, out);
}

bool UninstallNameIsSafe(const char* name) {
    return name[0] != '\0' && std::strpbrk(name, "\\/:") == nullptr &&
           std::strstr(name, "..") == nullptr;
}

// For a second field of "txt" the keys are ".txt", "txtfile\shell\open\command" and so on down to
// "txtfile". On false some keys may already be filled in, so the array is usable only after true.
bool UninstallAssociationKeys(const char* value, char keys[kUninstallAssociationKeys][kPathMax]) {
    const char* extension = StrGetField(2, value, ",");
    if (extension == nullptr || !UninstallNameIsSafe(extension)) return false;
    if (!Printed(keys[0], std::snprintf(keys[0], kPathMax, ".%s", extension))) return false;
    for (int i = 1; i < kUninstallAssociationKeys; ++i) {
        if (!Printed(keys[i],
                     std::snprintf(keys[i], kPathMax, "%s%s", extension, kTypeKeys[i - 1]))) {
            return false;
        }
    }
    return true;
}

bool UninstallShortcutPath(const char* group, const char* value, char* out) {
    out[0] = '\0';
    const char* name = StrGetField(1, value, ",");
    char fileName[kPathMax];
    if (name == nullptr || !UninstallNameIsSafe(name) ||
        !Printed(fileName, std::snprintf(fileName, sizeof fileName, "%s.lnk", name))) {
        return false;
    }
    // A name of "." needs no extra test here: with the suffix it becomes "..lnk", an ordinary file
    // name inside the group.
    return Join(group, fileName, out);
}

bool UninstallChildPath(const char* folder, const char* name, char* out) {
    out[0] = '\0';
    // A name of dots and spaces alone would be the folder itself: a Description of "."
    // would aim the shortcut deletions and the group's removal at the programs folder.
    return UninstallNameIsSafe(name) &&
           !ReachesParentOrSelf(name, name + std::strlen(name), true) && Join(folder, name, out);
}

// The name is appended straight after the prefix's final backslash. Refusing an empty one matters,
// since the result would otherwise be the key that holds all installed programs.
bool UninstallProgramsEntryKey(const char* name, char* out) {
    out[0] = '\0';
    return UninstallNameIsSafe(name) &&
           Printed(out, std::snprintf(out, kPathMax, "%s%s", kProgramsListKey, name));
}

bool UninstallSaverPath(const char* windowsFolder, const char* subfolder, const char* name,
                        char* out) {
    out[0] = '\0';
    return UninstallNameIsSafe(name) &&
           Printed(out, std::snprintf(out, kPathMax, "%s%s%c%s.scr", windowsFolder, subfolder,
                                      kPathSep, name));
}

// Entry 1 of 3 gives 33, and the last of 4 entries (index 3) gives 75, because the position is
// that before the entry is handled. With a count of 0, index 25 is scaled by 50 and gives 50.
int UninstallProgress(long index, int count) {
    if (count <= 0) count = kUninstallDefaultCount;
    double position = static_cast<double>(index) / count * 100.0;
    if (position > 100.0) position = 100.0;
    return static_cast<int>(position);
}
