// Fuzzes the `wavory` command line: the input is the argument list, NUL-separated.
// Any list parses without a fault or an exit; a refusal is one line; an accepted list
// holds values inside the stated limits; and parsing the same list again (the C
// library's scanner keeps state between calls) gives the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/app/AppOptions.h"

namespace {

// Past this many arguments nothing new is reached; it keeps each run short.
constexpr size_t kMaxArguments = 64;

bool Same(const AppOptions& a, const AppOptions& b) {
    return a.mode == b.mode && a.recordFile == b.recordFile && a.frames == b.frames &&
           a.seconds == b.seconds && a.width == b.width && a.height == b.height &&
           a.seed == b.seed && a.frameMs == b.frameMs && a.desktopFile == b.desktopFile &&
           a.sets == b.sets && a.configAssignments == b.configAssignments &&
           a.fullscreen == b.fullscreen && a.root == b.root && a.preview == b.preview &&
           a.windowId == b.windowId && a.fps == b.fps && a.fpsOverlay == b.fpsOverlay &&
           a.stats == b.stats;
}

bool WithinLimits(const AppOptions& o) {
    if (o.width < 1 || o.width > kAppMaxSide || o.height < 1 || o.height > kAppMaxSide)
        return false;
    if (o.frameMs < 1 || o.frameMs > kAppMaxFrameMs || o.fps < 0 || o.fps > kAppMaxFps)
        return false;
    if (o.haveWindowId && (o.windowId == 0 || o.windowId > 0x1FFFFFFFul)) return false;
    if (o.mode == AppModeRecord) {
        const int64_t frames = AppRecordFrames(o);
        if (o.recordFile.empty() || frames < 1 || frames > kAppMaxFrames) return false;
    }
    // --help and --version answer whatever else the line holds.
    if (o.mode == AppModeHelp || o.mode == AppModeVersion) return true;
    if (o.mode != AppModeConfigSave && !o.configAssignments.empty()) return false;
    return (o.fullscreen ? 1 : 0) + (o.root ? 1 : 0) + (o.haveWindowId ? 1 : 0) <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"wavory"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty() && words.size() < kMaxArguments) words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    const int argc = static_cast<int>(argv.size());

    AppOptions first, second;
    std::string firstError, secondError;
    const bool ok = AppParseArgs(argc, argv.data(), &first, &firstError);
    if (ok != AppParseArgs(argc, argv.data(), &second, &secondError)) std::abort();
    if (ok) {
        if (!Same(first, second) || !WithinLimits(first)) std::abort();
    } else {
        if (firstError != secondError || firstError.empty()) std::abort();
        if (firstError.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
