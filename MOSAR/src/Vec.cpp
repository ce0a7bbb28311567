#define REPORT_SOURCE "MOSAR/src/Vec"
#include "MOSAR/src/Vec.h"

#include <cmath>
#include <cstring>

#include "MOSAR/src/Mat.h"
#include "PLINT/src/Report.h"

namespace {

// 1.5 x 2^52: added in double it moves the unit of the last mantissa place to 1, so the
// addition itself rounds (to nearest, ties to even) and the low word holds the result in
// two's complement. Constant-initialised, so FloatToInt is right even before MathInit.
constexpr double kRoundMagic = 6755399441055744.0;

struct MathState {
    double roundMagic;
};

MathState math = {kRoundMagic};

}  // namespace

void MathInit() { math.roundMagic = kRoundMagic; }

int32_t FloatToInt(double x) {
    double sum = x + math.roundMagic;
    uint64_t word;
    std::memcpy(&word, &sum, sizeof word);
    uint32_t low = static_cast<uint32_t>(word);
    int32_t result;
    std::memcpy(&result, &low, sizeof result);
    return result;
}

Vec* VecNormalise(Vec* v) {
    if (!v) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    double x = v->x, y = v->y, z = v->z;
    float length = static_cast<float>(std::sqrt(x * x + y * y + z * z));
    if (length == 0.0f) return v;
    v->x = static_cast<float>(x / length);
    v->y = static_cast<float>(y / length);
    v->z = static_cast<float>(z / length);
    return v;
}

Vec* VecAdd(Vec* dst, const Vec* a, const Vec* b) {
    dst->x = static_cast<float>(static_cast<double>(a->x) + b->x);
    dst->y = static_cast<float>(static_cast<double>(a->y) + b->y);
    dst->z = static_cast<float>(static_cast<double>(a->z) + b->z);
    return dst;
}

float VecDot(const Vec* a, const Vec* b) {
    return static_cast<float>(static_cast<double>(a->x) * b->x + static_cast<double>(a->y) * b->y +
                              static_cast<double>(a->z) * b->z);
}

Vec* VecCross(Vec* dst, const Vec* a, const Vec* b) {
    double ax = a->x, ay = a->y, az = a->z;
    double bx = b->x, by = b->y, bz = b->z;
    dst->x = static_cast<float>(ay * bz - az * by);
    dst->y = static_cast<float>(az * bx - ax * bz);
    dst->z = static_cast<float>(ax * by - ay * bx);
    return dst;
}

Vec* VecTransform(Vec* dst, const Mat* m, const Vec* src, int32_t count) {
    if (!dst || !m || !src) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    // The matrix is read once: the compiler cannot know that dst never overlaps it.
    const float* e = m->m;
    const double m00 = e[0], m01 = e[1], m02 = e[2], m10 = e[3], m11 = e[4], m12 = e[5];
    const double m20 = e[6], m21 = e[7], m22 = e[8];
    for (int32_t i = 0; i < count; ++i) {
        // Read the whole source vector first: dst may be src.
        double x = src[i].x, y = src[i].y, z = src[i].z;
        dst[i].x = static_cast<float>(x * m00 + y * m10 + z * m20);
        dst[i].y = static_cast<float>(x * m01 + y * m11 + z * m21);
        dst[i].z = static_cast<float>(x * m02 + y * m12 + z * m22);
    }
    return dst;
}
