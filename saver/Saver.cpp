// Saver: creation, frame, change and teardown of the saver window, over the host.
#define REPORT_SOURCE "saver/Saver"
#include "saver/Saver.h"

#include <cstring>

#include "MOSAR/src/Light.h"
#include "MOSAR/src/Rndr.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Report.h"
#include "saver/Background.h"
#include "saver/Fit.h"
#include "saver/Frame.h"
#include "saver/Motion.h"
#include "saver/Rand.h"
#include "saver/Settings.h"

namespace {

// The one saver of the process. SaverCreate clears state and failure but leaves the hook, which
// therefore has to be set before creation and survives a teardown.
struct SaverModule {
    SaverState state;
    SaverFailure failure;
    SaverSettingsHook settingsHook;
    void* settingsHookContext;
};
SaverModule saverModule;

constexpr int32_t kClothColumns = 16;
constexpr int32_t kClothRows = 16;

}  // namespace

SaverState* SaverGet() { return &saverModule.state; }

void SaverSetSettingsHook(SaverSettingsHook hook, void* context) {
    saverModule.settingsHook = hook;
    saverModule.settingsHookContext = context;
}

// Records why creation stops; always false, for `return SaverFail(...)`.
static bool SaverFail(SaverFailure failure) {
    saverModule.failure = failure;
    return false;
}

bool SaverCreate(SaverHost* host) {
    SaverState* s = &saverModule.state;
    std::memset(s, 0, sizeof *s);
    saverModule.failure = SaverFailNone;
    // Stored before any step can fail: SaverDestroy returns at once without a host, so a creation
    // that stopped halfway could otherwise not be released.
    s->host = host;
    void* ctx = host->context;
    Settings* settings = SettingsGet();

    InstallFolderLookup("Wavory");
    if (InstallFolderGet()[0] == '\0') return SaverFail(SaverFailInstallFolder);
    // Seeded ahead of the first draw; the random choices below all follow from this one tick
    // value.
    SaverRandSeed(host->tickCount(ctx));
    ReportSetPopups(false);
    SettingsSetDefaults();
    SettingsLoad();
    // Runs after the stored settings are loaded and before the code below uses them, so what the
    // hook changes takes precedence over both defaults and stored values.
    if (saverModule.settingsHook) saverModule.settingsHook(saverModule.settingsHookContext);

    host->windowSize(ctx, &s->windowWidth, &s->windowHeight);
    if (!host->acquireWindow(ctx)) return SaverFail(SaverFailWindow);
    host->desktopSize(ctx, &s->desktopWidth, &s->desktopHeight);
    const int32_t W = s->windowWidth, H = s->windowHeight;
    // Only the widths are compared; the heights play no part.
    s->fullSize = (W == s->desktopWidth);
    // The test for a zero desktop width guards the division. A window 400 wide on a desktop of
    // 1600 gets 0.25, which makes Reflect's speed 2.5.
    s->displayScale = s->fullSize || s->desktopWidth == 0
                          ? 1.0f
                          : static_cast<float>(static_cast<double>(W) / s->desktopWidth);
    // Right and bottom are inclusive, hence the - 1.
    s->windowBounds = Rect{0, 0, W - 1, H - 1};

    host->createSurface(ctx, W, H);
    s->background = BitmapCreate(W, H, 24);
    if (!s->background) return SaverFail(SaverFailBackground);
    MathInit();
    BackgroundPrepare(s);
    // The surface must hold the finished background before the first frame, because SaverErase and
    // the repainted strips are copied from it.
    host->surfaceFromBitmap(ctx, s->background);

    // The 0.01 is single precision: 50 % of 1024 is 511, of 152 is 75.
    s->boxSize = static_cast<int32_t>(static_cast<double>(settings->flagScale) * W *
                                      static_cast<double>(0.01f));
    s->halfBox = s->boxSize >> 1;

    if (settings->flagRandom) FlagChooseAtStart(s);
    s->columns = kClothColumns;
    s->rows = kClothRows;
    s->cloth = ClothCreate(s->columns, s->rows, settings->flagImage);
    if (!s->cloth) return SaverFail(SaverFailFlag);
    if (!FitPole(s, s->cloth)) return SaverFail(SaverFailPole);

    // Without its work arrays the renderer would draw nothing, frame after frame.
    if (!RndrInit()) return SaverFail(SaverFailRenderer);
    // The flag's texture never changes once loaded; read as palette indices where it has
    // few colours, it costs the draw a third of the memory traffic. Optional: without
    // the index the draw reads the texels themselves.
    RndrIndexTexture(s->cloth->model->textures[0]);
    // Equal bytes make both lights grey: 200 of 255 for the ambient light, 180 for the directed
    // one.
    LightSetAmbient(0xC8C8C8);
    LightSetColour(0xB4B4B4);
    Vec direction = {-1.0f, -1.0f, 1.0f};
    VecNormalise(&direction);
    LightSetDirection(&direction);

    s->frame = BitmapCreate(s->boxSize, s->boxSize, 24);
    if (!s->frame) return SaverFail(SaverFailFrame);
    FrameMarksPrepare(s);
    // The whole box serves as the extent at first, since FlagMoveStep reads the extent before the
    // first FrameCompose has run.
    s->extent = Rect{0, 0, s->boxSize, s->boxSize};
    RndrSetTarget(s->frame);
    FitFlag(s);

    // Travel, spin and wind draw from the same generator, so changing the order of these calls
    // changes what a given seed produces.
    FlagMoveSetup(s);
    FlagSpinSetup(s);
    s->previousRect = Rect{0, 0, 0, 0};

    const bool anyRandom = s->randomMove || s->randomSpin || settings->bitmapRandom ||
                           settings->flagRandom || settings->windRandom;
    // Without anything random a change would have nothing to choose, so no timer is started.
    if (anyRandom && settings->change == 1) {
        // changeTime is in seconds: 30 becomes 30000 ms. A timer that fails to start leaves 0
        // here, and creation still succeeds.
        s->changeTimer = host->startTimer(ctx, settings->changeTime * 1000u);
    } else {
        s->changeTimer = 0;
    }

    WindSetup(s);
    // Zero marks that no frame has run yet; SaverFrame then takes its first step with zero elapsed
    // time.
    s->lastTick = 0;
    s->sleepCounter = 3;
    // Starts the loop: each frame queues the next one itself.
    host->postFrame(ctx);
    return true;
}

SaverFailure SaverCreateFailure() { return saverModule.failure; }

const char* SaverFailureText(SaverFailure failure) {
    switch (failure) {
        case SaverFailNone: return "no failure";
        case SaverFailInstallFolder: return "the installation was not found";
        case SaverFailWindow: return "the window cannot be drawn in";
        case SaverFailBackground: return "not enough memory for the background";
        case SaverFailFlag: return "the flag image could not be loaded";
        case SaverFailPole: return "not enough memory for the flag's pole";
        case SaverFailRenderer: return "not enough memory for the renderer";
        case SaverFailFrame: return "not enough memory for the flag's frame";
    }
    // Reached only by a value outside the cases above; the switch has no default.
    return "unknown failure";
}

void SaverErase() {
    SaverState* s = &saverModule.state;
    if (!s->host) return;
    // Copies the bare background over the whole window, so the flag is gone until the next frame
    // draws it.
    s->host->copySurface(s->host->context, 0, 0, s->windowWidth, s->windowHeight);
}

void SaverFrame() {
    SaverState* s = &saverModule.state;
    SaverHost* host = s->host;
    if (!host) return;
    void* ctx = host->context;

    const uint32_t now = host->tickCount(ctx);
    // A clock that reads exactly 0 looks like a first frame to the next call, which costs one step
    // of motion and nothing more.
    if (s->lastTick == 0) s->lastTick = now;
    const uint32_t elapsed = now - s->lastTick;  // unsigned: a wrap gives the small step
    const float dt = static_cast<float>(elapsed * 0.001);
    s->lastTick = now;
    s->frameTime = dt;
    // Grows with the frame time up to 1: 0.010 s gives about 0.67, and from 0.015 s on it stays at
    // 1.
    s->stepFactor = dt < 0.015 ? static_cast<float>(dt * 66.66667) : 1.0f;

    // The steps come before the drawing, so the travel is checked against the extent left by the
    // previous frame.
    WindStep(s);
    FlagMoveStep(s);
    FlagAngleStep(s);
    if (s->cloth) FrameCompose(s);

    // The pump may destroy the window and release everything; from here on only the
    // loop's own counters are touched.
    s->quitSeen = host->pumpMessages(ctx);
    s->sleepCounter -= 1;
    // Gives up the processor for a millisecond on every third frame, so the loop does not run flat
    // out.
    if (s->sleepCounter <= 0) {
        s->sleepCounter = 3;
        host->sleepMs(ctx, 1);
    }
    // After a quit request no further frame is queued, which ends the loop.
    if (!s->quitSeen) host->postFrame(ctx);
}

// The test for 0 matters because changeTimer is 0 when no timer runs, and an id of 0 would
// otherwise match.
bool SaverIsChangeTimer(uintptr_t id) { return id != 0 && id == saverModule.state.changeTimer; }

void SaverChange() {
    SaverState* s = &saverModule.state;
    if (!s->host) return;
    BackgroundChange(s);
    FrameMarksForget();
    FlagChange(s);
    // A mode fixed in the settings stays as it is; only one that started as random is drawn again.
    if (s->randomMove) FlagMoveRechoose(s);
    if (s->randomSpin) FlagSpinRechoose(s);
    WindChoose(s);
    // Restarts the clock so that the time spent on the change does not reach the next frame as one
    // large step.
    s->lastTick = s->host->tickCount(s->host->context);
}

void SaverDestroy() {
    SaverState* s = &saverModule.state;
    SaverHost* host = s->host;
    // Makes a second teardown, or one without a creation, do nothing.
    if (!host) return;
    void* ctx = host->context;
    // Stopped first, and the id cleared, so that SaverIsChangeTimer no longer recognises a change
    // message still waiting.
    host->stopTimer(ctx, s->changeTimer);
    s->changeTimer = 0;
    host->releaseSurface(ctx);
    // The renderer was given the cloth's texture and the frame as its target, so it is released
    // while both still exist.
    RndrFree();
    ClothFree(s->cloth);
    // Pointers are cleared as they are freed, because the record outlives the teardown.
    s->cloth = nullptr;
    BitmapFree(s->background);
    s->background = nullptr;
    BitmapFree(s->frame);
    s->frame = nullptr;
    FrameMarksRelease();
    host->releaseWindow(ctx);
    // A frame whose pump ran this teardown finishes on its own copy of the host.
    s->host = nullptr;
}
