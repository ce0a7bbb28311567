#define REPORT_SOURCE "MOSAR/src/Light"
#include "MOSAR/src/Light.h"

#include "PLINT/src/Report.h"

static constexpr int kTableSize = 256 * 256;

// The program has one light; the renderer reads its tables and direction directly.
struct LightState {
    uint32_t ambient;
    uint32_t colour;
    Vec direction;
    uint8_t red[kTableSize];
    uint8_t green[kTableSize];
    uint8_t blue[kTableSize];
};

static LightState light;  // zero until first set

// One channel: surface byte s scaled by the ambient level, plus intensity i scaled by
// the light colour. Each term is truncated on its own so that a black texel at full
// intensity gives exactly the light colour's share, and only the sum is clamped.
static void BuildChannel(uint8_t* table, uint32_t ambient, uint32_t colour) {
    for (uint32_t s = 0; s < 256; ++s) {
        uint32_t lit = s * ambient / 256;
        uint8_t* row = table + s * 256;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = lit + i * colour / 256;
            row[i] = static_cast<uint8_t>(value > 255 ? 255 : value);
        }
    }
}

void LightBuildTables() {
    BuildChannel(light.red, (light.ambient >> 16) & 0xFF, (light.colour >> 16) & 0xFF);
    BuildChannel(light.green, (light.ambient >> 8) & 0xFF, (light.colour >> 8) & 0xFF);
    BuildChannel(light.blue, light.ambient & 0xFF, light.colour & 0xFF);
}

void LightSetAmbient(uint32_t colour) {
    light.ambient = colour;
    LightBuildTables();
}

void LightSetColour(uint32_t colour) {
    light.colour = colour;
    LightBuildTables();
}

uint32_t LightGetAmbient() { return light.ambient; }
uint32_t LightGetColour() { return light.colour; }

void LightSetDirection(const Vec* direction) {
    if (!direction) {
        REPORT("Invalid Parameters");
        return;
    }
    light.direction = *direction;
}

const Vec* LightGetDirection() { return &light.direction; }
const uint8_t* LightGetRedTable() { return light.red; }
const uint8_t* LightGetGreenTable() { return light.green; }
const uint8_t* LightGetBlueTable() { return light.blue; }
