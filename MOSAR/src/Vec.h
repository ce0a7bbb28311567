// Vec: three 32-bit floats x, y, z — points, directions and velocities alike.
// Also the rounding conversion FloatToInt that the renderer uses in its inner loops.
//
// Formulas are evaluated in double and rounded once when stored as float.
// VecAdd, VecDot and VecCross check nothing (inner loops; callers pass valid pointers);
// the others report "Invalid Parameters" (source MOSAR/src/Vec) on a null pointer and
// return null without writing anything.
#pragma once

#include <cstdint>

struct Vec {
    float x, y, z;
};

struct Mat;

// Prepares the constant of FloatToInt. Calling it again changes nothing.
void MathInit();

// Nearest integer, ties to even (1.5 x 2^52 added in double; low 32 bits of the sum).
// Exact for |x| < 2^31, beyond that the low 32 bits of the rounded value.
int32_t FloatToInt(double x);

// Divides v by its length; a zero vector stays as it is.
Vec* VecNormalise(Vec* v);
// dst = a + b; dst may be a or b.
Vec* VecAdd(Vec* dst, const Vec* a, const Vec* b);
float VecDot(const Vec* a, const Vec* b);
// dst = a x b; dst must differ from a and b.
Vec* VecCross(Vec* dst, const Vec* a, const Vec* b);
// dst[i] = src[i] times the linear part of m (translation ignored); dst may be src.
Vec* VecTransform(Vec* dst, const Mat* m, const Vec* src, int32_t count);
