// Rand: the saver's pseudo-random generator.
#include "saver/Rand.h"

namespace {

struct RandModule {
    uint32_t state;
};
RandModule randModule;

}  // namespace

void SaverRandSeed(uint32_t seed) { randModule.state = seed; }

int32_t SaverRand() {
    // Unsigned arithmetic wraps, which supplies the modulo 2^32.
    randModule.state = randModule.state * 214013u + 2531011u;
    return static_cast<int32_t>((randModule.state >> 16) & 0x7FFF);
}

int32_t SaverRandBelow(int32_t n) {
    const int64_t r = SaverRand();
    // r is at most 32767, so a positive n gives 0 to n - 1: r 16384 with n 10 gives 5.
    return static_cast<int32_t>((r * n) / 32768);
}
