// Settings over the real file store in a temporary XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PLINT/src/Registry.h"
#include "saver/Settings.h"
#include "tests/native/support/SaverTestEnv.h"

namespace {

// Names in the order SettingsLoad goes through them. A load on an empty store writes the missing
// values one by one, so the file ends up in this order, and a load that has to stop leaves
// everything further down this list untouched.
const char* const kLoadNames[16] = {
    "Background State", "Bitmap File", "Bitmap Random", "Bitmap Tile", "Move State", "Spin State",
    "Move Speed",       "Spin Speed",  "Flag Image",    "Flag Random", "Flag Scale", "Wind Speed",
    "Wind Gusty",       "Wind Random", "Change",        "Change Time"};
// The same sixteen names in the order SettingsSave writes them. Only "Flag Scale" moves: it comes
// right after "Spin State" here, but after "Flag Random" when loading.
const char* const kSaveNames[16] = {
    "Background State", "Bitmap File", "Bitmap Random", "Bitmap Tile", "Move State",  "Spin State",
    "Flag Scale",       "Move Speed",  "Spin Speed",    "Flag Image",  "Flag Random", "Wind Speed",
    "Wind Gusty",       "Wind Random", "Change",        "Change Time"};

// Ties a stored value name to its Settings field through a pointer to member, so one loop can read
// any of the signed number fields as s->*n.field.
struct Number {
    const char* name;
    int32_t Settings::*field;
    uint32_t fallback;
};
// Thirteen of the sixteen values. The two texts and "Change Time" are not in it, so a test that
// loops over this table has to check those separately.
const Number kNumbers[] = {
    {"Background State", &Settings::backgroundState, 1},
    {"Bitmap Random", &Settings::bitmapRandom, 0},
    {"Bitmap Tile", &Settings::bitmapTile, 1},
    {"Move State", &Settings::moveState, 0},
    {"Spin State", &Settings::spinState, 0},
    {"Move Speed", &Settings::moveSpeed, 40},
    {"Spin Speed", &Settings::spinSpeed, 60},
    {"Flag Random", &Settings::flagRandom, 1},
    {"Flag Scale", &Settings::flagScale, 50},
    {"Wind Speed", &Settings::windSpeed, 150},
    {"Wind Gusty", &Settings::windGusty, 75},
    {"Wind Random", &Settings::windRandom, 0},
    {"Change", &Settings::change, 1},
};

// The value names of the settings file, in file order.
std::vector<std::string> StoredNames() {
    std::ifstream in(SaverTestSettingsFile());
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        // Only value lines begin with a quote; the signature, the blank line and the bracketed key
        // line are skipped. The name runs to the next quote: in "Change"=dword:00000001 that quote
        // is at position 7, so 6 characters are taken from position 1.
        if (line.size() > 1 && line[0] == '"')
            names.push_back(line.substr(1, line.find('"', 1) - 1));
    }
    return names;
}

// Replaces the whole file, bypassing the store's own functions, so a test can set up states such
// as an overlong text or one absent value. Binary mode keeps the line ends exactly as given, and
// each line in body must bring its own \r\n.
void WriteSettingsFile(const std::string& body) {
    std::ofstream out(SaverTestSettingsFile(), std::ios::binary);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings]\r\n"
        << body;
}

// Gives each test a fresh install folder and a record holding the defaults. The order in SetUp
// matters: the default flag image path contains the install folder, so the folder must be looked
// up before SettingsSetDefaults runs.
class SettingsStore : public ::testing::Test {
protected:
    std::string install;
    // The record that SettingsLoad and SettingsSave themselves work on, not a copy. Changes made
    // through it are what gets saved, and they would carry over into the next test if SetUp did
    // not reset them.
    Settings* s = SettingsGet();
    void SetUp() override {
        install = SaverTestFreshInstall();
        ASSERT_TRUE(InstallFolderLookup("Wavory"));
        ASSERT_EQ(std::string(InstallFolderGet()), install);
        SettingsSetDefaults();
    }
};

TEST_F(SettingsStore, Defaults) {
    EXPECT_EQ(s->backgroundState, 1);
    EXPECT_STREQ(s->bitmapFile, "");
    EXPECT_EQ(s->bitmapRandom, 0);
    EXPECT_EQ(s->bitmapTile, 1);
    EXPECT_EQ(s->moveState, 0);
    EXPECT_EQ(s->spinState, 0);
    EXPECT_EQ(s->moveSpeed, 40);
    EXPECT_EQ(s->spinSpeed, 60);
    // Joined without a separator, so the install path has to end in a slash.
    EXPECT_EQ(std::string(s->flagImage), install + "Flags/uk.bmp");
    EXPECT_EQ(s->flagRandom, 1);
    EXPECT_EQ(s->flagScale, 50);
    EXPECT_EQ(s->windSpeed, 150);
    EXPECT_EQ(s->windGusty, 75);
    EXPECT_EQ(s->windRandom, 0);
    EXPECT_EQ(s->change, 1);
    EXPECT_EQ(s->changeTime, 20u);
}

TEST_F(SettingsStore, NoKeyCreatesItWithEveryDefaultInLoadOrder) {
    // A copy by value, since the load writes into the record s points to. The memcmp below
    // compares whole records, including the bytes behind each text's terminator.
    const Settings defaults = *s;
    ASSERT_TRUE(SettingsLoad());
    EXPECT_EQ(std::memcmp(s, &defaults, sizeof defaults), 0);
    EXPECT_EQ(StoredNames(), std::vector<std::string>(kLoadNames, kLoadNames + 16));
    for (const Number& n : kNumbers) {
        uint32_t v = 0;
        EXPECT_TRUE(SaverTestQueryNumber(n.name, &v)) << n.name;
        EXPECT_EQ(v, static_cast<uint32_t>(defaults.*n.field)) << n.name;
    }
    std::string text;
    ASSERT_TRUE(SaverTestQueryText("Flag Image", &text));
    EXPECT_EQ(text, defaults.flagImage);
    ASSERT_TRUE(SaverTestQueryText("Bitmap File", &text));
    EXPECT_EQ(text, "");
}

// The cases sit on both sides of the limits: for "Change Time", 3 and 3601 give the default 20,
// while 4 and 3600 are kept. 0xFFFFFFFF is -1 in a signed field such as "Background State", and so
// falls below its range.
TEST_F(SettingsStore, StoredValuesAreReadAndOutOfRangeOnesReplacedInMemoryOnly) {
    struct Case {
        const char* name;
        uint32_t stored;
        uint32_t want;
    } cases[] = {
        {"Spin State", 6, 0},       {"Change Time", 3, 20},
        {"Change Time", 4, 4},      {"Change Time", 3600, 3600},
        {"Change Time", 3601, 20},  {"Change Time", 0xFFFFFFFFu, 20},
        {"Flag Scale", 14, 50},     {"Flag Scale", 111, 50},
        {"Flag Scale", 15, 15},     {"Flag Scale", 110, 110},
        {"Move Speed", 51, 40},     {"Move Speed", 0, 40},
        {"Move Speed", 1, 1},       {"Background State", 0xFFFFFFFFu, 1},
        {"Background State", 2, 2}, {"Bitmap Tile", 2, 1},
        {"Bitmap Random", 1, 1},    {"Spin Speed", 81, 60},
        {"Spin Speed", 0, 0},       {"Wind Speed", 201, 150},
        {"Wind Speed", 0, 150},     {"Wind Gusty", 121, 75},
        {"Wind Gusty", 0, 0},       {"Wind Random", 3, 0},
        {"Change", 2, 1},           {"Flag Random", 7, 1},
        {"Move State", 4, 0},       {"Move State", 3, 3},
    };
    for (const Case& c : cases) {
        // The store is not emptied between cases, so values from earlier ones stay in it; each
        // round therefore checks only the field it has just stored.
        SettingsSetDefaults();
        ASSERT_TRUE(SaverTestStoreNumber(c.name, c.stored));
        ASSERT_TRUE(SettingsLoad()) << c.name;
        uint32_t got = 0;
        if (std::strcmp(c.name, "Change Time") == 0) {
            got = s->changeTime;
        } else {
            for (const Number& n : kNumbers) {
                if (std::strcmp(n.name, c.name) == 0) got = static_cast<uint32_t>(s->*n.field);
            }
        }
        EXPECT_EQ(got, c.want) << c.name << " stored as " << c.stored;
        uint32_t kept = 0;
        ASSERT_TRUE(SaverTestQueryNumber(c.name, &kept));
        EXPECT_EQ(kept, c.stored) << c.name << ": the store keeps what it held";
    }
}

TEST_F(SettingsStore, TextsAreTakenAsStored) {
    ASSERT_TRUE(SaverTestStoreText("Bitmap File", "/pictures/back.bmp"));
    // 259 characters and the terminator take 260 bytes, which must still load whole.
    ASSERT_TRUE(SaverTestStoreText("Flag Image", std::string(259, 'f')));
    ASSERT_TRUE(SettingsLoad());
    EXPECT_STREQ(s->bitmapFile, "/pictures/back.bmp");
    EXPECT_EQ(std::string(s->flagImage), std::string(259, 'f'));
}

TEST_F(SettingsStore, TooLongTextIsTreatedAsMissingAndOverwritten) {
    WriteSettingsFile("\"Bitmap File\"=\"" + std::string(300, 'b') + "\"\r\n");
    ASSERT_TRUE(SettingsLoad());
    EXPECT_STREQ(s->bitmapFile, "");
    // Starts non-empty so that the empty result must come from the store.
    std::string text = "unread";
    ASSERT_TRUE(SaverTestQueryText("Bitmap File", &text));
    EXPECT_EQ(text, "");
}

TEST_F(SettingsStore, NumberStoredAsTextTakesItsRawBytes) {
    // "abc" is 4 bytes 61 62 63 00: 0x00636261, out of range for Change Time. "A" is 2
    // bytes 41 00 over the default's zero high bytes: 65, a valid Wind Gusty.
    ASSERT_TRUE(SaverTestStoreText("Change Time", "abc"));
    // The default 75 is 0x0000004B; the two bytes 41 00 replace its low half and give 0x00000041,
    // which is 65.
    ASSERT_TRUE(SaverTestStoreText("Wind Gusty", "A"));
    ASSERT_TRUE(SettingsLoad());
    EXPECT_EQ(s->changeTime, 20u);
    EXPECT_EQ(s->windGusty, 65);
    std::string text;
    ASSERT_TRUE(SaverTestQueryText("Change Time", &text));
    EXPECT_EQ(text, "abc") << "a value that was read is not written back";
}

TEST_F(SettingsStore, ReadOnlyKeyStopsAtTheFirstMissingValue) {
    // Everything stored with non-default values except "Move Speed".
    WriteSettingsFile(
        "\"Background State\"=dword:00000002\r\n"
        "\"Bitmap File\"=\"/b.bmp\"\r\n"
        "\"Bitmap Random\"=dword:00000001\r\n"
        "\"Bitmap Tile\"=dword:00000000\r\n"
        "\"Move State\"=dword:00000002\r\n"
        "\"Spin State\"=dword:00000004\r\n"
        "\"Spin Speed\"=dword:00000001\r\n"
        "\"Flag Image\"=\"/f.bmp\"\r\n"
        "\"Flag Random\"=dword:00000000\r\n"
        "\"Flag Scale\"=dword:00000020\r\n"
        "\"Wind Speed\"=dword:00000002\r\n"
        "\"Wind Gusty\"=dword:00000002\r\n"
        "\"Wind Random\"=dword:00000001\r\n"
        "\"Change\"=dword:00000000\r\n"
        "\"Change Time\"=dword:00000005\r\n");
    // With the file read-only the load cannot add the missing "Move Speed", so it gives up there
    // and returns false.
    ASSERT_EQ(chmod(SaverTestSettingsFile().c_str(), 0444), 0);
    const Settings defaults = *s;
    EXPECT_FALSE(SettingsLoad());
    chmod(SaverTestSettingsFile().c_str(), 0644);
    EXPECT_EQ(s->backgroundState, 2);
    EXPECT_STREQ(s->bitmapFile, "/b.bmp");
    EXPECT_EQ(s->bitmapRandom, 1);
    EXPECT_EQ(s->bitmapTile, 0);
    EXPECT_EQ(s->moveState, 2);
    EXPECT_EQ(s->spinState, 4);
    // "Move Speed" and every value after it keep their defaults.
    EXPECT_EQ(s->moveSpeed, defaults.moveSpeed);
    // The stored 1 is within range and would have been accepted, so finding the default shows the
    // load never got this far.
    EXPECT_EQ(s->spinSpeed, defaults.spinSpeed);
    EXPECT_STREQ(s->flagImage, defaults.flagImage);
    EXPECT_EQ(s->flagRandom, defaults.flagRandom);
    EXPECT_EQ(s->flagScale, defaults.flagScale);
    EXPECT_EQ(s->windSpeed, defaults.windSpeed);
    EXPECT_EQ(s->windGusty, defaults.windGusty);
    EXPECT_EQ(s->windRandom, defaults.windRandom);
    EXPECT_EQ(s->change, defaults.change);
    EXPECT_EQ(s->changeTime, defaults.changeTime);
    uint32_t v;
    // The failed load must not have created the value either.
    EXPECT_FALSE(SaverTestQueryNumber("Move Speed", &v));
}

TEST_F(SettingsStore, SaveWritesEveryFieldAsItIsInSaveOrder) {
    // These four numbers are the ends of their ranges, so the load further down must accept them
    // unchanged.
    s->changeTime = 3600;
    s->flagScale = 110;
    s->moveSpeed = 1;
    s->spinSpeed = 80;
    std::strcpy(s->bitmapFile, "/tiles/t.bmp");
    ASSERT_TRUE(SettingsSave());
    EXPECT_EQ(StoredNames(), std::vector<std::string>(kSaveNames, kSaveNames + 16));
    uint32_t v = 0;
    ASSERT_TRUE(SaverTestQueryNumber("Change Time", &v));
    EXPECT_EQ(v, 3600u);
    ASSERT_TRUE(SaverTestQueryNumber("Flag Scale", &v));
    EXPECT_EQ(v, 110u);
    const Settings saved = *s;
    // Wipes the record so that the values compared below can only come from the store.
    SettingsSetDefaults();
    ASSERT_TRUE(SettingsLoad());
    EXPECT_EQ(std::memcmp(s, &saved, sizeof saved), 0) << "what was saved loads back";
}

// 99 is above the limit of 50 that loading applies, yet it is written as it stands; a later load
// would turn it into 40.
TEST_F(SettingsStore, SaveDoesNotCheckRanges) {
    s->moveSpeed = 99;
    ASSERT_TRUE(SettingsSave());
    uint32_t v = 0;
    ASSERT_TRUE(SaverTestQueryNumber("Move Speed", &v));
    EXPECT_EQ(v, 99u);
}

TEST_F(SettingsStore, KeyThatCannotBeMadeFailsBothWithoutTouchingTheRecord) {
    // The store's folder cannot exist: its parent is a file.
    const std::string blocker = SaverTestFreshStore();
    // The temporary stream closes at the end of the statement, so the file exists before the
    // variable points to it.
    std::ofstream(blocker + "-file") << "x";
    setenv("XDG_CONFIG_HOME", (blocker + "-file").c_str(), 1);
    const Settings before = *s;
    EXPECT_FALSE(SettingsLoad());
    EXPECT_FALSE(SettingsSave());
    EXPECT_EQ(std::memcmp(s, &before, sizeof before), 0);
}

// The first save creates the file with "Flag Scale" at 50; the refused second one must leave that
// 50 in place, not the 20 now in the record.
TEST_F(SettingsStore, SaveToReadOnlyKeyFails) {
    ASSERT_TRUE(SettingsSave());
    ASSERT_EQ(chmod(SaverTestSettingsFile().c_str(), 0444), 0);
    s->flagScale = 20;
    EXPECT_FALSE(SettingsSave());
    chmod(SaverTestSettingsFile().c_str(), 0644);
    uint32_t v = 0;
    ASSERT_TRUE(SaverTestQueryNumber("Flag Scale", &v));
    EXPECT_EQ(v, 50u);
}

}  // namespace
