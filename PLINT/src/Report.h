// Report: the one way every module tells of a failure.
//
// A report is one line "<source>(<line>) : <message>\n" sent to the debugger output
// (OutputDebugStringA on Windows, stderr on Linux). A warning is a message box captioned
// "Warning", shown only while pop-ups are on (on Linux: a line on stderr while on); it is
// used for failed allocations only ("Out of Memory!").
//
// Usage, in a .cpp:
//     #define REPORT_SOURCE "MOSAR/src/Bitmap"
//     #include "PLINT/src/Report.h"
//     REPORT("Failed to open file: %s", path);
// REPORT expands to ReportAt(REPORT_SOURCE, __LINE__), whose result is called at once
// with the message, so every line carries its own place.
//
// Limits: the line buffer holds 1088 bytes and the message buffer 1280. A line that
// would not fit is cut at the end of the line buffer, keeping its line feed; nothing is
// ever written past either buffer.
#pragma once

using ReportPrintfFn = void (*)(const char* format, ...);

// Starts a report line with the place prefix and returns the formatter to call next.
ReportPrintfFn ReportAt(const char* sourceFile, int line);

// Formats the message, completes the line and sends it. Only reached through ReportAt.
void ReportPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Shows text as a warning box while pop-ups are on; does nothing while they are off.
void ReportWarning(const char* text);

// Pop-ups start on; the saver and the configuration dialog switch them off.
void ReportSetPopups(bool on);
bool ReportGetPopups();

// Test seams: where finished report lines and shown warnings go. Null restores the
// platform's channel (debugger output / message box).
using ReportSinkFn = void (*)(const char* text);
void ReportSetSink(ReportSinkFn sink);
void ReportSetWarningSink(ReportSinkFn sink);

#ifdef REPORT_SOURCE
#define REPORT ReportAt(REPORT_SOURCE, __LINE__)
#endif
