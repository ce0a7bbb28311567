#include "PLINT/src/Report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "PLINT/src/Plat.h"

namespace {

constexpr int kLineSize = 1088;
constexpr int kMessageSize = 1280;

struct ReportState {
    char line[kLineSize];
    char message[kMessageSize];
    int prefixLength;
    bool popups;
    ReportSinkFn sink;
    ReportSinkFn warningSink;
};

ReportState report = {{0}, {0}, 0, true, nullptr, nullptr};

}  // namespace

ReportPrintfFn ReportAt(const char* sourceFile, int line) {
    int n = std::snprintf(report.line, sizeof report.line,
                          "%s(%d) : ", sourceFile ? sourceFile : "", line);
    if (n < 0) n = 0;
    // Leave room for at least the line feed even when the place alone fills the buffer.
    if (n > kLineSize - 2) n = kLineSize - 2;
    report.prefixLength = n;
    return ReportPrintf;
}

void ReportPrintf(const char* format, ...) {
    report.message[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(report.message, sizeof report.message, format, args);
        va_end(args);
    }

    // The message buffer is larger than what is left of the line: cut the message so
    // the line keeps its terminator and line feed.
    size_t room = static_cast<size_t>(kLineSize - 2 - report.prefixLength);
    size_t length = std::strlen(report.message);
    if (length > room) length = room;
    char* end = report.line + report.prefixLength;
    std::memcpy(end, report.message, length);
    end[length] = '\n';
    end[length + 1] = '\0';

    if (report.sink)
        report.sink(report.line);
    else
        PlatDebugOutput(report.line);
}

void ReportWarning(const char* text) {
    if (!report.popups) return;
    if (report.warningSink)
        report.warningSink(text ? text : "");
    else
        PlatWarningBox(text ? text : "");
}

void ReportSetPopups(bool on) { report.popups = on; }
bool ReportGetPopups() { return report.popups; }

void ReportSetSink(ReportSinkFn sink) { report.sink = sink; }
void ReportSetWarningSink(ReportSinkFn sink) { report.warningSink = sink; }
