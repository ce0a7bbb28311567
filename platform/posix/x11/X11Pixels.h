// X11Pixels: packing the core's blue-green-red bytes into the pixels of a TrueColor
// visual and back, from the visual's three channel masks alone (no Xlib here, so the
// rules are tested natively for visuals this machine's server does not offer: 16-bit
// 5-6-5 and 5-5-5, blue in the high bits, 10 bits a channel).
//
// A channel of b bits takes the top b bits of its 8-bit value (b < 8), or the value
// shifted up into the channel's high bits (b >= 8, the low bits 0). Unpacking widens a
// narrow channel to 8 bits by v * 255 / (2^b - 1) and keeps the top 8 bits of a wide one.
// A channel whose mask is 0 packs to nothing and unpacks to 0.
#pragma once

#include <cstdint>

// How a visual packs red, green and blue into a pixel.
struct X11Format {
    unsigned long redMask, greenMask, blueMask;
    int redShift, greenShift, blueShift;
    int redBits, greenBits, blueBits;
};

// The format of the masks (each one contiguous run of bits, as X servers give them).
X11Format X11FormatFromMasks(unsigned long redMask, unsigned long greenMask,
                             unsigned long blueMask);
// Pixel value of bgr[0] blue, bgr[1] green, bgr[2] red.
unsigned long X11Pack(const X11Format& f, const uint8_t* bgr);
// Blue, green, red of a pixel value into bgr.
void X11Unpack(const X11Format& f, unsigned long pixel, uint8_t* bgr);
// True when the format is 8-bit red, green, blue in bits 16-23, 8-15 and 0-7, the layout
// whose 32-bit little-endian pixels are the bytes blue, green, red, pad.
bool X11IsXrgb(const X11Format& f);

