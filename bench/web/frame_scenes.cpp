// The frame benchmark's scenes (bench/frame_bench.cpp: 1920 x 1080 and 3840 x 2160, the
// standing flag of the defaults and Reflect + Tumble) as a plain program, built natively
// and as WebAssembly for Node from this one source, so that wasm-vs-native.sh compares
// the same frames of the same code in one run.
//
// Prints one line per scene: "scene <w>x<h> <still|moving> frame_us <median> frames <n>".
// Usage: frame_scenes [measured frames per scene, default 300]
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

#include "bench/BenchSaver.h"
#include "platform/posix/headless/HeadlessHost.h"
#include "saver/Saver.h"

namespace {

using benchsaver::Median;
using benchsaver::PrepareInstall;

bool RunScene(int32_t w, int32_t h, bool moving, int frames) {
    if (!PrepareInstall(moving ? 1 : 0, moving ? 4 : 0)) return false;
    HeadlessHost host;
    HeadlessConfig config{};
    config.windowWidth = config.desktopWidth = w;
    config.windowHeight = config.desktopHeight = h;
    if (!HeadlessInit(&host, &config)) return false;
    host.now = 1000;
    if (!HeadlessCreateSaver(&host)) {
        HeadlessRelease(&host);
        return false;
    }
    // Let the cloth settle into its waving before measuring, as the frame benchmark does.
    for (int i = 0; i < 120; ++i) {
        host.now += 16;
        HeadlessStep(&host);
    }
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        host.now += 16;
        const auto t0 = std::chrono::steady_clock::now();
        HeadlessStep(&host);
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::printf("scene %dx%d %s frame_us %.1f frames %d\n", w, h, moving ? "moving" : "still",
                Median(times), frames);
    std::fflush(stdout);
    HeadlessRelease(&host);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    bool ok = RunScene(1920, 1080, false, frames) && RunScene(1920, 1080, true, frames) &&
              RunScene(3840, 2160, false, frames) && RunScene(3840, 2160, true, frames);
    if (!ok) std::fprintf(stderr, "frame_scenes: a scene could not be set up\n");
    return ok ? 0 : 1;
}
