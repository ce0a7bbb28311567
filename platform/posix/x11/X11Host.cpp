// X11Host: the SaverHost callbacks over Xlib, and the live program's loop.
#include "platform/posix/x11/X11Host.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "platform/posix/app/AppRun.h"
#include "platform/posix/app/AppSettings.h"
#include "saver/Host.h"
#include "saver/Saver.h"

namespace {

// How a visual packs red, green and blue into a pixel.
struct X11Format {
    unsigned long redMask, greenMask, blueMask;
    int redShift, greenShift, blueShift;
    int redBits, greenBits, blueBits;
};

struct X11Image {
    XImage* image;
    XShmSegmentInfo shm;
    bool shared;
    bool bgrx;  // 32 bits per pixel, blue-green-red-pad bytes: the fast path
};

struct X11State {
    const AppOptions* options;
    FILE* out;
    FILE* err;

    Display* display;
    int screen;
    Window root;
    Window window;
    bool ownWindow;
    Visual* visual;
    int depth;
    Colormap colormap;  // made for our own window when not the default
    X11Format format;
    GC gc;
    XFontStruct* font;
    Atom wmProtocols, wmDelete;
    bool shmAvailable;
    bool shmPending;  // a shared image may still be read by the server

    int32_t width, height;          // of the window, while the core runs
    int32_t rootWidth, rootHeight;  // of the screen
    int32_t originX, originY;       // window's top-left on the root
    Bitmap* desktop;                // root snapshot, 24-bit, rootWidth x rootHeight

    X11Image surface, frame;
    SaverHost host;

    bool timerRunning;
    uint32_t timerPeriod, timerDue;
    bool framePosted;
    bool coreDown;   // SaverDestroy has run for this creation
    bool restart;    // the window's size changed
    bool closing;    // the program ends
    bool windowGone;

    int errors;  // X errors seen (drawing into a window that vanished, a refused attach)
    int signalPipe[2];

    // Measured rate.
    uint64_t frames;
    uint64_t framesAtMark;
    double markTime;
    double startTime;
    double shownRate;
    char overlay[32];
};

X11State x11;
volatile sig_atomic_t x11Signal = 0;

double X11Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void X11OnSignal(int) {
    x11Signal = 1;
    if (x11.signalPipe[1] >= 0) {
        const char c = 's';
        ssize_t ignored = write(x11.signalPipe[1], &c, 1);
        (void)ignored;
    }
}

int X11OnError(Display*, XErrorEvent*) {
    ++x11.errors;
    return 0;
}

void X11MaskShape(unsigned long mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

X11Format X11FormatOf(const Visual* v) {
    X11Format f{};
    f.redMask = v->red_mask;
    f.greenMask = v->green_mask;
    f.blueMask = v->blue_mask;
    X11MaskShape(f.redMask, &f.redShift, &f.redBits);
    X11MaskShape(f.greenMask, &f.greenShift, &f.greenBits);
    X11MaskShape(f.blueMask, &f.blueShift, &f.blueBits);
    return f;
}

unsigned long X11Pack(const X11Format& f, const uint8_t* bgr) {
    auto part = [](unsigned v, int bits, int shift) -> unsigned long {
        return bits >= 8 ? static_cast<unsigned long>(v) << (shift + bits - 8)
                         : static_cast<unsigned long>(v >> (8 - bits)) << shift;
    };
    return part(bgr[2], f.redBits, f.redShift) | part(bgr[1], f.greenBits, f.greenShift) |
           part(bgr[0], f.blueBits, f.blueShift);
}

uint8_t X11Unpart(unsigned long pixel, unsigned long mask, int shift, int bits) {
    if (!bits) return 0;
    unsigned long v = (pixel & mask) >> shift;
    return static_cast<uint8_t>(bits >= 8 ? v >> (bits - 8) : (v * 255) / ((1ul << bits) - 1));
}

bool X11IsBgrx(const XImage* image, const X11Format& f) {
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && f.redMask == 0xFF0000 &&
           f.greenMask == 0xFF00 && f.blueMask == 0xFF;
}

// Sets the image pixel (x, y) from bgr.
inline void X11PutBgr(X11Image* img, const X11Format& f, int32_t x, int32_t y, const uint8_t* bgr) {
    if (img->bgrx) {
        uint8_t* p = reinterpret_cast<uint8_t*>(img->image->data) + static_cast<size_t>(y) * img->image->bytes_per_line +
                     4 * static_cast<size_t>(x);
        p[0] = bgr[0];
        p[1] = bgr[1];
        p[2] = bgr[2];
        p[3] = 0;
    } else {
        XPutPixel(img->image, x, y, X11Pack(f, bgr));
    }
}

// Copies bitmap pixels (columns sx.., bitmap rows counted from its top sy..) into the
// image at (dx, dy), w x h; the caller clips.
void X11BlockToImage(X11Image* img, int32_t dx, int32_t dy, const Bitmap* src, int32_t sx, int32_t sy, int32_t w,
                     int32_t h) {
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* in = src->lines[src->height - 1 - (sy + i)] + 3 * static_cast<size_t>(sx);
        if (img->bgrx) {
            uint8_t* p = reinterpret_cast<uint8_t*>(img->image->data) +
                         static_cast<size_t>(dy + i) * img->image->bytes_per_line + 4 * static_cast<size_t>(dx);
            for (int32_t j = 0; j < w; ++j, in += 3, p += 4) {
                p[0] = in[0];
                p[1] = in[1];
                p[2] = in[2];
                p[3] = 0;
            }
        } else {
            for (int32_t j = 0; j < w; ++j, in += 3) X11PutBgr(img, x11.format, dx + j, dy + i, in);
        }
    }
}

void X11WaitShm() {
    if (x11.shmPending) {
        XSync(x11.display, False);
        x11.shmPending = false;
    }
}

void X11ImageFree(X11Image* img) {
    if (!img->image) return;
    if (img->shared) {
        XSync(x11.display, False);
        XShmDetach(x11.display, &img->shm);
        XSync(x11.display, False);
        img->image->data = nullptr;
        XDestroyImage(img->image);
        shmdt(img->shm.shmaddr);
    } else {
        XDestroyImage(img->image);  // frees the pixel data too
    }
    *img = X11Image{};
    x11.shmPending = false;
}

bool X11ImageMakeShared(X11Image* img, int32_t w, int32_t h) {
    XImage* image = XShmCreateImage(x11.display, x11.visual, x11.depth, ZPixmap, nullptr, &img->shm, w, h);
    if (!image) return false;
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * image->height;
    img->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (img->shm.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    void* at = shmat(img->shm.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(img->shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    img->shm.shmaddr = image->data = static_cast<char*>(at);
    img->shm.readOnly = False;
    const int before = x11.errors;
    const Status attached = XShmAttach(x11.display, &img->shm);
    XSync(x11.display, False);
    // Marked for removal at once: the segment goes when both sides detach, also when the
    // program is killed.
    shmctl(img->shm.shmid, IPC_RMID, nullptr);
    if (!attached || x11.errors != before) {
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(at);
        return false;
    }
    std::memset(at, 0, bytes);
    img->image = image;
    img->shared = true;
    return true;
}

bool X11ImageMake(X11Image* img, int32_t w, int32_t h) {
    X11ImageFree(img);
    if (w <= 0 || h <= 0) return false;
    if (x11.shmAvailable && !X11ImageMakeShared(img, w, h)) {
        // A server that offers the extension but cannot attach (another host, another
        // IPC namespace): plain requests from now on.
        x11.shmAvailable = false;
    }
    if (!img->image) {
        XImage* image = XCreateImage(x11.display, x11.visual, x11.depth, ZPixmap, 0, nullptr, w, h, 32, 0);
        if (!image) return false;
        image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line), h));
        if (!image->data) {
            XDestroyImage(image);
            return false;
        }
        img->image = image;
        img->shared = false;
    }
    img->bgrx = X11IsBgrx(img->image, x11.format);
    return true;
}

void X11Put(X11Image* img, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    if (!img->image || w <= 0 || h <= 0 || x11.windowGone) return;
    if (img->shared) {
        XShmPutImage(x11.display, x11.window, x11.gc, img->image, sx, sy, dx, dy, w, h, False);
        x11.shmPending = true;
    } else {
        XPutImage(x11.display, x11.window, x11.gc, img->image, sx, sy, dx, dy, w, h);
    }
}

// ---- SaverHost callbacks

void X11WindowSize(void*, int32_t* width, int32_t* height) {
    *width = x11.width;
    *height = x11.height;
}

void X11DesktopSize(void*, int32_t* width, int32_t* height) {
    // Outside the preview the saver owns its window as the full screen: the desktop it
    // sees is the part beneath the window.
    if (x11.options->preview) {
        *width = x11.rootWidth;
        *height = x11.rootHeight;
    } else {
        *width = x11.width;
        *height = x11.height;
    }
}

bool X11AcquireWindow(void*) {
    if (x11.windowGone) return false;
    Window child;
    int x = 0, y = 0;
    if (x11.window != x11.root &&
        XTranslateCoordinates(x11.display, x11.window, x11.root, 0, 0, &x, &y, &child)) {
        x11.originX = x;
        x11.originY = y;
    } else {
        x11.originX = x11.originY = 0;
    }
    return true;
}

void X11CreateSurface(void*, int32_t width, int32_t height) { X11ImageMake(&x11.surface, width, height); }

void X11SurfaceFromBitmapRows(const Bitmap* b) {
    if (!x11.surface.image) return;
    X11WaitShm();
    const int32_t w = std::min(b->width, x11.surface.image->width);
    const int32_t h = std::min(b->height, x11.surface.image->height);
    // Bitmap row r (from the bottom) is window row height-1-r.
    X11BlockToImage(&x11.surface, 0, 0, b, 0, b->height - h, w, h);
}

void X11SnapshotDesktop(void*, bool fullSize, Bitmap* background) {
    const Bitmap* d = x11.desktop;
    const int32_t W = background->width, H = background->height;
    BitmapFill(background, nullptr);
    if (d) {
        for (int32_t y = 0; y < H; ++y) {
            uint8_t* row = background->lines[H - 1 - y];
            for (int32_t x = 0; x < W; ++x) {
                int32_t sx, sy;
                if (fullSize) {
                    sx = x11.originX + x;
                    sy = x11.originY + y;
                    if (sx < 0 || sy < 0 || sx >= d->width || sy >= d->height) continue;
                } else {
                    // The headless host's shrink: each pixel takes the desktop pixel its
                    // position maps onto, rows and columns dropped.
                    sx = static_cast<int32_t>(static_cast<int64_t>(x) * d->width / W);
                    sy = static_cast<int32_t>(static_cast<int64_t>(y) * d->height / H);
                }
                std::memcpy(row + 3 * x, d->lines[d->height - 1 - sy] + 3 * sx, 3);
            }
        }
    }
    X11SurfaceFromBitmapRows(background);
}

void X11SurfaceFromBitmap(void*, const Bitmap* background) { X11SurfaceFromBitmapRows(background); }

void X11ShowFrame(void*, int32_t left, int32_t top, int32_t width, int32_t height, int32_t srcX, int32_t srcY,
                  const Bitmap* frame) {
    if (!frame || frame->depth != 24) return;
    // Frame rows from its top: the block's top row is frame row srcY + height - 1 from
    // the bottom.
    int32_t fy = frame->height - (srcY + height);
    int32_t fx = srcX;
    // Clip the block to the frame and to the window, moving both sides together.
    if (fx < 0) { left -= fx; width += fx; fx = 0; }
    if (fy < 0) { top -= fy; height += fy; fy = 0; }
    if (fx + width > frame->width) width = frame->width - fx;
    if (fy + height > frame->height) height = frame->height - fy;
    if (left < 0) { fx -= left; width += left; left = 0; }
    if (top < 0) { fy -= top; height += top; top = 0; }
    if (left + width > x11.width) width = x11.width - left;
    if (top + height > x11.height) height = x11.height - top;
    if (width <= 0 || height <= 0) return;
    if (!x11.frame.image || x11.frame.image->width != frame->width || x11.frame.image->height != frame->height) {
        if (!X11ImageMake(&x11.frame, frame->width, frame->height)) return;
    }
    X11WaitShm();
    X11BlockToImage(&x11.frame, fx, fy, frame, fx, fy, width, height);
    X11Put(&x11.frame, fx, fy, left, top, width, height);
}

void X11CopySurface(void*, int32_t left, int32_t top, int32_t width, int32_t height) {
    if (!x11.surface.image) return;
    const int32_t W = x11.surface.image->width, H = x11.surface.image->height;
    if (left < 0) { width += left; left = 0; }
    if (top < 0) { height += top; top = 0; }
    if (left + width > W) width = W - left;
    if (top + height > H) height = H - top;
    X11Put(&x11.surface, left, top, left, top, width, height);
}

uint32_t X11TickCount(void*) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

void X11SleepMs(void*, uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !x11Signal) {
    }
}

uintptr_t X11StartTimer(void*, uint32_t periodMs) {
    x11.timerRunning = true;
    x11.timerPeriod = periodMs;
    x11.timerDue = X11TickCount(nullptr) + periodMs;
    return kSaverChangeTimerId;
}

void X11StopTimer(void*, uintptr_t id) {
    if (id == kSaverChangeTimerId) x11.timerRunning = false;
}

void X11CoreDown() {
    if (x11.coreDown) return;
    SaverDestroy();
    x11.coreDown = true;
    x11.framePosted = false;
}

void X11Close() {
    x11.closing = true;
    X11CoreDown();
}

void X11HandleEvent(const XEvent& e) {
    switch (e.type) {
        case Expose:
            if (e.xexpose.window == x11.window && e.xexpose.count == 0 && !x11.coreDown) SaverErase();
            break;
        case ConfigureNotify:
            if (e.xconfigure.window == x11.window &&
                (e.xconfigure.width != x11.width || e.xconfigure.height != x11.height)) {
                x11.restart = true;
                X11CoreDown();
            }
            break;
        case DestroyNotify:
            if (e.xdestroywindow.window == x11.window) {
                x11.windowGone = true;
                X11Close();
            }
            break;
        case KeyPress:
            if (x11.ownWindow) {
                const KeySym key = XLookupKeysym(const_cast<XKeyEvent*>(&e.xkey), 0);
                if (key == XK_Escape || key == XK_q || key == XK_Q) X11Close();
            }
            break;
        case ClientMessage:
            if (x11.ownWindow && e.xclient.message_type == x11.wmProtocols &&
                static_cast<Atom>(e.xclient.data.l[0]) == x11.wmDelete) {
                X11Close();
            }
            break;
        default:
            break;
    }
}

// Serves what waits: signals, X events, a due change timer. True when the core has
// gone (closing or restarting).
bool X11Serve() {
    if (x11Signal) X11Close();
    while (!x11.coreDown && XPending(x11.display) > 0) {
        XEvent e;
        XNextEvent(x11.display, &e);
        X11HandleEvent(e);
    }
    if (!x11.coreDown && x11.timerRunning &&
        static_cast<int32_t>(X11TickCount(nullptr) - x11.timerDue) >= 0) {
        // Fires once however late, the next expiry a whole period on.
        const uint32_t now = X11TickCount(nullptr);
        do {
            x11.timerDue += x11.timerPeriod;
        } while (x11.timerPeriod != 0 && static_cast<int32_t>(now - x11.timerDue) >= 0);
        SaverChange();
    }
    return x11.coreDown;
}

bool X11Pump(void*) { return X11Serve(); }

void X11PostFrame(void*) {
    if (!x11.coreDown) x11.framePosted = true;
}

void X11ReleaseSurface(void*) { X11ImageFree(&x11.surface); }

void X11ReleaseWindow(void*) {}

// Waits until the deadline (seconds on X11Now) or an event or a signal arrives; serves
// what came. Returns at the deadline or when the core has gone.
void X11WaitUntil(double deadline) {
    for (;;) {
        if (X11Serve()) return;
        const double left = deadline - X11Now();
        if (left <= 0) return;
        XFlush(x11.display);
        pollfd fds[2] = {{ConnectionNumber(x11.display), POLLIN, 0}, {x11.signalPipe[0], POLLIN, 0}};
        int ms = static_cast<int>(left * 1000.0 + 0.999);
        if (ms < 0) ms = 0;
        if (poll(fds, 2, ms) > 0 && (fds[1].revents & POLLIN)) {
            char buffer[16];
            while (read(x11.signalPipe[0], buffer, sizeof buffer) > 0) {
            }
        }
    }
}

void X11DrawOverlay() {
    if (!x11.font || x11.windowGone) return;
    const int len = static_cast<int>(std::strlen(x11.overlay));
    const int textWidth = XTextWidth(x11.font, x11.overlay, len);
    const int ascent = x11.font->ascent, descent = x11.font->descent;
    XSetForeground(x11.display, x11.gc, BlackPixel(x11.display, x11.screen));
    XFillRectangle(x11.display, x11.window, x11.gc, 4, 4, textWidth + 8, ascent + descent + 6);
    XSetForeground(x11.display, x11.gc, WhitePixel(x11.display, x11.screen));
    XDrawString(x11.display, x11.window, x11.gc, 8, 7 + ascent, x11.overlay, len);
}

void X11CountFrame() {
    ++x11.frames;
    const double now = X11Now();
    const double span = now - x11.markTime;
    if (span >= 1.0) {
        const uint64_t n = x11.frames - x11.framesAtMark;
        x11.shownRate = n / span;
        std::snprintf(x11.overlay, sizeof x11.overlay, "%.1f fps", x11.shownRate);
        if (x11.options->stats) {
            std::fprintf(x11.out, "wavory: stats frames %llu in %.3f s = %.1f fps (total %llu)\n",
                         static_cast<unsigned long long>(n), span, x11.shownRate,
                         static_cast<unsigned long long>(x11.frames));
            std::fflush(x11.out);
        }
        x11.markTime = now;
        x11.framesAtMark = x11.frames;
    }
}

// Runs one creation of the core until it goes (close or resize).
void X11RunCore() {
    x11.coreDown = false;
    x11.restart = false;
    x11.framePosted = false;
    x11.timerRunning = false;
    AppReportsReset();
    if (!AppCreateCore([](void*) { return SaverCreate(&x11.host); }, nullptr, x11.err)) {
        // As the Windows saver: what was made stays on show, and the window closes as
        // it would. The reason is told once.
        std::fprintf(x11.err, "wavory: %s\n", AppCreateFailure().c_str());
    }
    // The erase request a window gets when it is shown: a window handed over (root,
    // --window-id, a daemon's) is on screen already and sends no exposure, and a
    // resized one must be painted whole at its new size.
    SaverErase();
    if (x11.options->stats) {
        std::fprintf(x11.out, "wavory: stats window %dx%d\n", x11.width, x11.height);
        std::fflush(x11.out);
    }
    const double period = x11.options->fps > 0 ? 1.0 / x11.options->fps : 0.0;
    double next = X11Now();
    while (!x11.coreDown) {
        if (!x11.framePosted) {
            // No frame chain (a failed creation): serve events only.
            X11WaitUntil(X11Now() + 0.1);
            continue;
        }
        x11.framePosted = false;
        SaverFrame();
        if (x11.coreDown) break;
        X11CountFrame();
        if (x11.options->fpsOverlay) X11DrawOverlay();
        XFlush(x11.display);
        if (period > 0) {
            next += period;
            const double now = X11Now();
            // Late by more than a frame: start counting again from now, never burst.
            if (next < now - period) next = now;
            X11WaitUntil(next);
        } else {
            X11Serve();
        }
    }
    X11CoreDown();
    X11ImageFree(&x11.frame);
}

bool X11VisualUsable(const Visual* v, int depth) {
    return v && v->c_class == TrueColor && (depth == 24 || depth == 32);
}

// The root window's picture as a 24-bit bitmap, taken before our window is mapped.
Bitmap* X11SnapshotRoot() {
    XWindowAttributes ra;
    if (!XGetWindowAttributes(x11.display, x11.root, &ra)) return nullptr;
    if (!X11VisualUsable(ra.visual, ra.depth)) return nullptr;
    const int before = x11.errors;
    XImage* image = XGetImage(x11.display, x11.root, 0, 0, ra.width, ra.height, AllPlanes, ZPixmap);
    XSync(x11.display, False);
    if (!image || x11.errors != before) {
        if (image) XDestroyImage(image);
        return nullptr;
    }
    Bitmap* b = BitmapCreate(ra.width, ra.height, 24);
    if (b) {
        const X11Format f = X11FormatOf(ra.visual);
        const bool fast = X11IsBgrx(image, f);
        for (int32_t y = 0; y < ra.height; ++y) {
            uint8_t* row = b->lines[ra.height - 1 - y];
            const uint8_t* in = reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
            for (int32_t x = 0; x < ra.width; ++x, row += 3) {
                if (fast) {
                    row[0] = in[4 * x];
                    row[1] = in[4 * x + 1];
                    row[2] = in[4 * x + 2];
                } else {
                    const unsigned long p = XGetPixel(image, x, y);
                    row[0] = X11Unpart(p, f.blueMask, f.blueShift, f.blueBits);
                    row[1] = X11Unpart(p, f.greenMask, f.greenShift, f.greenBits);
                    row[2] = X11Unpart(p, f.redMask, f.redShift, f.redBits);
                }
            }
        }
    }
    XDestroyImage(image);
    return b;
}

bool X11MakeOwnWindow(std::string* error) {
    Visual* visual = DefaultVisual(x11.display, x11.screen);
    int depth = DefaultDepth(x11.display, x11.screen);
    XSetWindowAttributes attrs{};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask;
    if (!X11VisualUsable(visual, depth)) {
        XVisualInfo info;
        if (!XMatchVisualInfo(x11.display, x11.screen, 24, TrueColor, &info)) {
            *error = "the X server offers no 24-bit TrueColor visual";
            return false;
        }
        visual = info.visual;
        depth = info.depth;
        x11.colormap = XCreateColormap(x11.display, x11.root, visual, AllocNone);
        attrs.colormap = x11.colormap;
        mask |= CWColormap;
    }
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    attrs.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask;
    const bool full = x11.options->fullscreen;
    const unsigned w = full ? x11.rootWidth : kAppDefaultWidth;
    const unsigned h = full ? x11.rootHeight : kAppDefaultHeight;
    x11.window = XCreateWindow(x11.display, x11.root, 0, 0, w, h, 0, depth, InputOutput, visual, mask, &attrs);
    x11.visual = visual;
    x11.depth = depth;
    x11.ownWindow = true;

    XStoreName(x11.display, x11.window, "Wavory");
    XClassHint cls;
    char name[] = "wavory", klass[] = "Wavory";
    cls.res_name = name;
    cls.res_class = klass;
    XSetClassHint(x11.display, x11.window, &cls);
    x11.wmProtocols = XInternAtom(x11.display, "WM_PROTOCOLS", False);
    x11.wmDelete = XInternAtom(x11.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(x11.display, x11.window, &x11.wmDelete, 1);
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = PPosition | PSize | PMinSize;
        hints->x = hints->y = 0;
        hints->width = static_cast<int>(w);
        hints->height = static_cast<int>(h);
        hints->min_width = hints->min_height = 16;
        XSetWMNormalHints(x11.display, x11.window, hints);
        XFree(hints);
    }
    if (full) {
        Atom state = XInternAtom(x11.display, "_NET_WM_STATE", False);
        Atom fs = XInternAtom(x11.display, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(x11.display, x11.window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&fs), 1);
    }
    XMapRaised(x11.display, x11.window);
    // The first frame goes to a window on screen, at the size it really got.
    for (;;) {
        XEvent e;
        XWindowEvent(x11.display, x11.window, StructureNotifyMask, &e);
        if (e.type == MapNotify) break;
        if (e.type == DestroyNotify) {
            *error = "the window was destroyed before it was shown";
            return false;
        }
    }
    return true;
}

bool X11OpenTarget(std::string* error) {
    const AppOptions& o = *x11.options;
    unsigned long id = 0;
    bool foreign = false;
    if (o.haveWindowId) {
        id = o.windowId;
        foreign = true;
    } else if (const char* env = std::getenv("XSCREENSAVER_WINDOW")) {
        if (*env) {
            if (!AppParseWindowId(env, &id) || id == 0) {
                *error = "XSCREENSAVER_WINDOW holds '" + std::string(env) + "', not a window identifier";
                return false;
            }
            foreign = true;
        }
    }
    if (!foreign && o.root) {
        id = x11.root;
        foreign = true;
    }
    if (foreign) {
        x11.window = static_cast<Window>(id);
        XWindowAttributes wa;
        const int before = x11.errors;
        const Status ok = XGetWindowAttributes(x11.display, x11.window, &wa);
        XSync(x11.display, False);
        if (!ok || x11.errors != before) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lx", id);
            *error = std::string("there is no window ") + hex + " on this display";
            return false;
        }
        if (!X11VisualUsable(wa.visual, wa.depth)) {
            *error = "the window's visual is not 24- or 32-bit TrueColor (depth " + std::to_string(wa.depth) + ")";
            return false;
        }
        x11.visual = wa.visual;
        x11.depth = wa.depth;
        x11.ownWindow = false;
        // Input is the daemon's; structure and exposure may be watched by anyone.
        XSelectInput(x11.display, x11.window, ExposureMask | StructureNotifyMask);
        x11.desktop = X11SnapshotRoot();
        return true;
    }
    x11.desktop = X11SnapshotRoot();
    return X11MakeOwnWindow(error);
}

bool X11CurrentSize() {
    XWindowAttributes wa;
    const int before = x11.errors;
    if (!XGetWindowAttributes(x11.display, x11.window, &wa) || x11.errors != before) return false;
    x11.width = wa.width;
    x11.height = wa.height;
    return true;
}

// The root window drawn on (--root) is given back as it was: the picture taken at the
// start is put back where nothing covers the root, or, without one, the root is
// cleared to its own background and the desktop asked to repaint.
void X11RestoreRoot() {
    if (!x11.display || x11.window != x11.root || !x11.gc) return;
    const Bitmap* d = x11.desktop;
    X11ImageFree(&x11.frame);
    X11ImageFree(&x11.surface);
    if (d && d->width == x11.rootWidth && d->height == x11.rootHeight &&
        X11ImageMake(&x11.surface, d->width, d->height)) {
        X11BlockToImage(&x11.surface, 0, 0, d, 0, 0, d->width, d->height);
        x11.width = d->width;
        x11.height = d->height;
        x11.windowGone = false;
        X11Put(&x11.surface, 0, 0, 0, 0, d->width, d->height);
    } else {
        XClearArea(x11.display, x11.root, 0, 0, 0, 0, True);
    }
    XSync(x11.display, False);
}

void X11Cleanup() {
    X11RestoreRoot();
    X11ImageFree(&x11.frame);
    X11ImageFree(&x11.surface);
    BitmapFree(x11.desktop);
    x11.desktop = nullptr;
    if (x11.display) {
        if (x11.font) XFreeFont(x11.display, x11.font);
        if (x11.gc) XFreeGC(x11.display, x11.gc);
        if (x11.ownWindow && x11.window && !x11.windowGone) XDestroyWindow(x11.display, x11.window);
        if (x11.colormap) XFreeColormap(x11.display, x11.colormap);
        XCloseDisplay(x11.display);
    }
    for (int& fd : x11.signalPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

}  // namespace

int X11Run(const AppOptions& options, FILE* out, FILE* err) {
    std::vector<AppSettingValue> overrides;
    std::string error;
    if (!AppSettingParseAll(options.sets, &overrides, &error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        return 2;
    }
    x11 = X11State{};
    x11.options = &options;
    x11.out = out;
    x11.err = err;
    x11.signalPipe[0] = x11.signalPipe[1] = -1;
    x11Signal = 0;

    x11.display = XOpenDisplay(nullptr);
    if (!x11.display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(err, "wavory: cannot open the X display '%s'; without a display use wavory --record FILE\n",
                     name ? name : "");
        return 1;
    }
    XSetErrorHandler(X11OnError);
    if (pipe(x11.signalPipe) == 0) {
        for (int fd : x11.signalPipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction action = {}, oldTerm = {}, oldInt = {}, oldHup = {};
    action.sa_handler = X11OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGHUP, &action, &oldHup);

    x11.screen = DefaultScreen(x11.display);
    x11.root = RootWindow(x11.display, x11.screen);
    x11.rootWidth = DisplayWidth(x11.display, x11.screen);
    x11.rootHeight = DisplayHeight(x11.display, x11.screen);
    x11.shmAvailable = XShmQueryExtension(x11.display) == True;

    int status = 0;
    if (!X11OpenTarget(&error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        status = 1;
    } else {
        x11.format = X11FormatOf(x11.visual);
        x11.gc = XCreateGC(x11.display, x11.window, 0, nullptr);
        if (options.fpsOverlay) {
            x11.font = XLoadQueryFont(x11.display, "fixed");
            std::snprintf(x11.overlay, sizeof x11.overlay, "-- fps");
        }
        x11.host = SaverHost{nullptr,         X11WindowSize,     X11DesktopSize,  X11AcquireWindow,
                             X11CreateSurface, X11SnapshotDesktop, X11SurfaceFromBitmap, X11ShowFrame,
                             X11CopySurface,   X11TickCount,      X11SleepMs,      X11StartTimer,
                             X11StopTimer,     X11Pump,           X11PostFrame,    X11ReleaseSurface,
                             X11ReleaseWindow};
        AppOverrideScope overrideScope(&overrides);
        AppReportsOnce reportsOnce;
        x11.startTime = x11.markTime = X11Now();
        while (!x11.closing && !x11Signal) {
            if (!X11CurrentSize()) break;
            X11RunCore();
            if (!x11.restart) break;
        }
        if (options.stats) {
            const double span = X11Now() - x11.startTime;
            std::fprintf(out, "wavory: stats total %llu frames in %.3f s = %.1f fps\n",
                         static_cast<unsigned long long>(x11.frames), span, span > 0 ? x11.frames / span : 0.0);
            std::fflush(out);
        }
    }
    X11Cleanup();
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    return status;
}
