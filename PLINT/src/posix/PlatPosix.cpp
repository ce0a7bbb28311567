// POSIX side of the thin OS services.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Plat.h"

void PlatDebugOutput(const char* line) {
    std::fputs(line, stderr);
    std::fflush(stderr);
}

void PlatWarningBox(const char* text) {
    std::fprintf(stderr, "Warning: %s\n", text);
    std::fflush(stderr);
}

bool PlatPathExists(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0;
}

bool PlatIsFolder(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PlatMakeFolder(const char* path) { return path && *path && mkdir(path, 0777) == 0; }

std::FILE* PlatOpenRegularFile(const char* path, int64_t* size, PlatOpenFailure* failure) {
    *failure = PlatOpenFailed;
    *size = 0;
    if (!path || !*path) return nullptr;
    // Non-blocking, so a FIFO without a writer cannot hold the open; the type is then
    // taken from the open file itself, not from a name that could change meanwhile.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EISDIR) *failure = PlatOpenFolder;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            *failure = PlatOpenFolder;
        else
            *failure = PlatOpenNotRegular;
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    *size = static_cast<int64_t>(st.st_size);
    return file;
}

// Directory search: the matching names are read at once and sorted, so the order is
// the same on every run and file system.
struct PlatDirSearch {
    char** names;
    size_t count;
    size_t next;
};

static unsigned char PlatLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Wildcard match without regard to case: '*' any run, '?' any one character.
static bool PlatWildMatch(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern && PlatLower(static_cast<unsigned char>(*pattern)) ==
                                    PlatLower(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

static int PlatNameOrder(const void* a, const void* b) {
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

static void PlatDirFree(PlatDirSearch* search) {
    if (!search) return;
    for (size_t i = 0; i < search->count; ++i) MemFree(search->names[i]);
    MemFree(search->names);
    MemFree(search);
}

PlatDirSearch* PlatDirOpen(const char* folder, const char* pattern) {
    if (!folder || !pattern) return nullptr;
    const char* base = *folder ? folder : ".";
    DIR* dir = opendir(base);
    if (!dir) return nullptr;
    PlatDirSearch* search = static_cast<PlatDirSearch*>(MemAlloc(sizeof(PlatDirSearch)));
    if (!search) {
        closedir(dir);
        return nullptr;
    }
    *search = PlatDirSearch{nullptr, 0, 0};
    size_t capacity = 0;
    bool failed = false;
    char path[kPathMax];
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        size_t length = std::strlen(name);
        // Only files that can be named in a 260-byte path are of use to the caller.
        if (!PlatWildMatch(pattern, name)) continue;
        if (!PathJoin(path, base, "/") || !PathJoin(path, path, name)) continue;
        struct stat st;
        if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (search->count == capacity) {
            size_t grown = capacity ? capacity * 2 : 16;
            void* names = MemRealloc(search->names, grown * sizeof(char*));
            if (!names) {
                failed = true;
                break;
            }
            search->names = static_cast<char**>(names);
            capacity = grown;
        }
        char* copy = static_cast<char*>(MemAlloc(length + 1));
        if (!copy) {
            failed = true;
            break;
        }
        std::memcpy(copy, name, length + 1);
        search->names[search->count++] = copy;
    }
    closedir(dir);
    if (failed || search->count == 0) {
        PlatDirFree(search);
        return nullptr;
    }
    std::qsort(search->names, search->count, sizeof(char*), PlatNameOrder);
    return search;
}

const char* PlatDirNext(PlatDirSearch* search) {
    if (!search || search->next >= search->count) return nullptr;
    return search->names[search->next++];
}

void PlatDirClose(PlatDirSearch* search) { PlatDirFree(search); }

bool PlatDataFolder(char* out) {
    if (!out) return false;
    out[0] = '\0';
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    char* slash = std::strrchr(exe, '/');
    if (!slash) return false;
    *slash = '\0';
    // The program's folder's parent, resolved, so the text shown to the user is plain.
    char guess[PATH_MAX + 32];
    std::snprintf(guess, sizeof guess, "%s/../share/wavory", exe);
    char resolved[PATH_MAX];
    if (!realpath(guess, resolved) || !PlatIsFolder(resolved)) return false;
    if (!PathJoin(out, resolved, "/")) return false;
    return true;
}

bool PlatHasFileDialog() { return false; }

bool PlatFileDialog(void*, bool, const char*, const char*, const char*, const char*, char*,
                    int32_t*, int32_t*) {
    return false;
}

uint64_t PlatMonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void* PlatAllocLarge(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHuge = size_t{2} << 20;
    void* block = nullptr;
    if (posix_memalign(&block, kHuge, bytes) != 0) return nullptr;
    // Advice splits the mapping where it ends, so it covers whole pages only: the
    // partial page at the end keeps small pages and costs no more memory than before.
    // Refused advice (a kernel without transparent huge pages) leaves small pages.
    madvise(block, bytes & ~(kHuge - 1), MADV_HUGEPAGE);
    return block;
#else
    return std::malloc(bytes);
#endif
}
