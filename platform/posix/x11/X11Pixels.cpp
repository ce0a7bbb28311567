// X11Pixels: the channel arithmetic of TrueColor pixels.
#include "platform/posix/x11/X11Pixels.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

void X11MaskShape(unsigned long mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

unsigned long X11Part(unsigned v, int bits, int shift) {
    if (bits == 0) return 0;
    return bits >= 8 ? static_cast<unsigned long>(v) << (shift + bits - 8)
                     : static_cast<unsigned long>(v >> (8 - bits)) << shift;
}

uint8_t X11Unpart(unsigned long pixel, unsigned long mask, int shift, int bits) {
    if (!bits) return 0;
    const unsigned long v = (pixel & mask) >> shift;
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

void X11RowToXrgbPlain(const uint8_t* bgr, uint8_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i, bgr += 3, out += 4) {
        out[0] = bgr[0];
        out[1] = bgr[1];
        out[2] = bgr[2];
        out[3] = 0;
    }
}

void X11RowToXrgbWords(const uint8_t* bgr, uint8_t* out, int32_t count) {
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
    X11RowToXrgbPlain(bgr, out, count - i);
#else
    X11RowToXrgbPlain(bgr, out, count);
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
// One shuffle makes four pixels of a 16-byte load; the load reads 4 bytes past the 12 it
// uses, so the loop stops while 16 bytes remain and the plain loop ends the row.
__attribute__((target("ssse3"))) static void X11RowToXrgbShuffle(const uint8_t* bgr, uint8_t* out,
                                                                 int32_t count) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int32_t i = 0;
    for (; i + 6 <= count; i += 4, bgr += 12, out += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
    }
    X11RowToXrgbPlain(bgr, out, count - i);
}

static bool X11HasSsse3() { return __builtin_cpu_supports("ssse3"); }
#endif

bool X11RowToXrgbSsse3(const uint8_t* bgr, uint8_t* out, int32_t count) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (!X11HasSsse3()) return false;
    X11RowToXrgbShuffle(bgr, out, count);
    return true;
#else
    (void)bgr;
    (void)out;
    (void)count;
    return false;
#endif
}

void X11RowToXrgb(const uint8_t* bgr, uint8_t* out, int32_t count) {
    using Row = void (*)(const uint8_t*, uint8_t*, int32_t);
    static const Row row = [] {
#if defined(__x86_64__) && defined(__GNUC__)
        if (X11HasSsse3()) return static_cast<Row>(X11RowToXrgbShuffle);
#endif
        return static_cast<Row>(X11RowToXrgbWords);
    }();
    row(bgr, out, count);
}
