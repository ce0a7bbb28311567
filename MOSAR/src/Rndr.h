// Rndr: the software renderer. One module-level state (RenderState, private to Rndr.cpp):
// a 24-bit target bitmap owned by the caller, a 32-bit float depth buffer of the same
// size (smaller is nearer; cleared to 3.4028235e38), a view matrix, a render mode and
// four grow-only work arrays (view vertices, vertex shades, scanline tables, render tris;
// 100 entries each after RndrInit, grown to exactly the need).
// Projection is parallel: view point (x, y, z) lands on target pixel
// (x + width/2, y + height/2) with depth z; y indexes the target's `lines`.
// Render modes 0..11: bits 1|2 choose the fill, 4 per-face light, 8 per-vertex light.
// Reports name MOSAR/src/Rndr; allocation failures warn "Out of Memory!".
#pragma once

#include <cstdint>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/Vec.h"

using RenderMode = int32_t;

bool RndrInit();
void RndrFree();
bool RndrSetMaxScanlines(int32_t lines);
void RndrSetViewMatrix(const Mat* view);
void RndrSetRenderMode(RenderMode mode);
void RndrSetTarget(Bitmap* target);
// Projected vertices of the model last drawn (x, y target pixels, z depth).
Vec* RndrGetViewVertices();
// Sets a rectangle of the depth buffer to the far value, clipped to the target.
void RndrClearDepth(int32_t x, int32_t y, int32_t width, int32_t height);
bool RndrDrawModel(const Model* model);
// Draws the cloth's model: RndrDrawModel's result; a null cloth draws nothing (false).
bool ClothDraw(const Cloth* cloth);

// Read-only views of the state for tests and diagnostics.
struct RndrInfo {
    bool initialised;
    int32_t maxViewVertices;
    int32_t maxVertexShades;
    int32_t maxScanlines;
    int32_t maxRenderTris;
    int32_t renderTriCount;
    RenderMode renderMode;
    bool depthBufferWanted;
    const float* depthBuffer;  // null when absent
    const Bitmap* target;
    Mat viewToTarget;
};
RndrInfo RndrGetInfo();
