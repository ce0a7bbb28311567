#include "MOSAR/src/Rndr.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "MOSAR/src/Light.h"
#include "MOSAR/src/Vtx.h"
#include "PLINT/src/Mem.h"

#define REPORT_SOURCE "MOSAR/src/Rndr"
#include "PLINT/src/Report.h"

namespace {

constexpr int32_t kInitialLimit = 100;
constexpr float kFarDepth = FLT_MAX;  // 3.4028235e38, bit pattern 0x7F7FFFFF
constexpr uint32_t kWireColour = 0xFFFFFF;

// Render mode bits: 1|2 choose the fill, 4 asks for a face shade, 8 for vertex shades.
constexpr RenderMode kModeFaceLight = 4;
constexpr RenderMode kModeVertexLight = 8;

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

RenderState rndr;

// The twelve edge tables in the order in which they are resized.
struct ScanlineTable {
    void** slot;
    size_t entrySize;
};

const ScanlineTable kScanlineTables[12] = {
    {reinterpret_cast<void**>(&rndr.leftPixel), sizeof(uint8_t*)},
    {reinterpret_cast<void**>(&rndr.rightPixel), sizeof(uint8_t*)},
    {reinterpret_cast<void**>(&rndr.leftU), sizeof(int32_t)},
    {reinterpret_cast<void**>(&rndr.leftV), sizeof(int32_t)},
    {reinterpret_cast<void**>(&rndr.rightU), sizeof(int32_t)},
    {reinterpret_cast<void**>(&rndr.rightV), sizeof(int32_t)},
    {reinterpret_cast<void**>(&rndr.leftShade), sizeof(int32_t)},
    {reinterpret_cast<void**>(&rndr.rightShade), sizeof(int32_t)},
    {reinterpret_cast<void**>(&rndr.leftDepthAddress), sizeof(float*)},
    {reinterpret_cast<void**>(&rndr.rightDepthAddress), sizeof(float*)},
    {reinterpret_cast<void**>(&rndr.leftDepth), sizeof(float)},
    {reinterpret_cast<void**>(&rndr.rightDepth), sizeof(float)},
};

}  // namespace

// ---------------------------------------------------------------------------------------
// State, limits and buffers

static void RndrFreeScanlineTables() {
    for (const ScanlineTable& table : kScanlineTables) {
        MemFree(*table.slot);
        *table.slot = nullptr;
    }
}

static bool RndrScanlineTablesPresent() {
    for (const ScanlineTable& table : kScanlineTables)
        if (!*table.slot) return false;
    return true;
}

static void RndrFreeDepthBuffer() {
    MemFree(rndr.depthBuffer);
    MemFree(rndr.depthRows);
    rndr.depthBuffer = nullptr;
    rndr.depthRows = nullptr;
}

// Releases every array the renderer owns; the target is the caller's.
static void RndrReleaseArrays() {
    MemFree(rndr.viewVertices);
    MemFree(rndr.vertexShades);
    MemFree(rndr.renderTris);
    rndr.viewVertices = nullptr;
    rndr.vertexShades = nullptr;
    rndr.renderTris = nullptr;
    RndrFreeScanlineTables();
    RndrFreeDepthBuffer();
}

// A grown work array replaces the old one: every draw refills it, so nothing is copied.
// On failure the array is absent.
static void* RndrReplaceArray(void* old, size_t count, size_t entrySize) {
    MemFree(old);
    if (count > SIZE_MAX / entrySize) return nullptr;
    return MemAlloc(count * entrySize);
}

static bool RndrGrowViewVertices(int32_t count) {
    rndr.maxViewVertices = count;
    rndr.viewVertices = static_cast<Vec*>(
        RndrReplaceArray(rndr.viewVertices, static_cast<size_t>(count), sizeof(Vec)));
    if (!rndr.viewVertices) {
        ReportWarning("Out of Memory!");
        REPORT("Failed to set maximum view vertices");
        return false;
    }
    return true;
}

static bool RndrGrowVertexShades(int32_t count) {
    rndr.maxVertexShades = count;
    rndr.vertexShades = static_cast<int32_t*>(
        RndrReplaceArray(rndr.vertexShades, static_cast<size_t>(count), sizeof(int32_t)));
    if (!rndr.vertexShades) {
        ReportWarning("Out of Memory!");
        REPORT("Failed to set maximum vertex shades");
        return false;
    }
    // The Gouraud fillers index shade tables with these values, so even entries no draw
    // has computed yet must hold a valid shade.
    std::memset(rndr.vertexShades, 0, static_cast<size_t>(count) * sizeof(int32_t));
    return true;
}

static bool RndrGrowRenderTris(int32_t count) {
    rndr.maxRenderTris = count;
    rndr.renderTris = static_cast<const ModelFace**>(RndrReplaceArray(
        rndr.renderTris, static_cast<size_t>(count), sizeof(const ModelFace*)));
    if (!rndr.renderTris) {
        ReportWarning("Out of Memory!");
        REPORT("Failed to set maximum render tris");
        return false;
    }
    return true;
}

static void RndrUpdateViewToTarget() {
    Mat centre;
    MatTranslate(&centre, static_cast<float>(rndr.width * 0.5),
                 static_cast<float>(rndr.height * 0.5), 0.0f);
    MatMultiply(&rndr.viewToTarget, &rndr.viewMatrix, &centre);
}

bool RndrInit() {
    // A second initialisation without RndrFree would otherwise lose the arrays.
    if (rndr.initialised) RndrFree();
    RndrReleaseArrays();
    rndr.initialised = false;

    if (!RndrGrowViewVertices(kInitialLimit)) return false;
    if (!RndrGrowVertexShades(kInitialLimit)) {
        RndrReleaseArrays();
        return false;
    }
    if (!RndrSetMaxScanlines(kInitialLimit)) {
        REPORT("Failed to set maximum scanlines");
        RndrReleaseArrays();
        return false;
    }
    if (!RndrGrowRenderTris(kInitialLimit)) {
        RndrReleaseArrays();
        return false;
    }

    rndr.renderTriCount = 0;
    rndr.target = nullptr;
    rndr.lines = nullptr;
    rndr.width = 0;
    rndr.height = 0;
    rndr.pitch = 0;
    rndr.topLine = 0;
    rndr.bottomLine = 0;
    rndr.lineCount = 0;
    MatIdentity(&rndr.viewMatrix);
    MatIdentity(&rndr.viewToTarget);
    rndr.depthBufferWanted = true;
    rndr.renderMode = 11;

    LightSetAmbient(0xFFFFFF);
    LightSetColour(0x7F7F7F);
    const Vec down = {0.0f, 0.0f, 1.0f};
    LightSetDirection(&down);
    MathInit();

    rndr.initialised = true;
    return true;
}

void RndrFree() {
    if (!rndr.initialised) return;
    RndrReleaseArrays();
    rndr.target = nullptr;
    rndr.lines = nullptr;
    rndr.width = 0;
    rndr.height = 0;
    rndr.pitch = 0;
    rndr.renderTriCount = 0;
    rndr.initialised = false;
}

bool RndrSetMaxScanlines(int32_t lines) {
    if (lines < 0) {
        REPORT("Invalid Parameters");
        return false;
    }
    rndr.maxScanlines = lines;
    for (const ScanlineTable& table : kScanlineTables) {
        void* resized = MemRealloc(*table.slot, static_cast<size_t>(lines) * table.entrySize);
        if (!resized) {
            // The table is absent from now on, so that the draw refuses rather than
            // filling a table shorter than the target.
            MemFree(*table.slot);
            *table.slot = nullptr;
            ReportWarning("Out of Memory!");
            return false;
        }
        *table.slot = resized;
    }
    return true;
}

void RndrSetViewMatrix(const Mat* view) {
    if (!rndr.initialised) {
        REPORT("Renderer is not initialised");
        return;
    }
    if (!view) {
        REPORT("Invalid Parameters");
        return;
    }
    rndr.viewMatrix = *view;
    RndrUpdateViewToTarget();
}

void RndrSetRenderMode(RenderMode mode) {
    if (!rndr.initialised) {
        REPORT("Renderer is not initialised");
        return;
    }
    rndr.renderMode = mode;
}

void RndrSetTarget(Bitmap* target) {
    if (!rndr.initialised) {
        REPORT("Renderer is not initialised");
        return;
    }
    // The fillers write three bytes per pixel along each line: anything but a 24-bit
    // bitmap with its line table would be written past its rows.
    if (!target || target->depth != 24 || target->width < 0 || target->height < 0 ||
        (!target->lines && target->height > 0)) {
        REPORT("Invalid Parameters");
        return;
    }

    bool sizeChanged = target->width != rndr.width || target->height != rndr.height;
    rndr.target = target;
    rndr.lines = target->lines;
    rndr.width = target->width;
    rndr.height = target->height;
    rndr.pitch = target->pitch;

    if (rndr.depthBufferWanted && sizeChanged) {
        RndrFreeDepthBuffer();
        size_t pixels = static_cast<size_t>(rndr.width) * static_cast<size_t>(rndr.height);
        rndr.depthBuffer =
            static_cast<float*>(RndrReplaceArray(nullptr, pixels, sizeof(float)));
        if (!rndr.depthBuffer) {
            ReportWarning("Out of Memory!");
            rndr.depthBufferWanted = false;
            return;
        }
        rndr.depthRows = static_cast<float**>(
            RndrReplaceArray(nullptr, static_cast<size_t>(rndr.height), sizeof(float*)));
        if (!rndr.depthRows) {
            RndrFreeDepthBuffer();
            ReportWarning("Out of Memory!");
            rndr.depthBufferWanted = false;
            return;
        }
        for (int32_t y = 0; y < rndr.height; ++y)
            rndr.depthRows[y] = rndr.depthBuffer + static_cast<size_t>(y) * rndr.width;
    }

    if (rndr.height > rndr.maxScanlines) RndrSetMaxScanlines(rndr.height);
    RndrUpdateViewToTarget();
}

Vec* RndrGetViewVertices() { return rndr.viewVertices; }

void RndrClearDepth(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return;
    if (!rndr.depthRows) return;
    // Wide arithmetic: x + width may not fit 32 bits for a caller's far-off rectangle.
    int64_t left = x, top = y, w = width, h = height;
    if (left < 0) {
        w = w + left > 0 ? w + left : 0;
        left = 0;
    }
    if (top < 0) {
        h = h + top > 0 ? h + top : 0;
        top = 0;
    }
    if (left + w > rndr.width) w = rndr.width - left;
    if (top + h > rndr.height) h = rndr.height - top;
    if (w <= 0 || h <= 0) return;
    // One line is filled value by value, the others are copies of it: the copy runs at
    // the speed of the library's block moves.
    float* first = rndr.depthRows[top] + left;
    for (int64_t i = 0; i < w; ++i) first[i] = kFarDepth;
    const size_t bytes = static_cast<size_t>(w) * sizeof(float);
    for (int64_t line = top + 1; line < top + h; ++line)
        std::memcpy(rndr.depthRows[line] + left, first, bytes);
}

RndrInfo RndrGetInfo() {
    RndrInfo info;
    info.initialised = rndr.initialised;
    info.maxViewVertices = rndr.maxViewVertices;
    info.maxVertexShades = rndr.maxVertexShades;
    info.maxScanlines = rndr.maxScanlines;
    info.maxRenderTris = rndr.maxRenderTris;
    info.renderTriCount = rndr.renderTriCount;
    info.renderMode = rndr.renderMode;
    info.depthBufferWanted = rndr.depthBufferWanted;
    info.depthBuffer = rndr.depthBuffer;
    info.target = rndr.target;
    info.viewToTarget = rndr.viewToTarget;
    info.viewMatrix = rndr.viewMatrix;
    info.viewVerticesPresent = rndr.viewVertices != nullptr;
    info.vertexShadesPresent = rndr.vertexShades != nullptr;
    info.renderTrisPresent = rndr.renderTris != nullptr;
    info.scanlineTablesPresent = 0;
    for (const ScanlineTable& table : kScanlineTables)
        if (*table.slot) ++info.scanlineTablesPresent;
    info.vertexShades = rndr.vertexShades;
    info.renderTris = rndr.renderTris;
    return info;
}

// ---------------------------------------------------------------------------------------
// Span rasterisers

namespace {

// One end of an edge or a triangle corner: snapped pixel, depth and carried quantities.
struct RndrCorner {
    int32_t x, y;
    float z;
    int32_t u, v, shade;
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

RndrEdgeTables RndrLeftTables() {
    return {rndr.leftPixel, rndr.leftDepthAddress, rndr.leftDepth,
            rndr.leftU,     rndr.leftV,            rndr.leftShade};
}

RndrEdgeTables RndrRightTables() {
    return {rndr.rightPixel, rndr.rightDepthAddress, rndr.rightDepth,
            rndr.rightU,     rndr.rightV,            rndr.rightShade};
}

// Integer quantities step by the difference over the count, truncated toward zero. The
// quotient is formed in double: for integers below 2^53 the rounded quotient truncates to
// the exact integer quotient, and the divisions of one span or edge then overlap instead
// of queueing behind each other as integer divisions do (they dominated short spans).
inline int32_t RndrIntStep(int32_t start, int32_t end, int64_t count) {
    return static_cast<int32_t>((static_cast<double>(end) - static_cast<double>(start)) /
                                static_cast<double>(count));
}

// Depth steps are single-precision values formed in double.
inline float RndrDepthStep(float start, float end, int64_t count) {
    return static_cast<float>((static_cast<double>(end) - static_cast<double>(start)) /
                              static_cast<double>(count));
}

// The one edge walk behind RndrScanEdgeFlat, RndrScanEdgeTextured, RndrScanEdgeShaded
// and RndrScanEdgeShadedTextured: Bresenham's error term decides where the walk moves to
// the next line; each line gets one record. kUV and kShade choose the carried quantities.
template <bool kUV, bool kShade>
void RndrScanEdge(const RndrEdgeTables& tables, const RndrCorner& a, const RndrCorner& b) {
    int32_t index = a.y - rndr.topLine;
    int32_t dx = b.x - a.x;
    int32_t dy = b.y - a.y;
    int32_t n = dx >= 0 ? dx : -dx;
    int32_t sx = dx >= 0 ? 1 : -1;
    uint8_t* pixel = rndr.lines[a.y] + 3 * a.x;
    float* depthAddress = rndr.depthRows[a.y] + a.x;
    const ptrdiff_t pixelStepX = 3 * sx;
    const ptrdiff_t pitch = rndr.pitch;
    const ptrdiff_t width = rndr.width;
    double z = a.z;
    int32_t u = a.u, v = a.v, shade = a.shade;
    float zStep = 0.0f;
    int32_t uStep = 0, vStep = 0, shadeStep = 0;

    auto record = [&]() {
        tables.pixel[index] = pixel;
        tables.depthAddress[index] = depthAddress;
        tables.depth[index] = static_cast<float>(z);
        if (kUV) {
            tables.u[index] = u;
            tables.v[index] = v;
        }
        if (kShade) tables.shade[index] = shade;
        ++index;
    };

    if (n > dy) {
        // Mostly horizontal: the record for a line is the pixel at which the walk
        // leaves it; the last line gets the end pixel.
        zStep = RndrDepthStep(a.z, b.z, n);
        if (kUV) {
            uStep = RndrIntStep(a.u, b.u, n);
            vStep = RndrIntStep(a.v, b.v, n);
        }
        if (kShade) shadeStep = RndrIntStep(a.shade, b.shade, n);
        int32_t e = -(n / 2);
        for (int32_t i = 0; i < n; ++i) {
            e += dy;
            if (e > 0) {
                record();
                pixel += pitch;
                depthAddress += width;
                e -= n;
            }
            pixel += pixelStepX;
            depthAddress += sx;
            z += zStep;
            if (kUV) {
                u += uStep;
                v += vStep;
            }
            if (kShade) shade += shadeStep;
        }
        record();
    } else {
        // Mostly vertical (a single point included): one record per line.
        if (dy != 0) {
            zStep = RndrDepthStep(a.z, b.z, dy);
            if (kUV) {
                uStep = RndrIntStep(a.u, b.u, dy);
                vStep = RndrIntStep(a.v, b.v, dy);
            }
            if (kShade) shadeStep = RndrIntStep(a.shade, b.shade, dy);
        }
        record();
        int32_t e = -(dy / 2);
        for (int32_t i = 0; i < dy; ++i) {
            e += n;
            if (e > 0) {
                pixel += pixelStepX;
                depthAddress += sx;
                e -= dy;
            }
            pixel += pitch;
            depthAddress += width;
            z += zStep;
            if (kUV) {
                u += uStep;
                v += vStep;
            }
            if (kShade) shade += shadeStep;
            record();
        }
    }
}

// Triangle set-up shared by every depth-buffered filler: line bounds, then the three
// edges, descending ones (in the order V0 -> V1 -> V2 -> V0) into the left tables.
template <bool kUV, bool kShade>
void RndrScanTri(const RndrCorner& c0, const RndrCorner& c1, const RndrCorner& c2) {
    int32_t top = c0.y, bottom = c0.y;
    if (c1.y < top) top = c1.y;
    if (c2.y < top) top = c2.y;
    if (c1.y > bottom) bottom = c1.y;
    if (c2.y > bottom) bottom = c2.y;
    rndr.topLine = top;
    rndr.bottomLine = bottom;
    rndr.lineCount = bottom - top + 1;

    const RndrEdgeTables left = RndrLeftTables();
    const RndrEdgeTables right = RndrRightTables();
    if (c1.y > c0.y)
        RndrScanEdge<kUV, kShade>(left, c0, c1);
    else
        RndrScanEdge<kUV, kShade>(right, c1, c0);
    if (c2.y > c1.y)
        RndrScanEdge<kUV, kShade>(left, c1, c2);
    else
        RndrScanEdge<kUV, kShade>(right, c2, c1);
    if (c0.y < c2.y)
        RndrScanEdge<kUV, kShade>(right, c0, c2);
    else
        RndrScanEdge<kUV, kShade>(left, c2, c0);
}

// What a span carries to the pixel writer: the interpolated u, v and shade.
struct RndrSpanValues {
    int32_t u, v, shade;
};

// The one span loop: lines top to bottom - 1, from the left entry up to the right one,
// strict less-than depth test. Plot(pixel, values) writes the three bytes.
template <bool kUV, bool kShade, class Plot>
void RndrFillSpans(Plot& plot) {
    for (int32_t i = 0; i < rndr.lineCount - 1; ++i) {
        uint8_t* pixel = rndr.leftPixel[i];
        uint8_t* const end = rndr.rightPixel[i];
        if (pixel >= end) continue;
        const int64_t m = (end - pixel) / 3;
        float* depthAddress = rndr.leftDepthAddress[i];
        const float zStep = RndrDepthStep(rndr.leftDepth[i], rndr.rightDepth[i], m);
        double z = rndr.leftDepth[i];
        RndrSpanValues values = {0, 0, 0};
        int32_t uStep = 0, vStep = 0, shadeStep = 0;
        if (kUV) {
            values.u = rndr.leftU[i];
            values.v = rndr.leftV[i];
            uStep = RndrIntStep(rndr.leftU[i], rndr.rightU[i], m);
            vStep = RndrIntStep(rndr.leftV[i], rndr.rightV[i], m);
        }
        if (kShade) {
            values.shade = rndr.leftShade[i];
            shadeStep = RndrIntStep(rndr.leftShade[i], rndr.rightShade[i], m);
        }
        plot.BeginSpan(values, shadeStep);
        while (pixel < end) {
            const float depth = static_cast<float>(z);
            if (depth < *depthAddress) {
                plot.Pixel(pixel, values);
                *depthAddress = depth;
            }
            pixel += 3;
            ++depthAddress;
            z += zStep;
            if (kUV) {
                values.u += uStep;
                values.v += vStep;
            }
            if (kShade) values.shade += shadeStep;
            plot.Step();
        }
    }
}

// Pixel writers of the six depth-buffered fillers.

struct RndrPlotColour {
    uint8_t b, g, r;
    void BeginSpan(const RndrSpanValues&, int32_t) {}
    void Pixel(uint8_t* pixel, const RndrSpanValues&) const {
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
    }
    void Step() {}
};

struct RndrPlotTexel {
    uint8_t* const* texLines;
    void BeginSpan(const RndrSpanValues&, int32_t) {}
    void Pixel(uint8_t* pixel, const RndrSpanValues& values) const {
        const uint8_t* texel = texLines[values.v >> 12] + 3 * (values.u >> 12);
        const uint8_t b = texel[0], g = texel[1], r = texel[2];
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
    }
    void Step() {}
};

struct RndrPlotTexelLit {
    uint8_t* const* texLines;
    const uint8_t* blue;  // already offset by the face shade
    const uint8_t* green;
    const uint8_t* red;
    void BeginSpan(const RndrSpanValues&, int32_t) {}
    void Pixel(uint8_t* pixel, const RndrSpanValues& values) const {
        const uint8_t* texel = texLines[values.v >> 12] + 3 * (values.u >> 12);
        const uint8_t b = blue[texel[0] << 8];
        const uint8_t g = green[texel[1] << 8];
        const uint8_t r = red[texel[2] << 8];
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
    }
    void Step() {}
};

// Gouraud colour keeps s x C per channel as a running product: one addition per byte.
struct RndrPlotGouraud {
    int32_t baseB, baseG, baseR;
    int32_t lightB, lightG, lightR;
    int32_t productB, productG, productR;
    int32_t stepB, stepG, stepR;
    void BeginSpan(const RndrSpanValues& values, int32_t shadeStep) {
        productB = values.shade * lightB;
        productG = values.shade * lightG;
        productR = values.shade * lightR;
        stepB = shadeStep * lightB;
        stepG = shadeStep * lightG;
        stepR = shadeStep * lightR;
    }
    static uint8_t Clamp(int32_t value) { return static_cast<uint8_t>(value > 255 ? 255 : value); }
    void Pixel(uint8_t* pixel, const RndrSpanValues&) const {
        pixel[0] = Clamp(baseB + (productB >> 20));
        pixel[1] = Clamp(baseG + (productG >> 20));
        pixel[2] = Clamp(baseR + (productR >> 20));
    }
    void Step() {
        productB += stepB;
        productG += stepG;
        productR += stepR;
    }
};

struct RndrPlotGouraudTextured {
    uint8_t* const* texLines;
    const uint8_t* blue;
    const uint8_t* green;
    const uint8_t* red;
    void BeginSpan(const RndrSpanValues&, int32_t) {}
    void Pixel(uint8_t* pixel, const RndrSpanValues& values) const {
        // All loads before the first store: byte stores may alias anything, so stores
        // placed between the loads would hold each later load back.
        const uint8_t* texel = texLines[values.v >> 12] + 3 * (values.u >> 12);
        const int32_t s = values.shade >> 12;
        const uint8_t b = blue[(texel[0] << 8) + s];
        const uint8_t g = green[(texel[1] << 8) + s];
        const uint8_t r = red[(texel[2] << 8) + s];
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
    }
    void Step() {}
};

// The face's corners with the quantities the filler carries.
void RndrCorners(const ModelFace* face, const int32_t* x, const int32_t* y, bool uv,
                 bool shade, RndrCorner* corners) {
    for (int i = 0; i < 3; ++i) {
        corners[i].x = x[i];
        corners[i].y = y[i];
        corners[i].z = rndr.viewVertices[face->v[i]].z;
        corners[i].u = uv ? face->uv[i][0] : 0;
        corners[i].v = uv ? face->uv[i][1] : 0;
        corners[i].shade = shade ? rndr.vertexShades[face->n[i]] : 0;
    }
}

bool RndrSnapCorners(const ModelFace* face, int32_t* x, int32_t* y) {
    return RndrSnapTri(face, &x[0], &y[0], &x[1], &y[1], &x[2], &y[2]);
}

// The textured fillers need a 24-bit texture with its line table, and coordinates
// inside it: interpolation never leaves the corners' range, so checking the corners
// keeps every fetch inside the bitmap.
bool RndrTextureUsable(const ModelFace* face) {
    if (!face || !face->texture || !face->texture->lines) {
        REPORT("Invalid Paramters");
        return false;
    }
    const Bitmap* texture = face->texture;
    if (texture->depth != 24) return false;
    for (int i = 0; i < 3; ++i) {
        int32_t column = face->uv[i][0] >> 12;
        int32_t line = face->uv[i][1] >> 12;
        if (column < 0 || column >= texture->width || line < 0 || line >= texture->height)
            return false;
    }
    return true;
}

}  // namespace

bool RndrSnapTri(const ModelFace* face, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1,
                 int32_t* x2, int32_t* y2) {
    if (!face) return false;
    int32_t* xs[3] = {x0, x1, x2};
    int32_t* ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; ++i) {
        const Vec& vertex = rndr.viewVertices[face->v[i]];
        int32_t x = FloatToInt(vertex.x);
        if (x < 0 || x >= rndr.width) return false;
        int32_t y = FloatToInt(vertex.y);
        if (y < 0 || y >= rndr.height) return false;
        *xs[i] = x;
        *ys[i] = y;
    }
    return true;
}

void RndrDrawLine(uint8_t* start, int32_t dx, int32_t dy, uint32_t colour) {
    const uint8_t b = static_cast<uint8_t>(colour);
    const uint8_t g = static_cast<uint8_t>(colour >> 8);
    const uint8_t r = static_cast<uint8_t>(colour >> 16);
    const int32_t n = dx >= 0 ? dx : -dx;
    const ptrdiff_t stepX = dx >= 0 ? 3 : -3;
    const ptrdiff_t pitch = rndr.pitch;
    uint8_t* pixel = start;
    if (n > dy) {
        int32_t e = -(n / 2);
        for (int32_t i = 0; i < n; ++i) {
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
            e += dy;
            if (e > 0) {
                pixel += pitch;
                e -= n;
            }
            pixel += stepX;
        }
    } else {
        int32_t e = -(dy / 2);
        for (int32_t i = 0; i < dy; ++i) {
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
            e += n;
            if (e > 0) {
                pixel += stepX;
                e -= dy;
            }
            pixel += pitch;
        }
    }
}

void RndrDrawTriWire(const ModelFace* face, uint32_t colour) {
    if (!face) {
        REPORT("Invalid Paramters");
        return;
    }
    int32_t x[3], y[3];
    if (!RndrSnapCorners(face, x, y)) return;
    for (int i = 0; i < 3; ++i) {
        int a = i, b = (i + 1) % 3;
        if (!(y[b] > y[a])) {
            a = b;
            b = i;
        }
        RndrDrawLine(rndr.lines[y[a]] + 3 * x[a], x[b] - x[a], y[b] - y[a], colour);
    }
}

void RndrDrawTriFlat(const ModelFace* face, uint32_t colour) {
    if (!face) {
        REPORT("Invalid Paramters");
        return;
    }
    int32_t x[3], y[3];
    if (!RndrSnapCorners(face, x, y)) return;
    RndrCorner c[3];
    RndrCorners(face, x, y, false, false, c);
    RndrScanTri<false, false>(c[0], c[1], c[2]);
    RndrPlotColour plot = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                           static_cast<uint8_t>(colour >> 16)};
    RndrFillSpans<false, false>(plot);
}

void RndrDrawTriFlatLit(const ModelFace* face, int32_t shade) {
    if (!face) {
        REPORT("Invalid Paramters");
        return;
    }
    int32_t x[3], y[3];
    if (!RndrSnapCorners(face, x, y)) return;
    RndrCorner c[3];
    RndrCorners(face, x, y, false, false, c);
    RndrScanTri<false, false>(c[0], c[1], c[2]);
    const uint32_t colour = face->colour;
    const int32_t s = shade & 0xff;
    RndrPlotColour plot = {LightGetBlueTable()[((colour & 0xff) << 8) + s],
                           LightGetGreenTable()[(((colour >> 8) & 0xff) << 8) + s],
                           LightGetRedTable()[(((colour >> 16) & 0xff) << 8) + s]};
    RndrFillSpans<false, false>(plot);
}

void RndrDrawTriTextured(const ModelFace* face) {
    if (!RndrTextureUsable(face)) return;
    int32_t x[3], y[3];
    if (!RndrSnapCorners(face, x, y)) return;
    RndrCorner c[3];
    RndrCorners(face, x, y, true, false, c);
    RndrScanTri<true, false>(c[0], c[1], c[2]);
    RndrPlotTexel plot = {face->texture->lines};
    RndrFillSpans<true, false>(plot);
}

void RndrDrawTriTexturedLit(const ModelFace* face, int32_t shade) {
    if (!RndrTextureUsable(face)) return;
    int32_t x[3], y[3];
    if (!RndrSnapCorners(face, x, y)) return;
    RndrCorner c[3];
    RndrCorners(face, x, y, true, false, c);
    RndrScanTri<true, false>(c[0], c[1], c[2]);
    const int32_t s = shade & 0xff;
    RndrPlotTexelLit plot = {face->texture->lines, LightGetBlueTable() + s,
                             LightGetGreenTable() + s, LightGetRedTable() + s};
    RndrFillSpans<true, false>(plot);
}

void RndrDrawTriGouraud(const ModelFace* face) {
    if (!face) {
        REPORT("Invalid Paramters");
        return;
    }
    int32_t x[3], y[3];
    if (!RndrSnapCorners(face, x, y)) return;
    RndrCorner c[3];
    RndrCorners(face, x, y, false, true, c);
    RndrScanTri<false, true>(c[0], c[1], c[2]);
    const uint32_t colour = face->colour;
    const uint32_t ambient = LightGetAmbient();
    const uint32_t light = LightGetColour();
    RndrPlotGouraud plot = {};
    plot.baseB = static_cast<int32_t>((colour & 0xff) * (ambient & 0xff) / 256);
    plot.baseG = static_cast<int32_t>(((colour >> 8) & 0xff) * ((ambient >> 8) & 0xff) / 256);
    plot.baseR = static_cast<int32_t>(((colour >> 16) & 0xff) * ((ambient >> 16) & 0xff) / 256);
    plot.lightB = static_cast<int32_t>(light & 0xff);
    plot.lightG = static_cast<int32_t>((light >> 8) & 0xff);
    plot.lightR = static_cast<int32_t>((light >> 16) & 0xff);
    RndrFillSpans<false, true>(plot);
}

void RndrDrawTriGouraudTextured(const ModelFace* face) {
    if (!RndrTextureUsable(face)) return;
    int32_t x[3], y[3];
    if (!RndrSnapCorners(face, x, y)) return;
    RndrCorner c[3];
    RndrCorners(face, x, y, true, true, c);
    RndrScanTri<true, true>(c[0], c[1], c[2]);
    RndrPlotGouraudTextured plot = {face->texture->lines, LightGetBlueTable(),
                                    LightGetGreenTable(), LightGetRedTable()};
    RndrFillSpans<true, true>(plot);
}

// ---------------------------------------------------------------------------------------
// Model pipeline

namespace {

struct RndrDrawContext {
    const Model* model;
    Vec light;  // light direction in model space
};

// The face's indices must lie inside the arrays this draw filled: vertices always,
// vertex shades for the Gouraud fillers.
bool RndrFaceIndicesValid(const RndrDrawContext& draw, const ModelFace* face, bool shades) {
    for (int i = 0; i < 3; ++i) {
        if (face->v[i] < 0 || face->v[i] >= draw.model->vertexCount) return false;
        if (shades && (face->n[i] < 0 || face->n[i] >= draw.model->normalCount)) return false;
    }
    return true;
}

int32_t RndrFaceShade(const RndrDrawContext& draw, const ModelFace* face) {
    const float s = -VecDot(&face->normal, &draw.light);
    if (s <= 0.0f) return 0;
    if (s > 2.0f) return 255;
    return FloatToInt(static_cast<double>(s) * 127.5);
}

void RndrComputeVertexShades(const RndrDrawContext& draw) {
    const Model* model = draw.model;
    if (!model->normals) {
        REPORT("Invalid Parameters");
        return;
    }
    for (int32_t i = 0; i < model->normalCount; ++i) {
        const float s = -VecDot(&model->normals[i], &draw.light);
        int32_t shade;
        if (s <= 0.0f)
            shade = 0;
        else if (s >= 2.0f)
            shade = 0xff000;
        else
            shade = FloatToInt(static_cast<double>(s) * 127.5) * 4096;
        rndr.vertexShades[i] = shade;
    }
}

enum RndrFill {
    kFillWire,
    kFillFlat,
    kFillFlatLit,
    kFillTextured,
    kFillTexturedLit,
    kFillGouraud,
    kFillGouraudTextured,
    kFillNone,  // this pass leaves the face alone
};

void RndrFillFace(const RndrDrawContext& draw, const ModelFace* face, RndrFill fill) {
    const bool shades = fill == kFillGouraud || fill == kFillGouraudTextured;
    if (fill == kFillNone || !RndrFaceIndicesValid(draw, face, shades)) return;
    switch (fill) {
        case kFillWire: RndrDrawTriWire(face, kWireColour); break;
        case kFillFlat: RndrDrawTriFlat(face, face->colour); break;
        case kFillFlatLit: RndrDrawTriFlatLit(face, RndrFaceShade(draw, face)); break;
        case kFillTextured: RndrDrawTriTextured(face); break;
        case kFillTexturedLit: RndrDrawTriTexturedLit(face, RndrFaceShade(draw, face)); break;
        case kFillGouraud: RndrDrawTriGouraud(face); break;
        case kFillGouraudTextured: RndrDrawTriGouraudTextured(face); break;
        case kFillNone: break;
    }
}

// One pass over the render tris, last to first, with the fill for untextured and for
// textured faces.
void RndrDrawPass(const RndrDrawContext& draw, RndrFill untextured, RndrFill textured) {
    for (int32_t i = rndr.renderTriCount - 1; i >= 0; --i) {
        const ModelFace* face = rndr.renderTris[i];
        RndrFillFace(draw, face, face->texture ? textured : untextured);
    }
}

void RndrDispatch(const RndrDrawContext& draw) {
    switch (rndr.renderMode) {
        case 1: RndrDrawPass(draw, kFillFlat, kFillFlat); break;
        case 2:
            RndrDrawPass(draw, kFillWire, kFillNone);
            RndrDrawPass(draw, kFillNone, kFillTextured);
            break;
        case 3: RndrDrawPass(draw, kFillFlat, kFillTextured); break;
        case 5: RndrDrawPass(draw, kFillFlatLit, kFillFlatLit); break;
        case 6:
            RndrDrawPass(draw, kFillWire, kFillNone);
            RndrDrawPass(draw, kFillNone, kFillTexturedLit);
            break;
        case 7: RndrDrawPass(draw, kFillFlatLit, kFillTexturedLit); break;
        case 9: RndrDrawPass(draw, kFillGouraud, kFillGouraud); break;
        case 10:
            RndrDrawPass(draw, kFillWire, kFillNone);
            RndrDrawPass(draw, kFillNone, kFillGouraudTextured);
            break;
        case 11: RndrDrawPass(draw, kFillGouraud, kFillGouraudTextured); break;
        default: RndrDrawPass(draw, kFillWire, kFillWire); break;
    }
}

}  // namespace

bool RndrDrawModel(const Model* model) {
    if (!rndr.initialised) {
        REPORT("Renderer is not initialised");
        return false;
    }
    if (!model) {
        REPORT("Invalid Parameters");
        return false;
    }
    if (!model->vertices || !model->faces) {
        REPORT("Invalid Model");
        return false;
    }
    // A per-model array lost to a failed growth counts as missing only while this model
    // fits its recorded limit: a larger model regrows it below.
    const bool viewVerticesMissing =
        !rndr.viewVertices && model->vertexCount <= rndr.maxViewVertices;
    const bool vertexShadesMissing =
        !rndr.vertexShades && model->normalCount <= rndr.maxVertexShades;
    const bool renderTrisMissing = !rndr.renderTris && model->faceCount <= rndr.maxRenderTris;
    // The fillers index the scanline tables by line, so they must be as tall as the
    // target.
    if (!rndr.target || viewVerticesMissing || vertexShadesMissing ||
        !RndrScanlineTablesPresent() || rndr.maxScanlines < rndr.height || renderTrisMissing ||
        !rndr.depthBuffer) {
        REPORT("Invalid render state");
        return false;
    }

    if (model->vertexCount > rndr.maxViewVertices && !RndrGrowViewVertices(model->vertexCount))
        return false;
    if (model->normalCount > rndr.maxVertexShades && !RndrGrowVertexShades(model->normalCount))
        return false;
    if (model->faceCount > rndr.maxRenderTris && !RndrGrowRenderTris(model->faceCount))
        return false;

    Mat modelView, modelTarget;
    MatMultiply(&modelView, &model->matrix, &rndr.viewMatrix);
    MatMultiply(&modelTarget, &model->matrix, &rndr.viewToTarget);

    VtxTransform(rndr.viewVertices, &modelTarget, model->vertices, model->vertexCount);

    Mat inverse;
    const Vec viewAxis = {0.0f, 0.0f, 1.0f};
    Vec eye;
    MatInvert(&inverse, &modelView);
    VecTransform(&eye, &inverse, &viewAxis, 1);
    VecNormalise(&eye);

    rndr.renderTriCount = 0;
    for (int32_t i = 0; i < model->faceCount; ++i) {
        const ModelFace* face = &model->faces[i];
        if (VecDot(&eye, &face->normal) < 0.0f) rndr.renderTris[rndr.renderTriCount++] = face;
    }

    RndrDrawContext draw = {model, {0.0f, 0.0f, 0.0f}};
    if (rndr.renderMode & (kModeFaceLight | kModeVertexLight)) {
        Mat modelInverse;
        MatInvert(&modelInverse, &model->matrix);
        VecTransform(&draw.light, &modelInverse, LightGetDirection(), 1);
    }
    if (rndr.renderMode & kModeVertexLight) {
        if (model->normalCount == 0)
            rndr.renderMode &= ~kModeVertexLight;
        else
            RndrComputeVertexShades(draw);
    }

    RndrDispatch(draw);
    return true;
}

bool ClothDraw(const Cloth* cloth) {
    if (!cloth) return false;
    return RndrDrawModel(cloth->model);
}
