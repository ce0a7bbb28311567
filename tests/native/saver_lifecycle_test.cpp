// The saver's life on the headless host: creation order and failures, the frame clock
// and pacing, changes, erase, and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "MOSAR/src/Rndr.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Report.h"
#include "saver/Saver.h"
#include "saver/Settings.h"
#include "tests/native/support/SaverTestEnv.h"

namespace {

// Every test starts from a fresh install folder holding one 64 by 40 flag image, and from a store
// that names that image and sets the background state to 0. A test stores only the settings it
// changes, and does so before SaverTestCreate. Tests that count live allocations keep their
// SaverTestRun in an inner scope, because what it holds is released when it goes out of scope.
class SaverLife : public ::testing::Test {
protected:
    std::string install;
    std::string flag;
    void SetUp() override {
        install = SaverTestFreshInstall();
        flag = SaverTestWriteImage(install + "Flags/one.bmp", 64, 40, 1);
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs on a
        // half-written store.
        ASSERT_TRUE(SaverTestStoreText("Flag Image", flag));
        ASSERT_TRUE(SaverTestStoreNumber("Background State", 0));
    }
};

TEST_F(SaverLife, CreationRunsInOrderAndPostsTheFirstFrame) {
    ASSERT_TRUE(SaverTestStoreNumber("Background State", 1));
    SaverTestRun run;
    HeadlessConfig c = SaverTestConfig(320, 200);
    c.logCalls = true;
    ASSERT_TRUE(SaverTestCreate(&run, c));
    // The whole recorded sequence is compared, so an extra, missing or swapped host call fails as
    // well as a wrong one.
    const std::vector<HeadlessCall> want = {
        HeadlessCallTickCount,         HeadlessCallWindowSize,    HeadlessCallAcquireWindow,
        HeadlessCallDesktopSize,       HeadlessCallCreateSurface, HeadlessCallSnapshotDesktop,
        HeadlessCallSurfaceFromBitmap, HeadlessCallStartTimer,    HeadlessCallPostFrame,
        HeadlessCallCopySurface,  // the erase request of the window being shown
    };
    EXPECT_EQ(run.host.calls, want);
    EXPECT_TRUE(run.host.framePosted);
    EXPECT_TRUE(run.host.timerRunning);
    // The period is in milliseconds: a stored Change Time of 4 fires every 4000 ticks in the timer
    // test below, so this matches a setting of 20.
    EXPECT_EQ(run.host.timerPeriod, 20000u);
    EXPECT_FALSE(ReportGetPopups());
    const SaverState* s = SaverGet();
    EXPECT_EQ(s->windowWidth, 320);
    EXPECT_EQ(s->windowHeight, 200);
    EXPECT_TRUE(s->fullSize);
    EXPECT_EQ(s->displayScale, 1.0f);
    // 0.01f lies slightly below 0.01, so the product falls just short of 160 and truncation gives
    // 159. Plain float arithmetic would round the product up to 160 first, so the precision of the
    // calculation matters here.
    EXPECT_EQ(s->boxSize, 159);  // trunc(50 * 320 * 0.01f)
    EXPECT_EQ(s->halfBox, 79);
    EXPECT_EQ(s->columns, 16);
    EXPECT_EQ(s->rows, 16);
    ASSERT_NE(s->cloth, nullptr);
    ASSERT_EQ(s->cloth->fixedCount, 2);
    EXPECT_EQ(s->cloth->fixedNodes[0], 0);
    // 240 is 15 * 16, so the two fixed nodes are the ends of one edge of the 16 by 16 grid.
    EXPECT_EQ(s->cloth->fixedNodes[1], 240);
    EXPECT_EQ(s->frame->width, 159);
    EXPECT_EQ(s->background->width, 320);
    EXPECT_EQ(RndrGetInfo().target, s->frame);
    EXPECT_EQ(RndrGetInfo().renderMode, 11);
    // The expected value repeats the calculation in double and narrows it once at the end, which
    // is what lets an exact comparison hold.
    EXPECT_EQ(s->viewScale, static_cast<float>(79 / (2.0 * s->flagRadius)));
    // Before any frame the extent covers the whole box, while the previous rectangle is still
    // empty because nothing has been drawn.
    EXPECT_EQ(s->extent.right, 159);
    EXPECT_EQ(s->previousRect.right, 0);
    // No frame has run yet. The first one must not measure its time from this zero: at tick 5000
    // that would be five seconds, and FirstFrameHasNoTimeAndACentredBox expects none.
    EXPECT_EQ(s->lastTick, 0u);
    EXPECT_EQ(s->sleepCounter, 3);
}

TEST_F(SaverLife, TeardownReleasesInOrderAndFreesEverything) {
    // Taken before the run exists and compared after the inner scope has destroyed it, so whatever
    // the run itself holds does not count as a leak.
    const long live = MemLiveCount();
    {
        SaverTestRun run;
        HeadlessConfig c = SaverTestConfig(200, 150);
        c.logCalls = true;
        ASSERT_TRUE(SaverTestCreate(&run, c));
        for (uint32_t t = 1000; t < 1200; t += 20) ASSERT_TRUE(SaverTestFrame(&run, t));
        // Drops the calls of the creation and the ten frames, leaving only the teardown in the
        // record.
        run.host.calls.clear();
        HeadlessClose(&run.host);
        // The timer stops before the surface goes, and the window is released last.
        const std::vector<HeadlessCall> want = {HeadlessCallStopTimer, HeadlessCallReleaseSurface,
                                                HeadlessCallReleaseWindow};
        EXPECT_EQ(run.host.calls, want);
        EXPECT_FALSE(run.host.timerRunning);
        EXPECT_EQ(SaverGet()->cloth, nullptr);
        EXPECT_FALSE(RndrGetInfo().initialised);
    }
    EXPECT_EQ(MemLiveCount(), live);
}

TEST_F(SaverLife, NoInstallFolderStopsBeforeAnythingIsMade) {
    // A child process of its own: no install folder lookup may have succeeded in it
    // before. A store that cannot even be opened finds no installation (the program's
    // data folder would otherwise stand in for it).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, whose failed expectations and memory the parent cannot see,
    // so the exit code carries the result: 1 if a saver was made, 2 if the host's record is wrong,
    // 0 if all is as expected.
    EXPECT_EXIT(
        {
            const std::string store = SaverTestFreshStore();
            std::ofstream(store) << "not a folder";
            SaverTestRun run;
            HeadlessConfig c = SaverTestConfig(200, 150);
            c.logCalls = true;
            HeadlessInit(&run.host, &c);
            run.created = true;
            const bool made = HeadlessCreateSaver(&run.host);
            // Nothing but the erase request, which finds no surface to draw.
            const std::vector<HeadlessCall> erase = {HeadlessCallCopySurface};
            std::exit(
                made ? 1
                     : (run.host.calls == erase && !run.host.surfaceMade && !run.host.framePosted
                            ? 0
                            : 2));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SaverLife, NoWindowContextFailsWithoutFrame) {
    SaverTestRun run;
    HeadlessConfig c = SaverTestConfig(200, 150);
    c.refuseWindow = true;
    EXPECT_FALSE(SaverTestCreate(&run, c));
    EXPECT_FALSE(run.host.framePosted);
    EXPECT_FALSE(run.host.surfaceMade);
    // The failed creation posted no first frame, so there is no chain for this call to continue.
    EXPECT_FALSE(SaverTestFrame(&run, 2000));
}

TEST_F(SaverLife, FlagThatDoesNotLoadShowsTheBackgroundAndPostsNoFrame) {
    ASSERT_TRUE(SaverTestStoreNumber("Background State", 2));
    const std::string back = SaverTestWriteImage(install + "Back/b.bmp", 30, 20, 7);
    ASSERT_TRUE(SaverTestStoreText("Bitmap File", back));
    ASSERT_TRUE(SaverTestStoreText("Flag Image", install + "Flags/missing.bmp"));
    // With random flags on, the start pick could replace the missing path with one.bmp from the
    // same folder, and the creation would then succeed.
    ASSERT_TRUE(SaverTestStoreNumber("Flag Random", 0));
    SaverTestRun run;
    EXPECT_FALSE(SaverTestCreate(&run, SaverTestConfig(200, 150)));
    EXPECT_FALSE(run.host.framePosted);
    EXPECT_FALSE(run.host.timerRunning);
    // The erase request shows the prepared background, tiled from the bottom left.
    HeadlessPost(&run.host, HeadlessEvent{HeadlessErase, 0, 0, 0});
    HeadlessRunMessages(&run.host);
    const uint8_t* p = HeadlessPixel(&run.host.window.bitmap, 0, 149);
    const uint32_t want = SaverTestPattern(0, 0, 7);
    // The pattern value is packed with the first byte of the pixel in its lowest eight bits.
    EXPECT_EQ(p[0], want & 0xFF);
    EXPECT_EQ(p[1], (want >> 8) & 0xFF);
    EXPECT_EQ(p[2], (want >> 16) & 0xFF);
    // Input still closes the window.
    HeadlessPost(&run.host, HeadlessEvent{HeadlessKey, 0, 0, 0});
    HeadlessRunMessages(&run.host);
    EXPECT_TRUE(run.host.destroyed);
}

TEST_F(SaverLife, EveryAllocationFailureDuringCreationIsCleanedUp) {
    const long live = MemLiveCount();
    // How many allocations a whole creation makes.
    long total;
    {
        SaverTestRun run;
        // A run without failures measures how many allocations there are to fail. The loop below
        // must use the same window size and settings, or its numbers would stand for other
        // allocations.
        const long before = MemCallCount();
        ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(120, 90)));
        total = MemCallCount() - before;
    }
    // Fatal, because each round of the loop compares against the same baseline and a leak here
    // would make all of them fail.
    ASSERT_EQ(MemLiveCount(), live);
    ASSERT_GT(total, 0);
    int failed = 0;
    for (long n = 1; n <= total; ++n) {
        {
            SaverTestRun run;
            ASSERT_TRUE(HeadlessInit(&run.host, [] {
                // Static, so the address handed to HeadlessInit stays valid after the lambda has
                // returned.
                static HeadlessConfig c = SaverTestConfig(120, 90);
                return &c;
            }()));
            run.created = true;
            run.host.now = 1000;
            // Armed only after HeadlessInit, so that the count starts with the saver's own
            // creation.
            MemFailAt(n);
            const bool made = HeadlessCreateSaver(&run.host);
            // Disarms a failure that was not reached, which would otherwise strike in the frame or
            // the teardown that follows.
            MemFailAt(0);
            if (!made) {
                ++failed;
                EXPECT_FALSE(run.host.framePosted) << "allocation " << n;
                EXPECT_FALSE(run.host.timerRunning) << "allocation " << n;
            } else {
                // Failures the creation does not notice (the renderer's, the settings
                // store's) still leave a saver whose frames run.
                SaverTestFrame(&run, 1016);
            }
        }
        // Checked once per round after the run is gone, so a leak is reported with the number of
        // the allocation that caused it.
        EXPECT_EQ(MemLiveCount(), live) << "allocation " << n;
    }
    // Without this the test would also pass if no injected failure ever stopped a creation.
    EXPECT_GT(failed, 0);
}

// The core names the step that stopped a creation, so that a host explains it without
// guessing from the record: the window, the flag image, and each allocation's own step.
TEST_F(SaverLife, AFailedCreationNamesItsStep) {
    {
        SaverTestRun run;
        ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(120, 90)));
        EXPECT_EQ(SaverCreateFailure(), SaverFailNone);
    }
    {
        SaverTestRun run;
        HeadlessConfig c = SaverTestConfig(120, 90);
        c.refuseWindow = true;
        EXPECT_FALSE(SaverTestCreate(&run, c));
        EXPECT_EQ(SaverCreateFailure(), SaverFailWindow);
    }
    {
        ASSERT_TRUE(SaverTestStoreText("Flag Image", install + "Flags/missing.bmp"));
        // This setting stays at 0 for the rest of the test. Only the flag path is put back below,
        // so the counting run and the failure loop both work with a fixed flag.
        ASSERT_TRUE(SaverTestStoreNumber("Flag Random", 0));
        SaverTestRun run;
        EXPECT_FALSE(SaverTestCreate(&run, SaverTestConfig(120, 90)));
        EXPECT_EQ(SaverCreateFailure(), SaverFailFlag);
        ASSERT_TRUE(SaverTestStoreText("Flag Image", flag));
    }
    long total;
    {
        SaverTestRun run;
        const long before = MemCallCount();
        ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(120, 90)));
        total = MemCallCount() - before;
    }
    std::vector<SaverFailure> seen;
    for (long n = 1; n <= total; ++n) {
        SaverTestRun run;
        ASSERT_TRUE(HeadlessInit(&run.host, [] {
            static HeadlessConfig c = SaverTestConfig(120, 90);
            return &c;
        }()));
        run.created = true;
        MemFailAt(n);
        const bool made = HeadlessCreateSaver(&run.host);
        MemFailAt(0);
        if (made) {
            // A creation can survive a failed allocation it does not notice. It must then report
            // no failed step, not one left over from an earlier round.
            EXPECT_EQ(SaverCreateFailure(), SaverFailNone) << "allocation " << n;
        } else {
            EXPECT_NE(SaverCreateFailure(), SaverFailNone) << "allocation " << n;
            EXPECT_STRNE(SaverFailureText(SaverCreateFailure()), "unknown failure");
            seen.push_back(SaverCreateFailure());
        }
    }
    // Each of these steps must be reached by at least one failing allocation. The window step is
    // missing from the list because a refused window, tested above, is what produces it.
    for (SaverFailure step :
         {SaverFailBackground, SaverFailFlag, SaverFailPole, SaverFailRenderer, SaverFailFrame}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), step), seen.end())
            << "no allocation failure stops at step " << step;
    }
}

TEST_F(SaverLife, FirstFrameHasNoTimeAndACentredBox) {
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(1024, 768)));
    ASSERT_TRUE(SaverTestFrame(&run, 5000));
    const SaverState* s = SaverGet();
    EXPECT_EQ(s->frameTime, 0.0f);
    EXPECT_EQ(s->stepFactor, 0.0f);
    EXPECT_EQ(s->boxSize, 511);
    // 513 >> 1 is 256 and, on the next line, 257 >> 1 is 128. ReflectMovesTheBoxByElapsedTime
    // starts from these two values.
    EXPECT_EQ(s->x, (1024 - 511) >> 1);
    EXPECT_EQ(s->y, (768 - 511) >> 1);
    EXPECT_EQ(s->wind.x, 0.6f);
    EXPECT_EQ(s->lastTick, 5000u);
    EXPECT_TRUE(SaverTestWindowConsistent(run.host));
}

TEST_F(SaverLife, FrameClockAndStepFactor) {
    // The step is dt * 66.66667, held to at most 1: 10 ms gives about 0.667, 15 ms just reaches 1,
    // and 200 ms would give 13.3 but stays at 1. Ticks are subtracted as unsigned 32-bit values,
    // so from 0xFFFFFF00 to 0x40 is 0x140, or 320 ms.
    struct Case {
        uint32_t last, now;
        float dt, step;
    } cases[] = {
        {5000, 5200, 0.2f, 1.0f},
        {5000, 5010, 0.01f, static_cast<float>(static_cast<double>(0.01f) * 66.66667)},
        {5000, 5015, 0.015f, 1.0f},
        {0xFFFFFF00u, 0x40u, 0.32f, 1.0f},  // the clock wrapped between the frames
        {0xFFFFFFFFu, 0x0u, 0.001f, static_cast<float>(static_cast<double>(0.001f) * 66.66667)},
    };
    for (const Case& c : cases) {
        SaverTestRun run;
        ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(160, 120)));
        // The first frame only sets the clock; the second is the one whose time is measured.
        ASSERT_TRUE(SaverTestFrame(&run, c.last));
        ASSERT_TRUE(SaverTestFrame(&run, c.now));
        EXPECT_EQ(SaverGet()->frameTime, c.dt) << c.last << " -> " << c.now;
        EXPECT_EQ(SaverGet()->stepFactor, c.step) << c.last << " -> " << c.now;
        EXPECT_EQ(SaverGet()->lastTick, c.now);
    }
}

TEST_F(SaverLife, ReflectMovesTheBoxByElapsedTime) {
    ASSERT_TRUE(SaverTestStoreNumber("Move State", 1));
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(1024, 768)));
    // This frame has no elapsed time, so the box stays at its centred start of 256, 128 and the
    // whole move comes from the next one.
    ASSERT_TRUE(SaverTestFrame(&run, 1000));
    ASSERT_TRUE(SaverTestFrame(&run, 1200));
    // 0.2 s at 110 pixels per second on each axis, right and down.
    EXPECT_EQ(SaverGet()->x, 256 + 22);
    EXPECT_EQ(SaverGet()->y, 128 + 22);
}

TEST_F(SaverLife, TallBoxIsBouncedInTheFirstFrame) {
    ASSERT_TRUE(SaverTestStoreNumber("Flag Scale", 80));
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(1024, 768)));
    const SaverState* s = SaverGet();
    EXPECT_EQ(s->boxSize, 819);
    // (768 - 819) >> 1 is -51 >> 1, and the shift rounds down to -26 where a division by two would
    // give -25.
    EXPECT_EQ(s->y, -26);
    // The box ends up at y = -52, which puts its lower edge at 767.
    ASSERT_TRUE(SaverTestFrame(&run, 1000));
    // The start extent is the whole box: the bottom rule moves it up at once.
    EXPECT_EQ(s->y, 0 - 819 + 768 - 1);
    EXPECT_TRUE(SaverTestWindowConsistent(run.host));
}

TEST_F(SaverLife, PreviewSizes) {
    ASSERT_TRUE(SaverTestStoreNumber("Move State", 1));
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(152, 112, 1024, 768)));
    const SaverState* s = SaverGet();
    EXPECT_FALSE(s->fullSize);
    EXPECT_EQ(s->displayScale, static_cast<float>(152.0 / 1024.0));
    // The box follows the width of the window, not of the desktop: 50 * 152 * 0.01f is just under
    // 76 and truncates to 75.
    EXPECT_EQ(s->boxSize, 75);
    // The speed shrinks with the display scale: 152 / 1024 is 0.1484375, which makes 10 into
    // 1.484375.
    EXPECT_EQ(s->vx, static_cast<float>(10.0 * s->displayScale));
    ASSERT_TRUE(SaverTestFrame(&run, 1000));
    EXPECT_TRUE(SaverTestWindowConsistent(run.host));
}

TEST_F(SaverLife, SleepsEveryThirdFrame) {
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(160, 120)));
    for (int i = 1; i <= 7; ++i) {
        ASSERT_TRUE(SaverTestFrame(&run, 1000 + 16 * i));
        // The integer division gives 0, 0, 1, 1, 1, 2, 2 for the seven frames: one more
        // millisecond of sleep at frames 3 and 6.
        EXPECT_EQ(run.host.sleptMs, static_cast<uint64_t>(i / 3)) << "frame " << i;
    }
}

TEST_F(SaverLife, ChangeTimerRunsOnlyWithSomethingRandomAndChangeOn) {
    struct Case {
        uint32_t change, flagRandom, moveState;
        bool timer;
    } cases[] = {
        {1, 1, 0, true}, {0, 1, 0, false}, {1, 0, 0, false}, {1, 0, 3, true}, {0, 0, 3, false}};
    for (const Case& c : cases) {
        // All three settings are written for every case, since the store is shared and a value
        // left by the previous case would decide this one.
        ASSERT_TRUE(SaverTestStoreNumber("Change", c.change));
        ASSERT_TRUE(SaverTestStoreNumber("Flag Random", c.flagRandom));
        ASSERT_TRUE(SaverTestStoreNumber("Move State", c.moveState));
        SaverTestRun run;
        HeadlessConfig cfg = SaverTestConfig(160, 120);
        cfg.logCalls = true;
        ASSERT_TRUE(SaverTestCreate(&run, cfg));
        EXPECT_EQ(run.host.timerRunning, c.timer) << c.change << c.flagRandom << c.moveState;
        // The saver's own timer value must agree with the host: it is zero exactly when no timer
        // runs.
        EXPECT_EQ(SaverGet()->changeTimer != 0, c.timer);
    }
}

TEST_F(SaverLife, ChangeZeroPicksAtStartOnlyAndNeverChanges) {
    // With a second image in the folder a change would have something to switch to, so an
    // unchanged path means something.
    const std::string other = SaverTestWriteImage(install + "Flags/two.bmp", 50, 30, 2);
    ASSERT_TRUE(SaverTestStoreNumber("Change", 0));
    SaverTestRun run;
    HeadlessConfig c = SaverTestConfig(160, 120);
    // The host may fire timers by itself here, so the zero count below shows that none was
    // started.
    c.autoTimer = true;
    ASSERT_TRUE(SaverTestCreate(&run, c));
    // pickBuffer started empty, so any file of the folder may be the start pick.
    const std::string start = SettingsGet()->flagImage;
    EXPECT_TRUE(start == flag || start == other) << start;
    // Thirty seconds of frames go well past the 20-second period seen in the first test.
    for (uint32_t t = 1000; t < 1000 + 30 * 1000; t += 500) ASSERT_TRUE(SaverTestFrame(&run, t));
    EXPECT_EQ(run.host.timersFired, 0u);
    EXPECT_EQ(std::string(SettingsGet()->flagImage), start);
}

TEST_F(SaverLife, TimerChangesEveryPeriodAndResetsTheClock) {
    SaverTestWriteImage(install + "Flags/two.bmp", 50, 30, 2);
    ASSERT_TRUE(SaverTestStoreNumber("Change Time", 4));
    SaverTestRun run;
    HeadlessConfig c = SaverTestConfig(160, 120);
    c.autoTimer = true;
    // Created at tick 1000 with a period of 4000, the timer is due at 5000, 9000 and 13000. The
    // loop includes its last tick, 13000, so the third change is still seen.
    ASSERT_TRUE(SaverTestCreate(&run, c, 1000));
    std::string last = SettingsGet()->flagImage;
    uint32_t t = 1000;
    int changes = 0;
    for (; t <= 1000 + 4000 * 3; t += 100) {
        ASSERT_TRUE(SaverTestFrame(&run, t));
        if (std::string(SettingsGet()->flagImage) != last) {
            ++changes;
            last = SettingsGet()->flagImage;
            EXPECT_EQ(SaverGet()->lastTick, t) << "the change restarts the frame clock";
        }
        EXPECT_TRUE(SaverTestWindowConsistent(run.host)) << "at " << t;
    }
    EXPECT_EQ(run.host.timersFired, 3u);
    EXPECT_EQ(changes, 3) << "two flags: every change switches";
}

TEST_F(SaverLife, EraseRepaintsTheBackgroundAndTheFlagComesBack) {
    ASSERT_TRUE(SaverTestStoreNumber("Background State", 1));
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(200, 150)));
    for (uint32_t t = 1000; t < 1300; t += 20) ASSERT_TRUE(SaverTestFrame(&run, t));
    HeadlessPost(&run.host, HeadlessEvent{HeadlessErase, 0, 0, 0});
    ASSERT_TRUE(SaverTestFrame(&run, 1300));  // the frame's pump serves the erase
    EXPECT_EQ(run.host.window.bits, run.host.surface.bits);
    // The next frame has to bring the flag back by itself, with no further request.
    ASSERT_TRUE(SaverTestFrame(&run, 1320));
    EXPECT_TRUE(SaverTestWindowConsistent(run.host));
    // A window that still showed only the background could pass for consistent, so this makes sure
    // that something was drawn over it.
    EXPECT_NE(run.host.window.bits, run.host.surface.bits);
}

TEST_F(SaverLife, InputDuringAFrameEndsTheChain) {
    const long live = MemLiveCount();
    {
        SaverTestRun run;
        ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(160, 120)));
        ASSERT_TRUE(SaverTestFrame(&run, 1000));
        // A mouse message without a change of position must not count as input.
        HeadlessPost(&run.host, HeadlessEvent{HeadlessMouseMove, 0, 0, 0});  // no movement
        ASSERT_TRUE(SaverTestFrame(&run, 1016));
        EXPECT_FALSE(run.host.destroyed);
        HeadlessPost(&run.host, HeadlessEvent{HeadlessMouseMove, 0, 3, 0});
        // The frame during which the input arrives still runs and returns true. It just posts no
        // successor, so the call after it returns false.
        ASSERT_TRUE(SaverTestFrame(&run, 1032));
        EXPECT_TRUE(run.host.destroyed);
        EXPECT_TRUE(SaverGet()->quitSeen);
        EXPECT_FALSE(run.host.framePosted);
        EXPECT_FALSE(SaverTestFrame(&run, 1048));
    }
    EXPECT_EQ(MemLiveCount(), live);
}

}  // namespace
