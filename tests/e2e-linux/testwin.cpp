// wavory_testwin: X11 helpers for the end-to-end script.
//   wavory_testwin X Y WIDTH HEIGHT
//       a plain grey window to hand to `wavory --window-id` (or XSCREENSAVER_WINDOW),
//       as a screen-saver daemon would; prints its identifier (0x hex) once mapped and
//       keeps it until SIGTERM/SIGINT.
//   wavory_testwin root
//       shows a picture on the root window, as its background (so it stays when the
//       windows above it go): colours varying along both axes. Prints "ready" and
//       stays until SIGTERM/SIGINT.
//   wavory_testwin root-clear
//       a black root again.
//   wavory_testwin awake
//       switches the X server's own screen saver off (Xvfb blanks the screen after ten
//       idle minutes, and a screenshot then shows black) and ends a blanking under way.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static volatile sig_atomic_t stop = 0;
static void OnSignal(int) { stop = 1; }

static int RootPicture(Display* d, bool clear) {
    const int s = DefaultScreen(d);
    const Window root = RootWindow(d, s);
    if (clear) {
        XSetWindowBackground(d, root, BlackPixel(d, s));
        XClearWindow(d, root);
        XCloseDisplay(d);
        return 0;
    }
    const int w = DisplayWidth(d, s), h = DisplayHeight(d, s), depth = DefaultDepth(d, s);
    Visual* v = DefaultVisual(d, s);
    XImage* img = XCreateImage(d, v, depth, ZPixmap, 0, nullptr, w, h, 32, 0);
    img->data = static_cast<char*>(std::calloc(img->bytes_per_line, h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long r = 40 + (x * 200) / w, g = 30 + (y * 200) / h,
                                b = 200 - ((x + y) * 150) / (w + h);
            XPutPixel(img, x, y, (r << 16) | (g << 8) | b);
        }
    }
    Pixmap pm = XCreatePixmap(d, root, w, h, depth);
    GC gc = XCreateGC(d, pm, 0, nullptr);
    XPutImage(d, pm, gc, img, 0, 0, 0, 0, w, h);
    XFreeGC(d, gc);
    XDestroyImage(img);
    XSetWindowBackgroundPixmap(d, root, pm);
    XClearWindow(d, root);
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);
    // Staying connected keeps the server from resetting (and the root from turning
    // black) when every other client has gone.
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
    XCloseDisplay(d);
    return 0;
}

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "wavory_testwin: no display\n");
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "awake") == 0) {
        XSetScreenSaver(d, 0, 0, DontPreferBlanking, AllowExposures);
        XForceScreenSaver(d, ScreenSaverReset);
        XCloseDisplay(d);
        return 0;
    }
    // The server's own screen-saver settings back as Xvfb starts with them: the display
    // is shared with the Wine tiers, and Wine reads "screen saver active" from them.
    if (argc == 2 && std::strcmp(argv[1], "saver-default") == 0) {
        XSetScreenSaver(d, -1, -1, DefaultBlanking, DefaultExposures);
        XCloseDisplay(d);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "root") == 0) return RootPicture(d, false);
    if (argc == 2 && std::strcmp(argv[1], "root-clear") == 0) return RootPicture(d, true);
    if (argc != 5) {
        std::fprintf(
            stderr,
            "usage: wavory_testwin X Y WIDTH HEIGHT | root | root-clear | awake | saver-default\n");
        return 2;
    }
    const int s = DefaultScreen(d);
    XSetWindowAttributes a{};
    a.background_pixel = 0x808080;  // grey: distinct from every saver background
    a.override_redirect = True;
    a.event_mask = StructureNotifyMask;
    Window w =
        XCreateWindow(d, RootWindow(d, s), std::atoi(argv[1]), std::atoi(argv[2]),
                      static_cast<unsigned>(std::atoi(argv[3])),
                      static_cast<unsigned>(std::atoi(argv[4])), 0, DefaultDepth(d, s), InputOutput,
                      DefaultVisual(d, s), CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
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
