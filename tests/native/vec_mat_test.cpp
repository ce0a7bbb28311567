// Vectors, affine matrices, vertex transforms and the rounding conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Vec.h"
#include "MOSAR/src/Vtx.h"
#include "tests/support/ReportLines.h"

namespace {

// Exercises the maths routines on small hand-checked inputs. Results fixed to the last bit are
// compared exactly or with memcmp, those that gather rounding error within a tolerance. A Mat
// holds twelve floats, four rows of three with the translation in the last row, and a point is a
// row vector multiplied from the left, so in a product the left matrix acts first. The routines
// return their destination pointer, which lets the tests nest calls, and return null after one
// report when an argument is null. Tests of FloatToInt call MathInit first.
constexpr float kHalfPi = 1.57079632679489661923f;
// Needed even for quarter turns: kHalfPi as a float is slightly above the true value, so its
// cosine is about -4.4e-8 and not 0.
constexpr float kTolerance = 1e-6f;

// Moves one point, translation included, through the array function with a count of 1.
Vec Transformed(const Mat& m, Vec p) {
    Vec out;
    VtxTransform(&out, &m, &p, 1);
    return out;
}

// A tolerance of 0 asks for equal values, though it still lets -0 pass for 0, unlike the memcmp
// checks.
void ExpectNear(const Vec& got, const Vec& want, float tolerance = kTolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// A placement like the saver builds: scale-free rotations and a translation.
Mat Placement() {
    // step is scratch space: each rotation is built in it and consumed by MatConcat before the
    // next one overwrites it.
    Mat m, step;
    // The translation comes first, so the rotations after it also turn the offset, and the last
    // row of the result is no longer (1.5, -2, 7.25).
    MatTranslate(&m, 1.5f, -2.0f, 7.25f);
    MatConcat(&m, MatRotateX(&step, 0.7f));
    MatConcat(&m, MatRotateY(&step, -1.2f));
    MatConcat(&m, MatRotateZ(&step, 2.9f));
    return m;
}

}  // namespace

TEST(FloatToInt, RoundsToNearestWithTiesToEven) {
    MathInit();
    struct Case {
        double x;
        int32_t want;
    };
    // Ties go to the even neighbour, so 1.5 and 2.5 both give 2. The value 0.49999999999999994 is
    // the double just below 0.5: adding 0.5 and truncating would wrongly give 1, as the sum itself
    // rounds up to 1.
    const Case cases[] = {
        {0.0, 0},
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.4, 0},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {-2.6, -3},
        {254.99, 255},
        {0.49999999999999994, 0},
        {2147483647.0, 2147483647},
        {-2147483648.0, INT32_MIN},
        {1e6 + 0.5, 1000000},
        {-1e6 - 0.5, -1000000},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToInt(c.x), c.want) << "x = " << c.x;
}

TEST(FloatToInt, KeepsTheLowWordBeyondTheSignedRange) {
    MathInit();
    MathInit();                                        // a second call changes nothing
    // Results wrap modulo 2^32: the value is rounded to a wide integer and its low 32 bits are
    // read as signed. So 2^31 becomes INT32_MIN, and one below -(2^31) becomes INT32_MAX. A plain
    // cast to int32_t would be undefined for these inputs.
    EXPECT_EQ(FloatToInt(2147483648.0), INT32_MIN);    // 2^31
    EXPECT_EQ(FloatToInt(4294967296.0 + 5.0), 5);      // 2^32 + 5
    EXPECT_EQ(FloatToInt(4294967296.0 * 3 + 2.5), 2);  // ties to even there too
    EXPECT_EQ(FloatToInt(-2147483649.0), INT32_MAX);   // -(2^31) - 1
    EXPECT_EQ(FloatToInt(-4294967296.0 - 7.0), -7);
}

TEST(Vec, NormaliseAddDotCross) {
    Vec zero = {0, 0, 0};
    // A zero vector has no direction; it must come back unchanged and not as NaN from a division
    // by its length.
    EXPECT_EQ(VecNormalise(&zero), &zero);
    ExpectNear(zero, {0, 0, 0}, 0);

    Vec v = {3, 0, 4};
    EXPECT_EQ(VecNormalise(&v), &v);
    // The length is exactly 5, so 3/5 and 4/5 are expected to the last bit.
    EXPECT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.8f);

    Vec a = {1, 2, 3}, b = {-4, 0.5f, 2};
    Vec sum;
    EXPECT_EQ(VecAdd(&sum, &a, &b), &sum);
    ExpectNear(sum, {-3, 2.5f, 5}, 0);
    EXPECT_EQ(VecAdd(&a, &a, &b), &a);  // in place
    ExpectNear(a, {-3, 2.5f, 5}, 0);

    // A fresh copy of the first vector, because the in-place sum has just overwritten a; b is
    // still as it was.
    Vec p = {1, 2, 3};
    EXPECT_EQ(VecDot(&p, &b), -4.0f + 1.0f + 6.0f);

    Vec x = {1, 0, 0}, y = {0, 1, 0}, cross;
    EXPECT_EQ(VecCross(&cross, &x, &y), &cross);
    ExpectNear(cross, {0, 0, 1}, 0);
    // Swapping the operands flips the sign, so argument order is part of the contract.
    VecCross(&cross, &y, &x);
    ExpectNear(cross, {0, 0, -1}, 0);
    VecCross(&cross, &p, &b);  // (2*2 - 3*0.5, 3*-4 - 1*2, 1*0.5 - 2*-4)
    ExpectNear(cross, {2.5f, -14, 8.5f}, 0);
}

TEST(Vec, DotIsRoundedOnceFromDouble) {
    // In float arithmetic 1e8 + 1 - 1e8 loses the 1; evaluated in double it survives.
    Vec a = {1e8f, 1, -1e8f}, b = {1, 1, 1};
    // Floats near 1e8 are 8 apart, while a double holds 100000001 exactly. Keeping the running sum
    // in float would give 0 here.
    EXPECT_EQ(VecDot(&a, &b), 1.0f);
}

TEST(Mat, ElementaryMatricesFillAllTwelveElements) {
    Mat m;
    std::memset(&m, 0x7F, sizeof m);  // stale contents must be overwritten
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(MatIdentity(&m), &m);
    // Compares bits, so a -0 where 0 is expected fails as well.
    EXPECT_EQ(std::memcmp(m.m, identity, sizeof identity), 0);

    std::memset(&m, 0x7F, sizeof m);
    const float translate[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6};
    EXPECT_EQ(MatTranslate(&m, 4, 5, 6), &m);
    EXPECT_EQ(std::memcmp(m.m, translate, sizeof translate), 0);

    std::memset(&m, 0x7F, sizeof m);
    const float scale[12] = {2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(MatScale(&m, 2, 3, 4), &m);
    EXPECT_EQ(std::memcmp(m.m, scale, sizeof scale), 0);

    const float a = 0.3f;
    // Sine and cosine are taken in double and rounded once to float. The matrix functions must
    // match these bits, so a switch to single-precision sine could break the test.
    const float s = static_cast<float>(std::sin(double{a})),
                c = static_cast<float>(std::cos(double{a}));
    // The signs are those of row vectors: the second row (0, c, s) is where the y axis goes.
    // Column-vector textbooks show the transpose.
    const float rx[12] = {1, 0, 0, 0, c, s, 0, -s, c, 0, 0, 0};
    const float ry[12] = {c, 0, -s, 0, 1, 0, s, 0, c, 0, 0, 0};
    const float rz[12] = {c, s, 0, -s, c, 0, 0, 0, 1, 0, 0, 0};
    // Refilled before each call, or elements left by the previous matrix could hide one that was
    // not written.
    std::memset(&m, 0x7F, sizeof m);
    EXPECT_EQ(MatRotateX(&m, a), &m);
    EXPECT_EQ(std::memcmp(m.m, rx, sizeof rx), 0);
    std::memset(&m, 0x7F, sizeof m);
    EXPECT_EQ(MatRotateY(&m, a), &m);
    EXPECT_EQ(std::memcmp(m.m, ry, sizeof ry), 0);
    std::memset(&m, 0x7F, sizeof m);
    EXPECT_EQ(MatRotateZ(&m, a), &m);
    EXPECT_EQ(std::memcmp(m.m, rz, sizeof rz), 0);
}

TEST(Mat, RotationsAreRightHanded) {
    Mat m;
    // Each quarter turn takes one axis to the next: x to y about Z, y to z about X, z to x about
    // Y.
    ExpectNear(Transformed(*MatRotateZ(&m, kHalfPi), {1, 0, 0}), {0, 1, 0});
    ExpectNear(Transformed(*MatRotateX(&m, kHalfPi), {0, 1, 0}), {0, 0, 1});
    ExpectNear(Transformed(*MatRotateY(&m, kHalfPi), {0, 0, 1}), {1, 0, 0});
}

TEST(Mat, ConcatAppliesTheLeftMatrixFirst) {
    Mat m, rotation;
    MatTranslate(&m, 1, 2, 3);
    EXPECT_EQ(MatConcat(&m, MatRotateZ(&rotation, kHalfPi)), &m);
    // The origin first moves to (1, 2, 3), and the quarter turn about Z then takes (x, y) to (-y,
    // x), giving (-2, 1, 3). With the order reversed the answer would be (1, 2, 3).
    ExpectNear(Transformed(m, {0, 0, 0}), {-2, 1, 3});

    // The same product through MatMultiply into a third matrix.
    Mat t, product;
    MatTranslate(&t, 1, 2, 3);
    EXPECT_EQ(MatMultiply(&product, &t, &rotation), &product);
    EXPECT_EQ(std::memcmp(product.m, m.m, sizeof m.m), 0);
}

TEST(Mat, ConcatWithItselfSquares) {
    const Mat m = Placement();
    Mat square;
    MatMultiply(&square, &m, &m);  // into a third matrix: the reference
    Mat self = m;
    // Destination and both operands are one object here, so the product must not read elements it
    // has already replaced.
    EXPECT_EQ(MatConcat(&self, &self), &self);
    EXPECT_EQ(std::memcmp(self.m, square.m, sizeof square.m), 0);

    // And as a transform: the point moved twice by m.
    const Vec p = {0.25f, -3, 2};
    // Wider tolerance: one pass through the squared matrix and two passes through m round at
    // different points.
    ExpectNear(Transformed(self, p), Transformed(m, Transformed(m, p)), 1e-4f);
}

TEST(Mat, ProductTermsFollowTheRowVectorConvention) {
    // Every element distinct, so a swapped index shows.
    Mat a, b, product;
    for (int i = 0; i < 12; ++i) {
        // a counts from 1 to 12 and b runs from -7 to 15 in steps of 2.
        a.m[i] = static_cast<float>(i + 1);
        b.m[i] = static_cast<float>(2 * i - 7);
    }
    MatMultiply(&product, &a, &b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            double want = 0;
            // Summed in double and rounded once at the comparison, which the product has to match
            // exactly.
            for (int k = 0; k < 3; ++k) want += double{a.m[r * 3 + k]} * b.m[k * 3 + c];
            // The unstored fourth column is (0, 0, 0, 1), so only the last row picks up b's
            // translation. Element 9, for example, is 10*-7 + 11*-1 + 12*5 + 11 = -10.
            if (r == 3) want += b.m[9 + c];
            EXPECT_EQ(product.m[r * 3 + c], static_cast<float>(want)) << r << "," << c;
        }
}

TEST(Mat, InvertUndoesARigidPlacement) {
    const Mat m = Placement();
    Mat inverse;
    EXPECT_EQ(MatInvert(&inverse, &m), &inverse);
    Mat both = m;
    // Applies the placement and then its inverse, which should give the identity. Only rotation
    // and translation are involved; the test promises nothing about scaled matrices.
    MatConcat(&both, &inverse);
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(both.m[i], identity[i], 1e-5f) << i;
    const Vec p = {3, -1, 0.5f};
    ExpectNear(Transformed(inverse, Transformed(m, p)), p, 1e-5f);
}

TEST(Transform, VectorsIgnoreTranslationAndPointsDoNot) {
    Mat m;
    MatTranslate(&m, 5, 5, 5);
    Vec direction = {1, 0, 0}, point = {1, 0, 0}, out;
    // A direction uses just the three rotation rows and stays (1, 0, 0); the point below also gets
    // the last row added and becomes 1 + 5 = 6 in x.
    EXPECT_EQ(VecTransform(&out, &m, &direction, 1), &out);
    ExpectNear(out, {1, 0, 0}, 0);
    EXPECT_EQ(VtxTransform(&out, &m, &point, 1), &out);
    ExpectNear(out, {6, 5, 5}, 0);
}

TEST(Transform, InPlaceAndEmptyCounts) {
    const Mat m = Placement();
    const Vec source[3] = {{1, 2, 3}, {-4, 0, 0.5f}, {0, 0, 0}};
    using Fn = Vec* (*)(Vec*, const Mat*, const Vec*, int32_t);
    // Both functions have the same signature, so one loop holds them to the same rules.
    for (Fn fn : {static_cast<Fn>(VecTransform), static_cast<Fn>(VtxTransform)}) {
        Vec separate[3];
        fn(separate, &m, source, 3);
        Vec inPlace[3] = {source[0], source[1], source[2]};
        // Source and destination are the same array: each vector must be read whole before any
        // part of it is written.
        EXPECT_EQ(fn(inPlace, &m, inPlace, 3), inPlace);
        EXPECT_EQ(std::memcmp(inPlace, separate, sizeof separate), 0);

        Vec untouched[1] = {{9, 9, 9}};
        // Counts of zero or less write nothing and still return the destination. INT32_MIN would
        // expose a loop that negates the count or counts down to exactly zero.
        for (int32_t count : {0, -1, INT32_MIN}) {
            EXPECT_EQ(fn(untouched, &m, source, count), untouched);
            ExpectNear(untouched[0], {9, 9, 9}, 0);
        }
    }
}

TEST(Transform, NormalIsTheUnnormalisedEdgeCross) {
    const Vec o = {0, 0, 0}, x = {1, 0, 0}, y = {0, 1, 0};
    Vec n;
    EXPECT_EQ(VtxNormal(&n, &o, &x, &y), &n);
    ExpectNear(n, {0, 0, 1}, 0);
    // Swapping the last two points reverses the winding and with it the normal.
    VtxNormal(&n, &o, &y, &x);
    ExpectNear(n, {0, 0, -1}, 0);
    // Length twice the area: a right triangle with legs 3 and 4 has area 6.
    const Vec a = {1, 1, 1}, b = {4, 1, 1}, c = {4, 5, 1};
    // The edges from a are (3, 0, 0) and (3, 4, 0); their cross product is (0, 0, 12). Callers
    // needing a unit normal have to normalise it.
    VtxNormal(&n, &a, &b, &c);
    ExpectNear(n, {0, 0, 12}, 0);
}

TEST(Maths, NullPointersReportInvalidParametersOnce) {
    Mat m;
    MatIdentity(&m);
    Vec v = {1, 2, 3};
    struct Case {
        const char* name;
        const char* source;
        // Returns const void* so that functions returning Mat* and Vec* fit in one table.
        std::function<const void*()> call;
    };
    // The lambdas capture m and v by reference, so a stray write through a valid argument reaches
    // the objects compared at the end.
    const std::vector<Case> cases = {
        {"MatIdentity", "MOSAR/src/Mat", [] { return MatIdentity(nullptr); }},
        {"MatTranslate", "MOSAR/src/Mat", [] { return MatTranslate(nullptr, 1, 2, 3); }},
        {"MatScale", "MOSAR/src/Mat", [] { return MatScale(nullptr, 1, 2, 3); }},
        {"MatRotateX", "MOSAR/src/Mat", [] { return MatRotateX(nullptr, 1); }},
        {"MatRotateY", "MOSAR/src/Mat", [] { return MatRotateY(nullptr, 1); }},
        {"MatRotateZ", "MOSAR/src/Mat", [] { return MatRotateZ(nullptr, 1); }},
        {"MatMultiply dst", "MOSAR/src/Mat", [&] { return MatMultiply(nullptr, &m, &m); }},
        {"MatMultiply a", "MOSAR/src/Mat", [&] { return MatMultiply(&m, nullptr, &m); }},
        {"MatMultiply b", "MOSAR/src/Mat", [&] { return MatMultiply(&m, &m, nullptr); }},
        {"MatConcat a", "MOSAR/src/Mat", [&] { return MatConcat(nullptr, &m); }},
        {"MatConcat b", "MOSAR/src/Mat", [&] { return MatConcat(&m, nullptr); }},
        {"MatInvert dst", "MOSAR/src/Mat", [&] { return MatInvert(nullptr, &m); }},
        {"MatInvert src", "MOSAR/src/Mat", [&] { return MatInvert(&m, nullptr); }},
        {"VecNormalise", "MOSAR/src/Vec", [] { return VecNormalise(nullptr); }},
        {"VecTransform dst", "MOSAR/src/Vec", [&] { return VecTransform(nullptr, &m, &v, 1); }},
        {"VecTransform m", "MOSAR/src/Vec", [&] { return VecTransform(&v, nullptr, &v, 1); }},
        {"VecTransform src", "MOSAR/src/Vec", [&] { return VecTransform(&v, &m, nullptr, 1); }},
        {"VtxTransform dst", "MOSAR/src/Vtx", [&] { return VtxTransform(nullptr, &m, &v, 1); }},
        {"VtxTransform m", "MOSAR/src/Vtx", [&] { return VtxTransform(&v, nullptr, &v, 1); }},
        {"VtxTransform src", "MOSAR/src/Vtx", [&] { return VtxTransform(&v, &m, nullptr, 1); }},
        {"VtxNormal out", "MOSAR/src/Vtx", [&] { return VtxNormal(nullptr, &v, &v, &v); }},
        {"VtxNormal p0", "MOSAR/src/Vtx", [&] { return VtxNormal(&v, nullptr, &v, &v); }},
        {"VtxNormal p1", "MOSAR/src/Vtx", [&] { return VtxNormal(&v, &v, nullptr, &v); }},
        {"VtxNormal p2", "MOSAR/src/Vtx", [&] { return VtxNormal(&v, &v, &v, nullptr); }},
    };
    const Mat before = m;
    const Vec vBefore = v;
    for (const Case& c : cases) {
        // A new collector for each case, so one case's report cannot count towards the next.
        ReportLines reports;
        EXPECT_EQ(c.call(), nullptr) << c.name;
        // Exactly one line is allowed: a function that reported and then passed the null on to
        // another checking function would give two.
        EXPECT_EQ(reports.Lines(),
                  std::vector<std::string>{std::string(c.source) + " : Invalid Parameters"})
            << c.name;
        EXPECT_TRUE(reports.Warned().empty()) << c.name;
        // The check must come before the first write: even where the destination is valid and only
        // a source is null, it stays untouched.
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << c.name;
        EXPECT_EQ(std::memcmp(&v, &vBefore, sizeof v), 0) << c.name;
    }
}
