// Saver: the screen saver's run-time record and its life cycle, platform-neutral.
// A host (saver/Host.h) turns window messages into these calls:
//   create -> SaverCreate; erase -> SaverErase; frame message -> SaverFrame;
//   change timer -> SaverChange; destroy -> SaverDestroy.
// One SaverState per process (SaverGet). It owns the background and frame bitmaps, the
// cloth (with its model, texture and fixed-node list) and the renderer's state; the host
// owns the window, its drawing context and the memory surface.
#pragma once

#include <cstdint>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Vec.h"
#include "saver/Host.h"

constexpr uint32_t kSaverFrameMessage = 0x401;  // WM_USER + 1
constexpr uintptr_t kSaverChangeTimerId = 1;

struct SaverState {
    SaverHost* host;

    // Window and drawing surfaces.
    int32_t windowWidth, windowHeight;  // W, H
    int32_t desktopWidth, desktopHeight;
    bool fullSize;
    float displayScale;
    Rect windowBounds;  // (0, 0, W-1, H-1)
    Bitmap* background;
    Bitmap* frame;

    // Flag geometry.
    int32_t boxSize;
    int32_t halfBox;
    Cloth* cloth;
    int32_t columns, rows;
    Vec flagCentre;
    float flagRadius;
    float viewScale;
    Mat centreMatrix;
    Mat viewMatrix;
    Rect extent;        // (minX, minY, maxX, maxY) in frame coordinates
    Rect previousRect;  // window rectangle of the last copy

    // Motion, spin and wind.
    int32_t x, y;
    float fx, fy;
    float vx, vy;
    bool randomMove, randomSpin;
    float wanderStep;
    float angleX, angleY, angleZ;
    float spinRateX, spinRateY, spinRateZ;
    float windBase, gustBase;
    Vec wind;
    float windRate, gustTimer;

    // Clock and loop.
    uint32_t lastTick;
    float frameTime;
    float stepFactor;
    int32_t sleepCounter;
    bool quitSeen;
    uintptr_t changeTimer;
    char pickBuffer[260];
};

SaverState* SaverGet();

// Called in every creation right after the settings are loaded, so that a host can lay
// values for one run over the record (the Linux program's --set). Null for none.
using SaverSettingsHook = void (*)(void* context);
void SaverSetSettingsHook(SaverSettingsHook hook, void* context);

// The creation sequence; false at the failing step (the window then shows what was
// made so far and closes on input; no frame is posted, no timer runs).
bool SaverCreate(SaverHost* host);
// Whole memory surface to the window.
void SaverErase();
// One frame, ending with the pump, the pacing sleep and the next frame message.
void SaverFrame();
// True when a timer identifier is the change timer.
bool SaverIsChangeTimer(uintptr_t id);
// One change: images, motion, spin, wind; resets the frame clock.
void SaverChange();
// Teardown in order; tolerates what was never made.
void SaverDestroy();

// Flag fitting after the cloth was made or replaced: flagCentre, flagRadius, viewScale,
// centreMatrix, viewMatrix, and the renderer's view matrix.
void SaverFitFlag();
// Gives a new cloth its two fixed nodes, the ends of the pole edge {0, (rows-1)*columns};
// false (with a warning) when the list cannot be allocated.
bool SaverFixPole(Cloth* cloth);

// The C runtime's generator, the same on every platform: state = state * 214013 +
// 2531011 (mod 2^32), result (state >> 16) & 0x7FFF.
void SaverRandSeed(uint32_t seed);
int32_t SaverRand();
// (r * n) / 32768 for one draw r; always one draw, also for n of 0 or 1.
int32_t SaverRandBelow(int32_t n);
