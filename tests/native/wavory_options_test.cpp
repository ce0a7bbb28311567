// The `wavory` command line: what each form means, and the one-line errors.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/posix/app/AppOptions.h"
#include "saver/SettingsTable.h"

namespace {

// Runs argument lists through the parser and checks the fields it fills in or the one-line error
// it returns; the help and version texts are checked as plain strings. This helper puts the
// program's name in front, as a real argv has it, so the tests list just what a user would type.
// It works on its own copy of the list, and the pointers have to stay valid only during the call.
// Several tests reuse one AppOptions for many parses, which relies on the parser resetting it each
// time.
bool Parse(std::vector<const char*> args, AppOptions* o, std::string* error) {
    args.insert(args.begin(), "wavory");
    return AppParseArgs(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(WavoryOptions, RecordingForms) {
    AppOptions o;
    std::string e;
    // Mixes "--name value" with "--name=value", as both spellings must work in one command.
    ASSERT_TRUE(Parse(
        {"--record", "out.png", "--frames", "12", "--size", "640x480", "--seed", "4294967295",
         "--frame-ms=20", "--set", "Flag Scale=80", "--set", "Move State=1", "--desktop", "d.bmp"},
        &o, &e))
        << e;
    EXPECT_EQ(o.mode, AppModeRecord);
    EXPECT_EQ(o.recordFile, "out.png");
    // An explicit frame count is used as it is; seconds and frame time play no part.
    EXPECT_EQ(AppRecordFrames(o), 12);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    // A separate flag tells whether a seed was given. The value used is the largest that fits 32
    // bits; one more is refused in the Errors test.
    EXPECT_TRUE(o.haveSeed);
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_EQ(o.frameMs, 20u);
    // --set may be repeated and keeps its order, unlike --fps, which is an error when given twice.
    EXPECT_EQ(o.sets, (std::vector<std::string>{"Flag Scale=80", "Move State=1"}));
    EXPECT_EQ(o.desktopFile, "d.bmp");
}

TEST(WavoryOptions, RecordingLengthFromSeconds) {
    struct Case {
        std::vector<const char*> args;
        int64_t frames;
    } cases[] = {
        {{"--record", "a.png"}, 313},                   // 5 s at 16 ms, rounded up
        {{"--record", "a.png", "--seconds", "1"}, 63},  // 62.5 -> 63
        {{"--record", "a.png", "--seconds", "2", "--frame-ms", "40"}, 50},
        {{"--record", "a.png", "--seconds", "0.001"}, 1},
    };
    for (const Case& c : cases) {
        AppOptions o;
        std::string e;
        ASSERT_TRUE(Parse(c.args, &o, &e)) << e;
        EXPECT_EQ(AppRecordFrames(o), c.frames) << c.args.back();
    }
}

TEST(WavoryOptions, LiveForms) {
    AppOptions o;
    std::string e;
    // No arguments means the live display at its default rate of 60.
    ASSERT_TRUE(Parse({}, &o, &e));
    EXPECT_EQ(o.mode, AppModeLive);
    EXPECT_EQ(o.fps, 60);
    ASSERT_TRUE(
        Parse({"--window-id", "0x1a00004", "--fps", "0", "--stats", "--fps-overlay", "--preview"},
              &o, &e));
    EXPECT_EQ(o.windowId, 0x1a00004ul);
    // Zero is a valid rate and must not be mistaken for "not given", which would yield 60.
    EXPECT_EQ(o.fps, 0);
    EXPECT_TRUE(o.stats && o.fpsOverlay && o.preview);
    // The single-dash spelling screen-saver daemons use.
    ASSERT_TRUE(Parse({"-root"}, &o, &e));
    EXPECT_TRUE(o.root);
    // The same object still holds root from the parse before. As --root and --window-id exclude
    // each other, this passes only if the parser clears old results first.
    ASSERT_TRUE(Parse({"-window-id", "12345"}, &o, &e));
    EXPECT_EQ(o.windowId, 12345ul);
    // Alone, --config shows the settings; with any assignment after it, it saves them.
    ASSERT_TRUE(Parse({"--config"}, &o, &e));
    EXPECT_EQ(o.mode, AppModeConfigShow);
    ASSERT_TRUE(Parse({"--config", "Flag Scale=60", "Change=0"}, &o, &e));
    EXPECT_EQ(o.mode, AppModeConfigSave);
    EXPECT_EQ(o.configAssignments, (std::vector<std::string>{"Flag Scale=60", "Change=0"}));
    ASSERT_TRUE(Parse({"-h"}, &o, &e));
    EXPECT_EQ(o.mode, AppModeHelp);
}

TEST(WavoryOptions, Errors) {
    struct Case {
        std::vector<const char*> args;
        // Part of the expected message, not all of it, so hints after it can change without
        // touching this table.
        const char* message;
    } cases[] = {
        {{"--size", "640x480"}, "--size works only with --record FILE"},
        {{"--record", "a.png", "--size", "0x10"}, "--size needs WIDTHxHEIGHT"},
        {{"--record", "a.png", "--size", "16385x10"}, "--size needs WIDTHxHEIGHT"},
        {{"--record", "a.png", "--size", "640*480"}, "--size needs WIDTHxHEIGHT"},
        {{"--record", "a.png", "--size", "+640x480"}, "--size needs WIDTHxHEIGHT"},
        {{"--record", "a.png", "--frames", "0"}, "--frames needs a whole number from 1"},
        {{"--record", "a.png", "--frames", "3", "--seconds", "1"},
         "give either --frames or --seconds"},
        {{"--record", "a.png", "--seconds", "nan"}, "--seconds needs a number"},
        {{"--record", "a.png", "--seconds", "-1"}, "--seconds needs a number"},
        {{"--record", "a.png", "--seed", "4294967296"}, "--seed needs a whole number"},
        {{"--record", "a.png", "--frame-ms", "0"}, "--frame-ms needs"},
        {{"--record", "a.png", "--root"}, "--root is for the live display"},
        {{"--record"}, "--record needs a value"},
        {{"--window-id", "0x"}, "--window-id needs a window identifier"},
        {{"--window-id", "12ab"}, "--window-id needs a window identifier"},
        {{"--window-id", "0"}, "--window-id needs a window identifier"},
        {{"--fps", "1001"}, "--fps needs a whole number from 0"},
        {{"--root", "--fullscreen"}, "choose one of --fullscreen, --root and --window-id"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--stats=1"}, "--stats takes no value"},
        {{"--fps", "30", "--fps", "20"}, "--fps is given twice"},
        {{"--config", "--set", "Change=0"}, "--config takes only"},
    };
    for (const Case& c : cases) {
        AppOptions o;
        std::string e;
        EXPECT_FALSE(Parse(c.args, &o, &e)) << c.message;
        EXPECT_NE(e.find(c.message), std::string::npos) << "got: " << e;
        // Errors are printed as one line, so the text must hold no line break, not even at its
        // end.
        EXPECT_EQ(e.find('\n'), std::string::npos) << e;
    }
}

TEST(WavoryOptions, HelpNamesEveryOption) {
    const std::string help = AppHelpText();
    // Kept by hand: a new option has to be added here too. The list also covers the environment
    // variable, the frame-number pattern and the file endings that the help must mention.
    for (const char* name : {"--record",
                             "--seconds",
                             "--frames",
                             "--size",
                             "--seed",
                             "--frame-ms",
                             "--desktop",
                             "--set",
                             "--config",
                             "--fullscreen",
                             "--root",
                             "--window-id",
                             "XSCREENSAVER_WINDOW",
                             "--preview",
                             "--fps",
                             "--fps-overlay",
                             "--stats",
                             "%d",
                             ".gif",
                             ".mp4",
                             ".webm"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

TEST(WavoryOptions, NamesAreTakenWholeNeverAbbreviated) {
    // getopt would take any unambiguous abbreviation; a new option must not change
    // what an old command line meant.
    for (const char* arg : {"--rec", "-ro", "--fps-over", "--he", "--versio", "--conf", "--st"}) {
        AppOptions o;
        std::string e;
        // The extra "x" gives options like --record a value, so that if "--rec" were expanded the
        // parse could succeed and the test would notice.
        EXPECT_FALSE(Parse({arg, "x"}, &o, &e)) << arg;
        // Compares the whole message, so the name must be echoed as typed, with its one or two
        // dashes.
        EXPECT_EQ(e, "unknown option '" + std::string(arg) + "' (see wavory --help)") << arg;
    }
}

TEST(WavoryOptions, DoubleDashEndsTheOptions) {
    AppOptions o;
    std::string e;
    // After "--" even "--fps" is plain text and lands among the assignments; the parser does not
    // check here that it contains "=".
    ASSERT_TRUE(Parse({"--config", "--", "Flag Scale=60", "--fps"}, &o, &e)) << e;
    EXPECT_EQ(o.mode, AppModeConfigSave);
    EXPECT_EQ(o.configAssignments, (std::vector<std::string>{"Flag Scale=60", "--fps"}));
    // The live form takes no plain arguments, so "-x" is refused as a stray argument and not as an
    // unknown option.
    EXPECT_FALSE(Parse({"-root", "--", "-x"}, &o, &e));
    EXPECT_EQ(e, "unexpected argument '-x' (see wavory --help)");
}

TEST(WavoryOptions, EveryParseStartsAfresh) {
    // The C library's scanner keeps state between calls; a parse that stopped half-way
    // through a command line must not leak into the next one.
    struct Step {
        std::vector<const char*> args;
        bool ok;
        const char* message;
    } steps[] = {
        {{"--fps", "30", "--bogus", "--root"}, false, "unknown option '--bogus'"},
        {{"--root"}, true, ""},
        {{"--record"}, false, "--record needs a value"},
        {{"--record", "a.png", "-frames", "2"}, true, ""},
        {{"-stats=1", "-root"}, false, "--stats takes no value"},
        {{"-stats", "-root"}, true, ""},
    };
    for (const Step& step : steps) {
        AppOptions o;
        std::string e;
        EXPECT_EQ(Parse(step.args, &o, &e), step.ok) << step.args[0] << ": " << e;
        // Searching for an empty text always succeeds, so for the good rows the return value above
        // is the real check.
        EXPECT_NE(e.find(step.message), std::string::npos) << e;
    }
    AppOptions o;
    std::string e;
    ASSERT_TRUE(Parse({"--record", "a.png", "-frames", "2"}, &o, &e));
    EXPECT_EQ(AppRecordFrames(o), 2);
    // With a count of 0 there is no program name to skip, and the null array must not be read.
    EXPECT_EQ(AppParseArgs(0, nullptr, &o, &e), true)
        << "no arguments at all, not even the program's name";
}

TEST(WavoryOptions, VersionIsOneLineWithTheProgramsName) {
    AppOptions o;
    std::string e;
    for (const char* arg : {"--version", "-version"}) {
        ASSERT_TRUE(Parse({arg}, &o, &e)) << e;
        EXPECT_EQ(o.mode, AppModeVersion);
    }
    // regex_match has to cover the whole text, so a second line or a missing final line break
    // fails.
    EXPECT_TRUE(std::regex_match(std::string(AppVersionText()),
                                 std::regex("wavory [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << AppVersionText();
}

TEST(WavoryOptions, HelpListsEverySettingWithItsRangeAndTellsWhatFlagScaleSizes) {
    const std::string help = AppHelpText();
    // Goes through the settings table itself, so a new setting, or a changed range or default,
    // fails until the help shows it.
    for (const SettingsInfo& info : kSettingsTable) {
        std::string line = "  " + std::string(info.name);
        // Only number settings have a range to show; for the other kinds the indented name is
        // enough.
        if (info.kind == SettingsNumber) {
            // Pads the name to a fixed column of 21 characters including the two-space indent, so
            // the numbers must line up in the help. A name longer than 19 characters would be cut
            // here.
            line.resize(21, ' ');
            line += std::to_string(info.low) + " to " + std::to_string(info.high) + ", default " +
                    std::to_string(info.defaultValue);
        }
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
    EXPECT_NE(help.find("the box the turning flag must fit in"), std::string::npos);
    EXPECT_NE(help.find("diagonal is half the box's side"), std::string::npos);
    EXPECT_NE(help.find("--version"), std::string::npos);
    // Walks the text from one line break to the next and limits each line to 120 bytes. Text after
    // the last line break is not measured.
    for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 120u) << help.substr(start, end - start);
}

}  // namespace
