// X11Draw: the window's pixels, surface and frame, over Xlib and MIT-SHM.
#include "platform/posix/x11/X11Draw.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// What the error handler reaches, which gets no context: the count of X errors seen
// (drawing into a window that vanished, a refused attach, a Pixmap too large).
struct X11DrawModule {
    int errors;
};
X11DrawModule x11Draw;

// Sets the image pixel (x, y) from bgr.
inline void X11DrawPutBgr(X11DrawImage* img, const X11Format& f, int32_t x, int32_t y,
                          const uint8_t* bgr) {
    if (img->bgrx) {
        uint8_t* p = reinterpret_cast<uint8_t*>(img->image->data) +
                     static_cast<size_t>(y) * img->image->bytes_per_line +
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
void X11DrawBlock(const X11Draw* d, X11DrawImage* img, int32_t dx, int32_t dy, const Bitmap* src,
                  int32_t sx, int32_t sy, int32_t w, int32_t h) {
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* in = src->lines[src->height - 1 - (sy + i)] + 3 * static_cast<size_t>(sx);
        if (img->bgrx) {
            uint8_t* p = reinterpret_cast<uint8_t*>(img->image->data) +
                         static_cast<size_t>(dy + i) * img->image->bytes_per_line +
                         4 * static_cast<size_t>(dx);
            BitmapRowToBgrxStreamed(in, p, w);
        } else {
            for (int32_t j = 0; j < w; ++j, in += 3)
                X11DrawPutBgr(img, d->format, dx + j, dy + i, in);
        }
    }
}

struct X11DrawSegment {
    int completion;
    ShmSeg seg;
};

Bool X11DrawIsAnswer(Display*, XEvent* e, XPointer arg) {
    const X11DrawSegment* s = reinterpret_cast<const X11DrawSegment*>(arg);
    return e->type == s->completion &&
           reinterpret_cast<const XShmCompletionEvent*>(e)->shmseg == s->seg;
}

// Takes the answers to img's puts that have come, from the queue and the connection,
// without waiting; returns how many.
int X11DrawTakeAnswers(X11Draw* d, X11DrawImage* img) {
    if (!d->shmCompletion || !img->shared) return 0;
    X11DrawSegment s{d->shmCompletion, img->shm.shmseg};
    XEvent e;
    int n = 0;
    while (XCheckIfEvent(d->display, &e, X11DrawIsAnswer, reinterpret_cast<XPointer>(&s))) ++n;
    return n;
}

// Returns once the server has read everything put from img, so it may be written.
void X11DrawImageReady(X11Draw* d, X11DrawImage* img) {
    if (!img->shared || (!img->unanswered && !img->unsynced)) return;
    if (!img->unsynced) img->unanswered -= std::min(img->unanswered, X11DrawTakeAnswers(d, img));
    if (img->unanswered || img->unsynced) {
        // A put into a window that has gone is answered by an error, not an event: the
        // round trip settles either way.
        XSync(d->display, False);
        X11DrawTakeAnswers(d, img);
        img->unanswered = 0;
        img->unsynced = false;
    }
}

void X11DrawImageFree(X11Draw* d, X11DrawImage* img) {
    if (!img->image) return;
    if (img->shared) {
        XSync(d->display, False);
        XShmDetach(d->display, &img->shm);
        XSync(d->display, False);
        // Answers still queued name a segment that is no more.
        X11DrawTakeAnswers(d, img);
        img->image->data = nullptr;
        XDestroyImage(img->image);
        shmdt(img->shm.shmaddr);
    } else {
        XDestroyImage(img->image);  // frees the pixel data too
    }
    *img = X11DrawImage{};
}

bool X11DrawImageMakeShared(X11Draw* d, X11DrawImage* img, int32_t w, int32_t h) {
    XImage* image =
        XShmCreateImage(d->display, d->visual, d->depth, ZPixmap, nullptr, &img->shm, w, h);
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
    const int before = x11Draw.errors;
    const Status attached = XShmAttach(d->display, &img->shm);
    XSync(d->display, False);
    // Marked for removal at once: the segment goes when both sides detach, also when the
    // program is killed.
    shmctl(img->shm.shmid, IPC_RMID, nullptr);
    if (!attached || x11Draw.errors != before) {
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

bool X11DrawImageMake(X11Draw* d, X11DrawImage* img, int32_t w, int32_t h) {
    X11DrawImageFree(d, img);
    if (w <= 0 || h <= 0) return false;
    if (d->shmAvailable && !X11DrawImageMakeShared(d, img, w, h)) {
        // A server that offers the extension but cannot attach (another host, another
        // IPC namespace): plain requests from now on.
        d->shmAvailable = false;
    }
    if (!img->image) {
        XImage* image =
            XCreateImage(d->display, d->visual, d->depth, ZPixmap, 0, nullptr, w, h, 32, 0);
        if (!image) return false;
        image->data =
            static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line), h));
        if (!image->data) {
            XDestroyImage(image);
            return false;
        }
        img->image = image;
        img->shared = false;
    }
    img->bgrx = img->image->bits_per_pixel == 32 && img->image->byte_order == LSBFirst &&
                X11IsXrgb(d->format);
    return true;
}

// img's (sx, sy, w, h) to target at (dx, dy). answered: the put's completion event is
// waited for before img is written again (else an XSync is).
void X11DrawPut(X11Draw* d, X11DrawImage* img, Drawable target, int32_t sx, int32_t sy, int32_t dx,
                int32_t dy, int32_t w, int32_t h, bool answered) {
    if (!img->image || w <= 0 || h <= 0) return;
    if (img->shared) {
        answered = answered && d->shmCompletion != 0;
        XShmPutImage(d->display, target, d->gc, img->image, sx, sy, dx, dy, w, h,
                     answered ? True : False);
        if (answered) {
            ++img->unanswered;
        } else {
            img->unsynced = true;
        }
    } else {
        XPutImage(d->display, target, d->gc, img->image, sx, sy, dx, dy, w, h);
    }
}

// Clips (left, top, width, height) to a w x h area at the origin; false when empty.
bool X11DrawClip(int32_t w, int32_t h, int32_t* left, int32_t* top, int32_t* width,
                 int32_t* height) {
    if (*left < 0) {
        *width += *left;
        *left = 0;
    }
    if (*top < 0) {
        *height += *top;
        *top = 0;
    }
    if (*left + *width > w) *width = w - *left;
    if (*top + *height > h) *height = h - *top;
    return *width > 0 && *height > 0;
}

}  // namespace

int X11DrawOnError(Display*, XErrorEvent*) {
    ++x11Draw.errors;
    return 0;
}

int X11DrawErrorCount() { return x11Draw.errors; }

void X11DrawBegin(X11Draw* d, Display* display, Drawable window, Visual* visual, int depth,
                  bool pixmapAllowed) {
    *d = X11Draw{};
    d->display = display;
    d->window = window;
    d->visual = visual;
    d->depth = depth;
    d->format = X11FormatFromMasks(visual->red_mask, visual->green_mask, visual->blue_mask);
    d->pixmapAllowed = pixmapAllowed;
    XGCValues values{};
    values.graphics_exposures = False;
    d->gc = XCreateGC(display, window, GCGraphicsExposures, &values);
    d->shmAvailable = XShmQueryExtension(display) == True;
    if (d->shmAvailable) d->shmCompletion = XShmGetEventBase(display) + ShmCompletion;
}

void X11DrawEnd(X11Draw* d) {
    if (!d->display) return;
    X11DrawFrameFree(d);
    X11DrawSurfaceFree(d);
    if (d->gc) XFreeGC(d->display, d->gc);
    d->gc = nullptr;
}

void X11DrawSurfaceFree(X11Draw* d) {
    X11DrawImageFree(d, &d->surface);
    if (d->surfacePixmap) XFreePixmap(d->display, d->surfacePixmap);
    d->surfacePixmap = 0;
    d->surfaceWidth = d->surfaceHeight = 0;
}

bool X11DrawSurfaceMake(X11Draw* d, int32_t width, int32_t height) {
    X11DrawSurfaceFree(d);
    if (width <= 0 || height <= 0) return false;
    if (d->pixmapAllowed && width <= 32767 && height <= 32767) {
        const int before = x11Draw.errors;
        const Pixmap p =
            XCreatePixmap(d->display, d->window, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), static_cast<unsigned>(d->depth));
        // A server short of memory refuses it later, as an error: wait for the verdict.
        XSync(d->display, False);
        if (p && x11Draw.errors == before) {
            // A new Pixmap's contents are undefined; the surface starts black, as an
            // image does.
            XSetForeground(d->display, d->gc, 0);
            XFillRectangle(d->display, p, d->gc, 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height));
            d->surfacePixmap = p;
        }
    }
    if (!d->surfacePixmap && !X11DrawImageMake(d, &d->surface, width, height)) return false;
    d->surfaceWidth = width;
    d->surfaceHeight = height;
    return true;
}

bool X11DrawSurfaceInServer(const X11Draw* d) { return d->surfacePixmap != 0; }

void X11DrawSurfaceFill(X11Draw* d, const Bitmap* b) {
    if (!d->surfaceWidth) return;
    const int32_t w = std::min(b->width, d->surfaceWidth);
    const int32_t h = std::min(b->height, d->surfaceHeight);
    if (w <= 0 || h <= 0) return;
    if (d->surfacePixmap) {
        // Once per background: a staging image, put into the Pixmap and let go, so the
        // program keeps no copy of the window's size.
        X11DrawImage staging{};
        if (!X11DrawImageMake(d, &staging, w, h)) return;
        X11DrawBlock(d, &staging, 0, 0, b, 0, b->height - h, w, h);
        X11DrawPut(d, &staging, d->surfacePixmap, 0, 0, 0, 0, w, h, false);
        X11DrawImageFree(d, &staging);
        return;
    }
    X11DrawImageReady(d, &d->surface);
    // Bitmap row r (from the bottom) is window row height-1-r.
    X11DrawBlock(d, &d->surface, 0, 0, b, 0, b->height - h, w, h);
}

void X11DrawSurfaceCopy(X11Draw* d, int32_t left, int32_t top, int32_t width, int32_t height) {
    if (!d->surfaceWidth || d->windowGone) return;
    if (!X11DrawClip(d->surfaceWidth, d->surfaceHeight, &left, &top, &width, &height)) return;
    if (d->surfacePixmap) {
        XCopyArea(d->display, d->surfacePixmap, d->window, d->gc, left, top,
                  static_cast<unsigned>(width), static_cast<unsigned>(height), left, top);
    } else {
        X11DrawPut(d, &d->surface, d->window, left, top, left, top, width, height, false);
    }
}

namespace {

// The frame's copy in img takes what has changed of the block at frame rows srcY ..
// srcY + height - 1 (from the bottom), columns srcX .. srcX + width - 1: the parts named,
// or every column of the block when none are; clipped to the frame, which img matches.
void X11DrawTakeBlock(const X11Draw* d, X11DrawImage* img, const Bitmap* frame, int32_t srcX,
                      int32_t srcY, int32_t width, int32_t height, const MarksParts* parts) {
    // The block's last column, at most the frame's last, so that it fits 32 bits.
    const int32_t right =
        static_cast<int32_t>(std::min<int64_t>(int64_t{srcX} + width - 1, frame->width - 1));
    int32_t lastRow = -1, lastTo = -1;  // the row and column the last take ended at
    MarksEachToTake(parts, height, srcX, right, [&](int32_t i, int32_t from, int32_t to) {
        const int64_t r = int64_t{srcY} + i;
        from = std::max(from, 0);
        to = std::min(to, frame->width - 1);
        if (r < 0 || r >= frame->height || from > to) return;
        const int32_t top = frame->height - 1 - static_cast<int32_t>(r);
        if (img->bgrx) {
            // Whole 64-byte lines of the image row, which the streamed conversion writes
            // without fetching them first. The columns added are either ones the copy holds
            // already, rewritten with the same pixels, or ones the marks do not know, which
            // are taken again before they are shown.
            const uintptr_t row = reinterpret_cast<uintptr_t>(img->image->data) +
                                  static_cast<size_t>(top) * img->image->bytes_per_line;
            from -= static_cast<int32_t>(((row + 4 * static_cast<uintptr_t>(from)) & 63) / 4);
            to += static_cast<int32_t>(
                ((64 - ((row + 4 * (static_cast<uintptr_t>(to) + 1)) & 63)) & 63) / 4);
            if (i == lastRow) from = std::max(from, lastTo + 1);
            from = std::max(from, 0);
            to = std::min(to, frame->width - 1);
            if (from > to) return;
        }
        lastRow = i;
        lastTo = to;
        X11DrawBlock(d, img, from, top, frame, from, top, to - from + 1, 1);
    });
}

}  // namespace

void X11DrawShowFrame(X11Draw* d, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t srcX, int32_t srcY, const Bitmap* frame, const MarksParts* parts) {
    if (!frame || frame->depth != 24 || d->windowGone) {
        // The copy would miss this block's changes, which no later call names again.
        X11DrawFrameFree(d);
        return;
    }
    X11DrawImage* img = &d->frame;
    if (!img->image || img->image->width != frame->width || img->image->height != frame->height) {
        if (!X11DrawImageMake(d, img, frame->width, frame->height)) return;
        X11DrawBlock(d, img, 0, 0, frame, 0, 0, frame->width, frame->height);
    } else {
        // Also a block the window clips away: the copy must not miss its changes.
        X11DrawImageReady(d, img);
        X11DrawTakeBlock(d, img, frame, srcX, srcY, width, height, parts);
    }
    // Frame rows from its top: the block's top row is frame row srcY + height - 1 from
    // the bottom.
    int64_t frameY = static_cast<int64_t>(frame->height) - (static_cast<int64_t>(srcY) + height);
    int64_t frameX = srcX, x = left, y = top, w = width, h = height;
    // Clip the block to the frame and to the window, moving both sides together.
    BitmapClipSpan(&frameX, &x, &w, frame->width);
    BitmapClipSpan(&frameY, &y, &h, frame->height);
    BitmapClipSpan(&x, &frameX, &w, d->width);
    BitmapClipSpan(&y, &frameY, &h, d->height);
    if (w <= 0 || h <= 0) return;
    // Everything now lies inside the frame and the window: 32 bits hold it.
    const int32_t fx = static_cast<int32_t>(frameX), fy = static_cast<int32_t>(frameY);
    left = static_cast<int32_t>(x);
    top = static_cast<int32_t>(y);
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    X11DrawPut(d, img, d->window, fx, fy, left, top, width, height, true);
}

void X11DrawFrameFree(X11Draw* d) { X11DrawImageFree(d, &d->frame); }

void X11DrawFrameReady(X11Draw* d) { X11DrawImageReady(d, &d->frame); }

bool X11DrawEvent(X11Draw* d, const XEvent& e) {
    if (!d->shmCompletion || e.type != d->shmCompletion) return false;
    const ShmSeg seg = reinterpret_cast<const XShmCompletionEvent*>(&e)->shmseg;
    if (d->frame.shared && d->frame.shm.shmseg == seg && d->frame.unanswered > 0)
        --d->frame.unanswered;
    return true;
}
