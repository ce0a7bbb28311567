// Cost of the cloth: one dynamics step for the saver's 16 x 16 grid and two larger ones
// (so the growth with grid size shows), and building the saver's cloth from a picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Mat.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Report.h"
#include "tests/native/support/BmpWriter.h"

static const std::string& Picture() {
    static const std::string path = [] {
        const std::string p = BmpTempPath("bench256x128.bmp");
        BmpWrite24(p, 256, 128, [](int32_t x, int32_t y) {
            return static_cast<uint32_t>((x * 0x010203 + y * 0x030201) & 0xFFFFFF);
        });
        return p;
    }();
    return path;
}

// The saver's set-up: pole ends fixed, the sheet turned upright, its wind; the sheet
// is run in for a while so the step works on a waving flag, not on a flat one at rest.
static void BM_ClothStep(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    if (!BmpTempFolderAsInstall()) {
        state.SkipWithError("no install folder");
        return;
    }
    Cloth* cloth = ClothCreate(n, n, Picture().c_str());
    if (!cloth) {
        state.SkipWithError("ClothCreate failed");
        return;
    }
    cloth->fixedNodes = static_cast<int32_t*>(MemAlloc(2 * sizeof(int32_t)));
    cloth->fixedNodes[0] = 0;
    cloth->fixedNodes[1] = (n - 1) * n;
    cloth->fixedCount = 2;
    MatRotateX(&cloth->model->matrix, -1.57079637f);
    const Vec wind = {0.6f, 0.0f, -0.01f};
    for (int i = 0; i < 200; ++i) ClothStep(cloth, &wind, 1.0f);

    for (auto _ : state) {
        ClothStep(cloth, &wind, 1.0f);
        benchmark::ClobberMemory();
    }
    state.counters["links"] = cloth->linkCount;
    state.counters["faces"] = cloth->model->faceCount;
    // Seconds per link per step: iterations x links, inverted, is time per link.
    state.counters["per_link"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * cloth->linkCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ClothFree(cloth);
}
BENCHMARK(BM_ClothStep)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// The plain loops, the fastest path and the path below it in turns, step for step, on
// three copies of the saver's run-in cloth (the paths give the same positions, so the
// copies stay alike): the median microseconds of each, and the fastest path's speed-up
// over the plain loops and over the path below it.
static void BM_ClothStepPaths(benchmark::State& state) {
    if (!BmpTempFolderAsInstall()) {
        state.SkipWithError("no install folder");
        return;
    }
    Cloth* cloths[3] = {};
    const Vec wind = {0.6f, 0.0f, -0.01f};
    for (Cloth*& cloth : cloths) {
        cloth = ClothCreate(16, 16, Picture().c_str());
        if (!cloth) {
            state.SkipWithError("ClothCreate failed");
            return;
        }
        cloth->fixedNodes = static_cast<int32_t*>(MemAlloc(2 * sizeof(int32_t)));
        cloth->fixedNodes[0] = 0;
        cloth->fixedNodes[1] = 15 * 16;
        cloth->fixedCount = 2;
        MatRotateX(&cloth->model->matrix, -1.57079637f);
        for (int i = 0; i < 200; ++i) ClothStep(cloth, &wind, 1.0f);
    }
    const CpuPath before = CpuGetPath();
    const CpuPath best = CpuBestPath();
    const CpuPath below = best > kCpuPathPlain ? static_cast<CpuPath>(best - 1) : best;
    const CpuPath paths[3] = {kCpuPathPlain, below, best};
    std::vector<double> us[3];
    for (auto _ : state) {
        for (int p = 0; p < 3; ++p) {
            CpuSetPath(paths[p]);
            const auto t0 = std::chrono::steady_clock::now();
            ClothStep(cloths[p], &wind, 1.0f);
            benchmark::ClobberMemory();
            const auto t1 = std::chrono::steady_clock::now();
            us[p].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    CpuSetPath(before);
    for (std::vector<double>& v : us) std::sort(v.begin(), v.end());
    const double plain = us[0][us[0].size() / 2], next = us[1][us[1].size() / 2],
                 fast = us[2][us[2].size() / 2];
    state.counters["plain_us"] = plain;
    state.counters["below_us"] = next;
    state.counters["fast_us"] = fast;
    state.counters["speedup"] = fast > 0 ? plain / fast : 0;
    state.counters["speedup_over_below"] = fast > 0 ? next / fast : 0;
    for (Cloth* cloth : cloths) ClothFree(cloth);
}
BENCHMARK(BM_ClothStepPaths)->Unit(benchmark::kMicrosecond);

// The saver's cloth from a 256 x 128 picture: reading and converting the file, the
// model with its faces and normals, the links.
static void BM_ClothCreate(benchmark::State& state) {
    if (!BmpTempFolderAsInstall()) {
        state.SkipWithError("no install folder");
        return;
    }
    ReportSetPopups(false);
    const std::string& path = Picture();
    for (auto _ : state) {
        Cloth* cloth = ClothCreate(16, 16, path.c_str());
        if (!cloth) {
            state.SkipWithError("ClothCreate failed");
            break;
        }
        ClothFree(cloth);
    }
}
BENCHMARK(BM_ClothCreate)->Unit(benchmark::kMicrosecond);
