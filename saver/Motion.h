// Motion: the flag box's travel with its bounces, the three spin angles and the wind
// handed to the cloth, all on the SaverState record given (saver/SaverState.h) and the
// settings.
// Every rate is multiplied by the frame time (frameTime, seconds). Random draws come
// from SaverRand in the order of use below; a run with the same seed and clock draws
// the same values on every platform.
#pragma once

#include "saver/SaverState.h"

// Creation: travel (Random becomes Reflect or Wander), start position, wanderStep.
void FlagMoveSetup(SaverState* s);
// Creation, after FlagMoveSetup: spin mode (Random becomes X, Y, Z or Tumble), the
// start angles (-pi/2, 0, 0) and the rates.
void FlagSpinSetup(SaverState* s);
// Rates from spinState and spinSpeed; Tumble draws six values (kx, signx, ky, ...).
void FlagSpinSetRates(SaverState* s);
// windBase and gustBase: the configured values, or drawn below them with Wind Random.
void WindChoose(SaverState* s);
// Creation: WindChoose, wind = (windBase * 0.004, 0, -0.01), windRate = gustTimer = 0.
void WindSetup(SaverState* s);
// Every frame, in this order: wind strength and gusts, travel and bounce against the
// last extent, angle advance.
void WindStep(SaverState* s);
void FlagMoveStep(SaverState* s);
void FlagAngleStep(SaverState* s);
// At a change: a new travel mode (only when it started as Random) and a new spin mode
// (likewise), each re-drawn up to ten times while it equals the current one.
void FlagMoveRechoose(SaverState* s);
void FlagSpinRechoose(SaverState* s);
