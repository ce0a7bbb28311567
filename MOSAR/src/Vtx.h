// Vtx: operations on vertex positions (Vec). Reports name MOSAR/src/Vtx.
#pragma once

#include <cstdint>

#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Vec.h"

// dst[i] = src[i] * m with the translation row: full point transform; dst may be src.
// A count of 0 or less transforms nothing.
Vec* VtxTransform(Vec* dst, const Mat* m, const Vec* src, int32_t count);
// out = (p1 - p0) x (p2 - p1), not normalised (length = twice the triangle's area).
Vec* VtxNormal(Vec* out, const Vec* p0, const Vec* p1, const Vec* p2);
