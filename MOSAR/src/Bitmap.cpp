#define REPORT_SOURCE "MOSAR/src/Bitmap"
#include "MOSAR/src/Bitmap.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "PLINT/src/Files.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Report.h"

namespace {

// Report texts whose wording is kept on purpose, letter for letter, because logs and
// tools match them: the missing "r" of "header", and the conversions' lower-case "p".
constexpr const char* kBitmapShortInfoHeader = "Failed to read bitmap information heade: %s";
constexpr const char* kBitmapConvertNull = "Invalid parameters";

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr int64_t kMaxByteCount = INT32_MAX;

// Rows of a 24-, 8- or 4-bit image, padded to 4 bytes, in 64 bits so that no width
// overflows before the caller compares the result with kMaxByteCount.
int64_t RowBytes(int64_t width, int32_t depth) {
    switch (depth) {
        case 24: return (3 * width + 3) & ~int64_t{3};
        case 8: return (width + 3) & ~int64_t{3};
        case 4: return ((width + 1) / 2 + 3) & ~int64_t{3};
        default: return 0;
    }
}

// True when pitch x height bytes fit a signed 32-bit count; tested by division, since
// the product of a 33-bit pitch and a 31-bit height overflows even 64 bits.
bool FitsByteCount(int64_t pitch, int64_t height) {
    return pitch <= kMaxByteCount && (height == 0 || pitch <= kMaxByteCount / height);
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int32_t ReadI32(const uint8_t* p) {
    uint32_t u = ReadU32(p);
    int32_t s;
    std::memcpy(&s, &u, sizeof s);
    return s;
}

void FreeParts(Bitmap* bitmap) {
    MemFree(bitmap->palette);
    MemFree(bitmap->bits);
    MemFree(bitmap->lines);
    bitmap->palette = nullptr;
    bitmap->bits = nullptr;
    bitmap->lines = nullptr;
}

// Allocates and fills the row-start table; false (with the warning given) when the
// table cannot be had. The caller reports in its own words.
bool BuildLines(Bitmap* bitmap) {
    size_t count = static_cast<size_t>(bitmap->height);
    bitmap->lines = static_cast<uint8_t**>(MemAlloc(count * sizeof(uint8_t*)));
    if (!bitmap->lines) {
        ReportWarning("Out of Memory!");
        return false;
    }
    uint8_t* row = bitmap->bits;
    for (size_t i = 0; i < count; ++i, row += bitmap->pitch) bitmap->lines[i] = row;
    return true;
}

// The header fields the loader looks at.
struct BmpHeader {
    uint32_t offBits;
    uint32_t infoSize;
    int32_t width;
    int32_t height;
    int32_t depth;
    uint32_t compression;
    uint32_t colourCount;
};

// Shared by both conversions: index(row, j) gives the palette index of pixel j.
template <typename IndexOf>
bool ConvertTo24(Bitmap* bitmap, IndexOf indexOf) {
    int64_t newPitch = RowBytes(bitmap->width, 24);
    if (!FitsByteCount(newPitch, bitmap->height)) {
        REPORT("Bitmap of %d x %d pixels is too large for 24 bits", bitmap->width,
               bitmap->height);
        return false;
    }
    int64_t newSize = newPitch * bitmap->height;
    uint8_t* newBits = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(newSize)));
    if (!newBits) {
        ReportWarning("Out of Memory!");
        return false;
    }
    const uint8_t* palette = bitmap->palette;
    const uint8_t* source = bitmap->bits;
    uint8_t* target = newBits;
    size_t pixelBytes = 3 * static_cast<size_t>(bitmap->width);
    for (int32_t i = 0; i < bitmap->height; ++i) {
        for (int32_t j = 0; j < bitmap->width; ++j) {
            const uint8_t* entry = palette + 4 * indexOf(source, j);
            target[3 * j] = entry[0];
            target[3 * j + 1] = entry[1];
            target[3 * j + 2] = entry[2];
        }
        // Padding gets a defined value, so a frame's bytes never depend on the heap.
        std::memset(target + pixelBytes, 0, static_cast<size_t>(newPitch) - pixelBytes);
        source += bitmap->pitch;
        target += newPitch;
    }
    MemFree(bitmap->palette);
    MemFree(bitmap->bits);
    MemFree(bitmap->lines);
    bitmap->palette = nullptr;
    bitmap->lines = nullptr;
    bitmap->bits = newBits;
    bitmap->bitsSize = static_cast<int32_t>(newSize);
    bitmap->pitch = static_cast<int32_t>(newPitch);
    bitmap->depth = 24;
    if (!BuildLines(bitmap)) {
        REPORT("Failed to calculate bitmap line addresses");
        return false;
    }
    return true;
}

// Reads the whole stream into one allocated buffer. A read error ends the data where it
// happened, so the decoder reports the short read at the step that needed the bytes.
// Nothing a bitmap can use lies beyond its largest offset plus its largest pixel block.
uint8_t* ReadAll(std::FILE* file, size_t* size) {
    constexpr uint64_t kMaxUseful = UINT32_MAX + static_cast<uint64_t>(kMaxByteCount);
    size_t capacity = 64 * 1024;
    size_t length = 0;
    uint8_t* data = static_cast<uint8_t*>(MemAlloc(capacity));
    if (!data) {
        ReportWarning("Out of Memory!");
        return nullptr;
    }
    for (;;) {
        size_t got = std::fread(data + length, 1, capacity - length, file);
        length += got;
        if (length < capacity || length >= kMaxUseful) break;
        size_t grown = capacity * 2;
        uint8_t* bigger = static_cast<uint8_t*>(MemRealloc(data, grown));
        if (!bigger) {
            ReportWarning("Out of Memory!");
            MemFree(data);
            return nullptr;
        }
        data = bigger;
        capacity = grown;
    }
    *size = length;
    return data;
}

}  // namespace

Bitmap* BitmapCreate(int32_t width, int32_t height, int32_t depth) {
    if (width < 0 || height < 0 || depth < 1) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    Bitmap* bitmap = static_cast<Bitmap*>(MemAlloc(sizeof(Bitmap)));
    if (!bitmap) {
        ReportWarning("Out of Memory!");
        return nullptr;
    }
    bitmap->palette = nullptr;
    bitmap->bits = nullptr;
    bitmap->lines = nullptr;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->depth = depth;
    bitmap->pitch = 0;
    bitmap->bitsSize = 0;

    bool ok = false;
    int64_t pitch = RowBytes(width, depth);
    // Depths other than 8 and 24, and sizes beyond a 32-bit byte count, fail the set-up
    // without a message of their own.
    if ((depth == 8 || depth == 24) && FitsByteCount(pitch, height)) {
        int64_t size = pitch * height;
        bitmap->pitch = static_cast<int32_t>(pitch);
        bitmap->bitsSize = static_cast<int32_t>(size);
        ok = true;
        if (depth == 8) {
            bitmap->palette = static_cast<uint8_t*>(MemAlloc(1024));
            if (!bitmap->palette) {
                ReportWarning("Out of Memory!");
                ok = false;
            }
        }
        if (ok) {
            bitmap->bits = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size)));
            if (!bitmap->bits) {
                ReportWarning("Out of Memory!");
                ok = false;
            }
        }
        if (ok && !BuildLines(bitmap)) {
            REPORT("Failed to calculate bitmap line addresses");
            ok = false;
        }
    }
    if (!ok) {
        REPORT("Failed to initialise bitmap");
        FreeParts(bitmap);
        MemFree(bitmap);
        return nullptr;
    }
    return bitmap;
}

void BitmapFree(Bitmap* bitmap) {
    if (!bitmap) return;
    FreeParts(bitmap);
    MemFree(bitmap);
}

Bitmap* BitmapLoad(const char* fileName) {
    char path[kPathMax];
    if (!fileName || !FileResolve(fileName, path)) {
        REPORT("Failed to validate file: %s", fileName ? fileName : "");
        return nullptr;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        REPORT("Failed to open file: %s", path);
        return nullptr;
    }
    size_t size = 0;
    uint8_t* data = ReadAll(file, &size);
    std::fclose(file);
    if (!data) return nullptr;
    Bitmap* bitmap = BitmapDecode(data, size, path);
    MemFree(data);
    return bitmap;
}

Bitmap* BitmapDecode(const uint8_t* data, size_t size, const char* path) {
    if (!path) path = "";
    if (!data) size = 0;
    if (size < kFileHeaderSize) {
        REPORT("Failed to read bitmap file header: %s", path);
        return nullptr;
    }
    if (ReadU16(data) != 0x4D42) {
        REPORT("File is not a valid windows bitmap: %s", path);
        return nullptr;
    }
    if (size < kFileHeaderSize + kInfoHeaderSize) {
        REPORT(kBitmapShortInfoHeader, path);
        return nullptr;
    }
    BmpHeader header;
    const uint8_t* info = data + kFileHeaderSize;
    header.offBits = ReadU32(data + 10);
    header.infoSize = ReadU32(info);
    header.width = ReadI32(info + 4);
    header.height = ReadI32(info + 8);
    header.depth = ReadU16(info + 14);
    header.compression = ReadU32(info + 16);
    header.colourCount = ReadU32(info + 32);

    // Everything the header claims is checked against the bytes at hand before the
    // first allocation, so a short file claiming a huge picture fails at once.
    if (header.depth != 4 && header.depth != 8 && header.depth != 24) {
        REPORT("MOSAR does not support %d-bit bitmap depths: %s", header.depth, path);
        return nullptr;
    }
    if (header.infoSize < kInfoHeaderSize) {
        REPORT("MOSAR does not support %u-byte bitmap information headers: %s",
               static_cast<unsigned>(header.infoSize), path);
        return nullptr;
    }
    if (header.compression != 0) {
        REPORT("MOSAR does not support compressed bitmaps: %s", path);
        return nullptr;
    }
    if (header.width <= 0 || header.height <= 0) {
        REPORT("MOSAR does not support bitmaps of %d x %d pixels: %s", header.width,
               header.height, path);
        return nullptr;
    }
    int64_t pitch = RowBytes(header.width, header.depth);
    if (!FitsByteCount(pitch, header.height) ||
        !FitsByteCount(RowBytes(header.width, 24), header.height)) {
        REPORT("Bitmap of %d x %d pixels is too large: %s", header.width, header.height,
               path);
        return nullptr;
    }
    int64_t bitsSize = pitch * header.height;
    uint32_t paletteEntries = 0;
    if (header.depth != 24) {
        uint32_t maxEntries = header.depth == 4 ? 16 : 256;
        paletteEntries = header.colourCount ? header.colourCount : maxEntries;
        if (paletteEntries > maxEntries) {
            REPORT("Invalid bitmap palette of %u colours: %s",
                   static_cast<unsigned>(header.colourCount), path);
            return nullptr;
        }
        uint64_t paletteEnd = kFileHeaderSize + static_cast<uint64_t>(header.infoSize) +
                              4 * static_cast<uint64_t>(paletteEntries);
        if (paletteEnd > size) {
            REPORT("Failed to read bitmap palette: %s", path);
            return nullptr;
        }
    }
    if (static_cast<uint64_t>(header.offBits) + static_cast<uint64_t>(bitsSize) > size) {
        REPORT("Failed to read bitmap bits: %s", path);
        return nullptr;
    }

    Bitmap* bitmap = static_cast<Bitmap*>(MemAlloc(sizeof(Bitmap)));
    if (!bitmap) {
        ReportWarning("Out of Memory!");
        return nullptr;
    }
    bitmap->palette = nullptr;
    bitmap->bits = nullptr;
    bitmap->lines = nullptr;
    bitmap->width = header.width;
    bitmap->height = header.height;
    bitmap->depth = header.depth;
    bitmap->pitch = static_cast<int32_t>(pitch);
    bitmap->bitsSize = static_cast<int32_t>(bitsSize);

    if (header.depth != 24) {
        size_t paletteSize = header.depth == 4 ? 64 : 1024;
        bitmap->palette = static_cast<uint8_t*>(MemAlloc(paletteSize));
        if (!bitmap->palette) {
            ReportWarning("Out of Memory!");
            BitmapFree(bitmap);
            return nullptr;
        }
        // Entries the file does not hold are black.
        std::memset(bitmap->palette, 0, paletteSize);
        std::memcpy(bitmap->palette, info + header.infoSize, 4 * size_t{paletteEntries});
    }

    bitmap->bits = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(bitsSize)));
    if (!bitmap->bits) {
        ReportWarning("Out of Memory!");
        BitmapFree(bitmap);
        return nullptr;
    }
    std::memcpy(bitmap->bits, data + header.offBits, static_cast<size_t>(bitsSize));

    if (!BuildLines(bitmap)) {
        REPORT("Failed to calculate line addresses");
        BitmapFree(bitmap);
        return nullptr;
    }

    if (header.depth == 4 && !BitmapConvert4To24(bitmap)) {
        REPORT("Failed to convert bitmap from 4 bit to 24 bit");
        BitmapFree(bitmap);
        return nullptr;
    }
    if (header.depth == 8 && !BitmapConvert8To24(bitmap)) {
        REPORT("Failed to convert bitmap from 8 bit to 24 bit");
        BitmapFree(bitmap);
        return nullptr;
    }
    return bitmap;
}

bool BitmapConvert8To24(Bitmap* bitmap) {
    if (!bitmap) {
        REPORT(kBitmapConvertNull);
        return false;
    }
    if (bitmap->depth != 8) {
        REPORT("Attempt to convert bitmap which is not 8-bit");
        return false;
    }
    if (!bitmap->palette || !bitmap->bits) {
        REPORT("Invalid bitmap");
        return false;
    }
    return ConvertTo24(bitmap, [](const uint8_t* row, int32_t j) { return row[j]; });
}

bool BitmapConvert4To24(Bitmap* bitmap) {
    if (!bitmap) {
        REPORT(kBitmapConvertNull);
        return false;
    }
    if (bitmap->depth != 4) {
        REPORT("Attempt to convert bitmap which is not 4-bit");
        return false;
    }
    if (!bitmap->palette || !bitmap->bits) {
        REPORT("Invalid bitmap");
        return false;
    }
    return ConvertTo24(bitmap, [](const uint8_t* row, int32_t j) {
        uint8_t pair = row[j >> 1];
        return (j & 1) ? pair & 0x0F : pair >> 4;
    });
}

void BitmapFill(Bitmap* bitmap, const uint8_t* colour) {
    if (!bitmap) {
        REPORT("Invalid Parameters");
        return;
    }
    if (!bitmap->bits) {
        REPORT("Invalid Bitmap");
        return;
    }
    if (!colour || (colour[0] == 0 && colour[1] == 0 && colour[2] == 0)) {
        std::memset(bitmap->bits, 0, static_cast<size_t>(bitmap->bitsSize));
        return;
    }
    // Three bytes per pixel would run past the rows of a narrower depth.
    if (bitmap->depth != 24) {
        REPORT("Attempt to fill bitmap which is not 24-bit");
        return;
    }
    if (bitmap->width <= 0 || bitmap->height <= 0) return;
    // One row is built pixel by pixel, the others are copies of it.
    size_t rowBytes = 3 * static_cast<size_t>(bitmap->width);
    uint8_t* last = bitmap->bits + static_cast<size_t>(bitmap->height - 1) * bitmap->pitch;
    for (size_t j = 0; j < rowBytes; j += 3) {
        last[j] = colour[0];
        last[j + 1] = colour[1];
        last[j + 2] = colour[2];
    }
    for (uint8_t* row = last; row != bitmap->bits;) {
        row -= bitmap->pitch;
        std::memcpy(row, last, rowBytes);
    }
}

bool BitmapBlit(Bitmap* dst, int32_t dx32, int32_t dy32, int32_t w32, int32_t h32,
                const Bitmap* src, int32_t sx32, int32_t sy32) {
    if (!dst || !src) {
        REPORT("Invalid Parameters");
        return false;
    }
    if (dst->depth != 24 || src->depth != 24) {
        REPORT("Attempt to blit bitmap which is not 24-bit");
        return false;
    }
    // 64-bit, so that sums of edges near the 32-bit limits cannot wrap.
    int64_t dx = dx32, dy = dy32, w = w32, h = h32, sx = sx32, sy = sy32;
    if (w <= 0 || h <= 0) return true;
    if (sx + w <= 0 || sy + h <= 0) return true;
    if (sx >= src->width || sy >= src->height) return true;
    if (dx + w <= 0 || dy + h <= 0) return true;
    if (dx >= dst->width || dy >= dst->height) return true;

    if (sx < 0) {
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    if (sx + w > src->width) w = src->width - sx;
    if (sy + h > src->height) h = src->height - sy;

    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    if (dx + w > dst->width) w = dst->width - dx;
    if (dy + h > dst->height) h = dst->height - dy;

    if (!dst->lines || !src->lines) {
        REPORT("Invalid bitmap line addresses");
        return false;
    }
    if (w <= 0 || h <= 0) return true;

    size_t rowBytes = 3 * static_cast<size_t>(w);
    size_t srcOffset = 3 * static_cast<size_t>(sx);
    size_t dstOffset = 3 * static_cast<size_t>(dx);
    if (src != dst) {
        for (int64_t r = 0; r < h; ++r)
            std::memcpy(dst->lines[dy + r] + dstOffset, src->lines[sy + r] + srcOffset,
                        rowBytes);
    } else {
        // Within one bitmap the rectangles may overlap: move each row, and walk the rows
        // against the direction of the shift so no source row is overwritten first.
        for (int64_t i = 0; i < h; ++i) {
            int64_t r = dy > sy ? h - 1 - i : i;
            std::memmove(dst->lines[dy + r] + dstOffset, src->lines[sy + r] + srcOffset,
                         rowBytes);
        }
    }
    return true;
}

bool BitmapStretchBlit(Bitmap* dst, int32_t dx32, int32_t dy32, int32_t dw32, int32_t dh32,
                       const Bitmap* src, int32_t sx32, int32_t sy32, int32_t sw32,
                       int32_t sh32) {
    if (!dst || !src) {
        REPORT("Invalid Parameters");
        return false;
    }
    if (dst->depth != 24 || src->depth != 24) {
        REPORT("Attempt to blit bitmap which is not 24-bit");
        return false;
    }
    int64_t dx = dx32, dy = dy32, dw = dw32, dh = dh32;
    int64_t sx = sx32, sy = sy32, sw = sw32, sh = sh32;
    if (sx < 0 || sy < 0 || sw <= 0 || sh <= 0 || sx + sw > src->width ||
        sy + sh > src->height) {
        REPORT("Attempt to stretch blit bitmap with invalid source parameters");
        return false;
    }
    if (dw <= 0 || dh <= 0) return true;
    if (dx + dw < 0 || dy + dh < 0) return true;
    if (dx >= dst->width || dy >= dst->height) return true;

    double xRatio = static_cast<double>(sw) / static_cast<double>(dw);
    double yRatio = static_cast<double>(sh) / static_cast<double>(dh);
    // 12 fraction bits; 64-bit so that a ratio of 2^19 or more, or a tall source summed
    // row by row, cannot overflow (the values are those of 32-bit steps wherever those fit).
    int64_t xStep = static_cast<int64_t>(xRatio * 4096.0);
    int64_t yStep = static_cast<int64_t>(yRatio * 4096.0);

    if (dx < 0) {
        sx += static_cast<int64_t>(static_cast<double>(-dx) * xRatio);
        dw += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy += static_cast<int64_t>(static_cast<double>(-dy) * yRatio);
        dh += dy;
        dy = 0;
    }
    if (dx + dw > dst->width) dw = dst->width - dx;
    if (dy + dh > dst->height) dh = dst->height - dy;

    if (!dst->lines || !src->lines) {
        REPORT("Invalid bitmap line addresses");
        return false;
    }
    if (dw <= 0 || dh <= 0) return true;

    int64_t yAcc = 0;
    for (int64_t r = 0; r < dh; ++r) {
        uint8_t* target = dst->lines[dy + r] + 3 * dx;
        const uint8_t* source = src->lines[sy + (yAcc >> 12)] + 3 * sx;
        int64_t xAcc = 0;
        for (int64_t j = 0; j < dw; ++j) {
            source += 3 * (xAcc >> 12);
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            target += 3;
            xAcc = (xAcc & 0xFFF) + xStep;
        }
        yAcc += yStep;
    }
    return true;
}

void BitmapClipRect(const Rect* bounds, Rect* rect) {
    if (rect->left < bounds->left) rect->left = bounds->left;
    if (rect->top < bounds->top) rect->top = bounds->top;
    if (rect->right > bounds->right) rect->right = bounds->right;
    if (rect->bottom > bounds->bottom) rect->bottom = bounds->bottom;
}

namespace {

// Edge arithmetic wraps like the platform's 32-bit rectangles instead of overflowing.
int32_t WrapAdd(int32_t a, int64_t b) {
    uint32_t sum = static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
    int32_t result;
    std::memcpy(&result, &sum, sizeof result);
    return result;
}

}  // namespace

Rect* BitmapClipRectPair(const Rect* bounds, Rect* paired, Rect* rect) {
    if (rect->left < bounds->left) {
        paired->left = WrapAdd(paired->left, int64_t{bounds->left} - rect->left);
        rect->left = bounds->left;
    }
    if (rect->top < bounds->top) {
        paired->top = WrapAdd(paired->top, int64_t{bounds->top} - rect->top);
        rect->top = bounds->top;
    }
    if (rect->right > bounds->right) {
        paired->right = WrapAdd(paired->right, -(int64_t{rect->right} - bounds->right));
        rect->right = bounds->right;
    }
    if (rect->bottom > bounds->bottom) {
        paired->bottom = WrapAdd(paired->bottom, -(int64_t{rect->bottom} - bounds->bottom));
        rect->bottom = bounds->bottom;
    }
    return rect;
}

bool BitmapShrinkBlit(Bitmap* dst, const Bitmap* src) {
    if (!dst || !src || dst->depth != 24 || src->depth != 24 || !dst->lines || !src->lines ||
        dst->width <= 0 || dst->height <= 0 || src->width <= 0 || src->height <= 0) {
        return false;
    }
    const int64_t dw = dst->width, dh = dst->height, sw = src->width, sh = src->height;
    for (int64_t y = 0; y < dh; ++y) {
        // Rows are stored bottom first: window row y is line height - 1 - y.
        uint8_t* out = dst->lines[dh - 1 - y];
        const uint8_t* in = src->lines[sh - 1 - (y * sh) / dh];
        for (int64_t x = 0; x < dw; ++x, out += 3) std::memcpy(out, in + 3 * ((x * sw) / dw), 3);
    }
    return true;
}
