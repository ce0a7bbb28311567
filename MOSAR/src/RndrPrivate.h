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

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Integer quantities step by the difference over the count, truncated toward zero. The
// quotient is formed in double: for integers below 2^53 the rounded quotient truncates to
// the exact integer quotient, and the divisions of one span or edge then overlap instead
// of queueing behind each other as integer divisions do (they dominated short spans).
inline int32_t RndrIntStep(int32_t start, int32_t end, int64_t count) {
    return static_cast<int32_t>((static_cast<double>(end) - static_cast<double>(start)) /
                                static_cast<double>(count));
}

// start + i * step modulo 2^32: what i additions of step to start leave in an int32.
inline int32_t RndrIntAfter(int32_t start, int32_t step, int32_t i) {
    return static_cast<int32_t>(static_cast<uint32_t>(start) +
                                static_cast<uint32_t>(i) * static_cast<uint32_t>(step));
}

// Depth steps are single-precision values formed in double.
inline float RndrDepthStep(float start, float end, int64_t count) {
    return static_cast<float>((static_cast<double>(end) - static_cast<double>(start)) /
                              static_cast<double>(count));
}

// The depth of a walk or span is the double start plus its float step added once per
// pixel, rounded at every addition. When every partial sum start + k * step (k up to
// count) is a double exactly, no addition rounds, and the depth after k steps is
// start + k * step computed in any order: a fast path may then compute it directly.
// That holds when start and step are multiples of the smaller of their last-place units
// u (each a float, so u is at least 2^-149) and |start| + count * |step| < 2^53 * u.
// RndrFloatUnit is that last-place unit's exponent.
inline int32_t RndrFloatUnit(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xff);
    return exponent == 0 ? -149 : exponent - 150;  // subnormals: 2^-149
}

inline bool RndrDepthSumExact(float start, float step, int64_t count) {
    if (step == 0.0f) return true;
    if (!std::isfinite(start) || !std::isfinite(step)) return false;
    int32_t unit = RndrFloatUnit(step);
    if (start != 0.0f) {
        const int32_t startUnit = RndrFloatUnit(start);
        if (startUnit < unit) unit = startUnit;
    }
    // 2^(unit + 53), a normal double for every float unit (-149 .. 104).
    const uint64_t boundBits = static_cast<uint64_t>(unit + 53 + 1023) << 52;
    double bound;
    std::memcpy(&bound, &boundBits, sizeof bound);
    return std::fabs(static_cast<double>(start)) +
               static_cast<double>(count) * std::fabs(static_cast<double>(step)) <
           bound;
}

// A texture's palette indices (RndrIndex.cpp): width x height bytes, line i at
// indices + i * width; palette[k] = 0x00RRGGBB, a 24-bit texel's bytes as a word.
struct RndrTextureIndex {
    const Bitmap* texture;  // what it was built from, and that bitmap's layout then
    const uint8_t* bits;
    int32_t width, height, pitch;
    uint8_t* indices;
    uint32_t palette[256];
};
// The index of texture when one was built from it as it is laid out now, else null.
const RndrTextureIndex* RndrIndexOf(const Bitmap* texture);

// The fills a fast span kernel knows, with what each needs beyond the scanline tables.
enum RndrFastKind {
    kRndrFastColour,        // one colour for every pixel (flat, flat lit)
    kRndrFastTexel,         // the texel copied
    kRndrFastTexelLit,      // the texel through the shade tables at one face shade
    kRndrFastGouraud,       // colour base plus the interpolated shade times the light
    kRndrFastGouraudTexel,  // the texel through the shade tables at the interpolated shade
};

struct RndrFastFill {
    RndrFastKind kind;
    uint32_t colour;        // kRndrFastColour: 0x00RRGGBB
    const uint8_t* texels;  // textured: where texel offsets count from (see texelShift)
    int32_t texturePitch;
    int32_t rightColumn;  // textured: the face's rightmost texel column
    int32_t texelShift;   // 0: a texel's word starts at it; 8: one byte before it
    bool windowSafe;      // 16 bytes from any of the face's texels lie in the bitmap
    // The texture's palette indices, or null; indexPitch bytes a line.
    const uint8_t* indices;
    const uint32_t* palette;
    int32_t indexPitch;
    // The triangle's corners lie at least 10 pixels left of the target's right edge: every
    // group of eight pixels from a span's left end, and the 32 bytes read from its start,
    // stay on the span's line of the target and of the depth buffer.
    bool roomy;
    uint32_t ambient;  // lit kinds: the light's colours, whose tables these are
    uint32_t light;
    int32_t faceShade;  // kRndrFastTexelLit: 0..255
    int32_t base[3];    // kRndrFastGouraud: blue, green, red bases
};

// The per-line record the edge walks write into the left or the right tables.
struct RndrEdgeTables {
    uint8_t** pixel;
    float** depthAddress;
    float* depth;
    int32_t* u;
    int32_t* v;
    int32_t* shade;
};

// An edge whose records follow in closed form from its start: the record of line j (0 ..
// count - 1 lines below the start) lies x_j = floor((j * n + offset) / dy) steps along x,
// and carries the quantities after q_j steps, q_j = x_j (a mostly horizontal edge, whose
// steps run along x) or j (a mostly vertical one, stepped once a line): the depth start +
// q_j * step, which is what the walk's additions give where RndrDepthSumExact holds, and
// the integers start + q_j * step modulo 2^32. RndrSpan.cpp says which edges qualify.
struct RndrEdgeForm {
    uint8_t* pixel;  // the start's pixel and depth
    float* depthAddress;
    ptrdiff_t pitch, width;  // a line down, in bytes and in depths
    int32_t sx;              // a step along x: +1 or -1
    int32_t n, dy, offset;   // n >= 0, dy >= 1, 0 <= offset < dy + n
    bool byLine;             // q_j = j, not x_j
    double z;
    float zStep;
    int32_t u, uStep, v, vStep, shade, shadeStep;
};

// Writes the records of lines 0 .. count - 1 of form into tables from entry index on, four
// lines at a time with AVX2 (u and v only with uv, the shade only with shade): the same
// values as the computed walk of RndrSpan.cpp. Only for the AVX2 path; the Avx512 build
// of the same code only for the AVX-512 path.
void RndrEdgeRecordsAvx2(const RndrEdgeTables& tables, int32_t index, int32_t count,
                         const RndrEdgeForm& form, bool uv, bool shade);
void RndrEdgeRecordsAvx512(const RndrEdgeTables& tables, int32_t index, int32_t count,
                           const RndrEdgeForm& form, bool uv, bool shade);

// Prepares fill for the textured kinds: false when the texture's layout or place keeps
// the fast kernel from reading its texels as 4-byte words (the plain loop then runs).
bool RndrFastTexture(RndrFastFill* fill, const ModelFace* face);
// Fills the current triangle's spans (lines top to bottom - 1) with the AVX2 kernel;
// a span whose depth or shade sums it cannot reproduce goes to plain(plot, line index).
using RndrPlainSpanFn = void (*)(void* plot, int32_t i);
void RndrSpansAvx2(const RndrFastFill& fill, RndrPlainSpanFn plain, void* plot);
void RndrSpansAvx512(const RndrFastFill& fill, RndrPlainSpanFn plain, void* plot);
