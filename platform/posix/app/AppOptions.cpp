// AppOptions: command-line parsing for `wavory`.
#include "platform/posix/app/AppOptions.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "saver/SettingsTable.h"

// The project's version from CMake (project(... VERSION ...)).
#ifndef WAVORY_VERSION
#error "WAVORY_VERSION must be defined by the build"
#endif

namespace {

// The values index the used[] array in AppParseArgs, so they must stay consecutive from 0 with
// kOptionIdCount last. Two spellings may share an id: "help" and "h" do, so giving both on one
// line counts as a repeat.
enum AppOptionId {
    OptHelp,
    OptRecord,
    OptSeconds,
    OptFrames,
    OptSize,
    OptSeed,
    OptFrameMs,
    OptDesktop,
    OptSet,
    OptConfig,
    OptFullscreen,
    OptRoot,
    OptWindowId,
    OptPreview,
    OptFps,
    OptFpsOverlay,
    OptStats,
    OptVersion,
    kOptionIdCount,
};

// Which mode an option belongs to. AppParseArgs compares this with the mode the whole command line
// asks for, after the scan, so options may come in any order.
enum AppOptionUse { UseAny, UseRecord, UseLive };

struct AppOptionInfo {
    const char* name;
    AppOptionId id;
    bool takesValue;
    AppOptionUse use;
    // A refused value: "--name needs <needs>, not '<value>'" (without the value for
    // the file names, where only an empty one is refused).
    const char* needs;
    // May be true only where takesValue is, because AppApply then builds a string from the value,
    // which is null for a flag.
    bool quoteValue;
};

// An entry's position becomes its getopt code, so entries can be moved freely but the table must
// be the only source of the codes. The ranges in the needs texts are separate from the limits
// AppTake checks: change both together.
const AppOptionInfo kOptions[] = {
    {"help", OptHelp, false, UseAny, nullptr, false},
    {"h", OptHelp, false, UseAny, nullptr, false},
    {"version", OptVersion, false, UseAny, nullptr, false},
    {"record", OptRecord, true, UseRecord, "a file name", false},
    {"seconds", OptSeconds, true, UseRecord, "a number of seconds above 0 and at most 1000000",
     true},
    {"frames", OptFrames, true, UseRecord, "a whole number from 1 to 100000000", true},
    {"size", OptSize, true, UseRecord, "WIDTHxHEIGHT with each side from 1 to 16384 (as 1024x768)",
     true},
    {"seed", OptSeed, true, UseRecord, "a whole number from 0 to 4294967295", true},
    {"frame-ms", OptFrameMs, true, UseRecord, "a whole number of milliseconds from 1 to 60000",
     true},
    {"desktop", OptDesktop, true, UseRecord, "a picture file name", false},
    {"set", OptSet, true, UseAny, nullptr, false},
    {"config", OptConfig, false, UseAny, nullptr, false},
    {"fullscreen", OptFullscreen, false, UseLive, nullptr, false},
    {"root", OptRoot, false, UseLive, nullptr, false},
    {"window-id", OptWindowId, true, UseLive, "a window identifier, decimal or 0x hexadecimal",
     true},
    {"preview", OptPreview, false, UseLive, nullptr, false},
    {"fps", OptFps, true, UseLive, "a whole number from 0 (no limit) to 1000", true},
    {"fps-overlay", OptFpsOverlay, false, UseLive, nullptr, false},
    {"stats", OptStats, false, UseLive, nullptr, false},
};

constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

// Exact, case-sensitive match. The result points into the static table, or is null for an unknown
// name.
const AppOptionInfo* AppFindOption(const std::string& name) {
    for (const AppOptionInfo& o : kOptions) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

// Always returns false, so a caller can store the message and fail in one return statement. The
// text may quote what the user typed, hence the escaping by AppPrintable.
bool AppFail(std::string* error, const std::string& text) {
    *error = AppPrintable(text);
    return false;
}

// A whole number from low to high.
bool AppParseRange(const char* text, int64_t low, int64_t high, int64_t* out) {
    // The range is tested after the value is stored, so *out can hold a number that was refused.
    // AppTake therefore parses into a local and copies it only on success.
    return AppParseInteger(text, out) && *out >= low && *out <= high;
}

// Takes one option's value (null for a flag) into the record; false when the value is
// refused.
bool AppTake(const AppOptionInfo& o, const char* value, AppOptions* opt) {
    int64_t n = 0;
    switch (o.id) {
        // The mode options overwrite each other, so the last one given wins here: "--help
        // --version" shows the version. AppParseArgs settles the mode again for everything but
        // help and version.
        case OptHelp: opt->mode = AppModeHelp; return true;
        case OptVersion: opt->mode = AppModeVersion; return true;
        case OptConfig: opt->mode = AppModeConfigShow; return true;
        case OptFullscreen: opt->fullscreen = true; return true;
        case OptRoot: opt->root = true; return true;
        case OptPreview: opt->preview = true; return true;
        case OptFpsOverlay: opt->fpsOverlay = true; return true;
        case OptStats: opt->stats = true; return true;
        // Kept as typed and in order; the name and value are not checked at this point.
        case OptSet: opt->sets.push_back(value); return true;
        // An empty name is stored too, but the false result ends the parse, so a later empty
        // recordFile reliably means that --record was not given.
        case OptRecord: opt->recordFile = value; return *value != '\0';
        case OptDesktop: opt->desktopFile = value; return *value != '\0';
        case OptSeconds: {
            char* end = nullptr;
            errno = 0;
            const double seconds = std::strtod(value, &end);
            // Needs the whole text to be one number: *end catches trailing text such as "5s", and
            // errno, cleared above because strtod only ever sets it, catches overflow. The
            // isfinite test is needed for "nan", which would pass both comparisons since each is
            // false for it.
            if (!*value || *end || errno || !std::isfinite(seconds) || seconds <= 0.0 ||
                seconds > kAppMaxSeconds)
                return false;
            opt->seconds = seconds;
            opt->haveSeconds = true;
            return true;
        }
        case OptFrames:
            if (!AppParseRange(value, 1, kAppMaxFrames, &n)) return false;
            opt->frames = n;
            opt->haveFrames = true;
            return true;
        // The assignment is intended: the flag and the result are the same value, and a refused
        // size leaves width and height as they were.
        case OptSize: return opt->haveSize = AppParseSize(value, &opt->width, &opt->height);
        case OptSeed:
            // The upper limit is the largest uint32_t, so the cast below loses nothing.
            if (!AppParseRange(value, 0, 0xFFFFFFFFll, &n)) return false;
            opt->seed = static_cast<uint32_t>(n);
            opt->haveSeed = true;
            return true;
        case OptFrameMs:
            if (!AppParseRange(value, 1, kAppMaxFrameMs, &n)) return false;
            opt->frameMs = static_cast<uint32_t>(n);
            return true;
        case OptWindowId:
            // Zero parses as a number but is refused, since X uses 0 for "no window".
            return opt->haveWindowId =
                       AppParseWindowId(value, &opt->windowId) && opt->windowId != 0;
        case OptFps:
            if (!AppParseRange(value, 0, kAppMaxFps, &n)) return false;
            opt->fps = static_cast<int32_t>(n);
            return true;
        // Not a real option; it is listed so that the switch names every enumerator, and it ends
        // in the refusal below.
        case kOptionIdCount: break;
    }
    return false;
}

// Turns a refusal into a message: "--fps abc" gives "--fps needs a whole number from 0 (no limit)
// to 1000, not 'abc'". Options whose needs is null are never refused by AppTake, so the "no value"
// wording is only a fallback.
bool AppApply(const AppOptionInfo& o, const char* value, AppOptions* opt, std::string* error) {
    if (AppTake(o, value, opt)) return true;
    std::string text = std::string("--") + o.name + " needs " + (o.needs ? o.needs : "no value");
    if (o.quoteValue) text += ", not '" + std::string(value) + "'";
    return AppFail(error, text);
}

}  // namespace

// Replaces control characters with a hexadecimal escape, so a newline becomes the four characters
// \x0a and a message stays on one line.
std::string AppPrintable(const std::string& text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not negative; they pass through
    // unchanged.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            // A backslash, an x, two digits and the terminating null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Accepts an optional sign and decimal digits only: no spaces, no empty text, no lone sign. *value
// is written only on success.
bool AppParseInteger(const char* text, int64_t* value) {
    const char* p = text;
    bool negative = false;
    // Steps past one sign at most; in "+-5" the second sign then fails the digit test.
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (!*p) return false;
    int64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Tested before the multiplication so that v * 10 + 9 cannot overflow. The largest v let
        // through is 922337203685477579, which makes 9223372036854775799 the largest result; the
        // last few values up to INT64_MAX are refused as well. Negating the result cannot overflow
        // either.
        if (v > (INT64_MAX - 9) / 10) return false;
        v = v * 10 + (*p - '0');
    }
    *value = negative ? -v : v;
    return true;
}

// Decimal unless the text starts with 0x or 0X; a leading zero does not mean octal, so "010" is
// ten. Signs and spaces are refused, and *value is written only on success.
bool AppParseWindowId(const char* text, unsigned long* value) {
    const char* p = text;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // Catches both an empty text and a bare "0x".
    if (!*p) return false;
    unsigned long v = 0;
    for (; *p; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9') {
            digit = *p - '0';
        } else if (base == 16 && *p >= 'a' && *p <= 'f') {
            digit = *p - 'a' + 10;
        } else if (base == 16 && *p >= 'A' && *p <= 'F') {
            digit = *p - 'A' + 10;
        } else {
            return false;
        }
        // X resource identifiers have 29 bits; anything wider is not a window.
        v = v * base + digit;
        // Checked after every digit, so a long text is given up as soon as it passes the limit.
        if (v > 0x1FFFFFFFul) return false;
    }
    *value = v;
    return true;
}

// Splits at the first x: "1024x768" gives "1024" and "768", while "10x20x30" fails because "20x30"
// is not a number. Both results are written together at the end, or not at all.
bool AppParseSize(const char* text, int32_t* width, int32_t* height) {
    const char* x = std::strchr(text, 'x');
    if (!x) x = std::strchr(text, 'X');
    if (!x) return false;
    std::string w(text, x - text);
    int64_t a, b;
    if (!AppParseInteger(w.c_str(), &a) || !AppParseInteger(x + 1, &b)) return false;
    // AppParseInteger allows a sign, but a size such as "+640x480" is not wanted. Indexing w[0] is
    // fine here, as an empty side has already failed to parse.
    if (w[0] == '+' || w[0] == '-' || x[1] == '+' || x[1] == '-') return false;
    if (a < 1 || a > kAppMaxSide || b < 1 || b > kAppMaxSide) return false;
    *width = static_cast<int32_t>(a);
    *height = static_cast<int32_t>(b);
    return true;
}

// An explicit frame count wins over the duration. Otherwise the duration is divided by the clock
// step and rounded up, so the run is never shorter than asked: 5 s at 16 ms is 312.5, giving 313
// frames. frameMs must not be 0; the parser accepts 1 or more.
int64_t AppRecordFrames(const AppOptions& options) {
    if (options.haveFrames) return options.frames;
    double n = std::ceil(options.seconds * 1000.0 / options.frameMs);
    if (n < 1.0) n = 1.0;
    // Limited while still a double, before the conversion to an integer. Long runs with a short
    // step reach this: 1000000 s at 1 ms would be a thousand million frames.
    if (n > static_cast<double>(kAppMaxFrames)) n = static_cast<double>(kAppMaxFrames);
    return static_cast<int64_t>(n);
}

namespace {

// getopt's option array from kOptions: `val` is kOptionCode plus the option's index in
// kOptions, so that optopt names the option getopt complained about; codes below 256
// are getopt's own (1 a plain argument, '?', ':').
constexpr int kOptionCode = 256;
// Has to be built at run time from kOptions, and the two must keep the same order, since
// AppParseArgs uses getopt's index on both.
struct AppLongOptions {
    option list[kOptionCount + 1];
    AppLongOptions() {
        for (size_t i = 0; i < kOptionCount; ++i) {
            // With a null flag pointer, getopt returns the last member as its result instead of
            // storing it somewhere.
            list[i] = {kOptions[i].name, kOptions[i].takesValue ? required_argument : no_argument,
                       nullptr, kOptionCode + static_cast<int>(i)};
        }
        // getopt finds the end of the array by this all-zero entry.
        list[kOptionCount] = {nullptr, 0, nullptr, 0};
    }
};

// The option's name as typed: without its dashes and "=value".
std::string AppTypedName(const char* arg) {
    // Expects an argument that starts with a dash. "--size=4x3" gives "size" and "-root" gives
    // "root".
    const char* body = arg + (arg[1] == '-' ? 2 : 1);
    const char* eq = std::strchr(body, '=');
    return eq ? std::string(body, eq - body) : std::string(body);
}

// Why getopt refused argv[at]: an option given a value it does not take, or one it
// does not know (getopt also refuses an abbreviation that fits several names).
std::string AppRefusal(const char* arg) {
    const AppOptionInfo* o = AppFindOption(AppTypedName(arg));
    // "--root=1" names a known flag and carries a value, so it gets its own message; an
    // abbreviation such as "--rec" is not found in the table and is reported as unknown.
    if (o && !o->takesValue && std::strchr(arg, '='))
        return std::string("--") + o->name + " takes no value";
    return "unknown option '" + std::string(arg) + "' (see wavory --help)";
}

}  // namespace

// Works in two stages: the scan fills *opt and notes which kinds of option were seen, then the
// checks below decide the mode from the combination. On failure *error holds the message and *opt
// may be partly filled. getopt keeps its state in globals, so two threads must not parse at once.
bool AppParseArgs(int argc, const char* const* argv, AppOptions* opt, std::string* error) {
    *opt = AppOptions{};
    if (argc < 1) return true;
    static const AppLongOptions longOptions;
    // getopt wants writable pointers (it may reorder them, never here: "-" keeps the
    // order); the texts themselves are not written.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);
    // Indexed by id, not by table position, so that two spellings of one option count together.
    bool used[kOptionIdCount] = {};
    bool sawRecordOnly = false, sawLiveOnly = false;
    // The first offending option of each kind is remembered only to be named in a later message.
    std::string firstRecordOnly, firstLiveOnly;
    bool configSeen = false;

    // "-": arguments that are not options come back in order (code 1); ":": a missing
    // value is told apart from an unknown option. No short options: every single-dash
    // argument is looked up as a long one first (getopt_long_only).
    optind = 0;  // a fresh scan: tests and the fuzzer parse many command lines
    // Silences getopt's own output on stderr; the caller gets the message through error instead.
    opterr = 0;
    for (;;) {
        // Taken before the call, because getopt moves optind past the option and its value. With
        // optind at 0 getopt starts afresh at argument 1, so that case is mapped by hand.
        const int at = optind == 0 ? 1 : optind;
        int index = -1;
        const int code = getopt_long_only(argc, args.data(), "-:", longOptions.list, &index);
        if (code == -1) break;
        if (code == 1) {
            // Plain arguments are accepted only once --config has been seen, so "Name=value
            // --config" is refused.
            if (configSeen) {
                opt->configAssignments.push_back(optarg);
                continue;
            }
            return AppFail(error,
                           "unexpected argument '" + std::string(optarg) + "' (see wavory --help)");
        }
        // For a missing value optopt holds the option's code: "--size" at the end gives 262, so
        // entry 6. A smaller code turns into a huge unsigned number and fails the bound check
        // below.
        const size_t missing = static_cast<size_t>(optopt - kOptionCode);
        if (code == ':' && missing < kOptionCount)
            return AppFail(error, std::string("--") + kOptions[missing].name + " needs a value");
        if (code < kOptionCode || index < 0) return AppFail(error, AppRefusal(args[at]));
        // getopt takes any unambiguous abbreviation ("--rec"); wavory takes whole names
        // only, so that a future option cannot change what an old command line means.
        const std::string name = AppTypedName(args[at]);
        // Compares text, as name is a std::string.
        if (name != kOptions[index].name) return AppFail(error, AppRefusal(args[at]));
        const AppOptionInfo& o = kOptions[index];
        // Messages show "--help" even when "-h" was typed.
        const std::string dashName = std::string("--") + (o.id == OptHelp ? "help" : o.name);
        // --set is the one option that may be repeated.
        if (used[o.id] && o.id != OptSet) return AppFail(error, dashName + " is given twice");
        used[o.id] = true;
        if (o.id == OptConfig) configSeen = true;
        // --record itself is left out: this flag means "an option that needs --record was seen",
        // and is an error later if the file name is absent.
        if (o.use == UseRecord && !sawRecordOnly && o.id != OptRecord) {
            sawRecordOnly = true;
            firstRecordOnly = dashName;
        }
        if (o.use == UseLive && !sawLiveOnly) {
            sawLiveOnly = true;
            firstLiveOnly = dashName;
        }
        if (!AppApply(o, o.takesValue ? optarg : nullptr, opt, error)) return false;
    }
    // After "--" every argument is a plain one.
    for (int i = optind; i < argc; ++i) {
        // The same rule as for plain arguments inside the scan: they are values for --config or an
        // error.
        if (!configSeen)
            return AppFail(
                error, "unexpected argument '" + std::string(argv[i]) + "' (see wavory --help)");
        opt->configAssignments.push_back(argv[i]);
    }

    // Comes before the combination checks, so help is shown even next to options that conflict.
    // The scan has already finished by then, so a misspelt or incomplete option is still an error.
    if (opt->mode == AppModeHelp || opt->mode == AppModeVersion) return true;
    const bool recording = !opt->recordFile.empty();
    if (configSeen) {
        if (recording || sawRecordOnly || sawLiveOnly || !opt->sets.empty()) {
            return AppFail(error, "--config takes only \"Name=value\" arguments");
        }
        // The bare option lists the settings; with at least one assignment it saves them.
        opt->mode = opt->configAssignments.empty() ? AppModeConfigShow : AppModeConfigSave;
        return true;
    }
    if (recording) {
        if (sawLiveOnly)
            return AppFail(error, firstLiveOnly + " is for the live display, not for --record");
        // Both set the length of the run, and AppRecordFrames would silently prefer the frame
        // count.
        if (opt->haveFrames && opt->haveSeconds)
            return AppFail(error, "give either --frames or --seconds, not both");
        opt->mode = AppModeRecord;
        return true;
    }
    if (sawRecordOnly) return AppFail(error, firstRecordOnly + " works only with --record FILE");
    // Each of these picks the window to draw in, so at most one may be given; none is fine and
    // means a new window. --preview changes how things are drawn, not where, and is not counted.
    const int targets =
        (opt->fullscreen ? 1 : 0) + (opt->root ? 1 : 0) + (opt->haveWindowId ? 1 : 0);
    if (targets > 1) return AppFail(error, "choose one of --fullscreen, --root and --window-id");
    opt->mode = AppModeLive;
    return true;
}

// The options part of --help; the settings part is made from the table.
const char* const kHelpOptions =
    "Usage: wavory [OPTION...]\n"
    "A flag waving in the wind, drawn on X11 or recorded to image files.\n"
    "\n"
    "Live display (X11):\n"
    "  (no option)          run in a new 1024x768 window that can be resized;\n"
    "                       Escape, q or closing the window ends it\n"
    "  --fullscreen         run in a window covering the screen\n"
    "  --root               draw on the root window (the desktop)\n"
    "  --window-id ID       draw into an existing window (decimal or 0x hexadecimal)\n"
    "                       When the environment variable XSCREENSAVER_WINDOW holds a\n"
    "                       window identifier, wavory draws there, as X11 screen-saver\n"
    "                       daemons expect. In --root, --window-id and daemon windows\n"
    "                       input is left to the daemon; SIGTERM, SIGINT or SIGHUP end it.\n"
    "  --preview            preview rules: the desktop is shrunk into the window and\n"
    "                       the travel speed scaled to the window\n"
    "  --fps N              frames per second, default 60; 0 runs flat out (motion\n"
    "                       follows the measured clock at any rate); two a second\n"
    "                       while the window is unmapped or covered whole, or the\n"
    "                       X server's own screen saver is on\n"
    "  --fps-overlay        show the measured frame rate in the top-left corner\n"
    "  --stats              print frame rate and CPU use on stdout once a second\n"
    "\n"
    "Recording without a display:\n"
    "  --record FILE        write what the window shows to FILE:\n"
    "                         name.png       the last frame\n"
    "                         name-%04d.png  every frame, numbered from 0 (one %d\n"
    "                                        conversion with an optional 0 flag and\n"
    "                                        width; write %% for a percent sign)\n"
    "                         name.gif, name.mp4, name.webm  a video, made by ffmpeg\n"
    "                                        (needs ffmpeg installed); a .gif shows\n"
    "                                        50 frames a second (100/n for a --frame-ms\n"
    "                                        over 20: GIF times are whole 1/100 s),\n"
    "                                        frames dropped evenly, so it lasts as\n"
    "                                        long as the run\n"
    "  --seconds S          length of the run in seconds of the frame clock\n"
    "                       (default 5; frames = S * 1000 / M rounded up)\n"
    "  --frames N           length of the run in frames (instead of --seconds)\n"
    "  --size WxH           window size, default 1024x768; the desktop is the same size\n"
    "  --seed N             random seed, default: taken from the clock (and printed)\n"
    "  --frame-ms M         clock step per frame in milliseconds, default 16: frame k\n"
    "                       reads 1000 + k*M; the change timer fires between frames\n"
    "                       once its period has passed on that clock\n"
    "  --desktop FILE       picture of the desktop for the Desktop background,\n"
    "                       stretched to the window size (default: a plain gradient)\n"
    "  Two recordings with the same arguments and settings write identical files.\n"
    "\n";

// Starts in the middle of a sentence on purpose: AppHelpText writes "Settings (the same" and the
// number of settings in front of it.
const char* const kHelpSettings =
    " as the Windows saver, kept in\n"
    "$XDG_CONFIG_HOME/wavory/Settings.reg, default ~/.config/wavory/):\n"
    "  --set \"Name=value\"   use a value for this run only (repeatable), for example\n"
    "                       --set \"Flag Scale=80\" --set \"Background State=0\";\n"
    "                       a value outside its range is an error, an image must\n"
    "                       exist and load\n"
    "  --config             print the store's path and every value with its range\n"
    "  --config \"Name=value\" ...\n"
    "                       save values: sizes and speeds are limited to their range\n"
    "                       (as the Windows dialog's sliders do), a choice outside its\n"
    "                       range is an error, an image must exist and load\n"
    "\n"
    "Pictures (flag, background, --desktop) are BMP, PNG or JPEG files, told apart by\n"
    "their content: BMP of 1, 4, 8, 16, 24 or 32 bits (RLE and alpha too), PNG of any\n"
    "kind (transparency is shown over white), JPEG baseline or progressive (turned as\n"
    "its EXIF orientation says). At most 16384 pixels on a side and 64 megapixels\n"
    "(uncompressed 4-, 8- and 24-bit BMP files: up to 2 GB of pixels).\n";

const char* const kHelpFlagScale =
    "  Flag Scale sizes the box, not the flag: the flag at rest is scaled so that its\n"
    "  diagonal is half the box's side, whatever its turn. At 50 the default 4:3 flag\n"
    "  is 20 % of the window wide at rest, up to about 30 % as the wind spreads it.\n";

const char* const kHelpEnd =
    "\n"
    "  --help               show this text\n"
    "  --version            show the program's name and version\n"
    "A single dash works as well (-root, -window-id ID).\n"
    "Exit status: 0 on success, 1 on an error, 2 on a command-line error.\n";

// The text is built on the first call and kept in a static string, so the returned pointer stays
// valid and later calls cost nothing. Ranges and defaults come from kSettingsTable, so the help
// follows a change there without an edit here.
const char* AppHelpText() {
    static const std::string text = [] {
        std::string t = kHelpOptions;
        // snprintf cuts a longer entry to fit, which would also lose its newline; keep the meaning
        // texts well below this size.
        char line[512];
        t += "Settings (the same " + std::to_string(kSettingsCount) + kHelpSettings;
        t += "The settings (names ignore case), with their range and default:\n";
        for (const SettingsInfo& info : kSettingsTable) {
            if (info.kind == SettingsText) {
                // A text setting has no range to print. Its default is shown as a file under the
                // data folder, or as the word "empty" when there is none.
                std::snprintf(line, sizeof line, "  %-18s %s (default: %s%s)\n", info.name,
                              info.meaning, info.defaultText[0] ? "<data folder>/" : "",
                              info.defaultText[0] ? info.defaultText : "empty");
            } else {
                // The casts make the arguments match %lld whatever integer types the table uses.
                std::snprintf(line, sizeof line, "  %-18s %lld to %lld, default %lld: %s\n",
                              info.name, static_cast<long long>(info.low),
                              static_cast<long long>(info.high),
                              static_cast<long long>(info.defaultValue), info.meaning);
            }
            t += line;
        }
        t += kHelpFlagScale;
        t += kHelpEnd;
        return t;
    }();
    return text.c_str();
}

// Joined at compile time, so WAVORY_VERSION must be defined as a quoted string, not as bare
// digits.
const char* AppVersionText() { return "wavory " WAVORY_VERSION "\n"; }
