// Motion: travel, bounce, spin and wind. Stored quantities are 32-bit floats; each
// assignment is evaluated in double and rounded once when stored.
#include "saver/Motion.h"

#include "saver/Rand.h"
#include "saver/Settings.h"

namespace {

constexpr float kStartAngleX = -1.5707964f;  // -pi/2 in single precision
constexpr float kWanderScale = 0.00004f;
constexpr float kGustStep = 1.0f / 120.0f;
constexpr double kWindUnit = 0.004;

// Reflect starts right and down at 45 degrees; the other modes stand still.
void FlagMoveSetVelocity(SaverState* s, int32_t moveState) {
    // In window coordinates a positive vy moves the box down. The speed follows the scale of the
    // window: at displayScale 0.5 each component is 5 instead of 10. Wander also starts from zero,
    // and FlagMoveStep builds its velocity up by jitter.
    if (moveState == MoveReflect) {
        s->vx = s->vy = static_cast<float>(10.0 * s->displayScale);
    } else {
        s->vx = s->vy = 0.0f;
    }
}

// d = 1 + a draw below n, re-drawn while it equals current, at most ten times; the
// tenth re-draw is taken as it comes.
int32_t FlagRechooseMode(int32_t n, int32_t current) {
    // One draw at least and eleven at most, so the number of values taken from the shared
    // generator varies with the outcome. The loop is bounded because with n of 1 and current of 1
    // no draw could ever differ.
    int32_t d = 1 + SaverRandBelow(n);
    for (int i = 0; i < 10 && d == current; ++i) d = 1 + SaverRandBelow(n);
    return d;
}

// Adds a random change to one velocity component. r - 16383 runs from -16383 to 16384, so the
// change is at most 16384 * j either way, and the result is held within -20 to 20 so that the
// random walk cannot run off.
float FlagWanderJitter(float v, float j) {
    const int32_t r = SaverRand();
    float next = static_cast<float>(v + (r - 16383) * static_cast<double>(j));
    if (next > 20.0f) next = 20.0f;
    if (next < -20.0f) next = -20.0f;
    return next;
}

}  // namespace

void FlagMoveSetup(SaverState* s) {
    Settings* settings = SettingsGet();
    if (settings->moveState == MoveRandom) {
        s->randomMove = true;
        // The drawn mode (1 or 2) overwrites MoveRandom in the shared settings, so the frame code
        // meets a concrete mode only. randomMove keeps the fact that it was random, which
        // SaverChange needs later.
        settings->moveState = 1 + SaverRandBelow(2);
    } else {
        s->randomMove = false;
    }
    FlagMoveSetVelocity(s, settings->moveState);
    // Centres the box, so boxSize and halfBox must be set before this call. A box larger than the
    // window gets a negative position.
    s->x = (s->windowWidth - s->boxSize) >> 1;
    s->y = (s->windowHeight - s->boxSize) >> 1;
    // fx and fy carry the exact position between frames, while x and y are their whole-pixel
    // copies. Without them, steps smaller than a pixel would be lost in every frame.
    s->fx = static_cast<float>(s->x);
    s->fy = static_cast<float>(s->y);
    // With halfBox 255 this is about 0.0102. A frame of 0.016 s then gives j of about 0.00016 and
    // a velocity change of at most about 2.7.
    s->wanderStep = static_cast<float>(s->halfBox * static_cast<double>(kWanderScale));
}

void FlagSpinSetup(SaverState* s) {
    Settings* settings = SettingsGet();
    if (settings->spinState == SpinRandom) {
        s->randomSpin = true;
        // As with travel, the drawn mode (1 to 4) replaces SpinRandom in the settings, and
        // randomSpin remembers it.
        settings->spinState = 1 + SaverRandBelow(4);
    } else {
        s->randomSpin = false;
    }
    s->angleX = kStartAngleX;
    s->angleY = 0.0f;
    s->angleZ = 0.0f;
    FlagSpinSetRates(s);
}

void FlagSpinSetRates(SaverState* s) {
    const Settings* settings = SettingsGet();
    // A larger spinSpeed turns more slowly: 40 gives a rate of 2 per second, 80 gives none.
    const float base = static_cast<float>((80 - settings->spinSpeed) * 0.05);
    // All three are cleared first, so an axis used by the previous mode stops when a change picks
    // another one.
    s->spinRateX = s->spinRateY = s->spinRateZ = 0.0f;
    switch (settings->spinState) {
        case SpinX: s->spinRateX = base; break;
        case SpinY: s->spinRateY = base; break;
        case SpinZ: s->spinRateZ = base; break;
        case SpinTumble: {
            float* rates[3] = {&s->spinRateX, &s->spinRateY, &s->spinRateZ};
            for (float* rate : rates) {
                // k is 0 to 9, so each axis gets 0 to 0.9 of base and may stand still.
                const int32_t k = SaverRandBelow(10);
                *rate = static_cast<float>(static_cast<double>(base) * k * 0.1);
                // The sign is drawn even when k is 0, which keeps Tumble at six draws.
                if (SaverRandBelow(2) == 0) *rate = -*rate;
            }
            break;
        }
        default: break;
    }
}

void WindChoose(SaverState* s) {
    const Settings* settings = SettingsGet();
    if (settings->windRandom == 1) {
        const int64_t speed = settings->windSpeed;
        const int64_t r = SaverRand();
        // Lies between half the configured speed and just below the whole: speed 100 with r 16384
        // gives (100 + 50) >> 1 = 75. The 64-bit operands keep speed * r from overflowing.
        s->windBase = static_cast<float>((speed + (speed * r) / 32768) >> 1);
        s->gustBase = static_cast<float>(SaverRandBelow(settings->windGusty));
    } else {
        s->windBase = static_cast<float>(settings->windSpeed);
        s->gustBase = static_cast<float>(settings->windGusty);
    }
}

void WindSetup(SaverState* s) {
    WindChoose(s);
    // Starts at the full windBase strength, so there is no ramp up from still air.
    s->wind.x = static_cast<float>(s->windBase * kWindUnit);
    s->wind.y = 0.0f;
    s->wind.z = static_cast<float>(-0.01);
    s->windRate = 0.0f;
    s->gustTimer = 0.0f;
}

void WindStep(SaverState* s) {
    const float dt = s->frameTime;
    // Applies the rate chosen earlier before the timer may pick a new one below.
    s->wind.x = static_cast<float>(s->wind.x + static_cast<double>(dt) * s->windRate);
    s->gustTimer = static_cast<float>(static_cast<double>(s->gustTimer) - dt);
    // The timer starts at 0, so the first frame with a nonzero time step picks the first target.
    if (s->gustTimer < 0.0f) {
        s->gustTimer = 1.0f;
        const int32_t g = static_cast<int32_t>(s->gustBase);
        const int32_t k = SaverRandBelow(g);
        // The gust only weakens the wind: k runs from 0 to g - 1 and takes off k / 120 of the
        // base. With g 60 and k 30 the target is 0.75 of windBase * 0.004.
        const float target = static_cast<float>((1.0 - k * static_cast<double>(kGustStep)) *
                                                s->windBase * kWindUnit);
        // The timer was just set to one second, so the whole difference serves as the rate per
        // second. Measuring from the present wind.x keeps overshoot from a late frame from adding
        // up.
        s->windRate = static_cast<float>(static_cast<double>(target) - s->wind.x);
    }
}

void FlagMoveStep(SaverState* s) {
    const Settings* settings = SettingsGet();
    const float dt = s->frameTime;
    const int32_t moveState = settings->moveState;

    if (moveState == MoveWander) {
        const float j = static_cast<float>(static_cast<double>(dt) * s->wanderStep);
        s->vx = FlagWanderJitter(s->vx, j);
        s->vy = FlagWanderJitter(s->vy, j);
    }

    // A larger moveSpeed is slower. With moveSpeed 1 and dt 0.02 the step is 1, so Reflect's
    // velocity of 10 moves the box ten pixels.
    const float step = static_cast<float>((51 - settings->moveSpeed) * static_cast<double>(dt));
    s->fx = static_cast<float>(s->fx + static_cast<double>(step) * s->vx);
    s->fy = static_cast<float>(s->fy + static_cast<double>(step) * s->vy);
    s->x = static_cast<int32_t>(s->fx);
    s->y = static_cast<int32_t>(s->fy);

    // Vertical rules measure frame rows from the bottom against window rows from the
    // top, so they allow one row more above than below.
    const Rect e = s->extent;
    const int32_t W = s->windowWidth, H = s->windowHeight, box = s->boxSize;
    // The limits apply to the flag's extent, not the box, which may hang outside the window. With
    // box 100 and e.bottom 90, y may go down to -10.
    if (s->y + box - e.bottom < 0) {
        s->vy = -s->vy;
        s->y = e.bottom - box;
        // The exact position is pulled back too. Otherwise the next frame would start from outside
        // and could turn the velocity round again.
        s->fy = static_cast<float>(s->y);
        if (moveState == MoveWander) s->vy = 0.0f;
    }
    // With box 100, e.top 10 and H 600, y stops at 509. If the extent is taller than the window,
    // both vertical tests fire and this one decides the position.
    if (s->y + box - e.top > H - 1) {
        s->vy = -s->vy;
        s->y = e.top - box + H - 1;
        s->fy = static_cast<float>(s->y);
        if (moveState == MoveWander) s->vy = 0.0f;
    }
    if (s->x + e.left < 0) {
        s->vx = -s->vx;
        s->x = -e.left;
        s->fx = static_cast<float>(s->x);
        if (moveState == MoveWander) s->vx = 0.0f;
    }
    // With W 800 and e.right 95, x stops at 704.
    if (s->x + e.right > W - 1) {
        s->vx = -s->vx;
        s->x = W - e.right - 1;
        s->fx = static_cast<float>(s->x);
        if (moveState == MoveWander) s->vx = 0.0f;
    }
}

void FlagAngleStep(SaverState* s) {
    const double dt = s->frameTime;
    // Angles are not wrapped to one turn; they keep growing or falling for as long as the spin
    // runs.
    s->angleX = static_cast<float>(s->angleX + dt * s->spinRateX);
    s->angleY = static_cast<float>(s->angleY + dt * s->spinRateY);
    s->angleZ = static_cast<float>(s->angleZ + dt * s->spinRateZ);
}

void FlagMoveRechoose(SaverState* s) {
    Settings* settings = SettingsGet();
    settings->moveState = FlagRechooseMode(2, settings->moveState);
    // Only the velocity restarts; the box goes on from where it is.
    FlagMoveSetVelocity(s, settings->moveState);
}

void FlagSpinRechoose(SaverState* s) {
    Settings* settings = SettingsGet();
    settings->spinState = FlagRechooseMode(4, settings->spinState);
    // Runs even if the mode came out the same, so a repeated Tumble still gets fresh rates. The
    // angles are kept, so the flag does not jump.
    FlagSpinSetRates(s);
}
