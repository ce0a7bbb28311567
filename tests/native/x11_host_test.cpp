// The X11 host's paced loop on a real X server (a private Xvfb the test starts; skipped
// where Xvfb cannot run): the frames it composes ahead of their time read that time as
// the clock, and reach the window only once it has come. The core is the real saver, in
// a test window of our own (as --window-id draws), watched through its callbacks and
// through two more connections.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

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
constexpr int kFrames = 12;

struct Shown {
    uint32_t tick;   // the clock the core read for the frame
    int64_t realMs;  // the monotonic clock when the frame was handed to the host
    bool ahead;      // tick later than realMs: composed ahead of its time
    // Its block is not the frame before's, so the window shows whether it has come. (A
    // frame composed late has its successor's time close to its own, and on a loaded
    // machine a small flag may not move a pixel in between.)
    bool distinct;
    bool onWindowAtOnce;  // the window showed the frame's block right after the call
    bool onWindowLater;   // ... and when the next frame came
    bool read;            // the window could be read both times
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

// The frame composed ahead that waits for its time, as the loop's thread last left it.
struct Held {
    std::mutex mutex;
    bool pending = false;
    Block block;
    int64_t dueMs = 0;  // its time on NowMs
};
Held held;

int64_t NowMs() { return static_cast<int64_t>(PlatMonotonicNs() / 1000000u); }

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
// looks answered before the waiting frame's time, and those that found it shown.
void LookWhileHeld(const std::atomic<bool>* done, int* early, int* shownEarly) {
    Display* look = XOpenDisplay(nullptr);
    if (!look) return;
    while (!*done) {
        Block block;
        int64_t due = 0;
        {
            const std::lock_guard<std::mutex> lock(held.mutex);
            if (held.pending) {
                block = held.block;
                due = held.dueMs;
            }
        }
        if (due != 0 && NowMs() < due) {
            bool read = false;
            const bool shows = WindowShows(look, block, &read);
            // Only a look answered before the frame's time says anything.
            if (read && NowMs() < due) {
                ++*early;
                if (shows) ++*shownEarly;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    XCloseDisplay(look);
}

void WatchShow(void* context, int32_t left, int32_t top, int32_t width, int32_t height,
               int32_t srcX, int32_t srcY, const Bitmap* frame, const MarksParts* parts) {
    // What the window shows of the frame before (read for every frame, looked at only for
    // those composed ahead, which went out a period before this one).
    if (!watch.frames.empty()) {
        bool read = false;
        watch.frames.back().onWindowLater = WindowShows(watch.peek, watch.previous, &read);
        watch.frames.back().read = watch.frames.back().read && read;
    }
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
    {
        const std::lock_guard<std::mutex> lock(held.mutex);
        // (The last frame's requests go out with the ending the signal below starts.)
        held.pending = shown.ahead && shown.distinct && watch.frames.size() < kFrames;
        held.block = watch.previous;
        held.dueMs =
            shown.realMs + static_cast<int32_t>(shown.tick - static_cast<uint32_t>(shown.realMs));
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
    const uint32_t period = 1000 / kFps;
    int ahead = 0, distinct = 0;
    for (size_t i = 0; i < watch.frames.size(); ++i) {
        const Shown& f = watch.frames[i];
        SCOPED_TRACE(::testing::Message() << "frame " << i);
        if (!f.ahead) continue;
        ++ahead;
        // Its requests are still in the buffer: the window shows the frame before. By the
        // next frame, a period later, they have gone out and the window shows it.
        if (f.distinct) {
            ++distinct;
            EXPECT_FALSE(f.onWindowAtOnce);
        }
        if (i + 1 < watch.frames.size()) {
            EXPECT_TRUE(f.read) << "the window could not be read";
            EXPECT_TRUE(f.onWindowLater);
        }
        // It follows a frame composed on time, and its clock is its own deadline, two
        // periods after that of the last frame composed ahead.
        ASSERT_GT(i, 0u);
        EXPECT_FALSE(watch.frames[i - 1].ahead);
        if (i >= 2 && watch.frames[i - 2].ahead) {
            // (Deadlines are seconds in double, the clock whole milliseconds.)
            EXPECT_NEAR(static_cast<int32_t>(f.tick - watch.frames[i - 2].tick),
                        static_cast<int32_t>(2 * period), 1);
        }
    }
    // Every other frame, unless the machine fell behind; and most show they wait.
    EXPECT_GE(ahead, kFrames / 2 - 2);
    EXPECT_GE(distinct, ahead / 2);
    // While they waited, the window never showed them.
    EXPECT_GT(early, 0);
    EXPECT_EQ(shownEarly, 0);
}

}  // namespace
