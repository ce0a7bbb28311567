// Settings by name: --set for one run (ranges are errors), --config to show and save
// (the dialog's limiting), over the real settings file under a fresh XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/app/AppSettings.h"
#include "saver/Settings.h"
#include "tests/native/support/CapturedOutput.h"
#include "tests/native/support/BmpWriter.h"
#include "tests/native/support/SaverTestEnv.h"

namespace {

// A file that starts like a bitmap and is none; its path, or empty when not written.
std::string NotAnImage(const char* name) {
    const std::string path = BmpTempPath(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    // The text opens with the two signature letters of a bitmap but is only 17 bytes long, less
    // than the file header and info header need. A check of the first letters alone would let it
    // through.
    std::fputs("BM but not really", f);
    std::fclose(f);
    return path;
}

TEST(WavorySettings, RunRulesRejectOutOfRangeNamingTheRange) {
    // Several kinds of refusal are mixed here: a number outside the range, text or nothing where a
    // number belongs, an unknown name and a missing equals sign. The last row has twenty digits,
    // more than 64 bits hold, and is reported as not being a whole number rather than as out of
    // range.
    struct Case {
        const char* assignment;
        const char* message;
    } cases[] = {
        {"Move Speed=51", "\"Move Speed\" must be from 1 to 50, not 51"},
        {"Flag Scale=14", "\"Flag Scale\" must be from 15 to 110, not 14"},
        {"Change Time=3", "\"Change Time\" must be from 4 to 3600, not 3"},
        {"Spin State=6", "\"Spin State\" must be from 0 to 5, not 6"},
        {"Background State=-1", "\"Background State\" must be from 0 to 2, not -1"},
        {"Wind Speed=fast", "\"Wind Speed\" needs a whole number from 1 to 200, not 'fast'"},
        {"Change=", "\"Change\" needs a whole number from 0 to 1, not ''"},
        {"Flag Size=50", "unknown setting 'Flag Size'"},
        {"Flag Scale", "a setting is given as \"Name=value\""},
        {"Change Time=99999999999999999999", "needs a whole number"},
    };
    for (const Case& c : cases) {
        AppSettingValue v;
        std::string e;
        EXPECT_FALSE(AppSettingParse(c.assignment, AppRulesRun, &v, &e)) << c.assignment;
        // The expected text is only a part of the message, so wording around it may change while
        // the setting's name and its range have to stay.
        EXPECT_NE(e.find(c.message), std::string::npos) << c.assignment << " -> " << e;
    }
    AppSettingValue v;
    std::string e;
    // 260 letters, one more than the limit the message names.
    EXPECT_FALSE(AppSettingParse("Flag Image=" + std::string(260, 'a'), AppRulesRun, &v, &e));
    EXPECT_NE(e.find("longer than 259"), std::string::npos) << e;
}

TEST(WavorySettings, ValuesLandInTheirFields) {
    SaverTestFreshInstall();
    // Starts from the defaults so that values applied by another test in this process do not carry
    // over.
    SettingsSetDefaults();
    struct Case {
        const char* assignment;
        // Read back below as a 32-bit integer. A row for a field of another type, such as the
        // flagImage text, would be misread, which is why that one is checked separately after the
        // loop.
        const void* field;
        int64_t number;
    } cases[] = {
        {"background state=0", &SettingsGet()->backgroundState, 0},  // names ignore case
        {" Move Speed = 1 ", &SettingsGet()->moveSpeed, 1},
        {"Spin State=5", &SettingsGet()->spinState, 5},
        {"Flag Scale=110", &SettingsGet()->flagScale, 110},
        {"Wind Gusty=0", &SettingsGet()->windGusty, 0},
        {"Change Time=3600", &SettingsGet()->changeTime, 3600},
    };
    // The field pointers were taken before any value was applied, so the test also relies on
    // SettingsGet returning the same object throughout. Spaces around a name and a number are
    // dropped: " Move Speed = 1 " sets 1.
    for (const Case& c : cases) {
        AppSettingValue v;
        std::string e;
        ASSERT_TRUE(AppSettingParse(c.assignment, AppRulesRun, &v, &e)) << e;
        AppSettingApply(v);
        EXPECT_EQ(*static_cast<const int32_t*>(c.field), c.number) << c.assignment;
    }
    AppSettingValue v;
    std::string e;
    ASSERT_TRUE(AppSettingParse("Flag Image= /a b/c.bmp", AppRulesRun, &v, &e));
    AppSettingApply(v);
    EXPECT_STREQ(SettingsGet()->flagImage, " /a b/c.bmp");  // a path is taken as given
}

TEST(WavorySettings, SaveRulesLimitSlidersAndTimeButNotChoices) {
    // Under the save rules a slider or time outside its range moves to the nearer end, so "Flag
    // Scale=200" keeps 110 and "Flag Scale=1" keeps 15. A choice has no nearer value that would
    // mean the same, so "Move State=4" is refused just as it is for a run.
    struct Case {
        const char* assignment;
        bool ok;
        // Used only for accepted rows; the refused ones carry 0 as a filler.
        int64_t kept;
    } cases[] = {
        {"Flag Scale=200", true, 110}, {"Flag Scale=1", true, 15},
        {"Move Speed=0", true, 1},     {"Spin Speed=81", true, 80},
        {"Wind Speed=0", true, 1},     {"Wind Gusty=121", true, 120},
        {"Change Time=2", true, 4},    {"Change Time=9999", true, 3600},
        {"Move State=4", false, 0},    {"Change=2", false, 0},
        {"Bitmap Tile=-1", false, 0},
    };
    for (const Case& c : cases) {
        AppSettingValue v;
        std::string e;
        EXPECT_EQ(AppSettingParse(c.assignment, AppRulesSave, &v, &e), c.ok)
            << c.assignment << ": " << e;
        if (c.ok) {
            EXPECT_EQ(v.number, c.kept) << c.assignment;
            // The accepted rows all lie outside their range, so a note is expected every time. A
            // row with a value inside the range would need a check of its own.
            EXPECT_NE(v.note.find("saved as " + std::to_string(c.kept)), std::string::npos)
                << v.note;
        } else {
            EXPECT_NE(e.find("must be from"), std::string::npos) << e;
        }
    }
}

TEST(WavorySettings, ConfigShowPrintsPathValuesAndRanges) {
    const std::string folder = SaverTestFreshStore();
    // One stored value among defaults: the listing must show 77 from the store for Flag Scale and
    // 20 for Change Time, which was never stored.
    ASSERT_TRUE(SaverTestStoreNumber("Flag Scale", 77));
    Captured c;
    EXPECT_EQ(AppConfigShow(c.out, c.err), 0) << ReadAll(c.err);
    const std::string out = ReadAll(c.out);
    EXPECT_NE(out.find("Settings file: " + folder + "/Settings.reg"), std::string::npos) << out;
    // The search text stops before the closing bracket, which leaves open what the listing prints
    // after the range.
    EXPECT_NE(out.find("Flag Scale       = 77  (15 to 110"), std::string::npos) << out;
    EXPECT_NE(out.find("Change Time      = 20  (4 to 3600"), std::string::npos) << out;
    EXPECT_NE(out.find("Flag Image       = \""), std::string::npos) << out;
    EXPECT_NE(out.find("uk.bmp\""), std::string::npos) << out;
}

TEST(WavorySettings, ConfigSaveWritesTheStoreKeepingOtherValues) {
    SaverTestFreshStore();
    // Not named in the save below, so it shows whether saving some settings leaves the others
    // alone.
    ASSERT_TRUE(SaverTestStoreNumber("Wind Speed", 99));
    const std::string flag = BmpTempPath("saved-flag.bmp");
    // A real bitmap is needed, because saving refuses a flag image that is missing or cannot be
    // loaded.
    ASSERT_TRUE(BmpWrite24Solid(flag, 16, 12, 0x204080));
    Captured c;
    EXPECT_EQ(AppConfigSave({"Flag Scale=500", "Spin State=4", "Flag Image=" + flag}, c.out, c.err),
              0)
        << ReadAll(c.err);
    uint32_t n = 0;
    std::string text;
    ASSERT_TRUE(SaverTestQueryNumber("Flag Scale", &n));
    // 500 was asked for and 110 is stored. The call still returns 0, and the change is told on the
    // normal output, not as an error.
    EXPECT_EQ(n, 110u);
    ASSERT_TRUE(SaverTestQueryNumber("Spin State", &n));
    EXPECT_EQ(n, 4u);
    ASSERT_TRUE(SaverTestQueryNumber("Wind Speed", &n));
    EXPECT_EQ(n, 99u);
    ASSERT_TRUE(SaverTestQueryText("Flag Image", &text));
    EXPECT_EQ(text, flag);
    EXPECT_NE(ReadAll(c.out).find("\"Flag Scale\" 500 is outside 15 to 110: saved as 110"),
              std::string::npos);
}

TEST(WavorySettings, ConfigSaveRefusesAndKeepsTheStore) {
    const std::string notImage = NotAnImage("not-an-image.bmp");
    ASSERT_FALSE(notImage.empty());
    struct Case {
        std::string assignment;
        const char* message;
    } cases[] = {
        {"Wobble=1", "unknown setting 'Wobble'"},
        {"Move State=9", "\"Move State\" must be from 0 to 3, not 9"},
        {"Flag Image=/nonexistent/flag.bmp", "does not exist"},
        {"Bitmap File=" + notImage, "is not an image wavory can load"},
    };
    // Each round gets a new store with Flag Scale at 60, so the outcome of one case cannot hide
    // that of the next.
    for (const Case& k : cases) {
        SaverTestFreshStore();
        ASSERT_TRUE(SaverTestStoreNumber("Flag Scale", 60));
        Captured c;
        // The valid assignment comes first on purpose for this check: code that wrote each value
        // as soon as it was accepted would leave 70 behind. All values have to pass before the
        // first one is stored.
        EXPECT_EQ(AppConfigSave({"Flag Scale=70", k.assignment}, c.out, c.err), 1) << k.assignment;
        EXPECT_NE(ReadAll(c.err).find(k.message), std::string::npos) << ReadAll(c.err);
        uint32_t n = 0;
        ASSERT_TRUE(SaverTestQueryNumber("Flag Scale", &n));
        EXPECT_EQ(n, 60u) << "nothing is saved when one value is refused";
    }
}

TEST(WavorySettings, ConfigSaveRefusesAnEmptyFlagImage) {
    SaverTestFreshStore();
    // This path is only compared as text afterwards; the test creates no such file.
    ASSERT_TRUE(SaverTestStoreText("Flag Image", "/kept/flag.bmp"));
    // The second spelling shows that the rule follows the setting and not the letters typed, and
    // that the message uses the proper name in both cases.
    for (const char* assignment : {"Flag Image=", "flag image="}) {
        Captured c;
        EXPECT_EQ(AppConfigSave({assignment}, c.out, c.err), 1) << assignment;
        EXPECT_NE(ReadAll(c.err).find("\"Flag Image\" cannot be empty"), std::string::npos)
            << ReadAll(c.err);
        std::string text;
        ASSERT_TRUE(SaverTestQueryText("Flag Image", &text));
        EXPECT_EQ(text, "/kept/flag.bmp");
    }
    // An empty background image is a choice the dialog offers: no picture.
    Captured c;
    EXPECT_EQ(AppConfigSave({"Bitmap File="}, c.out, c.err), 0) << ReadAll(c.err);
}

TEST(WavorySettings, SetRefusesImagesThatDoNotLoadAsConfigDoes) {
    const std::string install = SaverTestFreshInstall();
    // The image lies in the install folder, so the table can name it by its full path and also as
    // plain "good.bmp".
    const std::string good = SaverTestWriteImage(install + "good.bmp", 16, 12, 3);
    const std::string notImage = NotAnImage("set-not-an-image.bmp");
    ASSERT_FALSE(notImage.empty());
    struct Case {
        std::string assignment;
        bool ok;
        // A std::string, as some messages contain the path of the temporary file, known only at
        // run time.
        std::string message;
    } cases[] = {
        {"Bitmap File=/nonexistent/bg.bmp", false,
         "cannot load the background image '/nonexistent/bg.bmp': the file does not exist"},
        {"Flag Image=/nonexistent/f.bmp", false,
         "cannot load the flag image '/nonexistent/f.bmp': the file does not exist"},
        {"Bitmap File=" + notImage, false,
         "cannot load the background image '" + notImage + "': not an image"},
        {"Flag Image=" + notImage, false,
         "cannot load the flag image '" + notImage + "': not an image"},
        {"Bitmap File=", true, ""},         // no picture: a black background
        {"Bitmap File=" + good, true, ""},  // as given
        {"Flag Image=good.bmp", true, ""},  // under the install folder, as the saver finds it
    };
    for (const Case& c : cases) {
        std::vector<AppSettingValue> values;
        std::string e;
        // Parsing has to succeed for every row, even for files that do not exist: it judges the
        // text only, and AppSettingCheckImages is the step that opens the files. Flag Scale comes
        // along so that the check also meets a value that is no image.
        ASSERT_TRUE(AppSettingParseAll({"Flag Scale=60", c.assignment}, &values, &e)) << e;
        EXPECT_EQ(AppSettingCheckImages(values, &e), c.ok) << c.assignment;
        if (!c.ok) {
            EXPECT_NE(e.find(c.message), std::string::npos) << c.assignment << " -> " << e;
        }
    }
    std::vector<AppSettingValue> values;
    std::string e;
    // An empty flag image is refused while parsing, before the image check is reached, whereas an
    // empty Bitmap File passes both steps.
    EXPECT_FALSE(AppSettingParseAll({"Flag Image="}, &values, &e));
    EXPECT_NE(e.find("\"Flag Image\" cannot be empty"), std::string::npos) << e;
}

}  // namespace
