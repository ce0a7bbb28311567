// What the program does with the settings file it finds: a listing never writes, a
// file that is not settings is kept and told once, a run on it uses the defaults.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/posix/app/AppOptions.h"
#include "platform/posix/app/AppRun.h"
#include "platform/posix/app/AppSettings.h"
#include "tests/native/support/PlintFiles.h"
#include "tests/native/support/CapturedOutput.h"
#include "tests/native/support/SaverTestEnv.h"

namespace {

// Checks that the settings file stays byte for byte as it was found, whether the program lists
// settings or records with them. Each case takes a fresh store folder, puts known bytes into
// Settings.reg or leaves the folder out, runs with captured streams and then compares the file
// again. Count tells how often a phrase stands in the error output, so a message repeated by a
// second read fails just like one left out. It moves on by one character after a match, so
// overlapping matches would count too.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const char kKey[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnhollow\\Wavory\\Settings]";

TEST(WavoryStore, AListingWritesNothing) {
    struct Case {
        const char* what;
        bool file;
        // The number in the file is hexadecimal: dword:00000050 is 80, which the listing shows in
        // decimal. The 50 expected in the other rows is the default.
        std::string bytes;
        const char* shown;  // a line the listing must hold
        const char* told;   // in err, once; null for nothing
    } cases[] = {
        {"no folder at all", false, "", "Flag Scale       = 50", nullptr},
        {"one stored value", true,
         std::string("REGEDIT4\r\n\r\n") + kKey + "\r\n\"Flag Scale\"=dword:00000050\r\n",
         "Flag Scale       = 80", nullptr},
        {"CR line ends", true,
         std::string("REGEDIT4\r\r") + kKey + "\r\"Flag Scale\"=dword:00000050\r",
         "Flag Scale       = 80", nullptr},
        {"not a settings file", true, "Flag Scale: 80\n", "Flag Scale       = 50",
         "is not a settings file wavory can read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = SaverTestFreshStore();
        // Start without the folder, so that one created by the listing itself would be noticed.
        std::filesystem::remove_all(folder);
        if (c.file) PlintWriteFile(folder + "/Settings.reg", c.bytes);
        Captured io;
        AppConfigShow(io.out, io.err);
        const std::string out = ReadAll(io.out), err = ReadAll(io.err);
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        if (c.told) {
            EXPECT_EQ(Count(err, c.told), 1u) << err;
            EXPECT_NE(err.find(folder + "/Settings.reg"), std::string::npos) << err;
        }
        if (!c.file) {
            EXPECT_FALSE(std::filesystem::exists(folder));
        } else {
            // Comparing the bytes also catches a rewrite with the same values, such as CR line
            // ends turned into CR LF.
            EXPECT_EQ(PlintReadFile(folder + "/Settings.reg"), c.bytes);
            // Settings.reg must be the only entry, so a copy or temporary file left beside it
            // fails the test.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
                << "no file added";
        }
    }
}

TEST(WavoryStore, ARunOnAFileThatIsNotSettingsKeepsItAndTellsOnce) {
    const std::string folder = SaverTestFreshStore();
    // UTF-16 units take two bytes, and the three bytes after the mark cannot be split into whole
    // ones.
    const std::string bytes =
        "\xFF\xFE"
        "odd";  // an odd length after a UTF-16 mark
    PlintWriteFile(folder + "/Settings.reg", bytes);
    const char* argv[] = {"wavory", "--record", nullptr, "--frames", "3", "--seed", "1", nullptr};
    // The picture goes one level above the store folder, away from the settings file.
    const std::string png = folder + "/../run.png";
    argv[2] = png.c_str();
    AppOptions options;
    std::string error;
    // 7 counts the arguments without the closing null pointer.
    ASSERT_TRUE(AppParseArgs(7, const_cast<char**>(argv), &options, &error)) << error;
    Captured io;
    // An unreadable settings file does not stop the recording: the status is 0 and the complaint
    // appears once in the error output.
    EXPECT_EQ(AppRecord(options, io.out, io.err), 0) << ReadAll(io.err);
    const std::string err = ReadAll(io.err);
    EXPECT_EQ(Count(err, "an odd number of bytes after a UTF-16 mark"), 1u) << err;
    EXPECT_EQ(PlintReadFile(folder + "/Settings.reg"), bytes);
}

}  // namespace
