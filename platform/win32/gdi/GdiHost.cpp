// The saver core's host on GDI: window DC, memory surface, DIB transfers, timer, pump.
#include "platform/win32/gdi/GdiHost.h"

#include <cstdint>
#include <cstring>

#include "MOSAR/src/Bitmap.h"
#include "PLINT/src/Mem.h"
#include "saver/Saver.h"

namespace {

struct GdiHost {
    SaverHost host;
    HWND window;
    HDC windowDC;
    HDC memoryDC;
    HBITMAP memoryBitmap;
    HBITMAP oldBitmap;
    BITMAPINFOHEADER backgroundHeader;
    BITMAPINFOHEADER frameHeader;
    // The part of the frame shown last, as 32-bit pixels; grow-only, freed with the window.
    uint8_t* block;
    size_t blockSize;
    int32_t width, height;
    // Pacing, on the performance counter.
    HANDLE paceTimer;
    int64_t pacePeriod, paceDue, counterFrequency;
    // The core's rest (sleepMs) while frames are paced, on the counter: taken in the wait
    // before the next frame is posted; 0 when none is owed.
    int64_t restUntil;
    // The display is off (the system says so, GdiHostPowerSetting): frames nobody can see
    // come at a slow pace. The registration is the window's, undone with its DC.
    bool displayOff;
    HPOWERNOTIFY displayNotify;
};

// The one saver window's host; the callbacks reach it only through their context.
GdiHost gdiHost;

GdiHost* GdiOf(void* context) { return static_cast<GdiHost*>(context); }

BITMAPINFO* AsInfo(BITMAPINFOHEADER* header) { return reinterpret_cast<BITMAPINFO*>(header); }

void HostWindowSize(void* context, int32_t* width, int32_t* height) {
    GdiHost* gdi = GdiOf(context);
    RECT r = {0, 0, 0, 0};
    GetClientRect(gdi->window, &r);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

// The virtual screen: with several monitors the run window covers them all, and the
// saver's full-screen rules compare its width with this.
void HostDesktopSize(void*, int32_t* width, int32_t* height) {
    *width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    *height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
}

// GUID_CONSOLE_DISPLAY_STATE: the display's power state, 0 off, 1 on, 2 dimmed.
constexpr GUID kGdiDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

bool HostAcquireWindow(void* context) {
    GdiHost* gdi = GdiOf(context);
    gdi->windowDC = GetDC(gdi->window);
    // Without the notifications the display simply counts as on.
    gdi->displayNotify = RegisterPowerSettingNotification(gdi->window, &kGdiDisplayState,
                                                          DEVICE_NOTIFY_WINDOW_HANDLE);
    return gdi->windowDC != nullptr;
}

void HostCreateSurface(void* context, int32_t width, int32_t height) {
    GdiHost* gdi = GdiOf(context);
    gdi->width = width;
    gdi->height = height;
    gdi->backgroundHeader = GdiDibHeader(width, height);
    gdi->memoryDC = CreateCompatibleDC(gdi->windowDC);
    gdi->memoryBitmap = CreateCompatibleBitmap(gdi->windowDC, width, height);
    if (gdi->memoryDC && gdi->memoryBitmap)
        gdi->oldBitmap = static_cast<HBITMAP>(SelectObject(gdi->memoryDC, gdi->memoryBitmap));
}

bool SurfaceReady(const GdiHost* gdi) {
    return gdi->memoryDC && gdi->memoryBitmap && gdi->oldBitmap;
}

// GetDIBits and SetDIBits want the bitmap out of every DC while they run, so the
// surface's bitmap steps out of its DC for the transfer and back in afterwards.
void SurfaceTransfer(GdiHost* gdi, Bitmap* bitmap, bool toBitmap) {
    if (!SurfaceReady(gdi) || !bitmap || !bitmap->bits) return;
    if (bitmap->width != gdi->width || bitmap->height != gdi->height || bitmap->depth != 24) return;
    SelectObject(gdi->memoryDC, gdi->oldBitmap);
    if (toBitmap)
        GetDIBits(gdi->memoryDC, gdi->memoryBitmap, 0, static_cast<UINT>(gdi->height), bitmap->bits,
                  AsInfo(&gdi->backgroundHeader), DIB_RGB_COLORS);
    else
        SetDIBits(gdi->memoryDC, gdi->memoryBitmap, 0, static_cast<UINT>(gdi->height), bitmap->bits,
                  AsInfo(&gdi->backgroundHeader), DIB_RGB_COLORS);
    SelectObject(gdi->memoryDC, gdi->memoryBitmap);
}

void HostSnapshotDesktop(void* context, bool fullSize, Bitmap* background) {
    GdiHost* gdi = GdiOf(context);
    if (!SurfaceReady(gdi)) return;
    if (fullSize) {
        // The window's own area of the screen, before the window has painted anything:
        // what was there when the saver started. Read through the screen's DC at the
        // window's place, because a window that is not shown yet has no picture of its
        // own to copy (Wine gives black for it).
        POINT origin = {0, 0};
        ClientToScreen(gdi->window, &origin);
        HDC screenDC = GetDC(nullptr);
        if (screenDC) {
            BitBlt(gdi->memoryDC, 0, 0, gdi->width, gdi->height, screenDC, origin.x, origin.y,
                   SRCCOPY);
            ReleaseDC(nullptr, screenDC);
        }
    } else {
        HWND desktop = GetDesktopWindow();
        HDC desktopDC = GetDC(desktop);
        if (desktopDC) {
            SetStretchBltMode(gdi->memoryDC, COLORONCOLOR);
            SetBrushOrgEx(gdi->memoryDC, 0, 0, nullptr);
            StretchBlt(gdi->memoryDC, 0, 0, gdi->width, gdi->height, desktopDC,
                       GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                       GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN),
                       SRCCOPY);
            ReleaseDC(desktop, desktopDC);
        }
    }
    SurfaceTransfer(gdi, background, true);
}

void HostSurfaceFromBitmap(void* context, const Bitmap* background) {
    GdiHost* gdi = GdiOf(context);
    SurfaceTransfer(gdi, const_cast<Bitmap*>(background), false);
}

// The frame's block as a 32-bit DIB of its own, the screen's layout: handed a 24-bit
// DIB, GDI widens every pixel itself (Wine's DIB engine byte by byte, about a sixth of a
// frame's cost there). Only the block's part inside the frame is drawn, which is what
// the 24-bit transfer shows. False, with nothing drawn, when there is no room for it.
bool GdiShowBlock(GdiHost* gdi, int32_t left, int32_t top, int32_t width, int32_t height,
                  int32_t srcX, int32_t srcY, const Bitmap* frame) {
    // Rows counted from the frame's top, so that clipping its top moves the destination's.
    int64_t x = srcX, topRow = static_cast<int64_t>(frame->height) - (int64_t{srcY} + height);
    int64_t dx = left, dy = top, w = width, h = height;
    BitmapClipSpan(&x, &dx, &w, frame->width);
    BitmapClipSpan(&topRow, &dy, &h, frame->height);
    if (w <= 0 || h <= 0) return true;
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    if (bytes > gdi->blockSize) {
        MemFree(gdi->block);
        gdi->block = static_cast<uint8_t*>(MemAlloc(bytes));
        gdi->blockSize = gdi->block ? bytes : 0;
        if (!gdi->block) return false;
    }
    // Bottom-up as the frame: the block's row r is frame row (bottom row + r).
    const int64_t bottomRow = static_cast<int64_t>(frame->height) - topRow - h;
    for (int64_t r = 0; r < h; ++r)
        BitmapRowToBgrx(frame->bits + (bottomRow + r) * frame->pitch + 3 * x,
                        gdi->block + r * w * 4, static_cast<int32_t>(w));
    BITMAPINFOHEADER header = GdiDibHeader(static_cast<int32_t>(w), static_cast<int32_t>(h));
    header.biBitCount = 32;
    SetDIBitsToDevice(gdi->windowDC, static_cast<int>(dx), static_cast<int>(dy),
                      static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                      static_cast<UINT>(h), gdi->block, AsInfo(&header), DIB_RGB_COLORS);
    return true;
}

void HostShowFrame(void* context, int32_t left, int32_t top, int32_t width, int32_t height,
                   int32_t srcX, int32_t srcY, const Bitmap* frame, const MarksParts*) {
    GdiHost* gdi = GdiOf(context);
    if (!gdi->windowDC || !frame || !frame->bits || frame->depth != 24) return;
    if (GdiShowBlock(gdi, left, top, width, height, srcX, srcY, frame)) return;
    // Short of memory for the block: the frame goes as it is, at GDI's own cost.
    gdi->frameHeader = GdiDibHeader(frame->width, frame->height);
    SetDIBitsToDevice(gdi->windowDC, left, top, static_cast<DWORD>(width),
                      static_cast<DWORD>(height), srcX, srcY, 0, static_cast<UINT>(frame->height),
                      frame->bits, AsInfo(&gdi->frameHeader), DIB_RGB_COLORS);
}

void HostCopySurface(void* context, int32_t left, int32_t top, int32_t width, int32_t height) {
    GdiHost* gdi = GdiOf(context);
    if (!gdi->windowDC || !SurfaceReady(gdi)) return;
    BitBlt(gdi->windowDC, left, top, width, height, gdi->memoryDC, left, top, SRCCOPY);
}

uint32_t HostTickCount(void*) { return GetTickCount(); }

int64_t GdiCounter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Paced, the frame is followed by a wait for the next one anyway: the rest is taken in
// that wait (GdiPaceWaitFor), which first lets it run out as a sleep would, so a rest
// costs no wake-up of its own. Unpaced, it is a sleep.
void HostSleep(void* context, uint32_t ms) {
    GdiHost* gdi = GdiOf(context);
    if (gdi->pacePeriod <= 0) {
        Sleep(ms);
        return;
    }
    const int64_t until = GdiCounter() + ms * gdi->counterFrequency / 1000;
    if (until > gdi->restUntil) gdi->restUntil = until;
}

uintptr_t HostStartTimer(void* context, uint32_t periodMs) {
    GdiHost* gdi = GdiOf(context);
    return SetTimer(gdi->window, kSaverChangeTimerId, periodMs, nullptr);
}

void HostStopTimer(void* context, uintptr_t id) {
    GdiHost* gdi = GdiOf(context);
    if (id) KillTimer(gdi->window, id);
}

// Serves what waits for the saver window between two frames. The quit request is put
// back for the message loop that owns it; dispatching may destroy the window, so nothing
// of the saver is touched after a dispatch.
bool HostPumpMessages(void* context) {
    GdiHost* gdi = GdiOf(context);
    MSG msg;
    while (PeekMessageA(&msg, gdi->window, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return true;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Once a dispatch has destroyed the window, the peek filtered on it sees nothing,
    // not even the quit request its destruction posted: look for that on its own.
    if (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return true;
    }
    return false;
}

// Windows 10 1803's high-resolution timers; older systems (and Wine) refuse the flag, and
// the ordinary timer serves.
constexpr DWORD kGdiHighResolutionTimer = 0x00000002;

// One refresh of the display the window is on, in counter ticks.
void GdiPaceStart(GdiHost* gdi) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    gdi->counterFrequency = frequency.QuadPart;
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    DWORD hz = 0;
    if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) hz = mode.dmDisplayFrequency;
    // 0 and 1 stand for the hardware's default rate; very high rates are not believed.
    if (hz < 24 || hz > 500) hz = 60;
    gdi->pacePeriod = gdi->counterFrequency / hz;
    gdi->paceDue = 0;
    gdi->paceTimer =
        CreateWaitableTimerExW(nullptr, nullptr, kGdiHighResolutionTimer, TIMER_ALL_ACCESS);
    if (!gdi->paceTimer) gdi->paceTimer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
}

void GdiPaceWaitFor(GdiHost* gdi) {
    if (gdi->pacePeriod <= 0) return;
    // Frames nobody can see still keep the motion going, a few a second.
    const int64_t period = gdi->displayOff ? gdi->counterFrequency * kSaverUnseenFrameMs / 1000
                                           : gdi->pacePeriod;
    // An owed rest first, then the wait for the frame's time counted from its end.
    const int64_t now = GdiCounter();
    const int64_t from = gdi->restUntil > now ? gdi->restUntil : now;
    gdi->restUntil = 0;
    const int64_t wait = (from - now) + GdiPaceWait(from, period, &gdi->paceDue);
    if (wait <= 0) return;
    // The timer counts in 100 ns units; negative is relative.
    LARGE_INTEGER due;
    due.QuadPart = -((wait * 10000000) / gdi->counterFrequency);
    if (due.QuadPart == 0) return;
    if (gdi->paceTimer && SetWaitableTimer(gdi->paceTimer, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(gdi->paceTimer, INFINITE);
    } else {
        Sleep(static_cast<DWORD>((wait * 1000) / gdi->counterFrequency));
    }
}

void HostPostFrame(void* context) {
    GdiHost* gdi = GdiOf(context);
    GdiPaceWaitFor(gdi);
    PostMessageA(gdi->window, kGdiFrameMessage, 0, 0);
}

void HostReleaseSurface(void* context) {
    GdiHost* gdi = GdiOf(context);
    if (gdi->memoryDC && gdi->oldBitmap) SelectObject(gdi->memoryDC, gdi->oldBitmap);
    if (gdi->memoryBitmap) DeleteObject(gdi->memoryBitmap);
    if (gdi->memoryDC) DeleteDC(gdi->memoryDC);
    gdi->oldBitmap = nullptr;
    gdi->memoryBitmap = nullptr;
    gdi->memoryDC = nullptr;
}

void HostReleaseWindow(void* context) {
    GdiHost* gdi = GdiOf(context);
    MemFree(gdi->block);
    gdi->block = nullptr;
    gdi->blockSize = 0;
    if (gdi->paceTimer) CloseHandle(gdi->paceTimer);
    gdi->paceTimer = nullptr;
    if (gdi->displayNotify) UnregisterPowerSettingNotification(gdi->displayNotify);
    gdi->displayNotify = nullptr;
    gdi->displayOff = false;
    if (gdi->windowDC) ReleaseDC(gdi->window, gdi->windowDC);
    gdi->windowDC = nullptr;
}

}  // namespace

int64_t GdiPaceWait(int64_t now, int64_t period, int64_t* due) {
    if (*due == 0 || now - *due > period) {
        *due = now;
        return 0;
    }
    *due += period;
    return *due > now ? *due - now : 0;
}

BITMAPINFOHEADER GdiDibHeader(int32_t width, int32_t height) {
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    return h;
}

SaverHost* GdiHostAttach(HWND window) {
    if (gdiHost.paceTimer) CloseHandle(gdiHost.paceTimer);
    if (gdiHost.displayNotify) UnregisterPowerSettingNotification(gdiHost.displayNotify);
    MemFree(gdiHost.block);
    gdiHost = GdiHost{};
    gdiHost.window = window;
    SaverHost& h = gdiHost.host;
    h.context = &gdiHost;
    h.windowSize = HostWindowSize;
    h.desktopSize = HostDesktopSize;
    h.acquireWindow = HostAcquireWindow;
    h.createSurface = HostCreateSurface;
    h.snapshotDesktop = HostSnapshotDesktop;
    h.surfaceFromBitmap = HostSurfaceFromBitmap;
    h.showFrame = HostShowFrame;
    h.copySurface = HostCopySurface;
    h.tickCount = HostTickCount;
    h.sleepMs = HostSleep;
    h.startTimer = HostStartTimer;
    h.stopTimer = HostStopTimer;
    h.pumpMessages = HostPumpMessages;
    h.postFrame = HostPostFrame;
    h.releaseSurface = HostReleaseSurface;
    h.releaseWindow = HostReleaseWindow;
    GdiPaceStart(&gdiHost);
    return &gdiHost.host;
}

GdiHostView GdiHostInspect() {
    return GdiHostView{gdiHost.window, gdiHost.windowDC, gdiHost.memoryDC, gdiHost.memoryBitmap};
}

void GdiHostPowerSetting(const POWERBROADCAST_SETTING* setting) {
    if (!setting || setting->PowerSetting != kGdiDisplayState ||
        setting->DataLength < sizeof(DWORD))
        return;
    DWORD state;
    std::memcpy(&state, setting->Data, sizeof state);
    // Dimmed is still seen.
    gdiHost.displayOff = state == 0;
}
