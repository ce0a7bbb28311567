// The grid step of ClothGrid.cpp built again for processors with AVX-512 (F, VL, BW, DQ),
// bit for bit the same result: the compiler keeps more values in its 32 vector
// registers, and the links' and the wind's double arithmetic takes eight lanes to a
// register where AVX2 takes two halves of four. Run only when CpuGetPath() says
// kCpuPathAvx512.
#define CLOTH_GRID_TARGET "avx2,bmi2,avx512f,avx512vl,avx512bw,avx512dq"
#define CLOTH_GRID_AVX512 1
#define CLOTH_GRID_NAME(name) name##Avx512
#include "MOSAR/src/ClothGrid.cpp"
