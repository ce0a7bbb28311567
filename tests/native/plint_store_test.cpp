// The file-backed settings store: registry semantics over REGEDIT4 files in a private
// XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Store.h"
#include "PLINT/src/posix/StoreText.h"
#include "tests/native/support/PlintFiles.h"
#include "tests/support/ReportLines.h"

namespace {

// Drives the settings store through its handles: a key is created or opened, queried, set and
// closed, and its file is then read back or the folder listed. The fixture names the settings
// folder without making it, so making it is left to the store or to a test that writes its own
// file. Some tests change file modes or environment variables, one makes allocations fail in turn,
// and the last calls the text functions of StoreText.h with no file at all.
const char kSettings[] = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";

// The order of the members matters: xdg and folder take the path of home, so home has to be built
// first.
class Store : public ::testing::Test {
protected:
    PlintTempFolder home;
    PlintEnv xdg{"XDG_CONFIG_HOME", home.path().c_str()};
    std::string folder = home / "wavory";

    std::string File(const std::string& name) const { return folder + "/" + name; }
    // With an error_code the iterator does not throw for a missing folder but gives an empty
    // range, so a refused create compares equal to the empty set.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        std::error_code error;
        for (auto& entry : std::filesystem::directory_iterator(folder, error))
            names.insert(entry.path().filename().string());
        return names;
    }
    // The NUL that ends a stored text is part of the result, so an empty text is one byte and
    // differs from "<missing>".
    static std::string Text(StoreKey* key, const char* name) {
        char buffer[kStoreDataMax];
        uint32_t size = sizeof buffer;
        if (!StoreQuery(key, name, buffer, &size)) return "<missing>";
        return std::string(buffer, size);
    }
    // The query does not tell a value's type, so the size is the only check here: a text of three
    // letters and its NUL would pass as well.
    static bool Dword(StoreKey* key, const char* name, uint32_t* value) {
        uint32_t size = 4;
        return StoreQuery(key, name, value, &size) && size == 4;
    }
};

TEST_F(Store, CreatesTheKeyFileAndWritesRegedit4Text) {
    StoreKey* key = nullptr;
    // Opening does not create: in an empty home it fails, and the create after it is what makes
    // the file.
    EXPECT_FALSE(StoreOpen(StoreMachine, kSettings, StoreRightQuery, &key));
    ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key));
    EXPECT_TRUE(StoreSetDword(key, "Flag Scale", 50));
    EXPECT_TRUE(StoreSetString(key, "Bitmap File", "C:\\x.bmp"));
    EXPECT_TRUE(StoreSetString(key, "Quote \"q\"", ""));
    // The number replaces the first value where it stands, and the file below keeps the first
    // spelling, "Flag Scale".
    EXPECT_TRUE(StoreSetDword(key, "flag scale", 0xDEADBEEF));  // same value: names ignore case
    StoreClose(key);

    // Quotes and backslashes get a backslash in front, in names as in texts, and numbers are
    // written as eight lower-case hex digits.
    EXPECT_EQ(PlintReadFile(File("Settings.reg")),
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings]\r\n"
              "\"Flag Scale\"=dword:deadbeef\r\n"
              "\"Bitmap File\"=\"C:\\\\x.bmp\"\r\n"
              "\"Quote \\\"q\\\"\"=\"\"\r\n"
              "\r\n");
    EXPECT_EQ(Files(), std::set<std::string>{"Settings.reg"}) << "no temporary file left";

    ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightQuery, &key));
    uint32_t number = 0;
    EXPECT_TRUE(Dword(key, "FLAG SCALE", &number));
    EXPECT_EQ(number, 0xDEADBEEFu);
    // Eight characters and the NUL make nine bytes; the doubled backslash of the file is single
    // again.
    EXPECT_EQ(Text(key, "Bitmap File"), std::string("C:\\x.bmp", 9));
    StoreClose(key);
}

TEST_F(Store, KeysMapToFilesInsideTheFolderOnly) {
    // A key below Wavory drops that prefix and joins its further parts with dots, so "A b" and
    // "C-d_e" give "A b.C-d_e.reg". Other keys carry the short root name and the full path. Parts
    // that are empty or hold a dot, a slash or a line feed are refused. By the same rule the last
    // two would become Wavory.reg, the name of the program's own key, and hkcu.x.reg, the form of
    // a user key's file.
    struct Case {
        StoreRoot root;
        const char* path;
        const char* file;  // null: refused
    } cases[] = {
        {StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory", "Wavory.reg"},
        {StoreMachine, kSettings, "Settings.reg"},
        {StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory\\A b\\C-d_e", "A b.C-d_e.reg"},
        {StoreMachine, "SOFTWARE\\Tarnhollow\\Other", "HKLM.SOFTWARE.Tarnhollow.Other.reg"},
        {StoreUser, "SOFTWARE\\Tarnhollow\\Wavory", "HKCU.SOFTWARE.Tarnhollow.Wavory.reg"},
        {StoreClasses, "htmlfile\\shell\\open\\command", "HKCR.htmlfile.shell.open.command.reg"},
        {StoreMachine, "", nullptr},
        {StoreMachine, "..", nullptr},
        {StoreMachine, "SOFTWARE\\..\\..\\x", nullptr},
        {StoreMachine, "/etc/passwd", nullptr},
        {StoreMachine, "SOFTWARE\\a/b", nullptr},
        {StoreMachine, "a.b", nullptr},
        {StoreMachine, "\\SOFTWARE", nullptr},
        {StoreMachine, "SOFTWARE\\", nullptr},
        {StoreMachine, "SOFTWARE\\\\x", nullptr},
        {StoreMachine, "SOFTWARE\\x\ny", nullptr},
        {StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory\\Wavory", nullptr},
        {StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory\\hkcu\\x", nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts without the folder, so the listing afterwards shows what this one
        // create made.
        std::filesystem::remove_all(folder);
        StoreKey* key = nullptr;
        bool created = StoreCreate(c.root, c.path, &key);
        StoreClose(key);
        EXPECT_EQ(created, c.file != nullptr) << c.path;
        std::set<std::string> expected;
        if (c.file) expected.insert(c.file);
        EXPECT_EQ(Files(), expected) << c.path;
    }
    // Looks beside the settings folder once all cases are done: a key that climbed out of it would
    // have left something here.
    EXPECT_EQ(std::set<std::string>(), [this] {
        std::set<std::string> outside;
        for (auto& entry : std::filesystem::directory_iterator(home.path()))
            if (entry.path().filename() != "wavory") outside.insert(entry.path().string());
        return outside;
    }());
}

TEST_F(Store, KeyFileNamesIgnoreCaseLikeTheRegistry) {
    // Both the file name and the section line differ from kSettings in case, and the number has
    // one digit instead of eight.
    PlintWriteFile(File("settings.REG"),
                   "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\TARNHOLLOW"
                   "\\wavory\\settings]\n\"A\"=dword:1\n");
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightQuery | StoreRightSet, &key));
    uint32_t number = 0;
    EXPECT_TRUE(Dword(key, "a", &number));
    EXPECT_EQ(number, 1u);
    // The write has to go to the file that was found; a new Settings.reg beside settings.REG would
    // show up in the listing.
    EXPECT_TRUE(StoreSetDword(key, "B", 2));
    StoreClose(key);
    EXPECT_EQ(Files(), std::set<std::string>{"settings.REG"});
}

TEST_F(Store, QueryFailsWhenMissingOrLargerThanTheBuffer) {
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key));
    ASSERT_TRUE(StoreSetString(key, "Text", "abc"));
    // Four different bytes make the order visible: the query gives 01 02 03 04, lowest first.
    ASSERT_TRUE(StoreSetDword(key, "Number", 0x04030201));
    // The size goes in as the capacity and comes out as the bytes used, so 260 becomes 4 for the
    // number. When the query fails it keeps what was passed in. "abc" needs four bytes with its
    // NUL, so a capacity of 3 fails and the text is not cut to fit.
    struct Case {
        const char* name;
        uint32_t capacity;
        bool found;
        uint32_t size;
        const char* bytes;
    } cases[] = {
        {"Text", 4, true, 4, "abc\0"},  // a 4-byte text reads as a number would
        {"Text", 3, false, 3, ""},
        {"Number", 4, true, 4, "\x01\x02\x03\x04"},
        {"Number", 260, true, 4, "\x01\x02\x03\x04"},
        {"Number", 3, false, 3, ""},
        {"Missing", 260, false, 260, ""},
    };
    for (const Case& c : cases) {
        char buffer[260] = {0};
        uint32_t size = c.capacity;
        EXPECT_EQ(StoreQuery(key, c.name, buffer, &size), c.found) << c.name << c.capacity;
        EXPECT_EQ(size, c.size) << c.name << c.capacity;
        if (c.found) {
            EXPECT_EQ(std::string(buffer, size), std::string(c.bytes, c.size));
        }
    }
    StoreClose(key);
}

TEST_F(Store, TextsAreLimitedTo259CharactersBothWays) {
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key));
    // The longest text that is taken, 260 bytes with its NUL; one more character is refused below.
    const std::string longest(259, 'x');
    EXPECT_TRUE(StoreSetString(key, "Long", longest.c_str()));
    EXPECT_EQ(Text(key, "Long"), longest + '\0');
    EXPECT_FALSE(StoreSetString(key, "Long", (longest + "x").c_str()));
    EXPECT_EQ(Text(key, "Long"), longest + '\0') << "a refused write changes nothing";
    // A name can be too long as well: 256 characters are refused although the text is a single
    // letter.
    EXPECT_FALSE(StoreSetString(key, std::string(256, 'n').c_str(), "x"));
    EXPECT_FALSE(StoreSetString(key, "Null", nullptr));
    StoreClose(key);
}

TEST_F(Store, HandEditedFileReadsWhatIsValidAndSkipsTheRest) {
    // One character over the limit, so the line is well formed and skipped for its length alone.
    const std::string tooLong(260, 'L');
    // The lines make up one file in this order, so the section lines among them matter: a value
    // below another key's section or below a deleted key's is skipped, until the key's own section
    // comes again. A null name means that nothing is queried for that line.
    struct Line {
        std::string text;
        const char* name;
        std::string value;  // bytes as queried, "<missing>" when skipped
    } lines[] = {
        {"\"Good Dword\"=dword:0000002a", "Good Dword", std::string("\x2a\0\0\0", 4)},
        {"\"Short Dword\"=DWORD:Ff", "Short Dword", std::string("\xff\0\0\0", 4)},
        {"\"Good Text\"=\"C:\\\\Flags\\\\uk.bmp\"", "Good Text",
         std::string("C:\\Flags\\uk.bmp\0", 16)},
        {"  \"Spaced\" = \"x\"  \r", "Spaced", std::string("x\0", 2)},
        {"@=\"default\"", "", std::string("default\0", 8)},
        {"\"Nine Digits\"=dword:000000001", "Nine Digits", "<missing>"},
        {"\"No Digits\"=dword:", "No Digits", "<missing>"},
        {"\"Bad Digit\"=dword:0000002g", "Bad Digit", "<missing>"},
        {"\"Binary\"=hex:01,02,03,04", "Binary", "<missing>"},
        {"\"Expand\"=hex(2):41,00", "Expand", "<missing>"},
        {"\"Too Long\"=\"" + tooLong + "\"", "Too Long", "<missing>"},
        {"\"Bad Escape\"=\"C:\\x.bmp\"", "Bad Escape", "<missing>"},
        {"\"Unclosed\"=\"abc", "Unclosed", "<missing>"},
        {"\"Trailing\"=\"abc\" junk", "Trailing", "<missing>"},
        {"\"Tab\tand\x01\"=\"x\"", "Tab\tand\x01", "<missing>"},
        {"\"No Equals\" \"x\"", "No Equals", "<missing>"},
        {"Bare=dword:1", "Bare", "<missing>"},
        {std::string("\"Nul\"=\"a\0b\"", 11), "Nul", "<missing>"},
        {"garbage line ]][[", nullptr, ""},
        {"; a comment", nullptr, ""},
        {"\"Twice\"=dword:1", nullptr, ""},
        {"\"Twice\"=dword:2", "Twice", std::string("\x02\0\0\0", 4)},  // the later wins
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]", nullptr, ""},
        {"\"Other Key\"=dword:1", "Other Key", "<missing>"},
        {"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings]", nullptr, ""},
        {"\"Deleted Key\"=dword:1", "Deleted Key", "<missing>"},
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings]", nullptr, ""},
        {"\"Back In Key\"=\"yes\"", "Back In Key", std::string("yes\0", 4)},
        {"\"Last Line Without Feed\"=dword:7", "Last Line Without Feed",
         std::string("\x07\0\0\0", 4)},
    };
    // The first value stands above the header and outside any section and still counts for the
    // key; the query for it below expects 3.
    std::string file =
        "\"Before Header\"=dword:00000003\nREGEDIT4\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings]\n";
    // The address comparison finds the last line, which gets no line feed, so the file ends in the
    // middle of a line.
    for (const Line& line : lines) file += line.text + (&line == std::end(lines) - 1 ? "" : "\n");
    PlintWriteFile(File("Settings.reg"), file);

    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightQuery | StoreRightSet, &key));
    EXPECT_EQ(Text(key, "Before Header"), std::string("\x03\0\0\0", 4));
    for (const Line& line : lines)
        if (line.name) {
            EXPECT_EQ(Text(key, line.name), line.value) << line.text;
        }

    // A write keeps every value that read and drops what did not.
    ASSERT_TRUE(StoreSetString(key, "Too Long", "short"));
    StoreClose(key);
    // Opened anew to check the text that the set has just written.
    ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightQuery, &key));
    EXPECT_EQ(Text(key, "Too Long"), std::string("short\0", 6));
    // "Too Long" has a value by now and is left out. The other lines must give what they gave
    // before the write, the skipped ones included.
    for (const Line& line : lines)
        if (line.name && std::strcmp(line.name, "Too Long") != 0) {
            EXPECT_EQ(Text(key, line.name), line.value) << "after write: " << line.text;
        }
    StoreClose(key);
    EXPECT_EQ(PlintReadFile(File("Settings.reg")).find("garbage"), std::string::npos);
}

TEST_F(Store, ReadOnlyFileOrFolderOpensForQueryOnly) {
    // Also for root, which passes access checks: a key without any write bit in its
    // file's or folder's mode is read-only.
    struct Case {
        const char* what;
        mode_t fileMode;
        mode_t folderMode;
    } cases[] = {
        {"read-only file", 0444, 0700},
        {"read-only folder", 0644, 0500},
    };
    // The folder's mode counts as much as the file's: in the second case the file is 0644, yet the
    // 0500 folder makes the key read-only.
    for (const Case& c : cases) {
        std::filesystem::remove_all(folder);
        StoreKey* key = nullptr;
        ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key));
        ASSERT_TRUE(StoreSetDword(key, "Kept", 1));
        StoreClose(key);
        const std::string before = PlintReadFile(File("Settings.reg"));
        chmod(File("Settings.reg").c_str(), c.fileMode);
        chmod(folder.c_str(), c.folderMode);

        EXPECT_FALSE(StoreOpen(StoreMachine, kSettings, StoreRightQuery | StoreRightSet, &key))
            << c.what;
        // Asking for either writing right is enough to have the open refused, even together with a
        // query right that alone would be granted.
        EXPECT_FALSE(StoreOpen(StoreMachine, kSettings, StoreRightQuery | StoreRightWrite, &key))
            << c.what;
        ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightQuery, &key)) << c.what;
        uint32_t number = 0;
        EXPECT_TRUE(Dword(key, "Kept", &number)) << c.what;
        EXPECT_FALSE(StoreSetDword(key, "Kept", 2)) << c.what;
        StoreClose(key);
        // Create-or-open takes what the key allows: it opens, and its writes fail.
        ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key)) << c.what;
        EXPECT_TRUE(Dword(key, "Kept", &number)) << c.what;
        EXPECT_FALSE(StoreSetDword(key, "New", 2)) << c.what;
        EXPECT_FALSE(StoreSetString(key, "New", "x")) << c.what;
        StoreClose(key);
        EXPECT_EQ(PlintReadFile(File("Settings.reg")), before) << c.what;

        // Needed for the read-only file case, whose folder is still 0700 and would let the new key
        // be made.
        chmod(folder.c_str(), 0500);
        EXPECT_FALSE(StoreCreate(StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory", &key))
            << "no new key in a read-only folder";
        // Without the write bit back, the remove_all of the next round could not delete the file
        // in the folder.
        chmod(folder.c_str(), 0700);
    }
}

TEST_F(Store, WritesFollowTheModeChangedAfterOpening) {
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key));
    // The handle was opened while the file could be written, so the refusal has to come from a
    // check made at the time of the set. The same handle writes again once the mode is 0600.
    chmod(File("Settings.reg").c_str(), 0400);
    EXPECT_FALSE(StoreSetDword(key, "A", 1));
    chmod(File("Settings.reg").c_str(), 0600);
    EXPECT_TRUE(StoreSetDword(key, "A", 1));
    StoreClose(key);
    struct stat st;
    ASSERT_EQ(stat(File("Settings.reg").c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the replaced file keeps its mode";
}

TEST_F(Store, HandleRightsAreHonoured) {
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key));
    ASSERT_TRUE(StoreSetDword(key, "A", 1));
    StoreClose(key);
    // Rights belong to the handle: the file itself could be written here, and still the set is
    // refused.
    ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightRead, &key));
    EXPECT_FALSE(StoreSetDword(key, "A", 2)) << "a read handle cannot set";
    StoreClose(key);
    ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightSet, &key));
    uint32_t number = 0;
    EXPECT_FALSE(Dword(key, "A", &number)) << "a set-only handle cannot query";
    EXPECT_TRUE(StoreSetDword(key, "A", 3));
    StoreClose(key);
    // Closing a null handle is allowed; the test of key names does it after each refused create.
    StoreClose(nullptr);
}

TEST_F(Store, FolderComesFromXdgConfigHomeOrHome) {
    PlintTempFolder other;
    {
        // A relative folder counts as if the variable were not set, so HOME is used, with .config
        // below it.
        PlintEnv relative("XDG_CONFIG_HOME", "relative/place");  // to be ignored
        PlintEnv homeVar("HOME", other.path().c_str());
        StoreKey* key = nullptr;
        ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key));
        StoreClose(key);
        EXPECT_TRUE(std::filesystem::exists(other / ".config/wavory/Settings.reg"));
    }
    {
        PlintEnv unset("XDG_CONFIG_HOME", nullptr);
        PlintEnv noHome("HOME", nullptr);
        StoreKey* key = nullptr;
        // With neither variable there is no place for the folder: the create fails and the handle
        // stays null.
        EXPECT_FALSE(StoreCreate(StoreMachine, kSettings, &key));
        EXPECT_EQ(key, nullptr);
    }
    // Neither create ran with the fixture's XDG_CONFIG_HOME, so its folder must not have appeared.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Store, EveryFailedAllocationFailsCleanly) {
    ReportLines reports;
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key));
    ASSERT_TRUE(StoreSetString(key, "Before", "kept"));
    StoreClose(key);
    const std::string before = PlintReadFile(File("Settings.reg"));
    // Taken with no key open, so it is the count each round has to come back to.
    long live = MemLiveCount();
    bool finished = false;
    // Fails the first allocation, then the second and so on, until n lies beyond the last one that
    // the open and the set make and both succeed. The bound of 50 ends the loop in any case, and
    // finished tells whether success came before it.
    for (long n = 1; n < 50 && !finished; ++n) {
        reports.Clear();
        MemFailAt(n);
        bool done = StoreOpen(StoreMachine, kSettings, StoreRightQuery | StoreRightSet, &key) &&
                    StoreSetDword(key, "Added", 7);
        // Closed before the count is compared, since the memory of an open handle would look like
        // a leak.
        StoreClose(key);
        key = nullptr;
        // Turned off before the checks, so that they run with normal allocation.
        MemFailAt(0);
        EXPECT_EQ(MemLiveCount(), live) << "allocation " << n;
        if (done) {
            finished = true;
        } else {
            EXPECT_EQ(PlintReadFile(File("Settings.reg")), before) << "allocation " << n;
            // One failed allocation gives exactly one warning, whether it struck in the open or in
            // the set.
            EXPECT_EQ(reports.Warned(), std::vector<std::string>{"Out of Memory!"}) << n;
        }
    }
    EXPECT_TRUE(finished);
}

TEST(StoreText, FormattedTextParsesBackToTheSameValues) {
    // All zero is an empty list, which the puts below fill.
    StoreValues values = {nullptr, 0, 0};
    // The empty name stands for the key's default value and is written as @. The four bytes are d,
    // a quote, a backslash and the NUL.
    ASSERT_TRUE(StoreValuesPut(&values, "", StoreTypeString, "d\"\\\0", 4));
    // Lowest byte first, so 01 00 00 80 is written as 80000001.
    ASSERT_TRUE(StoreValuesPut(&values, "n\\\"", StoreTypeDword, "\x01\x00\x00\x80", 4));
    // A text must end with a NUL inside the given size; the three bytes here are "no " without
    // one.
    EXPECT_FALSE(StoreValuesPut(&values, "bad", StoreTypeString, "no terminator", 3));
    // A number must be exactly four bytes.
    EXPECT_FALSE(StoreValuesPut(&values, "bad", StoreTypeDword, "\0\0", 2));
    char* text = nullptr;
    size_t size = 0;
    ASSERT_TRUE(StoreTextFormat(&values, "HKEY_CURRENT_USER\\K", &text, &size));
    EXPECT_EQ(std::string(text, size),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n@=\"d\\\"\\\\\"\r\n"
              "\"n\\\\\\\"\"=dword:80000001\r\n\r\n");
    StoreValues back;
    // The key is given in lower case and must still match the section line.
    ASSERT_TRUE(StoreTextParse(text, size, "hkey_current_user\\k", &back));
    // Two and not four: the refused puts added nothing to the list that was formatted.
    ASSERT_EQ(back.count, 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_STREQ(back.items[i].name, values.items[i].name);
        EXPECT_EQ(back.items[i].type, values.items[i].type);
        // Stops the test when the sizes differ, as memcmp would otherwise read past the shorter
        // value.
        ASSERT_EQ(back.items[i].size, values.items[i].size);
        EXPECT_EQ(std::memcmp(back.items[i].data, values.items[i].data, back.items[i].size), 0);
    }
    // The formatted text belongs to the caller and is freed apart from the two lists.
    MemFree(text);
    StoreValuesFree(&back);
    StoreValuesFree(&values);
}

}  // namespace
