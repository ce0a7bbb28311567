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

// The render modes. Bits 1 and 2 choose the fill (0 wireframe, 1 flat colour, 2
// wireframe for untextured faces and texture for textured ones, 3 flat colour or
// texture); bit 4 lights per face, bit 8 per vertex (Gouraud). Any other value draws
// wireframes. Modes with bit 8 fall back for good to the mode without it when a model has
// no vertex normals (11 becomes 3).
constexpr RenderMode kRenderModeFaceLight = 4;
constexpr RenderMode kRenderModeVertexLight = 8;
constexpr RenderMode kRenderModeWire = 0;
constexpr RenderMode kRenderModeFlat = 1;
constexpr RenderMode kRenderModeWireTextured = 2;
constexpr RenderMode kRenderModeTextured = 3;
constexpr RenderMode kRenderModeWireLightOnly = 4;  // light set up, nothing lit
constexpr RenderMode kRenderModeFlatLit = 5;
constexpr RenderMode kRenderModeWireTexturedLit = 6;
constexpr RenderMode kRenderModeTexturedLit = 7;  // flat-lit colour or face-lit texture
constexpr RenderMode kRenderModeWireShaded = 8;   // vertex shades computed, wireframes
constexpr RenderMode kRenderModeGouraud = 9;
constexpr RenderMode kRenderModeWireGouraudTextured = 10;
constexpr RenderMode kRenderModeGouraudTextured = 11;  // Gouraud colour or Gouraud texture

// The mode the saver draws a model in: textured Gouraud (11) when the model has vertex
// normals, face-lit texture (7) otherwise (and for a null model).
RenderMode RndrModeForModel(const Model* model);

bool RndrInit();
void RndrFree();
bool RndrSetMaxScanlines(int32_t lines);
void RndrSetViewMatrix(const Mat* view);
void RndrSetRenderMode(RenderMode mode);
void RndrSetTarget(Bitmap* target);
// Projected vertices of the model last drawn (x, y target pixels, z depth).
Vec* RndrGetViewVertices();
// The texture's texels as palette indices for the AVX2 kernel, which then reads one byte
// a texel of it instead of three (RndrIndex.cpp): the same pixels, less memory touched.
// Replaces any index before; false, with none kept, for a texture of more than 256
// colours, on a processor without the AVX2 path, or without memory (no report: the
// kernel reads the 24-bit texels then). The texture must not change while indexed: index
// another or forget before writing or freeing it. RndrFree forgets it too.
bool RndrIndexTexture(const Bitmap* texture);
void RndrForgetTextureIndex();
// True when the kernel would read texture through the index: built from this very
// bitmap, with the bits and layout it has now.
bool RndrTextureIndexed(const Bitmap* texture);
// Sets a rectangle of the depth buffer to the far value, clipped to the target.
void RndrClearDepth(int32_t x, int32_t y, int32_t width, int32_t height);
// Asks for the first 128 bytes of the depth buffer's line y from column x to be brought
// close to the core, ahead of a clear or draw there: a hint, which changes no value and
// does nothing outside the buffer.
void RndrPrefetchDepth(int32_t x, int32_t y);
// A caller's chance to ready target lines just before faces are drawn on them. While a
// function is set, every face about to be drawn (after its corners are snapped, before
// anything is written) first has fn(context, first, last) called for the lines it may
// write (between its corners' rows) that no call since RndrSetLinePrepare has named; the
// lines named grow as one range, so each call names lines just above or just below it.
// A caller that restores its target and clears the depth there line range by line range
// finds them in the caches close to the core while the faces are drawn. fn must not
// draw. Null fn: no calls (RndrFree sets that too).
using RndrLinePrepareFn = void (*)(void* context, int32_t first, int32_t last);
void RndrSetLinePrepare(RndrLinePrepareFn fn, void* context);
bool RndrDrawModel(const Model* model);
// Draws the cloth's model: RndrDrawModel's result; a null cloth draws nothing (false).
bool ClothDraw(const Cloth* cloth);

// The triangle fillers and the line drawer. RndrDrawModel calls them per face after it
// has projected the vertices, computed the shades and checked the face's indices and
// texture coordinates; they trust the state as RndrDrawModel leaves it (a target, a
// depth buffer, scanline tables as tall as the target, view vertices and vertex shades
// covering the face's indices). Declared here so that tests can drive them directly.
// A face with any vertex rounding outside the target is skipped whole (no clipping).
// Spans run from the left edge entry up to, not including, the right one; the bottom
// line of a triangle is never filled; depth test is strict less-than.
void RndrDrawTriWire(const ModelFace* face, uint32_t colour);
void RndrDrawTriFlat(const ModelFace* face, uint32_t colour);
void RndrDrawTriFlatLit(const ModelFace* face, int32_t shade);
void RndrDrawTriTextured(const ModelFace* face);
void RndrDrawTriTexturedLit(const ModelFace* face, int32_t shade);
void RndrDrawTriGouraud(const ModelFace* face);
void RndrDrawTriGouraudTextured(const ModelFace* face);
// Rounds the face's three view vertices to pixels; false when one lands off the target.
bool RndrSnapTri(const ModelFace* face, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1,
                 int32_t* x2, int32_t* y2);
// Plots max(|dx|, dy) pixels from start (an address in the target), the start pixel
// included and the end pixel not; dy >= 0. No depth test.
void RndrDrawLine(uint8_t* start, int32_t dx, int32_t dy, uint32_t colour);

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
    Mat viewMatrix;
    bool viewVerticesPresent;
    bool vertexShadesPresent;
    bool renderTrisPresent;
    int32_t scanlineTablesPresent;       // how many of the twelve tables exist
    const int32_t* vertexShades;         // null when absent
    const ModelFace* const* renderTris;  // null when absent
};
RndrInfo RndrGetInfo();
