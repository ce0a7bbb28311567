// X11Host: the saver core live on an X server, through Xlib.
//
// Where it draws: its own window (config width x height, resizable, or full screen), the
// root window, or an existing window (handed over by a screen-saver daemon). The
// target's visual must be TrueColor of depth 24 or 32; pixels are packed from the core's
// blue-green-red bytes by the visual's masks (platform/posix/x11/X11Pixels.h).
//
// The window's pixels are X11Draw's (platform/posix/x11/X11Draw.h): the memory surface a
// Pixmap in the server where one can be made, the frame an XImage, in shared memory
// (MIT-SHM) when the server offers it and attaching works, else plain XPutImage.
// The Desktop background is a snapshot of the root window taken before the window is
// mapped: the part beneath the window 1:1, or (preview, where the desktop is the whole
// root) the whole root shrunk as a colour-on-colour copy does (BitmapShrinkBlit), rows
// and columns dropped. A change of the window's size ends the core and creates it again
// at the new size.
//
// Frames are paced to config fps (0: flat out); the core's clock is the monotonic clock
// in milliseconds, so motion does not depend on the rate. Paced with shared images, the
// two frames after each one composed at its time are composed right after it, each
// reading its own deadline as the clock: the first one's requests wait in Xlib's buffer
// until its deadline, the second one's calls to the window are kept by the host and made
// once the first has gone out, their requests then waiting in the buffer until the
// second's deadline. Each frame is still shown at its time, and two frames in three find
// the caches warm. A change of picture waits while calls are kept. The core's 1 ms rest
// every third frame is taken in the wait for the next frame's time, which then lasts
// until the rest is over at least, not as a sleep of its own. While nobody can see the
// window (unmapped, or covered whole by other windows, as the server reports its
// visibility, or while the server's own screen saver is on, as MIT-SCREEN-SAVER tells,
// unless the saver's window is the one handed over) it gets two frames a second, unpaced
// or not, and the full rate again from the moment it can be seen. Input ends the program
// only in its own window (Escape, q, the window's close button); SIGTERM, SIGINT and
// SIGHUP end it in every mode, after a normal teardown, with exit status 0. Drawn on the
// root window, it puts back the root's picture from its start on every ending it sees.
//
// The host knows nothing of the program's command line: the program fills an X11Config.
// Its state is one record, made by X11Run and reached by the core's callbacks through
// their context; one X11Run at a time per process (the core is one per process).
#pragma once

#include <cstdint>
#include <cstdio>

#include "saver/Host.h"

struct X11Config {
    int32_t width, height;   // of the own window when not full screen
    bool fullscreen;         // the own window covers the screen
    bool root;               // draw on the root window
    unsigned long windowId;  // draw in this window (0: none); before root
    bool preview;            // the whole root is the desktop (a daemon's preview)
    int32_t fps;             // frames a second, 0 for no limit
    bool fpsOverlay;         // the measured rate drawn in the window's corner
    bool stats;              // rate lines on out, once a second and at the end
    FILE* out;
    FILE* err;
    // Makes the core over host at every (re)creation and says what failed; null for
    // SaverCreate alone. A failed creation stays on show, as on Windows.
    bool (*createCore)(SaverHost* host, void* user);
    void* user;
};

// Runs until closed; returns the exit status. Messages go to err, stats lines to out.
int X11Run(const X11Config& config);
