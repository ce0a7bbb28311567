// Mat: an affine transform of twelve 32-bit floats, 4 rows of 3, stored row after row:
//   [0..2] row 0 (where x goes), [3..5] row 1, [6..8] row 2, [9..11] translation.
// Points are row vectors multiplied from the left (p' = p * M); A*B applies A first.
// Angles in radians, rotations right-handed. Every operation reports "Invalid
// Parameters" (source MOSAR/src/Mat) on a null pointer and returns null untouched.
#pragma once

struct Mat {
    float m[12];
};

Mat* MatIdentity(Mat* m);
Mat* MatTranslate(Mat* m, float x, float y, float z);
Mat* MatScale(Mat* m, float sx, float sy, float sz);
Mat* MatRotateX(Mat* m, float a);
Mat* MatRotateY(Mat* m, float a);
Mat* MatRotateZ(Mat* m, float a);
// dst = a * b, written element by element: dst must be distinct from a and b.
Mat* MatMultiply(Mat* dst, const Mat* a, const Mat* b);
// a = a * b through a temporary, so b may be a itself.
Mat* MatConcat(Mat* a, const Mat* b);
// Rigid inverse (transpose and -t*R^T), valid for rotations plus translation;
// dst must be distinct from src.
Mat* MatInvert(Mat* dst, const Mat* src);
