// The settings store on POSIX: one REGEDIT4 file per key under
// $XDG_CONFIG_HOME/wavory/ (or ~/.config/wavory/).
//
// File names. The program's key "SOFTWARE\Tarnhollow\Wavory" (machine root) is
// Wavory.reg; a key below it is its remaining path with '.' for '\'
// ("...\Wavory\Settings" is Settings.reg); any other key is the root's short name and
// the whole path ("HKCU.Software.Other.reg"). Key path parts may hold letters, digits,
// space, '-' and '_' only, so no path can name a file outside the folder ("..", "/",
// absolute parts); a part below the program's key that would read as one of the other
// forms ("Wavory", "HKLM", "HKCU", "HKCR") is refused. An existing file whose name
// differs only in ASCII case is the same key, as in the registry.
//
// Rights. A key whose file or folder cannot be written opens for querying only: an
// open that asks for the right to set fails, a create-or-open succeeds but its writes
// fail, as a registry key under a read-only ACL does. root passes every access check,
// so for root a file or folder without any write bit in its mode counts as read-only
// (as the exec check treats root and x bits); chmod a-w marks a key read-only for
// everyone.
//
// Writes re-read the file, change the one value and replace the file atomically
// (temporary file in the same folder, fsync, rename): a crash leaves the old or the
// new file, never half of one. Lines of the key that could not be read are not written
// back; other keys' sections are (StoreText.h). A Settings.reg that is a symbolic link
// stays one: the file it points to is replaced, in that file's folder.
//
// Limits: a key's file holds at most kStoreFileMax bytes (1 MiB); a larger one, or one
// that is not the registry's text (StoreText.h), is kept as it is and reads as an empty
// key that cannot be written (StorePosix.h tells why).
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Report.h"
#include "PLINT/src/Store.h"
#include "PLINT/src/posix/StorePosix.h"
#include "PLINT/src/posix/StoreText.h"

namespace {

constexpr size_t kStorePath = PATH_MAX;
constexpr size_t kStoreHeader = 1024;
constexpr size_t kStoreFileMax = 1 << 20;  // larger files are not settings of ours

struct StoreModule {
    char trouble[2 * PATH_MAX + 256];
    bool dryRun;
};
StoreModule storeModule;

}  // namespace

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
static void
StoreTrouble(const char* format, ...) {
    if (storeModule.trouble[0]) return;  // the first cause is the one to tell
    va_list args;
    va_start(args, format);
    std::vsnprintf(storeModule.trouble, sizeof storeModule.trouble, format, args);
    va_end(args);
}

const char* StorePosixTrouble() { return storeModule.trouble; }
void StorePosixTroubleClear() { storeModule.trouble[0] = '\0'; }
void StorePosixDryRun(bool on) { storeModule.dryRun = on; }

struct StoreKey {
    char folder[kStorePath];
    char file[kStorePath + NAME_MAX + 2];
    char header[kStoreHeader];
    bool canQuery;
    bool canSet;
};

static bool StorePartChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '_';
}

static bool StorePartIs(const char* part, size_t length, const char* name) {
    return std::strlen(name) == length && strncasecmp(part, name, length) == 0;
}

// Splits path at '\' into parts; false for an empty path or part or a character
// outside the safe set.
static bool StoreParts(const char* path, const char* parts[], size_t lengths[], size_t max,
                       size_t* count) {
    *count = 0;
    const char* at = path;
    for (;;) {
        const char* end = at;
        while (*end && *end != '\\') {
            if (!StorePartChar(*end)) return false;
            ++end;
        }
        if (end == at || *count == max) return false;
        parts[*count] = at;
        lengths[*count] = static_cast<size_t>(end - at);
        ++*count;
        if (!*end) return true;
        at = end + 1;
    }
}

static bool StoreAppend(char* out, size_t capacity, size_t* length, const char* text,
                        size_t textLength) {
    if (*length + textLength >= capacity) return false;
    std::memcpy(out + *length, text, textLength);
    *length += textLength;
    out[*length] = '\0';
    return true;
}

// The key's file name in its folder and its header text.
static bool StoreNames(StoreRoot root, const char* path, char* file, size_t fileSize, char* header,
                       size_t headerSize) {
    static const char* const kRootLong[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",
                                            "HKEY_CLASSES_ROOT"};
    static const char* const kRootShort[] = {"HKLM", "HKCU", "HKCR"};
    if (!path || root < StoreMachine || root > StoreClasses) return false;
    const size_t kMaxParts = 32;
    const char* parts[kMaxParts];
    size_t lengths[kMaxParts];
    size_t count = 0;
    if (!StoreParts(path, parts, lengths, kMaxParts, &count)) return false;

    size_t headerLength = 0;
    header[0] = '\0';
    if (!StoreAppend(header, headerSize, &headerLength, kRootLong[root],
                     std::strlen(kRootLong[root])))
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!StoreAppend(header, headerSize, &headerLength, "\\", 1) ||
            !StoreAppend(header, headerSize, &headerLength, parts[i], lengths[i]))
            return false;

    size_t first = 0;
    size_t fileLength = 0;
    file[0] = '\0';
    bool ours = root == StoreMachine && count >= 3 &&
                StorePartIs(parts[0], lengths[0], "SOFTWARE") &&
                StorePartIs(parts[1], lengths[1], "Tarnhollow") &&
                StorePartIs(parts[2], lengths[2], "Wavory");
    if (ours && count == 3) {
        first = 2;
    } else if (ours) {
        first = 3;
        static const char* const kReserved[] = {"Wavory", "HKLM", "HKCU", "HKCR"};
        for (const char* reserved : kReserved)
            if (StorePartIs(parts[3], lengths[3], reserved)) return false;
    } else if (!StoreAppend(file, fileSize, &fileLength, kRootShort[root], 4) ||
               !StoreAppend(file, fileSize, &fileLength, ".", 1)) {
        return false;
    }
    for (size_t i = first; i < count; ++i)
        if ((i > first && !StoreAppend(file, fileSize, &fileLength, ".", 1)) ||
            !StoreAppend(file, fileSize, &fileLength, parts[i], lengths[i]))
            return false;
    return StoreAppend(file, fileSize, &fileLength, ".reg", 4) && fileLength <= NAME_MAX;
}

static bool StoreFolder(char* out, size_t size) {
    const char* base = std::getenv("XDG_CONFIG_HOME");
    int n;
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (base && base[0] == '/') {
        n = std::snprintf(out, size, "%s/wavory", base);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0]) {
            StoreTrouble(
                "HOME is not set (nor XDG_CONFIG_HOME to an absolute folder), so there "
                "is no folder to keep the settings in");
            return false;
        }
        if (home[0] != '/') {
            StoreTrouble(
                "HOME is '%s', not an absolute folder, so there is no folder to keep "
                "the settings in",
                home);
            return false;
        }
        n = std::snprintf(out, size, "%s/.config/wavory", home);
    }
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        StoreTrouble("the settings folder's name is longer than %zu bytes", size - 1);
        return false;
    }
    return true;
}

static bool StoreWritable(const char* path) {
    if (access(path, W_OK) != 0) return false;
    if (geteuid() != 0) return true;
    struct stat st;
    return stat(path, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

// Every missing level of the folder, private to the user.
static bool StoreMakeFolder(const char* folder) {
    char copy[kStorePath];
    size_t length = std::strlen(folder);
    if (length >= sizeof copy) return false;
    std::memcpy(copy, folder, length + 1);
    for (size_t i = 1; i <= length; ++i) {
        if (copy[i] != '/' && copy[i] != '\0') continue;
        char keep = copy[i];
        copy[i] = '\0';
        if (mkdir(copy, 0700) != 0 && errno != EEXIST) {
            StoreTrouble("cannot make the settings folder %s: %s", copy, std::strerror(errno));
            return false;
        }
        copy[i] = keep;
    }
    struct stat st;
    if (stat(folder, &st) == 0 && S_ISDIR(st.st_mode)) return true;
    StoreTrouble("the settings folder %s is not a folder", folder);
    return false;
}

// Sets key->file to the existing file of the key (any ASCII case) or, when there is
// none, to the name it is to be created with. True when it exists.
static bool StoreLocate(StoreKey* key, const char* name) {
    std::snprintf(key->file, sizeof key->file, "%s/%s", key->folder, name);
    struct stat st;
    if (stat(key->file, &st) == 0) return S_ISREG(st.st_mode);
    DIR* dir = opendir(key->folder);
    if (!dir) return false;
    bool found = false;
    while (struct dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name) != 0) continue;
        std::snprintf(key->file, sizeof key->file, "%s/%s", key->folder, entry->d_name);
        found = stat(key->file, &st) == 0 && S_ISREG(st.st_mode);
        break;
    }
    closedir(dir);
    if (!found) std::snprintf(key->file, sizeof key->file, "%s/%s", key->folder, name);
    return found;
}

static StoreKey* StoreKeyStart(StoreRoot root, const char* path, char* name, size_t nameSize) {
    StoreKey* key = static_cast<StoreKey*>(MemAlloc(sizeof(StoreKey)));
    if (!key) {
        ReportWarning("Out of Memory!");
        return nullptr;
    }
    key->canQuery = key->canSet = false;
    if (!StoreFolder(key->folder, sizeof key->folder) ||
        !StoreNames(root, path, name, nameSize, key->header, sizeof key->header) ||
        std::strlen(key->folder) + 1 + std::strlen(name) >= kStorePath) {
        MemFree(key);
        return nullptr;
    }
    return key;
}

// The key's file as it holds it now; a missing file is an empty key.
static bool StoreRead(const StoreKey* key, StoreDocument* doc) {
    *doc = StoreDocument{{nullptr, 0, 0}, nullptr, 0, StoreEncoding8Bit, false};
    int fd = open(key->file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        StoreTrouble("cannot read the settings file %s: %s", key->file, std::strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        StoreTrouble(
            "the settings file %s is not a regular file: it is left as it is and the "
            "defaults are used",
            key->file);
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > kStoreFileMax) {
        close(fd);
        StoreTrouble(
            "the settings file %s is %llu bytes, more than the %zu bytes a settings file "
            "may have: it is left as it is and the defaults are used",
            key->file, static_cast<unsigned long long>(st.st_size), kStoreFileMax);
        return false;
    }
    size_t size = static_cast<size_t>(st.st_size);
    uint8_t* bytes = static_cast<uint8_t*>(MemAlloc(size ? size : 1));
    if (!bytes) {
        close(fd);
        ReportWarning("Out of Memory!");
        return false;
    }
    size_t got = 0;
    int error = 0;
    while (got < size) {
        ssize_t n = read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (error) {
        MemFree(bytes);
        StoreTrouble("cannot read the settings file %s: %s", key->file, std::strerror(error));
        return false;
    }
    const char* why = "";
    const StoreReadResult result = StoreTextRead(bytes, got, key->header, doc, &why);
    MemFree(bytes);
    if (result == StoreReadForeign) {
        StoreTrouble(
            "%s is not a settings file wavory can read (%s): it is left as it is and the "
            "defaults are used",
            key->file, why);
    }
    return result == StoreReadDone;
}

static bool StoreWriteAll(int fd, const uint8_t* bytes, size_t size) {
    while (size) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

static bool StoreWrite(const StoreKey* key, const StoreDocument* doc) {
    if (storeModule.dryRun) return true;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    const char* why = nullptr;
    if (!StoreTextWrite(doc, key->header, &bytes, &size, &why)) {
        if (why) StoreTrouble("cannot write the settings file %s: %s", key->file, why);
        return false;
    }
    // A link is followed: the file it points to is replaced, and the link stays.
    char target[PATH_MAX];
    const char* file = key->file;
    struct stat link;
    if (lstat(key->file, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!realpath(key->file, target)) {
            MemFree(bytes);
            StoreTrouble("the settings file %s is a link to %s", key->file, std::strerror(errno));
            return false;
        }
        file = target;
    }
    const char* slash = std::strrchr(file, '/');
    char temp[PATH_MAX + 16];
    int n = slash ? std::snprintf(temp, sizeof temp, "%.*s/.%s.XXXXXX",
                                  static_cast<int>(slash - file), file, slash + 1)
                  : -1;
    int fd = (n > 0 && static_cast<size_t>(n) < sizeof temp) ? mkstemp(temp) : -1;
    if (fd < 0) {
        MemFree(bytes);
        StoreTrouble("cannot write in the folder of %s: %s", file, std::strerror(errno));
        return false;
    }
    struct stat st;
    mode_t mode = stat(file, &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool written = StoreWriteAll(fd, bytes, size) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    const int writeError = errno;
    written = close(fd) == 0 && written;
    MemFree(bytes);
    if (!written || rename(temp, file) != 0) {
        StoreTrouble("cannot write the settings file %s: %s", file,
                     std::strerror(written ? errno : writeError));
        unlink(temp);
        return false;
    }
    return true;
}

static bool StoreKeyWritable(const StoreKey* key) {
    struct stat st;
    bool exists = stat(key->file, &st) == 0;
    return StoreWritable(key->folder) && (!exists || StoreWritable(key->file));
}

bool StoreOpen(StoreRoot root, const char* path, unsigned rights, StoreKey** key) {
    if (!key) return false;
    *key = nullptr;
    char name[NAME_MAX + 1];
    StoreKey* opened = StoreKeyStart(root, path, name, sizeof name);
    if (!opened) return false;
    bool wantSet = rights & (StoreRightSet | StoreRightWrite);
    if (!StoreLocate(opened, name) || (wantSet && !StoreKeyWritable(opened))) {
        MemFree(opened);
        return false;
    }
    opened->canQuery = rights & (StoreRightQuery | StoreRightRead);
    opened->canSet = wantSet;
    *key = opened;
    return true;
}

bool StoreCreate(StoreRoot root, const char* path, StoreKey** key) {
    if (!key) return false;
    *key = nullptr;
    char name[NAME_MAX + 1];
    StoreKey* created = StoreKeyStart(root, path, name, sizeof name);
    if (!created) return false;
    const bool found = StoreLocate(created, name);
    if (!found && !storeModule.dryRun) {
        StoreDocument none = {{nullptr, 0, 0}, nullptr, 0, StoreEncoding8Bit, false};
        if (!StoreMakeFolder(created->folder)) {
            MemFree(created);
            return false;
        }
        if (!StoreWritable(created->folder)) {
            StoreTrouble("the settings folder %s is not writable", created->folder);
            MemFree(created);
            return false;
        }
        if (!StoreWrite(created, &none)) {
            MemFree(created);
            return false;
        }
    }
    // Whatever rights the key allows, as RegCreateKeyA asks for the most allowed.
    created->canQuery = true;
    created->canSet = (!found && storeModule.dryRun) || StoreKeyWritable(created);
    *key = created;
    return true;
}

bool StoreQuery(StoreKey* key, const char* name, void* buffer, uint32_t* size) {
    if (!key || !size || !key->canQuery) return false;
    StoreDocument doc;
    if (!StoreRead(key, &doc)) return false;
    const StoreValue* value = StoreValuesFind(&doc.values, name ? name : "");
    bool fits = value && value->size <= *size && (buffer || value->size == 0);
    if (fits) {
        std::memcpy(buffer, value->data, value->size);
        *size = value->size;
    }
    StoreDocumentFree(&doc);
    return fits;
}

static bool StoreSet(StoreKey* key, const char* name, StoreType type, const void* data,
                     uint32_t size) {
    // Checked again at each write: the mode may have changed since the key was opened.
    if (!key) return false;
    // A dry run's key whose folder is still to be made is as writable as a new one.
    const bool unmade = storeModule.dryRun && access(key->folder, F_OK) != 0;
    if (!key->canSet || (!unmade && !StoreKeyWritable(key))) {
        StoreTrouble("the settings file %s cannot be written (it or its folder is read-only)",
                     key->file);
        return false;
    }
    StoreDocument doc;
    if (!StoreRead(key, &doc)) return false;
    bool done =
        StoreValuesPut(&doc.values, name ? name : "", type, data, size) && StoreWrite(key, &doc);
    StoreDocumentFree(&doc);
    return done;
}

bool StoreSetDword(StoreKey* key, const char* name, uint32_t value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                        uint8_t(value >> 24)};
    return StoreSet(key, name, StoreTypeDword, bytes, 4);
}

bool StoreSetString(StoreKey* key, const char* name, const char* text) {
    if (!text) return false;
    size_t length = std::strlen(text);
    // Longer texts could not be read back by anyone: refused rather than cut.
    if (length >= kStoreDataMax) return false;
    return StoreSet(key, name, StoreTypeString, text, static_cast<uint32_t>(length + 1));
}

void StoreClose(StoreKey* key) { MemFree(key); }
