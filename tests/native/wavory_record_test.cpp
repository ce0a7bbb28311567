// wavory --record on the headless host: deterministic files, --set for the run, the
// numbered sequence, the Desktop picture, and the errors a user meets.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/app/AppOptions.h"
#include "platform/posix/app/AppRun.h"
#include "tests/native/support/BmpWriter.h"
#include "tests/native/support/SaverTestEnv.h"

namespace {

// Runs recordings from argument lists as a user would type them and judges the exit status, the
// messages and the files left behind. Record parses the arguments, calls AppRecord and collects
// both output streams; the tests then look at the files through Bytes, as raw content, or
// PngPixel, as decoded colours. Bytes gives an empty string for a file that is missing as well as
// for an empty one, which the tests use to show that nothing was written. The settings store is
// shared state, renewed by the fixture before each test.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RecordResult {
    int status;
    std::string out, err;
};

// The list holds borrowed pointers, so a string whose c_str() is passed must outlive the call.
RecordResult Record(std::vector<const char*> args) {
    args.insert(args.begin(), "wavory");
    AppOptions o;
    std::string e;
    // A refused command line never reaches AppRecord: the result is status 2 with the parser's
    // message as err and nothing in out.
    if (!AppParseArgs(static_cast<int>(args.size()), args.data(), &o, &e)) return {2, "", e};
    // Temporary files stand in for stdout and stderr; they vanish when closed below.
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    RecordResult r;
    r.status = AppRecord(o, out, err);
    for (auto [f, s] : {std::pair<FILE*, std::string*>{out, &r.out}, {err, &r.err}}) {
        // After writing, the position is at the end of the file. Without going back to the start
        // the loop would read nothing.
        std::rewind(f);
        char b[512];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) s->append(b, n);
        std::fclose(f);
    }
    return r;
}

// RGB of pixel (x, y), y from the top.
std::vector<uint8_t> PngPixel(const std::string& path, int x, int y) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Failure gives an empty vector, which never equals a three-byte colour, so the comparison in
    // the test fails instead of reading outside the buffer.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    // Three bytes a pixel in packed rows. For (199, 149) in a 200x150 picture this is 3 * (149 *
    // 200 + 199) = 89997, the last three of 90000 bytes.
    const size_t at = 3 * (static_cast<size_t>(y) * image.width + x);
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// GoogleTest builds the fixture anew for each test, so a value one test stores, such as Background
// State, does not reach the next.
class WavoryRecord : public ::testing::Test {
protected:
    // The program's data folder is the build tree's (<exe>/../share/wavory); the store
    // is fresh, so the defaults apply.
    void SetUp() override { SaverTestFreshStore(); }
};

// 90 frames of 50 ms make 4.5 seconds, just past the Change Time of 4. With fewer or shorter
// frames the change would fall outside the run and go untested.
TEST_F(WavoryRecord, SameArgumentsWriteIdenticalFiles) {
    const std::string a = BmpTempPath("same-a.png"), b = BmpTempPath("same-b.png"),
                      c = BmpTempPath("other.png");
    // Spin, travel and a change within the run, so the whole core takes part.
    const char* common[] = {"--frames",   "90",           "--size", "320x240",
                            "--frame-ms", "50",           "--set",  "Move State=1",
                            "--set",      "Spin State=4", "--set",  "Change Time=4"};
    // The returned vector points into file, which is taken by reference; this works because a, b
    // and c live until the end of the test.
    auto args = [&](const std::string& file, const char* seed) {
        std::vector<const char*> v = {"--record", file.c_str(), "--seed", seed};
        v.insert(v.end(), std::begin(common), std::end(common));
        return v;
    };
    RecordResult r1 = Record(args(a, "11")), r2 = Record(args(b, "11")), r3 = Record(args(c, "12"));
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_EQ(r2.status, 0) << r2.err;
    ASSERT_EQ(r3.status, 0) << r3.err;
    EXPECT_NE(r1.out.find("90 frames of 320x240 at 50 ms, seed 11"), std::string::npos) << r1.out;
    EXPECT_FALSE(Bytes(a).empty());
    EXPECT_EQ(Bytes(a), Bytes(b));
    // Equality alone would also hold if the seed were ignored, so a third run with seed 12 has to
    // differ.
    EXPECT_NE(Bytes(a), Bytes(c)) << "another seed, another picture";
}

TEST_F(WavoryRecord, SetOverridesTheStoredSettingsForTheRunOnly) {
    // The stored value is 1 and the run asks for 0, so a black corner can only come from the
    // override.
    ASSERT_TRUE(SaverTestStoreNumber("Background State", 1));
    const std::string black = BmpTempPath("black.png");
    RecordResult r = Record({"--record", black.c_str(), "--frames", "3", "--size", "200x150",
                             "--seed", "1", "--set", "Background State=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngPixel(black, 0, 0), (std::vector<uint8_t>{0, 0, 0}));
    // Starts outside the valid states 0 to 2, so a value that was never filled in cannot pass for
    // the stored one.
    uint32_t stored = 9;
    ASSERT_TRUE(SaverTestQueryNumber("Background State", &stored));
    EXPECT_EQ(stored, 1u) << "the store keeps its value";

    // Without the override the stored Desktop shows the given desktop picture.
    const std::string desk = BmpTempPath("desk.bmp"), shown = BmpTempPath("desk.png");
    // The colour is given as 0xRRGGBB: 0x336699 must come back as red 0x33, green 0x66, blue 0x99.
    ASSERT_TRUE(BmpWrite24Solid(desk, 20, 10, 0x336699));
    r = Record({"--record", shown.c_str(), "--frames", "3", "--size", "200x150", "--seed", "1",
                "--desktop", desk.c_str()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngPixel(shown, 0, 0), (std::vector<uint8_t>{0x33, 0x66, 0x99}));
    // The opposite corner as well, since the 20x10 picture is much smaller than the 200x150 frame
    // and has to reach its far end.
    EXPECT_EQ(PngPixel(shown, 199, 149), (std::vector<uint8_t>{0x33, 0x66, 0x99}));
}

TEST_F(WavoryRecord, NumberedNamesWriteEveryFrame) {
    const std::string pattern = BmpTempPath("seq-%03d.png");
    RecordResult r =
        Record({"--record", pattern.c_str(), "--frames", "4", "--size", "64x48", "--seed", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Numbers start at 0, so four frames end with seq-003.png; the check after the loop makes sure
    // that no fifth file appears.
    for (int k = 0; k < 4; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "seq-%03d.png", k);
        EXPECT_FALSE(Bytes(BmpTempPath(name)).empty()) << name;
    }
    EXPECT_TRUE(Bytes(BmpTempPath("seq-004.png")).empty());
}

TEST_F(WavoryRecord, ErrorsAreOneLineAndLeaveNothing) {
    const std::string notBmp = BmpTempPath("junk.bmp");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // first run reads it.
    std::ofstream(notBmp) << "not a bitmap";
    const std::string out = BmpTempPath("never.png");
    struct Case {
        std::vector<const char*> args;
        // 2 stands for a command line the parser refuses, 1 for a run that was accepted and then
        // failed on a folder or a picture. "Move Speed=0" is therefore a 2, while a flag image
        // that cannot be loaded is a 1.
        int status;
        const char* message;
    } cases[] = {
        {{"--record", "/nonexistent-folder/x.png"},
         1,
         "the folder '/nonexistent-folder' does not exist"},
        {{"--record", out.c_str(), "--desktop", "/nonexistent.bmp"},
         1,
         "cannot read the desktop picture"},
        {{"--record", out.c_str(), "--desktop", notBmp.c_str()},
         1,
         "is not a picture wavory can load"},
        {{"--record", out.c_str(), "--set", "Flag Random=0", "--set",
          "Flag Image=/nonexistent/f.bmp"},
         1,
         "cannot load the flag image '/nonexistent/f.bmp'"},
        {{"--record", out.c_str(), "--set", "Background State=2", "--set",
          "Bitmap File=/nonexistent/bg.bmp"},
         1,
         "cannot load the background image '/nonexistent/bg.bmp': the file does not exist"},
        {{"--record", out.c_str(), "--set", "Flag Image="}, 2, "\"Flag Image\" cannot be empty"},
        {{"--record", out.c_str(), "--set", "Move Speed=0"},
         2,
         "\"Move Speed\" must be from 1 to 50, not 0"},
        {{"--record", out.c_str(), "--set", "Speed=1"}, 2, "unknown setting 'Speed'"},
        {{"--record", "x.bmp"}, 2, "--record writes .png, .gif, .mp4 or .webm files"},
    };
    for (const Case& c : cases) {
        RecordResult r = Record(c.args);
        EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // At most one line end, not exactly one: err may hold the parser's bare message, which
        // need not end with a newline.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The failing cases that name a PNG in the temporary folder share this one path, so a single
    // check after the loop covers them together.
    EXPECT_TRUE(Bytes(out).empty()) << "no file after a failed run";
}

}  // namespace
