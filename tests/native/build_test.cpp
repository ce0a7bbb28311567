// What the engine's numbers and the build layout take for granted about the
// native toolchain. A failure here means a build flag or the target changed,
// and the numeric tests elsewhere would fail in confusing ways.
// They check the environment, not Wavory:
// ctest-label: env-check
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>

namespace {

TEST(NativeBuild, CompilesAsCpp17ForLinux) {
    EXPECT_GE(__cplusplus, 201703L);
#if defined(_WIN32)
    ADD_FAILURE() << "the native build must not see _WIN32";
#endif
    EXPECT_EQ(sizeof(void *), 8u);
}

TEST(NativeBuild, ArithmeticTheEngineReliesOn) {
    // 32-bit int and 20.12 fixed point: shifts of negatives are arithmetic.
    EXPECT_EQ(sizeof(int), 4u);
    EXPECT_EQ(CHAR_BIT, 8);
    volatile int32_t negative = -255 * 4096;
    EXPECT_EQ(negative >> 12, -255);
    // IEEE single and double, evaluated in their own precision.
    EXPECT_TRUE(std::numeric_limits<float>::is_iec559);
    EXPECT_TRUE(std::numeric_limits<double>::is_iec559);
    EXPECT_EQ(FLT_EVAL_METHOD, 0);
    // Rounding to nearest, ties to even, is the rounding the conversions expect.
    const struct {
        double in;
        long out;
    } ties[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {3.49999, 3}};
    for (const auto &t : ties) {
        EXPECT_EQ(std::lrint(t.in), t.out) << t.in;
    }
}

// With contraction on, a*b+c may be computed with one rounding (FMA) instead
// of two; the chosen values make the two results differ.
TEST(NativeBuild, NoFusedMultiplyAdd) {
    volatile double a = 1.0 + DBL_EPSILON;
    volatile double b = 1.0 - DBL_EPSILON;
    volatile double c = -1.0;
    double x = a, y = b, z = c;
    double contracted = std::fma(x, y, z);
    double separate = x * y + z;
    EXPECT_NE(contracted, 0.0);
    EXPECT_EQ(separate, 0.0) << "a*b+c was fused: -ffp-contract=off is missing";
}

// Programs find their data at <exe dir>/../share/wavory.
TEST(NativeBuild, DataFolderBesideBinFolder) {
    namespace fs = std::filesystem;
    fs::path exe = fs::read_symlink("/proc/self/exe");
    fs::path data = exe.parent_path().parent_path() / "share" / "wavory";
    EXPECT_TRUE(fs::is_directory(data)) << data;
    EXPECT_TRUE(fs::equivalent(data, fs::path(WAVORY_DATA_DIR)))
        << data << " vs " << WAVORY_DATA_DIR;
    EXPECT_TRUE(fs::is_regular_file(fs::path(WAVORY_SOURCE_DIR) / "CMakePresets.json"));
}

}  // namespace
