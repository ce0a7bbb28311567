// The picture loader on Windows, where PNG and JPEG go through the Windows Imaging
// Component: the same files as the native table decode to the same pixels (PNG and BMP
// exactly; JPEG within each fixture's bound, the Linux decoder's pixels being the
// reference), and bad files are refused with the same reasons.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "MOSAR/src/Bitmap.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Report.h"
#include "tests/fixtures/PictureFixtures.h"
#include "tests/win32/support/PlintWin32.h"

namespace {

const std::string kKeyName = "WavoryPictureTest" + std::to_string(GetCurrentProcessId());

void Quiet(const char*) {}

int MaxDifference(const Bitmap* b, const PictureFixture& f) {
    if (!b || b->depth != 24 || b->width != f.width || b->height != f.height) return -1;
    int most = 0;
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* row = b->lines[f.height - 1 - y];
        for (int32_t i = 0; i < 3 * f.width; ++i) {
            const int d = std::abs(row[i] - f.expected[3 * f.width * y + i]);
            if (d > most) most = d;
        }
    }
    return most;
}

class PictureDecode : public ::testing::Test {
protected:
    void SetUp() override {
        ReportSetSink(Quiet);
        // Absolute names resolve as given once a lookup has been made.
        ASSERT_TRUE(InstallFolderLookup(kKeyName.c_str()));
    }
    void TearDown() override { ReportSetSink(nullptr); }
    PlintSavedKey saved_{"SOFTWARE\\Tarnhollow\\" + kKeyName};
    PlintTempFolder files_;
};

}  // namespace

TEST_F(PictureDecode, TheNativeTableDecodesAlikeThroughWic) {
    for (const PictureFixture& f : kPictureFixtures) {
        SCOPED_TRACE(f.name);
        const std::string path = files_ / (std::string(f.name) + ".picture");
        ASSERT_TRUE(
            PlintWriteFile(path, std::string(reinterpret_cast<const char*>(f.bytes), f.size)));
        const long live = MemLiveCount();
        Bitmap* b = BitmapLoadPicture(path.c_str());
        const int difference = MaxDifference(b, f);
        std::printf("%-16s largest channel difference from the Linux decoder: %d\n", f.name,
                    difference);
        EXPECT_GE(difference, 0) << BitmapFailure();
        EXPECT_LE(difference, f.bound);
        BitmapFree(b);
        EXPECT_EQ(MemLiveCount(), live);
    }
}

TEST_F(PictureDecode, BadFilesGiveTheSameReasons) {
    const PictureFixture* png = nullptr;
    const PictureFixture* jpeg = nullptr;
    for (const PictureFixture& f : kPictureFixtures) {
        if (std::string(f.name) == "rgba.png") png = &f;
        if (std::string(f.name) == "baseline.jpg") jpeg = &f;
    }
    ASSERT_TRUE(png && jpeg);
    const std::string pngBytes(reinterpret_cast<const char*>(png->bytes), png->size);
    const std::string jpegBytes(reinterpret_cast<const char*>(jpeg->bytes), jpeg->size);
    std::string crc = pngBytes;
    crc[45] ^= 0x40;
    struct Case {
        std::string name, bytes, reason;
    };
    const Case cases[] = {
        {"empty.png", "", "an empty file"},
        {"notes.jpg", "not a picture at all",
         "not a picture Wavory can read (a BMP, PNG or JPEG file)"},
        {"cut.png", pngBytes.substr(0, 60), "truncated"},
        {"cut.jpg", jpegBytes.substr(0, 30), "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files_ / c.name;
        ASSERT_TRUE(PlintWriteFile(path, c.bytes));
        const long live = MemLiveCount();
        EXPECT_EQ(BitmapLoadPicture(path.c_str()), nullptr);
        EXPECT_EQ(std::string(BitmapFailure()), c.reason);
        EXPECT_EQ(MemLiveCount(), live);
    }
    // Damaged data: refused, whichever of the two words WIC's answer maps to.
    const std::string path = files_ / "crc.png";
    ASSERT_TRUE(PlintWriteFile(path, crc));
    EXPECT_EQ(BitmapLoadPicture(path.c_str()), nullptr);
    EXPECT_NE(std::string(BitmapFailure()), "");
    const std::string folder = files_ / "folder.png";
    CreateDirectoryA(folder.c_str(), nullptr);
    EXPECT_EQ(BitmapLoadPicture(folder.c_str()), nullptr);
    EXPECT_EQ(std::string(BitmapFailure()), "a folder, not a picture file");
}
