// X11Host: the saver core live on an X server, through Xlib.
//
// Where it draws: its own window (default 1024 x 768, resizable, or --fullscreen), the
// root window (--root), or an existing window (--window-id, or XSCREENSAVER_WINDOW as
// set by screen-saver daemons). The target's visual must be TrueColor of depth 24 or
// 32; pixels are packed from the core's blue-green-red bytes by the visual's masks.
//
// The memory surface and the frame are XImages, in shared memory (MIT-SHM,
// XShmPutImage) when the server offers it and attaching works, else plain XPutImage.
// The Desktop background is a snapshot of the root window taken before the window is
// mapped: the part beneath the window 1:1, or (--preview, where the desktop is the
// whole root) the whole root shrunk with the headless host's rule, rows and columns
// dropped. A change of the window's size ends the core and creates it again at the
// new size.
//
// Frames are paced to --fps (0: flat out); the core's clock is the monotonic clock in
// milliseconds, so motion does not depend on the rate. Input ends the program only in
// its own window (Escape, q, the window's close button); SIGTERM, SIGINT and SIGHUP end
// it in every mode, after a normal teardown, with exit status 0. Drawn on the root
// window, it puts back the root's picture from its start on every ending it sees.
#pragma once

#include <cstdio>

#include "platform/posix/app/AppOptions.h"

// Runs until closed; returns the exit status. Messages go to err, --stats lines to out.
int X11Run(const AppOptions& options, FILE* out, FILE* err);
