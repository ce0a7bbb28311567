#define REPORT_SOURCE "MOSAR/src/Bitmap"
#include "MOSAR/src/Bitmap.h"

#include <cstdarg>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "MOSAR/src/Cpu.h"
#include "PLINT/src/Files.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Picture.h"
#include "PLINT/src/Plat.h"
#include "PLINT/src/Report.h"

namespace {

// Report texts whose wording is kept on purpose, letter for letter, because logs and
// tools match them: the missing "r" of "header", and the conversions' lower-case "p".
constexpr const char* kBitmapShortInfoHeader = "Failed to read bitmap information heade: %s";
constexpr const char* kBitmapConvertNull = "Invalid parameters";

// The module's one piece of state: why the last load or decode failed, for the caller
// to put in its own words in front of.
struct BitmapState {
    char failure[160];
};
BitmapState bitmapState;

void BitmapFail(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void BitmapFail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(bitmapState.failure, sizeof bitmapState.failure, format, args);
    va_end(args);
}

constexpr const char* kNoMemory = "not enough memory";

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

// Three bytes blue, green, red as one little-endian value, without reading a fourth.
uint32_t ReadU32Safe24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16;
}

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
        BitmapFail("%s", kNoMemory);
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
        REPORT("Bitmap of %d x %d pixels is too large for 24 bits", bitmap->width, bitmap->height);
        return false;
    }
    int64_t newSize = newPitch * bitmap->height;
    uint8_t* newBits = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(newSize)));
    if (!newBits) {
        ReportWarning("Out of Memory!");
        BitmapFail("%s", kNoMemory);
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

}  // namespace

Bitmap* BitmapCreate(int32_t width, int32_t height, int32_t depth) {
    if (width < 0 || height < 0 || depth < 1) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    Bitmap* bitmap = static_cast<Bitmap*>(MemAlloc(sizeof(Bitmap)));
    if (!bitmap) {
        ReportWarning("Out of Memory!");
        BitmapFail("%s", kNoMemory);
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
                BitmapFail("%s", kNoMemory);
                ok = false;
            }
        }
        if (ok) {
            bitmap->bits = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size)));
            if (!bitmap->bits) {
                ReportWarning("Out of Memory!");
                BitmapFail("%s", kNoMemory);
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

namespace {

// The layout BmpValidate found: where the palette and the pixels lie.
struct BmpLayout {
    BmpHeader header;
    int64_t pitch;
    int64_t bitsSize;
    uint32_t paletteEntries;
    uint64_t paletteStart;
};

// The checks of the 4-, 8- and 24-bit reader against a file of `size` bytes, reading only
// the first min(size, 54) bytes of data, so a loader can refuse a file from its header.
bool BmpValidate(const uint8_t* data, uint64_t size, const char* path, BmpLayout* layout) {
    if (size < kFileHeaderSize) {
        REPORT("Failed to read bitmap file header: %s", path);
        BitmapFail("truncated");
        return false;
    }
    if (ReadU16(data) != 0x4D42) {
        REPORT("File is not a valid windows bitmap: %s", path);
        BitmapFail("not a picture Wavory can read (a BMP, PNG or JPEG file)");
        return false;
    }
    if (size < kFileHeaderSize + kInfoHeaderSize) {
        REPORT(kBitmapShortInfoHeader, path);
        BitmapFail("truncated");
        return false;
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
        BitmapFail("a %d-bit bitmap; Wavory reads 1-, 4-, 8-, 16-, 24- and 32-bit ones",
                   header.depth);
        return false;
    }
    if (header.infoSize < kInfoHeaderSize) {
        REPORT("MOSAR does not support %u-byte bitmap information headers: %s",
               static_cast<unsigned>(header.infoSize), path);
        BitmapFail("a bitmap with a %u-byte header, which Wavory does not read",
                   static_cast<unsigned>(header.infoSize));
        return false;
    }
    if (header.compression != 0) {
        REPORT("MOSAR does not support compressed bitmaps: %s", path);
        BitmapFail("a compressed bitmap of a kind Wavory does not read");
        return false;
    }
    if (header.width <= 0 || header.height <= 0) {
        REPORT("MOSAR does not support bitmaps of %d x %d pixels: %s", header.width, header.height,
               path);
        BitmapFail("a bitmap of %d x %d pixels", header.width, header.height);
        return false;
    }
    int64_t pitch = RowBytes(header.width, header.depth);
    if (!FitsByteCount(pitch, header.height) ||
        !FitsByteCount(RowBytes(header.width, 24), header.height)) {
        REPORT("Bitmap of %d x %d pixels is too large: %s", header.width, header.height, path);
        BitmapFail("too large (%d x %d pixels)", header.width, header.height);
        return false;
    }
    int64_t bitsSize = pitch * header.height;
    uint32_t paletteEntries = 0;
    if (header.depth != 24) {
        uint32_t maxEntries = header.depth == 4 ? 16 : 256;
        paletteEntries = header.colourCount ? header.colourCount : maxEntries;
        if (paletteEntries > maxEntries) {
            REPORT("Invalid bitmap palette of %u colours: %s",
                   static_cast<unsigned>(header.colourCount), path);
            BitmapFail("corrupt (a palette of %u colours)",
                       static_cast<unsigned>(header.colourCount));
            return false;
        }
        uint64_t paletteEnd = kFileHeaderSize + static_cast<uint64_t>(header.infoSize) +
                              4 * static_cast<uint64_t>(paletteEntries);
        if (paletteEnd > size) {
            REPORT("Failed to read bitmap palette: %s", path);
            BitmapFail("truncated");
            return false;
        }
    }
    layout->paletteStart = kFileHeaderSize + static_cast<uint64_t>(header.infoSize);
    if (static_cast<uint64_t>(header.offBits) + static_cast<uint64_t>(bitsSize) > size) {
        REPORT("Failed to read bitmap bits: %s", path);
        BitmapFail("truncated");
        return false;
    }

    layout->header = header;
    layout->pitch = pitch;
    layout->bitsSize = bitsSize;
    layout->paletteEntries = paletteEntries;
    return true;
}

}  // namespace

Bitmap* BitmapDecode(const uint8_t* data, size_t size, const char* path) {
    if (!path) path = "";
    if (!data) size = 0;
    bitmapState.failure[0] = '\0';
    BmpLayout layout;
    if (!BmpValidate(data, size, path, &layout)) return nullptr;
    const BmpHeader& header = layout.header;
    const uint8_t* info = data + kFileHeaderSize;
    const int64_t pitch = layout.pitch;
    const int64_t bitsSize = layout.bitsSize;
    const uint32_t paletteEntries = layout.paletteEntries;

    Bitmap* bitmap = static_cast<Bitmap*>(MemAlloc(sizeof(Bitmap)));
    if (!bitmap) {
        ReportWarning("Out of Memory!");
        BitmapFail("%s", kNoMemory);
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
            BitmapFail("%s", kNoMemory);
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
        BitmapFail("%s", kNoMemory);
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

namespace {

// PNG and JPEG files above this size are refused unread; a BMP is read only as far as
// its header says it reaches.
constexpr int64_t kMaxPictureFile = int64_t{1} << 30;
// A BMP whose pixels start further in than this is not one a program writes.
constexpr uint32_t kMaxVariantOffset = 1u << 20;
// The bytes read before a file's kind is known: a BMP's two headers, a PNG's IHDR.
constexpr size_t kHeadSize = 64;
constexpr const char* kNotAPicture = "not a picture Wavory can read (a BMP, PNG or JPEG file)";
constexpr const char* kTooLarge =
    "too large (Wavory reads pictures of at most 16384 pixels on a side and 64 megapixels)";

enum PictureKind { KindNone, KindBmp, KindBmpVariant, KindPng, KindJpeg };

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t ReadBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The BMP header fields the kind depends on; only meaningful with 54 bytes at hand.
BmpHeader BmpHeaderOf(const uint8_t* data) {
    BmpHeader header;
    const uint8_t* info = data + kFileHeaderSize;
    header.offBits = ReadU32(data + 10);
    header.infoSize = ReadU32(info);
    header.width = ReadI32(info + 4);
    header.height = ReadI32(info + 8);
    header.depth = ReadU16(info + 14);
    header.compression = ReadU32(info + 16);
    header.colourCount = ReadU32(info + 32);
    return header;
}

// Files the 4-, 8- and 24-bit reader refuses but that are ordinary: 1-, 16- and 32-bit
// files, bit-field masks, run-length encoding and top-down rows. Everything else that
// starts "BM" stays with that reader, which has a message for each refusal.
bool BmpIsVariant(const BmpHeader& h) {
    if (h.infoSize < kInfoHeaderSize || h.width <= 0 || h.height == 0) return false;
    const bool classic = (h.depth == 4 || h.depth == 8 || h.depth == 24) && h.compression == 0;
    if (classic) return h.height < 0;
    switch (h.compression) {
        case 0: return h.depth == 1 || h.depth == 16 || h.depth == 32;
        case 1: return h.depth == 8 && h.height > 0;
        case 2: return h.depth == 4 && h.height > 0;
        case 3:
        case 6: return h.depth == 16 || h.depth == 32;
        default: return false;
    }
}

PictureKind KindOf(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        if (size >= kFileHeaderSize + kInfoHeaderSize && BmpIsVariant(BmpHeaderOf(data)))
            return KindBmpVariant;
        return KindBmp;
    }
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return KindPng;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return KindJpeg;
    return KindNone;
}

// What a PNG's header claims, checked before its data is read: the size limits, and the
// most that deflate can expand the file into (1032 to 1, for runs of 258 bytes).
bool PngPeek(const uint8_t* data, size_t size, uint64_t fileSize, const char* path) {
    if (size < 33 || ReadBE32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return true;  // the decoder names what is wrong
    const uint32_t w = ReadBE32(data + 16), h = ReadBE32(data + 20);
    const uint32_t depth = data[24], type = data[25];
    if (!PictureSizeAllowed(w, h)) {
        REPORT("Picture of %u x %u pixels is too large: %s", static_cast<unsigned>(w),
               static_cast<unsigned>(h), path);
        BitmapFail("%s", kTooLarge);
        return false;
    }
    const uint32_t channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    const uint64_t rowBytes = (uint64_t{w} * channels * depth + 7) / 8 + 1;
    if (rowBytes * h > 1032 * fileSize + 4096) {
        REPORT("Picture file is truncated: %s", path);
        BitmapFail("truncated");
        return false;
    }
    return true;
}

// The EXIF orientation of a JPEG (1 to 8; 1, as stored, when there is none): tag 0x0112
// of the first image directory in an APP1 "Exif" segment before the first scan.
int32_t JpegOrientation(const uint8_t* data, size_t size) {
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return 1;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const size_t length = static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2) return 1;
        const uint8_t* segment = data + at + 4;
        const size_t count = length - 2;
        if (marker == 0xE1 && count >= 14 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
            const uint8_t* tiff = segment + 6;
            const size_t tiffSize = count - 6;
            const bool little = tiff[0] == 'I' && tiff[1] == 'I';
            if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
            auto u16 = [&](size_t o) {
                return little ? static_cast<uint32_t>(tiff[o] | tiff[o + 1] << 8)
                              : static_cast<uint32_t>(tiff[o] << 8 | tiff[o + 1]);
            };
            auto u32 = [&](size_t o) { return little ? ReadU32(tiff + o) : ReadBE32(tiff + o); };
            const uint64_t ifd = u32(4);
            if (ifd + 2 > tiffSize) return 1;
            const uint32_t entries = u16(static_cast<size_t>(ifd));
            for (uint32_t i = 0; i < entries; ++i) {
                const uint64_t entry = ifd + 2 + 12 * uint64_t{i};
                if (entry + 12 > tiffSize) return 1;
                const size_t e = static_cast<size_t>(entry);
                if (u16(e) == 0x0112 && u16(e + 2) == 3) {
                    const uint32_t value = u16(e + 8);
                    return value >= 1 && value <= 8 ? static_cast<int32_t>(value) : 1;
                }
            }
            return 1;
        }
        at += 2 + length;
    }
    return 1;
}

// One channel over white: (c a + 255 (255 - a)) / 255, rounded.
inline uint8_t OverWhite(uint32_t c, uint32_t a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// 32-bit pixels (top row first) into a new 24-bit bitmap (bottom row first), turned as
// the orientation asks and laid over white. Each orientation is a start pixel and two
// steps in the source: along an output row, and from one output row to the next.
Bitmap* PixelsToBitmap(const uint8_t* pixels, int32_t w, int32_t h, int32_t orientation) {
    const bool turned = orientation >= 5;
    const int32_t ow = turned ? h : w, oh = turned ? w : h;
    Bitmap* bitmap = BitmapCreate(ow, oh, 24);
    if (!bitmap) {
        BitmapFail("%s", kNoMemory);
        return nullptr;
    }
    struct Walk {
        int32_t x0, y0, xdx, xdy, ydx, ydy;  // start (in units of w-1, h-1), steps
    };
    static const Walk kWalks[9] = {
        {0, 0, 1, 0, 0, 1},   {0, 0, 1, 0, 0, 1},   {1, 0, -1, 0, 0, 1},
        {1, 1, -1, 0, 0, -1}, {0, 1, 1, 0, 0, -1},  {0, 0, 0, 1, 1, 0},
        {0, 1, 0, -1, 1, 0},  {1, 1, 0, -1, -1, 0}, {1, 0, 0, 1, -1, 0},
    };
    const Walk& walk = kWalks[orientation >= 1 && orientation <= 8 ? orientation : 1];
    const ptrdiff_t rowStep = static_cast<ptrdiff_t>(w) * 4;
    const ptrdiff_t along = walk.xdx * 4 + walk.xdy * rowStep;
    const ptrdiff_t down = walk.ydx * 4 + walk.ydy * rowStep;
    const uint8_t* start = pixels + static_cast<ptrdiff_t>(walk.x0) * (w - 1) * 4 +
                           static_cast<ptrdiff_t>(walk.y0) * (h - 1) * rowStep;
    for (int32_t y = 0; y < oh; ++y) {
        uint8_t* target = bitmap->lines[oh - 1 - y];
        const uint8_t* source = start + y * down;
        for (int32_t x = 0; x < ow; ++x, source += along, target += 3) {
            const uint32_t a = source[3];
            target[0] = OverWhite(source[0], a);
            target[1] = OverWhite(source[1], a);
            target[2] = OverWhite(source[2], a);
        }
        std::memset(target, 0, static_cast<size_t>(bitmap->pitch) - 3 * static_cast<size_t>(ow));
    }
    return bitmap;
}

// Whether a PNG's chunks or a JPEG's segments run past the end of the data, or a JPEG
// has no end marker after its first scan: told here, from the format's framing, so every
// platform's decoder gives the same answer (WIC does not tell a short file from a
// damaged one).
bool IsCut(const uint8_t* data, size_t size, bool jpeg) {
    if (!jpeg) {
        size_t at = 8;
        bool pixels = false;
        while (at + 8 <= size) {
            const uint64_t length = ReadBE32(data + at);
            if (std::memcmp(data + at + 4, "IEND", 4) == 0) return false;
            if (std::memcmp(data + at + 4, "IDAT", 4) == 0) pixels = true;
            if (at + 12 + length > size) return true;
            at += static_cast<size_t>(12 + length);
        }
        return !pixels || at != size;
    }
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return false;  // damaged, not short: the decoder says so
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9) return false;
        const size_t length = static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
        if (2 + length > size - at) return true;
        at += 2 + length;
        if (marker == 0xDA) {
            // Entropy-coded data stuffs every 0xFF byte, so 0xFF 0xD9 is the end marker.
            for (; at + 1 < size; ++at)
                if (data[at] == 0xFF && data[at + 1] == 0xD9) return false;
            return true;
        }
    }
    return true;
}

Bitmap* DecodeWithPlatform(const uint8_t* data, size_t size, const char* path, bool jpeg) {
    if (IsCut(data, size, jpeg)) {
        REPORT("Picture file is truncated: %s", path);
        BitmapFail("truncated");
        return nullptr;
    }
    int32_t w = 0, h = 0;
    uint8_t* pixels = nullptr;
    switch (PictureDecode(data, size, &w, &h, &pixels)) {
        case PictureOk: break;
        case PictureUnknown:
            REPORT("File is not a picture Wavory can read: %s", path);
            BitmapFail("%s", kNotAPicture);
            return nullptr;
        case PictureTruncated:
            REPORT("Picture file is truncated: %s", path);
            BitmapFail("truncated");
            return nullptr;
        case PictureCorrupt:
            REPORT("Picture file is corrupt: %s", path);
            BitmapFail("corrupt");
            return nullptr;
        case PictureTooLarge:
            REPORT("Picture is too large: %s", path);
            BitmapFail("%s", kTooLarge);
            return nullptr;
        case PictureNoMemory:
            ReportWarning("Out of Memory!");
            BitmapFail("%s", kNoMemory);
            return nullptr;
    }
    const int32_t orientation = jpeg ? JpegOrientation(data, size) : 1;
    Bitmap* bitmap = PixelsToBitmap(pixels, w, h, orientation);
    MemFree(pixels);
    return bitmap;
}

// ---- the BMP files beyond the 4-, 8- and 24-bit reader ---------------------------------

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
    uint32_t mask;
    uint32_t shift;
    uint64_t top;  // the largest value, mask >> shift
};

bool MakeChannel(uint32_t mask, Channel* c) {
    c->mask = mask;
    c->shift = 0;
    c->top = 0;
    if (!mask) return true;
    while (!((mask >> c->shift) & 1)) ++c->shift;
    c->top = mask >> c->shift;
    return (c->top & (c->top + 1)) == 0;  // one run of bits
}

inline uint32_t ChannelValue(const Channel& c, uint32_t pixel, uint32_t absent) {
    if (!c.mask) return absent;
    const uint64_t v = (pixel & c.mask) >> c.shift;
    return static_cast<uint32_t>((v * 255 + c.top / 2) / c.top);
}

// RLE8 (depth 8) or RLE4 (depth 4) into one palette index a pixel, rows bottom first;
// pixels the codes skip keep index 0. Data that ends early ends the picture there.
void DecodeRle(const uint8_t* bits, size_t size, int32_t depth, int32_t w, int32_t h,
               uint8_t* indexes) {
    int64_t x = 0, y = 0;
    size_t at = 0;
    auto put = [&](uint8_t index) {
        if (x < w && y < h) indexes[static_cast<size_t>(y) * w + x] = index;
        ++x;
    };
    while (at + 2 <= size && y < h) {
        const uint32_t count = bits[at], value = bits[at + 1];
        at += 2;
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i)
                put(depth == 8 ? static_cast<uint8_t>(value)
                               : static_cast<uint8_t>(i & 1 ? value & 0x0F : value >> 4));
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 2 > size) break;
            x += bits[at];
            y += bits[at + 1];
            at += 2;
        } else {
            const size_t bytes = depth == 8 ? value : (value + 1) / 2;
            if (bytes > size - at) break;
            for (uint32_t i = 0; i < value; ++i) {
                const uint8_t b = bits[at + (depth == 8 ? i : i / 2)];
                put(depth == 8 ? b : static_cast<uint8_t>(i & 1 ? b & 0x0F : b >> 4));
            }
            at += (bytes + 1) & ~size_t{1};
        }
    }
}

// Decodes a BMP that BmpIsVariant accepts. `head` holds the bytes before the pixels
// (the headers, masks and palette), `bits` the pixels to the end of the file.
Bitmap* DecodeBmpVariant(const uint8_t* head, size_t headSize, const uint8_t* bits, size_t bitsSize,
                         const char* path) {
    const BmpHeader header = BmpHeaderOf(head);
    const int32_t w = header.width;
    const bool topDown = header.height < 0;
    const int64_t h = topDown ? -int64_t{header.height} : header.height;
    if (!PictureSizeAllowed(w, h)) {
        REPORT("Bitmap of %d x %d pixels is too large: %s", header.width, header.height, path);
        BitmapFail("%s", kTooLarge);
        return nullptr;
    }
    const int32_t depth = header.depth;
    const bool rle = header.compression == 1 || header.compression == 2;
    const uint64_t rowBytes = ((uint64_t{static_cast<uint32_t>(w)} * depth + 31) / 32) * 4;
    if (!rle && rowBytes * h > bitsSize) {
        REPORT("Failed to read bitmap bits: %s", path);
        BitmapFail("truncated");
        return nullptr;
    }

    uint8_t palette[256 * 4] = {};
    if (depth <= 8) {
        const uint32_t most = 1u << depth;
        const uint32_t entries = header.colourCount ? header.colourCount : most;
        const uint64_t start = kFileHeaderSize + uint64_t{header.infoSize};
        if (entries > most) {
            REPORT("Invalid bitmap palette of %u colours: %s", static_cast<unsigned>(entries),
                   path);
            BitmapFail("corrupt (a palette of %u colours)", static_cast<unsigned>(entries));
            return nullptr;
        }
        if (start + 4 * uint64_t{entries} > headSize) {
            REPORT("Failed to read bitmap palette: %s", path);
            BitmapFail("truncated");
            return nullptr;
        }
        std::memcpy(palette, head + start, 4 * size_t{entries});
    }

    Channel red, green, blue, alpha;
    uint32_t masks[4] = {0, 0, 0, 0};
    if (header.compression == 3 || header.compression == 6) {
        // In the header from a 52-byte one on (alpha from 56), else right after it.
        const size_t count = header.compression == 6 || header.infoSize >= 56 ? 4 : 3;
        const size_t at = header.infoSize >= 52 ? kFileHeaderSize + kInfoHeaderSize
                                                : kFileHeaderSize + header.infoSize;
        if (at + 4 * count > headSize) {
            REPORT("Failed to read bitmap bits: %s", path);
            BitmapFail("truncated");
            return nullptr;
        }
        for (size_t i = 0; i < count; ++i) masks[i] = ReadU32(head + at + 4 * i);
    } else if (depth == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (depth == 24 || depth == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    if (depth == 16)
        for (uint32_t& m : masks) m &= 0xFFFF;
    if (!MakeChannel(masks[0], &red) || !MakeChannel(masks[1], &green) ||
        !MakeChannel(masks[2], &blue) || !MakeChannel(masks[3], &alpha)) {
        REPORT("Invalid bitmap colour masks: %s", path);
        BitmapFail("corrupt (broken colour masks)");
        return nullptr;
    }

    uint8_t* indexes = nullptr;
    if (rle) {
        indexes = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(w) * static_cast<size_t>(h)));
        if (!indexes) {
            ReportWarning("Out of Memory!");
            BitmapFail("%s", kNoMemory);
            return nullptr;
        }
        std::memset(indexes, 0, static_cast<size_t>(w) * static_cast<size_t>(h));
        DecodeRle(bits, bitsSize, depth, w, static_cast<int32_t>(h), indexes);
    }
    Bitmap* bitmap = BitmapCreate(w, static_cast<int32_t>(h), 24);
    if (!bitmap) {
        MemFree(indexes);
        BitmapFail("%s", kNoMemory);
        return nullptr;
    }
    for (int64_t r = 0; r < h; ++r) {
        uint8_t* target = bitmap->lines[topDown ? h - 1 - r : r];
        const uint8_t* row = rle ? indexes + static_cast<size_t>(r) * w : bits + rowBytes * r;
        for (int32_t x = 0; x < w; ++x, target += 3) {
            if (depth <= 8) {
                uint32_t index;
                if (rle || depth == 8)
                    index = row[x];
                else if (depth == 4)
                    index = x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
                else
                    index = (row[x >> 3] >> (7 - (x & 7))) & 1;
                const uint8_t* entry = palette + 4 * index;
                target[0] = entry[0];
                target[1] = entry[1];
                target[2] = entry[2];
                continue;
            }
            uint32_t pixel;
            if (depth == 24)
                pixel = ReadU32Safe24(row + 3 * x);
            else if (depth == 16)
                pixel = ReadU16(row + 2 * x);
            else
                pixel = ReadU32(row + 4 * x);
            const uint32_t a = ChannelValue(alpha, pixel, 255);
            target[0] = OverWhite(ChannelValue(blue, pixel, 0), a);
            target[1] = OverWhite(ChannelValue(green, pixel, 0), a);
            target[2] = OverWhite(ChannelValue(red, pixel, 0), a);
        }
        std::memset(target, 0, static_cast<size_t>(bitmap->pitch) - 3 * static_cast<size_t>(w));
    }
    MemFree(indexes);
    return bitmap;
}

// ---- reading files ----------------------------------------------------------------

size_t ReadSome(std::FILE* file, uint8_t* out, size_t count) {
    return count ? std::fread(out, 1, count, file) : 0;
}

// Whether a file offset can be sought to with the standard library's `long`.
bool SeekTo(std::FILE* file, uint64_t offset) {
    if (offset > static_cast<uint64_t>(LONG_MAX)) return false;
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

// A 4-, 8- or 24-bit BMP file after its first bytes: refused from the header (its
// messages as the in-memory reader gives them), or read as far as the header reaches,
// as one block of header, palette and pixels with the gaps left out. These files keep
// the reader's own limit (a 32-bit byte count), not the picture limits.
Bitmap* LoadBmp(std::FILE* file, int64_t fileSize, const uint8_t* head, size_t got,
                const char* path) {
    const uint64_t known = got < kFileHeaderSize + kInfoHeaderSize ? got : fileSize;
    BmpLayout layout;
    if (!BmpValidate(head, known, path, &layout)) return nullptr;
    const size_t paletteBytes = 4 * size_t{layout.paletteEntries};
    const size_t compact = kFileHeaderSize + kInfoHeaderSize + paletteBytes;
    const size_t total = compact + static_cast<size_t>(layout.bitsSize);
    uint8_t* data = static_cast<uint8_t*>(MemAlloc(total));
    if (!data) {
        ReportWarning("Out of Memory!");
        BitmapFail("%s", kNoMemory);
        return nullptr;
    }
    std::memcpy(data, head, kFileHeaderSize + kInfoHeaderSize);
    // The compact block's own offsets; the decoder sees the same palette and pixels.
    const uint32_t offBits = static_cast<uint32_t>(compact);
    for (int i = 0; i < 4; ++i) {
        data[10 + i] = static_cast<uint8_t>(offBits >> (8 * i));
        data[kFileHeaderSize + i] = static_cast<uint8_t>(kInfoHeaderSize >> (8 * i));
    }
    size_t have = kFileHeaderSize + kInfoHeaderSize;
    if (paletteBytes && SeekTo(file, layout.paletteStart))
        have += ReadSome(file, data + have, paletteBytes);
    if (have == compact && SeekTo(file, layout.header.offBits))
        have += ReadSome(file, data + have, static_cast<size_t>(layout.bitsSize));
    Bitmap* bitmap = BitmapDecode(data, have, path);
    MemFree(data);
    return bitmap;
}

// Reads the rest of a file whose first `got` bytes are in head, up to `count` bytes in
// all, into one block. Null (with the report given) when it cannot be had.
uint8_t* ReadBlock(std::FILE* file, const uint8_t* head, size_t got, size_t count, size_t* have) {
    uint8_t* data = static_cast<uint8_t*>(MemAlloc(count ? count : 1));
    if (!data) {
        ReportWarning("Out of Memory!");
        BitmapFail("%s", kNoMemory);
        return nullptr;
    }
    const size_t first = got < count ? got : count;
    std::memcpy(data, head, first);
    *have = first + ReadSome(file, data + first, count - first);
    return data;
}

Bitmap* LoadPicture(std::FILE* file, int64_t fileSize, const char* path) {
    uint8_t head[kHeadSize];
    const size_t got = ReadSome(
        file, head, fileSize < int64_t{kHeadSize} ? static_cast<size_t>(fileSize) : kHeadSize);
    const PictureKind kind = KindOf(head, got);
    if (kind == KindBmp) return LoadBmp(file, fileSize, head, got, path);
    if (kind == KindNone) return BitmapDecodePicture(head, got, path);

    uint64_t count = static_cast<uint64_t>(fileSize);
    if (kind == KindBmpVariant) {
        const BmpHeader header = BmpHeaderOf(head);
        if (header.offBits > fileSize) {
            REPORT("Failed to read bitmap bits: %s", path);
            BitmapFail("truncated");
            return nullptr;
        }
        if (header.offBits > kMaxVariantOffset) {
            REPORT("Bitmap pixels start at byte %u: %s", static_cast<unsigned>(header.offBits),
                   path);
            BitmapFail("corrupt (the pixels start %u bytes in)",
                       static_cast<unsigned>(header.offBits));
            return nullptr;
        }
        const int64_t h = header.height < 0 ? -int64_t{header.height} : header.height;
        if (!PictureSizeAllowed(header.width, h)) {
            REPORT("Bitmap of %d x %d pixels is too large: %s", header.width, header.height, path);
            BitmapFail("%s", kTooLarge);
            return nullptr;
        }
        // Run-length codes take at least two bytes for up to 255 pixels, plus a code a row.
        if (header.compression == 1 || header.compression == 2) {
            const uint64_t most =
                header.offBits + 2 * (uint64_t{static_cast<uint32_t>(header.width)} + 2) * h + 16;
            if (count > most) count = most;
        } else {
            const uint64_t rowBytes =
                ((uint64_t{static_cast<uint32_t>(header.width)} * header.depth + 31) / 32) * 4;
            if (header.offBits + rowBytes * h > count) {
                REPORT("Failed to read bitmap bits: %s", path);
                BitmapFail("truncated");
                return nullptr;
            }
            count = header.offBits + rowBytes * h;
        }
    } else {
        if (kind == KindPng && !PngPeek(head, got, static_cast<uint64_t>(fileSize), path))
            return nullptr;
        if (fileSize > kMaxPictureFile) {
            REPORT("Picture file of %lld bytes is too large: %s", static_cast<long long>(fileSize),
                   path);
            BitmapFail("%s", kTooLarge);
            return nullptr;
        }
    }
    size_t have = 0;
    uint8_t* data = ReadBlock(file, head, got, static_cast<size_t>(count), &have);
    if (!data) return nullptr;
    Bitmap* bitmap = BitmapDecodePicture(data, have, path);
    MemFree(data);
    return bitmap;
}

// Resolves and opens a file for either loader; null with the report given.
std::FILE* OpenForLoad(const char* fileName, char* path, int64_t* size) {
    if (!fileName || !FileResolve(fileName, path)) {
        REPORT("Failed to validate file: %s", fileName ? fileName : "");
        BitmapFail("no such file");
        return nullptr;
    }
    PlatOpenFailure why;
    std::FILE* file = PlatOpenRegularFile(path, size, &why);
    if (!file) {
        REPORT("Failed to open file: %s", path);
        BitmapFail("%s", why == PlatOpenFolder       ? "a folder, not a picture file"
                         : why == PlatOpenNotRegular ? "not a regular file"
                                                     : "cannot be opened");
    }
    return file;
}

}  // namespace

const char* BitmapFailure() { return bitmapState.failure; }

Bitmap* BitmapLoad(const char* fileName) {
    bitmapState.failure[0] = '\0';
    char path[kPathMax];
    int64_t size = 0;
    std::FILE* file = OpenForLoad(fileName, path, &size);
    if (!file) return nullptr;
    uint8_t head[kFileHeaderSize + kInfoHeaderSize];
    const size_t got =
        ReadSome(file, head, size < int64_t{sizeof head} ? static_cast<size_t>(size) : sizeof head);
    Bitmap* bitmap = LoadBmp(file, size, head, got, path);
    std::fclose(file);
    return bitmap;
}

Bitmap* BitmapLoadPicture(const char* fileName) {
    bitmapState.failure[0] = '\0';
    char path[kPathMax];
    int64_t size = 0;
    std::FILE* file = OpenForLoad(fileName, path, &size);
    if (!file) return nullptr;
    Bitmap* bitmap = LoadPicture(file, size, path);
    std::fclose(file);
    return bitmap;
}

Bitmap* BitmapDecodePicture(const uint8_t* data, size_t size, const char* path) {
    bitmapState.failure[0] = '\0';
    if (!path) path = "";
    if (!data) size = 0;
    if (size == 0) {
        REPORT("File is empty: %s", path);
        BitmapFail("an empty file");
        return nullptr;
    }
    switch (KindOf(data, size)) {
        case KindBmp: {
            return BitmapDecode(data, size, path);
        }
        case KindBmpVariant: {
            const uint32_t offBits = ReadU32(data + 10);
            if (offBits > size) {
                REPORT("Failed to read bitmap bits: %s", path);
                BitmapFail("truncated");
                return nullptr;
            }
            return DecodeBmpVariant(data, offBits, data + offBits, size - offBits, path);
        }
        case KindPng:
            if (!PngPeek(data, size, size, path)) return nullptr;
            return DecodeWithPlatform(data, size, path, false);
        case KindJpeg: return DecodeWithPlatform(data, size, path, true);
        case KindNone: break;
    }
    REPORT("File is not a picture Wavory can read: %s", path);
    BitmapFail("%s", kNotAPicture);
    return nullptr;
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

bool BitmapUniform(const Bitmap* bitmap, uint8_t colour[3]) {
    if (!bitmap || !bitmap->lines || bitmap->depth != 24 || bitmap->width <= 0 ||
        bitmap->height <= 0)
        return false;
    // A row repeats its first pixel when it equals itself shifted by one pixel; every
    // other row must then equal the first. Both are block compares, which stop at the
    // first difference, as a photograph's first row already shows.
    const uint8_t* first = bitmap->lines[0];
    const size_t rowBytes = 3 * static_cast<size_t>(bitmap->width);
    if (std::memcmp(first + 3, first, rowBytes - 3) != 0) return false;
    for (int32_t y = 1; y < bitmap->height; ++y)
        if (std::memcmp(bitmap->lines[y], first, rowBytes) != 0) return false;
    std::memcpy(colour, first, 3);
    return true;
}

void BitmapClipSpan(int64_t* start, int64_t* paired, int64_t* length, int64_t limit) {
    if (*start < 0) {
        *paired -= *start;
        *length += *start;
        *start = 0;
    }
    if (*start + *length > limit) *length = limit - *start;
}

bool BitmapBlitClip(const Bitmap* dst, int32_t dx32, int32_t dy32, int32_t w32, int32_t h32,
                    const Bitmap* src, int32_t sx32, int32_t sy32, BitmapBlitArea* area) {
    *area = BitmapBlitArea{0, 0, 0, 0, 0, 0};
    // 64-bit, so that sums of edges near the 32-bit limits cannot wrap.
    int64_t dx = dx32, dy = dy32, w = w32, h = h32, sx = sx32, sy = sy32;
    if (w <= 0 || h <= 0) return false;
    if (sx + w <= 0 || sy + h <= 0) return false;
    if (sx >= src->width || sy >= src->height) return false;
    if (dx + w <= 0 || dy + h <= 0) return false;
    if (dx >= dst->width || dy >= dst->height) return false;

    BitmapClipSpan(&sx, &dx, &w, src->width);
    BitmapClipSpan(&sy, &dy, &h, src->height);
    BitmapClipSpan(&dx, &sx, &w, dst->width);
    BitmapClipSpan(&dy, &sy, &h, dst->height);
    if (w > 0 && h > 0) *area = BitmapBlitArea{dx, dy, w, h, sx, sy};
    return true;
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
    BitmapBlitArea a;
    if (!BitmapBlitClip(dst, dx32, dy32, w32, h32, src, sx32, sy32, &a)) return true;
    if (!dst->lines || !src->lines) {
        REPORT("Invalid bitmap line addresses");
        return false;
    }
    if (a.w <= 0) return true;
    const int64_t dx = a.dx, dy = a.dy, w = a.w, h = a.h, sx = a.sx, sy = a.sy;

    size_t rowBytes = 3 * static_cast<size_t>(w);
    size_t srcOffset = 3 * static_cast<size_t>(sx);
    size_t dstOffset = 3 * static_cast<size_t>(dx);
    if (src != dst) {
        for (int64_t r = 0; r < h; ++r)
            std::memcpy(dst->lines[dy + r] + dstOffset, src->lines[sy + r] + srcOffset, rowBytes);
    } else {
        // Within one bitmap the rectangles may overlap: move each row, and walk the rows
        // against the direction of the shift so no source row is overwritten first.
        for (int64_t i = 0; i < h; ++i) {
            int64_t r = dy > sy ? h - 1 - i : i;
            std::memmove(dst->lines[dy + r] + dstOffset, src->lines[sy + r] + srcOffset, rowBytes);
        }
    }
    return true;
}

bool BitmapStretchBlit(Bitmap* dst, int32_t dx32, int32_t dy32, int32_t dw32, int32_t dh32,
                       const Bitmap* src, int32_t sx32, int32_t sy32, int32_t sw32, int32_t sh32) {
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
    if (sx < 0 || sy < 0 || sw <= 0 || sh <= 0 || sx + sw > src->width || sy + sh > src->height) {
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

void BitmapRowToBgrxPlain(const uint8_t* bgr, uint8_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i, bgr += 3, out += 4) {
        out[0] = bgr[0];
        out[1] = bgr[1];
        out[2] = bgr[2];
        out[3] = 0;
    }
}

void BitmapRowToBgrxWords(const uint8_t* bgr, uint8_t* out, int32_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Four pixels are three words in and four words out; the words' bytes are the
    // pixels' bytes in memory order on a little-endian machine.
    int32_t i = 0;
    for (; i + 4 <= count; i += 4, bgr += 12, out += 16) {
        uint32_t w[3];
        std::memcpy(w, bgr, 12);
        const uint32_t p[4] = {w[0] & 0xFFFFFFu, (w[0] >> 24) | ((w[1] & 0xFFFFu) << 8),
                               (w[1] >> 16) | ((w[2] & 0xFFu) << 16), w[2] >> 8};
        std::memcpy(out, p, 16);
    }
    BitmapRowToBgrxPlain(bgr, out, count - i);
#else
    BitmapRowToBgrxPlain(bgr, out, count);
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
// One shuffle makes four pixels of a 16-byte load; the load reads 4 bytes past the 12 it
// uses, so the loop stops while 16 bytes remain and the plain loop ends the row.
__attribute__((target("ssse3"))) static void BitmapRowToBgrxShuffle(const uint8_t* bgr,
                                                                    uint8_t* out, int32_t count) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int32_t i = 0;
    for (; i + 6 <= count; i += 4, bgr += 12, out += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
    }
    BitmapRowToBgrxPlain(bgr, out, count - i);
}

// The same for the frame image a host hands to the display server, which the server
// (another process, on another core) reads from memory: ordinary stores would first
// fetch every line they write back from there. Lines whose 64 bytes the row fills are
// written by streaming stores, which skip that fetch; the partial lines at the row's
// ends take the shuffle above. The fence makes the streamed lines visible before any
// later store, such as the request that names them.
__attribute__((target("avx2"))) static void BitmapRowToBgrxStream(const uint8_t* bgr, uint8_t* out,
                                                                  int32_t count) {
    const int32_t head = static_cast<int32_t>((64 - (reinterpret_cast<uintptr_t>(out) & 63)) & 63);
    if (head % 4 != 0 || count < head / 4 + 16) {
        BitmapRowToBgrxShuffle(bgr, out, count);
        return;
    }
    const int32_t lead = head / 4;
    BitmapRowToBgrxShuffle(bgr, out, lead);
    bgr += 3 * lead;
    out += head;
    int32_t i = lead;
    // Sixteen pixels make one line, from four 16-byte loads inside its 48 bytes; the last
    // starts 4 bytes early, so its shuffle takes bytes 4 to 15.
    const __m256i first = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                           1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i second = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4,
                                            5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    for (; i + 16 <= count; i += 16, bgr += 48, out += 64) {
        const auto in = [bgr](int offset) {
            return reinterpret_cast<const __m128i*>(bgr + offset);
        };
        const __m256i a = _mm256_loadu2_m128i(in(12), in(0));
        const __m256i b = _mm256_loadu2_m128i(in(32), in(24));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(a, first));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_shuffle_epi8(b, second));
    }
    _mm_sfence();
    BitmapRowToBgrxShuffle(bgr, out, count - i);
}
#endif

bool BitmapRowToBgrxSsse3(const uint8_t* bgr, uint8_t* out, int32_t count) {
#if defined(__x86_64__) && defined(__GNUC__)
    // Every processor of the SSE4.1 path has SSSE3's byte shuffle.
    if (CpuBestPath() < kCpuPathSse41) return false;
    BitmapRowToBgrxShuffle(bgr, out, count);
    return true;
#else
    (void)bgr;
    (void)out;
    (void)count;
    return false;
#endif
}

void BitmapRowToBgrx(const uint8_t* bgr, uint8_t* out, int32_t count) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (CpuGetPath() >= kCpuPathSse41) {
        BitmapRowToBgrxShuffle(bgr, out, count);
        return;
    }
#endif
    BitmapRowToBgrxWords(bgr, out, count);
}

void BitmapRowToBgrxStreamed(const uint8_t* bgr, uint8_t* out, int32_t count) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (CpuGetPath() >= kCpuPathAvx2) {
        BitmapRowToBgrxStream(bgr, out, count);
        return;
    }
#endif
    BitmapRowToBgrx(bgr, out, count);
}
