// Rand: the saver's random numbers, the C runtime's generator so that a seed gives the
// same draws on every platform: state = state * 214013 + 2531011 (mod 2^32), result
// (state >> 16) & 0x7FFF, 0 to 32767. One generator per process, its state in Rand.cpp;
// the life cycle seeds it at creation, motion and image choice draw from it.
#pragma once

#include <cstdint>

void SaverRandSeed(uint32_t seed);
int32_t SaverRand();
// (r * n) / 32768 for one draw r; always one draw, also for n of 0 or 1.
int32_t SaverRandBelow(int32_t n);
