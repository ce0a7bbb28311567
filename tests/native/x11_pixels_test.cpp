// The X11 host's pixel packing for TrueColor visuals other than the 24-bit one the
// test server offers: each visual's channel layout from its masks, the packed values of
// a few colours, and the way back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/x11/X11Pixels.h"

namespace {

struct Visual {
    const char* name;
    unsigned long red, green, blue;
    int redShift, redBits, greenShift, greenBits, blueShift, blueBits;
};

const Visual kVisuals[] = {
    {"xrgb 8-8-8", 0xFF0000, 0x00FF00, 0x0000FF, 16, 8, 8, 8, 0, 8},
    {"xbgr 8-8-8", 0x0000FF, 0x00FF00, 0xFF0000, 0, 8, 8, 8, 16, 8},
    {"rgb 5-6-5", 0xF800, 0x07E0, 0x001F, 11, 5, 5, 6, 0, 5},
    {"bgr 5-6-5", 0x001F, 0x07E0, 0xF800, 0, 5, 5, 6, 11, 5},
    {"xrgb 1-5-5-5", 0x7C00, 0x03E0, 0x001F, 10, 5, 5, 5, 0, 5},
    {"rgb 10-10-10", 0x3FF00000, 0x000FFC00, 0x000003FF, 20, 10, 10, 10, 0, 10},
};

TEST(X11Pixels, ChannelLayoutFromTheMasks) {
    for (const Visual& v : kVisuals) {
        const X11Format f = X11FormatFromMasks(v.red, v.green, v.blue);
        EXPECT_EQ(f.redShift, v.redShift) << v.name;
        EXPECT_EQ(f.redBits, v.redBits) << v.name;
        EXPECT_EQ(f.greenShift, v.greenShift) << v.name;
        EXPECT_EQ(f.greenBits, v.greenBits) << v.name;
        EXPECT_EQ(f.blueShift, v.blueShift) << v.name;
        EXPECT_EQ(f.blueBits, v.blueBits) << v.name;
    }
    const X11Format none = X11FormatFromMasks(0, 0, 0);
    EXPECT_EQ(none.redBits + none.greenBits + none.blueBits, 0);
}

// Colours as blue, green, red bytes with the pixel each visual makes of them.
struct Packed {
    const char* visual;
    uint8_t bgr[3];
    unsigned long pixel;
};

const Packed kPacked[] = {
    {"xrgb 8-8-8", {0x12, 0x34, 0x56}, 0x563412},
    {"xbgr 8-8-8", {0x12, 0x34, 0x56}, 0x123456},
    {"rgb 5-6-5", {0xFF, 0xFF, 0xFF}, 0xFFFF},
    {"rgb 5-6-5", {0x00, 0x00, 0xFF}, 0xF800},
    {"rgb 5-6-5", {0x00, 0xFF, 0x00}, 0x07E0},
    {"rgb 5-6-5", {0xFF, 0x00, 0x00}, 0x001F},
    // The top bits only: 0x87 is 10000 in five bits, 100001 in six.
    {"rgb 5-6-5", {0x87, 0x87, 0x87}, (0x10ul << 11) | (0x21ul << 5) | 0x10},
    {"rgb 5-6-5", {0x07, 0x03, 0x07}, 0x0000},
    {"bgr 5-6-5", {0xFF, 0x00, 0x08}, 0xF801},
    {"xrgb 1-5-5-5", {0xFF, 0xFF, 0xFF}, 0x7FFF},
    {"xrgb 1-5-5-5", {0x00, 0x80, 0x00}, 0x0200},
    // Wider channels: the byte in the high bits, the low bits 0.
    {"rgb 10-10-10", {0xFF, 0x01, 0x80}, (0x200ul << 20) | (0x004ul << 10) | 0x3FC},
};

const Visual& VisualNamed(const char* name) {
    for (const Visual& v : kVisuals) {
        if (std::string(v.name) == name) return v;
    }
    ADD_FAILURE() << "no visual " << name;
    return kVisuals[0];
}

TEST(X11Pixels, PacksTheTopBitsOfEachChannel) {
    for (const Packed& c : kPacked) {
        const Visual& v = VisualNamed(c.visual);
        const X11Format f = X11FormatFromMasks(v.red, v.green, v.blue);
        EXPECT_EQ(X11Pack(f, c.bgr), c.pixel)
            << c.visual << " " << int(c.bgr[2]) << "," << int(c.bgr[1]) << "," << int(c.bgr[0]);
    }
}

TEST(X11Pixels, UnpackWidensNarrowChannelsToTheFullRange) {
    const X11Format rgb565 = X11FormatFromMasks(0xF800, 0x07E0, 0x001F);
    uint8_t bgr[3];
    X11Unpack(rgb565, 0xFFFF, bgr);
    EXPECT_EQ(bgr[0], 255);
    EXPECT_EQ(bgr[1], 255);
    EXPECT_EQ(bgr[2], 255);
    X11Unpack(rgb565, (0x10ul << 11) | (0x20ul << 5) | 0x01, bgr);
    EXPECT_EQ(bgr[2], 16 * 255 / 31);
    EXPECT_EQ(bgr[1], 32 * 255 / 63);
    EXPECT_EQ(bgr[0], 255 / 31);
    const X11Format wide = X11FormatFromMasks(0x3FF00000, 0x000FFC00, 0x000003FF);
    X11Unpack(wide, (0x3FFul << 20) | (0x201ul << 10) | 0x003, bgr);
    EXPECT_EQ(bgr[2], 0xFF);
    EXPECT_EQ(bgr[1], 0x80);
    EXPECT_EQ(bgr[0], 0x00);
}

// Every colour survives the way there and back on 8-bit channels; on narrow ones the
// way back gives the same pixel again (the unpacked colour is a fixed point).
TEST(X11Pixels, PackThenUnpackIsStable) {
    for (const Visual& v : kVisuals) {
        const X11Format f = X11FormatFromMasks(v.red, v.green, v.blue);
        const bool exact = v.redBits == 8 && v.greenBits == 8 && v.blueBits == 8;
        for (int k = 0; k < 256; k += 3) {
            const uint8_t in[3] = {static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k),
                                   static_cast<uint8_t>((k * 7) & 0xFF)};
            const unsigned long pixel = X11Pack(f, in);
            uint8_t out[3];
            X11Unpack(f, pixel, out);
            if (exact) {
                ASSERT_EQ(out[0], in[0]) << v.name << " " << k;
                ASSERT_EQ(out[1], in[1]) << v.name << " " << k;
                ASSERT_EQ(out[2], in[2]) << v.name << " " << k;
            }
            ASSERT_EQ(X11Pack(f, out), pixel) << v.name << " " << k;
        }
    }
}

TEST(X11Pixels, OnlyTheXrgbLayoutTakesTheByteCopy) {
    EXPECT_TRUE(X11IsXrgb(X11FormatFromMasks(0xFF0000, 0xFF00, 0xFF)));
    EXPECT_FALSE(X11IsXrgb(X11FormatFromMasks(0xFF, 0xFF00, 0xFF0000)));
    EXPECT_FALSE(X11IsXrgb(X11FormatFromMasks(0xF800, 0x07E0, 0x001F)));
}

}  // namespace
