// Whole saver frames on the plain path and on the best one, in the Windows build: the
// partial restores and depth clears of the fast paths (compiled by mingw-w64) must leave
// the frame bitmap and the depth buffer that the whole ones leave, frame after frame.
// The frames run on a scripted clock through a host that keeps everything in memory; the
// settings come from the real registry.
// Its scenes install into the one "Wavory" key, as every SaverInstall test does, which
// all hold this lock:
// ctest-resource-lock: display
#include <gtest/gtest.h>

#include <vector>

#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Rndr.h"
#include "saver/Saver.h"
#include "tests/native/support/FrameDigest.h"
#include "tests/win32/support/SaverInstall.h"

namespace {

// A desktop with a different colour in every pixel, so that a background copied from
// the wrong place shows.
void PatternDesktop(void*, bool, Bitmap* background) {
    for (int32_t y = 0; y < background->height; ++y)
        for (int32_t x = 0; x < background->width; ++x) {
            uint8_t* p = background->lines[y] + 3 * x;
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(x + y * 5);
            p[2] = static_cast<uint8_t>(x * y);
        }
}

struct ScriptedHost {
    SaverHost host{};
    uint32_t now = 1000;
    ScriptedHost() {
        host.context = this;
        host.windowSize = [](void*, int32_t* w, int32_t* h) {
            *w = 320;
            *h = 240;
        };
        host.desktopSize = host.windowSize;
        host.acquireWindow = [](void*) { return true; };
        host.createSurface = [](void*, int32_t, int32_t) {};
        host.snapshotDesktop = PatternDesktop;
        host.surfaceFromBitmap = [](void*, const Bitmap*) {};
        host.showFrame = [](void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            const Bitmap*, const MarksParts*) {};
        host.copySurface = [](void*, int32_t, int32_t, int32_t, int32_t) {};
        host.tickCount = [](void* c) { return static_cast<ScriptedHost*>(c)->now; };
        host.sleepMs = [](void*, uint32_t) {};
        host.startTimer = [](void*, uint32_t) { return uintptr_t{0}; };
        host.stopTimer = [](void*, uintptr_t) {};
        host.pumpMessages = [](void*) { return false; };
        host.postFrame = [](void*) {};
        host.releaseSurface = [](void*) {};
        host.releaseWindow = [](void*) {};
    }
};

TEST(FramePathsWin32, PartialRestoresAndClearsLeaveWhatWholeOnesLeave) {
    if (CpuBestPath() == kCpuPathPlain) GTEST_SKIP() << "this processor has only the plain path";
    SaverInstall install;
    install.addFlag("uk.bmp");
    install.plainSettings();
    install.setNumber("Background State", 1);  // the patterned desktop
    install.setNumber("Spin Speed", 0);
    install.setNumber("Move Speed", 1);
    struct Case {
        DWORD move, spin, scale;
    } cases[] = {{0, 4, 50}, {1, 4, 50}, {0, 4, 110}};
    const CpuPath before = CpuGetPath();
    for (const Case& c : cases) {
        install.setNumber("Move State", c.move);
        install.setNumber("Spin State", c.spin);
        install.setNumber("Flag Scale", c.scale);
        std::vector<uint64_t> digests[2];
        for (int run = 0; run < 2; ++run) {
            CpuSetPath(run == 0 ? kCpuPathPlain : CpuBestPath());
            ScriptedHost host;
            ASSERT_TRUE(SaverCreate(&host.host));
            SaverState* s = SaverGet();
            ASSERT_TRUE(FrameFillUndefined(s));
            for (int k = 0; k < 200; ++k) {
                host.now += 16 + k % 3;
                SaverFrame();
                digests[run].push_back(FrameDigest(s));
            }
            SaverDestroy();
        }
        CpuSetPath(before);
        for (size_t k = 0; k < digests[0].size(); ++k)
            ASSERT_EQ(digests[0][k], digests[1][k]) << "move " << c.move << " spin " << c.spin
                                                    << " scale " << c.scale << " frame " << k;
    }
}

}  // namespace
