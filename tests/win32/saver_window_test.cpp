// SaverWindowProc in real saver windows under Wine, over the real core, registry and
// GDI: creation with the real registry, the frame chain, the change timer's condition,
// the erase request, failed creations, and release of everything after a long run.
// ctest-resource-lock: display
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "PLINT/src/Mem.h"
#include "platform/win32/scrnsave/ScreenSaver.h"
#include "saver/Saver.h"
#include "platform/win32/app/SaverWindow.h"
#include "platform/win32/gdi/GdiHost.h"
#include "tests/win32/support/SaverInstall.h"
#include "tests/win32/support/SaverWin32Support.h"

namespace {

// The saver as a preview child (it never closes on input) of a 152 x 112 host.
struct SaverUnderTest {
    // The fixture owns only the host. The child is the host's window, so destroying the host
    // destroys it too. A constructor cannot use ASSERT_TRUE, so tests that depend on the child
    // check it themselves.
    HWND parent = nullptr, child = nullptr;
    SaverUnderTest() {
        parent = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 60, 60, 152, 112, nullptr,
                                 nullptr, nullptr, nullptr);
        // The child is created on the test's own thread, so its posted frames wait in this
        // thread's queue and run only when a test dispatches them.
        child = ScrCreateWindow(GetModuleHandleA(nullptr), SaverWindowProc, ScrModePreview, parent);
    }
    ~SaverUnderTest() {
        if (IsWindow(parent)) DestroyWindow(parent);
        PumpFor(0);
    }
    // Looks without removing, so asking does not break the chain: the same message is still there
    // for frames().
    bool frameWaiting() {
        MSG m;
        return PeekMessageA(&m, child, kGdiFrameMessage, kGdiFrameMessage, PM_NOREMOVE);
    }
    // Runs n frames of the chain, each taken from the queue and dispatched.
    int frames(int n) {
        // Nothing here waits for a message. The next round succeeds only if the frame just
        // dispatched has already posted its successor, so a broken chain gives a result below n,
        // and callers compare the two.
        int done = 0;
        MSG m;
        while (done < n && PeekMessageA(&m, child, kGdiFrameMessage, kGdiFrameMessage, PM_REMOVE)) {
            DispatchMessageA(&m);
            ++done;
        }
        return done;
    }
    // Fills the whole client area with a colour that is not the background, so that a later
    // reading tells whether an erase painted over it.
    void paintRed() {
        HDC dc = GetDC(child);
        RECT r = {0, 0, 152, 112};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &r, red);
        DeleteObject(red);
    }
    // Sent rather than posted, so the window procedure has finished when this returns and its own
    // answer comes back to the test.
    LRESULT erase() {
        return SendMessageA(child, WM_ERASEBKGND, reinterpret_cast<WPARAM>(GetDC(child)), 0);
    }
    // KillTimer succeeds only for a timer that exists, so its result answers the question. Asking
    // also ends the timer: a second call on the same window gives false.
    bool timerRuns() { return KillTimer(child, kSaverChangeTimerId); }
};

// Colours are compared as 0xRRGGBB. A fully red 152 x 112 window gives 17024 against another
// colour and 0 against 0xFF0000. An empty reading also gives 0.
int CountNot(const Pixels& p, uint32_t rgb) {
    int n = 0;
    for (uint32_t c : p.rgb) n += c != rgb;
    return n;
}

// Fourteen numbers and two texts make the sixteen. Unlike the other tests, this one does not call
// plainSettings() first, so the values read back are those that creating the saver wrote.
TEST(SaverWindow, MissingSettingsKeyGetsAllSixteenDefaults) {
    SaverInstall install;
    SaverUnderTest saver;
    ASSERT_TRUE(saver.child);
    struct Number {
        const char* name;
        DWORD value;
    } numbers[] = {{"Background State", 1}, {"Bitmap Random", 0}, {"Bitmap Tile", 1},
                   {"Move State", 0},       {"Spin State", 0},    {"Move Speed", 40},
                   {"Spin Speed", 60},      {"Flag Random", 1},   {"Flag Scale", 50},
                   {"Wind Speed", 150},     {"Wind Gusty", 75},   {"Wind Random", 0},
                   {"Change", 1},           {"Change Time", 20}};
    for (const Number& n : numbers) {
        // The starting value equals none of the defaults, so a query that leaves it untouched
        // cannot pass. The "x" below does the same for the texts.
        DWORD v = 12345;
        EXPECT_TRUE(install.queryNumber(n.name, &v)) << n.name;
        EXPECT_EQ(v, n.value) << n.name;
    }
    std::string text = "x";
    EXPECT_TRUE(install.queryText("Bitmap File", &text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(install.queryText("Flag Image", &text));
    EXPECT_EQ(text, install.folder() + "Flags\\uk.bmp");
    EXPECT_TRUE(saver.frameWaiting()) << "a created saver has posted its first frame";
    EXPECT_TRUE(saver.timerRuns()) << "Flag Random and Change are on by default";
}

// A window procedure gets no pointer to the test, so the watch keeps its state in globals, which
// the test resets before it installs the watch.
WNDPROC chainOriginal;
int chainDepth, chainDeepest;
LRESULT CALLBACK ChainWatch(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m != kGdiFrameMessage) return CallWindowProcA(chainOriginal, w, m, wp, lp);
    // The depth rises before the original procedure runs and falls after it. A frame dispatched
    // from inside another would enter at depth 2, and chainDeepest would keep that 2 after both
    // had returned.
    chainDeepest = std::max(chainDeepest, ++chainDepth);
    LRESULT r = CallWindowProcA(chainOriginal, w, m, wp, lp);
    --chainDepth;
    return r;
}

TEST(SaverWindow, FrameChainHoldsExactlyOneFrameMessage) {
    SaverInstall install;
    install.plainSettings();
    SaverUnderTest saver;
    chainDepth = chainDeepest = 0;
    chainOriginal = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(saver.child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ChainWatch)));
    MSG m;
    for (int i = 0; i < 60; ++i) {
        // Each round takes one frame message out, finds no second one, and only then dispatches.
        // The next round's message can therefore only come from this dispatch, which shows that a
        // frame posts exactly one successor.
        ASSERT_TRUE(PeekMessageA(&m, saver.child, kGdiFrameMessage, kGdiFrameMessage, PM_REMOVE))
            << "frame " << i;
        EXPECT_FALSE(saver.frameWaiting()) << "a second frame message at frame " << i;
        DispatchMessageA(&m);
    }
    EXPECT_EQ(chainDeepest, 1) << "a frame never runs inside another frame";

    // A close request served by a frame's pump ends the chain at the quit request, which
    // stays in the queue for the message loop.
    PostMessageA(saver.child, WM_CLOSE, 0, 0);
    // The filter picks the frame message out past the waiting WM_CLOSE, so the close is left for
    // the pump inside the frame. That is why the window is already gone when the dispatch returns.
    ASSERT_TRUE(PeekMessageA(&m, saver.child, kGdiFrameMessage, kGdiFrameMessage, PM_REMOVE));
    DispatchMessageA(&m);
    EXPECT_FALSE(IsWindow(saver.child));
    EXPECT_TRUE(SaverGet()->quitSeen) << "the frame met the quit request";
    EXPECT_FALSE(PeekMessageA(&m, saver.child, kGdiFrameMessage, kGdiFrameMessage, PM_NOREMOVE));
    // Taking WM_QUIT out also keeps it from reaching later tests, which share this thread's queue.
    EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// The timer is expected when Change is on and at least one choice is random: a flag, background or
// wind switch of 1, Move State 3 or Spin State 5. The neighbouring values, Wander 2 and Tumble 4,
// move the flag without counting as random.
TEST(SaverWindow, ChangeTimerOnlyWhenSomethingIsRandomAndChangeIsOn) {
    struct Case {
        const char* name;
        DWORD flagRandom, bitmapRandom, windRandom, moveState, spinState, change;
        bool timer;
    } cases[] = {
        {"nothing random", 0, 0, 0, 0, 0, 1, false},
        {"flag random", 1, 0, 0, 0, 0, 1, true},
        {"flag random, Change off", 1, 0, 0, 0, 0, 0, false},
        {"background random", 0, 1, 0, 0, 0, 1, true},
        {"wind random", 0, 0, 1, 0, 0, 1, true},
        {"move Random", 0, 0, 0, 3, 0, 1, true},
        {"move Wander", 0, 0, 0, 2, 0, 1, false},
        {"spin Random", 0, 0, 0, 0, 5, 1, true},
        {"spin Tumble", 0, 0, 0, 0, 4, 1, false},
        {"everything random, Change off", 1, 1, 1, 3, 5, 0, false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh install and window, because the settings have to be in place
        // before the saver is created. Locals go in reverse order, so the saver ends before its
        // install does.
        SaverInstall install;
        install.plainSettings();
        install.setNumber("Flag Random", c.flagRandom);
        install.setNumber("Bitmap Random", c.bitmapRandom);
        install.setNumber("Wind Random", c.windRandom);
        install.setNumber("Move State", c.moveState);
        install.setNumber("Spin State", c.spinState);
        install.setNumber("Change", c.change);
        SaverUnderTest saver;
        EXPECT_TRUE(saver.frameWaiting()) << c.name;
        EXPECT_EQ(saver.timerRuns(), c.timer) << c.name;
    }
}

TEST(SaverWindow, EraseRepaintsTheBackgroundAndTheFlagReturns) {
    SaverInstall install;
    install.plainSettings();
    SaverUnderTest saver;
    // The flag must be visible before the erase, otherwise the later reading of pure background
    // would prove nothing.
    EXPECT_EQ(saver.frames(20), 20);
    EXPECT_GT(CountNot(ReadWindow(saver.child), kTestBackground), 200) << "the flag is shown";
    saver.paintRed();
    // The expected answer is 0 even though the procedure has painted the background itself.
    EXPECT_EQ(saver.erase(), 0);
    EXPECT_EQ(CountNot(ReadWindow(saver.child), kTestBackground), 0)
        << "the whole window shows the background";
    EXPECT_EQ(saver.frames(1), 1);
    Pixels after = ReadWindow(saver.child);
    EXPECT_GT(CountNot(after, kTestBackground), 200) << "the next frame shows the flag again";
    // The corner lies outside the flag, so it must still show the background while the flag is
    // back.
    EXPECT_EQ(after.at(0, 0), kTestBackground);
}

// The system's notices of the display's power state, as a window registered for them
// gets them: off slows the frames to two a second, on and dimmed bring back the display's
// rate; a notice of another setting, or one too short to hold a state, changes nothing.
TEST(SaverWindow, FramesSlowDownWhileTheDisplayIsOff) {
    SaverInstall install;
    install.plainSettings();
    SaverUnderTest saver;
    ASSERT_TRUE(saver.frameWaiting());
    const GUID display = {
        0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
    const GUID battery = {
        0xa7ad8041, 0xb45a, 0x4cae, {0x87, 0xa3, 0xee, 0xcb, 0xb4, 0x68, 0xa9, 0xe1}};
    // Data is declared as a single byte at the end of the structure, so the buffer has four more
    // to hold a whole DWORD. The state is always written in full; length is only what the notice
    // claims. Sending keeps the local buffer valid until the procedure has read it.
    auto notice = [&](const GUID& setting, DWORD state, DWORD length) {
        alignas(
            POWERBROADCAST_SETTING) unsigned char buffer[sizeof(POWERBROADCAST_SETTING) + 4] = {};
        auto* p = reinterpret_cast<POWERBROADCAST_SETTING*>(buffer);
        p->PowerSetting = setting;
        p->DataLength = length;
        std::memcpy(p->Data, &state, sizeof state);
        SendMessageA(saver.child, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
                     reinterpret_cast<LPARAM>(p));
    };
    // Milliseconds that n frames of the chain take, each posted after its wait.
    auto msFor = [&](int n) {
        // frames() never waits between messages, so the time measured is spent inside the
        // dispatched frames. The unsigned subtraction stays right when the tick count wraps.
        const DWORD start = GetTickCount();
        EXPECT_EQ(saver.frames(n), n);
        return static_cast<int>(GetTickCount() - start);
    };
    struct Case {
        const char* name;
        const GUID* setting;
        DWORD state, length;
        bool slow;
    };
    // The order matters, as each case starts from the rate the one before left. The last two carry
    // state 0, the value that means off, while the display is at full rate, so wrongly obeying
    // either would show as slow frames.
    const Case cases[] = {
        {"off", &display, 0, 4, true},
        {"on", &display, 1, 4, false},
        {"off again", &display, 0, 4, true},
        {"dimmed", &display, 2, 4, false},
        {"another setting", &battery, 0, 4, false},
        {"too short", &display, 0, 2, false},
    };
    for (const Case& c : cases) {
        notice(*c.setting, c.state, c.length);
        msFor(1);  // the frame whose post waited by the rule before
        if (c.slow) {
            // Three frames at two a second take about 1500 ms, so 1300 leaves some room for
            // timing. Twelve such frames would take about 6000 ms, far over the 900 allowed below.
            EXPECT_GE(msFor(3), 1300) << c.name;
        } else {
            // Twelve frames at any display's rate, with room for a loaded machine.
            EXPECT_LT(msFor(12), 900) << c.name;
        }
    }
}

// The two cases fail at different points: without the install folder not even the background is
// there to draw, while a missing flag file leaves the background usable.
TEST(SaverWindow, FailedCreationShowsWhatWasMadeAndPostsNoFrame) {
    struct Case {
        const char* name;
        bool removeInstall;
        const char* flagImage;
        bool backgroundShown;
    } cases[] = {
        {"no install folder", true, nullptr, false},
        {"flag file missing", false, "none.bmp", true},
    };
    for (const Case& c : cases) {
        SaverInstall install;
        install.plainSettings();
        // Only the path is set and addFlag() is not called, so the setting names a file that does
        // not exist.
        if (c.flagImage) install.setText("Flag Image", install.flag(c.flagImage));
        if (c.removeInstall) install.removeInstallPath();
        SaverUnderTest saver;
        ASSERT_TRUE(IsWindow(saver.child)) << c.name << ": the window stays";
        EXPECT_FALSE(saver.frameWaiting()) << c.name;
        EXPECT_FALSE(saver.timerRuns()) << c.name;
        saver.paintRed();
        EXPECT_EQ(saver.erase(), 0) << c.name;
        Pixels p = ReadWindow(saver.child);
        // With a background the erase must cover all the red. Without one it must leave every red
        // pixel, which tells an erase that drew nothing from one that drew something else.
        if (c.backgroundShown)
            EXPECT_EQ(CountNot(p, kTestBackground), 0) << c.name;
        else
            EXPECT_EQ(CountNot(p, 0xFF0000), 0) << c.name << ": nothing to draw";
    }
}

TEST(SaverWindow, LongRunWithChangesLeavesNothingBehind) {
    SaverInstall install;
    install.plainSettings();
    install.addFlag("second.bmp");
    install.addFlag("third.bmp");
    install.setNumber("Flag Random", 1);
    install.setNumber("Move State", 3);
    install.setNumber("Spin State", 5);
    install.setNumber("Wind Random", 1);
    install.setNumber("Change", 1);
    install.setNumber("Change Time", 3600);  // changes come from the test
    // Splits the frames evenly around the changes: cycle(20, 1) runs 10 frames, one change, then
    // 10 more. The timer message is sent, so each change is complete before the next frames run.
    auto cycle = [](int frames, int changes) {
        SaverUnderTest saver;
        for (int c = 0; c <= changes; ++c) {
            EXPECT_EQ(saver.frames(frames / (changes + 1)), frames / (changes + 1));
            if (c < changes) SendMessageA(saver.child, WM_TIMER, kSaverChangeTimerId, 0);
        }
        EXPECT_TRUE(saver.frameWaiting());
    };
    cycle(20, 1);  // the first run makes the system's own lasting objects
    PumpFor(0);
    // The baseline is taken with the first saver gone but the install still alive, the same state
    // as at the final counts, so the two can be compared for exact equality.
    const long gdiBefore = GdiObjectCount(), memBefore = MemLiveCount();
    ASSERT_GT(gdiBefore, 0);
    {
        // The inner block destroys the saver before the final counts. Inside it, four rounds of
        // 125 make 500 frames with three changes between them.
        SaverUnderTest saver;
        EXPECT_GT(MemLiveCount(), memBefore);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(saver.frames(125), 125);
            if (c < 3) SendMessageA(saver.child, WM_TIMER, kSaverChangeTimerId, 0);
        }
    }
    PumpFor(0);
    EXPECT_EQ(GdiObjectCount(), gdiBefore);
    EXPECT_EQ(MemLiveCount(), memBefore);
}

}  // namespace
