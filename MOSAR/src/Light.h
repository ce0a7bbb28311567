// Light: the engine's single light — ambient level, light colour, direction — and the
// three 256 x 256 shade tables derived from the two colours:
//   table_ch[s*256 + i] = min(255, floor(s*A_ch/256) + floor(i*B_ch/256))
// for a surface byte s and a lit intensity i. Colours are 0x00RRGGBB. Everything is zero
// until first set. Reports name MOSAR/src/Light.
#pragma once

#include <cstdint>

#include "MOSAR/src/Vec.h"

void LightSetAmbient(uint32_t colour);
void LightSetColour(uint32_t colour);
uint32_t LightGetAmbient();
uint32_t LightGetColour();
// Copies the direction (the caller normalises); null reports "Invalid Parameters".
void LightSetDirection(const Vec* direction);
const Vec* LightGetDirection();
const uint8_t* LightGetRedTable();
const uint8_t* LightGetGreenTable();
const uint8_t* LightGetBlueTable();
// Rebuilds the three tables; the colour setters call it.
void LightBuildTables();
