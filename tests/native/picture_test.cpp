// The picture loader: every kind of file a user hangs (BMP of every common kind, PNG,
// JPEG) decodes to the 24-bit pixels it shows in a viewer, chosen by content; bad files
// are refused from their header with the reason a user is told, never read whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Mem.h"
#include "tests/fixtures/PictureFixtures.h"
#include "tests/support/ReportLines.h"

namespace fs = std::filesystem;

namespace {

const std::string kWhere = "MOSAR/src/Bitmap : ";

class PictureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new fs::path(fs::temp_directory_path() /
                               ("wavory-picture-test-" + std::to_string(::getpid())));
        fs::create_directories(*folder_ / "config");
        ::setenv("XDG_CONFIG_HOME", (*folder_ / "config").c_str(), 1);
        ASSERT_TRUE(InstallFolderLookup("Wavory"));
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*folder_, ignored);
        delete folder_;
    }
    static std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = (*folder_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::string Bytes(const PictureFixture& f) {
        return std::string(reinterpret_cast<const char*>(f.bytes), f.size);
    }
    static const PictureFixture& Fixture(const std::string& name) {
        for (const PictureFixture& f : kPictureFixtures)
            if (name == f.name) return f;
        ADD_FAILURE() << name;
        return kPictureFixtures[0];
    }
    static fs::path* folder_;
};

fs::path* PictureTest::folder_ = nullptr;

// The largest channel difference between a bitmap and the expected pixels (rows top
// first); -1 when the sizes or the record's shape differ.
int MaxDifference(const Bitmap* b, const PictureFixture& f) {
    if (!b || b->depth != 24 || b->width != f.width || b->height != f.height || b->palette)
        return -1;
    int most = 0;
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* row = b->lines[f.height - 1 - y];
        for (int32_t i = 0; i < 3 * f.width; ++i) {
            const int d = std::abs(row[i] - f.expected[3 * f.width * y + i]);
            if (d > most) most = d;
        }
        for (int32_t i = 3 * f.width; i < b->pitch; ++i)
            if (row[i] != 0) return -1;  // padding is defined
    }
    return most;
}

}  // namespace

TEST_F(PictureTest, EveryKindDecodesToThePixelsAViewerShows) {
    for (const PictureFixture& f : kPictureFixtures) {
        SCOPED_TRACE(f.name);
        const long live = MemLiveCount();
        ReportLines reports;
        // A name that says nothing of the kind: the content decides.
        Bitmap* b = BitmapLoadPicture(Write(std::string(f.name) + ".picture", Bytes(f)).c_str());
        // The Linux decoder is the one the expected JPEG pixels were decoded with.
        EXPECT_EQ(MaxDifference(b, f), 0);
        EXPECT_STREQ(BitmapFailure(), "");
        BitmapFree(b);
        Bitmap* same = BitmapDecodePicture(f.bytes, f.size, f.name);
        EXPECT_EQ(MaxDifference(same, f), 0);
        BitmapFree(same);
        EXPECT_TRUE(reports.Lines().empty());
        EXPECT_EQ(MemLiveCount(), live);
    }
}

TEST_F(PictureTest, BadFilesAreRefusedWithTheirReason) {
    const std::string png = Bytes(Fixture("rgba.png"));
    const std::string jpeg = Bytes(Fixture("baseline.jpg"));
    std::string crc = png;
    crc[45] ^= 0x40;  // inside the IDAT chunk, so its check sum fails
    // A PNG claiming a picture 8192 pixels square (within the limits) from 33 bytes:
    // deflate cannot make 268 MB of rows from them.
    std::string bomb = png.substr(0, 33);
    bomb[16] = 0, bomb[17] = 0, bomb[18] = 0x20, bomb[19] = 0;
    bomb[20] = 0, bomb[21] = 0, bomb[22] = 0x20, bomb[23] = 0;
    std::string wide = bomb;
    wide[18] = 0x40, wide[19] = 1;  // 16385 x 8192
    std::string deepBmp = std::string(Bytes(Fixture("depth1.bmp")));
    deepBmp[28] = 2;  // a 2-bit bitmap: no such depth in practice
    const std::string rle4 = [&] {
        std::string b = Bytes(Fixture("rle8.bmp"));
        b[28] = 4, b[30] = 1;  // 4 bits with RLE8 compression: refused by the BMP reader
        return b;
    }();

    const fs::path dir = *folder_ / "a folder.png";
    fs::create_directories(dir);
    const std::string fifo = (*folder_ / "fifo.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::string report;  // without the place
        std::string reason;
    };
    const std::vector<Case> cases = {
        {Write("empty.png", ""), "File is empty: %s", "an empty file"},
        {Write("notes.jpg", "not a picture at all"), "File is not a picture Wavory can read: %s",
         "not a picture Wavory can read (a BMP, PNG or JPEG file)"},
        {Write("cut.png", png.substr(0, 60)), "Picture file is truncated: %s", "truncated"},
        {Write("crc.png", crc), "Picture file is corrupt: %s", "corrupt"},
        {Write("bomb.png", bomb), "Picture file is truncated: %s", "truncated"},
        {Write("wide.png", wide), "Picture of 16385 x 8192 pixels is too large: %s",
         "too large (Wavory reads pictures of at most 16384 pixels on a side and 64 megapixels)"},
        {Write("cut.jpg", jpeg.substr(0, jpeg.size() / 2)), "Picture file is truncated: %s",
         "truncated"},
        {Write("header.jpg", jpeg.substr(0, 30)), "Picture file is truncated: %s", "truncated"},
        {Write("deep.bmp", deepBmp), "MOSAR does not support 2-bit bitmap depths: %s",
         "a 2-bit bitmap; Wavory reads 1-, 4-, 8-, 16-, 24- and 32-bit ones"},
        {Write("rle.bmp", rle4), "MOSAR does not support compressed bitmaps: %s",
         "a compressed bitmap of a kind Wavory does not read"},
        {Write("cut.bmp", Bytes(Fixture("alpha32.bmp")).substr(0, 150)),
         "Failed to read bitmap bits: %s", "truncated"},
        {dir.string(), "Failed to open file: %s", "a folder, not a picture file"},
        {fifo, "Failed to open file: %s", "not a regular file"},
        {"/dev/zero", "Failed to open file: %s", "not a regular file"},
        {(*folder_ / "missing.png").string(), "Failed to validate file: %s", "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const long live = MemLiveCount();
        ReportLines reports;
        EXPECT_EQ(BitmapLoadPicture(c.path.c_str()), nullptr);
        std::string report = c.report;
        report.replace(report.find("%s"), 2, c.path);
        EXPECT_EQ(reports.Lines(), std::vector<std::string>{kWhere + report});
        EXPECT_EQ(BitmapFailure(), c.reason);
        EXPECT_EQ(MemLiveCount(), live);
    }
}

TEST_F(PictureTest, AHugeFileIsJudgedByItsHeaderAlone) {
    // Sparse files: a 4.8 GB BMP claiming a picture the record cannot hold, and a 1 GB
    // one claiming more pixel bytes than it holds. Neither is read: not one allocation is
    // made for it.
    struct Case {
        uint64_t fileSize;
        int32_t width, height;
        std::string report;
    };
    const Case cases[] = {
        {4800ull * 1000 * 1000, 40000, 40000, "Bitmap of 40000 x 40000 pixels is too large: %s"},
        {1000ull * 1000 * 1000, 20000, 20000, "Failed to read bitmap bits: %s"},
    };
    for (const Case& c : cases) {
        const std::string path = (*folder_ / "sparse.bmp").string();
        {
            std::string header(54, '\0');
            header[0] = 'B', header[1] = 'M', header[10] = 54, header[14] = 40;
            for (int i = 0; i < 4; ++i) {
                header[18 + i] = static_cast<char>(c.width >> (8 * i));
                header[22 + i] = static_cast<char>(c.height >> (8 * i));
            }
            header[26] = 1, header[28] = 24;
            std::ofstream(path, std::ios::binary).write(header.data(), 54);
        }
        fs::resize_file(path, c.fileSize);
        std::string report = c.report;
        report.replace(report.find("%s"), 2, path);
        for (auto load : {BitmapLoad, BitmapLoadPicture}) {
            ReportLines reports;
            const long calls = MemCallCount();
            EXPECT_EQ(load(path.c_str()), nullptr);
            EXPECT_EQ(MemCallCount(), calls);
            EXPECT_EQ(reports.Lines(), std::vector<std::string>{kWhere + report});
        }
        fs::remove(path);
    }
}

TEST_F(PictureTest, EveryAllocationFailureIsReportedAndCleanedUp) {
    // PNG's decoder allocates through the same allocator; JPEG's library keeps its own,
    // so there the pixels, the bitmap and the file's bytes are what can fail.
    for (const char* name :
         {"interlaced.png", "palette2.png", "portrait.jpg", "rle8.bmp", "alpha32.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = Write(name, Bytes(Fixture(name)));
        for (long n = 1;; ++n) {
            ASSERT_LT(n, 200);
            const long live = MemLiveCount();
            ReportLines reports;
            MemFailAt(n);
            Bitmap* b = BitmapLoadPicture(path.c_str());
            MemFailAt(0);
            if (b) {
                BitmapFree(b);
                EXPECT_EQ(MemLiveCount(), live);
                break;
            }
            EXPECT_EQ(reports.Warned(), std::vector<std::string>{"Out of Memory!"});
            EXPECT_STREQ(BitmapFailure(), "not enough memory");
            EXPECT_EQ(MemLiveCount(), live);
        }
    }
}

TEST_F(PictureTest, TheBmpReaderKeepsItsFilesAndMessages) {
    // A 24-bit bottom-up file cut inside its pixels: the same report from both loaders.
    std::string bottomUp = Bytes(Fixture("topdown24.bmp"));
    bottomUp[25] = 0, bottomUp[24] = 0, bottomUp[23] = 0, bottomUp[22] = 3;  // height +3
    const std::string cutBottomUp = Write("cut24b.bmp", bottomUp.substr(0, 80));
    for (auto load : {BitmapLoad, BitmapLoadPicture}) {
        ReportLines reports;
        EXPECT_EQ(load(cutBottomUp.c_str()), nullptr);
        EXPECT_EQ(reports.Lines(),
                  std::vector<std::string>{kWhere + "Failed to read bitmap bits: " + cutBottomUp});
    }
    // The plain BMP reader still takes only its own files.
    ReportLines reports;
    EXPECT_EQ(BitmapLoad(Write("rgba.png", Bytes(Fixture("rgba.png"))).c_str()), nullptr);
    EXPECT_EQ(reports.Lines(),
              std::vector<std::string>{kWhere + "File is not a valid windows bitmap: " +
                                       (*folder_ / "rgba.png").string()});
}
