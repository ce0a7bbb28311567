#include "MOSAR/src/Cpu.h"

#include <cstdlib>
#include <cstring>

namespace {

struct CpuState {
    bool chosen;
    CpuPath path;
};

CpuState cpu = {false, kCpuPathPlain};

}  // namespace

CpuPath CpuBestPath() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // GCC's and clang's checks include the operating system's support for the wide
    // registers (XGETBV), so a processor with AVX2 under a system without it is not
    // taken for one that can run it.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("bmi2"))
        return kCpuPathAvx512;
    if (__builtin_cpu_supports("avx2")) return kCpuPathAvx2;
    if (__builtin_cpu_supports("sse4.1")) return kCpuPathSse41;
#endif
    return kCpuPathPlain;
}

CpuPath CpuGetPath() {
    if (!cpu.chosen) {
        const char* plain = std::getenv("WAVORY_RNDR_PLAIN");
        const bool forced = plain && std::strcmp(plain, "1") == 0;
        cpu.path = forced ? kCpuPathPlain : CpuBestPath();
        cpu.chosen = true;
    }
    return cpu.path;
}

void CpuSetPath(CpuPath path) {
    const CpuPath best = CpuBestPath();
    cpu.path = path > best ? best : (path < kCpuPathPlain ? kCpuPathPlain : path);
    cpu.chosen = true;
}
