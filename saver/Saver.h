// Saver: the screen saver's life cycle, platform-neutral. A host (saver/Host.h) turns
// window messages into these calls:
//   create -> SaverCreate; erase -> SaverErase; frame message -> SaverFrame;
//   change timer -> SaverChange; destroy -> SaverDestroy.
// One SaverState (saver/SaverState.h) per process (SaverGet), alive from creation to
// teardown; the life cycle hands it to its parts (Motion, Background, Frame, Fit), which
// call nothing above them. The renderer's state is MOSAR's own record.
#pragma once

#include <cstdint>

#include "saver/Host.h"
#include "saver/SaverState.h"

constexpr uintptr_t kSaverChangeTimerId = 1;

// Milliseconds between frames that a host asks for while nobody can see the saver. Not
// none: the frame clock is the real one, and the first frame after a pause would take the
// whole pause as one step, whose wind overshoots by that many seconds. Half a second is
// within what a frame handles (the gust timer is one second).
constexpr uint32_t kSaverUnseenFrameMs = 500;

SaverState* SaverGet();

// Called in every creation right after the settings are loaded, so that a host can lay
// values for one run over the record (the Linux program's --set). Null for none.
using SaverSettingsHook = void (*)(void* context);
void SaverSetSettingsHook(SaverSettingsHook hook, void* context);

// The creation step that failed, for a host to explain (the core shows nothing itself).
enum SaverFailure {
    SaverFailNone,           // the last creation succeeded (or none has run)
    SaverFailInstallFolder,  // the installation (its data folder) was not found
    SaverFailWindow,         // the host could not give the window's drawing context
    SaverFailBackground,     // no memory for the window-sized background bitmap
    SaverFailFlag,           // the cloth could not be made: its image did not load
                             // (or memory ran out while making it)
    SaverFailPole,           // no memory for the cloth's fixed-node list
    SaverFailRenderer,       // the renderer could not make its work arrays
    SaverFailFrame,          // no memory for the frame bitmap
};

// The creation sequence; false at the failing step (the window then shows what was
// made so far and closes on input; no frame is posted, no timer runs), with the step
// recorded for SaverCreateFailure.
bool SaverCreate(SaverHost* host);
// Why the last SaverCreate returned false; SaverFailNone after a success.
SaverFailure SaverCreateFailure();
// A short lower-case text naming a failure ("the flag image could not be loaded").
const char* SaverFailureText(SaverFailure failure);
// Whole memory surface to the window.
void SaverErase();
// One frame, ending with the pump, the pacing sleep and the next frame message.
void SaverFrame();
// True when a timer identifier is the change timer.
bool SaverIsChangeTimer(uintptr_t id);
// One change: images, motion, spin, wind; resets the frame clock.
void SaverChange();
// Teardown in order; tolerates what was never made.
void SaverDestroy();
