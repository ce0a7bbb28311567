// X11Pixels: the channel arithmetic of TrueColor pixels.
#include "platform/posix/x11/X11Pixels.h"

namespace {

// Measures each channel mask once into a shift and a width, then converts pixels both ways by
// those stored numbers. X11Pack and X11Unpack rely on a format filled by X11FormatFromMasks, since
// they never derive the shape again.
void X11MaskShape(unsigned long mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    // Without a set bit the next loop would never end.
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    // Counts the lowest run only: 0xF800 gives shift 11, bits 5.
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

unsigned long X11Part(unsigned v, int bits, int shift) {
    if (bits == 0) return 0;
    // With 10 bits at shift 20, 255 moves up 22 and fills the channel with 1020, not 1023.
    return bits >= 8 ? static_cast<unsigned long>(v) << (shift + bits - 8)
                     : static_cast<unsigned long>(v >> (8 - bits)) << shift;
}

uint8_t X11Unpart(unsigned long pixel, unsigned long mask, int shift, int bits) {
    if (!bits) return 0;
    const unsigned long v = (pixel & mask) >> shift;
    // A 5-bit 16 widens to 4080 / 31 = 131, which packs back to 16.
    return static_cast<uint8_t>(bits >= 8 ? v >> (bits - 8) : (v * 255) / ((1ul << bits) - 1));
}

}  // namespace

X11Format X11FormatFromMasks(unsigned long redMask, unsigned long greenMask,
                             unsigned long blueMask) {
    X11Format f{};
    f.redMask = redMask;
    f.greenMask = greenMask;
    f.blueMask = blueMask;
    X11MaskShape(f.redMask, &f.redShift, &f.redBits);
    X11MaskShape(f.greenMask, &f.greenShift, &f.greenBits);
    X11MaskShape(f.blueMask, &f.blueShift, &f.blueBits);
    return f;
}

unsigned long X11Pack(const X11Format& f, const uint8_t* bgr) {
    return X11Part(bgr[2], f.redBits, f.redShift) | X11Part(bgr[1], f.greenBits, f.greenShift) |
           X11Part(bgr[0], f.blueBits, f.blueShift);
}

void X11Unpack(const X11Format& f, unsigned long pixel, uint8_t* bgr) {
    bgr[0] = X11Unpart(pixel, f.blueMask, f.blueShift, f.blueBits);
    bgr[1] = X11Unpart(pixel, f.greenMask, f.greenShift, f.greenBits);
    bgr[2] = X11Unpart(pixel, f.redMask, f.redShift, f.redBits);
}

bool X11IsXrgb(const X11Format& f) {
    return f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
}
