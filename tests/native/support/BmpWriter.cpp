/*
 * Builds each 24-bit bitmap whole in memory before writing it to disk, and owns the one temporary
 * folder that the process's test files go into. Pixels come from a callback, so the solid-colour
 * writer just hands a constant callback to the general one. The folder is made when its path is
 * first asked for and removed at exit; the path helper and the install set-up both reach it
 * through that accessor.
 */
#include "tests/native/support/BmpWriter.h"

#include <stdlib.h>  // setenv

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"

// Emits the low byte first whatever the host's byte order: 54 in four bytes goes out as 36 00 00
// 00 in hex.
static void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool BmpWrite24(const std::string& path, int32_t width, int32_t height, const BmpPixelFn& pixel) {
    if (width < 0 || height < 0) return false;
    // Rounds the row up to a multiple of 4: width 5 gives 15 bytes, so pitch 16 and one pad byte;
    // width 4 gives 12 and none.
    const uint32_t pitch = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t imageSize = pitch * static_cast<uint32_t>(height);
    const uint32_t offset = 14 + 40;

    std::vector<uint8_t> out;
    out.reserve(offset + imageSize);
    out.push_back('B');
    out.push_back('M');
    PutLE(out, offset + imageSize, 4);
    PutLE(out, 0, 4);
    PutLE(out, offset, 4);
    PutLE(out, 40, 4);
    PutLE(out, static_cast<uint32_t>(width), 4);
    PutLE(out, static_cast<uint32_t>(height), 4);
    PutLE(out, 1, 2);   // planes
    PutLE(out, 24, 2);  // bits per pixel
    PutLE(out, 0, 4);   // BI_RGB
    PutLE(out, imageSize, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    // A positive height in the header means bottom row first, so y counts up and the callback's
    // rows need no flipping.
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(c >> 8));
            out.push_back(static_cast<uint8_t>(c >> 16));
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < pitch; ++pad) out.push_back(0);
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // The result is kept so that the file is closed even after a short write; fclose can fail too,
    // when it flushes buffered bytes.
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}

bool BmpWrite24Solid(const std::string& path, int32_t width, int32_t height, uint32_t colour) {
    return BmpWrite24(path, width, height, [colour](int32_t, int32_t) { return colour; });
}

namespace {

struct TempFolder {
    std::string path;
    TempFolder() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[40];
            std::snprintf(name, sizeof name, "wavory-test-%016llx",
                          static_cast<unsigned long long>(random()));
            std::error_code error;
            // False for a name that already exists as well as for an error, so another process's
            // folder is not taken over; the next attempt draws a new name.
            if (std::filesystem::create_directory(base / name, error)) {
                path = (base / name).string();
                return;
            }
        }
        std::fprintf(stderr, "BmpWriter: cannot create a temporary folder in %s\n",
                     base.string().c_str());
        std::abort();
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

}  // namespace

const std::string& BmpTempFolder() {
    static TempFolder folder;
    return folder.path;
}

std::string BmpTempPath(const std::string& name) {
    return (std::filesystem::path(BmpTempFolder()) / name).string();
}

bool BmpTempFolderAsInstall() {
    // Runs once: later calls return the first result, even a failure, and do not set
    // XDG_CONFIG_HOME again.
    static const bool done = [] {
        const std::string config = BmpTempPath("config");
        std::error_code error;
        std::filesystem::create_directory(config, error);
        if (setenv("XDG_CONFIG_HOME", config.c_str(), 1) != 0) return false;
        StoreKey* key = nullptr;
        if (!StoreCreate(StoreMachine, "SOFTWARE\\Tarnhollow\\WavoryTest", &key)) return false;
        const std::string folder = BmpTempFolder() + kPathSep;
        const bool set = StoreSetString(key, "InstallPath", folder.c_str());
        StoreClose(key);
        return set && InstallFolderLookup("WavoryTest") && InstallFolderGet() == folder;
    }();
    return done;
}
