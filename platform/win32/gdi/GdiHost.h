// GdiHost: the saver core's host (saver/Host.h) on Win32 GDI and the window's message
// queue. One host per process, bound to the saver window by GdiHostAttach; its record
// is reached only through the SaverHost's context.
//
// The window's DC is taken once at creation and kept for the window's life (the saver
// class has CS_OWNDC). The memory surface is a DC compatible with it holding a W x H
// compatible bitmap; bitmaps cross to and from it as 24-bit bottom-up DIBs (BITMAPINFO
// header biSize 40, biHeight positive, biBitCount 24, BI_RGB, all other fields 0), which
// is the Bitmap record's layout. A frame's block reaches the window as a 32-bit DIB of
// the block's size (blue, green, red, 0: the screen's layout), converted here; only when
// there is no memory for that does the 24-bit frame go to GDI as it is.
//
// Pacing: the next frame message is posted no sooner than one display refresh after the
// previous one (the rate from the current display mode, 60 Hz when it cannot be known),
// waited for on a waitable timer. Motion follows the millisecond clock, so the picture
// at any moment is the same at any rate; frames nobody can see are simply not drawn.
// While the display is off (the window registers for the system's notice of it) frames
// come two a second.
// A frame that comes late starts the count again from now, so frames never burst. The
// core's 1 ms rest every third frame is taken in that wait, which first lets the rest run
// out, so the rest is no sleep of its own.
#pragma once

#include <windows.h>

#include "saver/Host.h"

// The private message that chains the frames: each frame posts the next one.
constexpr UINT kGdiFrameMessage = WM_USER + 1;

// Binds the host to window and resets its record (no DC, no surface yet).
SaverHost* GdiHostAttach(HWND window);

// What the host holds now, for tests: the window's DC, the memory surface's DC and bitmap.
struct GdiHostView {
    HWND window;
    HDC windowDC;
    HDC memoryDC;
    HBITMAP memoryBitmap;
};
GdiHostView GdiHostInspect();

// The system's word on a power setting (WM_POWERBROADCAST with PBT_POWERSETTINGCHANGE):
// while the display is off, frames are posted two a second, and at the display's rate
// again once it is on (or dimmed). Other settings, and a null or short one, change
// nothing.
void GdiHostPowerSetting(const POWERBROADCAST_SETTING* setting);

// The pacing rule, on any clock: with the previous frame due at *due (0 before the first
// frame) and one frame every period, how long to wait from now before posting the next
// frame; *due becomes that frame's time. Late by more than a period: no wait, and the
// count starts again from now.
int64_t GdiPaceWait(int64_t now, int64_t period, int64_t* due);

// The 24-bit bottom-up header of a width x height DIB.
BITMAPINFOHEADER GdiDibHeader(int32_t width, int32_t height);
