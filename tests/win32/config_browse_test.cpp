// The two Browse buttons with the real file-open dialog, driven from a second thread:
// its title, file type and starting folder, a cancelled browse, a chosen picture, and a
// chosen file that is no picture (told in a message box, the path emptied).
// ctest-resource-lock: display
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <string>

#include "saver/Settings.h"
#include "platform/win32/app/Config.h"
#include "tests/fixtures/PictureFixtures.h"
#include "tests/win32/support/ConfigDriver.h"
#include "tests/win32/support/PlintWin32.h"
#include "tests/win32/support/SaverInstall.h"
#include "tests/win32/support/SaverWin32Support.h"

namespace {

const char kFlagTitle[] = "Browse for Flag Image";
const char kBitmapTitle[] = "Browse for Bitmap";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A path as a label shows it: lower case; beyond 33 characters its start, "...", the
// last separator and the name.
std::string Shown(const std::string& path) {
    std::string text = Lower(path);
    if (text.size() <= 33) return text;
    const std::string name = text.substr(text.rfind('\\'));
    return text.substr(0, 33 - 3 - name.size()) + "..." + name;
}

// One browse: which button, what the settings hold before, what the user enters.
struct BrowseCase {
    const char* name;
    bool flag;  // CONFIG_FLAG_BROWSE for the flag, else CONFIG_BITMAP_BROWSE for the background
    bool startEmpty;    // the path is empty before (starts in the install's Flags folder)
    const char* typed;  // empty: cancel
    const char* file;   // the file the path then names, in the starting folder
    bool picture;       // it is a usable picture
};

class ConfigBrowse : public ::testing::Test {
protected:
    SaverInstall install;
    PlintTempFolder other;  // the folder of the stored paths

    void SetUp() override {
        install.addFlag("fr.bmp");
        ASSERT_TRUE(PlintWriteFile(install.flag("notes.bmp"), "not a picture at all"));
        WriteSolidBmp((other / "Sea.BMP").c_str(), 8, 8, 0x2040A0);
        WriteSolidBmp((other / "Old.bmp").c_str(), 8, 8, 0x2040A0);
        ASSERT_TRUE(PlintWriteFile(other / "text.bmp", "BM but not much else"));
        for (const PictureFixture& f : kPictureFixtures) {
            const std::string bytes(reinterpret_cast<const char*>(f.bytes), f.size);
            if (std::string(f.name) == "rgba.png") {
                ASSERT_TRUE(PlintWriteFile(other / "logo.png", bytes));
                ASSERT_TRUE(PlintWriteFile(other / "cut.png", bytes.substr(0, 60)));
            }
            if (std::string(f.name) == "portrait.jpg") {
                ASSERT_TRUE(PlintWriteFile(other / "Photo.JPG", bytes));
            }
        }
        install.setNumber("Background State", 2);
    }
};

TEST_F(ConfigBrowse, ChoosesFromTheStartingFolderAndTestsThePicture) {
    const BrowseCase cases[] = {
        {"flag, cancelled", true, false, "", nullptr, false},
        {"flag from its folder", true, false, "Sea.BMP", "Sea.BMP", true},
        {"flag, default extension", true, false, "Sea", "Sea.bmp", true},
        {"flag that is no picture", true, false, "text.bmp", "text.bmp", false},
        {"flag from the install's Flags", true, true, "fr.bmp", "fr.bmp", true},
        {"flag PNG with transparency", true, false, "logo.png", "logo.png", true},
        {"flag JPEG photo", true, false, "Photo.JPG", "Photo.JPG", true},
        {"background, cancelled", false, false, "", nullptr, false},
        {"background from its folder", false, false, "Sea.BMP", "Sea.BMP", true},
        {"background that is no picture", false, false, "text.bmp", "text.bmp", false},
        {"background from the install's Flags", false, true, "notes.bmp", "notes.bmp", false},
        {"background from the install's Flags", false, true, "fr.bmp", "fr.bmp", true},
        {"background JPEG photo", false, false, "Photo.JPG", "Photo.JPG", true},
        {"background PNG", false, false, "logo.png", "logo.png", true},
        {"background PNG cut short", false, false, "cut.png", "cut.png", false},
    };
    for (const BrowseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const char* field = c.flag ? "Flag Image" : "Bitmap File";
        const std::string stored = c.startEmpty ? "" : other / "Old.bmp";
        install.setText(field, stored);
        BoxCatcher boxes;
        ConfigUnderTest config;
        const int label = c.flag ? CONFIG_FLAG_LABEL : CONFIG_BITMAP_LABEL;
        const std::string labelBefore = config.text(label);

        FileDialogDriver driver(c.flag ? kFlagTitle : kBitmapTitle, c.typed);
        config.click(c.flag ? CONFIG_FLAG_BROWSE : CONFIG_BITMAP_BROWSE);
        ASSERT_TRUE(driver.finish()) << "the file dialog with its title";
        // Every picture kind first; "Windows Bitmap (.bmp)" is the second choice.
        EXPECT_EQ(driver.filter(), "Pictures (*.bmp;*.png;*.jpg;*.jpeg)");
        const char* path = c.flag ? SettingsGet()->flagImage : SettingsGet()->bitmapFile;

        if (!c.file) {
            EXPECT_EQ(path, stored) << "a cancelled browse changes nothing";
            EXPECT_EQ(config.text(label), labelBefore);
            EXPECT_TRUE(boxes.boxes.empty());
            continue;
        }
        const std::string chosen =
            c.startEmpty ? install.folder() + "Flags\\" + c.file : other / c.file;
        if (c.picture) {
            EXPECT_STRCASEEQ(path, chosen.c_str());
            EXPECT_EQ(config.text(label), Shown(path));
            EXPECT_TRUE(boxes.boxes.empty());
        } else {
            EXPECT_STREQ(path, "") << "an unusable picture empties the path";
            EXPECT_EQ(config.text(label), "");
            ASSERT_EQ(boxes.boxes.size(), 1u);
            const CaughtBox& box = boxes.boxes[0];
            // The message names the path as the file dialog gave it back.
            const std::string prefix =
                c.flag ? "Failed to load flag image: '" : "Failed to load bitmap: '";
            EXPECT_STRCASEEQ(box.text.c_str(), (prefix + chosen + "'").c_str());
            EXPECT_EQ(box.text.substr(0, prefix.size()), prefix);
            EXPECT_EQ(box.caption, "Wavory ScreenSaver");
            EXPECT_EQ(box.icon, LoadIconA(nullptr, IDI_EXCLAMATION));
            EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
            EXPECT_EQ(box.owner, config.dialog());
        }
        EXPECT_FALSE(config.ended());
    }
}

}  // namespace
