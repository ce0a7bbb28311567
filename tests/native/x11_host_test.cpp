// The X11 host's paced loop on a real X server (a private Xvfb the test starts; skipped
// where Xvfb cannot run): the two frames it composes ahead of their time after each
// frame composed on time read those times as the clock, and reach the window only once
// each has come, in its own period. The core is the real saver, in a test window of our
// own (as --window-id draws), watched through its callbacks and through two more
// connections. And the core's rests, which the paced loop takes in its waits, are still
// taken when a core that falls behind leaves nothing to wait for. A window nobody can see
// gets a few frames a second until it can be seen again.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "PLINT/src/Plat.h"
#include "platform/posix/x11/X11Host.h"
#include "saver/Host.h"
#include "saver/Saver.h"
#include "tests/native/support/PrivateXServer.h"
#include "tests/native/support/SaverTestEnv.h"

namespace {

constexpr int32_t kFps = 10;
constexpr int32_t kPeriodMs = 1000 / kFps;
constexpr int kFrames = 15;
// The last frames may still wait when the run ends (the signal below comes from the last
// one's call), and then go out at once: what the window shows of them says nothing.
constexpr int kUnsettled = 3;

struct Shown {
    uint32_t tick;   // the clock the core read for the frame
    int64_t realMs;  // the monotonic clock when the frame was handed to the host
    bool ahead;      // tick later than realMs: composed ahead of its time
    // Its block is not the frame before's, so the window shows whether it has come. (A
    // frame composed late has its successor's time close to its own, and on a loaded
    // machine a small flag may not move a pixel in between.)
    bool distinct;
    bool onWindowAtOnce;  // the window showed the frame's block right after the call
    bool read;            // the window could be read then
};

struct Block {
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top
};

struct Watch {
    SaverHost original;  // the host's own callbacks
    Display* peek;       // our own connection to the server
    Window window;
    uint32_t lastTick;
    std::vector<Shown> frames;
    Block previous;
};
Watch watch;

// The frames composed ahead that wait for their times, as the loop's thread left them,
// and what the looker found of each.
struct Waiting {
    size_t index;  // in watch.frames
    Block block;
    int64_t dueMs;  // its time on NowMs
};
struct Held {
    std::mutex mutex;
    std::vector<Waiting> waiting;
    std::vector<bool> shownInTime;  // per frame: a look in its period found it on the window
};
Held held;

int64_t NowNs() { return static_cast<int64_t>(PlatMonotonicNs()); }
int64_t NowMs() { return NowNs() / 1000000; }

uint32_t WatchTick(void* context) {
    watch.lastTick = watch.original.tickCount(context);
    return watch.lastTick;
}

Block BlockOf(int32_t left, int32_t top, int32_t width, int32_t height, int32_t srcX, int32_t srcY,
              const Bitmap* frame) {
    Block b{left, top, width, height, {}};
    b.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t i = 0; i < height; ++i) {
        // srcY counts from the bottom: the block's top row is frame row srcY + height - 1.
        const uint8_t* p = frame->lines[srcY + height - 1 - i] + 3 * srcX;
        for (int32_t j = 0; j < width; ++j, p += 3)
            b.pixels.push_back(static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
    }
    return b;
}

// Whether the window shows the block now, as the server has it; read: whether it could
// be read at all.
bool WindowShows(Display* display, const Block& b, bool* read) {
    XImage* image = XGetImage(display, watch.window, b.left, b.top, static_cast<unsigned>(b.width),
                              static_cast<unsigned>(b.height), AllPlanes, ZPixmap);
    *read = image != nullptr;
    if (!image) return false;
    bool same = true;
    for (int32_t i = 0; i < b.height && same; ++i)
        for (int32_t j = 0; j < b.width && same; ++j)
            same = (XGetPixel(image, j, i) & 0xffffff) == b.pixels[i * b.width + j];
    XDestroyImage(image);
    return same;
}

// Looks at the window from another connection while frames wait, until done: counts the
// looks answered before a waiting frame's time, and those that found it shown; and notes
// the frames that a look within their own period found shown (the next frame's time
// ends it).
void LookWhileHeld(const std::atomic<bool>* done, int* early, int* shownEarly) {
    Display* look = XOpenDisplay(nullptr);
    if (!look) return;
    while (!*done) {
        std::vector<Waiting> waiting;
        {
            const std::lock_guard<std::mutex> lock(held.mutex);
            waiting = held.waiting;
        }
        for (const Waiting& w : waiting) {
            const int64_t before = NowMs();
            if (before >= w.dueMs + kPeriodMs) continue;
            bool read = false;
            const bool shows = WindowShows(look, w.block, &read);
            const int64_t after = NowMs();
            if (!read) continue;
            // Only a look wholly before the frame's time, or wholly inside its period, says
            // anything.
            if (after < w.dueMs) {
                ++*early;
                if (shows) ++*shownEarly;
            } else if (before >= w.dueMs && after < w.dueMs + kPeriodMs && shows) {
                const std::lock_guard<std::mutex> lock(held.mutex);
                held.shownInTime[w.index] = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    XCloseDisplay(look);
}

void WatchShow(void* context, int32_t left, int32_t top, int32_t width, int32_t height,
               int32_t srcX, int32_t srcY, const Bitmap* frame, const MarksParts* parts) {
    watch.original.showFrame(context, left, top, width, height, srcX, srcY, frame, parts);
    Shown shown{};
    shown.tick = watch.lastTick;
    shown.realMs = NowMs();
    shown.ahead = static_cast<int32_t>(shown.tick - static_cast<uint32_t>(shown.realMs)) > 0;
    Block block = BlockOf(left, top, width, height, srcX, srcY, frame);
    const Block& before = watch.previous;
    shown.distinct = block.left != before.left || block.top != before.top ||
                     block.width != before.width || block.height != before.height ||
                     block.pixels != before.pixels;
    watch.previous = std::move(block);
    shown.onWindowAtOnce = WindowShows(watch.peek, watch.previous, &shown.read);
    watch.frames.push_back(shown);
    // (The unsettled frames' requests go out with the ending that the signal below starts.)
    if (shown.ahead && shown.distinct && watch.frames.size() <= kFrames - kUnsettled) {
        const std::lock_guard<std::mutex> lock(held.mutex);
        const int64_t due =
            shown.realMs + static_cast<int32_t>(shown.tick - static_cast<uint32_t>(shown.realMs));
        held.waiting.push_back(Waiting{watch.frames.size() - 1, watch.previous, due});
    }
    // Ends the run from inside it, where the host's handler is in place.
    if (static_cast<int>(watch.frames.size()) == kFrames) raise(SIGTERM);
}

bool WatchCreate(SaverHost* host, void*) {
    watch.original = *host;
    host->tickCount = WatchTick;
    host->showFrame = WatchShow;
    SaverCreate(host);
    return true;
}

TEST(X11Host, FramesComposedAheadReadTheirTimeAndWaitForIt) {
    XInitThreads();  // Xlib from three threads, each on its own connections
    PrivateXServer server;
    if (!server.display()) GTEST_SKIP() << "no private Xvfb could be started";
    // The host opens the display the environment names.
    ASSERT_EQ(setenv("DISPLAY", server.name().c_str(), 1), 0);
    watch = Watch{};
    watch.peek = server.display();
    held.waiting.clear();
    held.shownInTime.assign(kFrames, false);
    const std::string install = SaverTestFreshInstall();
    ASSERT_TRUE(SaverTestStoreText("Flag Image",
                                   SaverTestWriteImage(install + "Flags/one.bmp", 64, 40, 3)));
    ASSERT_TRUE(SaverTestStoreNumber("Background State", 0));
    ASSERT_TRUE(SaverTestStoreNumber("Flag Random", 0));

    const int screen = DefaultScreen(watch.peek);
    watch.window = XCreateSimpleWindow(watch.peek, RootWindow(watch.peek, screen), 0, 0, 200, 150,
                                       0, 0, BlackPixel(watch.peek, screen));
    XMapWindow(watch.peek, watch.window);
    XSync(watch.peek, False);

    X11Config config{};
    config.windowId = watch.window;
    config.fps = kFps;
    config.out = stdout;
    config.err = stderr;
    config.createCore = WatchCreate;
    int status = -1;
    std::atomic<bool> done{false};
    int early = 0, shownEarly = 0;
    std::thread looker(LookWhileHeld, &done, &early, &shownEarly);
    std::thread run([&] { status = X11Run(config); });
    run.join();
    done = true;
    looker.join();
    EXPECT_EQ(status, 0);
    XDestroyWindow(watch.peek, watch.window);

    ASSERT_EQ(static_cast<int>(watch.frames.size()), kFrames);
    const int32_t period = kPeriodMs;
    int ahead = 0, distinct = 0;
    for (size_t i = 0; i < watch.frames.size(); ++i) {
        const Shown& f = watch.frames[i];
        SCOPED_TRACE(::testing::Message() << "frame " << i);
        if (!f.ahead) continue;
        ++ahead;
        const bool settled = static_cast<int>(i) < kFrames - kUnsettled;
        // Its calls have not gone out: the window shows what was there before. In its
        // own period it shows the frame.
        if (f.distinct) {
            ++distinct;
            EXPECT_TRUE(f.read) << "the window could not be read";
            EXPECT_FALSE(f.onWindowAtOnce);
            if (settled) {
                EXPECT_TRUE(held.shownInTime[i]);
            }
        }
        // It follows a frame composed on time, or the first frame composed ahead after
        // one; the second's clock is a period after the first's (deadlines are seconds in
        // double, the clock whole milliseconds).
        ASSERT_GT(i, 0u);
        const Shown& before = watch.frames[i - 1];
        if (before.ahead) {
            ASSERT_GT(i, 1u);
            EXPECT_FALSE(watch.frames[i - 2].ahead);
            EXPECT_NEAR(static_cast<int32_t>(f.tick - before.tick), period, 1);
        }
        // The first of a round's two is three periods after the first of the round
        // before (the deadlines run on, a period apart).
        const auto firstOfRound = [](size_t k) {
            return k >= 1 && watch.frames[k].ahead && !watch.frames[k - 1].ahead;
        };
        if (i >= 4 && firstOfRound(i) && firstOfRound(i - 3)) {
            EXPECT_NEAR(static_cast<int32_t>(f.tick - watch.frames[i - 3].tick), 3 * period, 1);
        }
    }
    // Two frames in three, unless the machine fell behind; and most show they wait.
    EXPECT_GE(ahead, 2 * kFrames / 3 - 3);
    EXPECT_GE(distinct, ahead / 2);
    // While they waited, the window never showed them.
    EXPECT_GT(early, 0);
    EXPECT_EQ(shownEarly, 0);
}

// A core that falls behind: each frame's showing takes longer than a period, so no time
// is left to wait for when a frame is done, and the core's rests are watched.
struct Behind {
    SaverHost original;
    int frames;
    std::vector<int64_t> restAskedNs;  // when the core asked for a rest
    std::vector<int64_t> nextFrameNs;  // when the frame after it began (its clock read)
};
Behind behind;

uint32_t BehindTick(void* context) {
    if (behind.nextFrameNs.size() < behind.restAskedNs.size())
        behind.nextFrameNs.push_back(NowNs());
    return behind.original.tickCount(context);
}

void BehindSleep(void* context, uint32_t ms) {
    behind.restAskedNs.push_back(NowNs());
    behind.original.sleepMs(context, ms);
}

void BehindShow(void* context, int32_t left, int32_t top, int32_t width, int32_t height,
                int32_t srcX, int32_t srcY, const Bitmap* frame, const MarksParts* parts) {
    behind.original.showFrame(context, left, top, width, height, srcX, srcY, frame, parts);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs + kPeriodMs / 2));
    if (++behind.frames == 10) raise(SIGTERM);
}

bool BehindCreate(SaverHost* host, void*) {
    behind.original = *host;
    host->tickCount = BehindTick;
    host->sleepMs = BehindSleep;
    host->showFrame = BehindShow;
    SaverCreate(host);
    return true;
}

// The rest the paced loop takes in its wait for the next frame is never lost, also when
// that wait is over before it begins: the next frame begins a whole rest after it was
// asked for.
TEST(X11Host, RestsAreTakenWhenNoWaitIsLeft) {
    PrivateXServer server;
    if (!server.display()) GTEST_SKIP() << "no private Xvfb could be started";
    ASSERT_EQ(setenv("DISPLAY", server.name().c_str(), 1), 0);
    behind = Behind{};
    const std::string install = SaverTestFreshInstall();
    ASSERT_TRUE(SaverTestStoreText("Flag Image",
                                   SaverTestWriteImage(install + "Flags/one.bmp", 64, 40, 3)));
    ASSERT_TRUE(SaverTestStoreNumber("Background State", 0));
    Display* display = server.display();
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150,
                                              0, 0, BlackPixel(display, 0));
    XMapWindow(display, window);
    XSync(display, False);

    X11Config config{};
    config.windowId = window;
    config.fps = kFps;
    config.out = stdout;
    config.err = stderr;
    config.createCore = BehindCreate;
    EXPECT_EQ(X11Run(config), 0);
    XDestroyWindow(display, window);

    // Ten frames, a rest every third; the last rest may end the run.
    ASSERT_GE(behind.restAskedNs.size(), 3u);
    ASSERT_GE(behind.nextFrameNs.size(), 2u);
    for (size_t i = 0; i < behind.nextFrameNs.size(); ++i)
        EXPECT_GE(behind.nextFrameNs[i] - behind.restAskedNs[i], 1000000) << "rest " << i;
}

// A window nobody can see, watched: when each frame began (its clock read).
struct Unseen {
    SaverHost original;
    std::mutex mutex;
    std::vector<int64_t> framesNs;
};
Unseen unseen;

uint32_t UnseenTick(void* context) {
    {
        const std::lock_guard<std::mutex> lock(unseen.mutex);
        unseen.framesNs.push_back(NowNs());
    }
    return unseen.original.tickCount(context);
}

bool UnseenCreate(SaverHost* host, void*) {
    unseen.original = *host;
    host->tickCount = UnseenTick;
    SaverCreate(host);
    return true;
}

size_t UnseenFrames() {
    const std::lock_guard<std::mutex> lock(unseen.mutex);
    return unseen.framesNs.size();
}

// Frames begun in the next ms milliseconds.
size_t UnseenFramesOver(int ms) {
    const size_t before = UnseenFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return UnseenFrames() - before;
}

// Milliseconds until the next frame begins, at most limitMs.
int64_t UnseenNextFrameMs(int64_t limitMs) {
    const size_t before = UnseenFrames();
    const int64_t start = NowMs();
    while (UnseenFrames() == before && NowMs() - start < limitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return NowMs() - start;
}

// Whether any pixel of the window is not black (the background here): the flag shows.
bool WindowShowsTheFlag(Display* display, Window window) {
    XImage* image = XGetImage(display, window, 0, 0, 200, 150, AllPlanes, ZPixmap);
    if (!image) return false;
    bool flag = false;
    for (int y = 0; y < 150 && !flag; ++y)
        for (int x = 0; x < 200 && !flag; ++x) flag = (XGetPixel(image, x, y) & 0xffffff) != 0;
    XDestroyImage(image);
    return flag;
}

// A window that nobody can see, because another window covers all of it, because it is
// unmapped or because the X server's own screen saver is on, gets two frames a second
// instead of the full rate; the full rate, and the
// flag on the window, are back as soon as it can be seen again, without waiting out the
// slow period.
TEST(X11Host, AWindowNobodyCanSeeGetsFewFrames) {
    XInitThreads();  // the loop's thread and the test's, each on its own connection
    PrivateXServer server;
    if (!server.display()) GTEST_SKIP() << "no private Xvfb could be started";
    ASSERT_EQ(setenv("DISPLAY", server.name().c_str(), 1), 0);
    const std::string install = SaverTestFreshInstall();
    ASSERT_TRUE(SaverTestStoreText("Flag Image",
                                   SaverTestWriteImage(install + "Flags/one.bmp", 64, 40, 3)));
    ASSERT_TRUE(SaverTestStoreNumber("Background State", 0));
    ASSERT_TRUE(SaverTestStoreNumber("Flag Random", 0));
    {
        const std::lock_guard<std::mutex> lock(unseen.mutex);
        unseen.framesNs.clear();
    }
    Display* display = server.display();
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Window window =
        XCreateSimpleWindow(display, root, 10, 10, 200, 150, 0, 0, BlackPixel(display, screen));
    XMapWindow(display, window);
    // The cover: a window over all of ours and more, shown and taken away by the test.
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixel(display, screen);
    const Window cover =
        XCreateWindow(display, root, 0, 0, 300, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attrs);
    XSync(display, False);

    X11Config config{};
    config.windowId = window;
    config.fps = 30;
    config.out = stdout;
    config.err = stderr;
    config.createCore = UnseenCreate;
    int status = -1;
    std::thread run([&] { status = X11Run(config); });

    // Seen: the full rate (30 a second; half of it allows for a loaded machine).
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_GE(UnseenFramesOver(1000), 15u) << "before covering";

    // Three ways nobody sees the window, each undone: covered whole, unmapped, and the
    // server's own screen saver on (blanking, which covers nothing).
    enum Way { kCovered, kUnmapped, kScreenSaved };
    XSetScreenSaver(display, 0, 0, PreferBlanking, DefaultExposures);
    const auto hide = [&](Way way, bool hidden) {
        if (way == kCovered && hidden) XMapRaised(display, cover);
        if (way == kCovered && !hidden) XUnmapWindow(display, cover);
        if (way == kUnmapped && hidden) XUnmapWindow(display, window);
        if (way == kUnmapped && !hidden) XMapWindow(display, window);
        if (way == kScreenSaved)
            XForceScreenSaver(display, hidden ? ScreenSaverActive : ScreenSaverReset);
        XSync(display, False);
    };
    for (const Way way : {kCovered, kUnmapped, kScreenSaved}) {
        SCOPED_TRACE(way == kCovered ? "covered" : way == kUnmapped ? "unmapped" : "screen saved");
        hide(way, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const size_t hidden = UnseenFramesOver(2000);
        EXPECT_GE(hidden, 2u) << "the motion goes on";
        EXPECT_LE(hidden, 6u);
        // Shown again right after a slow frame: the next one comes at once, not half a
        // second later.
        EXPECT_LT(UnseenNextFrameMs(2000), 2000) << "no frame while unseen";
        hide(way, false);
        EXPECT_LT(UnseenNextFrameMs(1000), 250);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_GE(UnseenFramesOver(1000), 15u) << "after showing";
        EXPECT_TRUE(WindowShowsTheFlag(display, window));
    }

    kill(getpid(), SIGTERM);
    run.join();
    EXPECT_EQ(status, 0);
    XDestroyWindow(display, cover);
    XDestroyWindow(display, window);
    XSync(display, False);
}

}  // namespace
