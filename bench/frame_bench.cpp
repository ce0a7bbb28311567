// Whole saver frames (motion, composition, copies to the window) on the headless host
// at 1920 x 1080 and 3840 x 2160, against a memcpy of the bytes the frame really touches
// (background restore, depth clear, window copies), measured in the same run.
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
#include <vector>

#include "PLINT/src/Store.h"
#include "platform/posix/headless/HeadlessHost.h"
#include "saver/Saver.h"

namespace {

// A 24-bit bottom-up BMP of a Union-Flag-like picture: blue field, white and red
// diagonals, white cross with a red centre cross.
void WriteUkFlag(const std::string& path, int32_t w, int32_t h) {
    const int32_t pitch = (3 * w + 3) & ~3;
    std::vector<uint8_t> bits(static_cast<size_t>(pitch) * h, 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w - 0.5, v = (y + 0.5) / h - 0.5;  // -0.5 .. 0.5
            const double d1 = std::abs(u * h - v * w) / std::sqrt(double(w) * w + double(h) * h);
            const double d2 = std::abs(u * h + v * w) / std::sqrt(double(w) * w + double(h) * h);
            uint32_t c = 0x012169;  // blue
            if (std::min(d1, d2) < 0.1) c = 0xFFFFFF;
            if (std::min(d1, d2) < 0.035) c = 0xC8102E;
            if (std::abs(u) < 0.1 || std::abs(v) < 0.16) c = 0xFFFFFF;
            if (std::abs(u) < 0.06 || std::abs(v) < 0.1) c = 0xC8102E;
            uint8_t* p = &bits[static_cast<size_t>(y) * pitch + 3 * x];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    }
    const uint32_t imageSize = static_cast<uint32_t>(bits.size()), offset = 54;
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) { std::memcpy(header + at, &v, 4); };
    put32(2, offset + imageSize);
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    header[26] = 1;
    header[28] = 24;
    put32(34, imageSize);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(bits.data()), static_cast<std::streamsize>(bits.size()));
}

bool SetValue(const char* key, const char* name, const std::string* text, uint32_t number) {
    StoreKey* k = nullptr;
    if (!StoreCreate(StoreMachine, key, &k)) return false;
    const bool ok = text ? StoreSetString(k, name, text->c_str()) : StoreSetDword(k, name, number);
    StoreClose(k);
    return ok;
}

// A private store and install folder holding Flags/uk.bmp; settings at their defaults
// except the move and spin states.
bool PrepareInstall(uint32_t moveState, uint32_t spinState) {
    static std::string root;
    if (root.empty()) {
        char name[] = "/tmp/wavory-bench-XXXXXX";
        if (!mkdtemp(name)) return false;
        root = name;
        std::filesystem::create_directories(root + "/install/Flags");
        // WAVORY_BENCH_FLAG names another picture to stand as the flag (the bundled
        // Flags/uk.bmp, to weigh its size); by default a 256 x 128 one drawn here.
        if (const char* flag = std::getenv("WAVORY_BENCH_FLAG")) {
            std::filesystem::copy_file(flag, root + "/install/Flags/uk.bmp");
        } else {
            WriteUkFlag(root + "/install/Flags/uk.bmp", 256, 128);
        }
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        std::atexit([] { std::filesystem::remove_all(root); });
    }
    std::filesystem::remove_all(root + "/config");
    const std::string install = root + "/install/";
    const char* settings = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";
    return SetValue("SOFTWARE\\Tarnhollow\\Wavory", "InstallPath", &install, 0) &&
           SetValue(settings, "Move State", nullptr, moveState) &&
           SetValue(settings, "Spin State", nullptr, spinState);
}

int64_t Area(const Rect& r) {
    if (r.right < r.left || r.bottom < r.top) return 0;
    return int64_t(r.right - r.left + 1) * (r.bottom - r.top + 1);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void FrameBench(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const bool moving = state.range(2) != 0;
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
        Rect dirty = {s->extent.left - 40, s->extent.top - 40, s->extent.right + 40, s->extent.bottom + 40};
        dirty.left = std::max(dirty.left, 0);
        dirty.top = std::max(dirty.top, 0);
        dirty.right = std::min(dirty.right, s->boxSize - 1);
        dirty.bottom = std::min(dirty.bottom, s->boxSize - 1);
        host.now += 16;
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

// Arguments: width, height, moving (0: the defaults, standing flag; 1: Reflect + Tumble).
BENCHMARK(FrameBench)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
