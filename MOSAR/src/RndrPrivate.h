// RndrPrivate: what the renderer's three parts share, and nothing outside MOSAR/src/Rndr*
// includes it. Rndr.cpp owns the one RenderState record (state, limits, target, depth
// buffer), RndrSpan.cpp fills triangles from it, RndrModel.cpp runs the model pipeline
// over it.
//
// Scanline tables: twelve arrays of maxScanlines entries, entry i for line topLine + i
// of the triangle being filled; left entries come from the edges that run downwards in
// the order V0 -> V1 -> V2 -> V0, and a line's span runs from its left entry up to, not
// including, its right one. Depth buffer: width x height floats, lines contiguous,
// depthRows[y] = depthBuffer + y * width.
#pragma once

#include <cstdint>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/Rndr.h"
#include "MOSAR/src/Vec.h"

struct RenderState {
    bool initialised;

    // Per-model work arrays, each with its grow-only capacity.
    Vec* viewVertices;
    int32_t maxViewVertices;
    int32_t* vertexShades;
    int32_t maxVertexShades;
    const ModelFace** renderTris;
    int32_t maxRenderTris;
    int32_t renderTriCount;

    // Edge tables of the fillers, one entry per line of the triangle being filled.
    int32_t maxScanlines;
    uint8_t** leftPixel;
    uint8_t** rightPixel;
    int32_t* leftU;
    int32_t* leftV;
    int32_t* rightU;
    int32_t* rightV;
    int32_t* leftShade;
    int32_t* rightShade;
    float** leftDepthAddress;
    float** rightDepthAddress;
    float* leftDepth;
    float* rightDepth;
    int32_t topLine;
    int32_t bottomLine;
    int32_t lineCount;

    // Target: owned by the caller.
    Bitmap* target;
    uint8_t** lines;
    int32_t width;
    int32_t height;
    int32_t pitch;

    // Depth buffer: owned here, width x height floats, lines contiguous.
    float* depthBuffer;
    float** depthRows;
    bool depthBufferWanted;

    Mat viewMatrix;
    Mat viewToTarget;
    RenderMode renderMode;
};

// The renderer's single state, defined in Rndr.cpp.
extern RenderState rndr;

// Growth of the per-model arrays to exactly count entries (Rndr.cpp). On failure the
// array is absent, the limit already holds count, and the report has been made.
bool RndrGrowViewVertices(int32_t count);
bool RndrGrowVertexShades(int32_t count);
bool RndrGrowRenderTris(int32_t count);
// True when all twelve scanline tables exist.
bool RndrScanlineTablesPresent();
