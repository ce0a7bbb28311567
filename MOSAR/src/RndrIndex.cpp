// RndrIndex: one texture's texels as palette indices, for the AVX2 span kernel.
//
// A minified texture is read a texel here and a texel there, a new cache line for almost
// every pixel, and a live frame finds most of those lines evicted since the last one. A
// flag of at most 256 colours (the bundled flags are 8-bit pictures) read as one byte a
// texel touches a third of the lines the 24-bit texels do.
//
// Layout: indices are width x height bytes, line i at indices + i * width (no padding);
// palette entry k is the colour as a 24-bit texel's three bytes read as a little-endian
// word: 0x00RRGGBB. palette[indices[i * width + x]] equals the bytes at
// texture->lines[i] + 3 * x, for every texel.
//
// Limits: one texture at a time; at most 256 distinct colours. The index holds only while
// the texture's bits are unchanged: the caller indexes a texture it no longer writes, and
// indexes another (or forgets) before freeing it. The kernel uses the index only for the
// very bitmap, bits and layout it was built from. Failing to build it (too many colours,
// no memory, a processor without the AVX2 path) is not an error: the kernel then reads
// the 24-bit texels as before.
#include <cstddef>
#include <cstdint>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Rndr.h"
#include "MOSAR/src/RndrPrivate.h"
#include "PLINT/src/Mem.h"

namespace {

RndrTextureIndex textureIndex;

// Colour to palette entry: open addressing over twice the largest palette, keys stored
// as colour + 1 so that 0 marks a free slot.
constexpr uint32_t kSlots = 512;

uint32_t RndrColourSlot(uint32_t colour) { return (colour * 2654435761u) >> 23; }

// Fills indices and palette from texture; false (nothing kept) past 256 colours.
bool RndrBuildIndex(const Bitmap* texture, uint8_t* indices, uint32_t* palette) {
    uint32_t keys[kSlots] = {};
    uint8_t entries[kSlots] = {};
    uint32_t count = 0;
    uint32_t lastColour = 0;
    uint8_t lastIndex = 0;
    bool haveLast = false;
    const size_t width = static_cast<size_t>(texture->width);
    for (int32_t line = 0; line < texture->height; ++line) {
        const uint8_t* texel = texture->lines[line];
        uint8_t* out = indices + static_cast<size_t>(line) * width;
        for (size_t x = 0; x < width; ++x, texel += 3) {
            const uint32_t colour =
                texel[0] | texel[1] << 8 | static_cast<uint32_t>(texel[2]) << 16;
            // Flags hold long runs of one colour.
            if (!haveLast || colour != lastColour) {
                uint32_t slot = RndrColourSlot(colour);
                while (keys[slot] != 0 && keys[slot] != colour + 1) slot = (slot + 1) % kSlots;
                if (keys[slot] == 0) {
                    if (count == 256) return false;
                    keys[slot] = colour + 1;
                    entries[slot] = static_cast<uint8_t>(count);
                    palette[count++] = colour;
                }
                lastColour = colour;
                lastIndex = entries[slot];
                haveLast = true;
            }
            out[x] = lastIndex;
        }
    }
    return true;
}

}  // namespace

bool RndrIndexTexture(const Bitmap* texture) {
    RndrForgetTextureIndex();
    if (CpuBestPath() < kCpuPathAvx2) return false;
    if (!texture || texture->depth != 24 || !texture->bits || !texture->lines ||
        texture->width < 1 || texture->height < 1)
        return false;
    // width x height is below the 24-bit bitsSize, which fits 32 bits.
    const size_t bytes = static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height);
    uint8_t* indices = static_cast<uint8_t*>(MemAlloc(bytes));
    if (!indices) return false;
    RndrTextureIndex& index = textureIndex;
    if (!RndrBuildIndex(texture, indices, index.palette)) {
        MemFree(indices);
        return false;
    }
    index.texture = texture;
    index.bits = texture->bits;
    index.width = texture->width;
    index.height = texture->height;
    index.pitch = texture->pitch;
    index.indices = indices;
    return true;
}

void RndrForgetTextureIndex() {
    MemFree(textureIndex.indices);
    textureIndex = RndrTextureIndex{};
}

const RndrTextureIndex* RndrIndexOf(const Bitmap* texture) {
    const RndrTextureIndex& index = textureIndex;
    if (!index.indices || texture != index.texture || texture->bits != index.bits ||
        texture->width != index.width || texture->height != index.height ||
        texture->pitch != index.pitch)
        return nullptr;
    return &index;
}

bool RndrTextureIndexed(const Bitmap* texture) { return RndrIndexOf(texture) != nullptr; }
