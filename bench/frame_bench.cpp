// Whole saver frames (motion, composition, copies to the window) on the headless host
// at 1920 x 1080, 3840 x 2160 and 7680 x 4320, against a memcpy of the bytes the frame
// really touches (background restore, depth clear, window copies), measured in the same
// run.
//
// A live saver draws one frame every 16 ms, and in between the machine's other work
// evicts the frame's buffers from the caches: a paced frame costs well over twice an
// unpaced one. The cold rows reproduce that: before each frame (and each memcpy of the
// reference) a buffer twice the size of the last-level cache is written, outside the
// timing. The paced rows sleep 16 ms instead, as the live loop does between frames:
// what they lose against the warm rows is what the machine takes from the process over
// that time (on a shared virtual machine, most of its caches). The spinning row waits the
// same 16 ms in a busy loop that touches almost no memory: where it loses as much as the
// sleeping row, the loss comes with the time between frames, not with sleeping or waking.
//
// Counters: frame_us and memcpy_us are medians over the frames of one run; ratio is
// their quotient; touched_MB the median bytes a frame touches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSaver.h"
#include "platform/posix/headless/HeadlessHost.h"
#include "saver/Saver.h"

namespace {

using benchsaver::Area;
using benchsaver::Median;
using benchsaver::PrepareInstall;

void FrameBench(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)),
                  h = static_cast<int32_t>(state.range(1));
    const bool moving = state.range(2) != 0;
    // 0: warm, one frame after another; 1: caches evicted by a 64 MB write; 2: a 16 ms
    // sleep, as between live frames; 3: 16 ms of spinning on the clock.
    const int64_t before = state.range(3);
    std::vector<uint8_t> evictor(before == 1 ? size_t{64} << 20 : 0);
    auto betweenFrames = [&] {
        constexpr auto kFramePeriod = std::chrono::milliseconds(16);
        if (before == 2) std::this_thread::sleep_for(kFramePeriod);
        if (before == 3) {
            const auto until = std::chrono::steady_clock::now() + kFramePeriod;
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        if (evictor.empty()) return;
        std::memset(evictor.data(), static_cast<int>(evictor[1] + 1), evictor.size());
        benchmark::ClobberMemory();
    };
    if (!PrepareInstall(moving ? 1 : 0, moving ? 4 : 0)) {
        state.SkipWithError("cannot prepare the settings store");
        return;
    }
    HeadlessHost host;
    HeadlessConfig config{};
    config.windowWidth = config.desktopWidth = w;
    config.windowHeight = config.desktopHeight = h;
    if (!HeadlessInit(&host, &config)) {
        state.SkipWithError("headless host");
        return;
    }
    host.now = 1000;
    if (!HeadlessCreateSaver(&host)) {
        state.SkipWithError("saver creation failed");
        HeadlessRelease(&host);
        return;
    }
    const SaverState* s = SaverGet();
    // Let the cloth settle into its waving before measuring.
    for (int i = 0; i < 120; ++i) {
        host.now += 16;
        HeadlessStep(&host);
    }

    std::vector<double> frameTimes, touched;
    for (auto _ : state) {
        Rect dirty = {s->extent.left - 40, s->extent.top - 40, s->extent.right + 40,
                      s->extent.bottom + 40};
        dirty.left = std::max(dirty.left, 0);
        dirty.top = std::max(dirty.top, 0);
        dirty.right = std::min(dirty.right, s->boxSize - 1);
        dirty.bottom = std::min(dirty.bottom, s->boxSize - 1);
        host.now += 16;
        state.PauseTiming();
        betweenFrames();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        HeadlessStep(&host);
        const auto t1 = std::chrono::steady_clock::now();
        frameTimes.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        int64_t copies = 0;
        for (const Rect& r : host.shown) copies += Area(r);
        for (const Rect& r : host.copied) copies += Area(r);
        // Restore 3 bytes and depth clear 4 bytes per dirty pixel; 3 per window pixel.
        touched.push_back(double(Area(dirty) * 7 + copies * 3));
    }

    // The same bytes by memcpy, frame by frame, between buffers as large as the saver's.
    const size_t most = static_cast<size_t>(*std::max_element(touched.begin(), touched.end()));
    std::vector<uint8_t> from(most, 1), to(most, 0);
    std::vector<double> copyTimes;
    for (double bytes : touched) {
        betweenFrames();
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), static_cast<size_t>(bytes));
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        copyTimes.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    benchmark::DoNotOptimize(to.data());
    const double frameUs = Median(frameTimes), copyUs = Median(copyTimes);
    state.counters["frame_us"] = frameUs;
    state.counters["memcpy_us"] = copyUs;
    state.counters["ratio"] = copyUs > 0 ? frameUs / copyUs : 0;
    state.counters["touched_MB"] = Median(touched) / 1e6;
    state.counters["box"] = s->boxSize;
    HeadlessRelease(&host);
}

}  // namespace

// Arguments: width, height, moving (0: the defaults, standing flag; 1: Reflect + Tumble),
// before each frame (0: nothing, 1: caches evicted, 2: a 16 ms sleep, 3: 16 ms spinning).
BENCHMARK(FrameBench)
    ->Args({1920, 1080, 0, 0})
    ->Args({1920, 1080, 1, 0})
    ->Args({3840, 2160, 0, 0})
    ->Args({3840, 2160, 1, 0})
    ->Args({7680, 4320, 0, 0})
    ->Args({7680, 4320, 1, 0})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
// Each cold frame waits for a 64 MB write, each paced or spinning one for 16 ms: a fixed
// count keeps the run short.
BENCHMARK(FrameBench)
    ->Args({1920, 1080, 0, 1})
    ->Args({1920, 1080, 1, 1})
    ->Args({3840, 2160, 0, 1})
    ->Args({1920, 1080, 0, 2})
    ->Args({1920, 1080, 1, 2})
    ->Args({1920, 1080, 0, 3})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
