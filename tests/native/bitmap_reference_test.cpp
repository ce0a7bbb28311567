// BitmapLoad against an independent reader: files written by ImageMagick, and files of
// unusual layout written by this test, must load to exactly the 24-bit pixels that
// ImageMagick itself decodes from them. The files are made in a temporary folder at run
// time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "PLINT/src/Registry.h"
#include "tests/native/support/BmpFile.h"
#include "tests/support/ReportLines.h"

namespace {

namespace fs = std::filesystem;

const char* const kConvert = "/usr/bin/convert";

// Runs a command and returns what it printed, or fails the test.
bool RunCommand(const std::string& command, std::vector<uint8_t>* output) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    uint8_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output) output->insert(output->end(), buffer, buffer + got);
    return ::pclose(pipe) == 0;
}

struct HeaderFacts {
    uint32_t offBits, infoSize, colourCount;
    uint16_t depth;
};

HeaderFacts ReadHeader(const std::string& path) {
    HeaderFacts h = {0, 0, 0, 0};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    uint8_t b[54] = {0};
    if (f) {
        if (std::fread(b, 1, sizeof b, f) != sizeof b) std::memset(b, 0, sizeof b);
        std::fclose(f);
    }
    auto u32 = [&](int at) {
        return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
               uint32_t{b[at + 3]} << 24;
    };
    h.offBits = u32(10);
    h.infoSize = u32(14);
    h.depth = static_cast<uint16_t>(b[28] | b[29] << 8);
    h.colourCount = u32(46);
    return h;
}

class BitmapReference : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kConvert, X_OK) != 0)
            GTEST_SKIP() << "ImageMagick's " << kConvert
                         << " is not installed (Debian package imagemagick); the reference "
                            "comparison cannot run";
        folder_ =
            fs::temp_directory_path() / ("wavory-bmp-reference-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "config");
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        ASSERT_TRUE(InstallFolderLookup("Wavory"));
        // A 16-colour palette for the 4-bit files, so that even a one-pixel picture is
        // written with 4 bits rather than 1.
        ASSERT_TRUE(RunCommand(std::string(kConvert) + " -size 16x1 gradient:red-blue " +
                                   (folder_ / "pal16.png").string(),
                               nullptr));
    }
    void TearDown() override {
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }

    // Loads path with BitmapLoad and compares with ImageMagick's decoding, whose rows
    // run top-down while ours keep the file's bottom-up order.
    void ExpectSameAsImageMagick(const std::string& path, int32_t width, int32_t height) {
        std::vector<uint8_t> reference;
        ASSERT_TRUE(RunCommand(std::string(kConvert) + " " + path + " -depth 8 bgr:-", &reference));
        ASSERT_EQ(reference.size(), size_t{3} * width * height);
        ReportLines reports;
        Bitmap* b = BitmapLoad(path.c_str());
        ASSERT_NE(b, nullptr) << (reports.Raw().empty() ? "" : reports.Raw()[0]);
        EXPECT_EQ(b->width, width);
        EXPECT_EQ(b->height, height);
        EXPECT_EQ(b->depth, 24);
        int mismatches = 0;
        for (int32_t y = 0; y < height && mismatches < 5; ++y) {
            const uint8_t* ours = b->lines[height - 1 - y];
            const uint8_t* theirs = &reference[size_t{3} * width * y];
            for (int32_t i = 0; i < 3 * width; ++i)
                if (ours[i] != theirs[i] && ++mismatches <= 5)
                    ADD_FAILURE() << "row " << y << " (from the top) byte " << i << ": ours "
                                  << int{ours[i]} << ", ImageMagick " << int{theirs[i]};
        }
        BitmapFree(b);
    }

    fs::path folder_;
};

TEST_F(BitmapReference, FilesWrittenByImageMagick) {
    struct Kind {
        const char* name;
        const char* options;  // between the picture and the output name
        const char* format;   // "BMP3:" for the 40-byte header, "" for ImageMagick's default
        uint16_t depth;
    };
    const Kind kinds[] = {
        {"24-bit", "-type truecolor", "BMP3:", 24},
        {"24-bit V5 header", "-type truecolor", "", 24},
        {"8-bit", "+dither -remap netscape:", "BMP3:", 8},
        {"8-bit V5 header", "+dither -remap netscape:", "", 8},
        {"4-bit", "+dither -remap PAL16", "BMP3:", 4},
        {"4-bit V5 header", "+dither -remap PAL16", "", 4},
    };
    const int32_t heights[] = {1, 3, 5, 7, 9};
    for (const Kind& kind : kinds) {
        for (int32_t width = 1; width <= 9; ++width) {
            const int32_t height = heights[width % 5];
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
            const std::string path =
                (folder_ / (std::string("im") + std::to_string(kind.depth) + "_" +
                            (*kind.format ? "v3_" : "v5_") + std::to_string(width) + ".bmp"))
                    .string();
            std::string options = kind.options;
            const std::string marker = "PAL16";
            if (size_t at = options.find(marker); at != std::string::npos)
                options.replace(at, marker.size(), (folder_ / "pal16.png").string());
            ASSERT_TRUE(RunCommand(std::string(kConvert) + " -seed " + std::to_string(width) +
                                       " -size " + std::to_string(width) + "x" +
                                       std::to_string(height) + " plasma: " + options +
                                       " -compress none " + kind.format + path,
                                   nullptr));
            // The table is only worth its name if ImageMagick wrote what it says.
            const HeaderFacts h = ReadHeader(path);
            ASSERT_EQ(h.depth, kind.depth);
            ASSERT_EQ(h.infoSize, *kind.format ? 40u : 124u);
            ExpectSameAsImageMagick(path, width, height);
        }
    }
}

TEST_F(BitmapReference, LayoutsImageMagickDoesNotWrite) {
    // Short palettes and gaps before the pixels, which other tools write: ImageMagick
    // only reads these, and its reading is the reference.
    struct Case {
        const char* name;
        BmpFile file;
    };
    auto make = [](int32_t w, int32_t h, uint16_t depth, uint32_t entries, uint32_t infoSize,
                   uint32_t gap) {
        BmpFile f;
        f.width = w;
        f.height = h;
        f.depth = depth;
        f.paletteEntries = entries;
        f.colourCount = entries;
        f.infoSize = infoSize;
        f.gap = gap;
        return f;
    };
    const Case cases[] = {
        {"8-bit with a 16-colour palette", make(9, 5, 8, 16, 40, 0)},
        {"8-bit with a 16-colour palette and a gap", make(6, 3, 8, 16, 40, 12)},
        {"8-bit with 3 colours", make(5, 7, 8, 3, 40, 0)},
        {"4-bit with 5 colours", make(9, 3, 4, 5, 40, 0)},
        {"24-bit with a gap", make(7, 3, 24, 0, 40, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder_ / "layout.bmp").string();
        ASSERT_TRUE(BmpWriteFile(path, BmpBytes(c.file)));
        ExpectSameAsImageMagick(path, c.file.width, c.file.height);
    }
}

}  // namespace
