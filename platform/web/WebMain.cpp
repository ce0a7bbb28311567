// WebMain: the functions the page calls (exported from the WebAssembly module), over one
// WebHost. Texts are UTF-8 in the module's memory; the page passes registry names and
// values exactly as the desktop store holds them.
//
// The data folder is /wavory/ in Emscripten's in-memory file system: Flags/ (the bundled
// flags, packed with the module) and Yours/ (pictures the user added in this visit,
// written there by the page as 24-bit BMP files).
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cloth.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"
#include "platform/web/WebHost.h"
#include "platform/web/WebSettings.h"
#include "platform/web/sys/StoreWeb.h"
#include "saver/Saver.h"
#include "saver/Settings.h"

namespace {

constexpr const char* kWebInstallKey = "SOFTWARE\\Tarnhollow\\Wavory";
constexpr const char* kWebSettingsKey = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";
constexpr const char* kWebDataFolder = "/wavory/";

struct WebModule {
    WebHost host;
    bool hostMade;
    bool created;
    int32_t dirty[4];
    char failure[320];
};
WebModule web;

bool WebSetValue(const char* keyPath, const char* name, const char* text, uint32_t number,
                 bool isText) {
    StoreKey* key = nullptr;
    if (!StoreCreate(StoreMachine, keyPath, &key)) return false;
    const bool ok = isText ? StoreSetString(key, name, text) : StoreSetDword(key, name, number);
    StoreClose(key);
    return ok;
}

void WebRecordFailure() {
    const char* why;
    switch (SaverCreateFailure()) {
        case SaverFailInstallFolder: why = "the data folder is missing"; break;
        case SaverFailWindow:
        case SaverFailBackground:
            why = "there is not enough memory for a window of this size";
            break;
        case SaverFailFlag:
            std::snprintf(web.failure, sizeof web.failure,
                          "the flag picture '%s' could not be loaded", SettingsGet()->flagImage);
            return;
        default: why = "there is not enough memory to start the saver"; break;
    }
    std::snprintf(web.failure, sizeof web.failure, "%s", why);
}

}  // namespace

extern "C" {

// Empties the store, then records the data folder as the installer would, and looks it
// up: the page's picture checks resolve names through it before any saver has started.
EMSCRIPTEN_KEEPALIVE void WebClearSettings() {
    StoreWebClear();
    WebSetValue(kWebInstallKey, "InstallPath", kWebDataFolder, 0, true);
    InstallFolderLookup("Wavory");
}

// One settings value: a number (its decimal text, taken as a 32-bit word) or a text.
EMSCRIPTEN_KEEPALIVE int WebSetSetting(const char* name, const char* value, int isText) {
    if (!name || !value) return 0;
    const uint32_t number = static_cast<uint32_t>(std::strtoll(value, nullptr, 10));
    return WebSetValue(kWebSettingsKey, name, value, number, isText != 0) ? 1 : 0;
}

// Starts (or restarts) the saver in a width x height window; scripted runs take their
// clock from WebStep and start at `seed` as the headless recorder does. desktopPath names
// the picture shown as the desktop (empty: the gradient). 1 when the saver was created;
// 0 otherwise, with the reason in WebFailure (the window then shows what was made).
EMSCRIPTEN_KEEPALIVE int WebStart(int32_t width, int32_t height, int scripted, uint32_t seed,
                                  const char* desktopPath) {
    if (web.hostMade) WebHostRelease(&web.host);
    web.hostMade = web.created = false;
    web.failure[0] = '\0';
    Bitmap* desktop = nullptr;
    if (desktopPath && desktopPath[0] != '\0') desktop = BitmapLoadPicture(desktopPath);
    WebHostConfig config{width, height, scripted != 0, desktop};
    const bool made = WebHostInit(&web.host, &config);
    BitmapFree(desktop);
    if (!made) {
        std::snprintf(web.failure, sizeof web.failure, "a %dx%d window is too large for this page",
                      width, height);
        return 0;
    }
    web.hostMade = true;
    WebHost* h = &web.host;
    // The creation reads the clock once, to seed the generator.
    h->now = seed;
    web.created = WebHostCreateSaver(h);
    if (!web.created) {
        WebRecordFailure();
        return 0;
    }
    // From here the scripted clock is the recording's: the creation counts as time 1000,
    // so the change timer is due a whole period after the first frame.
    h->now = 1000;
    if (h->scripted && h->timerRunning) h->timerDue = h->now + h->timerPeriod;
    return 1;
}

// Runs the posted frame; a scripted run first sets its clock to `now`. 1 when a frame ran.
EMSCRIPTEN_KEEPALIVE int WebStep(uint32_t now) {
    if (!web.hostMade) return 0;
    if (web.host.scripted) web.host.now = now;
    return WebHostStep(&web.host) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void WebTimer() {
    if (web.hostMade) WebHostTimerFired(&web.host, web.host.timerId);
}

EMSCRIPTEN_KEEPALIVE void WebPause(int paused) {
    if (web.hostMade) WebHostPause(&web.host, paused != 0);
}

EMSCRIPTEN_KEEPALIVE void WebStop() {
    if (web.hostMade) WebHostRelease(&web.host);
    web.hostMade = web.created = false;
}

// The changed rectangle as four 32-bit numbers (left, top, width, height), or null.
EMSCRIPTEN_KEEPALIVE const int32_t* WebTakeDirty() {
    if (!web.hostMade) return nullptr;
    if (!WebHostTakeDirty(&web.host, &web.dirty[0], &web.dirty[1], &web.dirty[2], &web.dirty[3]))
        return nullptr;
    return web.dirty;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* WebWindow() { return web.hostMade ? web.host.window : nullptr; }
EMSCRIPTEN_KEEPALIVE const char* WebFailure() { return web.failure; }
EMSCRIPTEN_KEEPALIVE uint32_t WebTimersFired() {
    return web.hostMade ? static_cast<uint32_t>(web.host.timersFired) : 0;
}

// The pictures the running saver shows (after its random choices).
EMSCRIPTEN_KEEPALIVE const char* WebCurrentFlag() { return SettingsGet()->flagImage; }
EMSCRIPTEN_KEEPALIVE const char* WebCurrentBitmap() { return SettingsGet()->bitmapFile; }

// The configuration dialog's tests of a chosen picture: a flag must make a cloth, a
// background must load.
EMSCRIPTEN_KEEPALIVE int WebCheckFlag(const char* path) {
    Cloth* cloth = ClothCreate(12, 12, path);
    ClothFree(cloth);
    return cloth ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int WebCheckBitmap(const char* path) {
    Bitmap* image = BitmapLoadPicture(path);
    BitmapFree(image);
    return image ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* WebSettingsTable() { return WebSettingsJson(); }

}  // extern "C"

int main() {
    WebClearSettings();
    return 0;
}
