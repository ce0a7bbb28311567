// HeadlessHost: a SaverHost without any display, for tests, benchmarks and recordings.
//
// The window and the memory surface are in-memory 24-bit bitmaps in the core's layout
// (rows bottom-up, blue-green-red, pitch a multiple of 4), W x H; the desktop is a
// picture of its own size, given or generated, whose top-left W x H part is what the
// window shows before the saver paints (the window sits at the desktop's origin).
// The millisecond clock is the field `now`, set by the caller (scripted time); sleeping
// only counts. The change timer fires from the message pump once its period has passed
// on that clock (autoTimer), or only when the caller queues a timer event.
// Input and window messages are queued as data (HeadlessPost) and served by the pump of
// the next frame, or by HeadlessRunMessages when no frame is running, as a window's
// message loop would: any key, button or real mouse movement closes the saver.
// Uses no OS header; single-threaded; one saver per process (the core's record).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "saver/Host.h"

enum HeadlessEventKind {
    HeadlessKey,
    HeadlessMouseButton,
    HeadlessMouseMove,
    HeadlessTimer,
    HeadlessErase
};

struct HeadlessEvent {
    HeadlessEventKind kind;
    uintptr_t timerId;  // HeadlessTimer
    int32_t dx, dy;     // HeadlessMouseMove: a move of (0, 0) is no movement
};

struct HeadlessConfig {
    int32_t windowWidth, windowHeight;
    int32_t desktopWidth, desktopHeight;
    const Bitmap* desktop;  // 24-bit, desktopWidth x desktopHeight, copied; null: generated
    bool refuseWindow;      // acquireWindow fails
    bool refuseTimer;       // startTimer returns 0
    bool autoTimer;         // the pump fires the change timer when it is due on `now`
    bool logCalls;          // record every host call in `calls` (grows: tests only)
    // showFrame keeps a copy of the frame, takes into it only the parts it is told of
    // (Host.h) and shows the block from the copy, as a host converting to the window's
    // format does.
    bool keepCopy;
};

// A buffer the host owns, seen as a Bitmap record.
struct HeadlessBuffer {
    Bitmap bitmap;
    std::vector<uint8_t> bits;
    std::vector<uint8_t*> lines;
};

enum HeadlessCall {
    HeadlessCallWindowSize,
    HeadlessCallDesktopSize,
    HeadlessCallAcquireWindow,
    HeadlessCallCreateSurface,
    HeadlessCallSnapshotDesktop,
    HeadlessCallSurfaceFromBitmap,
    HeadlessCallShowFrame,
    HeadlessCallCopySurface,
    HeadlessCallTickCount,
    HeadlessCallSleep,
    HeadlessCallStartTimer,
    HeadlessCallStopTimer,
    HeadlessCallPump,
    HeadlessCallPostFrame,
    HeadlessCallReleaseSurface,
    HeadlessCallReleaseWindow,
};

struct HeadlessHost {
    SaverHost host;  // context = this
    HeadlessConfig config;
    HeadlessBuffer window;
    HeadlessBuffer surface;
    HeadlessBuffer desktop;
    HeadlessBuffer copy;                // keepCopy: the frame as taken so far
    uint64_t pixelsTaken, pixelsShown;  // keepCopy: into the copy, and of the blocks shown

    uint32_t now;  // the millisecond clock
    bool windowAcquired, surfaceMade;
    bool framePosted;
    bool destroyed;    // the saver window is gone (its teardown ran)
    bool quitPending;  // the quit request waits in the queue
    bool timerRunning;
    uintptr_t timerId;
    uint32_t timerPeriod, timerDue;
    uint64_t sleptMs;
    uint64_t framesRun, timersFired;
    // The copies to the window since the last HeadlessStep began, as window rectangles
    // (left, top, right, bottom inclusive): flag parts shown and surface parts copied.
    std::vector<Rect> shown, copied;
    std::deque<HeadlessEvent> queue;
    std::vector<HeadlessCall> calls;
};

// Sizes must be positive (the desktop's as well); false otherwise.
bool HeadlessInit(HeadlessHost* h, const HeadlessConfig* config);
void HeadlessRelease(HeadlessHost* h);

// Window creation: the saver core's creation sequence over this host, then the erase
// request of the window being shown (whether or not the creation succeeded).
bool HeadlessCreateSaver(HeadlessHost* h);
// Runs the frame message when one is queued and returns true; otherwise serves the
// queued messages as the window's own loop would, and returns false.
bool HeadlessStep(HeadlessHost* h);
// Serves queued messages (and a due timer) outside any frame.
void HeadlessRunMessages(HeadlessHost* h);
void HeadlessPost(HeadlessHost* h, const HeadlessEvent& event);
// Closes the saver as the framework does on input, outside any frame.
void HeadlessClose(HeadlessHost* h);

// The generated desktop: a soft gradient that varies along both axes.
void HeadlessPaintDesktop(Bitmap* desktop);
// Pixel of a buffer at window column x and window row y (row 0 at the top).
const uint8_t* HeadlessPixel(const Bitmap* b, int32_t x, int32_t y);
