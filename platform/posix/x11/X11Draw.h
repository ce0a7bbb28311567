// X11Draw: the pixels of the X11 host's window: the memory surface, the frame shown from
// the core's frame bitmap, and the copies from the surface to the window.
//
// The memory surface lives in the server when it can: a Pixmap of the window's depth,
// filled once per background (through a staging image freed right after), and copied
// to the window by XCopyArea, so a wipe moves no pixels between the program and the
// server. Where no Pixmap can be made (the server refuses the size) the surface is a
// client image of the window's size, put to the window as before. The frame is a client
// image of the frame bitmap's size, kept between frames as the frame's copy of Host.h: a
// new image converts the whole frame, each later block only the parts the core names
// (or all of it when it names none), from the bitmap's blue-green-red rows straight
// into the image (X11Pixels.h); then the block is put.
// Client images are in shared memory (MIT-SHM) when the server offers it and attaching
// works, else plain XPutImage. A shared frame image is written again only once the
// server has answered its last put with a completion event; a wait happens only when
// that answer has not come (then one XSync settles it, also when the put failed).
//
// Coordinates are window columns from the left, rows from the top; bitmaps are the
// core's 24-bit bottom-up records. The visual must be TrueColor; 32-bit blue-green-red
// pixels take the fast row conversion, every other layout goes pixel by pixel.
// The record is the caller's; one display per record. The error counter is the
// process's: X11DrawOnError is the handler the program installs (Xlib's handler is one
// per process), and the checks below read the count before and after a request.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "MOSAR/src/Bitmap.h"
#include "platform/posix/x11/X11Pixels.h"
#include "saver/Marks.h"

struct X11DrawImage {
    XImage* image;
    XShmSegmentInfo shm;
    bool shared;
    bool bgrx;       // 32 bits per pixel, blue-green-red-pad bytes: the fast path
    int unanswered;  // shared puts sent with a completion event still to come
    bool unsynced;   // shared puts sent without one since the last XSync
};

struct X11Draw {
    Display* display;
    Drawable window;
    GC gc;  // graphics exposures off: a copy from the Pixmap must not answer with events
    Visual* visual;
    int depth;
    X11Format format;
    bool shmAvailable;
    bool pixmapAllowed;     // false keeps the surface a client image
    int shmCompletion;      // event type of a finished shared put; 0 without MIT-SHM
    int32_t width, height;  // of the window: shown blocks are clipped to it
    bool windowGone;        // nothing more is sent to the window

    Pixmap surfacePixmap;  // the surface in the server, or 0
    int32_t surfaceWidth, surfaceHeight;
    X11DrawImage surface;  // the surface as a client image when there is no Pixmap
    X11DrawImage frame;
};

// The display's parts of the record: visual, depth, GC, MIT-SHM. The GC is the record's
// (freed by X11DrawEnd); window, width and height are the caller's to set.
void X11DrawBegin(X11Draw* d, Display* display, Drawable window, Visual* visual, int depth,
                  bool pixmapAllowed);
// Frees the images, the Pixmap and the GC.
void X11DrawEnd(X11Draw* d);

// The memory surface, width x height, black; the previous one goes. False when neither a
// Pixmap nor an image could be made.
bool X11DrawSurfaceMake(X11Draw* d, int32_t width, int32_t height);
void X11DrawSurfaceFree(X11Draw* d);
// True when the surface is a Pixmap in the server.
bool X11DrawSurfaceInServer(const X11Draw* d);
// bitmap (its top-left part, as much as fits) onto the surface.
void X11DrawSurfaceFill(X11Draw* d, const Bitmap* bitmap);
// Surface to the window, the same rectangle on both, clipped to the surface.
void X11DrawSurfaceCopy(X11Draw* d, int32_t left, int32_t top, int32_t width, int32_t height);

// Part of frame to the window: destination (left, top, width, height), source column
// srcX and row srcY counted from the bottom of the frame; clipped to frame and window.
// parts as Host.h's showFrame has them: null, or per block row what may have changed.
void X11DrawShowFrame(X11Draw* d, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t srcX, int32_t srcY, const Bitmap* frame, const MarksParts* parts);
void X11DrawFrameFree(X11Draw* d);
// Returns once the frame image may be written (its last shared put answered), so that
// the next X11DrawShowFrame waits for nothing.
void X11DrawFrameReady(X11Draw* d);

// An event the program read: true when it was the answer to a shared put (consumed).
bool X11DrawEvent(X11Draw* d, const XEvent& e);

// The X error handler that counts, and the count so far.
int X11DrawOnError(Display* display, XErrorEvent* error);
int X11DrawErrorCount();
