// Frame composition over long scripted runs, and the geometry of the copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/Rndr.h"
#include "saver/Saver.h"
#include "saver/Settings.h"
#include "tests/native/support/BmpWriter.h"
#include "tests/native/support/FrameDigest.h"
#include "tests/native/support/SaverTestEnv.h"

namespace {

class FrameRun : public ::testing::Test {
protected:
    std::string install;
    void SetUp() override {
        install = SaverTestFreshInstall();
        ASSERT_TRUE(SaverTestStoreText("Flag Image",
                                       SaverTestWriteImage(install + "Flags/f.bmp", 48, 32, 3)));
        ASSERT_TRUE(SaverTestStoreNumber("Flag Random", 0));
    }
};

// The settings of a scene, travelling at the fastest speed.
bool StoreScene(uint32_t move, uint32_t spin, uint32_t spinSpeed, uint32_t scale,
                uint32_t background) {
    return SaverTestStoreNumber("Move State", move) && SaverTestStoreNumber("Spin State", spin) &&
           SaverTestStoreNumber("Spin Speed", spinSpeed) && SaverTestStoreNumber("Move Speed", 1) &&
           SaverTestStoreNumber("Flag Scale", scale) &&
           SaverTestStoreNumber("Background State", background);
}

bool Inside(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The host keeps a copy of the frame and takes into it only the parts the saver names,
// as the X11 host does: a change the saver fails to name shows as a stale pixel.
TEST_F(FrameRun, WindowMatchesSurfaceAndFrameAfterEveryFrameInEveryMode) {
    struct Case {
        uint32_t move, spin, scale, background;
        int32_t w, h, dw;
    } cases[] = {
        {0, 0, 50, 1, 320, 240, 0},  {1, 0, 50, 1, 320, 240, 0}, {2, 0, 50, 0, 320, 240, 0},
        {3, 0, 50, 1, 320, 240, 0},  {0, 1, 50, 1, 320, 240, 0}, {0, 2, 50, 1, 320, 240, 0},
        {0, 3, 50, 1, 320, 240, 0},  {1, 4, 50, 1, 320, 240, 0}, {2, 5, 40, 1, 320, 240, 0},
        {1, 4, 110, 1, 320, 240, 0}, {2, 4, 80, 1, 320, 240, 0}, {1, 1, 50, 1, 152, 112, 1024},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(StoreScene(c.move, c.spin, 20, c.scale, c.background));
        SaverTestRun run;
        HeadlessConfig cfg = SaverTestConfig(c.w, c.h, c.dw, c.dw ? 768 : 0);
        cfg.autoTimer = true;
        cfg.keepCopy = true;
        ASSERT_TRUE(SaverTestCreate(&run, cfg));
        const SaverState* s = SaverGet();
        bool moved = false;
        const int32_t x0 = s->x, y0 = s->y;
        for (int k = 0; k < 600; ++k) {
            // Uneven frame times, some within one clock tick.
            const uint32_t tick = 1000 + k * 17 + (k % 5 == 0 ? 0 : k % 3);
            ASSERT_TRUE(SaverTestFrame(&run, tick));
            const ::testing::AssertionResult ok = SaverTestWindowConsistent(run.host);
            ASSERT_TRUE(ok) << "move " << c.move << " spin " << c.spin << " scale " << c.scale
                            << " frame " << k;
            // At most one flag copy and four strips, all inside the window.
            ASSERT_LE(run.host.shown.size(), 1u);
            ASSERT_LE(run.host.copied.size(), 4u);
            for (const Rect& r : run.host.copied) ASSERT_TRUE(Inside(s->windowBounds, r));
            for (const Rect& r : run.host.shown) ASSERT_TRUE(Inside(s->windowBounds, r));
            if (s->x != x0 || s->y != y0) moved = true;
        }
        EXPECT_EQ(moved, SettingsGet()->moveState != 0 || c.scale > 50) << "move " << c.move;
        // The point of the parts: with the box at rest less is taken than is shown (a
        // box that moves puts another part of the background under every pixel).
        if (CpuGetPath() != kCpuPathPlain && !moved) {
            EXPECT_LT(run.host.pixelsTaken, run.host.pixelsShown) << "move " << c.move;
        }
    }
}

TEST_F(FrameRun, ExtentStaysInsideTheBoxAndRestoresOnlyAroundIt) {
    ASSERT_TRUE(SaverTestStoreNumber("Spin State", 4));
    ASSERT_TRUE(SaverTestStoreNumber("Spin Speed", 0));
    ASSERT_TRUE(SaverTestStoreNumber("Background State", 1));
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(400, 300)));
    const SaverState* s = SaverGet();
    for (int k = 0; k < 300; ++k) {
        ASSERT_TRUE(SaverTestFrame(&run, 1000 + 16 * k));
        const Rect e = s->extent;
        ASSERT_GE(e.left, 0);
        ASSERT_GE(e.top, 0);
        ASSERT_LE(e.right, s->boxSize - 1);
        ASSERT_LE(e.bottom, s->boxSize - 1);
        // The copy shown is exactly the extent placed at the box, clipped.
        ASSERT_EQ(run.host.shown.size(), 1u);
        const Rect& r = run.host.shown[0];
        EXPECT_EQ(r.left, std::max(0, s->x + e.left));
        EXPECT_EQ(r.right, std::min(399, s->x + e.right));
        EXPECT_EQ(r.top, std::max(0, s->y + s->boxSize - 1 - e.bottom));
        EXPECT_EQ(r.bottom, std::min(299, s->y + s->boxSize - 1 - e.top));
    }
}

TEST_F(FrameRun, FlagMovingRightLeavesAStripAsWideAsTheStep) {
    ASSERT_TRUE(SaverTestStoreNumber("Move State", 1));
    ASSERT_TRUE(SaverTestStoreNumber("Move Speed", 1));  // 500 pixels per second
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(640, 480)));
    const SaverState* s = SaverGet();
    uint32_t t = 1000;
    for (int k = 0; k < 20; ++k, t += 16) ASSERT_TRUE(SaverTestFrame(&run, t));
    const Rect before = s->previousRect;
    const int32_t x = s->x;
    ASSERT_TRUE(SaverTestFrame(&run, t - 16 + 6));  // 6 ms after the last: 3 pixels at 500 px/s
    const Rect after = s->previousRect;
    ASSERT_EQ(s->x - x, 3);
    const int32_t dl = after.left - before.left;
    bool found = false;
    for (const Rect& r : run.host.copied) {
        if (r.left == before.left && r.top == after.top && r.bottom == after.bottom) {
            EXPECT_EQ(r.right - r.left + 1, dl);
            found = true;
        }
    }
    EXPECT_EQ(found, dl > 0);
}

TEST_F(FrameRun, WideBoxIsClippedOnBothSides) {
    ASSERT_TRUE(SaverTestStoreNumber("Flag Scale", 110));
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(200, 150)));
    const SaverState* s = SaverGet();
    EXPECT_EQ(s->boxSize, 219);
    for (uint32_t t = 1000; t < 1500; t += 16) {
        ASSERT_TRUE(SaverTestFrame(&run, t));
        ASSERT_TRUE(SaverTestWindowConsistent(run.host));
        for (const Rect& r : run.host.shown) {
            EXPECT_GE(r.left, 0);
            EXPECT_LE(r.right, 199);
        }
    }
}

// The fast path restores and clears only what the flag may have changed since the last
// frame; the plain path restores and clears the whole rectangle around the flag. Both
// must leave the same frame bitmap and depth buffer after every frame: with the box at
// rest (the marks carry over), moving (the background's place changes), clipped by the
// window, and across changes of the background picture and the flag. One of the two
// background pictures is a single colour, which the fast path restores from a row of
// that colour instead of from the background: the changes go from one kind to the
// other, each to be noticed. The flags have few colours, so that the fast draw reads
// them through their palette index, which moves with each change of flag. On the fast
// path the host keeps a copy of the frame that takes only the parts the saver names,
// and the window must still show the frame.
TEST_F(FrameRun, PartialRestoresAndClearsLeaveWhatWholeOnesLeave) {
    struct Case {
        uint32_t move, spin, scale, background;
        int32_t w, h;
        bool changes;
    } cases[] = {
        {0, 0, 50, 1, 320, 240, false}, {0, 4, 50, 1, 320, 240, false},
        {0, 5, 80, 0, 320, 240, false}, {1, 4, 50, 1, 320, 240, false},
        {2, 1, 40, 1, 320, 240, false}, {0, 4, 110, 1, 200, 150, false},
        {0, 4, 50, 2, 240, 180, true},
    };
    const std::string back1 = install + "Back/one.bmp";
    std::filesystem::create_directories(install + "Back");
    ASSERT_TRUE(BmpWrite24Solid(back1, 40, 30, 0x3366CC));
    SaverTestWriteImage(install + "Back/two.bmp", 40, 30, 12);
    ASSERT_TRUE(SaverTestStoreText("Bitmap File", back1));
    std::filesystem::create_directories(install + "Few");
    for (uint32_t flag : {0u, 1u})
        ASSERT_TRUE(BmpWrite24(
            install + (flag ? "Few/b.bmp" : "Few/a.bmp"), 60, 40,
            [flag](int32_t x, int32_t y) { return SaverTestPattern(x / 6, y / 5, flag); }));
    ASSERT_TRUE(SaverTestStoreText("Flag Image", install + "Few/a.bmp"));
    const CpuPath before = CpuGetPath();
    for (const Case& c : cases) {
        ASSERT_TRUE(StoreScene(c.move, c.spin, 0, c.scale, c.background));
        ASSERT_TRUE(SaverTestStoreNumber("Bitmap Random", c.changes ? 1 : 0));
        ASSERT_TRUE(SaverTestStoreNumber("Flag Random", c.changes ? 1 : 0));
        std::vector<uint64_t> digests[2];
        for (int run = 0; run < 2; ++run) {
            CpuSetPath(run == 0 ? kCpuPathPlain : CpuBestPath());
            SaverTestRun saver;
            HeadlessConfig cfg = SaverTestConfig(c.w, c.h);
            cfg.keepCopy = run == 1;
            ASSERT_TRUE(SaverTestCreate(&saver, cfg));
            SaverState* s = SaverGet();
            ASSERT_TRUE(FrameFillUndefined(s));
            const Cloth* firstCloth = s->cloth;
            bool kinds[2] = {false, false};  // patterned and single-coloured backgrounds seen
            for (int k = 0; k < 300; ++k) {
                uint8_t colour[3];
                kinds[BitmapUniform(s->background, colour)] = true;
                if (c.changes && k % 60 == 30)
                    HeadlessPost(&saver.host,
                                 HeadlessEvent{HeadlessTimer, kSaverChangeTimerId, 0, 0});
                ASSERT_TRUE(SaverTestFrame(&saver, 1000 + k * 17 + k % 3));
                digests[run].push_back(FrameDigest(SaverGet()));
                // A change repaints the whole window from the new background, after
                // the frame; the next frame shows the flag again.
                const bool changed = c.changes && k % 60 == 30;
                if (!changed) {
                    ASSERT_TRUE(SaverTestWindowConsistent(saver.host)) << k;
                }
                if (CpuGetPath() >= kCpuPathAvx2) {
                    ASSERT_TRUE(RndrTextureIndexed(s->cloth->model->textures[0])) << k;
                }
            }
            EXPECT_EQ(s->cloth != firstCloth, c.changes);
            if (c.changes) {
                EXPECT_TRUE(kinds[0] && kinds[1]);
            }
        }
        CpuSetPath(before);
        for (size_t k = 0; k < digests[0].size(); ++k)
            ASSERT_EQ(digests[0][k], digests[1][k]) << "move " << c.move << " spin " << c.spin
                                                    << " scale " << c.scale << " frame " << k;
    }
    CpuSetPath(before);
}

}  // namespace
