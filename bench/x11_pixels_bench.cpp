// The X11 host's conversion of the core's blue-green-red rows to the 32-bit pixels of
// the usual visual: the chosen path (SSSE3 where the CPU has it) and the word path
// against the byte loop they replace, one row
// of a 1080p and of a 4K window (bytes processed are the source rows).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/posix/x11/X11Pixels.h"

namespace {

template <void (*Convert)(const uint8_t*, uint8_t*, int32_t)>
void BM_Row(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    std::vector<uint8_t> in(3 * static_cast<size_t>(width), 0x5A),
        out(4 * static_cast<size_t>(width));
    for (auto _ : state) {
        Convert(in.data(), out.data(), width);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

BENCHMARK_TEMPLATE(BM_Row, X11RowToXrgb)->Name("X11RowToXrgb")->Arg(1920)->Arg(3840);
BENCHMARK_TEMPLATE(BM_Row, X11RowToXrgbWords)->Name("X11RowToXrgbWords")->Arg(1920)->Arg(3840);
BENCHMARK_TEMPLATE(BM_Row, X11RowToXrgbPlain)->Name("X11RowToXrgbPlain")->Arg(1920)->Arg(3840);

}  // namespace
