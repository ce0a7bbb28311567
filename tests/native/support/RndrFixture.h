// RndrFixture: a GoogleTest fixture for the renderer's tests. It captures reports and
// warnings (as "message" and "warning: text" lines, in order, without the place
// prefix), initialises the renderer, makes 24-bit targets filled with a known
// background, and reads pixels back as 0x00RRGGBB.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Rndr.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Report.h"

namespace rndrtest {

inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// "MOSAR/src/Rndr(123) : Invalid Model\n" is logged as "MOSAR/src/Rndr: Invalid Model".
inline void CaptureReport(const char* text) {
    std::string line(text);
    size_t open = line.find('(');
    size_t close = line.find(") : ");
    if (open != std::string::npos && close != std::string::npos && close > open)
        line = line.substr(0, open) + ": " + line.substr(close + 4);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    Log().push_back(line);
}

inline void CaptureWarning(const char* text) { Log().push_back(std::string("warning: ") + text); }

constexpr uint32_t kBackground = 0x123456;

inline uint32_t PixelAt(const Bitmap* bitmap, int32_t x, int32_t y) {
    const uint8_t* p = bitmap->lines[y] + 3 * x;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16;
}

inline void FillBitmap(Bitmap* bitmap, uint32_t colour) {
    for (int32_t y = 0; y < bitmap->height; ++y)
        for (int32_t x = 0; x < bitmap->width; ++x) {
            uint8_t* p = bitmap->lines[y] + 3 * x;
            p[0] = static_cast<uint8_t>(colour);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour >> 16);
        }
}

class RndrFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        ReportSetSink(CaptureReport);
        ReportSetWarningSink(CaptureWarning);
        ReportSetPopups(true);
        MemFailAt(0);
        RndrFree();
        liveBefore = MemLiveCount();
        ASSERT_TRUE(RndrInit());
    }

    void TearDown() override {
        MemFailAt(0);
        RndrFree();
        for (Bitmap* bitmap : bitmaps) BitmapFree(bitmap);
        bitmaps.clear();
        ReportSetSink(nullptr);
        ReportSetWarningSink(nullptr);
    }

    // A 24-bit bitmap filled with colour, freed at the end of the test.
    Bitmap* MakeBitmap(int32_t width, int32_t height, uint32_t colour = kBackground) {
        Bitmap* bitmap = BitmapCreate(width, height, 24);
        EXPECT_NE(bitmap, nullptr);
        if (bitmap) {
            FillBitmap(bitmap, colour);
            bitmaps.push_back(bitmap);
        }
        return bitmap;
    }

    // A background-filled target with its whole depth buffer cleared.
    Bitmap* UseTarget(int32_t width, int32_t height) {
        Bitmap* target = MakeBitmap(width, height);
        RndrSetTarget(target);
        RndrClearDepth(0, 0, width, height);
        return target;
    }

    // The coordinates of every pixel that no longer holds the background.
    static std::vector<std::pair<int32_t, int32_t>> Written(const Bitmap* bitmap) {
        std::vector<std::pair<int32_t, int32_t>> written;
        for (int32_t y = 0; y < bitmap->height; ++y)
            for (int32_t x = 0; x < bitmap->width; ++x)
                if (PixelAt(bitmap, x, y) != kBackground) written.emplace_back(x, y);
        return written;
    }

    long liveBefore = 0;
    std::vector<Bitmap*> bitmaps;
};

}  // namespace rndrtest
