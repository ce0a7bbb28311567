// Backgrounds and the random choice of images, on real files and the headless host.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "PLINT/src/Path.h"
#include "saver/Background.h"
#include "saver/Rand.h"
#include "saver/Saver.h"
#include "saver/Settings.h"
#include "tests/native/support/SaverTestEnv.h"

namespace {

// Checks what the saver paints behind the flag, and how it picks and changes image files, against
// real files in a fresh install folder and a headless host. A Backgrounds test stores settings
// first, then creates a run, which reads them, and last inspects the shared state behind
// SaverGet() and SettingsGet() or the host's surface. Image changes are driven by posting the
// change timer's event and running a further frame. The RandomFile tests call RandomFileInFolder
// directly and depend on the random sequence that their set-up seeds.
class Backgrounds : public ::testing::Test {
protected:
    std::string install;
    void SetUp() override {
        install = SaverTestFreshInstall();
        ASSERT_TRUE(SaverTestStoreText("Flag Image",
                                       SaverTestWriteImage(install + "Flags/f.bmp", 32, 20, 3)));
        // Random choice is off, so that the flag is known to be f.bmp; tests of the change timer
        // store 1 here.
        ASSERT_TRUE(SaverTestStoreNumber("Flag Random", 0));
        // State 2 shows the file in "Bitmap File", 1 shows the desktop and 0 leaves the background
        // black.
        ASSERT_TRUE(SaverTestStoreNumber("Background State", 2));
    }
    static uint32_t BackgroundAt(int32_t col, int32_t rowFromBottom) {
        // Row 0 is the bottom row and a pixel is stored blue, green, red. The result is 0xRRGGBB,
        // the form SaverTestPattern's values are compared in: bytes 1, 2, 3 give 0x030201.
        const uint8_t* p = SaverGet()->background->lines[rowFromBottom] + 3 * col;
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
};

TEST_F(Backgrounds, NoneAndMissingImagesAreBlack) {
    struct Case {
        uint32_t state;
        std::string file;
    } cases[] = {{0, ""}, {2, ""}, {2, "/no/such/file.bmp"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(SaverTestStoreNumber("Background State", c.state));
        ASSERT_TRUE(SaverTestStoreText("Bitmap File", c.file));
        SaverTestRun run;
        ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(64, 48)));
        const Bitmap* b = SaverGet()->background;
        for (int32_t i = 0; i < b->bitsSize; ++i)
            ASSERT_EQ(b->bits[i], 0) << c.state << " " << c.file;
        // No frame has been drawn yet, so the window must equal the background byte for byte,
        // without a flag on it.
        EXPECT_EQ(run.host.surface.bits, std::vector<uint8_t>(b->bits, b->bits + b->bitsSize));
    }
}

TEST_F(Backgrounds, TiledAndCentredOnTheFullScreen) {
    struct Case {
        int32_t iw, ih, tile;
        // Centring halves the space left over: (1024 - 100) / 2 = 462 and (768 - 50) / 2 = 359.
        // For the larger image it is negative, (1024 - 2000) / 2 = -488 and (768 - 2000) / 2 =
        // -616, so the image is cropped equally on both sides.
        int32_t dx, dy;  // where image pixel (0, 0) lands, rows from the bottom
    } cases[] = {{100, 50, 1, 0, 0}, {100, 50, 0, 462, 359}, {2000, 2000, 0, -488, -616}};
    for (const Case& c : cases) {
        const std::string file =
            SaverTestWriteImage(install + "Back/" + std::to_string(c.iw) + ".bmp", c.iw, c.ih, 5);
        ASSERT_TRUE(SaverTestStoreText("Bitmap File", file));
        ASSERT_TRUE(SaverTestStoreNumber("Bitmap Tile", c.tile));
        SaverTestRun run;
        ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(1024, 768)));
        for (int32_t y = 0; y < 768; y += 7) {
            for (int32_t x = 0; x < 1024; x += 5) {
                int32_t ix = x - c.dx, iy = y - c.dy;
                // The remainder needs no correction for negative values, because the tiled case
                // starts at 0, 0.
                if (c.tile) {
                    ix %= c.iw;
                    iy %= c.ih;
                }
                // The small centred image leaves a black border. The 2000-pixel image covers the
                // whole window, which shows its columns 488 to 1511 and rows 616 to 1383.
                const bool covered = ix >= 0 && iy >= 0 && ix < c.iw && iy < c.ih;
                const uint32_t want = covered ? SaverTestPattern(ix, iy, 5) : 0;
                ASSERT_EQ(BackgroundAt(x, y), want)
                    << c.iw << " tile " << c.tile << " at " << x << ", " << y;
            }
        }
    }
}

TEST_F(Backgrounds, PreviewShrinksImagesByTheDisplayScale) {
    const std::string file = SaverTestWriteImage(install + "Back/b.bmp", 100, 50, 5);
    ASSERT_TRUE(SaverTestStoreText("Bitmap File", file));
    SaverTestRun run;
    // A 152-pixel window stands for a 1024-pixel screen. That width ratio shrinks both sides of
    // the image: 100 * 152 / 1024 = 14.84 and 50 * 152 / 1024 = 7.42.
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(152, 112, 1024, 768)));
    // Tiles of trunc(14.84) + 1 = 15 by trunc(7.42) + 1 = 8 pixels: the tile corners
    // repeat the image's corner pixel.
    for (int32_t ty = 0; ty < 112; ty += 8) {
        for (int32_t tx = 0; tx < 152; tx += 15) {
            EXPECT_EQ(BackgroundAt(tx, ty), SaverTestPattern(0, 0, 5)) << tx << ", " << ty;
        }
    }
    // Column 14 is the last of the first tile. It must differ from the corner, or a background of
    // one colour would pass, and must match column 29, the last of the second tile.
    EXPECT_NE(BackgroundAt(14, 0), SaverTestPattern(0, 0, 5));
    EXPECT_EQ(BackgroundAt(14, 0), BackgroundAt(15 + 14, 0));
}

TEST_F(Backgrounds, DesktopIsCopiedOrShrunk) {
    ASSERT_TRUE(SaverTestStoreNumber("Background State", 1));
    {
        SaverTestRun run;
        ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(200, 100)));
        // The window's own area of the screen, 1:1.
        EXPECT_EQ(run.host.surface.bits, run.host.desktop.bits);
        const Bitmap* b = SaverGet()->background;
        EXPECT_EQ(std::vector<uint8_t>(b->bits, b->bits + b->bitsSize), run.host.desktop.bits);
    }
    {
        SaverTestRun run;
        ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(100, 75, 400, 300)));
        // The whole desktop in the preview: its corners appear in the preview's corners.
        const Bitmap* desk = &run.host.desktop.bitmap;
        const Bitmap* surf = &run.host.surface.bitmap;
        EXPECT_EQ(0, std::memcmp(HeadlessPixel(surf, 0, 0), HeadlessPixel(desk, 0, 0), 3));
        // The scale is 4 to 1, so preview pixel (99, 74) comes from desktop pixel (99 * 4, 74 * 4)
        // = (396, 296), the first of its 4 by 4 block.
        EXPECT_EQ(0, std::memcmp(HeadlessPixel(surf, 99, 74), HeadlessPixel(desk, 396, 296), 3));
    }
}

class RandomFile : public ::testing::Test {
protected:
    std::string folder;
    // Goes in as the old pick to avoid and comes out as the new one, so repeated calls chain.
    char result[kPathMax] = {0};
    void SetUp() override {
        SaverTestFreshStore();
        folder = SaverTestFreshInstall() + "pick";
        std::filesystem::create_directories(folder);
        // The fixed seed makes the draws repeatable; the tests that count draws rely on it.
        SaverRandSeed(1);
    }
    void Touch(const std::string& name) { SaverTestWriteImage(folder + "/" + name, 2, 2, 0); }
};

TEST_F(RandomFile, NoMatchLeavesTheResultAlone) {
    Touch("notes.txt");
    std::strcpy(result, "keep");
    EXPECT_FALSE(RandomFileInFolder(folder.c_str(), "*.bmp", result));
    EXPECT_FALSE(RandomFileInFolder((folder + "/absent").c_str(), "*.bmp", result));
    EXPECT_STREQ(result, "keep");
}

TEST_F(RandomFile, OneMatchIsPickedWithoutADraw) {
    Touch("Only.BMP");  // the pattern matches without regard to case
    Touch("other.txt");
    // The old pick is the sole match here, and it must be returned again instead of refused.
    std::strcpy(result, (folder + "/Only.BMP").c_str());
    ASSERT_TRUE(RandomFileInFolder(folder.c_str(), "*.bmp", result));
    EXPECT_EQ(std::string(result), folder + "/Only.BMP");
    // 41 is the first number after seed 1; a draw inside the call would have used it up.
    EXPECT_EQ(SaverRand(), 41) << "no draw was taken";
}

TEST_F(RandomFile, SeveralMatchesAvoidTheOldPickWithoutRegardToCase) {
    for (const char* n : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}) Touch(n);
    std::set<std::string> seen;
    std::strcpy(result, (folder + "/A.BMP").c_str());  // the same file as a.bmp, by case
    for (int i = 0; i < 200; ++i) {
        std::string before = result;
        ASSERT_TRUE(RandomFileInFolder(folder.c_str(), "*.bmp", result));
        EXPECT_FALSE(strcasecmp(result, before.c_str()) == 0) << result;
        seen.insert(result);
    }
    // All four turn up, a.bmp included: it is barred from the first pick alone and is free again
    // once another file is the old pick.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(RandomFile, GivesUpAfterAThousandAttempts) {
    // Two files whose names differ only in case: every pick equals the old one.
    Touch("x.bmp");
    // This needs a file system that tells the two names apart.
    Touch("X.bmp");
    std::strcpy(result, (folder + "/x.BMP").c_str());
    ASSERT_TRUE(RandomFileInFolder(folder.c_str(), "*.bmp", result));
    EXPECT_TRUE(strcasecmp(result, (folder + "/x.bmp").c_str()) == 0);
    // Exactly 1000 draws were taken.
    const int32_t next = SaverRand();
    // Replays the sequence from the set-up's seed: after 1000 draws the next number must be the
    // one taken above.
    SaverRandSeed(1);
    for (int i = 0; i < 1000; ++i) SaverRand();
    EXPECT_EQ(next, SaverRand());
}

TEST_F(Backgrounds, ChangeWithOneOrTwoImagesInTheFolder) {
    ASSERT_TRUE(SaverTestStoreNumber("Flag Random", 1));
    ASSERT_TRUE(SaverTestStoreNumber("Bitmap Random", 1));
    // The last argument varies the pattern, so a background pixel tells which file was loaded: 11
    // for one.bmp, 12 for two.bmp.
    const std::string back1 = SaverTestWriteImage(install + "Back/one.bmp", 40, 30, 11);
    ASSERT_TRUE(SaverTestStoreText("Bitmap File", back1));
    for (int images : {1, 2}) {
        if (images == 2) {
            SaverTestWriteImage(install + "Back/two.bmp", 40, 30, 12);
            SaverTestWriteImage(install + "Flags/g.bmp", 32, 20, 4);
        }
        SaverTestRun run;
        ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(160, 120)));
        for (int change = 0; change < 4; ++change) {
            const std::string flagBefore = SettingsGet()->flagImage;
            const std::string backBefore = SettingsGet()->bitmapFile;
            // Comparing addresses works if the new cloth is allocated while the old one still
            // exists; memory freed first could be handed out again at the same address.
            const Cloth* clothBefore = SaverGet()->cloth;
            ASSERT_TRUE(SaverTestFrame(&run, 1000 + change * 100));
            // Posting the event stands in for waiting for the timer; the next frame handles it.
            HeadlessPost(&run.host, HeadlessEvent{HeadlessTimer, kSaverChangeTimerId, 0, 0});
            ASSERT_TRUE(SaverTestFrame(&run, 1050 + change * 100));
            // The flag is rebuilt even from the same image.
            EXPECT_NE(SaverGet()->cloth, clothBefore);
            if (images == 1) {
                EXPECT_EQ(std::string(SettingsGet()->flagImage), install + "Flags/f.bmp");
                EXPECT_EQ(std::string(SettingsGet()->bitmapFile), back1);
            } else {
                // With two files and the old one avoided, the pick has to alternate.
                EXPECT_NE(std::string(SettingsGet()->flagImage), flagBefore);
                EXPECT_NE(std::string(SettingsGet()->bitmapFile), backBefore);
            }
            // The change repainted the whole window from the new surface before the
            // frame went on.
            EXPECT_EQ(BackgroundAt(0, 0),
                      SaverTestPattern(0, 0, SettingsGet()->bitmapFile == back1 ? 11 : 12));
        }
    }
}

TEST_F(Backgrounds, FlagThatFailsAtAChangeKeepsTheOldFlag) {
    ASSERT_TRUE(SaverTestStoreNumber("Flag Random", 1));
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(160, 120)));
    ASSERT_EQ(std::string(SettingsGet()->flagImage), install + "Flags/f.bmp");
    // A second file appears that is no bitmap: the change must pick it (it avoids the
    // last pick) and fail to build a cloth from it.
    {
        // Written after the run is created, since the start could otherwise pick it. The inner
        // block closes the file, so its contents are on disk before the change reads them.
        std::ofstream bad(install + "Flags/broken.bmp");
        bad << "not a bitmap";
    }
    const Cloth* cloth = SaverGet()->cloth;
    ASSERT_TRUE(SaverTestFrame(&run, 1000));
    HeadlessPost(&run.host, HeadlessEvent{HeadlessTimer, kSaverChangeTimerId, 0, 0});
    ASSERT_TRUE(SaverTestFrame(&run, 1100));
    EXPECT_EQ(SaverGet()->cloth, cloth);
    EXPECT_EQ(std::string(SettingsGet()->flagImage), install + "Flags/f.bmp");
    // The pick lands in pickBuffer first, and the setting keeps the old name when no cloth can be
    // built. So the two differ after a failed change.
    EXPECT_EQ(std::string(SaverGet()->pickBuffer), install + "Flags/broken.bmp");
    // One more frame shows that the saver still draws with the old flag.
    ASSERT_TRUE(SaverTestFrame(&run, 1200));
    EXPECT_TRUE(SaverTestWindowConsistent(run.host));
}

TEST_F(Backgrounds, PathWithoutFolderUsesTheConfiguredFile) {
    // Resolved against the install folder, where the file lies.
    SaverTestWriteImage(install + "plain.bmp", 32, 20, 8);
    ASSERT_TRUE(SaverTestStoreText("Flag Image", "plain.bmp"));
    ASSERT_TRUE(SaverTestStoreNumber("Flag Random", 1));
    SaverTestRun run;
    ASSERT_TRUE(SaverTestCreate(&run, SaverTestConfig(160, 120)));
    EXPECT_STREQ(SettingsGet()->flagImage, "plain.bmp");
    const Cloth* cloth = SaverGet()->cloth;
    HeadlessPost(&run.host, HeadlessEvent{HeadlessTimer, kSaverChangeTimerId, 0, 0});
    ASSERT_TRUE(SaverTestFrame(&run, 1000));
    // An unchanged pointer means that no rebuild took place, for a change that finds a folder
    // replaces the cloth even when the image stays the same.
    EXPECT_EQ(SaverGet()->cloth, cloth) << "no folder: nothing changes";
}

}  // namespace
