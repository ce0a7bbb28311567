// Cpu: which path the engine's inner loops take. The plain loops (portable C++) are the
// reference; the fast paths give byte-identical pixels, depths and cloth positions, and
// the tests compare them with the plain loops. The path is chosen once, at its first
// use, from what the processor and the operating system support; the environment
// variable WAVORY_RNDR_PLAIN=1 forces the plain loops. Outside x86-64 only the plain
// path exists.
#pragma once

#include <cstdint>

enum CpuPath : int32_t {
    kCpuPathPlain = 0,
    kCpuPathSse41 = 1,   // SSE4.1 processors: the fast scalar parts only (edges computed
                         // rather than walked, the cloth step's loops in their fast order)
    kCpuPathAvx2 = 2,    // AVX2: the above, the span fillers eight pixels at a time, the
                         // edges' records four lines at a time, and
                         // the cloth step of a grid cloth as created (up to 64 x 64 nodes)
                         // with links, wind and normals four or eight at a time
    kCpuPathAvx512 = 3,  // AVX-512 (F, VL, BW, DQ) with BMI2: the above, with the span
                         // and edge kernels and the grid cloth step built for its 32
                         // vector registers and eight doubles to a register, and masked
                         // stores writing only the pixels and depths that pass
};

// The best path this processor supports, whatever the environment says.
CpuPath CpuBestPath();
// The path in use: the best one unless WAVORY_RNDR_PLAIN=1, decided at the first call.
CpuPath CpuGetPath();
// For tests and benchmarks: the path to use from now on, at most CpuBestPath().
void CpuSetPath(CpuPath path);
