// Helpers for the saver's Win32 tests: GDI object counts, message pumping, reading
// pixels back from windows and the screen, and a top-level window showing a known
// picture (four coloured quadrants) as the desktop.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// Live GDI objects of this process: GetGuiResources where the system counts them,
// otherwise the used entries of the process's GDI handle table (Wine leaves
// GetGuiResources at 0 but keeps the table).
long GdiObjectCount();

// Dispatches everything waiting for this thread, then keeps pumping until ms have
// passed (0: only what waits now). WM_QUIT is taken off the queue and reported.
bool PumpFor(DWORD ms);

// Pixels as 0x00RRGGBB, row by row from the top.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};
Pixels ReadDC(HDC dc, int x, int y, int width, int height);
Pixels ReadWindow(HWND window);  // its client area through its DC
Pixels ReadScreen(int x, int y, int width, int height);

// A top-level window over the whole virtual screen in four quadrants split at the
// screen's middle: top-left kQuadrant[0], top-right [1], bottom-left [2], bottom-right [3].
extern const uint32_t kQuadrant[4];
HWND ShowQuadrantDesktop();
uint32_t QuadrantColourAt(int screenX, int screenY);

// A 24-bit uncompressed BMP file of width x height in one colour (0x00RRGGBB), or with
// a colour per pixel from colourAt(x, yFromTop).
bool WriteSolidBmp(const char* path, int width, int height, uint32_t rgb);
bool WriteBmp(const char* path, int width, int height, uint32_t (*colourAt)(int x, int y));
