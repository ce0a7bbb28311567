// BenchSaver: the saver on the headless host as the frame and peer benchmarks run it: a
// private settings store and install folder holding a Union-Flag-like Flags/uk.bmp
// (256 x 128), settings at their defaults except the move and spin states, and the
// median and area helpers they report with.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "PLINT/src/Store.h"

namespace benchsaver {

// A 24-bit bottom-up BMP of a Union-Flag-like picture: blue field, white and red
// diagonals, white cross with a red centre cross.
inline void WriteUkFlag(const std::string& path, int32_t w, int32_t h) {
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
    out.write(reinterpret_cast<const char*>(bits.data()),
              static_cast<std::streamsize>(bits.size()));
}

inline bool SetValue(const char* key, const char* name, const std::string* text, uint32_t number) {
    StoreKey* k = nullptr;
    if (!StoreCreate(StoreMachine, key, &k)) return false;
    const bool ok = text ? StoreSetString(k, name, text->c_str()) : StoreSetDword(k, name, number);
    StoreClose(k);
    return ok;
}

// A private store and install folder holding Flags/uk.bmp; settings at their defaults
// except the move and spin states.
inline bool PrepareInstall(uint32_t moveState, uint32_t spinState) {
    static std::string root;
    if (root.empty()) {
        char name[] = "/tmp/wavory-bench-XXXXXX";
        if (!mkdtemp(name)) return false;
        root = name;
        std::filesystem::create_directories(root + "/install/Flags");
        // WAVORY_BENCH_FLAG names another picture to stand as the flag (the bundled
        // Flags/uk.bmp); by default one drawn here at the shipped flags' 1024 x 768, since
        // a picture that fits the caches would hide what a frame costs with a real flag.
        if (const char* flag = std::getenv("WAVORY_BENCH_FLAG")) {
            std::filesystem::copy_file(flag, root + "/install/Flags/uk.bmp");
        } else {
            WriteUkFlag(root + "/install/Flags/uk.bmp", 1024, 768);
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

inline int64_t Area(const Rect& r) {
    if (r.right < r.left || r.bottom < r.top) return 0;
    return int64_t(r.right - r.left + 1) * (r.bottom - r.top + 1);
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace benchsaver
