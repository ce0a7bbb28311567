// Ending the configuration dialog: OK tests the image files, limits the seconds typed,
// saves into the real registry and closes; Cancel and the close box close without
// saving; each refusal and failure is a message box with its exact text, caption, icon
// and button, caught and answered as a user would.
// ctest-resource-lock: display
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "saver/Settings.h"
#include "platform/win32/app/Config.h"
#include "tests/win32/support/ConfigDriver.h"
#include "tests/win32/support/SaverInstall.h"

namespace {

const char kSettingsKey[] = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";
// The fourteen numeric values. Stored reads the two texts separately, which makes up the sixteen.
const char* const kNumbers[] = {"Background State", "Bitmap Random", "Bitmap Tile", "Move State",
                                "Spin State",       "Move Speed",    "Spin Speed",  "Flag Random",
                                "Flag Scale",       "Wind Speed",    "Wind Gusty",  "Wind Random",
                                "Change",           "Change Time"};

// The sixteen stored values as text, to tell "nothing saved" from a save.
std::string Stored(SaverInstall& install) {
    std::string all;
    // A value that cannot be read is written as "missing", so a save that creates a value changes
    // the text just as one that alters a value does. One line for each name lets a failed
    // comparison show which setting moved.
    for (const char* name : kNumbers) {
        DWORD value = 0;
        all += std::string(name) + "=" +
               (install.queryNumber(name, &value) ? std::to_string(value) : "missing") + "\n";
    }
    for (const char* name : {"Bitmap File", "Flag Image"}) {
        std::string text;
        all += std::string(name) + "=" + (install.queryText(name, &text) ? text : "missing") + "\n";
    }
    return all;
}

DWORD StoredNumber(SaverInstall& install, const char* name) {
    // The result of the query is not checked. The odd starting value stands in for that: when
    // nothing is read into it, the comparison in the caller fails, where a start of 0 could pass
    // for a stored 0.
    DWORD value = 0xDEADBEEF;
    install.queryNumber(name, &value);
    return value;
}

void ExpectBox(const CaughtBox& box, const std::string& text, const char* caption, bool exclamation,
               HWND owner) {
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, caption);
    // System icons loaded with a null instance are shared, so the same icon gives the same handle
    // and comparing handles is enough.
    EXPECT_EQ(box.icon, exclamation ? LoadIconA(nullptr, IDI_EXCLAMATION) : nullptr)
        << (exclamation ? "an exclamation icon" : "no icon");
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    // The owner must be the dialog, so that the dialog cannot be used until the box is answered.
    EXPECT_EQ(box.owner, owner);
}

TEST(ConfigOk, TheSecondsTypedAreSavedWithinFourToAnHour) {
    struct Case {
        const char* keys;
        const char* shown;  // what the field holds after typing
        DWORD saved;
    } cases[] = {
        {"", "", 4},
        {"2", "2", 4},
        {"0", "0", 4},
        {"4", "4", 4},
        {"60", "60", 60},
        {"3600", "3600", 3600},
        {"3601", "3601", 3600},
        {"9999", "9999", 3600},
        {"12345", "1234", 1234},  // four characters at most
        {"1x5", "15", 15},        // digits only
    };
    // OK ends the dialog, so each row needs a new one, with its own install.
    for (const Case& c : cases) {
        SaverInstall install;
        // No row expects 20, so a save that did not happen cannot pass for a right one.
        install.setNumber("Change Time", 20);
        BoxCatcher boxes;
        ConfigUnderTest config;
        config.type(c.keys);
        // Read before OK is pressed, to keep two steps apart: the field itself limits what can be
        // typed, while the range of 4 to 3600 is applied only on OK. So "3601" is still shown in
        // full and then saved as 3600, without a message box.
        EXPECT_EQ(config.text(CONFIG_CHANGE_TIME), c.shown) << "typed \"" << c.keys << "\"";
        config.click(IDOK);
        EXPECT_TRUE(config.ended()) << c.keys;
        EXPECT_TRUE(boxes.boxes.empty()) << c.keys;
        EXPECT_EQ(StoredNumber(install, "Change Time"), c.saved) << "typed \"" << c.keys << "\"";
        EXPECT_EQ(SettingsGet()->changeTime, c.saved) << c.keys;
    }
}

TEST(ConfigOk, ATextThatIsNotANumberCountsAsNone) {
    // Pasted text is not held back by the digits-only style everywhere.
    SaverInstall install;
    ConfigUnderTest config;
    // Setting the text directly goes round both the digits-only style and the limit on typing. The
    // result must be 4, the lower limit, and not 12, which a reader stopping at the first letter
    // would save.
    SetDlgItemTextA(config.dialog(), CONFIG_CHANGE_TIME, "12a");
    config.click(IDOK);
    EXPECT_TRUE(config.ended());
    EXPECT_EQ(StoredNumber(install, "Change Time"), 4u);
}

TEST(ConfigOk, CancelAndTheCloseBoxCloseWithoutSaving) {
    for (bool closeBox : {false, true}) {
        SaverInstall install;
        BoxCatcher boxes;
        ConfigUnderTest config;
        // Taken once the dialog is open, so only what happens from here on counts as a change.
        const std::string before = Stored(install);
        config.click(CONFIG_MOVE_RANDOM);
        config.click(CONFIG_SPIN_RANDOM);
        config.click(CONFIG_WIND_RANDOM);
        config.scroll(CONFIG_FLAG_SCALE, SB_PAGERIGHT);
        config.type("99");
        if (closeBox) {
            config.close();
        } else {
            config.click(IDCANCEL);
        }
        EXPECT_TRUE(config.ended()) << (closeBox ? "close box" : "Cancel");
        EXPECT_EQ(Stored(install), before) << (closeBox ? "close box" : "Cancel");
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

TEST(ConfigOk, AMissingBackgroundPictureIsRefusedOnlyWhenItIsShown) {
    SaverInstall install;
    const std::string missing = install.folder() + "Gone\\Sky.bmp";
    install.setNumber("Background State", 2);
    install.setText("Bitmap File", missing);
    BoxCatcher boxes;
    ConfigUnderTest config;
    const std::string before = Stored(install);
    // Gives the refused OK something to save: if it stored anything, Move State would change and
    // the comparison with before would show it.
    config.click(CONFIG_MOVE_REFLECT);
    config.click(IDOK);
    // An ASSERT, since the next check reads the first box and there must be one.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    ExpectBox(boxes.boxes[0], "Background bitmap does not exist:\n'" + missing + "'",
              "Wavory ScreenSaver", true, config.dialog());
    EXPECT_FALSE(config.ended()) << "the dialog stays open";
    EXPECT_EQ(Stored(install), before) << "nothing saved";

    // With the black background the picture is not looked for.
    config.click(CONFIG_BACKGROUND_NONE);
    config.click(IDOK);
    // The catcher keeps counting over the whole test, so still one box means that the second OK
    // raised none.
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(config.ended());
    // The edit made before the refusal was not lost: it stayed in the open dialog and is saved by
    // the second OK.
    EXPECT_EQ(StoredNumber(install, "Move State"), 1u);
    std::string kept;
    EXPECT_TRUE(install.queryText("Bitmap File", &kept));
    EXPECT_EQ(kept, missing);
}

TEST(ConfigOk, AMissingFlagPictureIsRefused) {
    SaverInstall install;
    const std::string missing = install.flag("gone.bmp");
    install.setText("Flag Image", missing);
    BoxCatcher boxes;
    ConfigUnderTest config;
    const std::string before = Stored(install);
    // The background is left alone here: unlike the background picture, the flag picture is
    // refused without a choice having to be made first.
    config.click(CONFIG_MOVE_WANDER);
    config.click(IDOK);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    ExpectBox(boxes.boxes[0], "Bitmap file does not exist:\n'" + missing + "'",
              "Wavory ScreenSaver", true, config.dialog());
    EXPECT_FALSE(config.ended());
    EXPECT_EQ(Stored(install), before);
}

TEST(ConfigOk, EmptyPicturePathsAreAccepted) {
    SaverInstall install;
    // With Bitmap chosen the background picture is one that OK does test, so its empty path is
    // really put to the check.
    install.setNumber("Background State", 2);
    install.setText("Bitmap File", "");
    install.setText("Flag Image", "");
    BoxCatcher boxes;
    ConfigUnderTest config;
    config.click(IDOK);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(config.ended());
}

TEST(ConfigOk, ChangeIsKeptAndSavedWhileNothingIsRandom) {
    // Both values are tried, because a save that wrote a fixed number while the box is greyed
    // would still be right for one of them.
    for (DWORD change : {0u, 1u}) {
        SaverInstall install;
        install.setNumber("Flag Random", 0);
        install.setNumber("Change", change);
        ConfigUnderTest config;
        EXPECT_FALSE(config.enabled(CONFIG_CHANGE));
        EXPECT_FALSE(config.enabled(CONFIG_CHANGE_TIME));
        config.click(CONFIG_MOVE_REFLECT);  // an edit elsewhere
        config.click(IDOK);
        EXPECT_TRUE(config.ended());
        EXPECT_EQ(StoredNumber(install, "Change"), change);
    }
}

TEST(ConfigOk, AFailedSaveIsToldAndTheDialogClosesAnyway) {
    SaverInstall install;
    BoxCatcher boxes;
    ConfigUnderTest config;
    ASSERT_TRUE(boxes.boxes.empty()) << "read while the key was writable";
    const std::string before = Stored(install);
    config.click(CONFIG_MOVE_REFLECT);
    // Applied only now, after the dialog has read the settings and before has been taken, so that
    // the save is the one step that meets the read-only key. As the last local it is also the
    // first destroyed, ahead of the dialog and the install.
    KeyReadOnly denied(kSettingsKey);
    // If the key could still be written, the save would succeed and the missing box below would
    // point to the wrong cause.
    ASSERT_TRUE(denied.applied());
    config.click(IDOK);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    ExpectBox(boxes.boxes[0], "Failed to write to the Windows Registry", "Error", false,
              config.dialog());
    // Unlike a missing picture, which keeps the dialog open to be corrected, a failed save does
    // not hold the user in it.
    EXPECT_TRUE(config.ended());
    EXPECT_EQ(Stored(install), before);
}

}  // namespace
