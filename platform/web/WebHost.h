// WebHost: the SaverHost of the browser page. The saver window is an RGBA pixel buffer
// (4 bytes per pixel red, green, blue, 255; rows top-down, pitch 4 * width) that the
// page shows on a <canvas> with one putImageData of the rectangle changed since it last
// looked (WebHostTakeDirty). The memory surface and the desktop picture are the core's
// 24-bit bottom-up bitmaps of the window's size; the window sits at the desktop's origin
// and the desktop is as large as the window, so the saver always runs full size.
//
// Clock: live, performance.now() less the time spent paused; scripted, the field `now`
// set by the caller, exactly as the headless recorder drives it (the change timer is
// then served from the frame's message pump once due, once however late). Live, the
// change timer is a browser interval the page runs (WebHostTimerFired on each tick).
// The frame message is a flag the page's requestAnimationFrame callback looks at.
// Sizes: 1 to kWebHostMaxSide a side, at most kWebHostMaxPixels pixels.
#pragma once

#include <cstdint>

#include "MOSAR/src/Bitmap.h"
#include "saver/Host.h"

constexpr int32_t kWebHostMaxSide = 8192;
constexpr int64_t kWebHostMaxPixels = 3840 * 2160;

struct WebHostConfig {
    int32_t width, height;
    bool scripted;  // clock and change timer driven by the caller
    // 24-bit picture stretched over the desktop; null: the headless host's generated
    // gradient, so that a scripted page and a recording show the same "Desktop".
    const Bitmap* desktop;
};

struct WebHost {
    SaverHost host;  // context = this
    int32_t width, height;
    bool scripted;
    uint8_t* window;  // RGBA, width * height * 4 bytes
    Bitmap* surface;
    Bitmap* desktop;
    bool windowAcquired;

    // Changed part of the window since the page last took it, inclusive edges;
    // empty when right < left.
    Rect dirty;

    bool framePosted;
    uint32_t now;        // the scripted clock
    double clockOrigin;  // live: performance.now() at start, moved on by pauses
    double pausedAt;
    bool paused;

    bool timerRunning;
    uintptr_t timerId;
    uint32_t timerPeriod, timerDue;  // scripted timer
    int32_t browserTimer;            // live: the page's interval handle, 0 for none
    uint64_t timersFired;
};

// Checks the size, makes the window and desktop; false (nothing held) when the size is
// outside the limits or memory runs out.
bool WebHostInit(WebHost* h, const WebHostConfig* config);
// Ends a running saver first; accepts a host that was never initialised (zeroed).
void WebHostRelease(WebHost* h);
// The saver's creation sequence over this host, then the erase request of the shown
// window; false at the failing step (the window shows what was made).
bool WebHostCreateSaver(WebHost* h);
// Runs the posted frame message, if any; true when a frame ran.
bool WebHostStep(WebHost* h);
// Live change timer tick from the page.
void WebHostTimerFired(WebHost* h, uintptr_t id);
// Live clock stops while paused, so a resumed flag carries on where it stood.
void WebHostPause(WebHost* h, bool paused);
// Copies the changed rectangle (left, top, width, height) and forgets it; false when
// nothing changed.
bool WebHostTakeDirty(WebHost* h, int32_t* left, int32_t* top, int32_t* width, int32_t* height);
