// The settings store over the files users really have: regedit's UTF-16 and UTF-8
// exports, old Macintosh line ends, other keys' sections, a linked Settings.reg, and
// files that are not settings at all (kept byte for byte, with the reason told).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Store.h"
#include "PLINT/src/posix/StorePosix.h"
#include "PLINT/src/posix/StoreText.h"
#include "tests/native/support/PlintFiles.h"

namespace {

// Gives the settings store whole files, made byte by byte, and checks what it reads, what it
// writes back and what it says when it cannot go on. The fixture points XDG_CONFIG_HOME to a
// temporary folder, so opening kSettings reaches the file a test has just written. Besides the
// handles, the tests deal with state that is not tied to one: the trouble text, which is cleared
// around each test, and the dry-run switch, which has to be turned off again.
const char kSettings[] = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";
const char kKeyLine[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings]";
// One of the two takes two bytes in UTF-8 and the other three, yet each is a single UTF-16 unit,
// so conversions of both lengths are used.
const char kPath[] = "/home/j\xC3\xB6rg/Flags/\xE2\x82\xAC.bmp";  // UTF-8: an o-umlaut, a euro sign

// ASCII text as UTF-16 with its mark.
std::string Utf16(const std::string& ascii, bool big) {
    // The mark is put on every result; callers that join pieces or want no mark cut it off with
    // substr(2).
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    // The high byte is zero for ASCII: 'R' becomes 52 00 in little-endian order and 00 52 in
    // big-endian.
    for (char c : ascii) out += big ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    return out;
}

// kPath as UTF-16 code units, for the fixtures' exports.
std::string PathUnits(bool big) {
    const uint16_t units[] = {'/', 'h', 'o', 'm', 'e', '/', 'j',    0x00F6, 'r', 'g', '/',
                              'F', 'l', 'a', 'g', 's', '/', 0x20AC, '.',    'b', 'm', 'p'};
    // No mark goes in front, because these units are put into the middle of a file.
    std::string out;
    for (uint16_t u : units) {
        // The euro sign 0x20AC gives hi 20 and lo AC, so little-endian order writes AC 20.
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// SetUp makes the folder but no Settings.reg; a test puts its own there.
class StoreFiles : public ::testing::Test {
protected:
    // Members are built in the order declared, so home must stand before the others, whose values
    // come from it.
    PlintTempFolder home;
    PlintEnv xdg{"XDG_CONFIG_HOME", home.path().c_str()};
    std::string folder = home / "wavory";
    std::string file = folder + "/Settings.reg";

    void SetUp() override {
        std::filesystem::create_directories(folder);
        // A message left by an earlier test would otherwise be taken for one of this test's own.
        StorePosixTroubleClear();
    }
    void TearDown() override { StorePosixTroubleClear(); }

    // Gives the raw bytes of a value: a text includes its closing NUL, a number is four bytes. A
    // failed query shows as "<missing>".
    static std::string Text(StoreKey* key, const char* name) {
        char buffer[kStoreDataMax];
        // Goes in as the room in the buffer and comes out as the bytes used.
        uint32_t size = sizeof buffer;
        if (!StoreQuery(key, name, buffer, &size)) return "<missing>";
        return std::string(buffer, size);
    }
};

TEST_F(StoreFiles, RegeditExportsReadAndWriteBackInTheirOwnForm) {
    const std::string v5 = "Windows Registry Editor Version 5.00";
    const std::string other = "[HKEY_CURRENT_USER\\Software\\Other]";
    // Each body: header, blank, other key, a value of it, the key, two values. The UTF-16
    // bodies put the path's code units in where "@PATH@" stands.
    auto body = [&](const std::string& header, const std::string& eol, const std::string& path) {
        return header + eol + eol + other + eol + "\"Keep\"=\"me\"" + eol + eol + kKeyLine + eol +
               "\"Flag Scale\"=dword:00000050" + eol + "\"Flag Image\"=\"" + path + "\"" + eol;
    };
    auto utf16 = [&](bool big) {
        std::string ascii = body(v5, "\r\n", "@PATH@");
        const size_t at = ascii.find("@PATH@");
        // The 6 skips the placeholder itself. The second piece gets a mark of its own from Utf16,
        // which is cut, as a mark belongs only at the start of the file.
        return Utf16(ascii.substr(0, at), big) + PathUnits(big) +
               Utf16(ascii.substr(at + 6), big).substr(2);
    };
    // Files with LF or CR alone are expected back with CR LF, while the header line, the mark and
    // the encoding stay as they were.
    struct Case {
        const char* what;
        std::string bytes;
        const char* opening;  // the bytes a write must start with
    } cases[] = {
        {"REGEDIT4, CR LF", body("REGEDIT4", "\r\n", kPath), "REGEDIT4\r\n"},
        {"REGEDIT4, LF", body("REGEDIT4", "\n", kPath), "REGEDIT4\r\n"},
        {"REGEDIT4, CR alone", body("REGEDIT4", "\r", kPath), "REGEDIT4\r\n"},
        {"Version 5.00, UTF-8", body(v5, "\r\n", kPath),
         "Windows Registry Editor Version 5.00\r\n"},
        {"Version 5.00, UTF-8 with its mark", "\xEF\xBB\xBF" + body(v5, "\r\n", kPath),
         "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"},
        {"Version 5.00, UTF-16 LE (regedit's export)", utf16(false), "\xFF\xFEW\0i\0n\0"},
        {"Version 5.00, UTF-16 BE", utf16(true), "\xFE\xFF\0W\0i\0n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlintWriteFile(file, c.bytes);
        StoreKey* key = nullptr;
        ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightQuery | StoreRightSet, &key));
        // 0x50 is stored lowest byte first. The length is given because the literal would
        // otherwise end at its first NUL.
        EXPECT_EQ(Text(key, "Flag Scale"), std::string("\x50\0\0\0", 4));
        EXPECT_EQ(Text(key, "Flag Image"), std::string(kPath) + '\0');
        // Setting a new value makes the store write the file, which is then checked as bytes.
        ASSERT_TRUE(StoreSetDword(key, "Added", 7));
        StoreClose(key);
        EXPECT_STREQ(StorePosixTrouble(), "");

        const std::string written = PlintReadFile(file);
        // The UTF-16 openings hold NUL bytes, where strlen would stop early; 8 is the two-byte
        // mark and three units of two bytes.
        const size_t openingSize =
            c.opening[0] == '\xFF' || c.opening[0] == '\xFE' ? 8 : std::strlen(c.opening);
        EXPECT_EQ(written.substr(0, openingSize), std::string(c.opening, openingSize));
        // What was written reads back: the key's values and the other key's lines.
        StoreDocument doc;
        ASSERT_EQ(StoreTextRead(reinterpret_cast<const uint8_t*>(written.data()), written.size(),
                                "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings", &doc,
                                nullptr),
                  StoreReadDone);
        // Flag Scale, Flag Image and Added. Keep belongs to the other key, so it is found in
        // others and not among the values.
        ASSERT_EQ(doc.values.count, 3u);
        EXPECT_STREQ(doc.values.items[2].name, "Added");
        EXPECT_EQ(std::string(doc.others, doc.othersSize), other + "\r\n\"Keep\"=\"me\"\r\n\r\n");
        StoreDocumentFree(&doc);
    }
}

TEST_F(StoreFiles, AFileOfOnlyTheKeyWritesExactlyAsBefore) {
    // 0x32 is 50, the number set below, so the write changes no value and the whole file can be
    // compared byte for byte.
    const std::string before = std::string("REGEDIT4\r\n\r\n") + kKeyLine +
                               "\r\n\"Flag Scale\"=dword:00000032\r\n\"Bitmap File\"=\"\"\r\n\r\n";
    PlintWriteFile(file, before);
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightQuery | StoreRightSet, &key));
    ASSERT_TRUE(StoreSetDword(key, "Flag Scale", 50));
    StoreClose(key);
    EXPECT_EQ(PlintReadFile(file), before);
}

TEST_F(StoreFiles, WhatIsNotASettingsFileIsKeptAndTheReasonTold) {
    // Valid on its own, so a case built from it is refused for what was changed and not for the
    // rest of its text.
    const std::string good =
        std::string("REGEDIT4\r\n\r\n") + kKeyLine + "\r\n\"Flag Scale\"=dword:00000050\r\n";
    // The surrogate case adds the unit D800, stored as 00 D8, and then a line end where the low
    // surrogate should follow. The 10 MB case adds 10 << 20 spaces, which is 10485760 bytes, to a
    // valid text, so its size alone is the reason.
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"a NUL byte in the header", std::string("REGED\0IT4", 9) + good.substr(8),
         "it has no \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\" line"},
        {"text of something else", "[core]\n\tbare = false\n",
         "it has no \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\" line"},
        {"UTF-16 without its mark", Utf16(good, false).substr(2),
         "it has no \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\" line"},
        {"UTF-16 of an odd length", Utf16(good, false) + "x",
         "an odd number of bytes after a UTF-16 mark"},
        {"UTF-16 with a lone surrogate",
         Utf16(good, false) + std::string("\x00\xD8", 2) + Utf16("\r\n", false).substr(2),
         "broken UTF-16 (a lone high surrogate)"},
        {"10 MB", good + std::string(10 << 20, ' '),
         "bytes, more than the 1048576 bytes a settings file may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first three cases share a reason, so a message left from one could hide that the
        // next gave none.
        StorePosixTroubleClear();
        PlintWriteFile(file, c.bytes);
        StoreKey* key = nullptr;
        // The open succeeds even for such a file; the handle then finds no values and refuses to
        // set any.
        ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightQuery | StoreRightSet, &key));
        EXPECT_EQ(Text(key, "Flag Scale"), "<missing>");
        EXPECT_FALSE(StoreSetDword(key, "Flag Scale", 50));
        StoreClose(key);
        EXPECT_EQ(PlintReadFile(file), c.bytes) << "never written over";
        const std::string trouble = StorePosixTrouble();
        EXPECT_NE(trouble.find(file), std::string::npos) << trouble;
        EXPECT_NE(trouble.find(c.reason), std::string::npos) << trouble;
        EXPECT_NE(trouble.find("left as it is and the defaults are used"), std::string::npos)
            << trouble;
    }
}

TEST_F(StoreFiles, ALinkedSettingsFileStaysALink) {
    PlintTempFolder dotfiles;
    const std::string real = dotfiles / "wavory.reg";
    PlintWriteFile(
        real, std::string("REGEDIT4\r\n\r\n") + kKeyLine + "\r\n\"Flag Scale\"=dword:00000050\r\n");
    // Settings.reg is now only a link, so a write that put a new file under that name would
    // replace the link and leave the real file old.
    ASSERT_EQ(symlink(real.c_str(), file.c_str()), 0);
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreOpen(StoreMachine, kSettings, StoreRightQuery | StoreRightSet, &key));
    ASSERT_TRUE(StoreSetDword(key, "Flag Scale", 60));
    StoreClose(key);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    // 60 is 3c in hex. Reading through real and not through the link shows that the change reached
    // the linked file.
    EXPECT_NE(PlintReadFile(real).find("\"Flag Scale\"=dword:0000003c"), std::string::npos);
    // No temporary file was left in either folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dotfiles.path()), {}), 1);
}

TEST_F(StoreFiles, ADryRunChecksButWritesNothing) {
    std::filesystem::remove_all(folder);
    // Turned on for both halves: first with no folder at all, then with a key file that exists.
    StorePosixDryRun(true);
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key));
    // Reports success as a real write would, although nothing reaches the disk.
    EXPECT_TRUE(StoreSetDword(key, "Flag Scale", 50));
    StoreClose(key);
    EXPECT_FALSE(std::filesystem::exists(folder));

    const std::string before = std::string("REGEDIT4\r\n\r\n") + kKeyLine + "\r\n";
    PlintWriteFile(file, before);
    ASSERT_TRUE(StoreCreate(StoreMachine, kSettings, &key));
    EXPECT_TRUE(StoreSetDword(key, "Flag Scale", 50));
    StoreClose(key);
    StorePosixDryRun(false);
    EXPECT_EQ(PlintReadFile(file), before);
}

TEST_F(StoreFiles, NoUsableHomeIsToldAsSuch) {
    struct Case {
        const char* home;
        const char* trouble;
    } cases[] = {
        {nullptr, "HOME is not set"},
        {"relative/home", "HOME is 'relative/home', not an absolute folder"},
    };
    for (const Case& c : cases) {
        StorePosixTroubleClear();
        // Without XDG_CONFIG_HOME the store turns to HOME, which is what the cases vary.
        PlintEnv noXdg{"XDG_CONFIG_HOME", nullptr};
        PlintEnv home{"HOME", c.home};
        StoreKey* key = nullptr;
        EXPECT_FALSE(StoreCreate(StoreMachine, kSettings, &key));
        EXPECT_NE(std::string(StorePosixTrouble()).find(c.trouble), std::string::npos)
            << StorePosixTrouble();
    }
    // A HOME that cannot hold the folder (here: below a file, which root cannot pass
    // either) names the folder and the system's reason.
    StorePosixTroubleClear();
    PlintTempFolder elsewhere;
    PlintWriteFile(elsewhere / "file", "x");
    PlintEnv noXdg{"XDG_CONFIG_HOME", nullptr};
    PlintEnv home{"HOME", (elsewhere / "file/home").c_str()};
    StoreKey* key = nullptr;
    EXPECT_FALSE(StoreCreate(StoreMachine, kSettings, &key));
    // In the search text / binds before +, so the words after "file/home" are joined on as part of
    // the path, which gives the message as one string.
    EXPECT_NE(
        std::string(StorePosixTrouble())
            .find("cannot make the settings folder " + elsewhere / "file/home: Not a directory"),
        std::string::npos)
        << StorePosixTrouble();
}

}  // namespace
