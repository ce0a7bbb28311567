// Windows side of the thin OS services.
#include <windows.h>
#include <commdlg.h>
#include <io.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Plat.h"

// Provides small operating system services through the ANSI Win32 calls and the C runtime:
// messages, path checks, opening files, folder listing, the file dialog, a clock and memory. Apart
// from the listing, the functions stand alone and keep nothing between calls. For a listing,
// PlatDirOpen finds the first file and holds it in a PlatDirSearch, PlatDirNext hands it out and
// then fetches the following ones, and PlatDirClose ends the search and frees the block. A name
// from PlatDirNext lies inside that block, so it must be used or copied before the next
// PlatDirNext or PlatDirClose.
void PlatDebugOutput(const char* line) { OutputDebugStringA(line); }

void PlatWarningBox(const char* text) {
    MessageBoxA(nullptr, text, "Warning", MB_OK | MB_ICONEXCLAMATION);
}

bool PlatPathExists(const char* path) {
    return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool PlatIsFolder(const char* path) {
    if (!path) return false;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PlatMakeFolder(const char* path) { return path && CreateDirectoryA(path, nullptr); }

// Look at the returned pointer first: failure is preset to PlatOpenFailed and keeps that value on
// success too. The caller closes the file.
std::FILE* PlatOpenRegularFile(const char* path, int64_t* size, PlatOpenFailure* failure) {
    *failure = PlatOpenFailed;
    *size = 0;
    if (!path || !*path) return nullptr;
    // fopen refuses a folder just as it does a missing file, so folders are picked out beforehand
    // to get their own failure code.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *failure = PlatOpenFolder;
        return nullptr;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    // Device names (NUL, CON, COM1) open as files; only a file on a disk is a picture.
    const int fd = _fileno(file);
    struct _stat64 st;
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK ||
        _fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        *failure = PlatOpenNotRegular;
        std::fclose(file);
        return nullptr;
    }
    *size = st.st_size;
    return file;
}

struct PlatDirSearch {
    HANDLE find;
    WIN32_FIND_DATAA data;
    bool pending;  // data holds a match not yet handed out
};

PlatDirSearch* PlatDirOpen(const char* folder, const char* pattern) {
    if (!folder || !pattern) return nullptr;
    char query[kPathMax];
    // An empty folder gets no backslash, which would search the drive's root instead of the
    // current directory.
    if (*folder) {
        if (!PathJoin(query, folder, "\\") || !PathJoin(query, query, pattern)) return nullptr;
    } else if (!PathJoin(query, pattern, "")) {
        return nullptr;
    }
    PlatDirSearch* search = static_cast<PlatDirSearch*>(MemAlloc(sizeof(PlatDirSearch)));
    if (!search) return nullptr;
    search->find = FindFirstFileA(query, &search->data);
    // FindFirstFileA already delivers a match; without pending, the first PlatDirNext would step
    // past it.
    search->pending = search->find != INVALID_HANDLE_VALUE;
    // Folders match wildcards too; the callers want files. A search with no file in it
    // is no search at all.
    while (search->pending && (search->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        search->pending = FindNextFileA(search->find, &search->data);
    if (!search->pending) {
        // The handle is still open here when the search matched nothing but folders.
        if (search->find != INVALID_HANDLE_VALUE) FindClose(search->find);
        MemFree(search);
        return nullptr;
    }
    return search;
}

const char* PlatDirNext(PlatDirSearch* search) {
    if (!search) return nullptr;
    if (!search->pending) {
        do {
            if (!FindNextFileA(search->find, &search->data)) return nullptr;
        } while (search->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    search->pending = false;
    return search->data.cFileName;
}

void PlatDirClose(PlatDirSearch* search) {
    if (!search) return;
    FindClose(search->find);
    MemFree(search);
}

bool PlatDataFolder(char* out) {
    if (out) out[0] = '\0';
    return false;
}

bool PlatHasFileDialog() { return true; }

// fileName is both the proposed name and the result. It needs room for kPathMax bytes, since the
// whole buffer is copied back, after a cancel as well.
bool PlatFileDialog(void* owner, bool open, const char* title, const char* defaultExtension,
                    const char* filter, const char* startFolder, char* fileName,
                    int32_t* fileOffset, int32_t* extensionOffset) {
    char buffer[kPathMax] = {0};
    if (fileName) {
        std::strncpy(buffer, fileName, kPathMax - 1);
        buffer[kPathMax - 1] = '\0';
    }
    OPENFILENAMEA record;
    std::memset(&record, 0, sizeof record);
    // The record without the later extension fields (pvReserved, dwReserved,
    // FlagsEx): 76 bytes on 32-bit Windows, its 64-bit layout here.
    static_assert(
        offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == (sizeof(void*) == 4 ? 76 : 136),
        "the record form without the extension fields");
    record.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    record.hwndOwner = static_cast<HWND>(owner);
    record.lpstrFilter = filter;
    record.lpstrFile = buffer;
    record.nMaxFile = kPathMax;
    record.lpstrInitialDir = startFolder;
    record.lpstrTitle = title;
    record.lpstrDefExt = defaultExtension;
    static_assert(
        (OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST) == 0x80E,
        "the dialog's flags");
    // One set of flags serves both dialogs, as the overwrite prompt acts only when saving.
    record.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    BOOL chosen = open ? GetOpenFileNameA(&record) : GetSaveFileNameA(&record);
    if (fileName) {
        buffer[kPathMax - 1] = '\0';
        std::memcpy(fileName, buffer, kPathMax);
    }
    if (fileOffset) {
        *fileOffset = record.nFileOffset;
        if (extensionOffset) *extensionOffset = record.nFileExtension;
    }
    return chosen != FALSE;
}

uint64_t PlatMonotonicNs() {
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    const uint64_t f = static_cast<uint64_t>(frequency.QuadPart);
    // At a frequency of 10000000, a count of 25000000 gives 2 whole seconds and a rest of 5000000,
    // which becomes 500000000 ns, together 2500000000. Multiplying the full count first would
    // overflow 64 bits after about half an hour at that frequency.
    const uint64_t c = static_cast<uint64_t>(count.QuadPart);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    return (c / f) * 1000000000u + ((c % f) * 1000000000u) / f;
}

// Large pages need a privilege that a screen saver's user does not hold.
void* PlatAllocLarge(size_t bytes) { return std::malloc(bytes); }
