// Host: the short list of things a saver frame needs from the platform. The Win32 host
// (GDI, window messages) and the POSIX hosts (X11, headless) each fill one SaverHost;
// the saver core calls nothing else of the platform.
//
// Coordinates: window columns from the left, rows from the top. Bitmaps handed over are
// the core's 24-bit bottom-up Bitmap records (row 0 = bottom row), the layout of a
// bottom-up 24-bit DIB.
#pragma once

#include <cstdint>

#include "MOSAR/src/Bitmap.h"
#include "saver/Marks.h"

struct SaverHost {
    void* context;
    // Client size of the saver window and of the desktop.
    void (*windowSize)(void* context, int32_t* width, int32_t* height);
    void (*desktopSize)(void* context, int32_t* width, int32_t* height);
    // Get the window's drawing context, kept until releaseWindow; false fails creation.
    bool (*acquireWindow)(void* context);
    // The memory surface: an off-screen width x height copy of the window's format.
    void (*createSurface)(void* context, int32_t width, int32_t height);
    // Desktop snapshot into the memory surface (1:1 when fullSize, else the whole desktop
    // shrunk into it, colour-on-colour), then read back into background.
    void (*snapshotDesktop)(void* context, bool fullSize, Bitmap* background);
    // background (window-sized) onto the memory surface.
    void (*surfaceFromBitmap)(void* context, const Bitmap* background);
    // Part of frame to the window: destination (left, top, width, height); source column
    // srcX and row srcY counted from the bottom of the frame bitmap.
    // parts serves a host that keeps a copy of the frame between calls (in the window's
    // format, say) and takes into it only what changed: null (take the whole block), or
    // for each block row i (frame row srcY + i) the frame columns parts[i] that may differ
    // from the copy; every other column of the block the copy already holds. That holds
    // while the copy is the frame's size and changes only by taking from the frame, whole
    // or at least the parts named; so a new copy takes the whole frame, and a host that
    // skips a call lets its copy go. A host without a copy takes the whole block.
    void (*showFrame)(void* context, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t srcX, int32_t srcY, const Bitmap* frame, const MarksParts* parts);
    // Memory surface to the window, same rectangle on both.
    void (*copySurface)(void* context, int32_t left, int32_t top, int32_t width, int32_t height);
    // Millisecond clock, wrapping at 2^32.
    uint32_t (*tickCount)(void* context);
    void (*sleepMs)(void* context, uint32_t ms);
    // Change timer with identifier 1 and the given period; returns its identifier, 0 when
    // it could not be started. stopTimer accepts 0.
    uintptr_t (*startTimer)(void* context, uint32_t periodMs);
    void (*stopTimer)(void* context, uintptr_t id);
    // Lets waiting messages through (input, close request, change timer); returns true
    // when the quit request was met (the host has posted it again).
    bool (*pumpMessages)(void* context);
    // Queues the next frame message.
    void (*postFrame)(void* context);
    // Teardown: the memory surface (old bitmap selected back, bitmap and DC deleted),
    // then, last, the window's drawing context. Both accept what was never made.
    void (*releaseSurface)(void* context);
    void (*releaseWindow)(void* context);
};
