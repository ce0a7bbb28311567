// The GDI host in a real saver window: the window DC and memory surface, DIB transfers
// in the Bitmap layout (24-bit, bottom row first, padded rows), the desktop snapshot,
// the change timer, the pump's quit rule, and release of every GDI object.
// ctest-resource-lock: display
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "PLINT/src/Mem.h"
#include "platform/win32/scrnsave/ScreenSaver.h"
#include "saver/Saver.h"
#include "platform/win32/gdi/GdiHost.h"
#include "tests/win32/support/SaverWin32Support.h"

namespace {

// A Bitmap record over a vector, in the engine's layout; the engine's own allocator
// is not what is under test here.
struct TestBitmap {
    Bitmap b = {};
    std::vector<uint8_t> bits;
    std::vector<uint8_t*> lines;
    TestBitmap(int w, int h) {
        b.width = w;
        b.height = h;
        b.depth = 24;
        b.pitch = (3 * w + 3) & ~3;
        bits.assign(static_cast<size_t>(b.pitch) * h, 0);
        b.bits = bits.data();
        b.bitsSize = static_cast<int32_t>(bits.size());
        for (int i = 0; i < h; ++i) lines.push_back(b.bits + static_cast<size_t>(i) * b.pitch);
        b.lines = lines.data();
    }
    // row counted from the bottom
    uint32_t get(int x, int row) const {
        const uint8_t* p = b.lines[row] + 3 * x;
        return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    void set(int x, int row, uint32_t rgb) {
        uint8_t* p = b.lines[row] + 3 * x;
        p[0] = rgb & 255;
        p[1] = (rgb >> 8) & 255;
        p[2] = (rgb >> 16) & 255;
    }
    void pattern(uint32_t salt) {
        for (int row = 0; row < b.height; ++row)
            for (int x = 0; x < b.width; ++x)
                set(x, row,
                    ((x * 7 + salt) & 255) << 16 | ((row * 5) & 255) << 8 | ((x + row) & 255));
    }
};

std::vector<UINT> timerIds;
LRESULT CALLBACK HostTestProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_ERASEBKGND) return 1;
    if (m == WM_TIMER) timerIds.push_back(static_cast<UINT>(wp));
    return DefScreenSaverProc(w, m, wp, lp);
}

// A preview-mode saver window (child, never closes on input) of an odd size, so that
// DIB rows carry padding, inside a top-level host.
struct HostWindow {
    static constexpr int kW = 153, kH = 111;
    HWND parent = nullptr, child = nullptr;
    SaverHost* host = nullptr;
    HostWindow(int x, int y, bool shown) {
        parent = CreateWindowExA(0, "STATIC", "", WS_POPUP | (shown ? WS_VISIBLE : 0), x, y, kW, kH,
                                 nullptr, nullptr, nullptr, nullptr);
        child = ScrCreateWindow(GetModuleHandleA(nullptr), HostTestProc, ScrModePreview, parent);
        host = GdiHostAttach(child);
        PumpFor(50);
    }
    ~HostWindow() {
        host->releaseSurface(host->context);
        host->releaseWindow(host->context);
        if (IsWindow(parent)) DestroyWindow(parent);
        PumpFor(0);
    }
    void makeSurface() {
        ASSERT_TRUE(host->acquireWindow(host->context));
        host->createSurface(host->context, kW, kH);
    }
};

TEST(SaverGdiHost, SizesAreClientAndVirtualScreen) {
    HostWindow hw(40, 40, true);
    int32_t w = 0, h = 0;
    hw.host->windowSize(hw.host->context, &w, &h);
    EXPECT_EQ(w, HostWindow::kW);
    EXPECT_EQ(h, HostWindow::kH);
    hw.host->desktopSize(hw.host->context, &w, &h);
    EXPECT_EQ(w, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(h, GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

TEST(SaverGdiHost, SurfaceAndFrameReachTheWindowPixelExact) {
    HostWindow hw(40, 40, true);
    hw.makeSurface();
    GdiHostView view = GdiHostInspect();
    EXPECT_EQ(view.windowDC, GetDC(hw.child)) << "the private DC is kept";

    TestBitmap background(HostWindow::kW, HostWindow::kH);
    background.pattern(0);
    hw.host->surfaceFromBitmap(hw.host->context, &background.b);
    hw.host->copySurface(hw.host->context, 0, 0, HostWindow::kW, HostWindow::kH);
    Pixels shown = ReadWindow(hw.child);
    int wrong = 0;
    for (int y = 0; y < HostWindow::kH; ++y)
        for (int x = 0; x < HostWindow::kW; ++x)
            wrong += shown.at(x, y) != background.get(x, HostWindow::kH - 1 - y);
    EXPECT_EQ(wrong, 0) << "window row y shows background row H-1-y";

    // A frame part: destination (left, top, w, h), source column srcX and row srcY
    // counted from the bottom of the frame bitmap.
    TestBitmap frame(37, 37);
    frame.pattern(91);
    const int left = 5, top = 7, w = 10, h = 12, srcX = 3, srcY = 4;
    hw.host->showFrame(hw.host->context, left, top, w, h, srcX, srcY, &frame.b, nullptr);
    shown = ReadWindow(hw.child);
    wrong = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            wrong += shown.at(left + i, top + j) != frame.get(srcX + i, srcY + (h - 1 - j));
    EXPECT_EQ(wrong, 0) << "the destination's bottom row is frame row srcY";
    EXPECT_EQ(shown.at(left + w, top), background.get(left + w, HostWindow::kH - 1 - top))
        << "nothing beyond the destination";

    // A strip from the surface repairs exactly its rectangle.
    hw.host->copySurface(hw.host->context, left, top, 4, h);
    shown = ReadWindow(hw.child);
    EXPECT_EQ(shown.at(left + 3, top + 2), background.get(left + 3, HostWindow::kH - 1 - top - 2));
    EXPECT_EQ(shown.at(left + 4, top + 2), frame.get(srcX + 4, srcY + h - 1 - 2));
}

// A frame block shows exactly its part inside the frame bitmap, row for row, wherever it
// is clipped, and the same when there is no memory to widen it to 32-bit pixels first.
TEST(SaverGdiHost, FrameBlocksShowTheirPartInsideTheFrame) {
    HostWindow hw(40, 40, true);
    hw.makeSurface();
    TestBitmap background(HostWindow::kW, HostWindow::kH);
    background.pattern(0);
    hw.host->surfaceFromBitmap(hw.host->context, &background.b);
    TestBitmap frame(37, 29);
    frame.pattern(91);
    const struct Case {
        const char* name;
        int left, top, w, h, srcX, srcY;
        bool noMemory;
    } cases[] = {
        // First, while the host has no block yet, so that the allocation is made here.
        {"no memory for the block", 5, 40, 12, 9, 20, 10, true},
        {"inside", 5, 7, 10, 12, 3, 4, false},
        {"past the frame's right", 60, 10, 20, 8, 30, 2, false},
        {"past the frame's top", 20, 30, 6, 10, 5, 25, false},
        {"before its left and bottom", 70, 60, 8, 8, -3, -2, false},
        {"the whole frame", 100, 50, 37, 29, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hw.host->copySurface(hw.host->context, 0, 0, HostWindow::kW, HostWindow::kH);
        if (c.noMemory) MemFailAt(1);
        hw.host->showFrame(hw.host->context, c.left, c.top, c.w, c.h, c.srcX, c.srcY, &frame.b,
                           nullptr);
        MemFailAt(0);
        const Pixels shown = ReadWindow(hw.child);
        int wrong = 0;
        for (int y = 0; y < HostWindow::kH; ++y)
            for (int x = 0; x < HostWindow::kW; ++x) {
                // Window row top + j shows frame row srcY + h - 1 - j (from the bottom).
                const int fx = c.srcX + (x - c.left), row = c.srcY + c.h - 1 - (y - c.top);
                const bool inBlock = x >= c.left && x < c.left + c.w && y >= c.top &&
                                     y < c.top + c.h;
                const bool inFrame = fx >= 0 && fx < frame.b.width && row >= 0 &&
                                     row < frame.b.height;
                const uint32_t expected = inBlock && inFrame
                                              ? frame.get(fx, row)
                                              : background.get(x, HostWindow::kH - 1 - y);
                wrong += shown.at(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(SaverGdiHost, DesktopSnapshotFullSizeAndShrunk) {
    HWND desktop = ShowQuadrantDesktop();
    // The saver's window straddles the middle of the screen; its host is not shown, so
    // the screen there shows the desktop picture, as it does before a saver paints.
    const int sx = GetSystemMetrics(SM_CXVIRTUALSCREEN) / 2 - 60;
    const int sy = GetSystemMetrics(SM_CYVIRTUALSCREEN) / 2 - 50;
    HostWindow hw(sx, sy, false);
    hw.makeSurface();
    TestBitmap background(HostWindow::kW, HostWindow::kH);

    hw.host->snapshotDesktop(hw.host->context, true, &background.b);
    int wrong = 0;
    for (int y = 0; y < HostWindow::kH; ++y)
        for (int x = 0; x < HostWindow::kW; ++x)
            wrong += background.get(x, HostWindow::kH - 1 - y) != QuadrantColourAt(sx + x, sy + y);
    EXPECT_EQ(wrong, 0) << "1:1 copy of the window's own area of the screen";

    background.pattern(3);
    hw.host->snapshotDesktop(hw.host->context, false, &background.b);
    // The whole screen shrunk into the window: each quadrant fills a quarter, give or
    // take the dropped rows and columns at the seams.
    const int W = HostWindow::kW, Hh = HostWindow::kH;
    struct Probe {
        int x, y, quadrant;
    } probes[] = {{2, 2, 0},
                  {W / 2 - 3, Hh / 2 - 3, 0},
                  {W / 2 + 3, 2, 1},
                  {W - 1, Hh / 2 - 3, 1},
                  {2, Hh / 2 + 3, 2},
                  {W / 2 - 3, Hh - 1, 2},
                  {W / 2 + 3, Hh / 2 + 3, 3},
                  {W - 1, Hh - 1, 3}};
    for (const Probe& p : probes)
        EXPECT_EQ(background.get(p.x, Hh - 1 - p.y), kQuadrant[p.quadrant]) << p.x << "," << p.y;
    DestroyWindow(desktop);
}

TEST(SaverGdiHost, ChangeTimerIsIdentifierOneUntilStopped) {
    HostWindow hw(40, 40, true);
    timerIds.clear();
    uintptr_t id = hw.host->startTimer(hw.host->context, 30);
    EXPECT_EQ(id, kSaverChangeTimerId);
    for (int i = 0; i < 100 && timerIds.empty(); ++i) PumpFor(10);
    ASSERT_FALSE(timerIds.empty());
    EXPECT_EQ(timerIds[0], kSaverChangeTimerId);
    hw.host->stopTimer(hw.host->context, id);
    hw.host->stopTimer(hw.host->context, 0);
    PumpFor(0);
    timerIds.clear();
    PumpFor(150);
    EXPECT_TRUE(timerIds.empty()) << "no timer messages after stopTimer";
}

TEST(SaverGdiHost, PumpServesTheWindowAndPutsTheQuitRequestBack) {
    HostWindow hw(40, 40, true);
    MSG msg;
    hw.host->postFrame(hw.host->context);
    EXPECT_TRUE(PeekMessageA(&msg, hw.child, kGdiFrameMessage, kGdiFrameMessage, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&msg, hw.child, kGdiFrameMessage, kGdiFrameMessage, PM_NOREMOVE));

    timerIds.clear();
    PostMessageA(hw.child, WM_TIMER, 77, 0);
    EXPECT_FALSE(hw.host->pumpMessages(hw.host->context));
    EXPECT_EQ(timerIds, std::vector<UINT>{77}) << "waiting messages are dispatched";

    PostQuitMessage(5);
    EXPECT_TRUE(hw.host->pumpMessages(hw.host->context));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "posted again";
    EXPECT_EQ(msg.wParam, 5u);

    // A close request dispatched by the pump destroys the window, whose destruction
    // posts the quit request: the pump must still see it.
    PostMessageA(hw.child, WM_CLOSE, 0, 0);
    EXPECT_TRUE(hw.host->pumpMessages(hw.host->context));
    EXPECT_FALSE(IsWindow(hw.child));
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(SaverGdiHost, ReleaseLeavesNoGdiObject) {
    HostWindow hw(40, 40, true);
    // What is never made is released harmlessly.
    hw.host->releaseSurface(hw.host->context);
    hw.host->releaseWindow(hw.host->context);
    long before = GdiObjectCount();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 3; ++round) {
        hw.makeSurface();
        GdiHostView view = GdiHostInspect();
        EXPECT_EQ(GetObjectType(view.memoryDC), static_cast<DWORD>(OBJ_MEMDC));
        EXPECT_EQ(GetObjectType(view.memoryBitmap), static_cast<DWORD>(OBJ_BITMAP));
        EXPECT_GT(GdiObjectCount(), before);
        hw.host->releaseSurface(hw.host->context);
        hw.host->releaseWindow(hw.host->context);
        EXPECT_EQ(GetObjectType(view.memoryDC), 0u);
        EXPECT_EQ(GetObjectType(view.memoryBitmap), 0u);
        EXPECT_EQ(GdiObjectCount(), before) << "round " << round;
    }
}

// The core's rest, which the paced host takes in its wait before the next post, is never
// lost, also when the frame is so late that no wait is left: the post comes a whole rest
// after the rest was asked for.
TEST(SaverGdiHost, RestIsTakenBeforeALatePost) {
    HostWindow hw(40, 40, true);
    MSG msg;
    auto nowMs = [] {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    };
    hw.host->postFrame(hw.host->context);  // the first frame: at once
    Sleep(200);                            // late by more than any display's period
    constexpr uint32_t kRestMs = 30;
    const double asked = nowMs();
    hw.host->sleepMs(hw.host->context, kRestMs);
    hw.host->postFrame(hw.host->context);
    // (A millisecond's grace for a timer that rounds its due time to its own tick: a lost
    // rest would post at once.)
    EXPECT_GE(nowMs() - asked, kRestMs - 1);
    while (PeekMessageA(&msg, hw.child, kGdiFrameMessage, kGdiFrameMessage, PM_REMOVE)) {
    }
}

// Frames are held back to one a refresh period, never in a burst: the wait before each
// post on a clock of ticks, one frame every 100 ticks.
TEST(SaverGdiHost, PacingHoldsFramesToOneAPeriod) {
    struct Step {
        int64_t now;
        int64_t wait;  // before the post
        int64_t due;   // the frame's time afterwards
    };
    const Step steps[] = {
        {1000, 0, 1000},   // the first frame goes at once
        {1030, 70, 1100},  // a quick frame waits for the period
        {1100, 100, 1200},
        {1250, 50, 1300},  // late by half a period: it keeps the beat
        {1300, 100, 1400},
        {1650, 0, 1650},  // late by more than a period: at once, counting from now
        {1660, 90, 1750},
        {1750, 100, 1850},
    };
    int64_t due = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(GdiPaceWait(s.now, 100, &due), s.wait) << "at " << s.now;
        EXPECT_EQ(due, s.due) << "at " << s.now;
    }
}

}  // namespace
