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

#include "PLINT/src/Store.h"
#include "platform/posix/headless/HeadlessHost.h"
#include "saver/Saver.h"

namespace {

// The frame benchmark's picture: a 24-bit Union-Flag-like BMP, blue field, white and red
// diagonals, white cross with a red centre cross.
void WriteUkFlag(const std::string& path, int32_t w, int32_t h) {
    const int32_t pitch = (3 * w + 3) & ~3;
    std::vector<uint8_t> bits(static_cast<size_t>(pitch) * h, 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w - 0.5, v = (y + 0.5) / h - 0.5;
            const double d1 = std::abs(u * h - v * w) / std::sqrt(double(w) * w + double(h) * h);
            const double d2 = std::abs(u * h + v * w) / std::sqrt(double(w) * w + double(h) * h);
            uint32_t c = 0x012169;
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
    out.write(reinterpret_cast<const char*>(bits.data()),
              static_cast<std::streamsize>(bits.size()));
}

bool SetValue(const char* key, const char* name, const std::string* text, uint32_t number) {
    StoreKey* k = nullptr;
    if (!StoreCreate(StoreMachine, key, &k)) return false;
    const bool ok = text ? StoreSetString(k, name, text->c_str()) : StoreSetDword(k, name, number);
    StoreClose(k);
    return ok;
}

std::string benchRoot;

bool PrepareInstall(uint32_t moveState, uint32_t spinState) {
    if (benchRoot.empty()) {
        char name[] = "/tmp/wavory-scenes-XXXXXX";
        if (!mkdtemp(name)) return false;
        benchRoot = name;
        std::filesystem::create_directories(benchRoot + "/install/Flags");
        WriteUkFlag(benchRoot + "/install/Flags/uk.bmp", 256, 128);
        setenv("XDG_CONFIG_HOME", (benchRoot + "/config").c_str(), 1);
    }
    std::filesystem::remove_all(benchRoot + "/config");
    const std::string install = benchRoot + "/install/";
    const char* settings = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";
    return SetValue("SOFTWARE\\Tarnhollow\\Wavory", "InstallPath", &install, 0) &&
           SetValue(settings, "Move State", nullptr, moveState) &&
           SetValue(settings, "Spin State", nullptr, spinState);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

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
    if (!benchRoot.empty()) std::filesystem::remove_all(benchRoot);
    if (!ok) std::fprintf(stderr, "frame_scenes: a scene could not be set up\n");
    return ok ? 0 : 1;
}
