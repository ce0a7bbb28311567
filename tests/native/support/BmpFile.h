// Small Windows bitmap files built byte by byte for the bitmap tests, with every header
// field under the test's control, and the picture they hold as plain 24-bit pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct BmpFile {
    int32_t width = 3;
    int32_t height = 3;
    uint16_t depth = 24;
    uint32_t infoSize = 40;       // 40, or a V4/V5 header (108, 124), or anything
    uint32_t colourCount = 0;     // biClrUsed as written
    uint32_t paletteEntries = 0;  // entries actually written after the header
    uint32_t gap = 0;             // bytes between the palette and the pixels
    uint32_t compression = 0;
    uint16_t planes = 1;

    uint32_t OffBits() const { return 14 + infoSize + 4 * paletteEntries + gap; }
};

inline int32_t BmpRowBytes(int32_t width, int depth) { return (width * depth + 31) / 32 * 4; }

// Palette entry i: distinct, recognisable colours (blue, green, red, reserved).
inline void BmpPaletteEntry(uint32_t i, uint8_t out[4]) {
    out[0] = static_cast<uint8_t>(i * 7 + 1);
    out[1] = static_cast<uint8_t>(255 - i);
    out[2] = static_cast<uint8_t>(i * 13 + 40);
    out[3] = 0xEE;
}

// Palette index of pixel (x, y), y the storage row; always below `entries`.
inline uint32_t BmpIndexAt(int32_t x, int32_t y, uint32_t entries) {
    return static_cast<uint32_t>(x * 5 + y * 3 + x * y) % entries;
}

// 24-bit pixel (x, y) of a true-colour test file.
inline void BmpTrueColourAt(int32_t x, int32_t y, uint8_t out[3]) {
    out[0] = static_cast<uint8_t>(x * 17 + y);
    out[1] = static_cast<uint8_t>(y * 29 + 3);
    out[2] = static_cast<uint8_t>(x * y + 101);
}

inline void BmpPut16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void BmpPut32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The file's bytes. Pixel rows hold BmpIndexAt (palette depths, over the written palette
// or 16/256 when none is written) or BmpTrueColourAt (24 bits); padding bytes are 0xAB so
// that a reader taking them for pixels shows. A width or height of 0 or less writes no
// pixel rows.
inline std::vector<uint8_t> BmpBytes(const BmpFile& f) {
    std::vector<uint8_t> out;
    const int32_t rowBytes = f.width > 0 ? BmpRowBytes(f.width, f.depth) : 0;
    const int32_t rows = f.height > 0 ? f.height : 0;
    const uint32_t size = f.OffBits() + static_cast<uint32_t>(rowBytes) * rows;
    out.push_back('B');
    out.push_back('M');
    BmpPut32(out, size);
    BmpPut32(out, 0);
    BmpPut32(out, f.OffBits());
    BmpPut32(out, f.infoSize);
    BmpPut32(out, static_cast<uint32_t>(f.width));
    BmpPut32(out, static_cast<uint32_t>(f.height));
    BmpPut16(out, f.planes);
    BmpPut16(out, f.depth);
    BmpPut32(out, f.compression);
    BmpPut32(out, static_cast<uint32_t>(rowBytes) * rows);
    BmpPut32(out, 2835);
    BmpPut32(out, 2835);
    BmpPut32(out, f.colourCount);
    BmpPut32(out, 0);
    while (out.size() < 14 + f.infoSize) out.push_back(0x5A);  // rest of a larger header
    for (uint32_t i = 0; i < f.paletteEntries; ++i) {
        uint8_t entry[4];
        BmpPaletteEntry(i, entry);
        out.insert(out.end(), entry, entry + 4);
    }
    out.insert(out.end(), f.gap, 0xC3);
    const uint32_t entries = f.paletteEntries ? f.paletteEntries : (f.depth == 4 ? 16u : 256u);
    for (int32_t y = 0; y < rows; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0xAB);
        for (int32_t x = 0; x < f.width; ++x) {
            if (f.depth == 24) {
                BmpTrueColourAt(x, y, &row[3 * x]);
            } else if (f.depth == 8) {
                row[x] = static_cast<uint8_t>(BmpIndexAt(x, y, entries));
            } else if (f.depth == 4) {
                uint8_t index = static_cast<uint8_t>(BmpIndexAt(x, y, entries));
                uint8_t& pair = row[x / 2];
                if (x % 2 == 0)
                    pair = static_cast<uint8_t>((index << 4) | (pair & 0x0F));
                else
                    pair = static_cast<uint8_t>((pair & 0xF0) | index);
            }
        }
        // The unused low half of an odd 4-bit row's last byte: a value no pixel has.
        if (f.depth == 4 && f.width % 2 == 1)
            row[f.width / 2] = static_cast<uint8_t>((row[f.width / 2] & 0xF0) | 0x0F);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The 24-bit picture a correct reader makes of BmpBytes(f): pitch-padded rows, padding
// not compared (left out: only 3 * width bytes per row).
inline std::vector<uint8_t> BmpExpectedPixels(const BmpFile& f) {
    std::vector<uint8_t> out;
    const uint32_t entries = f.paletteEntries ? f.paletteEntries : (f.depth == 4 ? 16u : 256u);
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
            uint8_t pixel[4];
            if (f.depth == 24)
                BmpTrueColourAt(x, y, pixel);
            else
                BmpPaletteEntry(BmpIndexAt(x, y, entries), pixel);
            out.insert(out.end(), pixel, pixel + 3);
        }
    return out;
}

inline bool BmpWriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}
