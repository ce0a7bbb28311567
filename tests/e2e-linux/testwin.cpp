// wavory_testwin: a plain X11 window for the end-to-end script to hand to
// `wavory --window-id` (or XSCREENSAVER_WINDOW), as a screen-saver daemon would.
//   wavory_testwin X Y WIDTH HEIGHT
// Prints the window's identifier (0x hex) on stdout once it is mapped, then keeps the
// window until SIGTERM/SIGINT.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

static volatile sig_atomic_t stop = 0;
static void OnSignal(int) { stop = 1; }

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: wavory_testwin X Y WIDTH HEIGHT\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "wavory_testwin: no display\n");
        return 1;
    }
    const int s = DefaultScreen(d);
    XSetWindowAttributes a{};
    a.background_pixel = 0x808080;  // grey: distinct from every saver background
    a.override_redirect = True;
    a.event_mask = StructureNotifyMask;
    Window w = XCreateWindow(d, RootWindow(d, s), std::atoi(argv[1]), std::atoi(argv[2]),
                             static_cast<unsigned>(std::atoi(argv[3])), static_cast<unsigned>(std::atoi(argv[4])), 0,
                             DefaultDepth(d, s), InputOutput, DefaultVisual(d, s),
                             CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XMapRaised(d, w);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify) break;
    }
    std::printf("0x%lx\n", w);
    std::fflush(stdout);
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    while (!stop) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 100);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return 0;
}
