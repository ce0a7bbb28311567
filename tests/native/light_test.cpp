// The light: its shade tables for the saver and the renderer, its colours and direction.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MOSAR/src/Light.h"
#include "tests/support/ReportLines.h"

namespace {

class LightTest : public ::testing::Test {
protected:
    ReportLines reports;
};

uint32_t Grey(uint32_t level) { return level << 16 | level << 8 | level; }

// Surface s at intensity i: the surface scaled by the ambient level plus the light
// colour in proportion to the intensity, each part truncated, the sum clamped.
TEST_F(LightTest, ShadeTablesForTheSaverAndTheRenderer) {
    struct Case {
        uint32_t ambient, colour;
        int surface, intensity;
        int expected;
    } cases[] = {
        {200, 180, 0, 255, 179},        {200, 180, 255, 0, 199}, {200, 180, 255, 255, 255},
        {200, 180, 128, 128, 190},      {200, 180, 0, 0, 0},     {200, 180, 1, 1, 0},
        {255, 127, 255, 255, 255},      {255, 127, 100, 0, 99},  {255, 127, 0, 255, 126},
        {255, 127, 128, 127, 127 + 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "ambient " << c.ambient << " colour " << c.colour << " [" << c.surface
                     << " x 256 + " << c.intensity << "]");
        LightSetAmbient(Grey(c.ambient));
        LightSetColour(Grey(c.colour));
        const int index = c.surface * 256 + c.intensity;
        EXPECT_EQ(LightGetRedTable()[index], c.expected);
        EXPECT_EQ(LightGetGreenTable()[index], c.expected);
        EXPECT_EQ(LightGetBlueTable()[index], c.expected);
    }
}

TEST_F(LightTest, EachChannelHasItsOwnTable) {
    LightSetAmbient(0x804020);  // red 128, green 64, blue 32
    LightSetColour(0x102040);   // red 16, green 32, blue 64
    EXPECT_EQ(LightGetAmbient(), 0x804020u);
    EXPECT_EQ(LightGetColour(), 0x102040u);
    const int whiteUnlit = 255 * 256 + 0, blackLit = 0 * 256 + 255;
    EXPECT_EQ(LightGetRedTable()[whiteUnlit], 127);
    EXPECT_EQ(LightGetGreenTable()[whiteUnlit], 63);
    EXPECT_EQ(LightGetBlueTable()[whiteUnlit], 31);
    EXPECT_EQ(LightGetRedTable()[blackLit], 15);
    EXPECT_EQ(LightGetGreenTable()[blackLit], 31);
    EXPECT_EQ(LightGetBlueTable()[blackLit], 63);

    // Changing one colour rebuilds all three tables at once.
    LightSetColour(0x000000);
    EXPECT_EQ(LightGetRedTable()[blackLit], 0);
    EXPECT_EQ(LightGetGreenTable()[blackLit], 0);
    EXPECT_EQ(LightGetBlueTable()[blackLit], 0);
    LightSetAmbient(0xFF0000);
    EXPECT_EQ(LightGetRedTable()[whiteUnlit], 254);
    EXPECT_EQ(LightGetGreenTable()[whiteUnlit], 0);
    EXPECT_EQ(LightGetBlueTable()[whiteUnlit], 0);
    // Byte 3 of a colour word is not a channel.
    LightSetAmbient(0xFF000000);
    EXPECT_EQ(LightGetRedTable()[whiteUnlit], 0);
}

TEST_F(LightTest, DirectionIsCopiedAndNullIsRefused) {
    const Vec direction = {-0.577f, -0.577f, 0.577f};
    LightSetDirection(&direction);
    const Vec* stored = LightGetDirection();
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &direction);
    EXPECT_EQ(stored->x, direction.x);
    EXPECT_EQ(stored->y, direction.y);
    EXPECT_EQ(stored->z, direction.z);

    LightSetDirection(nullptr);
    EXPECT_EQ(reports.Lines(), std::vector<std::string>{"MOSAR/src/Light : Invalid Parameters"});
    EXPECT_EQ(LightGetDirection()->x, direction.x);
    EXPECT_EQ(LightGetDirection()->z, direction.z);
}

}  // namespace
