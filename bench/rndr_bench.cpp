// The renderer's speed on the saver's real work: the 16 x 16 cloth drawn in mode 11
// (Gouraud-textured) into a frame of 960 x 960 (the box of a 1920-wide screen at the
// default scale) and of 1920 x 1920 (a 4K screen), face-on and turned 45 degrees about
// y. Each case also times, in the same run, a memset of as many bytes as the draw wrote
// pixel bytes, and reports the ratio: how far the fill is from the cost of merely
// storing its output. The plain and fast paths in turns in one run (BM_ClothDrawPaths).
// And the per-frame depth clear of the flag's grown extent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Light.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/Rndr.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Report.h"
#include "PLINT/src/Store.h"

namespace {

// A flag-sized 24-bit picture (the shipped flags' 1024 x 768) with detail everywhere,
// written where the install folder points, as the saver finds its flags; and the same
// picture in 128 colours, which the draw reads through its palette index as it reads a
// shipped (8-bit) flag.
std::string BenchImageFolder() {
    static std::string folder;
    if (!folder.empty()) return folder;
    folder = (std::filesystem::temp_directory_path() / "wavory-rndr-bench").string();
    std::filesystem::create_directories(folder);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    StoreKey* key = nullptr;
    if (StoreCreate(StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory", &key)) {
        StoreSetString(key, "InstallPath", (folder + "/").c_str());
        StoreClose(key);
    }
    InstallFolderLookup("Wavory");

    const int32_t width = 1024, height = 768, pitch = (width * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + static_cast<size_t>(pitch) * height, 0);
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<uint32_t>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (const uint8_t keep : {0xFF, 0xE0}) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = &file[54 + static_cast<size_t>(y) * pitch + 3 * x];
                p[0] = static_cast<uint8_t>((x * 7 + y) & keep);
                p[1] = static_cast<uint8_t>((y * 5 ^ x) & keep);
                p[2] = static_cast<uint8_t>((x / 16 + y / 16) % 2 ? 220 : 30);
            }
        FILE* out =
            std::fopen((folder + (keep == 0xFF ? "/bench.bmp" : "/bench128.bmp")).c_str(), "wb");
        if (out) {
            std::fwrite(file.data(), 1, file.size(), out);
            std::fclose(out);
        }
    }
    return folder;
}

// The saver's set-up for one frame size: light, cloth fitted into the box, mode 11.
struct BenchScene {
    Bitmap* frame = nullptr;
    Cloth* cloth = nullptr;
    int32_t box = 0;
    // The flag's extent with the saver's 2-pixel margin, grown by 40 and clipped.
    int32_t clearX = 0, clearY = 0, clearW = 0, clearH = 0;
    int64_t pixelsWritten = 0;

    bool Open(int32_t size, float turnY, RenderMode mode = 11, bool indexed = false) {
        BenchImageFolder();
        ReportSetPopups(false);
        box = size;
        if (!RndrInit()) return false;
        LightSetAmbient(0xC8C8C8);
        LightSetColour(0xB4B4B4);
        Vec light = {-1, -1, 1};
        VecNormalise(&light);
        LightSetDirection(&light);
        cloth = ClothCreate(16, 16, indexed ? "bench128.bmp" : "bench.bmp");
        frame = BitmapCreate(size, size, 24);
        if (!cloth || !frame) return false;
        // Where the processor has no AVX2 path there is no index: the case then draws
        // the 24-bit texels of the 128-colour picture.
        if (indexed) RndrIndexTexture(cloth->model->textures[0]);
        BitmapFill(frame, nullptr);
        RndrSetTarget(frame);
        Vec centre;
        float radius = 0;
        ModelGetCentre(cloth->model, &centre);
        ModelGetRadius(cloth->model, &centre, &radius);
        const float scale = static_cast<float>(size / 2 / (2.0 * radius));
        Mat view, turn;
        MatScale(&view, scale, scale, scale);
        RndrSetViewMatrix(&view);
        MatTranslate(&cloth->model->matrix, -centre.x, -centre.y, -centre.z);
        MatConcat(&cloth->model->matrix, MatRotateX(&turn, -1.5707963267948966f));
        MatConcat(&cloth->model->matrix, MatRotateY(&turn, turnY));
        RndrSetRenderMode(mode);

        // One draw into a cleared buffer tells the extent and how many pixels a frame
        // writes (every pixel the flag covers passes the test exactly once).
        RndrClearDepth(0, 0, size, size);
        ClothDraw(cloth);
        const Vec* v = RndrGetViewVertices();
        float minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
        for (int32_t i = 0; i < cloth->nodeCount; ++i) {
            minX = std::min(minX, v[i].x);
            maxX = std::max(maxX, v[i].x);
            minY = std::min(minY, v[i].y);
            maxY = std::max(maxY, v[i].y);
        }
        int32_t x0 = std::max(0, static_cast<int32_t>(minX) - 42);
        int32_t y0 = std::max(0, static_cast<int32_t>(minY) - 42);
        int32_t x1 = std::min(size - 1, static_cast<int32_t>(maxX) + 42);
        int32_t y1 = std::min(size - 1, static_cast<int32_t>(maxY) + 42);
        clearX = x0;
        clearY = y0;
        clearW = x1 - x0 + 1;
        clearH = y1 - y0 + 1;
        const float* depth = RndrGetInfo().depthBuffer;
        pixelsWritten = 0;
        for (int64_t i = 0; i < static_cast<int64_t>(size) * size; ++i)
            if (depth[i] != FLT_MAX) ++pixelsWritten;
        return true;
    }

    void Close() {
        RndrFree();
        ClothFree(cloth);
        BitmapFree(frame);
    }
};

// Seconds for one memset of bytes into the frame's pixels, the best of a few rounds.
double MemsetSeconds(uint8_t* buffer, size_t bytes) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const int repeats = 200;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i) {
            std::memset(buffer, i & 0xff, bytes);
            benchmark::ClobberMemory();
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / repeats);
    }
    return best;
}

void BM_ClothDraw(benchmark::State& state) {
    BenchScene scene;
    const int32_t size = static_cast<int32_t>(state.range(0));
    const float turn = static_cast<float>(state.range(1) * 3.14159265358979 / 180);
    const RenderMode mode = static_cast<RenderMode>(state.range(2));
    if (!scene.Open(size, turn, mode, state.range(3) != 0)) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    for (auto _ : state) {
        // The saver clears the depth of the grown extent before every draw; that cost is
        // measured on its own below.
        state.PauseTiming();
        RndrClearDepth(scene.clearX, scene.clearY, scene.clearW, scene.clearH);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ClothDraw(scene.cloth));
        benchmark::ClobberMemory();
    }
    const double pixels = static_cast<double>(scene.pixelsWritten);
    state.counters["pixels/frame"] = pixels;
    state.counters["pixels/s"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);

    // The same run: memset of the bytes the draw wrote, for the ratio.
    const double memsetSeconds =
        MemsetSeconds(scene.frame->bits, static_cast<size_t>(scene.pixelsWritten) * 3);
    state.counters["memset_us"] = memsetSeconds * 1e6;
    state.counters["ns/pixel"] = benchmark::Counter(
        pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["memset_ns/pixel"] = memsetSeconds / pixels * 1e9;
    scene.Close();
}
// Mode 11 is what the saver draws; modes 1 (flat colour) and 3 (plain texture) show
// what the texel fetch and the shade-table lookups add to the bare depth-tested fill.
// indexed 1: a picture of 128 colours, read through its palette index.
BENCHMARK(BM_ClothDraw)
    ->ArgNames({"frame", "turnY", "mode", "indexed"})
    ->Args({256, 0, 11, 0})
    ->Args({960, 0, 11, 0})
    ->Args({960, 45, 11, 0})
    ->Args({1920, 0, 11, 0})
    ->Args({1920, 45, 11, 0})
    ->Args({960, 0, 1, 0})
    ->Args({960, 0, 3, 0})
    ->Args({960, 0, 11, 1})
    ->Args({960, 45, 11, 1})
    ->Args({1920, 0, 11, 1})
    ->Unit(benchmark::kMicrosecond);

// The plain loops, the fastest path this processor has and the path below that one,
// frame for frame in turns in one run, so that a busy machine's drift falls on all alike:
// the medians of each, in ns per pixel written, and the fastest path's speed-up over the
// plain loops and over the path below it (which is the plain path itself where the
// processor has only one faster path).
void BM_ClothDrawPaths(benchmark::State& state) {
    BenchScene scene;
    const int32_t size = static_cast<int32_t>(state.range(0));
    const float turn = static_cast<float>(state.range(1) * 3.14159265358979 / 180);
    if (!scene.Open(size, turn, kRenderModeGouraudTextured, state.range(2) != 0)) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    const CpuPath before = CpuGetPath();
    const CpuPath best = CpuBestPath();
    const CpuPath below = best > kCpuPathPlain ? static_cast<CpuPath>(best - 1) : best;
    const CpuPath paths[3] = {kCpuPathPlain, below, best};
    std::vector<double> seconds[3];
    for (auto _ : state) {
        for (int p = 0; p < 3; ++p) {
            CpuSetPath(paths[p]);
            RndrClearDepth(scene.clearX, scene.clearY, scene.clearW, scene.clearH);
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(ClothDraw(scene.cloth));
            benchmark::ClobberMemory();
            const auto t1 = std::chrono::steady_clock::now();
            seconds[p].push_back(std::chrono::duration<double>(t1 - t0).count());
        }
    }
    CpuSetPath(before);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double pixels = static_cast<double>(scene.pixelsWritten);
    const double plain = median(seconds[0]) / pixels * 1e9,
                 next = median(seconds[1]) / pixels * 1e9, fast = median(seconds[2]) / pixels * 1e9;
    state.counters["plain_ns/pixel"] = plain;
    state.counters["below_ns/pixel"] = next;
    state.counters["fast_ns/pixel"] = fast;
    state.counters["fast_path"] = best;
    state.counters["speedup"] = fast > 0 ? plain / fast : 0;
    state.counters["speedup_over_below"] = fast > 0 ? next / fast : 0;
    scene.Close();
}
// indexed 1: the picture of 128 colours, read through its palette index as the saver
// reads its flags.
BENCHMARK(BM_ClothDrawPaths)
    ->ArgNames({"frame", "turnY", "indexed"})
    ->Args({960, 0, 0})
    ->Args({960, 45, 0})
    ->Args({1920, 0, 0})
    ->Args({1920, 45, 0})
    ->Args({960, 0, 1})
    ->Args({1920, 0, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_ClearDepthGrownExtent(benchmark::State& state) {
    BenchScene scene;
    const int32_t size = static_cast<int32_t>(state.range(0));
    if (!scene.Open(size, 0)) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    for (auto _ : state) {
        RndrClearDepth(scene.clearX, scene.clearY, scene.clearW, scene.clearH);
        benchmark::ClobberMemory();
    }
    const double area = static_cast<double>(scene.clearW) * scene.clearH;
    state.counters["pixels"] = area;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(area) *
                            4);
    state.counters["memset_us"] =
        MemsetSeconds(scene.frame->bits, static_cast<size_t>(area) * 4) * 1e6;
    scene.Close();
}
BENCHMARK(BM_ClearDepthGrownExtent)
    ->ArgName("frame")
    ->Arg(960)
    ->Arg(1920)
    ->Unit(benchmark::kMicrosecond);

// What the palette index adds to the saver's start: built once from the loaded flag
// (1024 x 768, 128 colours).
void BM_IndexTexture(benchmark::State& state) {
    BenchImageFolder();
    ReportSetPopups(false);
    Cloth* cloth = ClothCreate(16, 16, "bench128.bmp");
    if (!cloth) {
        state.SkipWithError("no cloth");
        return;
    }
    bool indexed = false;
    for (auto _ : state) {
        indexed = RndrIndexTexture(cloth->model->textures[0]);
        benchmark::DoNotOptimize(indexed);
    }
    state.counters["indexed"] = indexed;
    RndrForgetTextureIndex();
    ClothFree(cloth);
}
BENCHMARK(BM_IndexTexture)->Unit(benchmark::kMicrosecond);

}  // namespace
