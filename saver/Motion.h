// Motion: the flag box's travel with its bounces, the three spin angles and the wind
// handed to the cloth, all on the SaverState record (saver/Saver.h) and the settings.
// Every rate is multiplied by the frame time (frameTime, seconds). Random draws come
// from SaverRand in the order of use below; a run with the same seed and clock draws
// the same values on every platform.
#pragma once

// Creation: travel (Random becomes Reflect or Wander), start position, wanderStep.
void FlagMoveSetup();
// Creation, after FlagMoveSetup: spin mode (Random becomes X, Y, Z or Tumble), the
// start angles (-pi/2, 0, 0) and the rates.
void FlagSpinSetup();
// Rates from spinState and spinSpeed; Tumble draws six values (kx, signx, ky, ...).
void FlagSpinSetRates();
// windBase and gustBase: the configured values, or drawn below them with Wind Random.
void WindChoose();
// Creation: WindChoose, wind = (windBase * 0.004, 0, -0.01), windRate = gustTimer = 0.
void WindSetup();
// Every frame, in this order: wind strength and gusts, travel and bounce against the
// last extent, angle advance.
void WindStep();
void FlagMoveStep();
void FlagAngleStep();
// At a change: a new travel mode (only when it started as Random) and a new spin mode
// (likewise), each re-drawn up to ten times while it equals the current one.
void FlagMoveRechoose();
void FlagSpinRechoose();
