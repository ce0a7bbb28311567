// SaverState: the saver's run-time record, shared by the life cycle (saver/Saver.h) and
// its parts (motion, backgrounds, composition, flag fitting), which take it as their
// first argument. It owns the background and frame bitmaps and the cloth (with its
// model, texture and fixed-node list); the host owns the window, its drawing context
// and the memory surface. Window coordinates: columns from the left, rows from the top.
#pragma once

#include <cstdint>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Vec.h"
#include "saver/Host.h"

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
