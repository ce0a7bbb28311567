// The span fillers' AVX2 kernel: one span, eight pixels at a time, byte for byte what the
// plain loop of RndrSpan.cpp writes. Built with the AVX2 target on these functions only
// (the rest of the program stays baseline x86-64) and run only when CpuGetPath() says
// the processor has it; RndrSpanAvx512.cpp builds it again for AVX-512.
//
// Why it is exact:
// - depth: the plain loop adds the float step to a double once per pixel; the kernel
//   computes start + k * step, equal to it whenever RndrDepthSumExact holds (checked per
//   span; otherwise the plain loop fills that span), then rounds to float as the loop does;
// - u, v, shade and the Gouraud products: start + k * step in 32-bit lanes, what k
//   additions leave modulo 2^32;
// - lit texels: the shade tables are min(255, floor(c * A / 256) + floor(s * B / 256)) of
//   the light's ambient A and colour B (Light.h), which the kernel evaluates in 16-bit
//   lanes: one multiplication per byte instead of a lookup, the same value;
// - pixels that fail the depth test, and bytes beyond the span, are written back with the
//   values just read (not written at all in the AVX-512 build), and nothing outside the
//   span's own line is touched;
// - an indexed texture's texel is its palette entry, which holds the texel's own three
//   bytes (RndrIndex.cpp), and the index is used only for the bitmap it was built from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Light.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/RndrPrivate.h"

// The AVX-512 build (RndrSpanAvx512.cpp) defines the target, RNDR_KERNEL_AVX512 and the
// entry points' suffix itself, and leaves out what is not kernel code.
#ifndef RNDR_KERNEL_TARGET
#define RNDR_KERNEL_TARGET "avx2"
#define RNDR_KERNEL_NAME(name) name##Avx2
#define RNDR_KERNEL_FIRST_BUILD 1
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RNDR_AVX2 __attribute__((target(RNDR_KERNEL_TARGET)))
#define RNDR_AVX2_INLINE __attribute__((target(RNDR_KERNEL_TARGET), always_inline)) inline
#define RNDR_AVX2_INLINE_LAMBDA __attribute__((target(RNDR_KERNEL_TARGET), always_inline))
#define RNDR_HAVE_AVX2 1
#endif

#ifdef RNDR_KERNEL_FIRST_BUILD

bool RndrFastTexture(RndrFastFill* fill, const ModelFace* face) {
    const Bitmap* texture = face->texture;
    const Bitmap* target = rndr.target;
    if (!texture || !texture->bits || !texture->lines || texture->height < 1 || !target)
        return false;
    // Texel offsets are line * pitch + 3 * column from the first line, as Bitmap lays
    // its lines out; a texture whose line table says otherwise keeps the plain loop.
    const int64_t pitch = texture->pitch;
    if (texture->lines[0] != texture->bits ||
        texture->lines[texture->height - 1] != texture->bits + (texture->height - 1) * pitch)
        return false;
    // A texture sharing bytes with the target would see the plain loop's writes in its
    // later reads: only the plain loop gives that result.
    const uint8_t* tex = texture->bits;
    const uint8_t* tgt = target->bits;
    if (tgt && tex < tgt + target->bitsSize && tgt < tex + texture->bitsSize) return false;

    // Every texel the face reads lies within its corners' range of lines and columns.
    int32_t minLine = INT32_MAX, maxLine = INT32_MIN, minColumn = INT32_MAX, maxColumn = INT32_MIN;
    for (int i = 0; i < 3; ++i) {
        const int32_t column = face->uv[i][0] >> 12, line = face->uv[i][1] >> 12;
        if (column < minColumn) minColumn = column;
        if (column > maxColumn) maxColumn = column;
        if (line < minLine) minLine = line;
        if (line > maxLine) maxLine = line;
    }
    const int64_t lowest = minLine * pitch + 3 * static_cast<int64_t>(minColumn);
    const int64_t highest = maxLine * pitch + 3 * static_cast<int64_t>(maxColumn);
    // Four bytes are read per texel: from the texel itself while that stays inside the
    // bitmap, else from the byte before it, shifted.
    fill->texturePitch = texture->pitch;
    fill->rightColumn = maxColumn;
    const RndrTextureIndex* index = RndrIndexOf(texture);
    fill->indices = index ? index->indices : nullptr;
    fill->palette = index ? index->palette : nullptr;
    fill->indexPitch = index ? index->width : 0;
    // Sixteen bytes from any texel the face reads stay inside the bitmap.
    fill->windowSafe = highest + 16 <= texture->bitsSize;
    if (highest + 4 <= texture->bitsSize) {
        fill->texels = tex;
        fill->texelShift = 0;
    } else if (lowest >= 1) {
        fill->texels = tex - 1;
        fill->texelShift = 8;
    } else {
        return false;
    }
    return true;
}

#ifndef RNDR_HAVE_AVX2

// Both builds' entry points, for the callers' sake: CpuGetPath() never chooses either
// path where this build has no x86-64 code.
void RndrSpansAvx2(const RndrFastFill&, RndrPlainSpanFn plain, void* plot) {
    for (int32_t i = 0; i < rndr.lineCount - 1; ++i) plain(plot, i);
}
void RndrSpansAvx512(const RndrFastFill& fill, RndrPlainSpanFn plain, void* plot) {
    RndrSpansAvx2(fill, plain, plot);
}

void RndrEdgeRecordsAvx2(const RndrEdgeTables&, int32_t, int32_t, const RndrEdgeForm&, bool, bool) {
    std::abort();
}
void RndrEdgeRecordsAvx512(const RndrEdgeTables&, int32_t, int32_t, const RndrEdgeForm&, bool,
                           bool) {
    std::abort();
}

#endif
#endif  // RNDR_KERNEL_FIRST_BUILD

#ifdef RNDR_HAVE_AVX2

namespace {

// Eight dwords blue, green, red, spare to 24 packed bytes (the last 8 bytes are spare).
RNDR_AVX2_INLINE __m256i RndrPack24(__m256i dwords) {
    const __m256i inLane = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i across = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(dwords, inLane), across);
}

// A colour's three factors as 16-bit lanes blue, green, red, 0, repeated.
RNDR_AVX2_INLINE __m256i RndrChannels16(uint32_t colour) {
    const int16_t b = static_cast<int16_t>(colour & 0xff);
    const int16_t g = static_cast<int16_t>((colour >> 8) & 0xff);
    const int16_t r = static_cast<int16_t>((colour >> 16) & 0xff);
    return _mm256_setr_epi16(b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0);
}

// What stays the same over a triangle.
struct RndrAvx2Fill {
    __m256i ambient16, light16;  // 16-bit channel factors of the light's two colours
    __m256i colour;              // kRndrFastColour
    __m256i faceShade;           // kRndrFastTexelLit
    __m256i lightB, lightG, lightR, baseB, baseG, baseR;  // kRndrFastGouraud
};

// min(255, floor(c * A / 256) + floor(s * B / 256)) per byte of eight texel dwords, with
// A and B the channel factors (0 in the spare byte) and s per pixel in 32-bit lanes.
RNDR_AVX2_INLINE __m256i RndrLight(const RndrAvx2Fill& f, __m256i texels, __m256i shades) {
    // Each byte value x goes in as x * 256, so the high half of its product with a factor
    // is floor(x * factor / 256): the quotient without a shift of its own.
    const __m256i zero = _mm256_setzero_si256();
    // The shade twice per dword, times 256, then per pixel as the texels' bytes are
    // spread below.
    const __m256i shadePairs =
        _mm256_slli_epi32(_mm256_or_si256(shades, _mm256_slli_epi32(shades, 16)), 8);
    const __m256i shadeLo = _mm256_unpacklo_epi32(shadePairs, shadePairs);
    const __m256i shadeHi = _mm256_unpackhi_epi32(shadePairs, shadePairs);
    const __m256i texLo = _mm256_unpacklo_epi8(zero, texels);
    const __m256i texHi = _mm256_unpackhi_epi8(zero, texels);
    // Each sum is at most 510: the saturating pack makes it min(255, sum).
    const __m256i lo = _mm256_add_epi16(_mm256_mulhi_epu16(texLo, f.ambient16),
                                        _mm256_mulhi_epu16(shadeLo, f.light16));
    const __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(texHi, f.ambient16),
                                        _mm256_mulhi_epu16(shadeHi, f.light16));
    return _mm256_packus_epi16(lo, hi);
}

// Where a triangle's texels come from, held in locals: the kernel's stores may alias
// the fill record, which the compiler would otherwise read again for every group.
struct RndrTexelSource {
    const uint8_t* texels;
    __m256i pitch;
    int32_t skip;  // 1 when texels count from the byte before (texelShift 8)
    bool windowSafe;
    const uint8_t* indices;  // the palette indices, or null
    const uint32_t* palette;
    __m256i indexPitch;
};

// Lane 0's value in the lanes of a group beyond the span's end (see RndrTexels).
template <bool kFull>
RNDR_AVX2_INLINE __m256i RndrInsideSpan(__m256i offsets, __m256i active) {
    if (kFull) return offsets;
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(offsets, _mm256_setzero_si256()), offsets,
                              active);
}

// The eight words at base + offsets, by scalar loads: the processor's gather waits far
// longer for words spread over several cache lines than separate loads do. The offsets
// leave the register in pairs, not through memory, whose forwarding from one wide store
// to narrow loads stalls. load(base, offset) reads one.
template <class Load>
RNDR_AVX2_INLINE __m256i RndrLoad8(__m256i offsets, Load load) {
    const __m128i low = _mm256_castsi256_si128(offsets);
    const __m128i high = _mm256_extracti128_si256(offsets, 1);
    const uint64_t pairs[4] = {static_cast<uint64_t>(_mm_cvtsi128_si64(low)),
                               static_cast<uint64_t>(_mm_extract_epi64(low, 1)),
                               static_cast<uint64_t>(_mm_cvtsi128_si64(high)),
                               static_cast<uint64_t>(_mm_extract_epi64(high, 1))};
    auto at = [&](uint64_t pair, int half) {
        return load(static_cast<int32_t>(pair >> (32 * half)));
    };
    return _mm256_setr_epi32(at(pairs[0], 0), at(pairs[0], 1), at(pairs[1], 0), at(pairs[1], 1),
                             at(pairs[2], 0), at(pairs[2], 1), at(pairs[3], 0), at(pairs[3], 1));
}

// The texel words of eight pixels. In a group that runs past the span's end the lanes
// beyond it read lane 0's texel, which the span reads anyway: a lane inside the span
// interpolates between its ends, inside the face's texels, one beyond it need not.
// Along a span the texels of four pixels mostly lie within a few bytes of one another:
// then each half of the group takes its texels from one 16-byte load with a byte
// shuffle (which picks within 128-bit halves anyway), otherwise from eight loads.
// tryWindow: the span's steps let four pixels' texels fit one window often enough to be
// worth the test (either way gives the same texels). With the texture indexed, each
// pixel's texel is its palette entry instead: one byte of the index read, not the
// texel's three, so that each line of the index serves three times the pixels (measured
// live, that beats the window even where the flag is drawn larger than its picture).
template <bool kFull>
RNDR_AVX2_INLINE __m256i RndrTexels(const RndrTexelSource& t, bool tryWindow, __m256i u, __m256i v,
                                    __m256i active) {
    if (t.indices) {
        const __m256i at = RndrInsideSpan<kFull>(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(v, 12), t.indexPitch),
                             _mm256_srai_epi32(u, 12)),
            active);
        return RndrLoad8(
            at, [&](int32_t offset) { return static_cast<int32_t>(t.palette[t.indices[offset]]); });
    }
    const __m256i offsets = RndrInsideSpan<kFull>(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(v, 12), t.pitch),
                         _mm256_mullo_epi32(_mm256_srai_epi32(u, 12), _mm256_set1_epi32(3))),
        active);
    if (tryWindow) {
        // Each half's lowest and highest offset, in all its lanes.
        __m256i low = _mm256_min_epi32(offsets, _mm256_shuffle_epi32(offsets, 0x4E));
        __m256i high = _mm256_max_epi32(offsets, _mm256_shuffle_epi32(offsets, 0x4E));
        low = _mm256_min_epi32(low, _mm256_shuffle_epi32(low, 0xB1));
        high = _mm256_max_epi32(high, _mm256_shuffle_epi32(high, 0xB1));
        // Byte o + skip .. o + skip + 2 of a window is the texel.
        const __m256i wide =
            _mm256_cmpgt_epi32(_mm256_sub_epi32(high, low), _mm256_set1_epi32(13 - t.skip));
        if (_mm256_testz_si256(wide, wide)) {
            const __m256i window = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(t.texels + _mm256_cvtsi256_si32(low)))),
                _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(t.texels + _mm256_extract_epi32(low, 4))),
                1);
            const __m256i o =
                _mm256_add_epi32(_mm256_sub_epi32(offsets, low), _mm256_set1_epi32(t.skip));
            const __m256i control = _mm256_add_epi32(
                _mm256_add_epi32(o, _mm256_slli_epi32(o, 8)),
                _mm256_add_epi32(_mm256_slli_epi32(o, 16),
                                 _mm256_set1_epi32(static_cast<int32_t>(0x80020100u))));
            return _mm256_shuffle_epi8(window, control);
        }
    }
    const __m256i words = RndrLoad8(offsets, [&](int32_t offset) {
        int32_t word;
        std::memcpy(&word, t.texels + offset, 4);
        return word;
    });
    return t.skip ? _mm256_srli_epi32(words, 8) : words;
}

// Asks for the texels at a span's two ends and the byte halfway between them, and for the
// 256 bytes of the same texture line right of the face: a cloth's faces are drawn along
// its rows, so the next face reads them, and its first lines, asked for only when it
// starts, no longer wait for memory (a face of a 16 x 16 cloth over a 1024-texel line
// covers 205 bytes of it).
// Addresses are formed as integers: a prefetch of any address is harmless, a pointer
// outside the bitmap is not. indexed: the spans read the palette indices, a third as
// many bytes (the 256 bytes right of the face become 128).
RNDR_AVX2_INLINE void RndrPrefetchSpanTexels(const RndrFastFill& fill, bool indexed, int32_t u0,
                                             int32_t v0, int32_t u1, int32_t v1) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(indexed ? fill.indices : fill.texels);
    const intptr_t pitch = indexed ? fill.indexPitch : fill.texturePitch;
    const intptr_t size = indexed ? 1 : 3;
    const uintptr_t first = base + static_cast<uintptr_t>((v0 >> 12) * pitch + size * (u0 >> 12));
    const uintptr_t last = base + static_cast<uintptr_t>((v1 >> 12) * pitch + size * (u1 >> 12));
    _mm_prefetch(reinterpret_cast<const char*>(first), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(first / 2 + last / 2), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(last), _MM_HINT_T0);
    const uintptr_t right =
        base + static_cast<uintptr_t>((v0 >> 12) * pitch + size * fill.rightColumn);
    _mm_prefetch(reinterpret_cast<const char*>(right), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(right + 64), _MM_HINT_T0);
    if (indexed) return;
    _mm_prefetch(reinterpret_cast<const char*>(right + 128), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(right + 192), _MM_HINT_T0);
}

// The plain loop indexes its shade tables by a shade's whole part (shade >> 12), and the
// fast Gouraud-texel kernel computes what the tables hold for 0 .. 255 only: a span whose
// first or last shade leaves 0 .. this limit goes to the plain loop, in the one-span and
// the four-span set-up alike.
constexpr int32_t kRndrShadeLimit = 0xfffff;

// The set-up of four consecutive spans at once, lane j for line i + j: each lane's
// values are what the one-span set-up below computes for that line, operation for
// operation (the same conversions, differences, quotients and tests in the same IEEE
// arithmetic), only four lines wide instead of one.
struct RndrSpanSetup4 {
    alignas(16) int32_t count[4];  // pixels in the span
    alignas(16) float zStep[4];
    alignas(16) int32_t uStep[4], vStep[4], shadeStep[4];
    int32_t fast;  // bit j: lane j's span is drawn here (not empty, its sums reproducible)
};

template <bool kTextured, bool kShaded, bool kShadeRange>
RNDR_AVX2_INLINE bool RndrSetUp4(RndrSpanSetup4* out, uint8_t* const* leftPixel,
                                 uint8_t* const* rightPixel, const float* leftDepth,
                                 const float* rightDepth, const int32_t* leftU,
                                 const int32_t* rightU, const int32_t* leftV, const int32_t* rightV,
                                 const int32_t* leftShade, const int32_t* rightShade) {
    // Span lengths in bytes; one that does not fit 32 bits keeps the one-span set-up.
    const __m256i bytes =
        _mm256_sub_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rightPixel)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leftPixel)));
    const __m256i huge = _mm256_or_si256(_mm256_cmpgt_epi64(bytes, _mm256_set1_epi64x(INT32_MAX)),
                                         _mm256_cmpgt_epi64(_mm256_set1_epi64x(INT32_MIN), bytes));
    if (!_mm256_testz_si256(huge, huge)) return false;
    const __m128i bytes32 = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    const __m128i nonEmpty = _mm_cmpgt_epi32(bytes32, _mm_setzero_si128());
    // (end - pixel) / 3 as the one-span set-up divides: exact in double, then truncated.
    const __m128i count32 =
        _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(bytes32), _mm256_set1_pd(3.0)));
    const __m256d count = _mm256_cvtepi32_pd(count32);

    const __m128 zStart = _mm_loadu_ps(leftDepth);
    const __m256d zStartD = _mm256_cvtps_pd(zStart);
    const __m128 zStep = _mm256_cvtpd_ps(
        _mm256_div_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(rightDepth)), zStartD), count));
    auto intStep = [&](const int32_t* left, const int32_t* right) RNDR_AVX2_INLINE_LAMBDA {
        const __m256d difference = _mm256_sub_pd(
            _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right))),
            _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left))));
        return _mm256_cvttpd_epi32(_mm256_div_pd(difference, count));
    };
    __m128i uStep = _mm_setzero_si128(), vStep = _mm_setzero_si128(),
            shadeStep = _mm_setzero_si128();
    if (kTextured) {
        uStep = intStep(leftU, rightU);
        vStep = intStep(leftV, rightV);
    }
    if (kShaded) shadeStep = intStep(leftShade, rightShade);

    // RndrDepthSumExact, lane by lane.
    const __m128i exponentMask = _mm_set1_epi32(0xff);
    const __m128i stepExponent =
        _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(zStep), 23), exponentMask);
    const __m128i startExponent =
        _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(zStart), 23), exponentMask);
    auto unitOf = [&](__m128i exponent) RNDR_AVX2_INLINE_LAMBDA {
        return _mm_blendv_epi8(_mm_sub_epi32(exponent, _mm_set1_epi32(150)), _mm_set1_epi32(-149),
                               _mm_cmpeq_epi32(exponent, _mm_setzero_si128()));
    };
    const __m128i stepUnit = unitOf(stepExponent);
    const __m128i unit = _mm_blendv_epi8(stepUnit, _mm_min_epi32(stepUnit, unitOf(startExponent)),
                                         _mm_castps_si128(_mm_cmpneq_ps(zStart, _mm_setzero_ps())));
    const __m128i finite =
        _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi32(stepExponent, exponentMask),
                                      _mm_cmpeq_epi32(startExponent, exponentMask)),
                         _mm_set1_epi32(-1));
    const __m256d bound = _mm256_castsi256_pd(_mm256_slli_epi64(
        _mm256_cvtepi32_epi64(_mm_add_epi32(unit, _mm_set1_epi32(53 + 1023))), 52));
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m256d sum =
        _mm256_add_pd(_mm256_and_pd(zStartD, magnitude),
                      _mm256_mul_pd(count, _mm256_and_pd(_mm256_cvtps_pd(zStep), magnitude)));
    const __m128i below = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_cmp_pd(sum, bound, _CMP_LT_OQ)),
                                    _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    __m128i fast = _mm_or_si128(_mm_castps_si128(_mm_cmpeq_ps(zStep, _mm_setzero_ps())),
                                _mm_and_si128(finite, below));
    fast = _mm_and_si128(fast, nonEmpty);
    if (kShadeRange) {
        // The shade at the span's first and last pixel within 0 .. kRndrShadeLimit.
        const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leftShade));
        const __m256i last = _mm256_add_epi64(
            _mm256_cvtepi32_epi64(start),
            _mm256_mul_epi32(_mm256_cvtepi32_epi64(_mm_sub_epi32(count32, _mm_set1_epi32(1))),
                             _mm256_cvtepi32_epi64(shadeStep)));
        const __m256i lastOut =
            _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), last),
                            _mm256_cmpgt_epi64(last, _mm256_set1_epi64x(kRndrShadeLimit)));
        const __m128i lastOut32 = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(lastOut, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
        const __m128i startOut =
            _mm_or_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), start),
                         _mm_cmpgt_epi32(start, _mm_set1_epi32(kRndrShadeLimit)));
        fast = _mm_andnot_si128(_mm_or_si128(startOut, lastOut32), fast);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(out->count), count32);
    _mm_store_ps(out->zStep, zStep);
    _mm_store_si128(reinterpret_cast<__m128i*>(out->uStep), uStep);
    _mm_store_si128(reinterpret_cast<__m128i*>(out->vStep), vStep);
    _mm_store_si128(reinterpret_cast<__m128i*>(out->shadeStep), shadeStep);
    out->fast = _mm_movemask_ps(_mm_castsi128_ps(fast));
    return true;
}

// Eight pixels' depths in double, zStart + k * zStep for lanes k = 0..7 and then stepped
// by 8 * zStep (exact: a power of two times a float): every sum up to the span's end is a
// double exactly (RndrDepthSumExact), so no addition rounds, in either order. Two halves
// of four in AVX2, one register in the AVX-512 build; the same operations lane by lane.
#ifdef RNDR_KERNEL_AVX512
struct RndrDepths {
    __m512d z, step8;
};
RNDR_AVX2_INLINE RndrDepths RndrDepthsAt(float zStart, float zStep) {
    return {
        _mm512_add_pd(_mm512_set1_pd(zStart),
                      _mm512_mul_pd(_mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7), _mm512_set1_pd(zStep))),
        _mm512_set1_pd(8.0 * static_cast<double>(zStep))};
}
// (The zero-masking form: GCC 12 takes the plain one's undefined merge operand for an
// uninitialised value.)
RNDR_AVX2_INLINE __m256 RndrDepthsAsFloats(const RndrDepths& d) {
    return _mm512_maskz_cvtpd_ps(0xff, d.z);
}
RNDR_AVX2_INLINE void RndrDepthsAdvance(RndrDepths& d) { d.z = _mm512_add_pd(d.z, d.step8); }
#else
struct RndrDepths {
    __m256d lo, hi, step8;
};
RNDR_AVX2_INLINE RndrDepths RndrDepthsAt(float zStart, float zStep) {
    const __m256d start = _mm256_set1_pd(zStart), step = _mm256_set1_pd(zStep);
    return {_mm256_add_pd(start, _mm256_mul_pd(_mm256_setr_pd(0, 1, 2, 3), step)),
            _mm256_add_pd(start, _mm256_mul_pd(_mm256_setr_pd(4, 5, 6, 7), step)),
            _mm256_set1_pd(8.0 * static_cast<double>(zStep))};
}
RNDR_AVX2_INLINE __m256 RndrDepthsAsFloats(const RndrDepths& d) {
    return _mm256_set_m128(_mm256_cvtpd_ps(d.hi), _mm256_cvtpd_ps(d.lo));
}
RNDR_AVX2_INLINE void RndrDepthsAdvance(RndrDepths& d) {
    d.lo = _mm256_add_pd(d.lo, d.step8);
    d.hi = _mm256_add_pd(d.hi, d.step8);
}
#endif

// One channel of the Gouraud colour: min(255, base + (product >> 20)), its low byte.
RNDR_AVX2_INLINE __m256i RndrGouraudChannel(__m256i base, __m256i product) {
    const __m256i value = _mm256_add_epi32(base, _mm256_srai_epi32(product, 20));
    return _mm256_and_si256(_mm256_min_epi32(value, _mm256_set1_epi32(255)),
                            _mm256_set1_epi32(0xff));
}

template <RndrFastKind kKind>
RNDR_AVX2 void RndrSpansKind(const RndrFastFill& fill, RndrPlainSpanFn plain, void* plot) {
    constexpr bool kTextured =
        kKind == kRndrFastTexel || kKind == kRndrFastTexelLit || kKind == kRndrFastGouraudTexel;
    constexpr bool kShaded = kKind == kRndrFastGouraud || kKind == kRndrFastGouraudTexel;
    RndrAvx2Fill f;
    f.ambient16 = RndrChannels16(fill.ambient);
    f.light16 = RndrChannels16(fill.light);
    f.colour = _mm256_set1_epi32(static_cast<int32_t>(fill.colour));
    f.faceShade = _mm256_set1_epi32(fill.faceShade);
    f.lightB = _mm256_set1_epi32(static_cast<int32_t>(fill.light & 0xff));
    f.lightG = _mm256_set1_epi32(static_cast<int32_t>((fill.light >> 8) & 0xff));
    f.lightR = _mm256_set1_epi32(static_cast<int32_t>((fill.light >> 16) & 0xff));
    f.baseB = _mm256_set1_epi32(fill.base[0]);
    f.baseG = _mm256_set1_epi32(fill.base[1]);
    f.baseR = _mm256_set1_epi32(fill.base[2]);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const RndrTexelSource source = {fill.texels,
                                    _mm256_set1_epi32(fill.texturePitch),
                                    fill.texelShift / 8,
                                    fill.windowSafe,
                                    fill.indices,
                                    fill.palette,
                                    _mm256_set1_epi32(fill.indexPitch)};

    // The tables in locals: the kernel's stores may alias anything, and the compiler
    // would otherwise read the state's pointers again for every span.
    uint8_t* const* const leftPixel = rndr.leftPixel;
    uint8_t* const* const rightPixel = rndr.rightPixel;
    float* const* const leftDepthAddress = rndr.leftDepthAddress;
    const float* const leftDepth = rndr.leftDepth;
    const float* const rightDepth = rndr.rightDepth;
    const int32_t* const leftU = rndr.leftU;
    const int32_t* const rightU = rndr.rightU;
    const int32_t* const leftV = rndr.leftV;
    const int32_t* const rightV = rndr.rightV;
    const int32_t* const leftShade = rndr.leftShade;
    const int32_t* const rightShade = rndr.rightShade;
    const int32_t lines = rndr.lineCount - 1;
    const int64_t width = rndr.width;

    // The texels of the first lines are asked for at once, those of later ones
    // kTexelAhead lines before they are drawn: a texture evicted since the last frame
    // comes from memory.
    constexpr int32_t kTexelAhead = 4;
    const bool indexed = fill.indices != nullptr;
    if (kTextured)
        for (int32_t i = 0; i < kTexelAhead && i < lines; ++i)
            RndrPrefetchSpanTexels(fill, indexed, leftU[i], leftV[i], rightU[i], rightV[i]);
    RndrSpanSetup4 block;
    bool blockSet = false;
    for (int32_t i = 0; i < lines; ++i) {
        uint8_t* const pixel = leftPixel[i];
        uint8_t* const end = rightPixel[i];
        // Every fourth line sets up the next four spans together, while four remain.
        const int32_t lane = i & 3;
        if (lane == 0)
            blockSet =
                i + 4 <= lines &&
                RndrSetUp4<kTextured, kShaded, kKind == kRndrFastGouraudTexel>(
                    &block, leftPixel + i, rightPixel + i, leftDepth + i, rightDepth + i, leftU + i,
                    rightU + i, leftV + i, rightV + i, leftShade + i, rightShade + i);
        // The next line's span starts on other pages of the target and depth buffer.
        if (i + 1 < lines) {
            _mm_prefetch(reinterpret_cast<const char*>(leftPixel[i + 1]), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(leftDepthAddress[i + 1]), _MM_HINT_T0);
        }
        // A shipped flag's texture is larger than the caches close to the core, and the
        // texels of successive lines lie several texture lines apart, where no hardware
        // prefetcher looks: ask for the ends and middle of a later span's texels, which
        // the gathers would otherwise wait for.
        if (kTextured && i + kTexelAhead < lines)
            RndrPrefetchSpanTexels(fill, indexed, leftU[i + kTexelAhead], leftV[i + kTexelAhead],
                                   rightU[i + kTexelAhead], rightV[i + kTexelAhead]);
        int64_t m;
        float zStep;
        int32_t uStepValue, vStepValue, shadeStep;
        if (blockSet) {
            if (!(block.fast >> lane & 1)) {
                if (pixel < end) plain(plot, i);
                continue;
            }
            m = block.count[lane];
            zStep = block.zStep[lane];
            uStepValue = block.uStep[lane];
            vStepValue = block.vStep[lane];
            shadeStep = block.shadeStep[lane];
        } else {
            if (pixel >= end) continue;
            m = (end - pixel) / 3;
            // The span's four steps in one division, each lane as RndrDepthStep and
            // RndrIntStep form it: the difference in double over the count, then rounded
            // to float or truncated to int32.
            const __m256d differences = _mm256_sub_pd(
                _mm256_setr_pd(rightDepth[i], kTextured ? rightU[i] : 0, kTextured ? rightV[i] : 0,
                               kShaded ? rightShade[i] : 0),
                _mm256_setr_pd(leftDepth[i], kTextured ? leftU[i] : 0, kTextured ? leftV[i] : 0,
                               kShaded ? leftShade[i] : 0));
            const __m256d quotients =
                _mm256_div_pd(differences, _mm256_set1_pd(static_cast<double>(m)));
            zStep = _mm_cvtss_f32(_mm256_cvtpd_ps(quotients));
            if (!RndrDepthSumExact(leftDepth[i], zStep, m)) {
                plain(plot, i);
                continue;
            }
            const __m128i intSteps = _mm256_cvttpd_epi32(quotients);
            uStepValue = _mm_extract_epi32(intSteps, 1);
            vStepValue = _mm_extract_epi32(intSteps, 2);
            shadeStep = _mm_extract_epi32(intSteps, 3);
            if (kKind == kRndrFastGouraudTexel) {
                // The tables are indexed by the shade's whole part: outside 0..255 the
                // plain loop reads what it reads, and only the plain loop may.
                const int32_t first = leftShade[i];
                const int64_t last = first + (m - 1) * static_cast<int64_t>(shadeStep);
                if (first < 0 || first > kRndrShadeLimit || last < 0 || last > kRndrShadeLimit) {
                    plain(plot, i);
                    continue;
                }
            }
        }
        const float zStart = leftDepth[i];
        const int32_t shadeStart = kShaded ? leftShade[i] : 0;

        float* const depth = leftDepthAddress[i];
        // Whole-register loads and stores where every group's window lies on this span's
        // own line of the target and of the depth buffer (the last group reads 32 pixel
        // bytes and 8 depths); masked ones otherwise, which are far slower to store. (The
        // AVX-512 build's masked loads and stores are fast and need no room.)
        const int32_t line = rndr.topLine + i;
        const int64_t groups = (m + 7) / 8;
        [[maybe_unused]] const bool roomy =
            fill.roomy || (pixel + 24 * (groups - 1) + 32 <= rndr.lines[line] + 3 * width &&
                           depth + 8 * groups <= rndr.depthRows[line] + width);
        RndrDepths z8 = RndrDepthsAt(zStart, zStep);
        // u, v, shade after k steps, eight lanes at a time, modulo 2^32.
        const __m256i uStep = _mm256_set1_epi32(uStepValue);
        const __m256i vStep = _mm256_set1_epi32(vStepValue);
        const __m256i sStep = _mm256_set1_epi32(shadeStep);
        __m256i u = _mm256_setzero_si256(), v = _mm256_setzero_si256(), s = _mm256_setzero_si256();
        if (kTextured) {
            u = _mm256_add_epi32(_mm256_set1_epi32(leftU[i]), _mm256_mullo_epi32(lanes, uStep));
            v = _mm256_add_epi32(_mm256_set1_epi32(leftV[i]), _mm256_mullo_epi32(lanes, vStep));
        }
        if (kShaded)
            s = _mm256_add_epi32(_mm256_set1_epi32(shadeStart), _mm256_mullo_epi32(lanes, sStep));
        // Four pixels' texels span about 9 |uStep| / 4096 bytes of a texture line, plus a
        // line's pitch whenever v crosses a line among them: a minified or steep span
        // seldom fits a window, and its groups go straight to the eight loads.
        const bool tryWindow =
            kTextured && !indexed && source.windowSafe &&
            9 * std::abs(static_cast<int64_t>(uStepValue)) <= int64_t{10} * 4096 &&
            6 * std::abs(static_cast<int64_t>(vStepValue)) < 4096;
        const __m256i uStep8 = _mm256_slli_epi32(uStep, 3);
        const __m256i vStep8 = _mm256_slli_epi32(vStep, 3);
        const __m256i sStep8 = _mm256_slli_epi32(sStep, 3);

        // One group of eight pixels from pixel k; a group that is not full is the span's
        // last and holds count = m - k of its pixels.
        auto group = [&](int64_t k, auto fullTag) RNDR_AVX2_INLINE_LAMBDA {
            constexpr bool kFull = decltype(fullTag)::value;
            const int32_t count = kFull ? 8 : static_cast<int32_t>(m - k);
            const __m256i active =
                kFull ? _mm256_set1_epi32(-1) : _mm256_cmpgt_epi32(_mm256_set1_epi32(count), lanes);
            const __m256 z = RndrDepthsAsFloats(z8);
#ifdef RNDR_KERNEL_AVX512
            const __mmask8 inSpan = kFull ? 0xff : static_cast<__mmask8>((1u << count) - 1);
            const __m256 old = _mm256_maskz_loadu_ps(inSpan, depth + k);
            const __mmask8 passed = _mm256_mask_cmp_ps_mask(inSpan, z, old, _CMP_LT_OQ);
            if (!passed) return;
            _mm256_mask_storeu_ps(depth + k, passed, z);
#else
            const __m256 old =
                roomy ? _mm256_loadu_ps(depth + k) : _mm256_maskload_ps(depth + k, active);
            __m256i pass = _mm256_castps_si256(_mm256_cmp_ps(z, old, _CMP_LT_OQ));
            if (!kFull) pass = _mm256_and_si256(pass, active);
            if (_mm256_testz_si256(pass, pass)) return;
            // Depths that fail the test, and those beyond the span, get back the values
            // just read.
            if (roomy)
                _mm256_storeu_ps(depth + k, _mm256_blendv_ps(old, z, _mm256_castsi256_ps(pass)));
            else
                _mm256_maskstore_ps(depth + k, pass, z);
#endif
            __m256i colours;
            if (kKind == kRndrFastColour) {
                colours = f.colour;
            } else if (kKind == kRndrFastTexel) {
                colours = RndrTexels<kFull>(source, tryWindow, u, v, active);
            } else if (kKind == kRndrFastTexelLit) {
                colours =
                    RndrLight(f, RndrTexels<kFull>(source, tryWindow, u, v, active), f.faceShade);
            } else if (kKind == kRndrFastGouraud) {
                const __m256i b = RndrGouraudChannel(f.baseB, _mm256_mullo_epi32(s, f.lightB));
                const __m256i g = RndrGouraudChannel(f.baseG, _mm256_mullo_epi32(s, f.lightG));
                const __m256i r = RndrGouraudChannel(f.baseR, _mm256_mullo_epi32(s, f.lightR));
                colours = _mm256_or_si256(
                    b, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(r, 16)));
            } else {
                colours = RndrLight(f, RndrTexels<kFull>(source, tryWindow, u, v, active),
                                    _mm256_srai_epi32(s, 12));
            }
            uint8_t* const at = pixel + 3 * k;
#ifdef RNDR_KERNEL_AVX512
            // The passing pixels' three bytes each, and nothing else.
            _mm256_mask_storeu_epi8(at, _pdep_u32(passed, 0x00249249u) * 7u, RndrPack24(colours));
#else
            if (roomy) {
                // The group's 24 bytes as two plain stores: the next group's load starts
                // where they end, so it never waits on a partly overlapping store.
                const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
                const __m256i after =
                    _mm256_blendv_epi8(before, RndrPack24(colours), RndrPack24(pass));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(after));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16),
                                 _mm256_extracti128_si256(after, 1));
            } else {
                // Whole dwords over the span's bytes; a last partial dword reaches into
                // the pixel at the right entry, which exists on this line and gets its
                // own bytes back.
                const __m256i words =
                    _mm256_cmpgt_epi32(_mm256_set1_epi32((3 * count + 3) / 4), lanes);
                const __m256i before =
                    _mm256_maskload_epi32(reinterpret_cast<const int*>(at), words);
                const __m256i after =
                    _mm256_blendv_epi8(before, RndrPack24(colours), RndrPack24(pass));
                _mm256_maskstore_epi32(reinterpret_cast<int*>(at), words, after);
            }
#endif
        };
        int64_t k = 0;
        for (; k + 8 <= m; k += 8) {
            group(k, std::true_type{});
            RndrDepthsAdvance(z8);
            if (kTextured) {
                u = _mm256_add_epi32(u, uStep8);
                v = _mm256_add_epi32(v, vStep8);
            }
            if (kShaded) s = _mm256_add_epi32(s, sStep8);
        }
        if (k < m) group(k, std::false_type{});
    }
}

// RndrEdgeRecordsAvx2 for one choice of carried quantities. Each lane holds one line's
// place as x = floor(s / dy) and its remainder s mod dy, s = j * n + offset; four lines on,
// s grows by 4 * n, which moves x by its whole part and the remainder by the rest, with at
// most one carry. Pointers are made as integers: start + j * pitch + x * step, in bytes.
template <bool kUV, bool kShade>
RNDR_AVX2 void RndrEdgeRecordsKind(const RndrEdgeTables& t, int32_t index, int32_t count,
                                   const RndrEdgeForm& f) {
    // The first four lines' places and the move by four lines, divided in double: every
    // numerator is a non-negative integer below 2^34, so the rounded quotient truncates to
    // the exact integer quotient (as in RndrIntStep), and no branch waits on the data.
    const __m256d dyWide = _mm256_set1_pd(f.dy);
    const __m256d first = _mm256_add_pd(
        _mm256_set1_pd(f.offset), _mm256_mul_pd(_mm256_setr_pd(0, 1, 2, 3), _mm256_set1_pd(f.n)));
    const __m256d firstX = _mm256_round_pd(_mm256_div_pd(first, dyWide), _MM_FROUND_TO_ZERO);
    const double move = 4.0 * f.n, moveX = std::trunc(move / f.dy);
    __m128i x = _mm256_cvttpd_epi32(firstX);
    __m128i rest = _mm256_cvttpd_epi32(_mm256_sub_pd(first, _mm256_mul_pd(firstX, dyWide)));
    __m128i line = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i xBy4 = _mm_set1_epi32(static_cast<int32_t>(moveX));
    const __m128i restBy4 = _mm_set1_epi32(static_cast<int32_t>(move - moveX * f.dy));  // < dy
    const __m128i dy = _mm_set1_epi32(f.dy), dyLess1 = _mm_set1_epi32(f.dy - 1);
    const __m128i four = _mm_set1_epi32(4);

    const int64_t pitch = f.pitch, width = f.width * int64_t{sizeof(float)};
    __m256i pixelLine = _mm256_add_epi64(_mm256_set1_epi64x(reinterpret_cast<int64_t>(f.pixel)),
                                         _mm256_setr_epi64x(0, pitch, 2 * pitch, 3 * pitch));
    __m256i depthLine =
        _mm256_add_epi64(_mm256_set1_epi64x(reinterpret_cast<int64_t>(f.depthAddress)),
                         _mm256_setr_epi64x(0, width, 2 * width, 3 * width));
    const __m256i pixelDown4 = _mm256_set1_epi64x(4 * pitch);
    const __m256i depthDown4 = _mm256_set1_epi64x(4 * width);
    const __m256i pixelSide = _mm256_set1_epi64x(3 * f.sx);
    const __m256i depthSide = _mm256_set1_epi64x(int64_t{sizeof(float)} * f.sx);
    const __m256d z = _mm256_set1_pd(f.z), zStep = _mm256_set1_pd(f.zStep);
    const __m128i u = _mm_set1_epi32(f.u), uStep = _mm_set1_epi32(f.uStep);
    const __m128i v = _mm_set1_epi32(f.v), vStep = _mm_set1_epi32(f.vStep);
    const __m128i s = _mm_set1_epi32(f.shade), sStep = _mm_set1_epi32(f.shadeStep);

    // The records of the four lines the lanes hold now, into four consecutive entries of
    // each of to's arrays.
    struct Out {
        uint8_t** pixel;
        float** depthAddress;
        float* depth;
        int32_t *u, *v, *shade;
    };
    auto records = [&](const Out& to) RNDR_AVX2_INLINE_LAMBDA {
        const __m256i x64 = _mm256_cvtepi32_epi64(x);
        const __m128i q = f.byLine ? line : x;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to.pixel),
                            _mm256_add_epi64(pixelLine, _mm256_mul_epi32(x64, pixelSide)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to.depthAddress),
                            _mm256_add_epi64(depthLine, _mm256_mul_epi32(x64, depthSide)));
        _mm_storeu_ps(to.depth, _mm256_cvtpd_ps(
                                    _mm256_add_pd(z, _mm256_mul_pd(_mm256_cvtepi32_pd(q), zStep))));
        if (kUV) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to.u),
                             _mm_add_epi32(u, _mm_mullo_epi32(q, uStep)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to.v),
                             _mm_add_epi32(v, _mm_mullo_epi32(q, vStep)));
        }
        if (kShade)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to.shade),
                             _mm_add_epi32(s, _mm_mullo_epi32(q, sStep)));
    };
    int32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const int32_t at = index + j;
        records(
            Out{t.pixel + at, t.depthAddress + at, t.depth + at, t.u + at, t.v + at, t.shade + at});
        x = _mm_add_epi32(x, xBy4);
        rest = _mm_add_epi32(rest, restBy4);
        const __m128i carry = _mm_cmpgt_epi32(rest, dyLess1);  // all ones where rest >= dy
        rest = _mm_sub_epi32(rest, _mm_and_si128(carry, dy));
        x = _mm_sub_epi32(x, carry);
        line = _mm_add_epi32(line, four);
        pixelLine = _mm256_add_epi64(pixelLine, pixelDown4);
        depthLine = _mm256_add_epi64(depthLine, depthDown4);
    }
    if (j == count) return;
    // The last lines: four records made aside, the ones that exist copied (the entries
    // beyond belong to other edges, some already written).
    uint8_t* pixels[4];
    float* depthAddresses[4];
    float depths[4];
    int32_t us[4], vs[4], shades[4];
    records(Out{pixels, depthAddresses, depths, us, vs, shades});
    for (int32_t k = 0; j < count; ++j, ++k) {
        t.pixel[index + j] = pixels[k];
        t.depthAddress[index + j] = depthAddresses[k];
        t.depth[index + j] = depths[k];
        if (kUV) {
            t.u[index + j] = us[k];
            t.v[index + j] = vs[k];
        }
        if (kShade) t.shade[index + j] = shades[k];
    }
}

}  // namespace

void RNDR_KERNEL_NAME(RndrEdgeRecords)(const RndrEdgeTables& tables, int32_t index, int32_t count,
                                       const RndrEdgeForm& form, bool uv, bool shade) {
    if (uv && shade)
        RndrEdgeRecordsKind<true, true>(tables, index, count, form);
    else if (uv)
        RndrEdgeRecordsKind<true, false>(tables, index, count, form);
    else if (shade)
        RndrEdgeRecordsKind<false, true>(tables, index, count, form);
    else
        RndrEdgeRecordsKind<false, false>(tables, index, count, form);
}

void RNDR_KERNEL_NAME(RndrSpans)(const RndrFastFill& fill, RndrPlainSpanFn plain, void* plot) {
    switch (fill.kind) {
        case kRndrFastColour: RndrSpansKind<kRndrFastColour>(fill, plain, plot); break;
        case kRndrFastTexel: RndrSpansKind<kRndrFastTexel>(fill, plain, plot); break;
        case kRndrFastTexelLit: RndrSpansKind<kRndrFastTexelLit>(fill, plain, plot); break;
        case kRndrFastGouraud: RndrSpansKind<kRndrFastGouraud>(fill, plain, plot); break;
        case kRndrFastGouraudTexel: RndrSpansKind<kRndrFastGouraudTexel>(fill, plain, plot); break;
    }
}

#endif
