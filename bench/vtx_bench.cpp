// The per-frame point transform of a cloth's 256 vertices (a 16 x 16 grid).
#include <benchmark/benchmark.h>

#include <vector>

#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Vec.h"
#include "MOSAR/src/Vtx.h"

namespace {

// The timed loop reuses one matrix and one pair of buffers, so allocation and matrix building stay
// outside the measurement.
void BM_VtxTransform256(benchmark::State& state) {
    std::vector<Vec> src(256), dst(256);
    for (int i = 0; i < 256; ++i)
        src[i] = {static_cast<float>(i % 16) * 0.1f, static_cast<float>(i / 16) * 0.1f, 0.01f * i};
    Mat m, step;
    MatTranslate(&m, 1, 2, 3);
    MatConcat(&m, MatRotateX(&step, 0.3f));
    // Each MatRotate call fills step and hands it straight to MatConcat, so one scratch matrix
    // serves both turns.
    MatConcat(&m, MatRotateY(&step, 1.1f));
    for (auto _ : state) {
        VtxTransform(dst.data(), &m, src.data(), 256);
        // The two barriers make the results count as used, so the compiler cannot drop the
        // transform as dead work.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // One item is one point.
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_VtxTransform256);

void BM_VecTransform256(benchmark::State& state) {
    std::vector<Vec> src(256), dst(256);
    for (int i = 0; i < 256; ++i) src[i] = {0.5f, -0.25f, 1.0f * i};
    Mat m;
    MatRotateZ(&m, 0.7f);
    for (auto _ : state) {
        VecTransform(dst.data(), &m, src.data(), 256);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_VecTransform256);

}  // namespace
