// X11Host: the SaverHost callbacks over Xlib, and the live program's loop.
#include "platform/posix/x11/X11Host.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "PLINT/src/Plat.h"
#include "platform/posix/x11/X11Draw.h"
#include "platform/posix/x11/X11Pixels.h"
#include "saver/Host.h"
#include "saver/Saver.h"

namespace {

// A call to the window kept for later: a shown block (parts at partsAt in the kept
// parts, or none) or a copy from the surface.
struct X11Deferred {
    bool show;
    int32_t left, top, width, height;
    int32_t srcX, srcY;
    const Bitmap* frame;
    int64_t partsAt;  // -1: the whole block
};

struct X11State {
    X11Config config;

    Display* display;
    int screen;
    Window root;
    Window window;
    bool ownWindow;
    Visual* visual;
    int depth;
    Colormap colormap;  // made for our own window when not the default
    X11Draw draw;       // the window's pixels: surface, frame, GC
    XFontStruct* font;
    Atom wmProtocols, wmDelete;

    int32_t width, height;          // of the window, while the core runs
    int32_t rootWidth, rootHeight;  // of the screen
    int32_t originX, originY;       // window's top-left on the root
    Bitmap* desktop;                // root snapshot, 24-bit, rootWidth x rootHeight

    SaverHost host;

    bool timerRunning;
    uint32_t timerPeriod, timerDue;
    bool framePosted;
    // A frame composed ahead of its time (X11RunCore): the core's clock reads aheadTick
    // while it is composed, and its requests wait in Xlib's buffer until that time, so
    // nothing may flush them meanwhile.
    bool ahead;
    uint32_t aheadTick;
    bool holding;
    // The second frame composed ahead: its calls to the window, kept by the host until
    // the frame before has gone out (Xlib's buffer goes out whole), with the parts of its
    // shown blocks copied, since the core's array is its own.
    bool deferring;
    std::vector<X11Deferred> deferred;
    std::vector<MarksParts> deferredParts;
    // The core's rest (sleepMs) while the loop paces, on X11Now: taken in the loop's next
    // wait, which lasts until then at least; 0 when none is owed.
    double restUntil;
    // Nobody can see the window: it is unmapped, or other windows cover all of it; or the
    // X server's own screen saver is on, which blanks the screen or covers it (told by the
    // MIT-SCREEN-SAVER extension, whose first event type is saverEvent, 0 without it). Kept
    // across creations, since they are the window's and the screen's state, not the core's.
    bool unseen;
    bool screenSaved;
    int saverEvent;
    bool coreDown;  // SaverDestroy has run for this creation
    bool restart;   // the window's size changed
    bool closing;   // the program ends

    int signalPipe[2];

    // Measured rate.
    uint64_t frames;
    uint64_t framesAtMark;
    double markTime;
    double startTime;
    double cpuAtMark, cpuAtStart;  // seconds of CPU the process had used
    double shownRate;
    char overlay[32];
};

// What the signal handler reaches, which gets no context: the flag and the pipe that
// wakes the loop's poll. X errors are counted by X11Draw's handler.
volatile sig_atomic_t x11Signal = 0;
int x11SignalFd = -1;

X11State* X11Of(void* context) { return static_cast<X11State*>(context); }

double X11Now() { return static_cast<double>(PlatMonotonicNs()) * 1e-9; }

void X11OnSignal(int) {
    x11Signal = 1;
    if (x11SignalFd >= 0) {
        const char c = 's';
        ssize_t ignored = write(x11SignalFd, &c, 1);
        (void)ignored;
    }
}

X11Format X11FormatOf(const Visual* v) {
    return X11FormatFromMasks(v->red_mask, v->green_mask, v->blue_mask);
}

// ---- SaverHost callbacks

void X11WindowSize(void* context, int32_t* width, int32_t* height) {
    X11State* xs = X11Of(context);
    *width = xs->width;
    *height = xs->height;
}

void X11DesktopSize(void* context, int32_t* width, int32_t* height) {
    X11State* xs = X11Of(context);
    // Outside the preview the saver owns its window as the full screen: the desktop it
    // sees is the part beneath the window.
    if (xs->config.preview) {
        *width = xs->rootWidth;
        *height = xs->rootHeight;
    } else {
        *width = xs->width;
        *height = xs->height;
    }
}

bool X11AcquireWindow(void* context) {
    X11State* xs = X11Of(context);
    if (xs->draw.windowGone) return false;
    Window child;
    int x = 0, y = 0;
    if (xs->window != xs->root &&
        XTranslateCoordinates(xs->display, xs->window, xs->root, 0, 0, &x, &y, &child)) {
        xs->originX = x;
        xs->originY = y;
    } else {
        xs->originX = xs->originY = 0;
    }
    return true;
}

void X11CreateSurface(void* context, int32_t width, int32_t height) {
    X11State* xs = X11Of(context);
    X11DrawSurfaceMake(&xs->draw, width, height);
}

void X11SnapshotDesktop(void* context, bool fullSize, Bitmap* background) {
    X11State* xs = X11Of(context);
    const Bitmap* d = xs->desktop;
    const int32_t W = background->width, H = background->height;
    BitmapFill(background, nullptr);
    if (d && !fullSize) {
        BitmapShrinkBlit(background, d);
    } else if (d) {
        for (int32_t y = 0; y < H; ++y) {
            uint8_t* row = background->lines[H - 1 - y];
            const int32_t sy = xs->originY + y;
            if (sy < 0 || sy >= d->height) continue;
            for (int32_t x = 0; x < W; ++x) {
                const int32_t sx = xs->originX + x;
                if (sx < 0 || sx >= d->width) continue;
                std::memcpy(row + 3 * x, d->lines[d->height - 1 - sy] + 3 * sx, 3);
            }
        }
    }
    X11DrawSurfaceFill(&xs->draw, background);
}

void X11SurfaceFromBitmap(void* context, const Bitmap* background) {
    X11State* xs = X11Of(context);
    X11DrawSurfaceFill(&xs->draw, background);
}

void X11ShowFrame(void* context, int32_t left, int32_t top, int32_t width, int32_t height,
                  int32_t srcX, int32_t srcY, const Bitmap* frame, const MarksParts* parts) {
    X11State* xs = X11Of(context);
    if (xs->deferring) {
        int64_t at = -1;
        if (parts && height > 0) {
            at = static_cast<int64_t>(xs->deferredParts.size());
            xs->deferredParts.insert(xs->deferredParts.end(), parts, parts + height);
        }
        xs->deferred.push_back(X11Deferred{true, left, top, width, height, srcX, srcY, frame, at});
        return;
    }
    X11DrawShowFrame(&xs->draw, left, top, width, height, srcX, srcY, frame, parts);
}

void X11CopySurface(void* context, int32_t left, int32_t top, int32_t width, int32_t height) {
    X11State* xs = X11Of(context);
    if (xs->deferring) {
        xs->deferred.push_back(X11Deferred{false, left, top, width, height, 0, 0, nullptr, -1});
        return;
    }
    X11DrawSurfaceCopy(&xs->draw, left, top, width, height);
}

// The kept calls, in their order, into Xlib's buffer. The frame image is made writable
// first, so that no wait for the server inside them sends the calls before it early.
void X11Replay(X11State* xs) {
    xs->deferring = false;
    X11DrawFrameReady(&xs->draw);
    for (const X11Deferred& c : xs->deferred) {
        if (c.show)
            X11DrawShowFrame(&xs->draw, c.left, c.top, c.width, c.height, c.srcX, c.srcY, c.frame,
                             c.partsAt < 0 ? nullptr : &xs->deferredParts[c.partsAt]);
        else
            X11DrawSurfaceCopy(&xs->draw, c.left, c.top, c.width, c.height);
    }
    xs->deferred.clear();
    xs->deferredParts.clear();
}

uint32_t X11TickCount(void*) { return static_cast<uint32_t>(PlatMonotonicNs() / 1000000u); }

// The core's clock: the time a frame composed ahead is for.
uint32_t X11CoreTickCount(void* context) {
    const X11State* xs = X11Of(context);
    return xs->ahead ? xs->aheadTick : X11TickCount(nullptr);
}

// A paced loop waits for the next frame's time right after the frame anyway: the rest
// is taken in that wait (X11WaitUntil), which then ends no sooner than the rest would
// have, so a rest costs no wake-up of its own. Unpaced, it is a sleep.
void X11SleepMs(void* context, uint32_t ms) {
    X11State* xs = X11Of(context);
    if (xs->config.fps > 0) {
        xs->restUntil = std::max(xs->restUntil, X11Now() + ms / 1000.0);
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !x11Signal) {
    }
}

uintptr_t X11StartTimer(void* context, uint32_t periodMs) {
    X11State* xs = X11Of(context);
    xs->timerRunning = true;
    xs->timerPeriod = periodMs;
    xs->timerDue = X11TickCount(nullptr) + periodMs;
    return kSaverChangeTimerId;
}

void X11StopTimer(void* context, uintptr_t id) {
    X11State* xs = X11Of(context);
    if (id == kSaverChangeTimerId) xs->timerRunning = false;
}

void X11CoreDown(X11State* xs) {
    if (xs->coreDown) return;
    // Kept calls name the core's frame, which goes now.
    xs->deferring = false;
    xs->deferred.clear();
    xs->deferredParts.clear();
    SaverDestroy();
    xs->coreDown = true;
    xs->framePosted = false;
}

void X11Close(X11State* xs) {
    xs->closing = true;
    X11CoreDown(xs);
}

void X11HandleEvent(X11State* xs, const XEvent& e) {
    if (X11DrawEvent(&xs->draw, e)) return;
    if (xs->saverEvent != 0 && e.type == xs->saverEvent + ScreenSaverNotify) {
        // On, or cycling its picture: on all the same. A saver window handed to us is the
        // one thing on show then.
        const auto& notice = reinterpret_cast<const XScreenSaverNotifyEvent&>(e);
        xs->screenSaved = notice.state != ScreenSaverOff && notice.window != xs->window;
        return;
    }
    switch (e.type) {
        case Expose:
            if (e.xexpose.window == xs->window && e.xexpose.count == 0 && !xs->coreDown)
                SaverErase();
            break;
        // A window that becomes viewable is told its visibility, so a map only undoes what
        // an unmap did; a VisibilityNotify follows it.
        case VisibilityNotify:
            if (e.xvisibility.window == xs->window)
                xs->unseen = e.xvisibility.state == VisibilityFullyObscured;
            break;
        case UnmapNotify:
            if (e.xunmap.window == xs->window) xs->unseen = true;
            break;
        case MapNotify:
            if (e.xmap.window == xs->window) xs->unseen = false;
            break;
        case ConfigureNotify:
            if (e.xconfigure.window == xs->window &&
                (e.xconfigure.width != xs->width || e.xconfigure.height != xs->height)) {
                xs->restart = true;
                X11CoreDown(xs);
            }
            break;
        case DestroyNotify:
            if (e.xdestroywindow.window == xs->window) {
                xs->draw.windowGone = true;
                X11Close(xs);
            }
            break;
        case KeyPress:
            if (xs->ownWindow) {
                const KeySym key = XLookupKeysym(const_cast<XKeyEvent*>(&e.xkey), 0);
                if (key == XK_Escape || key == XK_q || key == XK_Q) X11Close(xs);
            }
            break;
        case ClientMessage:
            if (xs->ownWindow && e.xclient.message_type == xs->wmProtocols &&
                static_cast<Atom>(e.xclient.data.l[0]) == xs->wmDelete) {
                X11Close(xs);
            }
            break;
        default: break;
    }
}

// Serves what waits: signals, X events, a due change timer. True when the core has
// gone (closing or restarting). While a frame is held, events are read without the
// flush that XPending does.
bool X11Serve(X11State* xs) {
    if (x11Signal) X11Close(xs);
    const int mode = xs->holding ? QueuedAfterReading : QueuedAfterFlush;
    while (!xs->coreDown && XEventsQueued(xs->display, mode) > 0) {
        XEvent e;
        XNextEvent(xs->display, &e);
        X11HandleEvent(xs, e);
    }
    // A change while calls are kept would change the frame and the surface they name: it
    // waits until they have been replayed.
    if (!xs->coreDown && !xs->deferring && xs->timerRunning &&
        static_cast<int32_t>(X11TickCount(nullptr) - xs->timerDue) >= 0) {
        // Fires once however late, the next expiry a whole period on.
        const uint32_t now = X11TickCount(nullptr);
        do {
            xs->timerDue += xs->timerPeriod;
        } while (xs->timerPeriod != 0 && static_cast<int32_t>(now - xs->timerDue) >= 0);
        SaverChange();
    }
    return xs->coreDown;
}

bool X11Pump(void* context) {
    X11State* xs = X11Of(context);
    return X11Serve(xs);
}

void X11PostFrame(void* context) {
    X11State* xs = X11Of(context);
    if (!xs->coreDown) xs->framePosted = true;
}

void X11ReleaseSurface(void* context) {
    X11State* xs = X11Of(context);
    X11DrawSurfaceFree(&xs->draw);
}

void X11ReleaseWindow(void*) {}

// Sleeps at most left seconds, until the X connection or the signal pipe has something
// to read (the pipe is emptied). What waits in Xlib's buffer goes out first, unless a
// frame is held there.
void X11Sleep(X11State* xs, double left) {
    if (!xs->holding) XFlush(xs->display);
    pollfd fds[2] = {{ConnectionNumber(xs->display), POLLIN, 0}, {xs->signalPipe[0], POLLIN, 0}};
    int ms = static_cast<int>(left * 1000.0 + 0.999);
    if (ms < 0) ms = 0;
    if (poll(fds, 2, ms) > 0 && (fds[1].revents & POLLIN)) {
        char buffer[16];
        while (read(xs->signalPipe[0], buffer, sizeof buffer) > 0) {
        }
    }
}

// Waits until the deadline (seconds on X11Now), or the end of a rest the core is owed if
// that is later, or an event or a signal arrives; serves what came. Returns at that time
// or when the core has gone.
void X11WaitUntil(X11State* xs, double deadline) {
    deadline = std::max(deadline, xs->restUntil);
    xs->restUntil = 0;
    for (;;) {
        if (X11Serve(xs)) return;
        const double left = deadline - X11Now();
        if (left <= 0) return;
        X11Sleep(xs, left);
    }
}

bool X11Unseen(const X11State* xs) { return xs->unseen || xs->screenSaved; }

// While nobody can see the window: waits until the deadline, or until the window can be
// seen again (and a rest the core is owed is over) or the core has gone, serving what
// comes. By the deadline any rest is over: a rest is far shorter than this wait.
void X11WaitUnseen(X11State* xs, double deadline) {
    for (;;) {
        if (X11Serve(xs)) return;
        if (!X11Unseen(xs)) {
            X11WaitUntil(xs, 0);
            return;
        }
        const double left = deadline - X11Now();
        if (left <= 0) {
            xs->restUntil = 0;
            return;
        }
        X11Sleep(xs, left);
    }
}

// Sends the held frame's requests at the deadline, serving events meanwhile without a
// flush (the completion event of the last put comes in this time); what serving draws
// goes out with the frame.
void X11HoldUntil(X11State* xs, double deadline) {
    xs->holding = true;
    X11WaitUntil(xs, deadline);
    xs->holding = false;
    XFlush(xs->display);
}

void X11DrawOverlay(X11State* xs) {
    if (!xs->font || xs->draw.windowGone) return;
    const int len = static_cast<int>(std::strlen(xs->overlay));
    const int textWidth = XTextWidth(xs->font, xs->overlay, len);
    const int ascent = xs->font->ascent, descent = xs->font->descent;
    const GC gc = xs->draw.gc;
    XSetForeground(xs->display, gc, BlackPixel(xs->display, xs->screen));
    XFillRectangle(xs->display, xs->window, gc, 4, 4, textWidth + 8, ascent + descent + 6);
    XSetForeground(xs->display, gc, WhitePixel(xs->display, xs->screen));
    XDrawString(xs->display, xs->window, gc, 8, 7 + ascent, xs->overlay, len);
}

// User plus system CPU of the whole process so far, in seconds.
double X11CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

void X11CountFrame(X11State* xs) {
    ++xs->frames;
    const double now = X11Now();
    const double span = now - xs->markTime;
    if (span >= 1.0) {
        const uint64_t n = xs->frames - xs->framesAtMark;
        xs->shownRate = n / span;
        std::snprintf(xs->overlay, sizeof xs->overlay, "%.1f fps", xs->shownRate);
        const double cpu = X11CpuSeconds();
        if (xs->config.stats) {
            std::fprintf(
                xs->config.out,
                "wavory: stats frames %llu in %.3f s = %.1f fps (total %llu), cpu %.1f %%\n",
                static_cast<unsigned long long>(n), span, xs->shownRate,
                static_cast<unsigned long long>(xs->frames), 100.0 * (cpu - xs->cpuAtMark) / span);
            std::fflush(xs->config.out);
        }
        xs->cpuAtMark = cpu;
        xs->markTime = now;
        xs->framesAtMark = xs->frames;
    }
}

// The core's clock at a deadline (seconds on X11Now): the same whole milliseconds of the
// monotonic clock that X11TickCount reads then.
uint32_t X11TickAt(double deadline) {
    return static_cast<uint32_t>(static_cast<uint64_t>(deadline * 1000.0));
}

// The next frame's deadline, one period on; late by more than a frame, the count starts
// again from now, never bursting.
void X11NextDeadline(double* next, double period) {
    *next += period;
    const double now = X11Now();
    if (*next < now - period) *next = now;
}

// Runs one creation of the core until it goes (close or resize).
void X11RunCore(X11State* xs) {
    xs->coreDown = false;
    xs->restart = false;
    xs->restUntil = 0;
    xs->framePosted = false;
    xs->timerRunning = false;
    // As the Windows saver, a failed creation leaves what was made on show, and the
    // window closes as it would; the program's createCore tells the reason.
    if (xs->config.createCore) {
        xs->config.createCore(&xs->host, xs->config.user);
    } else {
        SaverCreate(&xs->host);
    }
    // The erase request a window gets when it is shown: a window handed over (root,
    // --window-id, a daemon's) is on screen already and sends no exposure, and a
    // resized one must be painted whole at its new size.
    SaverErase();
    if (xs->config.stats) {
        std::fprintf(xs->config.out, "wavory: stats window %dx%d\n", xs->width, xs->height);
        std::fflush(xs->config.out);
    }
    const double period = xs->config.fps > 0 ? 1.0 / xs->config.fps : 0.0;
    double next = X11Now();
    while (!xs->coreDown) {
        if (!xs->framePosted) {
            // No frame chain (a failed creation): serve events only.
            X11WaitUntil(xs, X11Now() + 0.1);
            continue;
        }
        xs->framePosted = false;
        SaverFrame();
        if (xs->coreDown) break;
        X11CountFrame(xs);
        if (xs->config.fpsOverlay) X11DrawOverlay(xs);
        XFlush(xs->display);
        if (X11Unseen(xs)) {
            // Frames nobody can see cost as much as the others: a few a second keep the
            // motion going (kSaverUnseenFrameMs). The full rate is back from the moment the
            // window can be seen, its pacing counted again from then.
            X11WaitUnseen(xs, X11Now() + kSaverUnseenFrameMs / 1000.0);
            next = X11Now();
            continue;
        }
        if (period > 0) {
            X11NextDeadline(&next, period);
            // The next two frames are composed at once, each for its own time, and held
            // until then: a frame composed after the wait finds its data evicted from the
            // caches (measured: a paced frame costs about 1.6 times an unpaced one), the
            // ones right after it find them warm. The first waits in Xlib's buffer, which
            // only small requests (shared images) can; the second's calls are kept by the
            // host and replayed once the first has gone out.
            if (xs->framePosted && xs->draw.shmAvailable && next > X11Now()) {
                xs->framePosted = false;
                xs->ahead = xs->holding = true;
                xs->aheadTick = X11TickAt(next);
                SaverFrame();
                if (!xs->coreDown && xs->config.fpsOverlay) X11DrawOverlay(xs);
                // (Not when the first's time has come meanwhile: it would wait for this.)
                const bool second = xs->framePosted && !xs->coreDown && next > X11Now();
                if (second) {
                    xs->framePosted = false;
                    xs->deferring = true;
                    xs->aheadTick = X11TickAt(next + period);
                    SaverFrame();
                }
                xs->ahead = false;
                // A held frame goes out at its time and counts as shown; false when the
                // core went meanwhile.
                const auto release = [&] {
                    X11HoldUntil(xs, next);
                    if (xs->coreDown) return false;
                    X11CountFrame(xs);
                    X11NextDeadline(&next, period);
                    return true;
                };
                if (!release()) break;
                if (second) {
                    X11Replay(xs);
                    if (xs->config.fpsOverlay) X11DrawOverlay(xs);
                    if (!release()) break;
                }
            }
            X11WaitUntil(xs, next);
        } else {
            X11Serve(xs);
        }
    }
    X11CoreDown(xs);
    X11DrawFrameFree(&xs->draw);
}

// The X server's own screen saver: whether it is on now, and word of each change (the
// target window is known by now). A server without the extension never counts as saving
// its screen.
void X11WatchScreenSaver(X11State* xs) {
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(xs->display, &xs->saverEvent, &errorBase)) {
        xs->saverEvent = 0;
        return;
    }
    XScreenSaverSelectInput(xs->display, xs->root, ScreenSaverNotifyMask);
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info && XScreenSaverQueryInfo(xs->display, xs->root, info))
        xs->screenSaved = info->state == ScreenSaverOn && info->window != xs->window;
    if (info) XFree(info);
}

bool X11VisualUsable(const Visual* v, int depth) {
    return v && v->c_class == TrueColor && (depth == 24 || depth == 32);
}

// The root window's picture as a 24-bit bitmap, taken before our window is mapped.
Bitmap* X11SnapshotRoot(X11State* xs) {
    XWindowAttributes ra;
    if (!XGetWindowAttributes(xs->display, xs->root, &ra)) return nullptr;
    if (!X11VisualUsable(ra.visual, ra.depth)) return nullptr;
    const int before = X11DrawErrorCount();
    XImage* image = XGetImage(xs->display, xs->root, 0, 0, ra.width, ra.height, AllPlanes, ZPixmap);
    XSync(xs->display, False);
    if (!image || X11DrawErrorCount() != before) {
        if (image) XDestroyImage(image);
        return nullptr;
    }
    Bitmap* b = BitmapCreate(ra.width, ra.height, 24);
    if (b) {
        const X11Format f = X11FormatOf(ra.visual);
        const bool fast =
            image->bits_per_pixel == 32 && image->byte_order == LSBFirst && X11IsXrgb(f);
        for (int32_t y = 0; y < ra.height; ++y) {
            uint8_t* row = b->lines[ra.height - 1 - y];
            const uint8_t* in = reinterpret_cast<const uint8_t*>(image->data) +
                                static_cast<size_t>(y) * image->bytes_per_line;
            for (int32_t x = 0; x < ra.width; ++x, row += 3) {
                if (fast) {
                    row[0] = in[4 * x];
                    row[1] = in[4 * x + 1];
                    row[2] = in[4 * x + 2];
                } else {
                    X11Unpack(f, XGetPixel(image, x, y), row);
                }
            }
        }
    }
    XDestroyImage(image);
    return b;
}

bool X11MakeOwnWindow(X11State* xs, std::string* error) {
    Visual* visual = DefaultVisual(xs->display, xs->screen);
    int depth = DefaultDepth(xs->display, xs->screen);
    XSetWindowAttributes attrs{};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask;
    if (!X11VisualUsable(visual, depth)) {
        XVisualInfo info;
        if (!XMatchVisualInfo(xs->display, xs->screen, 24, TrueColor, &info)) {
            *error = "the X server offers no 24-bit TrueColor visual";
            return false;
        }
        visual = info.visual;
        depth = info.depth;
        xs->colormap = XCreateColormap(xs->display, xs->root, visual, AllocNone);
        attrs.colormap = xs->colormap;
        mask |= CWColormap;
    }
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    attrs.event_mask = ExposureMask | StructureNotifyMask | VisibilityChangeMask | KeyPressMask;
    const bool full = xs->config.fullscreen;
    const unsigned w = static_cast<unsigned>(full ? xs->rootWidth : xs->config.width);
    const unsigned h = static_cast<unsigned>(full ? xs->rootHeight : xs->config.height);
    xs->window = XCreateWindow(xs->display, xs->root, 0, 0, w, h, 0, depth, InputOutput, visual,
                               mask, &attrs);
    xs->visual = visual;
    xs->depth = depth;
    xs->ownWindow = true;

    XStoreName(xs->display, xs->window, "Wavory");
    XClassHint cls;
    char name[] = "wavory", klass[] = "Wavory";
    cls.res_name = name;
    cls.res_class = klass;
    XSetClassHint(xs->display, xs->window, &cls);
    xs->wmProtocols = XInternAtom(xs->display, "WM_PROTOCOLS", False);
    xs->wmDelete = XInternAtom(xs->display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(xs->display, xs->window, &xs->wmDelete, 1);
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = PPosition | PSize | PMinSize;
        hints->x = hints->y = 0;
        hints->width = static_cast<int>(w);
        hints->height = static_cast<int>(h);
        hints->min_width = hints->min_height = 16;
        XSetWMNormalHints(xs->display, xs->window, hints);
        XFree(hints);
    }
    if (full) {
        Atom state = XInternAtom(xs->display, "_NET_WM_STATE", False);
        Atom fs = XInternAtom(xs->display, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(xs->display, xs->window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&fs), 1);
    }
    XMapRaised(xs->display, xs->window);
    // The first frame goes to a window on screen, at the size it really got.
    for (;;) {
        XEvent e;
        XWindowEvent(xs->display, xs->window, StructureNotifyMask, &e);
        if (e.type == MapNotify) break;
        if (e.type == DestroyNotify) {
            *error = "the window was destroyed before it was shown";
            return false;
        }
    }
    return true;
}

bool X11OpenTarget(X11State* xs, std::string* error) {
    const X11Config& c = xs->config;
    const unsigned long id = c.windowId != 0 ? c.windowId : c.root ? xs->root : 0;
    if (id != 0) {
        xs->window = static_cast<Window>(id);
        XWindowAttributes wa;
        const int before = X11DrawErrorCount();
        const Status ok = XGetWindowAttributes(xs->display, xs->window, &wa);
        XSync(xs->display, False);
        if (!ok || X11DrawErrorCount() != before) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lx", id);
            *error = std::string("there is no window ") + hex + " on this display";
            return false;
        }
        if (!X11VisualUsable(wa.visual, wa.depth)) {
            *error = "the window's visual is not 24- or 32-bit TrueColor (depth " +
                     std::to_string(wa.depth) + ")";
            return false;
        }
        xs->visual = wa.visual;
        xs->depth = wa.depth;
        xs->ownWindow = false;
        // Input is the daemon's; structure, exposure and visibility may be watched by
        // anyone.
        XSelectInput(xs->display, xs->window,
                     ExposureMask | StructureNotifyMask | VisibilityChangeMask);
        xs->desktop = X11SnapshotRoot(xs);
        return true;
    }
    xs->desktop = X11SnapshotRoot(xs);
    return X11MakeOwnWindow(xs, error);
}

bool X11CurrentSize(X11State* xs) {
    XWindowAttributes wa;
    const int before = X11DrawErrorCount();
    if (!XGetWindowAttributes(xs->display, xs->window, &wa) || X11DrawErrorCount() != before)
        return false;
    xs->width = xs->draw.width = wa.width;
    xs->height = xs->draw.height = wa.height;
    return true;
}

// The root window drawn on (--root) is given back as it was: the picture taken at the
// start is put back where nothing covers the root, or, without one, the root is
// cleared to its own background and the desktop asked to repaint.
void X11RestoreRoot(X11State* xs) {
    if (!xs->display || xs->window != xs->root || !xs->draw.gc) return;
    const Bitmap* d = xs->desktop;
    X11DrawFrameFree(&xs->draw);
    if (d && d->width == xs->rootWidth && d->height == xs->rootHeight &&
        X11DrawSurfaceMake(&xs->draw, d->width, d->height)) {
        X11DrawSurfaceFill(&xs->draw, d);
        xs->draw.windowGone = false;
        X11DrawSurfaceCopy(&xs->draw, 0, 0, d->width, d->height);
    } else {
        XClearArea(xs->display, xs->root, 0, 0, 0, 0, True);
    }
    XSync(xs->display, False);
}

void X11Cleanup(X11State* xs) {
    X11RestoreRoot(xs);
    X11DrawEnd(&xs->draw);
    BitmapFree(xs->desktop);
    xs->desktop = nullptr;
    if (xs->display) {
        if (xs->font) XFreeFont(xs->display, xs->font);
        if (xs->ownWindow && xs->window && !xs->draw.windowGone)
            XDestroyWindow(xs->display, xs->window);
        if (xs->colormap) XFreeColormap(xs->display, xs->colormap);
        XCloseDisplay(xs->display);
    }
    x11SignalFd = -1;
    for (int& fd : xs->signalPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

}  // namespace

int X11Run(const X11Config& config) {
    FILE* out = config.out;
    FILE* err = config.err;
    std::unique_ptr<X11State> state(new X11State{});
    X11State* xs = state.get();
    xs->config = config;
    xs->signalPipe[0] = xs->signalPipe[1] = -1;
    x11Signal = 0;

    xs->display = XOpenDisplay(nullptr);
    if (!xs->display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(
            err,
            "wavory: cannot open the X display '%s'; without a display use wavory --record FILE\n",
            name ? name : "");
        return 1;
    }
    XSetErrorHandler(X11DrawOnError);
    if (pipe(xs->signalPipe) == 0) {
        for (int fd : xs->signalPipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        x11SignalFd = xs->signalPipe[1];
    }
    struct sigaction action = {}, oldTerm = {}, oldInt = {}, oldHup = {};
    action.sa_handler = X11OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGHUP, &action, &oldHup);

    xs->screen = DefaultScreen(xs->display);
    xs->root = RootWindow(xs->display, xs->screen);
    xs->rootWidth = DisplayWidth(xs->display, xs->screen);
    xs->rootHeight = DisplayHeight(xs->display, xs->screen);

    int status = 0;
    std::string error;
    if (!X11OpenTarget(xs, &error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        status = 1;
    } else {
        X11DrawBegin(&xs->draw, xs->display, xs->window, xs->visual, xs->depth, true);
        X11WatchScreenSaver(xs);
        if (config.fpsOverlay) {
            xs->font = XLoadQueryFont(xs->display, "fixed");
            std::snprintf(xs->overlay, sizeof xs->overlay, "-- fps");
        }
        xs->host = SaverHost{xs,
                             X11WindowSize,
                             X11DesktopSize,
                             X11AcquireWindow,
                             X11CreateSurface,
                             X11SnapshotDesktop,
                             X11SurfaceFromBitmap,
                             X11ShowFrame,
                             X11CopySurface,
                             X11CoreTickCount,
                             X11SleepMs,
                             X11StartTimer,
                             X11StopTimer,
                             X11Pump,
                             X11PostFrame,
                             X11ReleaseSurface,
                             X11ReleaseWindow};
        xs->startTime = xs->markTime = X11Now();
        xs->cpuAtStart = xs->cpuAtMark = X11CpuSeconds();
        while (!xs->closing && !x11Signal) {
            if (!X11CurrentSize(xs)) break;
            X11RunCore(xs);
            if (!xs->restart) break;
        }
        if (config.stats) {
            const double span = X11Now() - xs->startTime;
            const double cpu = X11CpuSeconds() - xs->cpuAtStart;
            std::fprintf(out, "wavory: stats total %llu frames in %.3f s = %.1f fps, cpu %.1f %%\n",
                         static_cast<unsigned long long>(xs->frames), span,
                         span > 0 ? xs->frames / span : 0.0, span > 0 ? 100.0 * cpu / span : 0.0);
            std::fflush(out);
        }
    }
    X11Cleanup(xs);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    return status;
}
