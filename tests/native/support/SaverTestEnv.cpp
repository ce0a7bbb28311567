/*
 * Prepares what a saver test runs against: its own settings store and install folder, patterned
 * images, and a saver stepped on a headless host at ticks the test chooses. The current store's
 * folder and number are kept at file level, so a fresh store comes first and the later settings
 * calls then work on it. After a frame, the window check compares what is shown with the saver's
 * frame and the memory surface.
 */
#include "tests/native/support/SaverTestEnv.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "PLINT/src/Store.h"
#include "saver/Saver.h"
#include "tests/native/support/BmpWriter.h"

namespace {

constexpr const char* kProgramKey = "SOFTWARE\\Tarnhollow\\Wavory";
constexpr const char* kSettingsKey = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";
int storeCounter = 0;
std::string storeFolder;

// Closes the key whatever work returns. Work is a plain function pointer, so a lambda passed here
// cannot capture and takes its data through arg.
bool WithSettingsKey(const char* path, bool (*work)(StoreKey*, const void*), const void* arg) {
    StoreKey* key = nullptr;
    if (!StoreCreate(StoreMachine, path, &key)) return false;
    bool ok = work(key, arg);
    StoreClose(key);
    return ok;
}

}  // namespace

std::string SaverTestFreshStore() {
    // The counter goes up before use and is never reset, so the first store is config-1 and no two
    // calls in a process share a folder.
    std::string root = BmpTempPath("config-" + std::to_string(++storeCounter));
    std::filesystem::create_directories(root);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    storeFolder = root + "/wavory";
    return storeFolder;
}

std::string SaverTestSettingsFile() { return storeFolder + "/Settings.reg"; }

bool SaverTestSetInstallPath(const std::string& folder) {
    return WithSettingsKey(
        kProgramKey,
        [](StoreKey* key, const void* arg) {
            return StoreSetString(key, "InstallPath",
                                  static_cast<const std::string*>(arg)->c_str());
        },
        &folder);
}

std::string SaverTestFreshInstall() {
    // Must come first: it raises the counter that numbers the install folder and redirects
    // XDG_CONFIG_HOME before the path is recorded.
    SaverTestFreshStore();
    std::string folder = BmpTempPath("install-" + std::to_string(storeCounter)) + "/";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(SaverTestSetInstallPath(folder));
    return folder;
}

bool SaverTestStoreNumber(const char* name, uint32_t value) {
    StoreKey* key = nullptr;
    if (!StoreCreate(StoreMachine, kSettingsKey, &key)) return false;
    bool ok = StoreSetDword(key, name, value);
    StoreClose(key);
    return ok;
}

bool SaverTestStoreText(const char* name, const std::string& text) {
    StoreKey* key = nullptr;
    if (!StoreCreate(StoreMachine, kSettingsKey, &key)) return false;
    bool ok = StoreSetString(key, name, text.c_str());
    StoreClose(key);
    return ok;
}

bool SaverTestQueryNumber(const char* name, uint32_t* value) {
    StoreKey* key = nullptr;
    if (!StoreOpen(StoreMachine, kSettingsKey, StoreRightQuery, &key)) return false;
    uint32_t size = 4;
    // The size goes in as the room available and comes back as the value's length; anything but 4
    // bytes is not accepted as a number.
    bool ok = StoreQuery(key, name, value, &size) && size == 4;
    StoreClose(key);
    return ok;
}

bool SaverTestQueryText(const char* name, std::string* text) {
    StoreKey* key = nullptr;
    if (!StoreOpen(StoreMachine, kSettingsKey, StoreRightQuery, &key)) return false;
    char buffer[260] = {0};
    uint32_t size = sizeof buffer;
    bool ok = StoreQuery(key, name, buffer, &size);
    StoreClose(key);
    // Stops at the first null or at the reported size, so a stored terminator does not end up in
    // the text. On failure the caller's string is left alone.
    if (ok) text->assign(buffer, strnlen(buffer, size));
    return ok;
}

// Each channel wraps at 256. For x 1, y 2, seed 3: red 37 + 33 = 70, green 106 + 87 = 193, blue 7
// + 26 + 9 = 42, giving 0x46C12A.
uint32_t SaverTestPattern(int32_t x, int32_t y, uint32_t seed) {
    uint32_t r = (x * 37u + seed * 11u) & 0xFF;
    uint32_t g = (y * 53u + seed * 29u) & 0xFF;
    uint32_t b = (x * 7u + y * 13u + seed * 3u) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

std::string SaverTestWriteImage(const std::string& path, int32_t w, int32_t h, uint32_t seed) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(BmpWrite24(path, w, h, [seed](int32_t x, int32_t y) {
        return SaverTestPattern(x, y, seed);
    })) << path;
    return path;
}

SaverTestRun::~SaverTestRun() {
    // The second test covers a host that the saver is attached to although created was not set.
    if (created || SaverGet()->host == &host.host) HeadlessRelease(&host);
}

HeadlessConfig SaverTestConfig(int32_t w, int32_t h, int32_t dw, int32_t dh) {
    HeadlessConfig c{};
    c.windowWidth = w;
    c.windowHeight = h;
    // A desktop size of 0 means the same as the window's.
    c.desktopWidth = dw ? dw : w;
    c.desktopHeight = dh ? dh : h;
    return c;
}

bool SaverTestCreate(SaverTestRun* run, const HeadlessConfig& config, uint32_t startTick) {
    EXPECT_TRUE(HeadlessInit(&run->host, &config));
    // Set before the saver is created, so the destructor releases the host even when that creation
    // fails.
    run->created = true;
    run->host.now = startTick;
    return HeadlessCreateSaver(&run->host);
}

bool SaverTestFrame(SaverTestRun* run, uint32_t tick) {
    run->host.now = tick;
    return HeadlessStep(&run->host);
}

::testing::AssertionResult SaverTestWindowConsistent(const HeadlessHost& host) {
    const SaverState* s = SaverGet();
    const Bitmap* win = &host.window.bitmap;
    const Bitmap* surface = &host.surface.bitmap;
    const Rect p = s->previousRect;
    const int32_t box = s->boxSize;
    for (int32_t y = 0; y < win->height; ++y) {
        for (int32_t x = 0; x < win->width; ++x) {
            const uint8_t* shown = HeadlessPixel(win, x, y);
            const uint8_t* want;
            // Both edges count as inside: left 2 and right 4 cover three columns.
            const bool inside = x >= p.left && x <= p.right && y >= p.top && y <= p.bottom;
            if (inside) {
                // Frame row 0 is the bottom of the box, so rows are flipped: with s->y 10 and box
                // 8, window row 10 reads frame row 7 and row 17 reads row 0. The range check must
                // precede the lookup in lines.
                const int32_t fc = x - s->x, fr = s->y + box - 1 - y;
                if (fc < 0 || fc >= box || fr < 0 || fr >= box) {
                    return ::testing::AssertionFailure()
                           << "window (" << x << ", " << y
                           << ") inside previousRect lies outside the frame";
                }
                want = s->frame->lines[fr] + 3 * fc;
            } else {
                want = HeadlessPixel(surface, x, y);
            }
            if (std::memcmp(shown, want, 3) != 0) {
                return ::testing::AssertionFailure()
                       << "window (" << x << ", " << y << ") " << (inside ? "inside" : "outside")
                       << " previousRect (" << p.left << ", " << p.top << ", " << p.right << ", "
                       << p.bottom << ") differs from the "
                       << (inside ? "frame" : "memory surface");
            }
        }
    }
    return ::testing::AssertionSuccess();
}
