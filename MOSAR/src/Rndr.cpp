// The renderer's state, limits and buffers: initialisation and release, the four
// grow-only work arrays, the target and its depth buffer, the matrices kept for the
// projection. The fillers are in RndrSpan.cpp, the model pipeline in RndrModel.cpp.
#include "MOSAR/src/Rndr.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "MOSAR/src/Light.h"
#include "MOSAR/src/RndrPrivate.h"
#include "PLINT/src/Mem.h"

#define REPORT_SOURCE "MOSAR/src/Rndr"
#include "PLINT/src/Report.h"

RenderState rndr;

namespace {

constexpr int32_t kInitialLimit = 100;
constexpr float kFarDepth = FLT_MAX;  // 3.4028235e38, bit pattern 0x7F7FFFFF

constexpr std::array<float, 4096> RndrFarLine() {
    std::array<float, 4096> line{};
    for (float& depth : line) depth = kFarDepth;
    return line;
}
constexpr std::array<float, 4096> kRndrFarLine = RndrFarLine();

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

static void RndrFreeScanlineTables() {
    for (const ScanlineTable& table : kScanlineTables) {
        MemFree(*table.slot);
        *table.slot = nullptr;
    }
}

bool RndrScanlineTablesPresent() {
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
// The limit records the new size first; on failure the array is absent and the limit's
// message follows the warning.
template <class T>
static bool RndrGrowArray(T** array, int32_t* limit, int32_t count, const char* failure) {
    *limit = count;
    MemFree(*array);
    *array = nullptr;
    if (static_cast<size_t>(count) <= SIZE_MAX / sizeof(T))
        *array = static_cast<T*>(MemAlloc(static_cast<size_t>(count) * sizeof(T)));
    if (!*array) {
        ReportWarning("Out of Memory!");
        REPORT("%s", failure);
        return false;
    }
    return true;
}

static void* RndrAllocArray(size_t count, size_t entrySize) {
    if (count > SIZE_MAX / entrySize) return nullptr;
    return MemAlloc(count * entrySize);
}

bool RndrGrowViewVertices(int32_t count) {
    return RndrGrowArray(&rndr.viewVertices, &rndr.maxViewVertices, count,
                         "Failed to set maximum view vertices");
}

bool RndrGrowVertexShades(int32_t count) {
    if (!RndrGrowArray(&rndr.vertexShades, &rndr.maxVertexShades, count,
                       "Failed to set maximum vertex shades"))
        return false;
    // The Gouraud fillers index shade tables with these values, so even entries no draw
    // has computed yet must hold a valid shade.
    std::memset(rndr.vertexShades, 0, static_cast<size_t>(count) * sizeof(int32_t));
    return true;
}

bool RndrGrowRenderTris(int32_t count) {
    return RndrGrowArray(&rndr.renderTris, &rndr.maxRenderTris, count,
                         "Failed to set maximum render tris");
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
    rndr.renderMode = kRenderModeGouraudTextured;

    LightSetAmbient(0xFFFFFF);
    LightSetColour(0x7F7F7F);
    const Vec down = {0.0f, 0.0f, 1.0f};
    LightSetDirection(&down);
    MathInit();

    rndr.initialised = true;
    return true;
}

void RndrFree() {
    RndrForgetTextureIndex();
    RndrSetLinePrepare(nullptr, nullptr);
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
        rndr.depthBuffer = static_cast<float*>(RndrAllocArray(pixels, sizeof(float)));
        if (!rndr.depthBuffer) {
            ReportWarning("Out of Memory!");
            rndr.depthBufferWanted = false;
            return;
        }
        rndr.depthRows =
            static_cast<float**>(RndrAllocArray(static_cast<size_t>(rndr.height), sizeof(float*)));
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
    // Every line is a copy, at the speed of the library's block moves: the first from a
    // line of far depths, the others of the first (a value-by-value loop writes one float
    // a cycle, and a caller may clear many rectangles one line high).
    float* first = rndr.depthRows[top] + left;
    for (int64_t i = 0; i < w; i += kRndrFarLine.size()) {
        const int64_t n = std::min<int64_t>(w - i, kRndrFarLine.size());
        std::memcpy(first + i, kRndrFarLine.data(), static_cast<size_t>(n) * sizeof(float));
    }
    const size_t bytes = static_cast<size_t>(w) * sizeof(float);
    for (int64_t line = top + 1; line < top + h; ++line)
        std::memcpy(rndr.depthRows[line] + left, first, bytes);
}

void RndrPrefetchDepth(int32_t x, int32_t y) {
    if (!rndr.depthRows || x < 0 || y < 0 || x >= rndr.width || y >= rndr.height) return;
    const float* at = rndr.depthRows[y] + x;
    __builtin_prefetch(at);
    // The second line only where it still belongs to the buffer's line.
    if (x + 16 < rndr.width) __builtin_prefetch(at + 16);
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
