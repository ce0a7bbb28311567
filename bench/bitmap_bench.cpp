// Bitmap copies and fills beside the C library's memcpy and memset of the same bytes in
// the same run: the ratio of the two times is the figure that matters (the goal for a
// 960 x 960 blit is within 1.5 x memcpy). And the rows' conversion to 32-bit pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MOSAR/src/Bitmap.h"

namespace {

constexpr int32_t kSide = 960;

Bitmap* Made(int32_t width, int32_t height) {
    Bitmap* b = BitmapCreate(width, height, 24);
    for (int32_t i = 0; i < b->bitsSize; ++i) b->bits[i] = static_cast<uint8_t>(i * 7);
    return b;
}

void BM_BitmapBlit960(benchmark::State& state) {
    Bitmap* src = Made(kSide, kSide);
    Bitmap* dst = Made(kSide, kSide);
    for (auto _ : state) {
        BitmapBlit(dst, 0, 0, kSide, kSide, src, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{3} * kSide * kSide);
    BitmapFree(src);
    BitmapFree(dst);
}
BENCHMARK(BM_BitmapBlit960);

// The same 3 x 960 x 960 bytes in one call: the floor for any copy.
void BM_Memcpy960(benchmark::State& state) {
    const size_t bytes = size_t{3} * kSide * kSide;
    std::vector<uint8_t> src(bytes, 1), dst(bytes, 2);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy960);

// A clipped blit: half of it hangs off the destination's left and top.
void BM_BitmapBlit960Clipped(benchmark::State& state) {
    Bitmap* src = Made(kSide, kSide);
    Bitmap* dst = Made(kSide, kSide);
    for (auto _ : state) {
        BitmapBlit(dst, -kSide / 2, -kSide / 2, kSide, kSide, src, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{3} * (kSide / 2) * (kSide / 2));
    BitmapFree(src);
    BitmapFree(dst);
}
BENCHMARK(BM_BitmapBlit960Clipped);

void BM_BitmapFillBlack960(benchmark::State& state) {
    Bitmap* b = Made(kSide, kSide);
    for (auto _ : state) {
        BitmapFill(b, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * b->bitsSize);
    BitmapFree(b);
}
BENCHMARK(BM_BitmapFillBlack960);

void BM_BitmapFillColour960(benchmark::State& state) {
    Bitmap* b = Made(kSide, kSide);
    const uint8_t colour[3] = {40, 80, 120};
    for (auto _ : state) {
        BitmapFill(b, colour);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * b->bitsSize);
    BitmapFree(b);
}
BENCHMARK(BM_BitmapFillColour960);

void BM_Memset960(benchmark::State& state) {
    const size_t bytes = size_t{3} * kSide * kSide;
    std::vector<uint8_t> dst(bytes, 2);
    for (auto _ : state) {
        std::memset(dst.data(), 0, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memset960);

// A desktop-sized picture shrunk into a preview-sized frame.
void BM_BitmapStretchBlit1920x1080To300x169(benchmark::State& state) {
    Bitmap* src = Made(1920, 1080);
    Bitmap* dst = Made(300, 169);
    for (auto _ : state) {
        BitmapStretchBlit(dst, 0, 0, 300, 169, src, 0, 0, 1920, 1080);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 300 * 169);
    BitmapFree(src);
    BitmapFree(dst);
}
BENCHMARK(BM_BitmapStretchBlit1920x1080To300x169);

// The hosts' conversion of rows to the screen's 32-bit pixels: the chosen path (byte
// shuffles where the processor has them) and the word path against the byte loop they
// replace, one row of a 1080p and of a 4K window (bytes processed are the source rows).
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
BENCHMARK_TEMPLATE(BM_Row, BitmapRowToBgrx)->Name("BitmapRowToBgrx")->Arg(1920)->Arg(3840);
BENCHMARK_TEMPLATE(BM_Row, BitmapRowToBgrxWords)
    ->Name("BitmapRowToBgrxWords")
    ->Arg(1920)
    ->Arg(3840);
BENCHMARK_TEMPLATE(BM_Row, BitmapRowToBgrxPlain)
    ->Name("BitmapRowToBgrxPlain")
    ->Arg(1920)
    ->Arg(3840);

}  // namespace
