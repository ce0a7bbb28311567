// The X11 host's window pixels on a real X server (a private Xvfb the test starts; the
// test is skipped where Xvfb cannot run): after a sequence of frames as the core sends
// them (the frame's block shown, wipe strips copied from the surface, the background
// changed once, the frame's size changed once), the window read back with XGetImage
// holds exactly what the composition promises, pixel for pixel: the shown frame pixels
// where a block went last, the surface's pixels where a strip did. The surface in the
// server (a Pixmap) and as a client image, each with and without shared memory. The
// host's copy of the frame takes the whole frame when it is new, then at least the parts
// each block names (or the whole block when it names none). Between blocks the frame
// changes in all it names, as the core's frames do, so every pixel shows whether it was
// taken when it should have been; a host may take more (whole lines of its image), which
// must then be the frame's pixels at the same places.
// gtest first: Xlib's None and Status macros would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "platform/posix/x11/X11Draw.h"
#include "tests/native/support/PrivateXServer.h"

namespace {

constexpr int32_t kW = 203, kH = 151;

// The window as the test expects it: xrgb pixel values, rows from the top.
using Picture = std::vector<uint32_t>;

uint32_t Xrgb(const uint8_t* bgr) {
    return static_cast<uint32_t>(bgr[0]) | static_cast<uint32_t>(bgr[1]) << 8 |
           static_cast<uint32_t>(bgr[2]) << 16;
}

// Pixel (x, y from the top) of a bottom-up 24-bit bitmap.
uint32_t At(const Bitmap* b, int32_t x, int32_t y) {
    return Xrgb(b->lines[b->height - 1 - y] + 3 * x);
}

void Scribble(Bitmap* b, std::mt19937* rng) {
    for (int32_t y = 0; y < b->height; ++y)
        for (int32_t x = 0; x < 3 * b->width; ++x) b->lines[y][x] = static_cast<uint8_t>((*rng)());
}

// The surface copied to the window over (left, top, width, height), as far as both reach.
void ExpectCopy(Picture* p, const Bitmap* surface, int32_t left, int32_t top, int32_t width,
                int32_t height) {
    for (int32_t y = top; y < top + height; ++y)
        for (int32_t x = left; x < left + width; ++x)
            if (x >= 0 && y >= 0 && x < kW && y < kH) (*p)[y * kW + x] = At(surface, x, y);
}

// Window pixel (x, y) of the block shows frame column srcX + (x - left) and frame row
// srcY + (top + height - 1 - y) from the bottom, where both exist.
void ExpectShow(Picture* p, const Bitmap* frame, int32_t left, int32_t top, int32_t width,
                int32_t height, int32_t srcX, int32_t srcY) {
    for (int32_t y = top; y < top + height; ++y) {
        for (int32_t x = left; x < left + width; ++x) {
            const int32_t fx = srcX + (x - left), fr = srcY + (top + height - 1 - y);
            if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
            if (fx < 0 || fr < 0 || fx >= frame->width || fr >= frame->height) continue;
            (*p)[y * kW + x] = Xrgb(frame->lines[fr] + 3 * fx);
        }
    }
}

// Differing pixels between the window and the picture; the first one described.
int Differences(Display* dpy, Window w, const Picture& want, std::string* first) {
    XImage* image = XGetImage(dpy, w, 0, 0, kW, kH, AllPlanes, ZPixmap);
    if (!image) {
        *first = "XGetImage failed";
        return kW * kH;
    }
    int n = 0;
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const uint32_t got = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
            if (got != want[y * kW + x] && n++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d) is %06x, expected %06x", x, y, got,
                              want[y * kW + x]);
                *first = text;
            }
        }
    }
    XDestroyImage(image);
    return n;
}

struct Path {
    const char* name;
    bool pixmap;  // the surface may be a Pixmap
    bool shm;     // images may be shared
};

const Path kPaths[] = {
    {"Pixmap surface, shared frame image", true, true},
    {"Pixmap surface, plain frame image", true, false},
    {"client surface, shared images", false, true},
    {"client surface, plain images", false, false},
};

TEST(X11Draw, WindowHoldsTheCompositionAfterEveryFrame) {
    PrivateXServer server;
    Display* dpy = server.display();
    if (!dpy) GTEST_SKIP() << "no private Xvfb could be started";
    XSetErrorHandler(X11DrawOnError);
    const int screen = DefaultScreen(dpy);
    Visual* visual = DefaultVisual(dpy, screen);
    const int depth = DefaultDepth(dpy, screen);
    ASSERT_EQ(visual->c_class, TrueColor);

    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = 0x808080;
        attrs.event_mask = StructureNotifyMask;
        const Window win =
            XCreateWindow(dpy, RootWindow(dpy, screen), 7, 5, kW, kH, 0, depth, InputOutput, visual,
                          CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
        XMapRaised(dpy, win);
        XEvent e;
        do XWindowEvent(dpy, win, StructureNotifyMask, &e);
        while (e.type != MapNotify);

        X11Draw d;
        X11DrawBegin(&d, dpy, win, visual, depth, path.pixmap);
        d.width = kW;
        d.height = kH;
        if (!path.shm) d.shmAvailable = false;
        ASSERT_TRUE(X11DrawSurfaceMake(&d, kW, kH));
        EXPECT_EQ(X11DrawSurfaceInServer(&d), path.pixmap);

        std::mt19937 rng(1234);
        Bitmap* background = BitmapCreate(kW, kH, 24);
        Bitmap* frame = BitmapCreate(97, 97, 24);
        Bitmap* copy = nullptr;  // what the host's copy of the frame should hold
        ASSERT_TRUE(background && frame);
        Scribble(background, &rng);
        X11DrawSurfaceFill(&d, background);
        X11DrawSurfaceCopy(&d, 0, 0, kW, kH);
        Picture want(static_cast<size_t>(kW) * kH);
        ExpectCopy(&want, background, 0, 0, kW, kH);
        std::string first;
        EXPECT_EQ(Differences(dpy, win, want, &first), 0) << "after the erase: " << first;

        auto between = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        for (int i = 0; i < 60; ++i) {
            if (i == 25) {
                // A new background, as a change of picture brings: onto the surface and
                // the whole window.
                Scribble(background, &rng);
                X11DrawSurfaceFill(&d, background);
                X11DrawSurfaceCopy(&d, 0, 0, kW, kH);
                ExpectCopy(&want, background, 0, 0, kW, kH);
            }
            if (i == 40) {
                BitmapFree(frame);
                frame = BitmapCreate(64, 80, 24);
                ASSERT_TRUE(frame);
            }
            // Blocks reaching past the frame and the window on every side now and then.
            const int32_t w = between(1, frame->width + 12), h = between(1, frame->height + 12);
            const int32_t left = between(-20, kW - 5), top = between(-20, kH - 5);
            const int32_t srcX = between(-8, frame->width - 1),
                          srcY = between(-8, frame->height - 1);
            // Some blocks name no parts; the others up to three per row, now and then
            // reaching past the block or the frame.
            const bool named = i % 3 != 0;
            std::vector<MarksParts> parts(named ? h : 0);
            for (MarksParts& p : parts) {
                p = MarksParts{};
                for (int32_t at = srcX - 4, k = 0; k < 3; ++k) {
                    if (between(0, 2) == 0) continue;
                    p.from[p.count] = at + between(0, 20);
                    p.to[p.count] = p.from[p.count] + between(0, 30);
                    at = p.to[p.count++] + 2;
                }
            }
            const bool fresh =
                !copy || copy->width != frame->width || copy->height != frame->height;
            // The frame changes wholly for a new copy, else in just what the block names.
            auto change = [&](int32_t row, int32_t from, int32_t to) {
                for (int32_t x = std::max(from, 0); x <= std::min(to, frame->width - 1); ++x)
                    if (row >= 0 && row < frame->height)
                        for (int c = 0; c < 3; ++c)
                            frame->lines[row][3 * x + c] = static_cast<uint8_t>(rng());
            };
            if (fresh) Scribble(frame, &rng);
            for (int32_t r = 0; r < h && !fresh; ++r) {
                if (!named) change(srcY + r, srcX, srcX + w - 1);
                for (int32_t k = 0; named && k < parts[r].count; ++k)
                    change(srcY + r, parts[r].from[k], parts[r].to[k]);
            }
            X11DrawShowFrame(&d, left, top, w, h, srcX, srcY, frame,
                             named ? parts.data() : nullptr);
            auto take = [&](int32_t row, int32_t from, int32_t to) {
                for (int32_t x = std::max(from, 0); x <= std::min(to, frame->width - 1); ++x)
                    if (row >= 0 && row < frame->height)
                        std::memcpy(copy->lines[row] + 3 * x, frame->lines[row] + 3 * x, 3);
            };
            if (fresh) {
                BitmapFree(copy);
                copy = BitmapCreate(frame->width, frame->height, 24);
                ASSERT_TRUE(copy);
                for (int32_t row = 0; row < frame->height; ++row) take(row, 0, frame->width - 1);
            } else {
                for (int32_t r = 0; r < h; ++r) {
                    if (!named) take(srcY + r, srcX, srcX + w - 1);
                    for (int32_t k = 0; named && k < parts[r].count; ++k)
                        take(srcY + r, parts[r].from[k], parts[r].to[k]);
                }
            }
            ExpectShow(&want, copy, left, top, w, h, srcX, srcY);
            for (int strips = between(0, 4); strips > 0; --strips) {
                const int32_t sl = between(-10, kW), st = between(-10, kH);
                const int32_t sw = between(1, 60), sh = between(1, 60);
                X11DrawSurfaceCopy(&d, sl, st, sw, sh);
                ExpectCopy(&want, background, sl, st, sw, sh);
            }
            // Read back after most frames, and some frames follow each other with no
            // round trip between, as in the live loop.
            if (i % 4 != 1) {
                EXPECT_EQ(Differences(dpy, win, want, &first), 0)
                    << "after frame " << i << ": " << first;
            }
        }
        EXPECT_EQ(Differences(dpy, win, want, &first), 0) << "at the end: " << first;
        X11DrawEnd(&d);
        BitmapFree(copy);
        BitmapFree(frame);
        BitmapFree(background);
        XDestroyWindow(dpy, win);
        XSync(dpy, False);
    }
}

}  // namespace
