// The uninstaller's decisions on what it may remove, natively: which "setup.lst" entries
// and "setup.ini" names are accepted, the paths and keys built from them, the words read
// from the list, the key name taken from the command line and the progress scale.
#include "uninstall/UninstallList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds plain strings to the functions that decide what an uninstall may delete, and compares both
// the yes-or-no answer and the text left in the caller's buffer. List text goes through a byte
// callback and comes back as words; the "cut" mark of a word is what the entry path function takes
// as its third argument. Where a test looks at the buffer after a refused path, it must be empty,
// so a caller cannot go on with a stale one. Separators inside an input stay as written; kSep, the
// platform's own, is what the functions add when they join.
const std::string kSep(1, kPathSep);

struct SafetyCase {
    const char* text;
    // Subfolders and empty components are allowed. Refused are the empty text, a leading
    // separator, a colon anywhere and a component that amounts to "..", even in "sub\..", which
    // only leads back to the folder itself.
    bool entryIsSafe;  // as a setup.lst entry under the install folder
    // No separator, no colon, not empty and no two dots in a row, so "a..b" fails here though it
    // passes as an entry.
    bool nameIsSafe;   // as one component from setup.ini
    // Stricter than a name: ".", " " and ". ." would resolve to the parent folder itself, so they
    // are refused too.
    bool childIsSafe;  // as the Start-menu group's folder name
};

// Windows resolves '\' and '/' alike and drops a component's trailing dots and spaces:
// "..." is "..", ". ." is "." (the folder itself).
const SafetyCase kSafetyCases[] = {
    {"a.txt", true, true, true},
    {"Flags\\uk.bmp", true, false, false},
    {"Flags/uk.bmp", true, false, false},
    {"Help\\", true, false, false},
    {"a\\\\b", true, false, false},  // an empty component stays where it is
    {".\\a.txt", true, false, false},
    {".", true, true, false},
    {"a.", true, true, true},
    {"a..b", true, false, false},
    {"..", false, false, false},
    {"...", false, false, false},
    {"..\\outside.txt", false, false, false},
    {"../outside.txt", false, false, false},
    {"sub\\..\\..\\outside.txt", false, false, false},
    {"sub\\...\\x", false, false, false},
    {"sub\\..", false, false, false},
    {"\\outside.txt", false, false, false},
    {"/outside.txt", false, false, false},
    {"\\\\server\\share\\x", false, false, false},
    {"\\\\?\\C:\\x", false, false, false},
    {"C:outside.txt", false, false, false},
    {"C:\\Windows\\x.dll", false, false, false},
    {"a.txt:stream", false, false, false},
    {"", false, false, false},
    {". .", false, true, false},
    {" ", true, true, false},
    {". ", true, true, false},
    {".. ", false, false, false},
    {"Wavory Test", true, true, true},
    {"Wavory.", true, true, true},
};

TEST(UninstallSafety, AcceptsOnlyWhatStaysInsideItsFolder) {
    for (const SafetyCase& c : kSafetyCases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(UninstallEntryIsSafe(c.text), c.entryIsSafe);
        EXPECT_EQ(UninstallNameIsSafe(c.text), c.nameIsSafe);
        // Starts non-empty, so a refusal that forgets to clear the buffer shows up as "x".
        char out[kPathMax] = "x";
        EXPECT_EQ(UninstallChildPath("P", c.text, out), c.childIsSafe);
        // An accepted name is joined unchanged: "a." gives "P", the separator and "a.", with its
        // dot kept.
        EXPECT_EQ(std::string(out), c.childIsSafe ? "P" + kSep + c.text : "");
    }
}

TEST(UninstallSafety, EntryPathJoinsOnceAndRefusesWhatDoesNotFit) {
    char out[kPathMax];
    // The separator is added only when the folder does not already end in one; the next two calls
    // show that either slash counts.
    ASSERT_TRUE(UninstallEntryPath("D:\\W", "a.txt", false, out));
    EXPECT_EQ(std::string(out), "D:\\W" + kSep + "a.txt");
    ASSERT_TRUE(UninstallEntryPath("D:\\W\\", "a.txt", false, out));
    EXPECT_EQ(std::string(out), "D:\\W\\a.txt");
    ASSERT_TRUE(UninstallEntryPath("D:/W/", "a.txt", false, out));
    EXPECT_EQ(std::string(out), "D:/W/a.txt");

    // The name itself is fine here, so only the flag can cause the refusal. A cut word must not be
    // used, since its head could name a different file.
    EXPECT_FALSE(UninstallEntryPath("D:\\W", "a.txt", true, out)) << "the cut head of a long word";
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(UninstallEntryPath("D:\\W", "..\\a.txt", false, out));
    EXPECT_STREQ(out, "");

    // Folder, separator and entry exactly fill the buffer, then one byte more.
    std::string folder = "D:\\W";
    // One byte is kept for the terminator and one for the separator. With the 4-character folder
    // this is kPathMax - 6, and 4 + 1 + (kPathMax - 6) is kPathMax - 1 characters.
    std::string fits(kPathMax - 1 - folder.size() - 1, 'e');
    ASSERT_TRUE(UninstallEntryPath(folder.c_str(), fits.c_str(), false, out));
    EXPECT_EQ(std::string(out).size(), kPathMax - 1);
    std::string over = fits + "e";
    EXPECT_FALSE(UninstallEntryPath(folder.c_str(), over.c_str(), false, out));
    EXPECT_STREQ(out, "");
}

// The name is compared even when fits is false, because this function leaves text behind on
// refusal.
struct KeyNameCase {
    const char* commandLine;
    const char* keyName;
    bool fits;
};

TEST(UninstallKeyName, DropsOneQuoteAtEachEndAndRefusesLongNames) {
    const std::string k107(107, 'k');
    const std::string k108(108, 'k');
    // 109 characters with both quotes, yet accepted: the limit of 107 applies to the name without
    // them.
    const std::string quoted108 = "\"" + k107 + "\"";
    // The rows borrow pointers from the strings above, which must outlive the table. A lone quote
    // is both first and last character and must be dropped only once, leaving an empty name.
    const KeyNameCase cases[] = {
        {"Wavory", "Wavory", true},
        {"\"Wavory\"", "Wavory", true},
        {"\"Wavory", "Wavory", true},
        {"Wavory\"", "Wavory", true},
        {"\"\"Wavory\"\"", "\"Wavory\"", true},
        {"\"", "", true},
        {"", "", true},
        {k107.c_str(), k107.c_str(), true},
        {quoted108.c_str(), k107.c_str(), true},
        {k108.c_str(), k107.c_str(), false},
    };
    for (const KeyNameCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        char out[kPathMax] = "x";
        EXPECT_EQ(UninstallKeyName(c.commandLine, out), c.fits);
        // A name of 108 characters is refused but its first 107 stay in the buffer, so a caller
        // has to go by the return value and not by the text.
        EXPECT_STREQ(out, c.keyName);
    }
}

TEST(UninstallFolder, OnlyAFullPathIsAnInstallFolder) {
    for (const char* full : {"C:\\Program Files\\Wavory", "d:/w", "C:\\", "\\\\server\\share"}) {
        EXPECT_TRUE(UninstallFolderIsFull(full)) << full;
    }
    // "C:" and "C:inst" depend on the drive's current folder and "\inst" on the current drive, so
    // the same text could mean another folder at removal time.
    for (const char* partial : {"", "inst", "C:", "C:inst", "\\inst", "\\\\", "1:\\x", ".\\inst"}) {
        EXPECT_FALSE(UninstallFolderIsFull(partial)) << partial;
    }
}

struct Bytes {
    std::string text;
    size_t at = 0;
};

// Reader callback: a value from 0 to 255, or -1 at the end and on each later call. Without the
// unsigned cast a 0xFF byte could turn into -1 where char is signed, and end the list early.
int NextByte(void* context) {
    auto* bytes = static_cast<Bytes*>(context);
    if (bytes->at >= bytes->text.size()) return -1;
    return static_cast<unsigned char>(bytes->text[bytes->at++]);
}

// Reads until the list function returns false. The word buffer is reused, so each word is copied
// out before the next call.
std::vector<std::string> Words(const std::string& text, std::vector<bool>* tooLong = nullptr) {
    Bytes bytes{text};
    std::vector<std::string> words;
    char word[kPathMax];
    bool cut = false;
    while (UninstallListNext(NextByte, &bytes, word, &cut)) {
        words.emplace_back(word);
        if (tooLong) tooLong->push_back(cut);
    }
    return words;
}

TEST(UninstallListNext, ReadsWordsBetweenAnyWhiteSpace) {
    using W = std::vector<std::string>;
    EXPECT_EQ(Words(""), W{});
    EXPECT_EQ(Words(" \t\r\n\v\f"), W{});
    EXPECT_EQ(Words("a.txt\r\nFlags\\uk.bmp\r\nFlags\r\n"), (W{"a.txt", "Flags\\uk.bmp", "Flags"}));
    EXPECT_EQ(Words("  a\tb\vc\fd\re\nf"), (W{"a", "b", "c", "d", "e", "f"}));
    // A space always splits, so a file name with a space reads as two entries.
    EXPECT_EQ(Words("my file.txt"), (W{"my", "file.txt"}));
    // Bytes above 127 are part of a word.
    EXPECT_EQ(Words(std::string("\xe9t\xe9 x", 5)), (W{"\xe9t\xe9", "x"}));
}

TEST(UninstallListNext, ALongWordIsOneMarkedEntryAndItsTailNoOther) {
    std::vector<bool> tooLong;
    // 8 characters too many for the buffer. If the reader stopped at the cut and carried on from
    // there, "tail.txt" would come out as an entry of its own and name a file to remove.
    std::string longWord = std::string(kPathMax - 1, 'x') + "tail.txt";
    std::vector<std::string> words = Words("a " + longWord + " b", &tooLong);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], "a");
    EXPECT_EQ(words[1], std::string(kPathMax - 1, 'x'));
    EXPECT_EQ(words[2], "b");
    // The last false matters: Words sets its flag once before the loop, so the reader has to write
    // it again for each word.
    EXPECT_EQ(tooLong, (std::vector<bool>{false, true, false}));

    tooLong.clear();
    // Exactly fills the buffer and is ended by the end of input, not by white space; it must not
    // be marked as cut.
    std::string fits(kPathMax - 1, 'y');
    EXPECT_EQ(Words(fits, &tooLong), std::vector<std::string>{fits});
    EXPECT_EQ(tooLong, std::vector<bool>{false});
}

TEST(UninstallAssociations, KeysOfTheSecondFieldDeepestFirst) {
    char keys[kUninstallAssociationKeys][kPathMax];
    ASSERT_TRUE(UninstallAssociationKeys("Flag picture,wvf", keys));
    // Subkeys come before their parents, so that deleting in this order never meets a key whose
    // listed subkeys still exist.
    const char* expected[kUninstallAssociationKeys] = {
        ".wvf",           "wvffile\\shell\\open\\command", "wvffile\\shell\\open",
        "wvffile\\shell", "wvffile\\DefaultIcon",          "wvffile"};
    for (int i = 0; i < kUninstallAssociationKeys; ++i) EXPECT_STREQ(keys[i], expected[i]) << i;
    ASSERT_TRUE(UninstallAssociationKeys("a,wvf,more", keys));
    EXPECT_STREQ(keys[0], ".wvf");

    for (const char* refused :
         {"No extension", "Parent,..", "Below,wvf\\shell", "Empty,", "Drive,c:x", ","}) {
        EXPECT_FALSE(UninstallAssociationKeys(refused, keys)) << refused;
    }
    // The longest extension whose deepest key still fits, then one more character.
    std::string fits = "x," + std::string(kPathMax - 1 - 23, 'e');
    // The 23 is the length of "file\shell\open\command", the longest text put after the extension;
    // one byte more goes to the terminator.
    EXPECT_TRUE(UninstallAssociationKeys(fits.c_str(), keys));
    std::string over = fits + "e";
    EXPECT_FALSE(UninstallAssociationKeys(over.c_str(), keys));
}

TEST(UninstallShortcuts, FirstFieldInTheGroupAsALink) {
    char out[kPathMax];
    ASSERT_TRUE(UninstallShortcutPath("G", "Help,Help\\Wavory.htm", out));
    EXPECT_EQ(std::string(out), "G" + kSep + "Help.lnk");
    ASSERT_TRUE(UninstallShortcutPath("G", "Uninstall", out));
    EXPECT_EQ(std::string(out), "G" + kSep + "Uninstall.lnk");
    // A name ending in a dot is still one file in the group.
    ASSERT_TRUE(UninstallShortcutPath("G", "Read me.", out));
    EXPECT_EQ(std::string(out), "G" + kSep + "Read me..lnk");
    // The first field is held to one plain component: no parent, no separator, no drive colon, not
    // empty.
    for (const char* refused : {"..\\Escape", "sub\\Inner", "C:Drive", ",target", "a/b,x"}) {
        EXPECT_FALSE(UninstallShortcutPath("G", refused, out)) << refused;
        EXPECT_STREQ(out, "");
    }
}

TEST(UninstallNameTargets, SaverFileAndProgramsEntryOfASafeName) {
    char out[kPathMax];
    // The middle argument brings its own leading backslash and is appended as it is; empty means
    // the first folder itself.
    ASSERT_TRUE(UninstallSaverPath("C:\\Windows", "\\system", "Wavory", out));
    EXPECT_EQ(std::string(out), "C:\\Windows\\system" + kSep + "Wavory.scr");
    ASSERT_TRUE(UninstallSaverPath("C:\\Windows", "", "Wavory", out));
    EXPECT_EQ(std::string(out), "C:\\Windows" + kSep + "Wavory.scr");
    ASSERT_TRUE(UninstallProgramsEntryKey("Wavory", out));
    EXPECT_STREQ(out, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Wavory");
    for (const char* refused : {"..\\Wavory", "", "a\\b", "x:"}) {
        EXPECT_FALSE(UninstallSaverPath("C:\\Windows", "", refused, out)) << refused;
        EXPECT_FALSE(UninstallProgramsEntryKey(refused, out)) << refused;
    }
    // The characters are harmless; the name is refused because it cannot fit behind the key's
    // prefix.
    std::string longName(kPathMax, 'n');
    EXPECT_FALSE(UninstallProgramsEntryKey(longName.c_str(), out));
}

struct ProgressCase {
    long index;
    int count;
    int position;
};

TEST(UninstallProgress, ShareOfCountTruncatedAndHeldAtTheEnd) {
    // Percent, rounded down: 2 of 3 is 66.67 and gives 66. An index past the count stays at 100,
    // and a count of 0 or less answers as a count of 50 does, 1 giving 2.
    const ProgressCase cases[] = {
        {0, 4, 0},  {1, 4, 25}, {4, 4, 100}, {5, 4, 100},  {1, 3, 33},  {2, 3, 66},
        {1, 50, 2}, {1, 0, 2},  {1, -7, 2},  {49, 50, 98}, {1, 1, 100}, {7, 1, 100},
    };
    for (const ProgressCase& c : cases) {
        EXPECT_EQ(UninstallProgress(c.index, c.count), c.position) << c.index << " of " << c.count;
    }
}

}  // namespace
