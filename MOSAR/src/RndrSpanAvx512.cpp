// The span fillers' and edge records' kernel of RndrSpanAvx2.cpp built again for
// processors with AVX-512 (F, VL, BW, DQ) and BMI2, byte for byte the same result:
// - the compiler keeps values in 32 vector registers instead of spilling them (a group of
//   eight pixels holds more live values than AVX2's 16 registers);
// - a group's eight depths are one register of doubles instead of two halves;
// - masked loads and stores (fast here, unlike AVX2's) write only the depths and pixel
//   bytes that pass the test, where AVX2 reads the group's bytes and writes back the
//   unchanged ones.
// Groups stay eight pixels wide: sixteen would leave more lanes empty on short spans.
// Run only when CpuGetPath() says kCpuPathAvx512.
#define RNDR_KERNEL_TARGET "avx2,bmi2,avx512f,avx512vl,avx512bw,avx512dq"
#define RNDR_KERNEL_AVX512 1
#define RNDR_KERNEL_NAME(name) name##Avx512
#include "MOSAR/src/RndrSpanAvx2.cpp"
