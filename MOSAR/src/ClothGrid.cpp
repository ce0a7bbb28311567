// The grid step of ClothGrid.h, for the AVX2 path; ClothGridAvx512.cpp builds this file
// again for the AVX-512 path, defining the target, CLOTH_GRID_AVX512 and the entry
// point's suffix itself.
#include "MOSAR/src/ClothGrid.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MOSAR/src/Model.h"

#ifndef CLOTH_GRID_TARGET
#define CLOTH_GRID_TARGET "avx2"
#define CLOTH_GRID_NAME(name) name##Avx2
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#define CLOTH_GRID_FN __attribute__((target(CLOTH_GRID_TARGET)))

// Everything but the entry point is this build's own: the AVX-512 build defines the same
// names differently.
namespace {

static constexpr int32_t kClothGridSide = 64;  // columns and rows at most
static constexpr int32_t kClothGridNodes = kClothGridSide * kClothGridSide;
static constexpr int32_t kClothGridCells = kClothGridNodes;
static constexpr int32_t kClothGridLinks = 4 * kClothGridNodes;
static constexpr int32_t kClothPad = 8;  // before and after every array, for whole lanes

struct ClothGrid {
    int32_t columns, rows;
    // Nodes, row by row: positions and velocities, and all-ones for a node that is free.
    float p[3][kClothPad + kClothGridNodes + kClothPad];
    float v[3][kClothPad + kClothGridNodes + kClothPad];
    float sum[3][kClothPad + kClothGridNodes + kClothPad];  // vertex normals being summed
    int32_t free[kClothPad + kClothGridNodes + kClothPad];
    // The nodes turned column by column for the horizontal links, with those links' rest
    // lengths and limits (link (r, c) at c * turnedRows + r); the rows padded to a
    // multiple of eight.
    int32_t turnedRows;
    float turnedP[3][kClothGridNodes], turnedV[3][kClothGridNodes];
    int32_t turnedFree[kClothGridNodes];
    float turnedRest[kClothGridNodes], turnedLimit[kClothGridNodes];
    // Links in their array order: rest length and limit.
    float rest[kClothPad + kClothGridLinks + kClothPad],
        limit[kClothPad + kClothGridLinks + kClothPad];
    // Cells (r, c) at r * (columns - 1) + c: the two front faces A = (k, k + 1, k + W) and
    // B = (k + W, k + 1, k + W + 1), k = r * W + c. First the normals as the faces hold
    // them, then the wind's push s * n in double (exact, a product of two floats); after
    // the positions move, the new unit normals.
    float normal[2][3][kClothPad + kClothGridCells + kClothPad];
    double push[2][3][kClothPad + kClothGridCells + kClothPad];
};
static_assert(sizeof(ClothGrid) < 1024 * 1024, "the grid scratch stays below a megabyte");
static ClothGrid clothGrid;

// The links as they were when the grid's link arrays (rest lengths and limits, in order
// and turned) were last made from them: while the cloth's links are the same bytes, those
// arrays stand, and a step compares instead of checking and copying every link again.
struct ClothLinksSeen {
    int32_t count;  // 0: none
    ClothLink links[kClothGridLinks];
};
static ClothLinksSeen clothLinksSeen;

// The turned arrays' rows: the grid's rows padded to a multiple of eight. The link arrays
// kept for the links seen and the nodes turned at every step must agree on it.
static inline int32_t ClothTurnedRows(int32_t rows) { return (rows + 7) / 8 * 8; }

// Front face A of cell (r, c); B is the next face, the back faces are half further on.
static inline int32_t ClothFaceA(int32_t columns, int32_t rows, int32_t r, int32_t c) {
    return 2 * ((rows - 2 - r) * (columns - 1) + (columns - 2 - c));
}

// Vecs into one array per component and back, four at a time through registers: three
// loads hold x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3. Only moves bits.
CLOTH_GRID_FN static void ClothSplit(float (*a)[kClothPad + kClothGridNodes + kClothPad],
                                     const Vec* v, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const float* f = &v[i].x;
        const __m128 p = _mm_loadu_ps(f), q = _mm_loadu_ps(f + 4), r = _mm_loadu_ps(f + 8);
        const __m128 tx = _mm_blend_ps(_mm_blend_ps(p, q, 0x4), r, 0x2);  // x0 x3 x2 x1
        const __m128 ty = _mm_blend_ps(_mm_blend_ps(p, q, 0x9), r, 0x4);  // y1 y0 y3 y2
        const __m128 tz = _mm_blend_ps(_mm_blend_ps(p, q, 0x2), r, 0x9);  // z2 z1 z0 z3
        _mm_storeu_ps(&a[0][kClothPad + i], _mm_shuffle_ps(tx, tx, _MM_SHUFFLE(1, 2, 3, 0)));
        _mm_storeu_ps(&a[1][kClothPad + i], _mm_shuffle_ps(ty, ty, _MM_SHUFFLE(2, 3, 0, 1)));
        _mm_storeu_ps(&a[2][kClothPad + i], _mm_shuffle_ps(tz, tz, _MM_SHUFFLE(3, 0, 1, 2)));
    }
    for (; i < count; ++i) {
        a[0][kClothPad + i] = v[i].x;
        a[1][kClothPad + i] = v[i].y;
        a[2][kClothPad + i] = v[i].z;
    }
}

CLOTH_GRID_FN static void ClothJoin(Vec* v,
                                    const float (*a)[kClothPad + kClothGridNodes + kClothPad],
                                    int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_loadu_ps(&a[0][kClothPad + i]);
        const __m128 y = _mm_loadu_ps(&a[1][kClothPad + i]);
        const __m128 z = _mm_loadu_ps(&a[2][kClothPad + i]);
        const __m128 tx = _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 2, 3, 0));
        const __m128 ty = _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 tz = _mm_shuffle_ps(z, z, _MM_SHUFFLE(3, 0, 1, 2));
        float* f = &v[i].x;
        _mm_storeu_ps(f, _mm_blend_ps(_mm_blend_ps(tx, ty, 0x2), tz, 0x4));
        _mm_storeu_ps(f + 4, _mm_blend_ps(_mm_blend_ps(ty, tz, 0x2), tx, 0x4));
        _mm_storeu_ps(f + 8, _mm_blend_ps(_mm_blend_ps(tz, tx, 0x2), ty, 0x4));
    }
    for (; i < count; ++i)
        v[i] = Vec{a[0][kClothPad + i], a[1][kClothPad + i], a[2][kClothPad + i]};
}

// The faces' corners, normal indices and back normals against the grid's, four fields to
// a compare, and the front faces' normals copied to the cells; nonzero if any differs.
// A face's first 36 bytes are its corners, its normal and its normal indices.
static_assert(offsetof(ModelFace, v) == 0 && offsetof(ModelFace, normal) == 12 &&
                  offsetof(ModelFace, n) == 24,
              "the face layout the grid check reads");
CLOTH_GRID_FN static uint32_t ClothFacesDiffer(const ModelFace* faces, int32_t W, int32_t H) {
    ClothGrid& g = clothGrid;
    const int32_t half = 2 * (W - 1) * (H - 1);
    const auto at = [](const ModelFace& face, int offset) {
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(&face) + offset));
    };
    const __m128i cornersA = _mm_setr_epi32(0, 1, W, 0), cornersB = _mm_setr_epi32(W, 1, W + 1, 0);
    const __m128i backCornersA = _mm_setr_epi32(0, W, 1, 0);
    const __m128i backCornersB = _mm_setr_epi32(1, W, W + 1, 0);
    const __m128i backBase = _mm_set1_epi32(W * H);
    const __m128i sign = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), infinity = _mm_set1_epi32(0x7F800000);
    __m128i first = _mm_setzero_si128(), last = _mm_setzero_si128();  // lanes 0-2, lanes 1-3
    for (int32_t r = H - 2; r >= 0; --r)  // the faces in their memory order
        for (int32_t c = W - 2; c >= 0; --c) {
            const int32_t k = r * W + c, i = ClothFaceA(W, H, r, c);
            const __m128i node = _mm_set1_epi32(k);
            const ModelFace* front[2] = {&faces[i], &faces[i + 1]};
            const ModelFace* back[2] = {&faces[half + i], &faces[half + i + 1]};
            const __m128i corners[2] = {_mm_add_epi32(node, cornersA),
                                        _mm_add_epi32(node, cornersB)};
            const __m128i backCorners[2] = {_mm_add_epi32(node, backCornersA),
                                            _mm_add_epi32(node, backCornersB)};
            const int32_t cell = kClothPad + r * (W - 1) + c;
            for (int f = 0; f < 2; ++f) {
                // Corners; normal indices equal to the corners; the back face's corners.
                first = _mm_or_si128(first, _mm_xor_si128(at(*front[f], 0), corners[f]));
                last = _mm_or_si128(
                    last, _mm_xor_si128(at(*front[f], 20), _mm_slli_si128(corners[f], 4)));
                first = _mm_or_si128(first, _mm_xor_si128(at(*back[f], 0), backCorners[f]));
                // The back face's normal indices N + its corners (the step rewrites each
                // face's first one with its normal).
                last = _mm_or_si128(
                    last,
                    _mm_xor_si128(at(*back[f], 20),
                                  _mm_slli_si128(_mm_add_epi32(backCorners[f], backBase), 4)));
                // The back normal the front one negated, the front one a number.
                const __m128i normal = at(*front[f], 12);
                first = _mm_or_si128(first,
                                     _mm_xor_si128(_mm_xor_si128(normal, at(*back[f], 12)), sign));
                first = _mm_or_si128(first,
                                     _mm_cmpgt_epi32(_mm_and_si128(normal, magnitude), infinity));
                const Vec& n = front[f]->normal;
                g.normal[f][0][cell] = n.x;
                g.normal[f][1][cell] = n.y;
                g.normal[f][2][cell] = n.z;
            }
        }
    const __m128i differs = _mm_or_si128(_mm_and_si128(first, _mm_setr_epi32(-1, -1, -1, 0)),
                                         _mm_and_si128(last, _mm_setr_epi32(0, -1, -1, -1)));
    return _mm_testz_si128(differs, differs) ? 0u : 1u;
}

// Whether the links are exactly a W x H grid's, as ClothCreate makes them, and if so
// their rest lengths and limits in the grid's arrays.
static bool ClothGridLinks(const ClothLink* links, int32_t W, int32_t H) {
    ClothGrid& g = clothGrid;
    int32_t l = 0;
    uint32_t differs = 0;
    auto expect = [&](int32_t a, int32_t b) {
        differs |=
            static_cast<uint32_t>(links[l].nodeA ^ a) | static_cast<uint32_t>(links[l].nodeB ^ b);
        g.rest[kClothPad + l] = links[l].restLength;
        g.limit[kClothPad + l] = links[l].maxLength;
        ++l;
    };
    const int32_t R = ClothTurnedRows(H);
    for (int32_t r = 0; r < H; ++r)
        for (int32_t c = 0; c <= W - 2; ++c) {
            g.turnedRest[c * R + r] = links[l].restLength;
            g.turnedLimit[c * R + r] = links[l].maxLength;
            expect(r * W + c, r * W + c + 1);
        }
    for (int32_t r = 0; r <= H - 2; ++r)
        for (int32_t c = 0; c <= W - 1; ++c) expect(r * W + c, (r + 1) * W + c);
    for (int32_t r = 0; r <= H - 2; ++r)
        for (int32_t c = 0; c <= W - 2; ++c) expect(r * W + c, (r + 1) * W + c + 1);
    for (int32_t r = 0; r <= H - 2; ++r)
        for (int32_t c = 1; c <= W - 1; ++c) expect(r * W + c, (r + 1) * W + c - 1);
    return differs == 0;
}

// Whether the cloth is a grid this path knows, and if so its copy in clothGrid: links,
// faces and counts exactly as created, the back faces' normals their front ones negated.
static bool ClothGridLoad(const Cloth* cloth) {
    const Model* model = cloth->model;
    const ClothLink* links = cloth->links;
    if (!links || !model->faces || !model->normals || cloth->linkCount < 2) return false;
    // The columns: horizontal links come first, row 0's ending at node columns - 1.
    int32_t columns = 0;
    while (columns < cloth->linkCount && links[columns].nodeA == columns) ++columns;
    columns += 1;
    if (columns < 2 || cloth->nodeCount % columns != 0) return false;
    const int32_t rows = cloth->nodeCount / columns;
    const int32_t N = cloth->nodeCount;
    if (rows < 2 || columns > kClothGridSide || rows > kClothGridSide) return false;
    const int32_t cells = (columns - 1) * (rows - 1);
    if (model->vertexCount != N || model->normalCount < 2 * N || model->faceCount != 4 * cells ||
        cloth->linkCount != (3 * rows - 2) * (columns - 1) + (rows - 1) * columns ||
        cloth->fixedCount < 0)
        return false;

    ClothGrid& g = clothGrid;
    const int32_t W = columns, H = rows;
    const size_t linkBytes = sizeof(ClothLink) * static_cast<size_t>(cloth->linkCount);
    if (clothLinksSeen.count != cloth->linkCount ||
        std::memcmp(clothLinksSeen.links, links, linkBytes) != 0) {
        clothLinksSeen.count = 0;
        if (!ClothGridLinks(links, W, H)) return false;
        std::memcpy(clothLinksSeen.links, links, linkBytes);
        clothLinksSeen.count = cloth->linkCount;
    }

    if (ClothFacesDiffer(model->faces, W, H)) return false;

    g.columns = W;
    g.rows = H;
    g.turnedRows = ClothTurnedRows(H);
    ClothSplit(g.p, model->vertices, N);
    ClothSplit(g.v, cloth->velocities, N);
    for (int32_t i = 0; i < N; ++i) g.free[kClothPad + i] = -1;
    for (int32_t i = 0; i < g.turnedRows * W; ++i) g.turnedFree[i] = -1;
    for (int32_t i = 0; cloth->fixedNodes && i < cloth->fixedCount; ++i) {
        const int32_t node = cloth->fixedNodes[i];
        if (node >= 0 && node < N) {
            g.free[kClothPad + node] = 0;
            g.turnedFree[node % W * g.turnedRows + node / W] = 0;
        }
    }
    return true;
}

#define CLOTH_AVX2 __attribute__((target(CLOTH_GRID_TARGET), always_inline)) inline

struct ClothLanes {
    __m128 x, y, z;
};

CLOTH_AVX2 __m256d ClothWide(__m128 f) { return _mm256_cvtps_pd(f); }
CLOTH_AVX2 __m128 ClothNarrow(__m256d d) { return _mm256_cvtpd_ps(d); }

// ClothLinkStep for four links sharing no node: a and b are their ends' positions and
// velocities, updated in place. The difference of two floats is taken in float: in double
// and rounded to float it is the same number, double having more than twice float's
// precision plus two bits (the same holds for the quotient of two floats, below).
CLOTH_AVX2 void ClothLinkFour(ClothLanes& pa, ClothLanes& pb, ClothLanes& va, ClothLanes& vb,
                              __m128 rest, __m128 limit, __m128 freeA, __m128 freeB, __m256d k) {
    const __m256d dx = ClothWide(_mm_sub_ps(pb.x, pa.x));
    const __m256d dy = ClothWide(_mm_sub_ps(pb.y, pa.y));
    const __m256d dz = ClothWide(_mm_sub_ps(pb.z, pa.z));
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)),
                                      _mm256_mul_pd(dz, dz));
    const __m128 len = ClothNarrow(_mm256_sqrt_pd(sum));
    const __m256d wideLen = ClothWide(len);
    const __m128 spring = ClothNarrow(
        _mm256_div_pd(_mm256_mul_pd(k, _mm256_sub_pd(wideLen, ClothWide(rest))), wideLen));
    // A zero length gives +0, as the plain loop's constant.
    const __m256d f = ClothWide(_mm_andnot_ps(_mm_cmpeq_ps(len, _mm_setzero_ps()), spring));
    const __m256d fx = _mm256_mul_pd(f, dx), fy = _mm256_mul_pd(f, dy), fz = _mm256_mul_pd(f, dz);
    va.x = ClothNarrow(_mm256_add_pd(ClothWide(va.x), fx));
    va.y = ClothNarrow(_mm256_add_pd(ClothWide(va.y), fy));
    va.z = ClothNarrow(_mm256_add_pd(ClothWide(va.z), fz));
    vb.x = ClothNarrow(_mm256_sub_pd(ClothWide(vb.x), fx));
    vb.y = ClothNarrow(_mm256_sub_pd(ClothWide(vb.y), fy));
    vb.z = ClothNarrow(_mm256_sub_pd(ClothWide(vb.z), fz));
    const __m128 stretched = _mm_cmpgt_ps(len, limit);
    const __m256d c = ClothWide(ClothNarrow(_mm256_div_pd(
        _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_sub_pd(wideLen, ClothWide(limit))), wideLen)));
    const __m256d cx = _mm256_mul_pd(c, dx), cy = _mm256_mul_pd(c, dy), cz = _mm256_mul_pd(c, dz);
    const __m128 moveA = _mm_and_ps(stretched, freeA), moveB = _mm_and_ps(stretched, freeB);
    pa.x = _mm_blendv_ps(pa.x, ClothNarrow(_mm256_add_pd(ClothWide(pa.x), cx)), moveA);
    pa.y = _mm_blendv_ps(pa.y, ClothNarrow(_mm256_add_pd(ClothWide(pa.y), cy)), moveA);
    pa.z = _mm_blendv_ps(pa.z, ClothNarrow(_mm256_add_pd(ClothWide(pa.z), cz)), moveA);
    pb.x = _mm_blendv_ps(pb.x, ClothNarrow(_mm256_sub_pd(ClothWide(pb.x), cx)), moveB);
    pb.y = _mm_blendv_ps(pb.y, ClothNarrow(_mm256_sub_pd(ClothWide(pb.y), cy)), moveB);
    pb.z = _mm_blendv_ps(pb.z, ClothNarrow(_mm256_sub_pd(ClothWide(pb.z), cz)), moveB);
}

CLOTH_AVX2 ClothLanes ClothLoad(float (*a)[kClothPad + kClothGridNodes + kClothPad], int32_t i,
                                __m128i lanes) {
    return ClothLanes{_mm_maskload_ps(&a[0][kClothPad + i], lanes),
                      _mm_maskload_ps(&a[1][kClothPad + i], lanes),
                      _mm_maskload_ps(&a[2][kClothPad + i], lanes)};
}

CLOTH_AVX2 void ClothStore(float (*a)[kClothPad + kClothGridNodes + kClothPad], int32_t i,
                           __m128i lanes, const ClothLanes& s) {
    _mm_maskstore_ps(&a[0][kClothPad + i], lanes, s.x);
    _mm_maskstore_ps(&a[1][kClothPad + i], lanes, s.y);
    _mm_maskstore_ps(&a[2][kClothPad + i], lanes, s.z);
}

CLOTH_AVX2 ClothLanes ClothLoadWhole(const float (*a)[kClothPad + kClothGridNodes + kClothPad],
                                     int32_t i) {
    return ClothLanes{_mm_loadu_ps(&a[0][kClothPad + i]), _mm_loadu_ps(&a[1][kClothPad + i]),
                      _mm_loadu_ps(&a[2][kClothPad + i])};
}

CLOTH_AVX2 void ClothStoreWhole(float (*a)[kClothPad + kClothGridNodes + kClothPad], int32_t i,
                                const ClothLanes& s) {
    _mm_storeu_ps(&a[0][kClothPad + i], s.x);
    _mm_storeu_ps(&a[1][kClothPad + i], s.y);
    _mm_storeu_ps(&a[2][kClothPad + i], s.z);
}

// New lanes where take is all-ones, old ones elsewhere.
CLOTH_AVX2 ClothLanes ClothSelect(const ClothLanes& old, const ClothLanes& now, __m128 take) {
    return ClothLanes{_mm_blendv_ps(old.x, now.x, take), _mm_blendv_ps(old.y, now.y, take),
                      _mm_blendv_ps(old.z, now.z, take)};
}

// Eight links side by side, floats eight to a register.
struct ClothEight {
    __m256 x, y, z;
};

// Eight doubles, each from (and rounded back to) one float lane of a __m256: two halves
// of four in AVX2, one register in the AVX-512 build; the same operations lane by lane.
// (The AVX-512 conversions, root and broadcast are the zero-masking forms with every lane
// kept: GCC 12 takes the plain forms' undefined merge operand for an uninitialised value.)
#ifdef CLOTH_GRID_AVX512
struct ClothDoubles {
    __m512d all;
};
CLOTH_AVX2 ClothDoubles ClothWiden(__m256 f) { return {_mm512_maskz_cvtps_pd(0xff, f)}; }
CLOTH_AVX2 ClothDoubles ClothDoublesOf(__m256d four) {
    return {_mm512_maskz_broadcast_f64x4(0xff, four)};
}
CLOTH_AVX2 ClothDoubles ClothDoublesAt(const double* at) { return {_mm512_loadu_pd(at)}; }
CLOTH_AVX2 void ClothStoreDoubles(double* at, ClothDoubles d) { _mm512_storeu_pd(at, d.all); }
CLOTH_AVX2 __m256 ClothNarrowEight(ClothDoubles d) { return _mm512_maskz_cvtpd_ps(0xff, d.all); }
CLOTH_AVX2 ClothDoubles operator+(ClothDoubles a, ClothDoubles b) {
    return {_mm512_add_pd(a.all, b.all)};
}
CLOTH_AVX2 ClothDoubles operator-(ClothDoubles a, ClothDoubles b) {
    return {_mm512_sub_pd(a.all, b.all)};
}
CLOTH_AVX2 ClothDoubles operator*(ClothDoubles a, ClothDoubles b) {
    return {_mm512_mul_pd(a.all, b.all)};
}
CLOTH_AVX2 ClothDoubles operator/(ClothDoubles a, ClothDoubles b) {
    return {_mm512_div_pd(a.all, b.all)};
}
CLOTH_AVX2 ClothDoubles ClothSqrt(ClothDoubles a) { return {_mm512_maskz_sqrt_pd(0xff, a.all)}; }
#else
struct ClothDoubles {
    __m256d low, high;
};
CLOTH_AVX2 ClothDoubles ClothWiden(__m256 f) {
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(f)),
            _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1))};
}
CLOTH_AVX2 ClothDoubles ClothDoublesOf(__m256d four) { return {four, four}; }
CLOTH_AVX2 ClothDoubles ClothDoublesAt(const double* at) {
    return {_mm256_loadu_pd(at), _mm256_loadu_pd(at + 4)};
}
CLOTH_AVX2 void ClothStoreDoubles(double* at, ClothDoubles d) {
    _mm256_storeu_pd(at, d.low);
    _mm256_storeu_pd(at + 4, d.high);
}
CLOTH_AVX2 __m256 ClothNarrowEight(ClothDoubles d) {
    return _mm256_set_m128(_mm256_cvtpd_ps(d.high), _mm256_cvtpd_ps(d.low));
}
CLOTH_AVX2 ClothDoubles operator+(ClothDoubles a, ClothDoubles b) {
    return {_mm256_add_pd(a.low, b.low), _mm256_add_pd(a.high, b.high)};
}
CLOTH_AVX2 ClothDoubles operator-(ClothDoubles a, ClothDoubles b) {
    return {_mm256_sub_pd(a.low, b.low), _mm256_sub_pd(a.high, b.high)};
}
CLOTH_AVX2 ClothDoubles operator*(ClothDoubles a, ClothDoubles b) {
    return {_mm256_mul_pd(a.low, b.low), _mm256_mul_pd(a.high, b.high)};
}
CLOTH_AVX2 ClothDoubles operator/(ClothDoubles a, ClothDoubles b) {
    return {_mm256_div_pd(a.low, b.low), _mm256_div_pd(a.high, b.high)};
}
CLOTH_AVX2 ClothDoubles ClothSqrt(ClothDoubles a) {
    return {_mm256_sqrt_pd(a.low), _mm256_sqrt_pd(a.high)};
}
#endif

// a + s * d and b - s * d for one component, each rounded to float, kept where the masks say.
CLOTH_AVX2 void ClothMoveEight(__m256& a, __m256& b, ClothDoubles s, ClothDoubles d, __m256 takeA,
                               __m256 takeB) {
    const ClothDoubles m = s * d;
    a = _mm256_blendv_ps(a, ClothNarrowEight(ClothWiden(a) + m), takeA);
    b = _mm256_blendv_ps(b, ClothNarrowEight(ClothWiden(b) - m), takeB);
}

// ClothLinkFour for eight links: the plan (lengths, the spring's factor f, the stretch
// correction c and the ends it moves) reads positions only, the apply moves both ends. A
// link's critical path runs through a square root and two divisions, and the horizontal
// chains wait for it link after link: planning the links of several chains before
// applying any lets those paths overlap.
struct ClothLinkPlan {
    __m256 f, c, moveA, moveB;
};

// freeA, freeB: the lanes whose a or b end the stretch correction may move.
CLOTH_AVX2 ClothLinkPlan ClothLinkPlanEight(const ClothEight& pa, const ClothEight& pb, __m256 rest,
                                            __m256 limit, __m256 freeA, __m256 freeB, __m256d k) {
    const ClothDoubles dx = ClothWiden(_mm256_sub_ps(pb.x, pa.x));
    const ClothDoubles dy = ClothWiden(_mm256_sub_ps(pb.y, pa.y));
    const ClothDoubles dz = ClothWiden(_mm256_sub_ps(pb.z, pa.z));
    const __m256 len = ClothNarrowEight(ClothSqrt(dx * dx + dy * dy + dz * dz));
    const ClothDoubles wideLen = ClothWiden(len);
    const __m256 c = ClothNarrowEight(ClothDoublesOf(_mm256_set1_pd(0.5)) *
                                      (wideLen - ClothWiden(limit)) / wideLen);
    const __m256 spring =
        ClothNarrowEight(ClothDoublesOf(k) * (wideLen - ClothWiden(rest)) / wideLen);
    // A zero length gives +0, as the plain loop's constant.
    const __m256 f = _mm256_andnot_ps(_mm256_cmp_ps(len, _mm256_setzero_ps(), _CMP_EQ_OQ), spring);
    const __m256 stretched = _mm256_cmp_ps(len, limit, _CMP_GT_OQ);
    return ClothLinkPlan{f, c, _mm256_and_ps(stretched, freeA), _mm256_and_ps(stretched, freeB)};
}

// The plan carried out on the positions it was made from.
CLOTH_AVX2 void ClothLinkApplyEight(ClothEight& pa, ClothEight& pb, ClothEight& va, ClothEight& vb,
                                    const ClothLinkPlan& plan) {
    const ClothDoubles dx = ClothWiden(_mm256_sub_ps(pb.x, pa.x));
    const ClothDoubles dy = ClothWiden(_mm256_sub_ps(pb.y, pa.y));
    const ClothDoubles dz = ClothWiden(_mm256_sub_ps(pb.z, pa.z));
    const ClothDoubles f = ClothWiden(plan.f), c = ClothWiden(plan.c);
    const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    ClothMoveEight(va.x, vb.x, f, dx, all, all);
    ClothMoveEight(va.y, vb.y, f, dy, all, all);
    ClothMoveEight(va.z, vb.z, f, dz, all, all);
    ClothMoveEight(pa.x, pb.x, c, dx, plan.moveA, plan.moveB);
    ClothMoveEight(pa.y, pb.y, c, dy, plan.moveA, plan.moveB);
    ClothMoveEight(pa.z, pb.z, c, dz, plan.moveA, plan.moveB);
}

// The whole step for eight links at once (the differences the two halves share are
// formed once, from the same registers).
CLOTH_AVX2 void ClothLinkEight(ClothEight& pa, ClothEight& pb, ClothEight& va, ClothEight& vb,
                               __m256 rest, __m256 limit, __m256 freeA, __m256 freeB, __m256d k) {
    ClothLinkApplyEight(pa, pb, va, vb, ClothLinkPlanEight(pa, pb, rest, limit, freeA, freeB, k));
}

CLOTH_AVX2 ClothEight ClothLoadEight(const float (*a)[kClothPad + kClothGridNodes + kClothPad],
                                     int32_t i) {
    return ClothEight{_mm256_loadu_ps(&a[0][kClothPad + i]), _mm256_loadu_ps(&a[1][kClothPad + i]),
                      _mm256_loadu_ps(&a[2][kClothPad + i])};
}

CLOTH_AVX2 void ClothStoreEight(float (*a)[kClothPad + kClothGridNodes + kClothPad], int32_t i,
                                const ClothEight& old, const ClothEight& now, __m256 take) {
    _mm256_storeu_ps(&a[0][kClothPad + i], _mm256_blendv_ps(old.x, now.x, take));
    _mm256_storeu_ps(&a[1][kClothPad + i], _mm256_blendv_ps(old.y, now.y, take));
    _mm256_storeu_ps(&a[2][kClothPad + i], _mm256_blendv_ps(old.z, now.z, take));
}

// ClothLinkRow eight lanes at a time, for grids of at least 9 columns (so that one
// group's a and b lanes cannot overlap).
CLOTH_GRID_FN static void ClothLinkRowEight(int32_t link, int32_t a, int32_t b, int32_t count,
                                            __m256d k) {
    ClothGrid& g = clothGrid;
    for (int32_t j = 0; j < count; j += 8) {
        const __m256i at =
            _mm256_add_epi32(_mm256_set1_epi32(j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 take = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(count), at));
        const ClothEight pa0 = ClothLoadEight(g.p, a + j), pb0 = ClothLoadEight(g.p, b + j);
        const ClothEight va0 = ClothLoadEight(g.v, a + j), vb0 = ClothLoadEight(g.v, b + j);
        ClothEight pa = pa0, pb = pb0, va = va0, vb = vb0;
        const __m256 freeA =
            _mm256_loadu_ps(reinterpret_cast<const float*>(&g.free[kClothPad + a + j]));
        const __m256 freeB =
            _mm256_loadu_ps(reinterpret_cast<const float*>(&g.free[kClothPad + b + j]));
        ClothLinkEight(pa, pb, va, vb, _mm256_loadu_ps(&g.rest[kClothPad + link + j]),
                       _mm256_loadu_ps(&g.limit[kClothPad + link + j]), freeA, freeB, k);
        ClothStoreEight(g.p, a + j, pa0, pa, take);
        ClothStoreEight(g.p, b + j, pb0, pb, take);
        ClothStoreEight(g.v, a + j, va0, va, take);
        ClothStoreEight(g.v, b + j, vb0, vb, take);
    }
}

// One row of links that share no node: link `link + j` joins node a + j to node b + j,
// j below count, in groups of lanes from j = 0. Lanes past the row load what they find and
// store it back unchanged, which is exact because one group's a and b lanes cannot
// overlap (the ends of a link are at least columns - 1 >= 4 nodes apart); narrower grids
// mask their loads and stores. (Groups that start where the row before left its nodes,
// so that no load spans two recent stores, were measured: the lanes they leave empty
// cost more than the stores' forwarding saves.)
CLOTH_GRID_FN static void ClothLinkRow(int32_t link, int32_t a, int32_t b, int32_t count,
                                       __m256d k) {
    ClothGrid& g = clothGrid;
    if (g.columns >= 9) {
        ClothLinkRowEight(link, a, b, count, k);
        return;
    }
    const bool whole = g.columns >= 5;
    for (int32_t j = 0; j < count; j += 4) {
        // Lanes j + 0..3 that are links of the row.
        const __m128i at = _mm_add_epi32(_mm_set1_epi32(j), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i lanes = _mm_cmpgt_epi32(_mm_set1_epi32(count), at);
        const ClothLanes pa0 = whole ? ClothLoadWhole(g.p, a + j) : ClothLoad(g.p, a + j, lanes);
        const ClothLanes pb0 = whole ? ClothLoadWhole(g.p, b + j) : ClothLoad(g.p, b + j, lanes);
        const ClothLanes va0 = whole ? ClothLoadWhole(g.v, a + j) : ClothLoad(g.v, a + j, lanes);
        const ClothLanes vb0 = whole ? ClothLoadWhole(g.v, b + j) : ClothLoad(g.v, b + j, lanes);
        ClothLanes pa = pa0, pb = pb0, va = va0, vb = vb0;
        const __m128 freeA = _mm_castsi128_ps(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&g.free[kClothPad + a + j])));
        const __m128 freeB = _mm_castsi128_ps(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&g.free[kClothPad + b + j])));
        ClothLinkFour(pa, pb, va, vb, _mm_loadu_ps(&g.rest[kClothPad + link + j]),
                      _mm_loadu_ps(&g.limit[kClothPad + link + j]), freeA, freeB, k);
        if (whole) {
            const __m128 keep = _mm_castsi128_ps(lanes);
            ClothStoreWhole(g.p, a + j, ClothSelect(pa0, pa, keep));
            ClothStoreWhole(g.p, b + j, ClothSelect(pb0, pb, keep));
            ClothStoreWhole(g.v, a + j, ClothSelect(va0, va, keep));
            ClothStoreWhole(g.v, b + j, ClothSelect(vb0, vb, keep));
        } else {
            ClothStore(g.p, a + j, lanes, pa);
            ClothStore(g.p, b + j, lanes, pb);
            ClothStore(g.v, a + j, lanes, va);
            ClothStore(g.v, b + j, lanes, vb);
        }
    }
}

// The horizontal links: each row is a chain from its last column to its first (every link
// moves the node the next one reads), and rows share no node, so eight rows go in the
// lanes of a group, and the groups' chains advance side by side. For that the nodes are
// turned column by column (node (r, c) at c * R + r, R the rows padded to a multiple of
// eight; the padding rows are worked on and never read back).
CLOTH_AVX2 ClothEight ClothTurnedLoad(const float (*a)[kClothGridNodes], int32_t at) {
    return ClothEight{_mm256_loadu_ps(&a[0][at]), _mm256_loadu_ps(&a[1][at]),
                      _mm256_loadu_ps(&a[2][at])};
}

// All-ones for the lanes whose node is free.
CLOTH_AVX2 __m256 ClothTurnedFree(int32_t at) {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(&clothGrid.turnedFree[at]));
}

CLOTH_AVX2 void ClothTurnedStore(float (*a)[kClothGridNodes], int32_t at, const ClothEight& s) {
    _mm256_storeu_ps(&a[0][at], s.x);
    _mm256_storeu_ps(&a[1][at], s.y);
    _mm256_storeu_ps(&a[2][at], s.z);
}

// Between a row-by-row array (node (r, c) at r * W + c) and the turned one (at c * R + r):
// four by four blocks through registers, the edges one by one. Only moves bits.
CLOTH_AVX2 void ClothTurn(float* turned, float* rows, int32_t W, int32_t H, int32_t R,
                          bool toTurned) {
    int32_t r = 0;
    for (; r + 4 <= H; r += 4) {
        int32_t c = 0;
        for (; c + 4 <= W; c += 4) {
            float* a = toTurned ? rows + r * W + c : turned + c * R + r;
            const int32_t stride = toTurned ? W : R;
            __m128 q0 = _mm_loadu_ps(a), q1 = _mm_loadu_ps(a + stride);
            __m128 q2 = _mm_loadu_ps(a + 2 * stride), q3 = _mm_loadu_ps(a + 3 * stride);
            _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
            float* b = toTurned ? turned + c * R + r : rows + r * W + c;
            const int32_t out = toTurned ? R : W;
            _mm_storeu_ps(b, q0);
            _mm_storeu_ps(b + out, q1);
            _mm_storeu_ps(b + 2 * out, q2);
            _mm_storeu_ps(b + 3 * out, q3);
        }
        for (; c < W; ++c)
            for (int32_t j = r; j < r + 4; ++j)
                if (toTurned)
                    turned[c * R + j] = rows[j * W + c];
                else
                    rows[j * W + c] = turned[c * R + j];
    }
    for (; r < H; ++r)
        for (int32_t c = 0; c < W; ++c)
            if (toTurned)
                turned[c * R + r] = rows[r * W + c];
            else
                rows[r * W + c] = turned[c * R + r];
}

CLOTH_GRID_FN static void ClothLinkChains(__m256d k) {
    ClothGrid& g = clothGrid;
    const int32_t W = g.columns, H = g.rows, R = g.turnedRows;
    for (int32_t a = 0; a < 3; ++a) {
        ClothTurn(g.turnedP[a], &g.p[a][kClothPad], W, H, R, true);
        ClothTurn(g.turnedV[a], &g.v[a][kClothPad], W, H, R, true);
    }
    constexpr int32_t kChains = 4;  // groups of eight rows in flight together
    for (int32_t first = 0; first < R; first += 8 * kChains) {
        const int32_t chains = std::min(kChains, (R - first) / 8);
        for (int32_t c = W - 2; c >= 0; --c) {
            ClothLinkPlan plans[kChains];
            for (int32_t q = 0; q < chains; ++q) {
                const int32_t at = c * R + first + 8 * q;
                plans[q] = ClothLinkPlanEight(
                    ClothTurnedLoad(g.turnedP, at), ClothTurnedLoad(g.turnedP, at + R),
                    _mm256_loadu_ps(&g.turnedRest[at]), _mm256_loadu_ps(&g.turnedLimit[at]),
                    ClothTurnedFree(at), ClothTurnedFree(at + R), k);
            }
            for (int32_t q = 0; q < chains; ++q) {
                const int32_t at = c * R + first + 8 * q;
                ClothEight pa = ClothTurnedLoad(g.turnedP, at);
                ClothEight pb = ClothTurnedLoad(g.turnedP, at + R);
                ClothEight va = ClothTurnedLoad(g.turnedV, at);
                ClothEight vb = ClothTurnedLoad(g.turnedV, at + R);
                ClothLinkApplyEight(pa, pb, va, vb, plans[q]);
                ClothTurnedStore(g.turnedP, at, pa);
                ClothTurnedStore(g.turnedP, at + R, pb);
                ClothTurnedStore(g.turnedV, at, va);
                ClothTurnedStore(g.turnedV, at + R, vb);
            }
        }
    }
    for (int32_t a = 0; a < 3; ++a) {
        ClothTurn(g.turnedP[a], &g.p[a][kClothPad], W, H, R, false);
        ClothTurn(g.turnedV[a], &g.v[a][kClothPad], W, H, R, false);
    }
}

// VecNormalise of four vectors given as lanes, each component a float: the length in
// double rounded to float, then float divided by float, which is the double quotient
// rounded to float.
CLOTH_AVX2 void ClothNormaliseLanes(__m128& x, __m128& y, __m128& z) {
    const __m256d wx = ClothWide(x), wy = ClothWide(y), wz = ClothWide(z);
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wy, wy)),
                                      _mm256_mul_pd(wz, wz));
    const __m128 length = ClothNarrow(_mm256_sqrt_pd(sum));
    const __m128 zero = _mm_cmpeq_ps(length, _mm_setzero_ps());
    const __m128 divisor = _mm_blendv_ps(length, _mm_set1_ps(1.0f), zero);
    x = _mm_blendv_ps(_mm_div_ps(x, divisor), x, zero);
    y = _mm_blendv_ps(_mm_div_ps(y, divisor), y, zero);
    z = _mm_blendv_ps(_mm_div_ps(z, divisor), z, zero);
}

// The same for eight vectors.
CLOTH_AVX2 void ClothNormaliseEight(__m256& x, __m256& y, __m256& z) {
    const ClothDoubles wx = ClothWiden(x), wy = ClothWiden(y), wz = ClothWiden(z);
    const __m256 length = ClothNarrowEight(ClothSqrt(wx * wx + wy * wy + wz * wz));
    const __m256 zero = _mm256_cmp_ps(length, _mm256_setzero_ps(), _CMP_EQ_OQ);
    const __m256 divisor = _mm256_blendv_ps(length, _mm256_set1_ps(1.0f), zero);
    x = _mm256_blendv_ps(_mm256_div_ps(x, divisor), x, zero);
    y = _mm256_blendv_ps(_mm256_div_ps(y, divisor), y, zero);
    z = _mm256_blendv_ps(_mm256_div_ps(z, divisor), z, zero);
}

// The faces around a node, in the order the face loops meet them (faces from the last to
// the first): B of the cell up-left, B and A of the cell up, B and A of the cell left, A
// of the node's own cell. dr, dc: the cell's offset from the node; face 0 is A, 1 is B.
struct ClothCorner {
    int32_t dr, dc, face;
};
static const ClothCorner kClothCorners[6] = {{-1, -1, 1}, {-1, 0, 1}, {-1, 0, 0},
                                             {0, -1, 1},  {0, -1, 0}, {0, 0, 0}};

// A group of eight nodes of a row, columns c..c + 7: the lanes whose corner cell is
// inside the grid (a cell to the left needs 1 <= column < W, one to the right
// column <= W - 2).
CLOTH_AVX2 __m256i ClothCornerColumns(const ClothCorner& corner, int32_t c, int32_t W) {
    const __m256i column =
        _mm256_add_epi32(_mm256_set1_epi32(c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return corner.dc < 0 ? _mm256_and_si256(_mm256_cmpgt_epi32(column, _mm256_setzero_si256()),
                                            _mm256_cmpgt_epi32(_mm256_set1_epi32(W), column))
                         : _mm256_cmpgt_epi32(_mm256_set1_epi32(W - 1), column);
}

// Eight nodes' sums and the values that their corner cells add: doubles in double,
// rounded to float; floats in float, which is the same sum (double holds
// more than twice float's precision, so the double sum of two floats rounds to the float
// sum).
CLOTH_AVX2 __m256 ClothCornerAdd(__m256 v, const double* value, __m256 take) {
    return _mm256_blendv_ps(v, ClothNarrowEight(ClothWiden(v) + ClothDoublesAt(value)), take);
}
CLOTH_AVX2 __m256 ClothCornerAdd(__m256 v, const float* value, __m256 take) {
    return _mm256_blendv_ps(v, _mm256_add_ps(v, _mm256_loadu_ps(value)), take);
}

// Adds to every node the values of the cells around it, corner by corner in the face
// loops' order, rounding to float after each: in passes over the grid of kPerPass corners
// each (1 or 3, so that a pass's corners share their row of cells), eight nodes' sums side
// by side. Corners outside the grid and lanes past a row's end keep what they hold. (The
// float sums gain from three corners to a pass, the double ones were measured to lose.)
template <int32_t kPerPass, typename T>
CLOTH_AVX2 void ClothAddCorners(float (*acc)[kClothPad + kClothGridNodes + kClothPad],
                                const T (*values)[3][kClothPad + kClothGridCells + kClothPad]) {
    static_assert(kPerPass == 1 || kPerPass == 3, "a pass's corners share their row of cells");
    const ClothGrid& g = clothGrid;
    const int32_t W = g.columns, H = g.rows;
    for (int32_t pass = 0; pass < 6 / kPerPass; ++pass) {
        const ClothCorner* corners = &kClothCorners[kPerPass * pass];
        // The rows whose nodes have these corners' cells: cell row r + dr within 0..H-2.
        const int32_t first = corners[0].dr < 0 ? 1 : 0, last = corners[0].dr < 0 ? H - 1 : H - 2;
        for (int32_t c = 0; c < W; c += 8) {
            __m256 take[kPerPass];
            int32_t offset[kPerPass];
            for (int32_t n = 0; n < kPerPass; ++n) {
                take[n] = _mm256_castsi256_ps(ClothCornerColumns(corners[n], c, W));
                offset[n] = corners[n].dr * (W - 1) + corners[n].dc;
            }
            for (int32_t r = first; r <= last; ++r) {
                const int32_t cell = kClothPad + r * (W - 1) + c, node = kClothPad + r * W + c;
                for (int32_t i = 0; i < 3; ++i) {
                    __m256 v = _mm256_loadu_ps(&acc[i][node]);
                    for (int32_t n = 0; n < kPerPass; ++n)
                        v = ClothCornerAdd(v, &values[corners[n].face][i][cell + offset[n]],
                                           take[n]);
                    _mm256_storeu_ps(&acc[i][node], v);
                }
            }
        }
    }
}

// The normals of count faces (faces[0], faces[-2], ...: the cells of a row from the left
// are faces from the right), lane j the face j, and each face's first normal index, which
// the grid check has found there: the normal and that index go in as one 16-byte store.
CLOTH_AVX2 void ClothStoreFaceNormals(ModelFace* faces, int32_t count, __m128 x, __m128 y, __m128 z,
                                      __m128i firstIndex) {
    __m128 index = _mm_castsi128_ps(firstIndex);
    _MM_TRANSPOSE4_PS(x, y, z, index);
    const __m128 normal[4] = {x, y, z, index};
    for (int32_t j = 0; j < count; ++j)
        _mm_storeu_ps(reinterpret_cast<float*>(&faces[-2 * j].normal), normal[j]);
}

// Steps 3 to 8 of ClothStep on the grid copy, then the model written back.
CLOTH_GRID_FN static void ClothGridFinish(Cloth* cloth, const Vec& w, const Vec& gravity,
                                          double damping, double t) {
    ClothGrid& g = clothGrid;
    const int32_t W = g.columns, H = g.rows, N = W * H, cells = (W - 1) * (H - 1);
    Model* model = cloth->model;

    // 3. The wind's push per front face, from the normal the face holds: its strength
    //    (VecDot) and the normal made unit again.
    const ClothDoubles wx = ClothDoublesOf(_mm256_set1_pd(w.x)),
                       wy = ClothDoublesOf(_mm256_set1_pd(w.y)),
                       wz = ClothDoublesOf(_mm256_set1_pd(w.z));
    for (int32_t f = 0; f < 2; ++f)
        for (int32_t i = 0; i < cells; i += 8) {  // lanes past the last cell: the padding
            const int32_t cell = kClothPad + i;
            __m256 x = _mm256_loadu_ps(&g.normal[f][0][cell]);
            __m256 y = _mm256_loadu_ps(&g.normal[f][1][cell]);
            __m256 z = _mm256_loadu_ps(&g.normal[f][2][cell]);
            const ClothDoubles s = ClothWiden(
                ClothNarrowEight(ClothWiden(x) * wx + ClothWiden(y) * wy + ClothWiden(z) * wz));
            ClothNormaliseEight(x, y, z);
            ClothStoreDoubles(&g.push[f][0][cell], s * ClothWiden(x));
            ClothStoreDoubles(&g.push[f][1][cell], s * ClothWiden(y));
            ClothStoreDoubles(&g.push[f][2][cell], s * ClothWiden(z));
        }
    // Every node takes its faces' pushes twice: the back faces (the same push) come
    // first in the face loop, then the front ones.
    ClothAddCorners<1>(g.v, g.push);
    ClothAddCorners<1>(g.v, g.push);
    // 4. Gravity and 5. damping (lanes past the last node work on the padding).
    const ClothDoubles gx = ClothDoublesOf(_mm256_set1_pd(gravity.x)),
                       gy = ClothDoublesOf(_mm256_set1_pd(gravity.y)),
                       gz = ClothDoublesOf(_mm256_set1_pd(gravity.z)),
                       damp = ClothDoublesOf(_mm256_set1_pd(damping));
    for (int32_t a = 0; a < 3; ++a) {
        const ClothDoubles pull = a == 0 ? gx : a == 1 ? gy : gz;
        for (int32_t i = 0; i < N; i += 8) {
            float* v = &g.v[a][kClothPad + i];
            const ClothDoubles pulled =
                ClothWiden(ClothNarrowEight(ClothWiden(_mm256_loadu_ps(v)) + pull));
            _mm256_storeu_ps(v, ClothNarrowEight(pulled * damp));
        }
    }
    // 6. Fixed nodes stop.
    for (int32_t i = 0; cloth->fixedNodes && i < cloth->fixedCount; ++i) {
        const int32_t node = cloth->fixedNodes[i];
        if (node >= 0 && node < N)
            g.v[0][kClothPad + node] = g.v[1][kClothPad + node] = g.v[2][kClothPad + node] = 0.0f;
    }
    // 7. Positions advance.
    const ClothDoubles step = ClothDoublesOf(_mm256_set1_pd(t));
    for (int32_t a = 0; a < 3; ++a)
        for (int32_t i = 0; i < N; i += 8) {
            float* p = &g.p[a][kClothPad + i];
            const ClothDoubles moved = ClothWiden(_mm256_loadu_ps(p)) +
                                       step * ClothWiden(_mm256_loadu_ps(&g.v[a][kClothPad + i]));
            _mm256_storeu_ps(p, ClothNarrowEight(moved));
        }

    // 8. Face normals (VtxNormal) per cell, four cells of a row at a time; then, in a
    //    second pass whose steps do not wait on each other, made unit and given to the
    //    faces.
    for (int32_t r = 0; r <= H - 2; ++r)
        for (int32_t c = 0; c <= W - 2; c += 4) {
            const int32_t k = kClothPad + r * W + c;
            __m256d p[4][3];  // nodes k, k + 1, k + W, k + W + 1
            const int32_t at[4] = {k, k + 1, k + W, k + W + 1};
            for (int32_t q = 0; q < 4; ++q)
                for (int32_t a = 0; a < 3; ++a) p[q][a] = ClothWide(_mm_loadu_ps(&g.p[a][at[q]]));
            const int32_t corners[2][3] = {{0, 1, 2}, {2, 1, 3}};
            const int32_t cell = kClothPad + r * (W - 1) + c;
            for (int32_t f = 0; f < 2; ++f) {
                const __m256d* p0 = p[corners[f][0]];
                const __m256d* p1 = p[corners[f][1]];
                const __m256d* p2 = p[corners[f][2]];
                const __m256d ax = _mm256_sub_pd(p1[0], p0[0]), ay = _mm256_sub_pd(p1[1], p0[1]),
                              az = _mm256_sub_pd(p1[2], p0[2]);
                const __m256d bx = _mm256_sub_pd(p2[0], p1[0]), by = _mm256_sub_pd(p2[1], p1[1]),
                              bz = _mm256_sub_pd(p2[2], p1[2]);
                // Lanes past the row's last cell write into the next row's cells, which
                // that row then overwrites, or into the padding.
                _mm_storeu_ps(
                    &g.normal[f][0][cell],
                    ClothNarrow(_mm256_sub_pd(_mm256_mul_pd(ay, bz), _mm256_mul_pd(az, by))));
                _mm_storeu_ps(
                    &g.normal[f][1][cell],
                    ClothNarrow(_mm256_sub_pd(_mm256_mul_pd(az, bx), _mm256_mul_pd(ax, bz))));
                _mm_storeu_ps(
                    &g.normal[f][2][cell],
                    ClothNarrow(_mm256_sub_pd(_mm256_mul_pd(ax, by), _mm256_mul_pd(ay, bx))));
            }
        }
    ModelFace* faces = model->faces;
    const int32_t half = 2 * cells;
    const __m128 sign = _mm_set1_ps(-0.0f);  // negation flips only the sign bit
    for (int32_t r = 0; r <= H - 2; ++r)
        for (int32_t c = 0; c <= W - 2; c += 4) {
            const int32_t cell = kClothPad + r * (W - 1) + c;
            // Lanes past the row's last cell keep the next row's normals as they are.
            const __m128 inRow = _mm_castsi128_ps(
                _mm_cmpgt_epi32(_mm_set1_epi32(W - 1),
                                _mm_add_epi32(_mm_set1_epi32(c), _mm_setr_epi32(0, 1, 2, 3))));
            for (int32_t f = 0; f < 2; ++f) {
                float* at[3] = {&g.normal[f][0][cell], &g.normal[f][1][cell],
                                &g.normal[f][2][cell]};
                const __m128 x0 = _mm_loadu_ps(at[0]), y0 = _mm_loadu_ps(at[1]),
                             z0 = _mm_loadu_ps(at[2]);
                __m128 x = x0, y = y0, z = z0;
                ClothNormaliseLanes(x, y, z);
                _mm_storeu_ps(at[0], _mm_blendv_ps(x0, x, inRow));
                _mm_storeu_ps(at[1], _mm_blendv_ps(y0, y, inRow));
                _mm_storeu_ps(at[2], _mm_blendv_ps(z0, z, inRow));
                // The faces of the row's cells among the lanes, at ClothFaceA(c + j) + f,
                // their back copies half further on with the normal negated; each takes
                // its normal and its first normal index (node k, or k + W for B; N + k, or
                // N + k + 1 behind) in one store.
                const int32_t count = std::min(4, W - 1 - c);
                const int32_t face = ClothFaceA(W, H, r, c) + f;
                const __m128i node =
                    _mm_add_epi32(_mm_set1_epi32(r * W + c), _mm_setr_epi32(0, 1, 2, 3));
                ClothStoreFaceNormals(&faces[face], count, x, y, z,
                                      _mm_add_epi32(node, _mm_set1_epi32(f * W)));
                ClothStoreFaceNormals(&faces[half + face], count, _mm_xor_ps(x, sign),
                                      _mm_xor_ps(y, sign), _mm_xor_ps(z, sign),
                                      _mm_add_epi32(node, _mm_set1_epi32(N + f)));
            }
        }
    // Vertex normals: the front faces' unit normals summed from +0 in the face loop's
    // order, made unit; the back side's are their negation.
    for (int32_t a = 0; a < 3; ++a)
        std::memset(&g.sum[a][kClothPad], 0, sizeof(float) * static_cast<size_t>(N));
    ClothAddCorners<3>(g.sum, g.normal);
    // Made unit in place (lanes past the last node work on the padding), written, then
    // negated in place for the back side (negation only flips the sign bit).
    for (int32_t i = 0; i < N; i += 8) {
        __m256 x = _mm256_loadu_ps(&g.sum[0][kClothPad + i]);
        __m256 y = _mm256_loadu_ps(&g.sum[1][kClothPad + i]);
        __m256 z = _mm256_loadu_ps(&g.sum[2][kClothPad + i]);
        ClothNormaliseEight(x, y, z);
        _mm256_storeu_ps(&g.sum[0][kClothPad + i], x);
        _mm256_storeu_ps(&g.sum[1][kClothPad + i], y);
        _mm256_storeu_ps(&g.sum[2][kClothPad + i], z);
    }
    Vec* normals = model->normals;
    ClothJoin(normals, g.sum, N);
    for (int32_t a = 0; a < 3; ++a)
        for (int32_t i = 0; i < N; i += 4) {
            float* s = &g.sum[a][kClothPad + i];
            _mm_storeu_ps(s, _mm_xor_ps(_mm_loadu_ps(s), sign));
        }
    ClothJoin(normals + N, g.sum, N);
    for (int32_t i = 2 * N; i < model->normalCount; ++i) normals[i] = Vec{0.0f, 0.0f, 0.0f};

    ClothJoin(model->vertices, g.p, N);
    ClothJoin(cloth->velocities, g.v, N);
}

}  // namespace

CLOTH_GRID_FN bool CLOTH_GRID_NAME(ClothStepGrid)(Cloth* cloth, const Vec& w, const Vec& gravity,
                                                  float k, double damping, double t) {
    if (!ClothGridLoad(cloth)) return false;
    const ClothGrid& g = clothGrid;
    const int32_t W = g.columns, H = g.rows;
    const __m256d wideK = _mm256_set1_pd(k);
    // 2. The backward sweep: the two diagonals, the verticals row by row from the last,
    //    then the horizontal chains, eight rows to a lane group.
    const int32_t vertical = H * (W - 1), down = vertical + (H - 1) * W,
                  up = down + (H - 1) * (W - 1);
    // The three sweeps run skewed, two rows apart: row r of the (-1 column) diagonals, row
    // r + 2 of the (+1 column) ones and row r + 4 of the verticals touch different rows, so
    // they can overlap, and each still comes after every earlier link of its nodes and
    // before every later one, as in the plain sweep.
    for (int32_t r = H - 2; r >= -4; --r) {
        if (r >= 0) ClothLinkRow(up + r * (W - 1), r * W + 1, (r + 1) * W, W - 1, wideK);
        const int32_t d = r + 2, v = r + 4;
        if (d >= 0 && d <= H - 2)
            ClothLinkRow(down + d * (W - 1), d * W, (d + 1) * W + 1, W - 1, wideK);
        if (v >= 0 && v <= H - 2) ClothLinkRow(vertical + v * W, v * W, (v + 1) * W, W, wideK);
    }
    ClothLinkChains(wideK);
    ClothGridFinish(cloth, w, gravity, damping, t);
    return true;
}

#endif
