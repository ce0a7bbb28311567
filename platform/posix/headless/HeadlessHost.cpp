// HeadlessHost: the SaverHost callbacks over in-memory buffers.
#include "platform/posix/headless/HeadlessHost.h"

#include <algorithm>
#include <cstring>

#include "saver/Saver.h"

namespace {

// Runs the saver core without a display, through a table of callbacks that work on memory buffers
// and a clock the caller sets. HeadlessInit fills the table and must come first;
// HeadlessCreateSaver then starts the core, and HeadlessStep runs one posted frame at a time.
// Callbacks get the HeadlessHost back as their context and so share its buffers, timer and flags.
// Once the saver runs, pixels reach the window buffer from a frame or from the surface. Queued
// events and due timers pass through HeadlessServe, and real input ends in HeadlessClose, after
// which no frame runs until the next HeadlessInit.
HeadlessHost* HeadlessOf(void* context) { return static_cast<HeadlessHost*>(context); }

void HeadlessLog(HeadlessHost* h, HeadlessCall call) {
    if (h->config.logCalls) h->calls.push_back(call);
}

void HeadlessBufferMake(HeadlessBuffer* b, int32_t width, int32_t height) {
    // Rounds the row up to a multiple of 4 bytes: width 5 needs 15, and (15 + 3) & ~3 gives 16.
    const int32_t pitch = (3 * width + 3) & ~3;
    b->bits.assign(static_cast<size_t>(pitch) * height, 0);
    b->lines.resize(height);
    for (int32_t i = 0; i < height; ++i)
        b->lines[i] = b->bits.data() + static_cast<size_t>(i) * pitch;
    // The record and the line table hold raw pointers into the two vectors, so a copied
    // HeadlessBuffer would still point at the original's memory.
    b->bitmap =
        Bitmap{nullptr, b->bits.data(), pitch * height, b->lines.data(), width, height, pitch, 24};
}

void HeadlessBufferDrop(HeadlessBuffer* b) {
    // Swapping with an empty vector gives the memory back, which clear() need not do; the record
    // is reset so that it keeps no dangling pointers.
    std::vector<uint8_t>().swap(b->bits);
    std::vector<uint8_t*>().swap(b->lines);
    b->bitmap = Bitmap{};
}

// y counts from the top while lines count from the bottom: with height 10, y = 0 is lines[9].
uint8_t* HeadlessAt(Bitmap* b, int32_t x, int32_t y) { return b->lines[b->height - 1 - y] + 3 * x; }

// Copies a w x h block between two window-sized buffers at the same place, clipped.
void HeadlessCopyRect(Bitmap* dst, const Bitmap* src, int32_t left, int32_t top, int32_t w,
                      int32_t h) {
    int32_t right = std::min(left + w, std::min(dst->width, src->width));
    int32_t bottom = std::min(top + h, std::min(dst->height, src->height));
    // Clamped only after right and bottom were worked out from the unclamped values. With left =
    // -5 and w = 20, right is 15 and 15 columns are copied; clamping first would copy 20.
    left = std::max(left, 0);
    top = std::max(top, 0);
    if (right <= left || bottom <= top) return;
    for (int32_t y = top; y < bottom; ++y) {
        std::memcpy(HeadlessAt(dst, left, y), HeadlessPixel(src, left, y),
                    3 * static_cast<size_t>(right - left));
    }
}

void HeadlessWindowSize(void* ctx, int32_t* width, int32_t* height) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallWindowSize);
    *width = h->config.windowWidth;
    *height = h->config.windowHeight;
}

void HeadlessDesktopSize(void* ctx, int32_t* width, int32_t* height) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallDesktopSize);
    *width = h->config.desktopWidth;
    *height = h->config.desktopHeight;
}

bool HeadlessAcquireWindow(void* ctx) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallAcquireWindow);
    h->windowAcquired = !h->config.refuseWindow;
    return h->windowAcquired;
}

void HeadlessCreateSurface(void* ctx, int32_t width, int32_t height) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallCreateSurface);
    // A compatible bitmap starts black.
    HeadlessBufferMake(&h->surface, width, height);
    h->surfaceMade = true;
}

void HeadlessSnapshotDesktop(void* ctx, bool fullSize, Bitmap* background) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallSnapshotDesktop);
    if (!h->surfaceMade) return;
    Bitmap* surface = &h->surface.bitmap;
    if (fullSize) {
        // Reads the window buffer and not the desktop, so anything already drawn there becomes
        // part of the background.
        HeadlessCopyRect(surface, &h->window.bitmap, 0, 0, surface->width, surface->height);
    } else {
        // Colour-on-colour: rows and columns dropped, as StretchBlt does on Windows.
        BitmapShrinkBlit(surface, &h->desktop.bitmap);
    }
    // Read back rows 0 .. H-1 into the background, both bottom-up.
    const int32_t rows = std::min(background->height, surface->height);
    // The smaller of both sizes keeps the copy inside either buffer. Row 0 is the bottom one, so
    // buffers of different heights line up at their bottom left corners.
    const size_t bytes = 3 * static_cast<size_t>(std::min(background->width, surface->width));
    for (int32_t r = 0; r < rows; ++r) std::memcpy(background->lines[r], surface->lines[r], bytes);
}

void HeadlessSurfaceFromBitmap(void* ctx, const Bitmap* background) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallSurfaceFromBitmap);
    if (!h->surfaceMade) return;
    Bitmap* surface = &h->surface.bitmap;
    const int32_t rows = std::min(background->height, surface->height);
    const size_t bytes = 3 * static_cast<size_t>(std::min(background->width, surface->width));
    for (int32_t r = 0; r < rows; ++r) std::memcpy(surface->lines[r], background->lines[r], bytes);
}

// Frame columns from .. to of frame row r into the copy, clipped to the frame.
void HeadlessTakeRow(HeadlessHost* h, const Bitmap* frame, int32_t r, int32_t from, int32_t to) {
    from = std::max(from, 0);
    // to is inclusive. The whole-frame take passes the frame's width, one past the last column,
    // and relies on this clamp.
    to = std::min(to, frame->width - 1);
    if (r < 0 || r >= frame->height || from > to) return;
    // r indexes both line tables unchanged, which holds because HeadlessTakeFrame first gives the
    // copy the frame's size.
    std::memcpy(h->copy.bitmap.lines[r] + 3 * from, frame->lines[r] + 3 * from,
                3 * static_cast<size_t>(to - from + 1));
    h->pixelsTaken += static_cast<uint64_t>(to - from + 1);
}

// The copy as Host.h lets a host keep one: a new one takes the whole frame, a later one
// the parts named, or the whole block when none are.
const Bitmap* HeadlessTakeFrame(HeadlessHost* h, const Bitmap* frame, int32_t srcX, int32_t srcY,
                                int32_t width, int32_t height, const MarksParts* parts) {
    Bitmap* copy = &h->copy.bitmap;
    // Counts the block as requested, before any clipping, whereas pixelsTaken counts only columns
    // really copied.
    h->pixelsShown += static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // A new copy must take the pixels outside the block too, since later calls name only parts of
    // their own block.
    if (copy->width != frame->width || copy->height != frame->height) {
        HeadlessBufferMake(&h->copy, frame->width, frame->height);
        for (int32_t r = 0; r < frame->height; ++r) HeadlessTakeRow(h, frame, r, 0, frame->width);
        return copy;
    }
    MarksEachToTake(parts, height, srcX, srcX + width - 1,
                    [&](int32_t i, int32_t from, int32_t to) {
                        HeadlessTakeRow(h, frame, srcY + i, from, to);
                    });
    return copy;
}

void HeadlessShowFrame(void* ctx, int32_t left, int32_t top, int32_t width, int32_t height,
                       int32_t srcX, int32_t srcY, const Bitmap* shown, const MarksParts* parts) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallShowFrame);
    // The copy is brought up to date before the window clips anything, so changes in a hidden part
    // of the block are not lost to later frames.
    const Bitmap* frame =
        h->config.keepCopy ? HeadlessTakeFrame(h, shown, srcX, srcY, width, height, parts) : shown;
    // Recorded unclipped, so the rectangle may reach outside the window; left 10 and width 5 give
    // a right edge of 14.
    h->shown.push_back(Rect{left, top, left + width - 1, top + height - 1});
    Bitmap* win = &h->window.bitmap;
    // Destination row top + i shows frame row srcY + height - 1 - i (rows of a bottom-up
    // bitmap counted from its bottom). Both sides clip, as SetDIBitsToDevice does.
    int32_t j0 = 0, j1 = width;  // columns of the copy still inside both
    // j is a column offset within the block and moves both sides together. With left = -3, srcX =
    // 0, width 10, a frame 8 wide and a window 100 wide, j runs from 3 to 7: frame columns 3 to 7
    // land in window columns 0 to 4.
    j0 = std::max({j0, -left, -srcX});
    j1 = std::min({j1, win->width - left, frame->width - srcX});
    if (j1 <= j0) return;
    const size_t bytes = 3 * static_cast<size_t>(j1 - j0);
    for (int32_t i = 0; i < height; ++i) {
        // With srcY = 4 and height = 3, the top row of the block reads frame row 6 and the last
        // one row 4.
        const int32_t wy = top + i, fr = srcY + height - 1 - i;
        if (wy < 0 || wy >= win->height || fr < 0 || fr >= frame->height) continue;
        std::memcpy(HeadlessAt(win, left + j0, wy), frame->lines[fr] + 3 * (srcX + j0), bytes);
    }
}

void HeadlessCopySurface(void* ctx, int32_t left, int32_t top, int32_t width, int32_t height) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallCopySurface);
    // Recorded even when there is no surface and nothing gets copied.
    h->copied.push_back(Rect{left, top, left + width - 1, top + height - 1});
    if (!h->surfaceMade) return;
    HeadlessCopyRect(&h->window.bitmap, &h->surface.bitmap, left, top, width, height);
}

uint32_t HeadlessTickCount(void* ctx) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallTickCount);
    return h->now;
}

void HeadlessSleep(void* ctx, uint32_t ms) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallSleep);
    // The clock stays where it is, so tick counts read before and after a sleep are equal until
    // the caller moves now.
    h->sleptMs += ms;
}

uintptr_t HeadlessStartTimer(void* ctx, uint32_t periodMs) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallStartTimer);
    // 0 reports the failure, and HeadlessStopTimer ignores that id.
    if (h->config.refuseTimer) return 0;
    h->timerRunning = true;
    h->timerId = kSaverChangeTimerId;
    h->timerPeriod = periodMs;
    // The sum may wrap past 32 bits; HeadlessTimerDue compares by difference and copes with that.
    h->timerDue = h->now + periodMs;
    return h->timerId;
}

void HeadlessStopTimer(void* ctx, uintptr_t id) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallStopTimer);
    if (id != 0 && id == h->timerId) h->timerRunning = false;
}

void HeadlessDispatch(HeadlessHost* h, const HeadlessEvent& e) {
    switch (e.kind) {
        case HeadlessTimer:
            if (!h->destroyed && SaverIsChangeTimer(e.timerId)) {
                ++h->timersFired;
                SaverChange();
            }
            break;
        case HeadlessErase:
            // Events left in the queue after a close are still taken out, but have no effect on
            // the saver.
            if (!h->destroyed) SaverErase();
            break;
        case HeadlessMouseMove:
            if (e.dx == 0 && e.dy == 0) break;
            HeadlessClose(h);
            break;
        case HeadlessKey:
        case HeadlessMouseButton: HeadlessClose(h); break;
    }
}

// A due timer is generated when the queue has nothing else, as WM_TIMER is; it fires
// once however late it is, and its next expiry is a whole period on.
bool HeadlessTimerDue(HeadlessHost* h) {
    if (!h->config.autoTimer || !h->timerRunning || h->destroyed) return false;
    // The signed difference survives a wrap of the clock: due at 0xFFFFFFF0 and now = 5 give 21,
    // so the timer is due. It holds while the two lie less than 2^31 ms apart.
    if (static_cast<int32_t>(h->now - h->timerDue) < 0) return false;
    do {
        // With period 100, due at 100 and now = 350, this steps to 200, 300 and 400: one event is
        // fired and the missed expiries are skipped.
        h->timerDue += h->timerPeriod;
    } while (h->timerPeriod != 0 && static_cast<int32_t>(h->now - h->timerDue) >= 0);
    return true;
}

// Serves messages until the queue is empty; true when the quit request was met (it
// stays posted, as the core's pump posts it again).
bool HeadlessServe(HeadlessHost* h) {
    for (;;) {
        if (!h->queue.empty()) {
            // Copied and removed before it is handled, so a pump entered from the handler would
            // not serve the same event again.
            HeadlessEvent e = h->queue.front();
            h->queue.pop_front();
            HeadlessDispatch(h, e);
            continue;
        }
        // Tested after the queue and before the timer: events queued ahead of a quit are still
        // served, but no timer is generated.
        if (h->quitPending) return true;
        if (HeadlessTimerDue(h)) {
            HeadlessDispatch(h, HeadlessEvent{HeadlessTimer, h->timerId, 0, 0});
            continue;
        }
        return false;
    }
}

bool HeadlessPump(void* ctx) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallPump);
    return HeadlessServe(h);
}

// The pending frame is a flag and not a queue entry, so several posts before the next HeadlessStep
// run a single frame.
void HeadlessPostFrame(void* ctx) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallPostFrame);
    // Posting to a destroyed window fails.
    if (!h->destroyed) h->framePosted = true;
}

void HeadlessReleaseSurface(void* ctx) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallReleaseSurface);
    HeadlessBufferDrop(&h->surface);
    h->surfaceMade = false;
}

void HeadlessReleaseWindow(void* ctx) {
    HeadlessHost* h = HeadlessOf(ctx);
    HeadlessLog(h, HeadlessCallReleaseWindow);
    h->windowAcquired = false;
}

}  // namespace

const uint8_t* HeadlessPixel(const Bitmap* b, int32_t x, int32_t y) {
    return b->lines[b->height - 1 - y] + 3 * x;
}

void HeadlessPaintDesktop(Bitmap* desktop) {
    const int32_t w = desktop->width, hgt = desktop->height;
    for (int32_t y = 0; y < hgt; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = HeadlessAt(desktop, x, y);
            // x stays below w, so blue ends below 200; likewise green stays below 140 and red
            // below 70, and the casts lose nothing.
            p[0] = static_cast<uint8_t>(110 + (x * 90) / w);               // blue
            p[1] = static_cast<uint8_t>(70 + (y * 70) / hgt);              // green
            p[2] = static_cast<uint8_t>(30 + ((x + y) * 40) / (w + hgt));  // red
        }
    }
}

bool HeadlessInit(HeadlessHost* h, const HeadlessConfig* config) {
    // Both checks come before the first write to h, so a refused configuration leaves the host as
    // it was.
    if (config->windowWidth <= 0 || config->windowHeight <= 0 || config->desktopWidth <= 0 ||
        config->desktopHeight <= 0) {
        return false;
    }
    if (config->desktop &&
        (config->desktop->width != config->desktopWidth ||
         config->desktop->height != config->desktopHeight || config->desktop->depth != 24)) {
        return false;
    }
    // The initialisers are positional and must keep the order of SaverHost's fields. h itself
    // becomes the context, so the host must not be moved afterwards.
    h->host = SaverHost{h,
                        HeadlessWindowSize,
                        HeadlessDesktopSize,
                        HeadlessAcquireWindow,
                        HeadlessCreateSurface,
                        HeadlessSnapshotDesktop,
                        HeadlessSurfaceFromBitmap,
                        HeadlessShowFrame,
                        HeadlessCopySurface,
                        HeadlessTickCount,
                        HeadlessSleep,
                        HeadlessStartTimer,
                        HeadlessStopTimer,
                        HeadlessPump,
                        HeadlessPostFrame,
                        HeadlessReleaseSurface,
                        HeadlessReleaseWindow};
    h->config = *config;
    // The caller's picture is needed only during this call; its rows are copied below and the
    // pointer is not kept.
    h->config.desktop = nullptr;
    HeadlessBufferMake(&h->desktop, config->desktopWidth, config->desktopHeight);
    if (config->desktop) {
        const size_t bytes = 3 * static_cast<size_t>(config->desktopWidth);
        for (int32_t r = 0; r < config->desktopHeight; ++r) {
            std::memcpy(h->desktop.lines[r], config->desktop->lines[r], bytes);
        }
    } else {
        HeadlessPaintDesktop(&h->desktop.bitmap);
    }
    // Before the saver paints, the window shows the desktop beneath it.
    HeadlessBufferMake(&h->window, config->windowWidth, config->windowHeight);
    // Where the window is larger than the desktop, the rest stays black from the buffer's zero
    // fill.
    HeadlessCopyRect(&h->window.bitmap, &h->desktop.bitmap, 0, 0, config->windowWidth,
                     config->windowHeight);
    h->surface = HeadlessBuffer{};
    h->copy = HeadlessBuffer{};
    h->pixelsTaken = h->pixelsShown = 0;
    h->now = 0;
    h->windowAcquired = h->surfaceMade = h->framePosted = false;
    h->destroyed = h->quitPending = h->timerRunning = false;
    h->timerId = 0;
    h->timerPeriod = h->timerDue = 0;
    h->sleptMs = h->framesRun = h->timersFired = 0;
    h->shown.clear();
    h->copied.clear();
    h->queue.clear();
    h->calls.clear();
    return true;
}

void HeadlessRelease(HeadlessHost* h) {
    // The saver is torn down while the buffers still exist, since its teardown may call back into
    // this host.
    if (!h->destroyed) HeadlessClose(h);
    HeadlessBufferDrop(&h->window);
    HeadlessBufferDrop(&h->surface);
    HeadlessBufferDrop(&h->desktop);
    HeadlessBufferDrop(&h->copy);
    h->queue.clear();
    h->calls.clear();
}

bool HeadlessCreateSaver(HeadlessHost* h) {
    const bool created = SaverCreate(&h->host);
    // Showing the window sends its erase request before any posted message is served.
    SaverErase();
    return created;
}

bool HeadlessStep(HeadlessHost* h) {
    // Cleared even when no frame runs, so the caller must read both lists before the next step.
    h->shown.clear();
    h->copied.clear();
    if (!h->framePosted || h->destroyed) {
        HeadlessServe(h);
        return false;
    }
    // Cleared before the frame runs, because the frame may post its successor through
    // HeadlessPostFrame; clearing afterwards would lose that post and stop the animation.
    h->framePosted = false;
    ++h->framesRun;
    SaverFrame();
    return true;
}

void HeadlessRunMessages(HeadlessHost* h) { HeadlessServe(h); }

void HeadlessPost(HeadlessHost* h, const HeadlessEvent& event) { h->queue.push_back(event); }

void HeadlessClose(HeadlessHost* h) {
    if (h->destroyed) return;
    // The core keeps one record per process, so the saver is destroyed only if it runs on this
    // very host.
    if (SaverGet()->host == &h->host) SaverDestroy();
    h->destroyed = true;
    // Comes after the teardown, so a frame posted during it is dropped as well.
    h->framePosted = false;
    h->quitPending = true;
}
