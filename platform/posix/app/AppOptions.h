// AppOptions: the `wavory` command line, parsed into one record.
//
// Long options take "--name value" or "--name=value"; a single dash works as well
// ("-root", "-window-id 0x..."), the form X11 screen-saver daemons pass (the C library's
// getopt_long_only). Names are taken whole, never abbreviated; "--" ends the options.
// Numbers are checked strictly (digits only, within the stated limits); every error is
// one line of text for the user. Nothing here touches the display, the store or a file,
// and nothing ends the process: the parser can be called any number of times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum AppMode {
    AppModeLive,        // the saver on X11 (own window, root, given window)
    AppModeRecord,      // headless, to image files or a video
    AppModeConfigShow,  // print the store's path and values
    AppModeConfigSave,  // save "Name=value" assignments
    AppModeHelp,
    AppModeVersion,  // print the program's name and version
};

// Limits of the numeric options.
constexpr int32_t kAppMaxSide = 16384;
constexpr int64_t kAppMaxFrames = 100000000;
constexpr double kAppMaxSeconds = 1000000.0;
constexpr uint32_t kAppMaxFrameMs = 60000;
constexpr int32_t kAppMaxFps = 1000;
constexpr int32_t kAppDefaultWidth = 1024;
constexpr int32_t kAppDefaultHeight = 768;
constexpr double kAppDefaultSeconds = 5.0;

struct AppOptions {
    AppMode mode = AppModeLive;

    // --record
    std::string recordFile;
    bool haveFrames = false, haveSeconds = false;
    int64_t frames = 0;
    double seconds = kAppDefaultSeconds;
    bool haveSize = false;
    int32_t width = kAppDefaultWidth, height = kAppDefaultHeight;
    bool haveSeed = false;
    uint32_t seed = 0;
    uint32_t frameMs = 16;
    std::string desktopFile;

    // --set "Name=value", for this run only (record and live)
    std::vector<std::string> sets;
    // --config "Name=value" ...
    std::vector<std::string> configAssignments;

    // live
    bool fullscreen = false, root = false, preview = false;
    bool haveWindowId = false;
    unsigned long windowId = 0;
    int32_t fps = 60;
    bool fpsOverlay = false;
    bool stats = false;
};

// Parses argv[1..argc-1]. False with a one-line message in *error.
bool AppParseArgs(int argc, const char* const* argv, AppOptions* options, std::string* error);

// Strict number parsers, shared with the settings code: the whole text must be the
// number. AppParseInteger takes an optional sign and decimal digits.
bool AppParseInteger(const char* text, int64_t* value);
// Decimal or 0x hexadecimal, as window identifiers are written.
bool AppParseWindowId(const char* text, unsigned long* value);
// "WxH" (or "WXH"), each side 1 to kAppMaxSide.
bool AppParseSize(const char* text, int32_t* width, int32_t* height);

// Text typed by the user, fit for a one-line message: control characters (a line
// break, an escape sequence) are shown as \xNN.
std::string AppPrintable(const std::string& text);

// Frames a recording runs: --frames, or --seconds at --frame-ms per frame rounded up.
int64_t AppRecordFrames(const AppOptions& options);

// The --help text; its list of settings is made from saver/SettingsTable.h.
const char* AppHelpText();
// The --version line: "wavory" and the project's version.
const char* AppVersionText();
