// Background: what the saver shows behind the flag (black, the desktop snapshot, or an
// image tiled or centred) and the random choice of flag and background images from the
// folder of the configured file. Works on the SaverState record given
// (saver/SaverState.h), through its host.
// Every random pick lands in SaverState.pickBuffer; a pick avoids what that buffer holds.
#pragma once

#include "MOSAR/src/Bitmap.h"
#include "saver/SaverState.h"

// Creation: fills background by backgroundState (the host takes the desktop snapshot).
void BackgroundPrepare(SaverState* s);
// Draws a 24-bit image into background: tiled from the bottom-left corner or centred,
// at its own size on the full screen, shrunk by displayScale in the preview.
void BackgroundDrawImage(SaverState* s, const Bitmap* image);
// Creation, when flagRandom: flagImage becomes a random picture (*.bmp, *.png, *.jpg,
// *.jpeg, case ignored) of its folder.
void FlagChooseAtStart(SaverState* s);
// A change: a new background image (Bitmap background with random choice only), then
// the whole window repainted from the new memory surface.
void BackgroundChange(SaverState* s);
// A change: a new flag image (flagRandom only); the old flag stays when it fails.
void FlagChange(SaverState* s);
// A random file of folder matching pattern, other than the path result holds when there
// are several (compared without regard to case; at most 1000 attempts). result: 260
// bytes, read on entry, written with folder + separator + name on success. False, with
// result untouched, when nothing matches or the search cannot be restarted.
bool RandomFileInFolder(const char* folder, const char* pattern, char* result);
