// The renderer's span rasterisers: snapping a face to pixels (and naming its lines to a
// caller that readies them, RndrSetLinePrepare), the one edge walk that fills the
// scanline tables, the one span loop with its strict less-than depth test, and the pixel
// writers of the six depth-buffered fillers; the wireframe and its line drawer. They
// trust the state as RndrDrawModel leaves it (see Rndr.h).
#include <cstddef>
#include <cstdint>

#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Light.h"
#include "MOSAR/src/Rndr.h"
#include "MOSAR/src/RndrPrivate.h"

#define REPORT_SOURCE "MOSAR/src/Rndr"
#include "PLINT/src/Report.h"

namespace {

// Spelt "Paramters" on purpose: logs and tools match the fillers' report letter for letter.
constexpr const char* kRndrInvalidParamters = "Invalid Paramters";

// One end of an edge or a triangle corner: snapped pixel, depth and carried quantities.
struct RndrCorner {
    int32_t x, y;
    float z;
    int32_t u, v, shade;
};

RndrEdgeTables RndrLeftTables() {
    return {rndr.leftPixel, rndr.leftDepthAddress, rndr.leftDepth, rndr.leftU,
            rndr.leftV,     rndr.leftShade};
}

RndrEdgeTables RndrRightTables() {
    return {rndr.rightPixel, rndr.rightDepthAddress, rndr.rightDepth, rndr.rightU,
            rndr.rightV,     rndr.rightShade};
}

// The one edge walk behind RndrScanEdgeFlat, RndrScanEdgeTextured, RndrScanEdgeShaded
// and RndrScanEdgeShadedTextured: Bresenham's error term decides where the walk moves to
// the next line; each line gets one record. kUV and kShade choose the carried quantities;
// a fast path lets a mostly horizontal edge be computed line by line instead of walked,
// and the AVX2 path computes either kind four lines at a time where the depth's sums are
// exact (RndrEdgeRecordsAvx2).
template <bool kUV, bool kShade>
void RndrScanEdge(const RndrEdgeTables& tables, const RndrCorner& a, const RndrCorner& b,
                  CpuPath path) {
    const bool fast = path != kCpuPathPlain, wide = path >= kCpuPathAvx2;
    const auto records = path >= kCpuPathAvx512 ? RndrEdgeRecordsAvx512 : RndrEdgeRecordsAvx2;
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
    // Each quantity's step over count pixels or lines, and one step of all of them.
    auto steps = [&](int32_t count) {
        zStep = RndrDepthStep(a.z, b.z, count);
        if (kUV) {
            uStep = RndrIntStep(a.u, b.u, count);
            vStep = RndrIntStep(a.v, b.v, count);
        }
        if (kShade) shadeStep = RndrIntStep(a.shade, b.shade, count);
    };
    auto advance = [&]() {
        z += zStep;
        if (kUV) {
            u += uStep;
            v += vStep;
        }
        if (kShade) shade += shadeStep;
    };
    // The closed form of this edge's records (RndrEdgeForm), from its start.
    auto form = [&](int32_t offset, bool byLine) {
        return RndrEdgeForm{pixel, depthAddress, pitch,  width,   sx,       n,
                            dy,    offset,       byLine, a.z,     zStep,    a.u,
                            uStep, a.v,          vStep,  a.shade, shadeStep};
    };

    if (n > dy) {
        // Mostly horizontal: the record for a line is the pixel at which the walk
        // leaves it; the last line gets the end pixel.
        steps(n);
        if (fast && RndrDepthSumExact(a.z, zStep, n)) {
            // Where the walk leaves each line follows from the error term without
            // walking: record j is taken after floor((j * n + n / 2) / dy) steps along x,
            // and the quantities after i steps are their start plus i steps (the depth
            // exactly so, as RndrDepthSumExact says; the integers modulo 2^32).
            // The pointers and integers move by the whole steps of a line plus one step
            // when the remainder carries: the same values as start + i * step, with no
            // product per line, and the line tables read once (the records' stores could
            // otherwise alias them).
            const double zStart = a.z;
            uint8_t* const pixelStart = pixel;
            float* const depthStart = depthAddress;
            // The walk's place after i steps along x and line lines down, from the start.
            auto placeAt = [&](int32_t line, int32_t i) {
                pixel = pixelStart + line * pitch + i * pixelStepX;
                depthAddress = depthStart + line * width + i * sx;
                if (kUV) {
                    u = RndrIntAfter(a.u, uStep, i);
                    v = RndrIntAfter(a.v, vStep, i);
                }
                if (kShade) shade = RndrIntAfter(a.shade, shadeStep, i);
            };
            auto recordAt = [&](int32_t i) {
                z = zStart + static_cast<double>(i) * zStep;
                record();
            };
            if (dy > 0 && wide) {
                records(tables, index, dy, form(n / 2, false), kUV, kShade);
                index += dy;
            } else if (dy > 0) {
                int32_t i = (n / 2) / dy, remainder = (n / 2) % dy;
                const int32_t whole = n / dy, part = n % dy;
                placeAt(0, i);
                // Moves the place on by steps along x, the other quantities by their
                // differences over those steps.
                auto move = [&](int32_t steps, ptrdiff_t pixelBy, ptrdiff_t depthBy, int32_t uBy,
                                int32_t vBy, int32_t shadeBy) {
                    i += steps;
                    pixel += pixelBy;
                    depthAddress += depthBy;
                    if (kUV) {
                        u = RndrIntAfter(u, uBy, 1);
                        v = RndrIntAfter(v, vBy, 1);
                    }
                    if (kShade) shade = RndrIntAfter(shade, shadeBy, 1);
                };
                const ptrdiff_t pixelWhole = pitch + whole * pixelStepX;
                const ptrdiff_t depthWhole = width + whole * sx;
                const int32_t uWhole = RndrIntAfter(0, uStep, whole);
                const int32_t vWhole = RndrIntAfter(0, vStep, whole);
                const int32_t shadeWhole = RndrIntAfter(0, shadeStep, whole);
                for (int32_t line = 0; line < dy; ++line) {
                    recordAt(i);
                    move(whole, pixelWhole, depthWhole, uWhole, vWhole, shadeWhole);
                    remainder += part;
                    if (remainder >= dy) {
                        remainder -= dy;
                        move(1, pixelStepX, sx, uStep, vStep, shadeStep);
                    }
                }
            }
            // The last line gets the end pixel: n steps from the start.
            placeAt(dy, n);
            recordAt(n);
            return;
        }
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
            advance();
        }
        record();
    } else {
        // Mostly vertical (a single point included): one record per line.
        if (dy != 0) steps(dy);
        if (dy > 0 && wide && RndrDepthSumExact(a.z, zStep, dy)) {
            // Line j's record lies ceil((j * n - dy / 2) / dy) steps along x, where the
            // error term below puts it: the fewest steps that bring the term to 0 or below.
            records(tables, index, dy + 1, form(dy - 1 - dy / 2, true), kUV, kShade);
            return;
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
            advance();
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
    const CpuPath fast = CpuGetPath();
    if (c1.y > c0.y)
        RndrScanEdge<kUV, kShade>(left, c0, c1, fast);
    else
        RndrScanEdge<kUV, kShade>(right, c1, c0, fast);
    if (c2.y > c1.y)
        RndrScanEdge<kUV, kShade>(left, c1, c2, fast);
    else
        RndrScanEdge<kUV, kShade>(right, c2, c1, fast);
    if (c0.y < c2.y)
        RndrScanEdge<kUV, kShade>(right, c0, c2, fast);
    else
        RndrScanEdge<kUV, kShade>(left, c2, c0, fast);
}

// What a span carries to the pixel writer: the interpolated u, v and shade.
struct RndrSpanValues {
    int32_t u, v, shade;
};

// One span of the one span loop, line index i: from the left entry up to the right one,
// strict less-than depth test. Plot(pixel, values) writes the three bytes.
template <bool kUV, bool kShade, class Plot>
void RndrFillSpan(Plot& plot, int32_t i) {
    uint8_t* pixel = rndr.leftPixel[i];
    uint8_t* const end = rndr.rightPixel[i];
    if (pixel >= end) return;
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

template <bool kUV, bool kShade, class Plot>
void RndrPlainSpan(void* plot, int32_t i) {
    RndrFillSpan<kUV, kShade>(*static_cast<Plot*>(plot), i);
}

// The lines top to bottom - 1. fast, when given, lets the AVX2 kernel fill the spans,
// handing back to the plain span those its exact sums do not cover.
template <bool kUV, bool kShade, class Plot>
void RndrFillSpans(Plot& plot, const RndrFastFill* fast = nullptr) {
    if (fast) {
        const auto spans = CpuGetPath() >= kCpuPathAvx512 ? RndrSpansAvx512 : RndrSpansAvx2;
        spans(*fast, &RndrPlainSpan<kUV, kShade, Plot>, &plot);
        return;
    }
    for (int32_t i = 0; i < rndr.lineCount - 1; ++i) RndrFillSpan<kUV, kShade>(plot, i);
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
void RndrCorners(const ModelFace* face, const int32_t* x, const int32_t* y, bool uv, bool shade,
                 RndrCorner* corners) {
    for (int i = 0; i < 3; ++i) {
        corners[i].x = x[i];
        corners[i].y = y[i];
        corners[i].z = rndr.viewVertices[face->v[i]].z;
        corners[i].u = uv ? face->uv[i][0] : 0;
        corners[i].v = uv ? face->uv[i][1] : 0;
        corners[i].shade = shade ? rndr.vertexShades[face->n[i]] : 0;
    }
}

// The caller's line preparation (RndrSetLinePrepare) and the lines it has been given.
struct RndrLinePrepare {
    RndrLinePrepareFn fn;
    void* context;
    int32_t first, last;  // first > last: none yet
};
RndrLinePrepare rndrLinePrepare = {nullptr, nullptr, 0, -1};

// Lines top..bottom of the target about to be written: the caller readies those it has
// not been given, keeping what it has been given one range.
void RndrPrepareLines(int32_t top, int32_t bottom) {
    RndrLinePrepare& p = rndrLinePrepare;
    if (!p.fn || (top >= p.first && bottom <= p.last)) return;
    if (p.first > p.last) {
        p.first = top;
        p.last = bottom;
        p.fn(p.context, top, bottom);
        return;
    }
    if (top < p.first) {
        p.fn(p.context, top, p.first - 1);
        p.first = top;
    }
    if (bottom > p.last) {
        p.fn(p.context, p.last + 1, bottom);
        p.last = bottom;
    }
}

// Every filler and the wireframe snap a face before they write anything, and write only
// lines between its corners' rows.
bool RndrSnapCorners(const ModelFace* face, int32_t* x, int32_t* y) {
    if (!RndrSnapTri(face, &x[0], &y[0], &x[1], &y[1], &x[2], &y[2])) return false;
    const int32_t top = y[0] < y[1] ? (y[0] < y[2] ? y[0] : y[2]) : (y[1] < y[2] ? y[1] : y[2]);
    const int32_t bottom = y[0] > y[1] ? (y[0] > y[2] ? y[0] : y[2]) : (y[1] > y[2] ? y[1] : y[2]);
    RndrPrepareLines(top, bottom);
    return true;
}

// The textured fillers need a 24-bit texture with its line table, and coordinates
// inside it: interpolation never leaves the corners' range, so checking the corners
// keeps every fetch inside the bitmap.
bool RndrTextureUsable(const ModelFace* face) {
    if (!face || !face->texture || !face->texture->lines) {
        REPORT(kRndrInvalidParamters);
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

// A null face is reported as the fillers have always spelt it.
bool RndrFaceGiven(const ModelFace* face) {
    if (face) return true;
    REPORT(kRndrInvalidParamters);
    return false;
}

// The prologue every depth-buffered filler shares: the face (and for the textured ones
// its texture) checked, the corners snapped to pixels (a face with a vertex off the
// target is skipped whole), and the three edges walked into the scanline tables with
// the quantities the filler carries. False when there is nothing to fill.
// The AVX2 kernel's description of a fill, or null when the plain loop fills alone.
const RndrFastFill* RndrFast(RndrFastFill* fill, RndrFastKind kind, const ModelFace* face,
                             int32_t rightmost) {
    if (CpuGetPath() < kCpuPathAvx2) return nullptr;
    fill->kind = kind;
    fill->roomy = rightmost + 10 <= rndr.width;
    fill->ambient = LightGetAmbient();
    fill->light = LightGetColour();
    if (kind == kRndrFastTexel || kind == kRndrFastTexelLit || kind == kRndrFastGouraudTexel)
        return RndrFastTexture(fill, face) ? fill : nullptr;
    return fill;
}

template <bool kUV, bool kShade>
bool RndrBeginTri(const ModelFace* face, int32_t* rightmost) {
    if (kUV ? !RndrTextureUsable(face) : !RndrFaceGiven(face)) return false;
    int32_t x[3], y[3];
    if (!RndrSnapCorners(face, x, y)) return false;
    RndrCorner c[3];
    RndrCorners(face, x, y, kUV, kShade, c);
    RndrScanTri<kUV, kShade>(c[0], c[1], c[2]);
    *rightmost = x[0] > x[1] ? (x[0] > x[2] ? x[0] : x[2]) : (x[1] > x[2] ? x[1] : x[2]);
    return true;
}

}  // namespace

void RndrSetLinePrepare(RndrLinePrepareFn fn, void* context) {
    rndrLinePrepare = RndrLinePrepare{fn, context, 0, -1};
}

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
    // Along the major axis every plot, along the minor one when the error term says.
    const bool horizontal = n > dy;
    const int32_t count = horizontal ? n : dy;
    const int32_t rise = horizontal ? dy : n;
    const ptrdiff_t major = horizontal ? stepX : pitch;
    const ptrdiff_t minor = horizontal ? pitch : stepX;
    uint8_t* pixel = start;
    int32_t e = -(count / 2);
    for (int32_t i = 0; i < count; ++i) {
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
        e += rise;
        if (e > 0) {
            pixel += minor;
            e -= count;
        }
        pixel += major;
    }
}

void RndrDrawTriWire(const ModelFace* face, uint32_t colour) {
    if (!RndrFaceGiven(face)) return;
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
    int32_t rightmost;
    if (!RndrBeginTri<false, false>(face, &rightmost)) return;
    RndrPlotColour plot = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                           static_cast<uint8_t>(colour >> 16)};
    RndrFastFill fill = {};
    fill.colour = colour & 0xFFFFFF;
    RndrFillSpans<false, false>(plot, RndrFast(&fill, kRndrFastColour, face, rightmost));
}

void RndrDrawTriFlatLit(const ModelFace* face, int32_t shade) {
    int32_t rightmost;
    if (!RndrBeginTri<false, false>(face, &rightmost)) return;
    const uint32_t colour = face->colour;
    const int32_t s = shade & 0xff;
    RndrPlotColour plot = {LightGetBlueTable()[((colour & 0xff) << 8) + s],
                           LightGetGreenTable()[(((colour >> 8) & 0xff) << 8) + s],
                           LightGetRedTable()[(((colour >> 16) & 0xff) << 8) + s]};
    RndrFastFill fill = {};
    fill.colour = static_cast<uint32_t>(plot.b) | static_cast<uint32_t>(plot.g) << 8 |
                  static_cast<uint32_t>(plot.r) << 16;
    RndrFillSpans<false, false>(plot, RndrFast(&fill, kRndrFastColour, face, rightmost));
}

void RndrDrawTriTextured(const ModelFace* face) {
    int32_t rightmost;
    if (!RndrBeginTri<true, false>(face, &rightmost)) return;
    RndrPlotTexel plot = {face->texture->lines};
    RndrFastFill fill = {};
    RndrFillSpans<true, false>(plot, RndrFast(&fill, kRndrFastTexel, face, rightmost));
}

void RndrDrawTriTexturedLit(const ModelFace* face, int32_t shade) {
    int32_t rightmost;
    if (!RndrBeginTri<true, false>(face, &rightmost)) return;
    const int32_t s = shade & 0xff;
    RndrPlotTexelLit plot = {face->texture->lines, LightGetBlueTable() + s,
                             LightGetGreenTable() + s, LightGetRedTable() + s};
    RndrFastFill fill = {};
    fill.faceShade = s;
    RndrFillSpans<true, false>(plot, RndrFast(&fill, kRndrFastTexelLit, face, rightmost));
}

void RndrDrawTriGouraud(const ModelFace* face) {
    int32_t rightmost;
    if (!RndrBeginTri<false, true>(face, &rightmost)) return;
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
    RndrFastFill fill = {};
    fill.base[0] = plot.baseB;
    fill.base[1] = plot.baseG;
    fill.base[2] = plot.baseR;
    RndrFillSpans<false, true>(plot, RndrFast(&fill, kRndrFastGouraud, face, rightmost));
}

void RndrDrawTriGouraudTextured(const ModelFace* face) {
    int32_t rightmost;
    if (!RndrBeginTri<true, true>(face, &rightmost)) return;
    RndrPlotGouraudTextured plot = {face->texture->lines, LightGetBlueTable(), LightGetGreenTable(),
                                    LightGetRedTable()};
    RndrFastFill fill = {};
    RndrFillSpans<true, true>(plot, RndrFast(&fill, kRndrFastGouraudTexel, face, rightmost));
}
