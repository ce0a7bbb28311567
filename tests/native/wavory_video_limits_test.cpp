// What a recording's format can hold: GIF frame times and ffmpeg's picture size, checked
// before any frame is run.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/app/AppOutput.h"

namespace {

// Runs tables of inputs through the app's output helpers, so each limit is pinned by values on
// both sides of it and no video is written.
TEST(WavoryVideo, GifFramesLastWholeCentisecondsOfAtLeastTwo) {
    // Times round up, not to the nearest: 21 ms is 2.1 centiseconds and must give 3, while 1 ms is
    // lifted to the floor of 2.
    struct Case {
        uint32_t frameMs;
        int delayCs;
    } cases[] = {{1, 2}, {16, 2}, {20, 2}, {21, 3}, {30, 3}, {40, 4}, {1000, 100}, {60000, 6000}};
    for (const Case& c : cases)
        EXPECT_EQ(AppGifDelayCs(c.frameMs), c.delayCs) << c.frameMs << " ms";
}

TEST(WavoryVideo, PictureSizesBeyondFfmpegAreRefusedBeforeTheRun) {
    // The limit depends on both sides together and on the format: 16384x16 passes as webm where
    // 16384x16384 fails, and 16255 square passes as gif but not as mp4.
    struct Case {
        const char* file;
        int32_t width, height;
        bool fits;
    } cases[] = {
        {"v.mp4", 1920, 1080, true},     {"v.mp4", 16384, 16384, false},
        {"v.webm", 16384, 16384, false}, {"v.gif", 16384, 16384, false},
        {"v.gif", 16255, 16255, true},   {"v.mp4", 16255, 16255, false},
        {"v.mp4", 16254, 16254, true},   {"v.webm", 16384, 16, true},
        {"v.png", 16384, 16384, true},   {"v-%03d.png", 16384, 16384, true},
    };
    for (const Case& c : cases) {
        AppOutputName name;
        std::string error;
        // The size check needs the parsed name, so a failed parse ends the test here.
        ASSERT_TRUE(AppOutputParse(c.file, &name, &error)) << error;
        EXPECT_EQ(AppOutputCheckSize(name, c.width, c.height, &error), c.fits)
            << c.file << " " << c.width << "x" << c.height;
        if (!c.fits) {
            // The text is matched too, so a refusal for some other reason doesn't pass.
            EXPECT_NE(error.find("larger than ffmpeg takes"), std::string::npos) << error;
        }
    }
}

}  // namespace
