// Path: path texts — splitting, the file-name part, shortening for display.
// All paths are single-byte texts in buffers of kPathMax (260) bytes. The separator is
// kPathSep: a backslash on Windows, a slash on Linux; every function here uses it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
constexpr char kPathSep = '\\';
#else
constexpr char kPathSep = '/';
#endif
constexpr size_t kPathMax = 260;

// Folder (before the last separator) and file name (after it); either output may be
// null. Outputs are kPathMax buffers.
void PathSplit(const char* path, char* folder, char* fileName);
// Position just after the last separator, or the whole text; null for null.
const char* PathFileName(const char* path);
// Shortens text in place to maxLength for display: start, "...", last separator, name.
void PathShorten(char* text, uint16_t maxLength);
// Copies a + b into out (kPathMax bytes); false, with out empty, when it does not fit.
bool PathJoin(char* out, const char* a, const char* b);
