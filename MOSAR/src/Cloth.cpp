#define REPORT_SOURCE "MOSAR/src/Cloth"
#include "MOSAR/src/Cloth.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "MOSAR/src/ClothGrid.h"
#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Vtx.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Report.h"

// Constants of the dynamics. The stretch factor is single precision on purpose: the
// limit is the float product restLength * 1.05f.
static const Vec kClothGravity = {0.0f, -0.3f, 0.0f};
static constexpr double kClothStiffness = 0.36;
static constexpr double kClothDamping = 0.94;
static constexpr float kClothStretch = 1.05f;
static constexpr double kClothSheetSize = 500.0;
static constexpr int64_t kClothTexel = 4096;

// Counts derived from columns x rows (vertices, normals, faces, links) must all fit a
// signed 32-bit count; a grid beyond that is as invalid as one below 2 x 2.
static bool ClothGridValid(int32_t columns, int32_t rows) {
    if (columns < 2 || rows < 2) return false;
    int64_t w = columns, h = rows;
    int64_t links = (3 * h - 2) * (w - 1) + (h - 1) * w;
    int64_t faces = 4 * (w - 1) * (h - 1);
    int64_t normals = 2 * w * h;
    return links <= INT32_MAX && faces <= INT32_MAX && normals <= INT32_MAX;
}

static void ClothSetFace(ModelFace* face, Bitmap* texture, const int32_t v[3], int32_t normalBase,
                         const int32_t uv[3][2]) {
    for (int j = 0; j < 3; ++j) {
        face->v[j] = v[j];
        face->n[j] = normalBase + v[j];
        face->uv[j][0] = uv[j][0];
        face->uv[j][1] = uv[j][1];
    }
    face->texture = texture;
}

Model* ClothBuildModel(float* columnSpacing, float* rowSpacing, int32_t columns, int32_t rows,
                       const char* imagePath) {
    if (!columnSpacing || !rowSpacing) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    if (!ClothGridValid(columns, rows)) {
        REPORT("Invalid cloth nodes");
        return nullptr;
    }
    const int32_t W = columns, H = rows, N = columns * rows;
    Model* model = ModelCreate(N, 2 * N, 4 * (W - 1) * (H - 1));
    if (!model) {
        REPORT("Failed to create model");
        return nullptr;
    }
    if (!ModelAddTexture(model, imagePath) || !model->textures[0]) {
        REPORT("Failed to add texture to cloth model");
        ModelFree(model);
        return nullptr;
    }
    Bitmap* image = model->textures[0];
    const int32_t w = image->width, h = image->height;
    // 20.12 texel coordinates must hold w * 4096 - 1; wider images cannot be mapped.
    if (w <= 0 || h <= 0 || w * kClothTexel - 1 > INT32_MAX || h * kClothTexel - 1 > INT32_MAX) {
        REPORT("Failed to add texture to cloth model");
        ModelFree(model);
        return nullptr;
    }

    // The longer side of the picture spans the whole sheet, the other keeps its aspect.
    float sx, sz;
    if (w > h) {
        sx = static_cast<float>(kClothSheetSize / (W - 1));
        sz = static_cast<float>(static_cast<double>(h) * kClothSheetSize / w / (H - 1));
    } else {
        sx = static_cast<float>(static_cast<double>(w) * kClothSheetSize / h / (W - 1));
        sz = static_cast<float>(kClothSheetSize / (H - 1));
    }
    *columnSpacing = sx;
    *rowSpacing = sz;

    for (int32_t r = 0; r < H; ++r) {
        for (int32_t c = 0; c < W; ++c) {
            Vec* p = &model->vertices[r * W + c];
            p->x = static_cast<float>(static_cast<double>(c) * sx);
            p->y = 0.0f;
            p->z = static_cast<float>(static_cast<double>(r) * sz);
        }
    }

    // One less than the full extent, so the last column and row stay inside the bitmap.
    const int32_t du = static_cast<int32_t>((w * kClothTexel - 1) / (W - 1));
    const int32_t dv = static_cast<int32_t>((h * kClothTexel - 1) / (H - 1));

    // Cells from the last to the first; the back half repeats the same cell order so that
    // back face F/2 + k is front face k turned over.
    const int32_t half = model->faceCount / 2;
    ModelFace* front = model->faces;
    ModelFace* back = model->faces + half;
    for (int32_t r = H - 2; r >= 0; --r) {
        for (int32_t c = W - 2; c >= 0; --c) {
            const int32_t k = r * W + c;
            const int32_t u0 = c * du, u1 = (c + 1) * du;
            const int32_t v0 = r * dv, v1 = (r + 1) * dv;

            const int32_t frontA[3] = {k, k + 1, k + W};
            const int32_t frontAuv[3][2] = {{u0, v0}, {u1, v0}, {u0, v1}};
            const int32_t frontB[3] = {k + W, k + 1, k + W + 1};
            const int32_t frontBuv[3][2] = {{u0, v1}, {u1, v0}, {u1, v1}};
            const int32_t backA[3] = {k, k + W, k + 1};
            const int32_t backAuv[3][2] = {{u0, v0}, {u0, v1}, {u1, v0}};
            const int32_t backB[3] = {k + 1, k + W, k + W + 1};
            const int32_t backBuv[3][2] = {{u1, v0}, {u0, v1}, {u1, v1}};

            ClothSetFace(front++, image, frontA, 0, frontAuv);
            ClothSetFace(front++, image, frontB, 0, frontBuv);
            ClothSetFace(back++, image, backA, N, backAuv);
            ClothSetFace(back++, image, backB, N, backBuv);
        }
    }

    ClothComputeNormals(model);
    return model;
}

// The fast path's scratch: normals of the front faces worked on together before the
// order-dependent sums use them one by one. Grids with more front faces than this take
// the plain loops.
static constexpr int32_t kClothScratchFaces = 8192;
struct ClothScratch {
    Vec normals[kClothScratchFaces];
    float strength[kClothScratchFaces];
};
static ClothScratch clothScratch;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// VecNormalise of four vectors at once, lane for lane the same operations in double: the
// squares summed left to right, the square root rounded to float, each component divided
// by that float in double and rounded to float; a zero length leaves the vector as it is.
__attribute__((target("avx2"))) static void ClothNormaliseFour(Vec* v) {
    const __m256d x = _mm256_setr_pd(v[0].x, v[1].x, v[2].x, v[3].x);
    const __m256d y = _mm256_setr_pd(v[0].y, v[1].y, v[2].y, v[3].y);
    const __m256d z = _mm256_setr_pd(v[0].z, v[1].z, v[2].z, v[3].z);
    const __m256d sum =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)), _mm256_mul_pd(z, z));
    const __m256d length = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sqrt_pd(sum)));
    const __m256d zero = _mm256_cmp_pd(length, _mm256_setzero_pd(), _CMP_EQ_OQ);
    // A zero length divides by one instead and keeps the input.
    const __m256d divisor = _mm256_blendv_pd(length, _mm256_set1_pd(1.0), zero);
    float nx[4], ny[4], nz[4];
    _mm_storeu_ps(nx, _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_div_pd(x, divisor), x, zero)));
    _mm_storeu_ps(ny, _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_div_pd(y, divisor), y, zero)));
    _mm_storeu_ps(nz, _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_div_pd(z, divisor), z, zero)));
    for (int i = 0; i < 4; ++i) v[i] = Vec{nx[i], ny[i], nz[i]};
}
#define CLOTH_HAVE_AVX2 1
#endif

// VecNormalise of count vectors, four at a time where the processor allows.
static void ClothNormaliseMany(Vec* v, int32_t count) {
    int32_t i = 0;
#ifdef CLOTH_HAVE_AVX2
    if (CpuGetPath() >= kCpuPathAvx2)
        for (; i + 4 <= count; i += 4) ClothNormaliseFour(v + i);
#endif
    for (; i < count; ++i) VecNormalise(&v[i]);
}

void ClothComputeNormals(Model* model) {
    if (!model || !model->vertices || !model->normals || !model->faces) return;
    const int32_t N = model->vertexCount;
    // The back-side normals N + i are written for every vertex: without room for them
    // this is not a grid model and nothing is touched.
    if (static_cast<int64_t>(model->normalCount) < 2 * static_cast<int64_t>(N)) return;

    Vec* normals = model->normals;
    for (int32_t i = 0; i < model->normalCount; ++i) normals[i] = Vec{0.0f, 0.0f, 0.0f};

    const Vec* P = model->vertices;
    const int32_t half = model->faceCount / 2;
    // The fast path forms the front faces' unit normals together (each on its own, so
    // in any order) before the vertex sums take them in their one order.
    const bool together = CpuGetPath() != kCpuPathPlain && half <= kClothScratchFaces;
    if (together) {
        for (int32_t i = 0; i < half; ++i) {
            const ModelFace* face = &model->faces[i];
            VtxNormal(&clothScratch.normals[i], &P[face->v[0]], &P[face->v[1]], &P[face->v[2]]);
        }
        ClothNormaliseMany(clothScratch.normals, half);
    }
    for (int32_t i = half - 1; i >= 0; --i) {
        ModelFace* face = &model->faces[i];
        Vec normal;
        if (together) {
            normal = clothScratch.normals[i];
        } else {
            VtxNormal(&normal, &P[face->v[0]], &P[face->v[1]], &P[face->v[2]]);
            VecNormalise(&normal);
        }
        face->normal = normal;
        model->faces[half + i].normal = Vec{-normal.x, -normal.y, -normal.z};
        for (int j = 0; j < 3; ++j) {
            const int32_t index = face->n[j];
            if (index >= 0 && index < N) VecAdd(&normals[index], &normals[index], &normal);
        }
    }
    if (together) ClothNormaliseMany(normals, N);
    for (int32_t i = N - 1; i >= 0; --i) {
        if (!together) VecNormalise(&normals[i]);
        normals[N + i] = Vec{-normals[i].x, -normals[i].y, -normals[i].z};
    }
}

// Releases whatever a cloth holds so far; used by ClothFree and by every failure path.
static void ClothRelease(Cloth* cloth) {
    ModelFree(cloth->model);
    MemFree(cloth->links);
    MemFree(cloth->velocities);
    MemFree(cloth->fixedNodes);
    MemFree(cloth);
}

Cloth* ClothCreate(int32_t columns, int32_t rows, const char* imagePath) {
    if (!ClothGridValid(columns, rows)) {
        REPORT("Invalid cloth nodes");
        return nullptr;
    }
    Cloth* cloth = static_cast<Cloth*>(MemAlloc(sizeof(Cloth)));
    if (!cloth) {
        ReportWarning("Out of Memory");
        return nullptr;
    }
    *cloth = Cloth{nullptr, 0, nullptr, 0, nullptr, 0, nullptr};

    float sx = 0.0f, sz = 0.0f;
    cloth->model = ClothBuildModel(&sx, &sz, columns, rows, imagePath);
    if (!cloth->model) {
        REPORT("Failed to create cloth grid");
        ClothRelease(cloth);
        return nullptr;
    }
    const float diag =
        static_cast<float>(std::sqrt(static_cast<double>(sx) * sx + static_cast<double>(sz) * sz));

    const int32_t W = columns, H = rows;
    cloth->nodeCount = W * H;
    cloth->velocities =
        static_cast<Vec*>(MemAlloc(sizeof(Vec) * static_cast<size_t>(cloth->nodeCount)));
    if (!cloth->velocities) {
        ReportWarning("Out of Memory");
        ClothRelease(cloth);
        return nullptr;
    }

    cloth->linkCount = (3 * H - 2) * (W - 1) + (H - 1) * W;
    cloth->links = static_cast<ClothLink*>(
        MemAlloc(sizeof(ClothLink) * static_cast<size_t>(cloth->linkCount)));
    if (!cloth->links) {
        ReportWarning("Out of Memory");
        ClothRelease(cloth);
        return nullptr;
    }

    // The dynamics sweep this array backwards, so the order below is part of the
    // behaviour: horizontal, vertical, then the two diagonals of each cell.
    ClothLink* link = cloth->links;
    auto add = [&link](int32_t a, int32_t b, float rest) {
        *link++ = ClothLink{a, b, rest, rest * kClothStretch};
    };
    for (int32_t r = 0; r < H; ++r)
        for (int32_t c = 0; c <= W - 2; ++c) add(r * W + c, r * W + c + 1, sx);
    for (int32_t r = 0; r <= H - 2; ++r)
        for (int32_t c = 0; c <= W - 1; ++c) add(r * W + c, (r + 1) * W + c, sz);
    for (int32_t r = 0; r <= H - 2; ++r)
        for (int32_t c = 0; c <= W - 2; ++c) add(r * W + c, (r + 1) * W + c + 1, diag);
    for (int32_t r = 0; r <= H - 2; ++r)
        for (int32_t c = 1; c <= W - 1; ++c) add(r * W + c, (r + 1) * W + c - 1, diag);

    cloth->fixedCount = 0;
    cloth->fixedNodes = nullptr;
    for (int32_t i = 0; i < cloth->nodeCount; ++i) cloth->velocities[i] = Vec{0.0f, 0.0f, 0.0f};
    return cloth;
}

void ClothFree(Cloth* cloth) {
    if (!cloth) return;
    ClothRelease(cloth);
}

static bool ClothIsFixed(const Cloth* cloth, int32_t node) {
    if (!cloth->fixedNodes) return false;
    for (int32_t i = 0; i < cloth->fixedCount; ++i)
        if (cloth->fixedNodes[i] == node) return true;
    return false;
}

// One link of step 2: its spring on both ends' velocities, then its stretch limit on
// the free ends' positions.
static inline void ClothLinkStep(const Cloth* cloth, const ClothLink* link, Vec* P, Vec* V,
                                 float k) {
    const int32_t a = link->nodeA, b = link->nodeB;
    const Vec d = {static_cast<float>(static_cast<double>(P[b].x) - P[a].x),
                   static_cast<float>(static_cast<double>(P[b].y) - P[a].y),
                   static_cast<float>(static_cast<double>(P[b].z) - P[a].z)};
    const float len = static_cast<float>(std::sqrt(static_cast<double>(d.x) * d.x +
                                                   static_cast<double>(d.y) * d.y +
                                                   static_cast<double>(d.z) * d.z));
    const float f = len != 0.0f
                        ? static_cast<float>(static_cast<double>(k) *
                                             (static_cast<double>(len) - link->restLength) / len)
                        : 0.0f;
    V[a].x = static_cast<float>(V[a].x + static_cast<double>(f) * d.x);
    V[a].y = static_cast<float>(V[a].y + static_cast<double>(f) * d.y);
    V[a].z = static_cast<float>(V[a].z + static_cast<double>(f) * d.z);
    V[b].x = static_cast<float>(V[b].x - static_cast<double>(f) * d.x);
    V[b].y = static_cast<float>(V[b].y - static_cast<double>(f) * d.y);
    V[b].z = static_cast<float>(V[b].z - static_cast<double>(f) * d.z);
    if (len > link->maxLength) {
        const float c =
            static_cast<float>(0.5 * (static_cast<double>(len) - link->maxLength) / len);
        if (!ClothIsFixed(cloth, a)) {
            P[a].x = static_cast<float>(P[a].x + static_cast<double>(c) * d.x);
            P[a].y = static_cast<float>(P[a].y + static_cast<double>(c) * d.y);
            P[a].z = static_cast<float>(P[a].z + static_cast<double>(c) * d.z);
        }
        if (!ClothIsFixed(cloth, b)) {
            P[b].x = static_cast<float>(P[b].x - static_cast<double>(c) * d.x);
            P[b].y = static_cast<float>(P[b].y - static_cast<double>(c) * d.y);
            P[b].z = static_cast<float>(P[b].z - static_cast<double>(c) * d.z);
        }
    }
}

// The fast path's order of step 2's horizontal links, which come first in `links` (row by
// row, column 0 to columns - 2) and so last in the backward sweep. A row's links form one
// chain (each moves a node the next one reads) while different rows share no node: the
// chains of four rows are taken in turns, link for link, so that their latencies
// overlap, and every node still meets the same links in the same order, so every sum is
// the same.
struct ClothRows {
    int32_t rows, perRow;  // 0 rows: `links` does not start with a grid's horizontal links
};

static ClothRows ClothHorizontalLinks(const Cloth* cloth) {
    const ClothLink* links = cloth->links;
    // The columns: the first link whose nodeA is not its own index starts row 1.
    int32_t columns = 0;
    for (int32_t i = 0; i < cloth->linkCount && i < cloth->nodeCount; ++i)
        if (links[i].nodeA != i) {
            columns = links[i].nodeA;
            break;
        }
    if (columns < 2 || cloth->nodeCount % columns != 0) return {0, 0};
    const int32_t rows = cloth->nodeCount / columns, perRow = columns - 1;
    if (static_cast<int64_t>(rows) * perRow > cloth->linkCount) return {0, 0};
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < perRow; ++c) {
            const ClothLink& link = links[r * perRow + c];
            if (link.nodeA != r * columns + c || link.nodeB != r * columns + c + 1) return {0, 0};
        }
    return {rows, perRow};
}

static void ClothHorizontalLinksInTurns(const Cloth* cloth, ClothRows grid, Vec* P, Vec* V,
                                        float k) {
    const ClothLink* links = cloth->links;
    const int32_t perRow = grid.perRow;
    // Rows from the last and columns from the last, as the plain sweep meets them.
    int32_t r = grid.rows - 1;
    for (; r >= 3; r -= 4)
        for (int32_t c = perRow - 1; c >= 0; --c)
            for (int32_t j = 0; j < 4; ++j)
                ClothLinkStep(cloth, &links[(r - j) * perRow + c], P, V, k);
    for (; r >= 0; --r)
        for (int32_t c = perRow - 1; c >= 0; --c)
            ClothLinkStep(cloth, &links[r * perRow + c], P, V, k);
}

void ClothStep(Cloth* cloth, const Vec* wind, float dt) {
    if (!cloth || !cloth->model) return;
    Model* model = cloth->model;
    if (!wind || !model->vertices || !cloth->velocities) return;
    Vec* P = model->vertices;
    Vec* V = cloth->velocities;
    const double t = dt;

    // 1. Gravity pulls down in the world, so it is turned back into the sheet's frame;
    //    the wind is already given in that frame.
    Mat inverse;
    MatInvert(&inverse, &model->matrix);
    Vec g;
    VecTransform(&g, &inverse, &kClothGravity, 1);
    g = Vec{static_cast<float>(g.x * t), static_cast<float>(g.y * t), static_cast<float>(g.z * t)};
    const Vec w = {static_cast<float>(wind->x * t), static_cast<float>(wind->y * t),
                   static_cast<float>(wind->z * t)};
    const float k = static_cast<float>(kClothStiffness * t);
    const float damping = static_cast<float>(std::pow(kClothDamping, t));

#ifdef CLOTH_HAVE_AVX2
    const CpuPath path = CpuGetPath();
    if (path >= kCpuPathAvx512 && ClothStepGridAvx512(cloth, w, g, k, damping, t)) return;
    if (path == kCpuPathAvx2 && ClothStepGridAvx2(cloth, w, g, k, damping, t)) return;
#endif

    // 2. Springs and stretch limit in one sweep over the current positions: a correction
    //    made here is what the next (lower-numbered) link sees.
    if (CpuGetPath() != kCpuPathPlain) {
        // The fast path: every link after the horizontal ones as the plain sweep, then
        // the horizontal ones in turns (the sweep meets them last).
        const ClothRows grid = ClothHorizontalLinks(cloth);
        const int32_t horizontal = grid.rows * grid.perRow;
        for (int32_t l = cloth->linkCount - 1; l >= horizontal; --l)
            ClothLinkStep(cloth, &cloth->links[l], P, V, k);
        if (horizontal > 0) ClothHorizontalLinksInTurns(cloth, grid, P, V, k);
    } else {
        for (int32_t l = cloth->linkCount - 1; l >= 0; --l)
            ClothLinkStep(cloth, &cloth->links[l], P, V, k);
    }

    // 3. Wind: the component along each face normal, pushed in the wind's own direction,
    //    on front and back faces alike.
    //    A back face's normal is its front face's negated, which gives the same push:
    //    (-s) x (-n) is s x n exactly, since negation rounds like its operand. The fast
    //    path forms each front face's push once, ahead, for both copies.
    const int32_t half = model->faceCount / 2;
    const bool ahead = CpuGetPath() != kCpuPathPlain && half <= kClothScratchFaces;
    if (ahead) {
        for (int32_t i = 0; i < half; ++i) {
            const Vec n = model->faces[i].normal;
            clothScratch.strength[i] = VecDot(&n, &w);
            clothScratch.normals[i] = n;
        }
        ClothNormaliseMany(clothScratch.normals, half);
    }
    for (int32_t i = model->faceCount - 1; i >= 0; --i) {
        const ModelFace* face = &model->faces[i];
        Vec n = face->normal;
        float s;
        const int32_t front = i >= half ? i - half : i;
        const Vec& f = model->faces[front].normal;
        if (ahead && front < half &&
            (front == i ||
             (n.x == -f.x && n.y == -f.y && n.z == -f.z && std::signbit(n.x) != std::signbit(f.x) &&
              std::signbit(n.y) != std::signbit(f.y) && std::signbit(n.z) != std::signbit(f.z)))) {
            s = clothScratch.strength[front];
            n = clothScratch.normals[front];
        } else {
            s = VecDot(&n, &w);
            VecNormalise(&n);
        }
        for (int j = 0; j < 3; ++j) {
            Vec* v = &V[face->v[j]];
            v->x = static_cast<float>(v->x + static_cast<double>(s) * n.x);
            v->y = static_cast<float>(v->y + static_cast<double>(s) * n.y);
            v->z = static_cast<float>(v->z + static_cast<double>(s) * n.z);
        }
    }

    const int32_t nodes =
        model->vertexCount < cloth->nodeCount ? model->vertexCount : cloth->nodeCount;

    // 4. Gravity and 5. damping.
    for (int32_t i = 0; i < nodes; ++i) {
        Vec* v = &V[i];
        v->x = static_cast<float>(static_cast<double>(v->x) + g.x);
        v->y = static_cast<float>(static_cast<double>(v->y) + g.y);
        v->z = static_cast<float>(static_cast<double>(v->z) + g.z);
        v->x = static_cast<float>(static_cast<double>(v->x) * damping);
        v->y = static_cast<float>(static_cast<double>(v->y) * damping);
        v->z = static_cast<float>(static_cast<double>(v->z) * damping);
    }

    // 6. Fixed nodes lose whatever the springs, wind and gravity gave them.
    for (int32_t i = 0; cloth->fixedNodes && i < cloth->fixedCount; ++i) {
        const int32_t node = cloth->fixedNodes[i];
        if (node >= 0 && node < nodes) V[node] = Vec{0.0f, 0.0f, 0.0f};
    }

    // 7. Semi-implicit Euler: positions advance with the velocities just updated.
    for (int32_t i = 0; i < nodes; ++i) {
        P[i].x = static_cast<float>(P[i].x + t * V[i].x);
        P[i].y = static_cast<float>(P[i].y + t * V[i].y);
        P[i].z = static_cast<float>(P[i].z + t * V[i].z);
    }

    // 8. Normals for the next step's wind and for the renderer.
    ClothComputeNormals(model);
}
