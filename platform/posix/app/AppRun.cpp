// AppRun: settings overrides, creation failures and the headless recording.
#include "platform/posix/app/AppRun.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "PLINT/src/Plat.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Report.h"
#include "PLINT/src/posix/StorePosix.h"
#include "platform/posix/app/AppOutput.h"
#include "platform/posix/headless/HeadlessHost.h"
#include "platform/posix/x11/X11Host.h"
#include "saver/Saver.h"
#include "saver/Settings.h"

namespace {

const std::vector<AppSettingValue>* appOverrides;
bool appFlagFallback;      // the bundled flag replaces the stored one in this run
bool appFlagFallbackTold;  // its warning was given (once per run)

// The default flag path, as SettingsSetDefaults makes it, without losing the record.
std::string AppDefaultFlag() {
    Settings* settings = SettingsGet();
    const Settings kept = *settings;
    SettingsSetDefaults();
    std::string flag = settings->flagImage;
    *settings = kept;
    return flag;
}

bool appStoreTroubleTold;  // the settings store's trouble was told (once per run)
FILE* appErr;              // where the creation under way tells its warnings

void AppSettingsLoaded(void*) {
    // The saver runs on whatever loaded; why the store could not be used is told once.
    if (StorePosixTrouble()[0] && !appStoreTroubleTold) {
        appStoreTroubleTold = true;
        std::fprintf(appErr ? appErr : stderr, "wavory: warning: %s\n", StorePosixTrouble());
    }
    if (appOverrides)
        for (const AppSettingValue& v : *appOverrides) AppSettingApply(v);
    if (appFlagFallback) {
        const std::string flag = AppDefaultFlag();
        std::memcpy(SettingsGet()->flagImage, flag.c_str(), flag.size() + 1);
    }
}

bool AppFlagFromSet() {
    if (!appOverrides) return false;
    const int flag = AppSettingFind("Flag Image");
    for (const AppSettingValue& v : *appOverrides)
        if (v.index == flag) return true;
    return false;
}

struct AppReportsState {
    std::vector<std::string> told;
};
AppReportsState appReports;

void AppReportOnceSink(const char* text) {
    std::vector<std::string>& told = appReports.told;
    for (const std::string& line : told)
        if (line == text) return;
    if (told.size() < kAppReportsKept) told.emplace_back(text);
    std::fputs(text, stderr);
    std::fflush(stderr);
}

double AppWallSeconds() { return static_cast<double>(PlatMonotonicNs()) * 1e-9; }

// The --desktop picture, stretched to the desktop's size.
Bitmap* AppLoadDesktop(const std::string& path, int32_t width, int32_t height, std::string* error) {
    if (access(path.c_str(), R_OK) != 0) {
        *error = "cannot read the desktop picture '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    Bitmap* image = BitmapLoadPicture(path.c_str());
    if (!image) {
        *error = "'" + path + "' is not a picture wavory can load: " + BitmapFailure();
        return nullptr;
    }
    Bitmap* desktop = BitmapCreate(width, height, 24);
    if (!desktop) {
        BitmapFree(image);
        *error = "out of memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                 " desktop";
        return nullptr;
    }
    BitmapStretchBlit(desktop, 0, 0, width, height, image, 0, 0, image->width, image->height);
    BitmapFree(image);
    return desktop;
}

struct AppRecordRun {
    HeadlessHost host;
    bool initialised = false;
    ~AppRecordRun() {
        if (initialised) HeadlessRelease(&host);
    }
};

}  // namespace

void AppOverrideSettings(const std::vector<AppSettingValue>* values) {
    appOverrides = values;
    appFlagFallback = false;
    // A run starts: what it meets is told afresh, once.
    appFlagFallbackTold = appStoreTroubleTold = false;
    StorePosixTroubleClear();
    SaverSetSettingsHook(values ? AppSettingsLoaded : nullptr, nullptr);
}

bool AppCreateCore(bool (*create)(void* context), void* context, FILE* err) {
    appErr = err;
    if (create(context)) return true;
    // Only a flag that failed on its own is replaced: the data folder, memory or a flag
    // the user named for this run are told as they are.
    if (appFlagFallback || SaverCreateFailure() != SaverFailFlag || AppFlagFromSet()) return false;
    const std::string stored = SettingsGet()->flagImage;
    const std::string bundled = AppDefaultFlag();
    if (stored == bundled) return false;
    const std::string loadFailure = BitmapFailure();
    SaverDestroy();
    appFlagFallback = true;
    SaverSetSettingsHook(AppSettingsLoaded, nullptr);
    if (!appFlagFallbackTold) {
        appFlagFallbackTold = true;
        struct stat st;
        std::string why;
        if (stored.empty()) {
            why = "no file is named";
        } else if (stat(stored.c_str(), &st) != 0) {
            why = std::strerror(errno);
        } else {
            why = loadFailure.empty() ? "not a picture wavory can load" : loadFailure;
        }
        std::fprintf(
            err,
            "wavory: warning: cannot load the flag image '%s' (%s); showing the "
            "bundled flag '%s' instead (wavory --config \"Flag Image=FILE\" chooses another)\n",
            stored.c_str(), why.c_str(), bundled.c_str());
    }
    return create(context);
}

AppReportsOnce::AppReportsOnce() {
    appReports.told.clear();
    ReportSetSink(AppReportOnceSink);
}

AppReportsOnce::~AppReportsOnce() {
    ReportSetSink(nullptr);
    appReports.told.clear();
}

void AppReportsReset() { appReports.told.clear(); }

std::string AppCreateFailure() {
    switch (SaverCreateFailure()) {
        case SaverFailInstallFolder:
            // The installation is looked up through the settings store: a store that
            // cannot be opened at all is the cause, not the data folder.
            if (StorePosixTrouble()[0]) return std::string("cannot start: ") + StorePosixTrouble();
            return "the data folder was not found (wavory looks for <program "
                   "folder>/../share/wavory)";
        case SaverFailWindow: return "cannot draw in the window";
        case SaverFailBackground: return "not enough memory for the window";
        case SaverFailFlag: {
            const std::string why = BitmapFailure();
            return "cannot load the flag image '" + std::string(SettingsGet()->flagImage) + "': " +
                   (why.empty() ? "not a picture wavory can load (a BMP, PNG or JPEG file)" : why);
        }
        case SaverFailNone:
        case SaverFailPole:
        case SaverFailRenderer:
        case SaverFailFrame: break;
    }
    return "not enough memory to start the saver";
}

uint32_t AppClockSeed() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
}

int AppRecord(const AppOptions& options, FILE* out, FILE* err) {
    std::string error;
    AppOutputName name;
    if (!AppOutputParse(options.recordFile, &name, &error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        return 2;
    }
    std::vector<AppSettingValue> overrides;
    if (!AppSettingParseAll(options.sets, &overrides, &error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        return 2;
    }
    const int32_t W = options.width, H = options.height;
    if (!AppOutputCheckSize(name, W, H, &error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        return 2;
    }
    const int64_t frames = AppRecordFrames(options);
    const uint32_t seed = options.haveSeed ? options.seed : AppClockSeed();

    // The file resolution of image names needs the install folder.
    InstallFolderLookup("Wavory");
    if (!AppSettingCheckImages(overrides, &error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        return 1;
    }
    Bitmap* desktop = nullptr;
    if (!options.desktopFile.empty()) {
        desktop = AppLoadDesktop(options.desktopFile, W, H, &error);
        if (!desktop) {
            std::fprintf(err, "wavory: %s\n", error.c_str());
            return 1;
        }
    }

    // An output that cannot be written fails before the run, and leaves nothing behind.
    const std::string singleName = AppOutputFrameName(name, 0);
    if (!AppOutputWritable(singleName, &error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        BitmapFree(desktop);
        return 1;
    }

    std::unique_ptr<AppRecordRun> run(new AppRecordRun);
    HeadlessConfig config{W, H, W, H, desktop, false, false, true, false, false};
    if (!HeadlessInit(&run->host, &config)) {
        BitmapFree(desktop);
        std::fprintf(err, "wavory: cannot set up a %dx%d window\n", W, H);
        return 1;
    }
    run->initialised = true;
    BitmapFree(desktop);
    HeadlessHost* h = &run->host;
    AppOverrideScope overrideScope(&overrides);

    // The creation reads the clock once, to seed the generator.
    h->now = seed;
    AppReportsOnce reportsOnce;
    const auto create = [](void* context) {
        return HeadlessCreateSaver(static_cast<HeadlessHost*>(context));
    };
    if (!AppCreateCore(create, h, err)) {
        std::fprintf(err, "wavory: %s\n", AppCreateFailure().c_str());
        return 1;
    }
    // From here the clock is the recording's: the creation counts as time 1000, so the
    // change timer is due a whole period after the first frame.
    const uint32_t start = 1000;
    h->now = start;
    if (h->timerRunning) h->timerDue = start + h->timerPeriod;

    AppVideo video;
    if (name.kind == AppOutputVideo &&
        !AppVideoStart(&video, singleName, name.extension, W, H, options.frameMs, &error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        return 1;
    }
    // A video whose ffmpeg dies must end in a message, not in SIGPIPE.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);

    const bool terminal = isatty(fileno(err)) != 0;
    const double wallStart = AppWallSeconds();
    double lastProgress = 0.0;
    bool ok = true, progressShown = false;
    int64_t k = 0;
    for (; k < frames && ok; ++k) {
        h->now = start + static_cast<uint32_t>(k) * options.frameMs;
        if (!HeadlessStep(h)) break;
        const Bitmap* window = &h->window.bitmap;
        if (name.kind == AppOutputPngSequence) {
            ok = AppPngWrite(AppOutputFrameName(name, k).c_str(), window, &error);
        } else if (name.kind == AppOutputVideo) {
            ok = AppVideoFrame(&video, window, &error);
        }
        if (terminal) {
            const double elapsed = AppWallSeconds() - wallStart;
            if (elapsed > 1.0 && elapsed - lastProgress >= 0.2) {
                lastProgress = elapsed;
                progressShown = true;
                std::fprintf(err, "\rwavory: frame %lld of %lld (%d%%)",
                             static_cast<long long>(k + 1), static_cast<long long>(frames),
                             static_cast<int>((k + 1) * 100 / frames));
                std::fflush(err);
            }
        }
    }
    if (progressShown) std::fprintf(err, "\n");
    if (ok && name.kind == AppOutputPng)
        ok = AppPngWrite(singleName.c_str(), &h->window.bitmap, &error);
    if (name.kind == AppOutputVideo) {
        std::string finishError;
        if (!AppVideoFinish(&video, &finishError) && ok) {
            ok = false;
            error = finishError;
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);
    if (!ok) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        return 1;
    }
    const std::string written =
        name.kind == AppOutputPngSequence
            ? AppOutputFrameName(name, 0) + " ... " + AppOutputFrameName(name, k - 1)
            : singleName;
    // A GIF holds fewer frames than were run: say what it plays.
    char shown[64] = "";
    if (name.kind == AppOutputVideo && name.extension == "gif")
        std::snprintf(shown, sizeof shown, ", shown at %.4g frames a second",
                      100.0 / AppGifDelayCs(options.frameMs));
    std::fprintf(out, "wavory: wrote %s (%lld frames of %dx%d at %u ms, seed %u%s)\n",
                 written.c_str(), static_cast<long long>(k), W, H, options.frameMs, seed, shown);
    return 0;
}

// The live host's (re)creation of the core: its conditions told afresh, the bundled
// flag when the stored one does not load, and the reason when it still fails.
static bool AppLiveCreate(SaverHost* host, void* context) {
    FILE* err = static_cast<FILE*>(context);
    AppReportsReset();
    const auto create = [](void* h) { return SaverCreate(static_cast<SaverHost*>(h)); };
    if (AppCreateCore(create, host, err)) return true;
    std::fprintf(err, "wavory: %s\n", AppCreateFailure().c_str());
    return false;
}

int AppLive(const AppOptions& options, FILE* out, FILE* err) {
    std::vector<AppSettingValue> overrides;
    std::string error;
    if (!AppSettingParseAll(options.sets, &overrides, &error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        return 2;
    }
    // A --set that names a missing or unreadable image ends here, before any window.
    if (!AppSettingCheckImages(overrides, &error)) {
        std::fprintf(err, "wavory: %s\n", error.c_str());
        return 1;
    }
    X11Config config{};
    config.width = kAppDefaultWidth;
    config.height = kAppDefaultHeight;
    config.fullscreen = options.fullscreen;
    config.root = options.root;
    config.preview = options.preview;
    config.fps = options.fps;
    config.fpsOverlay = options.fpsOverlay;
    config.stats = options.stats;
    config.out = out;
    config.err = err;
    config.createCore = AppLiveCreate;
    config.user = err;
    // A screen-saver daemon hands its window over in the environment; --window-id wins.
    if (options.haveWindowId) {
        config.windowId = options.windowId;
    } else if (const char* env = std::getenv("XSCREENSAVER_WINDOW")) {
        if (*env && (!AppParseWindowId(env, &config.windowId) || config.windowId == 0)) {
            std::fprintf(err, "wavory: XSCREENSAVER_WINDOW holds '%s', not a window identifier\n",
                         env);
            return 1;
        }
    }
    AppOverrideScope overrideScope(&overrides);
    AppReportsOnce reportsOnce;
    return X11Run(config);
}
