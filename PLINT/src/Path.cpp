#include "PLINT/src/Path.h"

#include <cstring>

static const char* PathLastSep(const char* text, size_t length) {
    for (size_t i = length; i > 0; --i)
        if (text[i - 1] == kPathSep) return text + i - 1;
    return nullptr;
}

// Copies length bytes and a terminator into a kPathMax buffer; a part that could not
// fit leaves the output empty rather than cut into some other name.
static void PathCopyPart(char* out, const char* from, size_t length) {
    if (!out) return;
    if (length >= kPathMax) length = 0;
    std::memmove(out, from, length);
    out[length] = '\0';
}

void PathSplit(const char* path, char* folder, char* fileName) {
    if (!path) path = "";
    size_t length = std::strlen(path);
    const char* sep = PathLastSep(path, length);
    if (sep) {
        size_t folderLength = static_cast<size_t>(sep - path);
        // The file part first: folder may be the very buffer that holds path.
        PathCopyPart(fileName, sep + 1, length - folderLength - 1);
        PathCopyPart(folder, path, folderLength);
    } else {
        PathCopyPart(fileName, path, length);
        PathCopyPart(folder, path, 0);
    }
}

const char* PathFileName(const char* path) {
    if (!path) return nullptr;
    const char* sep = PathLastSep(path, std::strlen(path));
    return sep ? sep + 1 : path;
}

void PathShorten(char* text, uint16_t maxLength) {
    if (!text) return;
    size_t length = std::strlen(text);
    size_t max = maxLength;
    if (length == 0 || length <= max) return;

    // The last character is never taken as the separator, so a folder path ending in
    // one still shows its last folder name.
    const char* sep = PathLastSep(text, length - 1);
    if (!sep) {
        // A bare name: keep its beginning and mark the cut at the end.
        if (max >= 3) std::memcpy(text + max - 3, "...", 3);
        text[max] = '\0';
        return;
    }
    size_t sepAt = static_cast<size_t>(sep - text);
    size_t cut = sepAt >= 3 ? sepAt - 3 : sepAt;
    // Near the start of a short text the three dots may reach past its end: only the
    // characters inside the text are overwritten.
    for (size_t i = 0; i < 3 && cut + i < length; ++i) text[cut + i] = '.';

    size_t tail = length - cut;
    if (tail > max) {
        std::memmove(text, text + length - max, max);
    } else {
        std::memmove(text + max - tail, text + cut, tail);
    }
    text[max] = '\0';
}

bool PathJoin(char* out, const char* a, const char* b) {
    if (!out) return false;
    if (!a) a = "";
    if (!b) b = "";
    size_t lengthA = std::strlen(a);
    size_t lengthB = std::strlen(b);
    if (lengthA + lengthB >= kPathMax) {
        out[0] = '\0';
        return false;
    }
    // out may be a itself (appending in place) but not b.
    std::memmove(out, a, lengthA);
    std::memmove(out + lengthA, b, lengthB);
    out[lengthA + lengthB] = '\0';
    return true;
}
