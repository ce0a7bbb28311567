// Help display on Linux: the desktop's opener (xdg-open) with the document as its one
// argument, started without a shell so that no character of the document is taken as
// shell syntax. When it cannot be started or fails, the document is named on stderr
// for the user to open by hand.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

#include "PLINT/src/Html.h"

extern char** environ;

void HtmlShow(void*, const char* document) {
    if (!document) return;
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(document), nullptr};
    pid_t child = 0;
    int status = 0;
    bool shown = posix_spawnp(&child, program, nullptr, nullptr, argv, environ) == 0;
    if (shown) {
        pid_t waited;
        do {
            waited = waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        shown = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!shown) {
        std::fprintf(stderr, "Unable to view HTML file: please open %s in your browser.\n",
                     document);
        std::fflush(stderr);
    }
}
