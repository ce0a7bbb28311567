// The platform-neutral half of help display: building the browser's command line.
// HtmlShow itself lives beside the platform (platform/<os>/sys/Html*.cpp).
#include "PLINT/src/Html.h"

#include <cstdio>

#include "PLINT/src/Path.h"
#include "PLINT/src/Str.h"

bool HtmlBuildCommand(const char* registered, const char* document, char* command) {
    if (!command) return false;
    command[0] = '\0';
    if (!registered || !document) return false;
    // Matched exactly: a program path ending in ".EXE" is not cut.
    const char* program = StrGetField(1, registered, ".exe");
    if (!program) return false;
    if (*program == '"') ++program;
    int n = std::snprintf(command, kPathMax, "\"%s\" %s", program, document);
    if (n < 0 || static_cast<size_t>(n) >= kPathMax) {
        command[0] = '\0';
        return false;
    }
    return true;
}
