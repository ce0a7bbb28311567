// WebHost: the SaverHost callbacks over the page's pixel buffer and clock.
#include "platform/web/WebHost.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstring>

#include "PLINT/src/Mem.h"
#include "platform/posix/headless/HeadlessHost.h"
#include "saver/Saver.h"

// The page's interval timer (Module.wavoryTimerStart / wavoryTimerStop in the page's
// script); a page without them gets no change timer, which the core handles.
EM_JS(int32_t, WebJsTimerStart, (uint32_t periodMs),
      { return Module.wavoryTimerStart ? Module.wavoryTimerStart(periodMs) : 0; });
EM_JS(void, WebJsTimerStop, (int32_t handle), {
    if (Module.wavoryTimerStop) Module.wavoryTimerStop(handle);
});

namespace {

WebHost* WebOf(void* context) { return static_cast<WebHost*>(context); }

void WebDirtyAdd(WebHost* h, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, h->width - 1);
    bottom = std::min(bottom, h->height - 1);
    if (right < left || bottom < top) return;
    Rect& d = h->dirty;
    if (d.right < d.left) {
        d = Rect{left, top, right, bottom};
        return;
    }
    d.left = std::min(d.left, left);
    d.top = std::min(d.top, top);
    d.right = std::max(d.right, right);
    d.bottom = std::max(d.bottom, bottom);
}

uint8_t* WebWindowAt(WebHost* h, int32_t x, int32_t y) {
    return h->window + (static_cast<size_t>(y) * h->width + x) * 4;
}

// count pixels of a 24-bit row (blue, green, red) into the window (red, green, blue, 255),
// one 32-bit store a pixel (WebAssembly is little-endian: red is the low byte).
void WebRowToWindow(uint8_t* dst, const uint8_t* src, int32_t count) {
    for (int32_t i = 0; i < count; ++i, dst += 4, src += 3) {
        const uint32_t pixel = 0xFF000000u | static_cast<uint32_t>(src[0]) << 16 |
                               static_cast<uint32_t>(src[1]) << 8 | src[2];
        std::memcpy(dst, &pixel, 4);
    }
}

// A window-sized 24-bit bitmap's block onto the window at the same place, clipped.
void WebBitmapToWindow(WebHost* h, const Bitmap* src, int32_t left, int32_t top, int32_t w,
                       int32_t hgt) {
    const int32_t right = std::min(left + w, std::min(h->width, src->width));
    const int32_t bottom = std::min(top + hgt, std::min(h->height, src->height));
    left = std::max(left, 0);
    top = std::max(top, 0);
    if (right <= left || bottom <= top) return;
    for (int32_t y = top; y < bottom; ++y) {
        WebRowToWindow(WebWindowAt(h, left, y), src->lines[src->height - 1 - y] + 3 * left,
                       right - left);
    }
    WebDirtyAdd(h, left, top, right - 1, bottom - 1);
}

void WebWindowSize(void* ctx, int32_t* width, int32_t* height) {
    *width = WebOf(ctx)->width;
    *height = WebOf(ctx)->height;
}

bool WebAcquireWindow(void* ctx) {
    WebHost* h = WebOf(ctx);
    h->windowAcquired = h->window != nullptr;
    return h->windowAcquired;
}

void WebCreateSurface(void* ctx, int32_t width, int32_t height) {
    WebHost* h = WebOf(ctx);
    BitmapFree(h->surface);
    // A compatible bitmap starts black.
    h->surface = BitmapCreate(width, height, 24);
    if (h->surface) BitmapFill(h->surface, nullptr);
}

void WebSnapshotDesktop(void* ctx, bool, Bitmap* background) {
    // The desktop is as large as the window: the snapshot is always 1:1.
    WebHost* h = WebOf(ctx);
    if (!h->surface) return;
    const int32_t rows = std::min({background->height, h->surface->height, h->desktop->height});
    const size_t bytes =
        3 *
        static_cast<size_t>(std::min({background->width, h->surface->width, h->desktop->width}));
    for (int32_t r = 0; r < rows; ++r) {
        // Desktop row r from the bottom is window row height-1-r, the same row of both.
        std::memcpy(h->surface->lines[r],
                    h->desktop->lines[h->desktop->height - h->surface->height + r], bytes);
        std::memcpy(background->lines[r], h->surface->lines[r], bytes);
    }
}

void WebSurfaceFromBitmap(void* ctx, const Bitmap* background) {
    WebHost* h = WebOf(ctx);
    if (!h->surface) return;
    const int32_t rows = std::min(background->height, h->surface->height);
    const size_t bytes = 3 * static_cast<size_t>(std::min(background->width, h->surface->width));
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(h->surface->lines[r], background->lines[r], bytes);
}

// The window itself is the only copy here, and a wipe changes it: every block goes whole.
void WebShowFrame(void* ctx, int32_t left, int32_t top, int32_t width, int32_t height, int32_t srcX,
                  int32_t srcY, const Bitmap* frame, const MarksParts*) {
    WebHost* h = WebOf(ctx);
    if (!h->window) return;
    // Destination row top + i shows frame row srcY + height - 1 - i; both sides clip,
    // as SetDIBitsToDevice does.
    const int32_t j0 = std::max({0, -left, -srcX});
    const int32_t j1 = std::min({width, h->width - left, frame->width - srcX});
    if (j1 <= j0) return;
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < height; ++i) {
        const int32_t wy = top + i, fr = srcY + height - 1 - i;
        if (wy < 0 || wy >= h->height || fr < 0 || fr >= frame->height) continue;
        WebRowToWindow(WebWindowAt(h, left + j0, wy), frame->lines[fr] + 3 * (srcX + j0), j1 - j0);
        if (first < 0) first = wy;
        last = wy;
    }
    if (first >= 0) WebDirtyAdd(h, left + j0, first, left + j1 - 1, last);
}

void WebCopySurface(void* ctx, int32_t left, int32_t top, int32_t width, int32_t height) {
    WebHost* h = WebOf(ctx);
    if (!h->surface || !h->window) return;
    WebBitmapToWindow(h, h->surface, left, top, width, height);
}

uint32_t WebTickCount(void* ctx) {
    WebHost* h = WebOf(ctx);
    if (h->scripted) return h->now;
    const double at = h->paused ? h->pausedAt : emscripten_get_now();
    return static_cast<uint32_t>(static_cast<uint64_t>(at - h->clockOrigin));  // wraps at 2^32
}

// The page never blocks its only thread; requestAnimationFrame paces the frames.
void WebSleep(void*, uint32_t) {}

uintptr_t WebStartTimer(void* ctx, uint32_t periodMs) {
    WebHost* h = WebOf(ctx);
    if (h->scripted) {
        h->timerPeriod = periodMs;
        h->timerDue = h->now + periodMs;
    } else {
        h->browserTimer = WebJsTimerStart(periodMs);
        if (h->browserTimer == 0) return 0;
    }
    h->timerRunning = true;
    h->timerId = kSaverChangeTimerId;
    return h->timerId;
}

void WebStopTimer(void* ctx, uintptr_t id) {
    WebHost* h = WebOf(ctx);
    if (id == 0 || id != h->timerId || !h->timerRunning) return;
    h->timerRunning = false;
    if (h->browserTimer != 0) WebJsTimerStop(h->browserTimer);
    h->browserTimer = 0;
}

// Scripted: the change timer is served from the pump once due, as WM_TIMER is when the
// queue is empty, and its next expiry is a whole period on, however late it fired.
bool WebPump(void* ctx) {
    WebHost* h = WebOf(ctx);
    if (!h->scripted || !h->timerRunning) return false;
    if (static_cast<int32_t>(h->now - h->timerDue) < 0) return false;
    do {
        h->timerDue += h->timerPeriod;
    } while (h->timerPeriod != 0 && static_cast<int32_t>(h->now - h->timerDue) >= 0);
    ++h->timersFired;
    SaverChange();
    return false;
}

void WebPostFrame(void* ctx) { WebOf(ctx)->framePosted = true; }

void WebReleaseSurface(void* ctx) {
    WebHost* h = WebOf(ctx);
    BitmapFree(h->surface);
    h->surface = nullptr;
}

void WebReleaseWindow(void* ctx) { WebOf(ctx)->windowAcquired = false; }

}  // namespace

bool WebHostInit(WebHost* h, const WebHostConfig* config) {
    *h = WebHost{};
    h->dirty = Rect{0, 0, -1, -1};
    const int32_t w = config->width, hgt = config->height;
    if (w < 1 || hgt < 1 || w > kWebHostMaxSide || hgt > kWebHostMaxSide ||
        static_cast<int64_t>(w) * hgt > kWebHostMaxPixels) {
        return false;
    }
    if (config->desktop && config->desktop->depth != 24) return false;
    h->host = SaverHost{h,
                        WebWindowSize,
                        WebWindowSize,
                        WebAcquireWindow,
                        WebCreateSurface,
                        WebSnapshotDesktop,
                        WebSurfaceFromBitmap,
                        WebShowFrame,
                        WebCopySurface,
                        WebTickCount,
                        WebSleep,
                        WebStartTimer,
                        WebStopTimer,
                        WebPump,
                        WebPostFrame,
                        WebReleaseSurface,
                        WebReleaseWindow};
    h->width = w;
    h->height = hgt;
    h->scripted = config->scripted;
    h->desktop = BitmapCreate(w, hgt, 24);
    h->window = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(w) * hgt * 4));
    if (!h->desktop || !h->window) {
        WebHostRelease(h);
        return false;
    }
    if (config->desktop) {
        BitmapStretchBlit(h->desktop, 0, 0, w, hgt, config->desktop, 0, 0, config->desktop->width,
                          config->desktop->height);
    } else {
        HeadlessPaintDesktop(h->desktop);
    }
    // Before the saver paints, the window shows the desktop beneath it.
    WebBitmapToWindow(h, h->desktop, 0, 0, w, hgt);
    // The live clock reads as wall-clock milliseconds, so that each visit seeds the
    // generator differently, as the tick count since boot does on the desktop.
    h->clockOrigin = emscripten_get_now() - emscripten_date_now();
    return true;
}

void WebHostRelease(WebHost* h) {
    if (SaverGet()->host == &h->host) SaverDestroy();
    BitmapFree(h->surface);
    BitmapFree(h->desktop);
    MemFree(h->window);
    h->surface = h->desktop = nullptr;
    h->window = nullptr;
    h->framePosted = false;
}

bool WebHostCreateSaver(WebHost* h) {
    const bool created = SaverCreate(&h->host);
    // Showing the window sends its erase request before any posted message is served.
    SaverErase();
    return created;
}

bool WebHostStep(WebHost* h) {
    if (!h->framePosted || SaverGet()->host != &h->host) {
        if (h->scripted) WebPump(&h->host);
        return false;
    }
    h->framePosted = false;
    SaverFrame();
    return true;
}

void WebHostTimerFired(WebHost* h, uintptr_t id) {
    if (h->paused || SaverGet()->host != &h->host || !SaverIsChangeTimer(id)) return;
    ++h->timersFired;
    SaverChange();
}

void WebHostPause(WebHost* h, bool paused) {
    if (paused == h->paused) return;
    const double t = emscripten_get_now();
    if (paused) {
        h->pausedAt = t;
    } else {
        h->clockOrigin += t - h->pausedAt;
    }
    h->paused = paused;
}

bool WebHostTakeDirty(WebHost* h, int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
    const Rect d = h->dirty;
    h->dirty = Rect{0, 0, -1, -1};
    if (d.right < d.left || d.bottom < d.top) return false;
    *left = d.left;
    *top = d.top;
    *width = d.right - d.left + 1;
    *height = d.bottom - d.top + 1;
    return true;
}
