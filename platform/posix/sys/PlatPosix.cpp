// POSIX side of the thin OS services.
#include <cstdio>

#include "platform/Plat.h"

void PlatDebugOutput(const char* line) {
    std::fputs(line, stderr);
    std::fflush(stderr);
}

void PlatWarningBox(const char* text) {
    std::fprintf(stderr, "Warning: %s\n", text);
    std::fflush(stderr);
}
