// Plat: the thin operating-system services that the platform-neutral layers (PLINT,
// MOSAR, the saver core) need. Implemented once per platform in PLINT/src/win32/ and
// PLINT/src/posix/; nothing above this header includes an OS header.
//
// Texts are single-byte strings; paths use the platform's separator (kPathSep in
// PLINT/src/Path.h) and fit 260-byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Debugger output: OutputDebugStringA on Windows, stderr on Linux.
void PlatDebugOutput(const char* line);
// Warning box without owner, caption "Warning", OK button, exclamation icon (Windows);
// a line on stderr elsewhere.
void PlatWarningBox(const char* text);

// A monotonic clock in nanoseconds from an unspecified start: never set back, not
// stopped by sleep; for measuring and pacing, not for the date.
uint64_t PlatMonotonicNs();

// An allocation of at least kPlatLargeBlock bytes for Mem (null on failure), released by
// std::free like any other. On Linux it starts on a 2 MB boundary and its whole 2 MB
// pages are asked for as huge pages, so that drawing over a frame-sized buffer no longer
// walks the page tables every few rows; its partial page at the end keeps small pages,
// so it holds no more memory than std::malloc's block. Elsewhere it is std::malloc.
constexpr size_t kPlatLargeBlock = size_t{2} << 20;
void* PlatAllocLarge(size_t bytes);

// File attributes: true when the file or folder exists (GetFileAttributesA != -1).
bool PlatPathExists(const char* path);
// True when path names an existing folder.
bool PlatIsFolder(const char* path);
// Creates one folder level; true on success.
bool PlatMakeFolder(const char* path);

// Why PlatOpenRegularFile gave no file.
enum PlatOpenFailure : int32_t { PlatOpenFailed, PlatOpenFolder, PlatOpenNotRegular };
// Opens a regular file for binary reading, its size in bytes in *size. A folder, a FIFO,
// a device or anything else that is not a plain file is refused without being read (and
// without waiting for a writer); null then, with *failure set.
std::FILE* PlatOpenRegularFile(const char* path, int64_t* size, PlatOpenFailure* failure);

// Directory search for names matching a wildcard ("*.bmp"), in the folder itself only,
// case-insensitive. Windows: FindFirstFileA order; Linux: byte order of the names, so a
// run is reproducible. Folders are passed over. Null when nothing matches or the folder
// cannot be read.
struct PlatDirSearch;
PlatDirSearch* PlatDirOpen(const char* folder, const char* pattern);
// Next matching file name (without folder), or null at the end. Valid until the next call.
const char* PlatDirNext(PlatDirSearch* search);
void PlatDirClose(PlatDirSearch* search);

// The data folder installed beside the program, ending in the separator, into a
// 260-byte buffer. Linux: <folder of the executable>/../share/wavory/ (the executable
// found through /proc/self/exe), when that folder exists. Windows has none: the
// installer's "InstallPath" is the only source. False, with out empty, otherwise.
bool PlatDataFolder(char* out);

// The common file dialog. False where the platform has none (Linux).
bool PlatHasFileDialog();
// Open (open = true) or save dialog with the fixed flags of the program; fileName is a
// 260-byte buffer (in: proposed name, out: the dialog's buffer, whatever the outcome).
// The offsets are written when fileOffset is given (the second only with the first).
// True when the user chose a file.
bool PlatFileDialog(void* owner, bool open, const char* title, const char* defaultExtension,
                    const char* filter, const char* startFolder, char* fileName,
                    int32_t* fileOffset, int32_t* extensionOffset);
