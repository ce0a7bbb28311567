// Builds, multiplies and inverts affine transforms held as twelve floats. The builders clear the
// matrix and then write the elements that differ from zero, while both products share one routine.
// Elements are read as doubles and written as floats, so a sum of products is rounded once, when
// it is stored. The fourth column (0, 0, 0, 1) is implied and shows only in how the translation
// row is worked out.
#define REPORT_SOURCE "MOSAR/src/Mat"
#include "MOSAR/src/Mat.h"

#include <cmath>
#include <cstring>

#include "PLINT/src/Report.h"

namespace {

// Element (row, column) of the 4 x 3 storage.
inline float& At(Mat* m, int row, int column) { return m->m[row * 3 + column]; }
inline double At(const Mat* m, int row, int column) { return m->m[row * 3 + column]; }

void Clear(Mat* m) { std::memset(m->m, 0, sizeof m->m); }

// Writes every element as soon as it is formed, so dst must not share storage with a
// or b; MatConcat goes through a temporary for that reason.
void Multiply(Mat* dst, const Mat* a, const Mat* b) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            At(dst, r, c) = static_cast<float>(
                At(a, r, 0) * At(b, 0, c) + At(a, r, 1) * At(b, 1, c) + At(a, r, 2) * At(b, 2, c));
    // The implied 1 in a's last row brings in b's own translation. Moving by (1, 0, 0) and then
    // scaling by 2 gives 1 * 2 + 0 = 2 in x.
    for (int c = 0; c < 3; ++c)
        At(dst, 3, c) = static_cast<float>(At(a, 3, 0) * At(b, 0, c) + At(a, 3, 1) * At(b, 1, c) +
                                           At(a, 3, 2) * At(b, 2, c) + At(b, 3, c));
}

}  // namespace

Mat* MatIdentity(Mat* m) {
    if (!m) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    Clear(m);
    At(m, 0, 0) = At(m, 1, 1) = At(m, 2, 2) = 1.0f;
    return m;
}

Mat* MatTranslate(Mat* m, float x, float y, float z) {
    if (!m) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    Clear(m);
    At(m, 0, 0) = At(m, 1, 1) = At(m, 2, 2) = 1.0f;
    At(m, 3, 0) = x;
    At(m, 3, 1) = y;
    At(m, 3, 2) = z;
    return m;
}

Mat* MatScale(Mat* m, float sx, float sy, float sz) {
    if (!m) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    Clear(m);
    At(m, 0, 0) = sx;
    At(m, 1, 1) = sy;
    At(m, 2, 2) = sz;
    return m;
}

Mat* MatRotateX(Mat* m, float a) {
    if (!m) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    float s = static_cast<float>(std::sin(static_cast<double>(a)));
    float c = static_cast<float>(std::cos(static_cast<double>(a)));
    Clear(m);
    At(m, 0, 0) = 1.0f;
    At(m, 1, 1) = c;
    // Row 1 is where y goes: at a quarter turn s is 1, so +y lands on +z.
    At(m, 1, 2) = s;
    At(m, 2, 1) = -s;
    At(m, 2, 2) = c;
    return m;
}

Mat* MatRotateY(Mat* m, float a) {
    if (!m) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    float s = static_cast<float>(std::sin(static_cast<double>(a)));
    float c = static_cast<float>(std::cos(static_cast<double>(a)));
    Clear(m);
    At(m, 1, 1) = 1.0f;
    At(m, 0, 0) = c;
    // The minus sits above the diagonal here, unlike X and Z, because a positive turn about y
    // takes +x towards -z.
    At(m, 0, 2) = -s;
    At(m, 2, 0) = s;
    At(m, 2, 2) = c;
    return m;
}

Mat* MatRotateZ(Mat* m, float a) {
    if (!m) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    float s = static_cast<float>(std::sin(static_cast<double>(a)));
    float c = static_cast<float>(std::cos(static_cast<double>(a)));
    Clear(m);
    At(m, 2, 2) = 1.0f;
    At(m, 0, 0) = c;
    At(m, 0, 1) = s;
    At(m, 1, 0) = -s;
    At(m, 1, 1) = c;
    return m;
}

Mat* MatMultiply(Mat* dst, const Mat* a, const Mat* b) {
    if (!dst || !a || !b) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    Multiply(dst, a, b);
    return dst;
}

Mat* MatConcat(Mat* a, const Mat* b) {
    if (!a || !b) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    Mat product;
    Multiply(&product, a, b);
    *a = product;
    return a;
}

Mat* MatInvert(Mat* dst, const Mat* src) {
    if (!dst || !src) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    double tx = At(src, 3, 0), ty = At(src, 3, 1), tz = At(src, 3, 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) At(dst, r, c) = src->m[c * 3 + r];
    // Minus the dot product of the translation with each source row. For a quarter turn about z
    // and a shift of (5, 0, 0), rows 0 and 1 are about (0, 1, 0) and (-1, 0, 0), giving (0, 5, 0).
    // This reads src after dst's rotation is written, so shared storage would mix old and new
    // elements.
    for (int r = 0; r < 3; ++r)
        At(dst, 3, r) =
            static_cast<float>(-(tx * At(src, r, 0) + ty * At(src, r, 1) + tz * At(src, r, 2)));
    return dst;
}
