// Recording outputs: numbered names (checked, filled in without a format string), the
// PNG writer read back with libpng, and the messages for outputs that cannot work.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "platform/posix/app/AppOutput.h"
#include "tests/native/support/BmpWriter.h"

namespace {

// Follows an output name from the command line to files on disk and checks both the results and
// the refusals. The name tests feed tables to AppOutputParse and, for accepted names, ask
// AppOutputFrameName for the file of one frame. The PNG test writes a small bitmap with
// AppPngWrite and decodes it with libpng through ReadPng, so the writer is not judged by its own
// code. The last tests use a missing folder and a PATH without ffmpeg, and look for the reason in
// the error string.
TEST(WavoryOutput, NamesAndTheirNumbers) {
    struct Case {
        const char* name;
        AppOutputKind kind;
        // The frame number put into the name. Names without %d ignore it, so "last.png" with 7
        // stays "last.png", while "f-%04d.png" with 12 gives "f-0012.png" and "%4d" pads with
        // spaces. "a%%b.png" counts as a single PNG, yet its doubled percent still becomes one.
        int64_t k;
        const char* file;
    } cases[] = {
        {"last.png", AppOutputPng, 7, "last.png"},
        {"LAST.PNG", AppOutputPng, 7, "LAST.PNG"},
        {"f-%d.png", AppOutputPngSequence, 12, "f-12.png"},
        {"f-%04d.png", AppOutputPngSequence, 12, "f-0012.png"},
        {"f-%4d.png", AppOutputPngSequence, 12, "f-  12.png"},
        {"dir/%d-x.png", AppOutputPngSequence, 0, "dir/0-x.png"},
        {"100%%-%03d.png", AppOutputPngSequence, 5, "100%-005.png"},
        {"a%%b.png", AppOutputPng, 3, "a%b.png"},
        {"film.mp4", AppOutputVideo, 0, "film.mp4"},
        {"film.GIF", AppOutputVideo, 0, "film.GIF"},
        {"film.webm", AppOutputVideo, 0, "film.webm"},
    };
    for (const Case& c : cases) {
        AppOutputName n;
        std::string e;
        // ASSERT ends the test here, because the kind and the frame name have no meaning for a
        // name that did not parse.
        ASSERT_TRUE(AppOutputParse(c.name, &n, &e)) << c.name << ": " << e;
        EXPECT_EQ(n.kind, c.kind) << c.name;
        EXPECT_EQ(AppOutputFrameName(n, c.k), c.file) << c.name;
    }
}

TEST(WavoryOutput, NamesRefused) {
    // A table of near misses: "%123d" fails on its width alone, and "f%" is refused for its
    // missing extension rather than for the stray percent sign.
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"f-%s.png", "not %d"},
        {"f-%n.png", "not %d"},
        {"f-%x.png", "not %d"},
        {"f-%.png", "not %d"},
        {"f-%-5d.png", "not %d"},
        {"f-%123d.png", "not %d"},
        {"%d-%d.png", "more than one %d"},
        {"f-%ld.png", "not %d"},
        {"f.jpg", "writes .png, .gif, .mp4"},
        {"noext", "writes .png"},
        {".png", "needs a file name"},
        {"f-%d.gif", "is for .png files"},
        {"f%", "writes .png"},
        {"f-%d%.png", "not %d"},
    };
    for (const Case& c : cases) {
        AppOutputName n;
        std::string e;
        EXPECT_FALSE(AppOutputParse(c.name, &n, &e)) << c.name;
        EXPECT_NE(e.find(c.message), std::string::npos) << c.name << ": " << e;
    }
}

// Reads a PNG back as top-down RGB rows.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
    // libpng's simplified API needs the structure zeroed and the version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set after the header is read, since that step fills in the file's own format. Asking for RGB
    // here makes the finishing call convert, and PNG_IMAGE_SIZE depends on it: 5 by 3 pixels give
    // 45 bytes.
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    // A row stride of 0 means rows packed without padding, top row first, which the index
    // arithmetic in the test relies on.
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

TEST(WavoryOutput, PngHoldsTheBitmapTopRowFirstInRgb) {
    // Odd width: rows carry padding in the bitmap, none in the PNG.
    Bitmap* b = BitmapCreate(5, 3, 24);
    ASSERT_NE(b, nullptr);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = b->lines[y] + 3 * x;          // row 0 is the bottom row
            // Blue depends on x alone and green on y alone, so swapped channels or flipped rows
            // show up. Pixel x=4, y=2 holds 40, 102, 206.
            p[0] = static_cast<uint8_t>(10 * x);       // blue
            p[1] = static_cast<uint8_t>(100 + y);      // green
            p[2] = static_cast<uint8_t>(200 + x + y);  // red
        }
    }
    const std::string path = BmpTempPath("written.png");
    std::string e;
    ASSERT_TRUE(AppPngWrite(path.c_str(), b, &e)) << e;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadPng(path, &w, &h, &rgb));
    ASSERT_EQ(w, 5);
    ASSERT_EQ(h, 3);
    for (int row = 0; row < 3; ++row) {
        const int y = 2 - row;  // the PNG's top row is the bitmap's last
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = &rgb[3 * (row * 5 + x)];
            EXPECT_EQ(p[0], 200 + x + y);
            EXPECT_EQ(p[1], 100 + y);
            EXPECT_EQ(p[2], 10 * x);
        }
    }
    // The same picture gives the same bytes: no time stamp.
    const std::string again = BmpTempPath("written-again.png");
    ASSERT_TRUE(AppPngWrite(again.c_str(), b, &e)) << e;
    FILE* f1 = std::fopen(path.c_str(), "rb");
    FILE* f2 = std::fopen(again.c_str(), "rb");
    std::vector<char> a(1 << 16), c(1 << 16);
    const size_t n1 = std::fread(a.data(), 1, a.size(), f1),
                 n2 = std::fread(c.data(), 1, c.size(), f2);
    std::fclose(f1);
    std::fclose(f2);
    // Built with explicit lengths, so zero bytes inside the PNG take part in the comparison and a
    // difference in size also fails.
    EXPECT_EQ(std::string(a.data(), n1), std::string(c.data(), n2));
    BitmapFree(b);
}

TEST(WavoryOutput, UnwritableOutputsAreToldBeforeAnything) {
    std::string e;
    EXPECT_FALSE(AppOutputWritable("/nonexistent-folder/out.png", &e));
    EXPECT_NE(e.find("the folder '/nonexistent-folder' does not exist"), std::string::npos) << e;
    EXPECT_FALSE(AppOutputWritable(BmpTempFolder(), &e));
    EXPECT_NE(e.find("it is a folder"), std::string::npos) << e;
    EXPECT_TRUE(AppOutputWritable(BmpTempPath("fresh.png"), &e)) << e;
    EXPECT_EQ(std::fopen(BmpTempPath("fresh.png").c_str(), "rb"), nullptr)
        << "the check creates nothing";

    Bitmap* b = BitmapCreate(2, 2, 24);
    // The writer must report the bad folder by itself, without AppOutputWritable having been asked
    // first.
    EXPECT_FALSE(AppPngWrite("/nonexistent-folder/out.png", b, &e));
    EXPECT_NE(e.find("cannot write '/nonexistent-folder/out.png'"), std::string::npos) << e;
    BitmapFree(b);
}

TEST(WavoryOutput, VideoWithoutFfmpegSaysSo) {
    const char* old = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string saved = old ? old : "";
    setenv("PATH", BmpTempFolder().c_str(), 1);  // a folder without ffmpeg
    AppVideo video;
    std::string e;
    // EXPECT and not ASSERT: the test must go on to the next line, or later tests in this process
    // would run with the changed PATH.
    EXPECT_FALSE(AppVideoStart(&video, BmpTempPath("v.mp4"), "mp4", 8, 8, 16, &e));
    setenv("PATH", saved.c_str(), 1);
    EXPECT_NE(e.find("needs ffmpeg, which is not installed"), std::string::npos) << e;
}

}  // namespace
