#define REPORT_SOURCE "MOSAR/src/Vtx"
#include "MOSAR/src/Vtx.h"

#include "PLINT/src/Report.h"

Vec* VtxTransform(Vec* dst, const Mat* m, const Vec* src, int32_t count) {
    if (!dst || !m || !src) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    // The matrix is read once: the compiler cannot know that dst never overlaps it.
    const float* e = m->m;
    const double m00 = e[0], m01 = e[1], m02 = e[2], m10 = e[3], m11 = e[4], m12 = e[5];
    const double m20 = e[6], m21 = e[7], m22 = e[8], tx = e[9], ty = e[10], tz = e[11];
    for (int32_t i = 0; i < count; ++i) {
        // Read the whole source point first: dst may be src.
        double x = src[i].x, y = src[i].y, z = src[i].z;
        dst[i].x = static_cast<float>(x * m00 + y * m10 + z * m20 + tx);
        dst[i].y = static_cast<float>(x * m01 + y * m11 + z * m21 + ty);
        dst[i].z = static_cast<float>(x * m02 + y * m12 + z * m22 + tz);
    }
    return dst;
}

Vec* VtxNormal(Vec* out, const Vec* p0, const Vec* p1, const Vec* p2) {
    if (!out || !p0 || !p1 || !p2) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    // Both edges in double, so the cross product is rounded once per component.
    double ax = static_cast<double>(p1->x) - p0->x;
    double ay = static_cast<double>(p1->y) - p0->y;
    double az = static_cast<double>(p1->z) - p0->z;
    double bx = static_cast<double>(p2->x) - p1->x;
    double by = static_cast<double>(p2->y) - p1->y;
    double bz = static_cast<double>(p2->z) - p1->z;
    out->x = static_cast<float>(ay * bz - az * by);
    out->y = static_cast<float>(az * bx - ax * bz);
    out->z = static_cast<float>(ax * by - ay * bx);
    return out;
}
