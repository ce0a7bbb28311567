// screen_changes: how often the picture on an X display changes, for live-cpu.sh's
// "shown/s" column: what reached the screen, which a saver's own frame count cannot tell
// (a frame drawn but sent on late shows together with the next one, and is not seen).
//
//   screen_changes SECONDS      (the display of $DISPLAY)
//
// Every millisecond it reads eight full-width rows spread over the middle half of the
// root window and counts the reads whose rows differ from the read before. A frame can
// land between the rows of one read and count twice, and a frame that changes none of
// the rows is missed: compare the figure between builds, not with a frame rate.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double ScreenNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: screen_changes SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_changes: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    uint64_t last = 0;
    long changes = 0;
    const double start = ScreenNow();
    while (ScreenNow() - start < seconds) {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a over the rows' bytes
        for (int i = 0; i < 8; ++i) {
            XImage* row = XGetImage(display, root, 0, height / 4 + i * height / 16,
                                    static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
            if (!row) continue;
            for (int b = 0; b < row->bytes_per_line; ++b)
                hash = (hash ^ static_cast<unsigned char>(row->data[b])) * 1099511628211ull;
            XDestroyImage(row);
        }
        if (hash != last) ++changes;
        last = hash;
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    XCloseDisplay(display);
    std::printf("%.1f\n", static_cast<double>(changes) / seconds);
    return 0;
}
