// Travel, bounce, spin and wind on the saver's record, and the generator they draw from.
#include <gtest/gtest.h>

#include <cstring>

#include "saver/Motion.h"
#include "saver/Rand.h"
#include "saver/Saver.h"
#include "saver/Settings.h"

namespace {

// The Windows C runtime's rand() after srand(1).
constexpr int32_t kSeedOneDraws[] = {41,    18467, 6334,  26500, 19169,
                                     15724, 11478, 29358, 26962, 24464};

// The two records are shared by the whole process, so SetUp wipes both before giving them a plain
// window, box and speeds. Seeding comes with it, so a test's first draw is 41 unless it seeds
// again.
class Motion : public ::testing::Test {
protected:
    SaverState* s = SaverGet();
    Settings* settings = SettingsGet();
    void SetUp() override {
        std::memset(s, 0, sizeof *s);
        std::memset(settings, 0, sizeof *settings);
        settings->moveSpeed = 40;
        settings->spinSpeed = 60;
        settings->windSpeed = 150;
        settings->windGusty = 75;
        s->windowWidth = 1024;
        s->windowHeight = 768;
        s->desktopWidth = 1024;
        s->displayScale = 1.0f;
        s->boxSize = 511;
        s->halfBox = 255;
        s->extent = Rect{0, 0, 511, 511};
        SaverRandSeed(1);
    }
    // How many draws were taken since seeding with 1 (compared with the known sequence).
    int DrawsTaken() {
        // Finding out takes a draw itself, so a test that goes on to expect known draws must seed
        // again. After two draws the next is 6334, at index 2. The ten values differ, so the index
        // is unambiguous; past them the result is -1.
        int32_t next = SaverRand();
        for (int i = 0; i < 10; ++i) {
            if (kSeedOneDraws[i] == next) return i;
        }
        return -1;
    }
};

TEST(SaverRandom, MatchesTheWindowsRuntimeSequence) {
    SaverRandSeed(1);
    for (int32_t want : kSeedOneDraws) EXPECT_EQ(SaverRand(), want);
    // The same generator for any seed: 32-bit state wrap and the 15-bit result.
    SaverRandSeed(0xFFFFFFFFu);
    // Unsigned arithmetic wraps, so this seed acts as -1: 2531011 - 214013 = 2316998. Shifted
    // right by 16 that is 35, which the mask leaves alone.
    const uint32_t state = 0xFFFFFFFFu * 214013u + 2531011u;
    EXPECT_EQ(SaverRand(), static_cast<int32_t>((state >> 16) & 0x7FFF));
}

// Bounds 0 and 1 can give nothing but 0, yet they still use up 41 and 18467. This keeps the later
// draws in the same place whatever the bounds were. A bound of 32768 returns the draw itself.
TEST(SaverRandom, BelowTakesOneDrawWhateverTheBound) {
    SaverRandSeed(1);
    EXPECT_EQ(SaverRandBelow(0), 0);
    EXPECT_EQ(SaverRandBelow(1), 0);
    EXPECT_EQ(SaverRandBelow(32768), 6334);
    EXPECT_EQ(SaverRandBelow(2), 1);           // 26500 * 2 / 32768
    EXPECT_EQ(SaverRandBelow(100000), 58499);  // 19169 * 100000 / 32768, no overflow
    EXPECT_EQ(SaverRand(), 15724);
}

TEST_F(Motion, SetupCentresTheBoxAndStartsReflectRightAndDown) {
    // The corner is half the space left over, rounded down: 1024 - 511 = 513 gives 256. For the
    // box taller than the window, 768 - 819 = -51 gives -26, where a division rounding towards
    // zero would give -25.
    struct Case {
        int32_t W, H, box, moveState;
        float scale;
        int32_t x, y;
        float v;
    } cases[] = {
        {1024, 768, 511, MoveReflect, 1.0f, 256, 128, 10.0f},
        {1024, 768, 819, MoveNone, 1.0f, 102, -26, 0.0f},  // taller than the window
        {1024, 768, 511, MoveWander, 1.0f, 256, 128, 0.0f},
        {152, 112, 75, MoveReflect, 152.0f / 1024.0f, 38, 18,
         static_cast<float>(10.0 * (152.0f / 1024.0f))},
    };
    for (const Case& c : cases) {
        s->windowWidth = c.W;
        s->windowHeight = c.H;
        s->boxSize = c.box;
        s->halfBox = c.box >> 1;
        s->displayScale = c.scale;
        settings->moveState = c.moveState;
        FlagMoveSetup(s);
        EXPECT_EQ(s->x, c.x) << c.W << "x" << c.H << " box " << c.box;
        EXPECT_EQ(s->y, c.y);
        EXPECT_EQ(s->fx, static_cast<float>(c.x));
        EXPECT_EQ(s->fy, static_cast<float>(c.y));
        EXPECT_EQ(s->vx, c.v);
        EXPECT_EQ(s->vy, c.v);
        EXPECT_FALSE(s->randomMove);
        // The constant is a float widened to double and the product is rounded once. The exact
        // comparison depends on the same steps here as in the code under test.
        EXPECT_EQ(s->wanderStep, static_cast<float>((c.box >> 1) * static_cast<double>(0.00004f)));
    }
    EXPECT_EQ(DrawsTaken(), 0);
}

TEST_F(Motion, RandomTravelDrawsReflectOrWanderOnce) {
    settings->moveState = MoveRandom;
    FlagMoveSetup(s);  // draw 41: 1 + 41 * 2 / 32768 = 1
    EXPECT_TRUE(s->randomMove);
    // The drawn mode replaces MoveRandom in the settings, so randomMove is what still tells that
    // the travel was random.
    EXPECT_EQ(settings->moveState, MoveReflect);
    EXPECT_EQ(s->vx, 10.0f);
    EXPECT_EQ(DrawsTaken(), 1);
}

// The single-axis rates agree with (80 - speed) / 20: speed 0 gives 4, 60 gives 1 and 80 gives 0.
// At 80 the tumble is still too, whatever it draws.
TEST_F(Motion, SpinRatesBySpinState) {
    struct Case {
        int32_t state, speed;
        float x, y, z;
    } cases[] = {
        {SpinNone, 0, 0, 0, 0},  {SpinX, 0, 4.0f, 0, 0}, {SpinY, 60, 0, 1.0f, 0},
        {SpinZ, 60, 0, 0, 1.0f}, {SpinX, 80, 0, 0, 0},   {SpinTumble, 80, 0, 0, 0},
    };
    // Rates from the previous case are left in place, so SpinY after SpinX also checks that the X
    // rate of 4 is cleared.
    for (const Case& c : cases) {
        settings->spinState = c.state;
        settings->spinSpeed = c.speed;
        FlagSpinSetRates(s);
        EXPECT_EQ(s->spinRateX, c.x) << "state " << c.state << " speed " << c.speed;
        EXPECT_EQ(s->spinRateY, c.y);
        EXPECT_EQ(s->spinRateZ, c.z);
    }
}

TEST_F(Motion, TumbleDrawsAFactorAndASignPerAxis) {
    settings->spinState = SpinTumble;
    settings->spinSpeed = 0;  // base 4
    FlagSpinSetRates(s);
    // Draws 41, 18467 | 6334, 26500 | 19169, 15724: k = r * 10 / 32768, sign flips when
    // r * 2 / 32768 is 0.
    EXPECT_EQ(s->spinRateX, 0.0f);  // k 0 (sign irrelevant)
    // 6334 * 10 / 32768 is 1 and 26500 * 2 / 32768 is 1, so the sign stays: 0.4. For Z, 19169
    // gives 5 and 15724 gives 0, so the rate becomes -2.
    EXPECT_EQ(s->spinRateY, static_cast<float>(4.0 * 1 * 0.1));
    EXPECT_EQ(s->spinRateZ, -static_cast<float>(4.0 * 5 * 0.1));
    EXPECT_EQ(DrawsTaken(), 6);
}

TEST_F(Motion, SpinSetupStartsFacingTheViewer) {
    settings->spinState = SpinRandom;
    // A leftover angle shows that the setup clears the angles instead of adding to them.
    s->angleY = 3.0f;
    FlagSpinSetup(s);  // draw 41: 1 + 41 * 4 / 32768 = 1 (X)
    EXPECT_TRUE(s->randomSpin);
    EXPECT_EQ(settings->spinState, SpinX);
    EXPECT_EQ(s->angleX, -1.5707964f);
    EXPECT_EQ(s->angleY, 0.0f);
    EXPECT_EQ(s->angleZ, 0.0f);
    // The setup works out the rates as well, after the axis is drawn: speed 60 gives 1.
    EXPECT_EQ(s->spinRateX, 1.0f);
}

TEST_F(Motion, WindChoiceAndSetup) {
    struct Case {
        int32_t random, speed, gusty;
        float base, gust;
        int draws;
    } cases[] = {
        {0, 150, 75, 150.0f, 75.0f, 0},
        {1, 150, 75, 75.0f, 42.0f, 2},  // (150 + 150*41/32768) >> 1 = 75; 18467*75/32768 = 42
        {1, 1, 0, 0.0f, 0.0f, 2},       // (1 + 0) >> 1 = 0; gust below 0 still draws
    };
    for (const Case& c : cases) {
        SaverRandSeed(1);
        settings->windRandom = c.random;
        settings->windSpeed = c.speed;
        settings->windGusty = c.gusty;
        // Leftover values must be cleared by the setup, or an old gust would carry over into the
        // new wind.
        s->windRate = 5.0f;
        s->gustTimer = 5.0f;
        WindSetup(s);
        EXPECT_EQ(s->windBase, c.base) << "random " << c.random << " speed " << c.speed;
        EXPECT_EQ(s->gustBase, c.gust);
        // The strength is scaled by 0.004, so 150 becomes 0.6 and the halved 75 becomes 0.3.
        EXPECT_EQ(s->wind.x, static_cast<float>(c.base * 0.004));
        EXPECT_EQ(s->wind.y, 0.0f);
        EXPECT_EQ(s->wind.z, -0.01f);
        EXPECT_EQ(s->windRate, 0.0f);
        EXPECT_EQ(s->gustTimer, 0.0f);
        EXPECT_EQ(DrawsTaken(), c.draws);
    }
}

TEST_F(Motion, WindWaitsForTimeThenAimsOnceASecond) {
    WindSetup(s);
    s->frameTime = 0.0f;  // the first frame leaves the timer where it is
    WindStep(s);
    EXPECT_EQ(s->gustTimer, 0.0f);
    EXPECT_EQ(DrawsTaken(), 0);

    // DrawsTaken used up a draw, so the sequence is restarted to make the first gust draw 41
    // again.
    SaverRandSeed(1);
    s->frameTime = 0.25f;
    WindStep(s);  // k = 41 * 75 / 32768 = 0: target is the base strength itself
    EXPECT_EQ(s->gustTimer, 1.0f);
    // The wind already blows at the base strength, so the rate comes out as 0 and the next steps
    // do not move it.
    EXPECT_EQ(s->windRate,
              static_cast<float>(static_cast<double>(static_cast<float>(150 * 0.004)) - s->wind.x));
    const float rate = s->windRate;
    // Quarters are exact in binary, so the timer reaches exactly 0 after four steps, and the test
    // can tell "at 0" from "below 0".
    WindStep(s);
    WindStep(s);
    WindStep(s);
    EXPECT_EQ(s->gustTimer, 0.25f);
    WindStep(s);  // 1.0 - 4 * 0.25 = 0: not below 0 yet
    EXPECT_EQ(s->windRate, rate);
    WindStep(s);  // below 0: a new target from k = 18467 * 75 / 32768 = 42
    EXPECT_EQ(s->gustTimer, 1.0f);
    // The factor is 1 - 42 / 120 = 0.65, so the target is 0.39 and the rate about -0.21 from a
    // wind of 0.6.
    const float target =
        static_cast<float>((1.0 - 42 * static_cast<double>(1.0f / 120.0f)) * 150 * 0.004);
    EXPECT_EQ(s->windRate, static_cast<float>(static_cast<double>(target) - s->wind.x));
}

// A bound of 0 or 1 draws 0, so the target stays at 150 * 0.004 = 0.6. Forty steps of 0.1 cover
// about four seconds and so several new targets, and the wind must not drift even by rounding.
TEST_F(Motion, WindWithoutGustsSettlesOnTheBase) {
    for (int32_t gusty : {0, 1}) {
        settings->windGusty = gusty;
        WindSetup(s);
        for (int i = 0; i < 40; ++i) {
            s->frameTime = 0.1f;
            WindStep(s);
        }
        EXPECT_EQ(s->wind.x, 0.6f) << "gusty " << gusty;
    }
}

TEST_F(Motion, TravelSpeedIsTheInvertedMoveSpeed) {
    struct Case {
        int32_t moveSpeed;
        float scale;
        // The speed is (51 - moveSpeed) * 10 pixels a second, where 10 is the starting velocity:
        // 40 gives 110, 1 gives 500 and 50 gives 10. A higher setting is therefore slower.
        double perSecond;
    } cases[] = {{40, 1.0f, 110.0}, {1, 1.0f, 500.0}, {50, 1.0f, 10.0}};
    for (const Case& c : cases) {
        settings->moveSpeed = c.moveSpeed;
        settings->moveState = MoveReflect;
        s->displayScale = c.scale;
        FlagMoveSetup(s);
        s->extent = Rect{200, 200, 300, 300};  // well inside: no bounce
        s->frameTime = 0.1f;
        FlagMoveStep(s);
        // The step is rounded to float before it is multiplied, and the exact comparison below
        // needs that same rounding.
        const float step = static_cast<float>((51 - c.moveSpeed) * static_cast<double>(0.1f));
        EXPECT_EQ(s->fx, static_cast<float>(256 + static_cast<double>(step) * 10.0f))
            << c.moveSpeed;
        EXPECT_NEAR(s->fx - 256.0, c.perSecond * 0.1, 1e-3);
        EXPECT_EQ(s->x, static_cast<int32_t>(s->fx));
        EXPECT_EQ(s->y, static_cast<int32_t>(s->fy));
    }
}

TEST_F(Motion, WanderJitterIsLimitedToTwenty) {
    settings->moveState = MoveWander;
    FlagMoveSetup(s);
    // The setup's own wander step is about 0.01. With 1 and a frame of one second the jitter is
    // -16342 and 2084, far beyond the limit on both sides.
    s->wanderStep = 1.0f;
    s->extent = Rect{200, 200, 300, 300};
    s->frameTime = 1.0f;
    FlagMoveStep(s);  // draws 41 then 18467: (41 - 16383) and (18467 - 16383) times j = 1
    EXPECT_EQ(s->vx, -20.0f);
    EXPECT_EQ(s->vy, 20.0f);
    // The factor is now about 0.000001, so one draw moves the velocity by hundredths at most:
    // -10049 gives about -0.01, which the limit must absorb.
    s->wanderStep = 0.001f;
    s->frameTime = 0.001f;
    FlagMoveStep(s);  // 6334 and 26500 push further out: both stay at the limit
    EXPECT_EQ(s->vx, -20.0f);
    EXPECT_EQ(s->vy, 20.0f);
    FlagMoveStep(s);  // 19169 and 15724 pull back
    const double j = static_cast<float>(static_cast<double>(0.001f) * 0.001f);
    // 19169 - 16383 = 2786 gives about -19.997, so the velocity leaves the limit at once and is
    // not held there.
    EXPECT_EQ(s->vx, static_cast<float>(-20.0 + (19169 - 16383) * j));
    EXPECT_EQ(s->vy, static_cast<float>(20.0 + (15724 - 16383) * j));
}

// The extent is measured from the box's corner: x 524 + 500 = 1024 reaches the window width, so x
// goes back to 523. The vertical limits lie one pixel higher: y stops at -11, where y + 10 is -1,
// while x stops at -10, where x + 10 is 0. Reflecting and still boxes turn the velocity round on
// the axis that hit; wandering sets it to 0.
TEST_F(Motion, BounceRules) {
    // W 1024, H 768, box 511, dt 0: only the rules move the box.
    struct Case {
        const char* name;
        int32_t moveState;
        Rect extent;
        int32_t x, y;
        int32_t wantX, wantY;
        float wantVx, wantVy;
    } cases[] = {
        {"top", MoveReflect, {10, 10, 500, 500}, 100, -12, 100, -11, 10.0f, -10.0f},
        {"bottom", MoveReflect, {10, 10, 500, 500}, 100, 267, 100, 266, 10.0f, -10.0f},
        {"left", MoveReflect, {10, 10, 500, 500}, -11, 100, -10, 100, -10.0f, 10.0f},
        {"right", MoveReflect, {10, 10, 500, 500}, 524, 100, 523, 100, -10.0f, 10.0f},
        {"corner", MoveReflect, {10, 10, 500, 500}, 524, 267, 523, 266, -10.0f, -10.0f},
        {"inside", MoveReflect, {10, 10, 500, 500}, 523, 266, 523, 266, 10.0f, 10.0f},
        {"wander top", MoveWander, {10, 10, 500, 500}, 100, -12, 100, -11, 10.0f, 0.0f},
        {"wander right", MoveWander, {10, 10, 500, 500}, 524, 100, 523, 100, 0.0f, 10.0f},
        {"still box", MoveNone, {10, 10, 500, 500}, -11, 100, -10, 100, -10.0f, 10.0f},
    };
    for (const Case& c : cases) {
        settings->moveState = c.moveState;
        s->extent = c.extent;
        s->x = c.x;
        s->y = c.y;
        s->fx = static_cast<float>(c.x);
        s->fy = static_cast<float>(c.y);
        s->vx = s->vy = 10.0f;
        // A zero wander step takes the random jitter out too, so a changed velocity can come from
        // the bounce alone.
        s->wanderStep = 0.0f;
        s->frameTime = 0.0f;
        FlagMoveStep(s);
        EXPECT_EQ(s->x, c.wantX) << c.name;
        EXPECT_EQ(s->y, c.wantY) << c.name;
        // The float position must be corrected together with the whole one. The next step travels
        // from the float, and would otherwise start from outside the limit again.
        EXPECT_EQ(s->fx, static_cast<float>(c.wantX)) << c.name;
        EXPECT_EQ(s->fy, static_cast<float>(c.wantY)) << c.name;
        EXPECT_EQ(s->vx, c.wantVx) << c.name;
        EXPECT_EQ(s->vy, c.wantVy) << c.name;
    }
}

// The rates are in radians a second: 4 * 0.25 adds 1 to the X angle. The values are chosen so that
// the products are exact.
TEST_F(Motion, AnglesAdvanceByTheirRates) {
    s->angleX = -1.5707964f;
    s->spinRateX = 4.0f;
    s->spinRateY = -0.5f;
    s->spinRateZ = 0.0f;
    s->frameTime = 0.25f;
    FlagAngleStep(s);
    EXPECT_EQ(s->angleX, static_cast<float>(-1.5707964f + 1.0));
    EXPECT_EQ(s->angleY, -0.125f);
    EXPECT_EQ(s->angleZ, 0.0f);
}

TEST_F(Motion, RechooseAvoidsTheCurrentModeAndKeepsPositionAndAngles) {
    settings->moveState = MoveReflect;
    // The fraction shows that choosing again does not round the position or centre the box afresh.
    s->fx = 123.5f;
    s->x = 123;
    FlagMoveRechoose(s);  // 41 gives Reflect again, 18467 gives Wander
    EXPECT_EQ(settings->moveState, MoveWander);
    // Wander starts from rest, so the velocity is reset although the position is kept.
    EXPECT_EQ(s->vx, 0.0f);
    EXPECT_EQ(s->fx, 123.5f);
    EXPECT_EQ(DrawsTaken(), 2);

    SaverRandSeed(1);
    settings->spinState = SpinX;
    s->angleX = 2.0f;
    FlagSpinRechoose(s);  // 41 gives X again, 18467 gives 1 + 2 = Z
    EXPECT_EQ(settings->spinState, SpinZ);
    EXPECT_EQ(s->angleX, 2.0f);
    EXPECT_EQ(s->spinRateZ, 1.0f);
}

TEST_F(Motion, RechooseGivesUpAfterTenRedraws) {
    // Find a seed whose first eleven draws all give the same mode of two.
    uint32_t seed = 0;
    for (;; ++seed) {
        SaverRandSeed(seed);
        // The first draw and ten redraws make eleven. The common value must be 0, because 1 + 0 is
        // Reflect, the mode set below; with 1 the very first draw would already differ from it.
        int first = SaverRandBelow(2), i = 1;
        while (i < 11 && SaverRandBelow(2) == first) ++i;
        if (i == 11 && first == 0) break;
    }
    SaverRandSeed(seed);
    settings->moveState = MoveReflect;
    FlagMoveRechoose(s);
    EXPECT_EQ(settings->moveState, MoveReflect);
    // Exactly eleven draws were taken: the next draw is the twelfth of the sequence.
    SaverRandSeed(seed);
    for (int i = 0; i < 11; ++i) SaverRand();
    const int32_t twelfth = SaverRand();
    SaverRandSeed(seed);
    settings->moveState = MoveReflect;
    FlagMoveRechoose(s);
    EXPECT_EQ(SaverRand(), twelfth);
}

}  // namespace
