// wavory: the Linux program — live on X11, or recorded headless to image files.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/app/AppOptions.h"
#include "platform/posix/app/AppRun.h"
#include "platform/posix/app/AppSettings.h"

// Turns the command line into one mode and returns that mode's result as the exit status. Help and
// version print their text and return 0, while a parse failure prints its reason to stderr and
// returns 2. Live mode leaves the switch and reaches the last call.
int main(int argc, char** argv) {
    AppOptions options;
    std::string error;
    if (!AppParseArgs(argc, argv, &options, &error)) {
        std::fprintf(stderr, "wavory: %s\n", error.c_str());
        return 2;
    }
    switch (options.mode) {
        case AppModeHelp: std::fputs(AppHelpText(), stdout); return 0;
        case AppModeVersion: std::fputs(AppVersionText(), stdout); return 0;
        case AppModeConfigShow: return AppConfigShow(stdout, stderr);
        case AppModeConfigSave: return AppConfigSave(options.configAssignments, stdout, stderr);
        case AppModeRecord: return AppRecord(options, stdout, stderr);
        case AppModeLive: break;
    }
    return AppLive(options, stdout, stderr);
}
