#define REPORT_SOURCE "MOSAR/src/Vtx"
#include "MOSAR/src/Vtx.h"

#include "PLINT/src/Report.h"

Vec* VtxTransform(Vec* dst, const Mat* m, const Vec* src, int32_t count) {
    if (!dst || !m || !src) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    const float* e = m->m;
    for (int32_t i = 0; i < count; ++i) {
        // Read the whole source point first: dst may be src.
        double x = src[i].x, y = src[i].y, z = src[i].z;
        dst[i].x = static_cast<float>(x * e[0] + y * e[3] + z * e[6] + e[9]);
        dst[i].y = static_cast<float>(x * e[1] + y * e[4] + z * e[7] + e[10]);
        dst[i].z = static_cast<float>(x * e[2] + y * e[5] + z * e[8] + e[11]);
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
