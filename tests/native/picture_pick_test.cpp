// "Random from here" among the pictures people have: a flag's folder of BMP, PNG and
// JPEG files (any case of the extension) is one pool, with the same walk as before;
// other files and folders named like pictures are never picked.
#include <gtest/gtest.h>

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

TEST(PicturePick, AFolderOfPicturesIsOnePool) {
    SaverTestFreshStore();
    const std::string folder = SaverTestFreshInstall() + "holiday";
    std::filesystem::create_directories(folder + "/album.png");
    for (const char* name :
         {"a.bmp", "Beach.JPG", "logo.png", "sunset.jpeg", "notes.txt", "clip.gif", "x.png.txt"})
        std::ofstream(folder + "/" + name) << "x";
    const std::set<std::string> pictures = {folder + "/a.bmp", folder + "/Beach.JPG",
                                            folder + "/logo.png", folder + "/sunset.jpeg"};
    std::set<std::string> seen;
    Settings* settings = SettingsGet();
    SaverRandSeed(1);
    SaverGet()->pickBuffer[0] = '\0';
    for (int i = 0; i < 200; ++i) {
        std::strcpy(settings->flagImage, (folder + "/a.bmp").c_str());
        FlagChooseAtStart(SaverGet());
        seen.insert(settings->flagImage);
    }
    EXPECT_EQ(seen, pictures);

    // One pattern alone keeps the platform's own search.
    char result[kPathMax] = "";
    ASSERT_TRUE(RandomFileInFolder(folder.c_str(), "*.gif", result));
    EXPECT_EQ(std::string(result), folder + "/clip.gif");
}
