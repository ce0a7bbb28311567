// AppRun: what the headless recording and the live X11 display share around the saver
// core: the --set values laid over the loaded settings, the reason a creation failed,
// the fall-back to the bundled flag, report lines told once, the recording, and the
// live run's set-up of the X11 host from the command line.
//
// The core loads the settings inside its creation sequence and then calls its settings
// hook, where the --set values land in the record, after loading and before anything
// reads them, on every (re)creation. They are never saved.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/app/AppOptions.h"
#include "platform/posix/app/AppSettings.h"
#include "saver/Host.h"

// Lays values over the settings in every later creation; null stops it.
void AppOverrideSettings(const std::vector<AppSettingValue>* values);

// The values apply for the scope's life, so no creation after a run sees them.
struct AppOverrideScope {
    explicit AppOverrideScope(const std::vector<AppSettingValue>* values) {
        AppOverrideSettings(values);
    }
    ~AppOverrideScope() { AppOverrideSettings(nullptr); }
    AppOverrideScope(const AppOverrideScope&) = delete;
    AppOverrideScope& operator=(const AppOverrideScope&) = delete;
};

// After SaverCreate failed: why (the step the core recorded), as one line for the user.
std::string AppCreateFailure();

// Creates the core through create(context). When the stored flag image (not one given
// by --set) cannot be loaded, a daemon's screen must not stay black: the partial
// creation is torn down, one warning goes to err (once per run), and the core is
// created again with the bundled default flag laid over the record in memory (the
// stored value is kept). False when the creation still fails.
bool AppCreateCore(bool (*create)(void* context), void* context, FILE* err);

// Report lines while a run lasts: a line already told since the last AppReportsReset is
// not told again, so a condition met at every frame (a window too small to draw in) is
// one line, not sixty a second. At most kAppReportsKept distinct lines are remembered.
constexpr size_t kAppReportsKept = 64;
struct AppReportsOnce {
    AppReportsOnce();
    ~AppReportsOnce();
    AppReportsOnce(const AppReportsOnce&) = delete;
    AppReportsOnce& operator=(const AppReportsOnce&) = delete;
};
// A new creation of the core (a resize): its conditions are told afresh.
void AppReportsReset();

// A seed from the clock when none is given.
uint32_t AppClockSeed();

// wavory --record: returns the exit status; messages go to err, the summary to out.
int AppRecord(const AppOptions& options, FILE* out, FILE* err);
// wavory live (own window, --root, --window-id or XSCREENSAVER_WINDOW): the X11 host set
// up from the options; returns the exit status.
int AppLive(const AppOptions& options, FILE* out, FILE* err);
