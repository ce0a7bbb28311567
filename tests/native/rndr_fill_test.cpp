// The triangle fillers and the line drawer, driven directly: snapping to pixels, the
// edge walk and its left/right tables, spans that stop before the right entry and never
// fill the bottom line, the strict depth test, the per-pixel formulas, and the coverage
// of a quad split in two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MOSAR/src/Light.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/Rndr.h"
#include "tests/native/support/RndrFixture.h"

namespace {

using rndrtest::kBackground;
using rndrtest::Log;
using rndrtest::PixelAt;
using PixelSet = std::set<std::pair<int32_t, int32_t>>;

struct Point {
    float x, y, z;
};

class RndrFill : public rndrtest::RndrFixture {
protected:
    void SetUp() override {
        RndrFixture::SetUp();
        target = UseTarget(64, 64);
    }

    // Corners V0, V1, V2 as view vertices 0, 1, 2 (and vertex shades 0, 1, 2).
    static ModelFace Face(Point a, Point b, Point c, int32_t sa = 0, int32_t sb = 0,
                          int32_t sc = 0) {
        Vec* view = RndrGetViewVertices();
        view[0] = {a.x, a.y, a.z};
        view[1] = {b.x, b.y, b.z};
        view[2] = {c.x, c.y, c.z};
        int32_t* shades = const_cast<int32_t*>(RndrGetInfo().vertexShades);
        shades[0] = sa;
        shades[1] = sb;
        shades[2] = sc;
        ModelFace face = {};
        for (int i = 0; i < 3; ++i) face.v[i] = face.n[i] = i;
        face.colour = 0xC89664;  // blue 100, green 150, red 200
        return face;
    }

    PixelSet Drawn() const {
        PixelSet drawn;
        for (auto& p : Written(target)) drawn.insert(p);
        return drawn;
    }

    float DepthAt(int32_t x, int32_t y) const {
        return RndrGetInfo().depthBuffer[y * target->width + x];
    }

    // An 8 x 8 texture whose texel (column c, line l) is blue 10 + 20c, green 10 + 20l,
    // red 7: every texel tells where it came from.
    Bitmap* GridTexture() {
        Bitmap* texture = MakeBitmap(8, 8);
        for (int32_t l = 0; l < 8; ++l)
            for (int32_t c = 0; c < 8; ++c) {
                uint8_t* p = texture->lines[l] + 3 * c;
                p[0] = static_cast<uint8_t>(10 + 20 * c);
                p[1] = static_cast<uint8_t>(10 + 20 * l);
                p[2] = 7;
            }
        return texture;
    }

    // The right triangle (10,10), (10,17), (17,17) with texel coordinates one texel per
    // pixel: pixel (x, y) samples texel (x - 10, y - 10).
    ModelFace TexturedFace(Bitmap* texture) {
        ModelFace face = Face({10, 10, 0}, {10, 17, 0}, {17, 17, 0});
        face.texture = texture;
        const int32_t uv[3][2] = {{0, 0}, {0, 7 * 4096}, {7 * 4096, 7 * 4096}};
        for (int i = 0; i < 3; ++i) {
            face.uv[i][0] = uv[i][0];
            face.uv[i][1] = uv[i][1];
        }
        return face;
    }

    Bitmap* target = nullptr;
};

// The fillers side by side, for tables of cases that hold for every one of them.
struct Filler {
    const char* name;
    bool textured;
    std::function<void(const ModelFace*)> draw;
};

std::vector<Filler> DepthBufferedFillers() {
    return {
        {"flat", false, [](const ModelFace* f) { RndrDrawTriFlat(f, 0x0000FF); }},
        {"flat lit", false, [](const ModelFace* f) { RndrDrawTriFlatLit(f, 100); }},
        {"textured", true, [](const ModelFace* f) { RndrDrawTriTextured(f); }},
        {"textured lit", true, [](const ModelFace* f) { RndrDrawTriTexturedLit(f, 100); }},
        {"gouraud", false, [](const ModelFace* f) { RndrDrawTriGouraud(f); }},
        {"gouraud textured", true, [](const ModelFace* f) { RndrDrawTriGouraudTextured(f); }},
    };
}

PixelSet Rows(std::initializer_list<std::pair<int32_t, std::pair<int32_t, int32_t>>> rows) {
    PixelSet set;
    for (const auto& row : rows)
        for (int32_t x = row.second.first; x <= row.second.second; ++x) set.insert({x, row.first});
    return set;
}

TEST_F(RndrFill, SnapRoundsHalvesToEvenAndSkipsFacesWithAVertexOffTheTarget) {
    target = UseTarget(200, 50);
    struct Case {
        float x, y;
        bool accepted;
        int32_t sx, sy;
    } cases[] = {
        {199.5f, 20, false, 0, 0},  // 200: one past the last column
        {199.6f, 20, false, 0, 0},  {199.4f, 20, true, 199, 20}, {198.5f, 20, true, 198, 20},
        {-0.5f, 20, true, 0, 20},   {-0.6f, 20, false, 0, 0},    {0.5f, 20, true, 0, 20},
        {100, 49.5f, false, 0, 0},  {100, 48.5f, true, 100, 48}, {100, -0.5f, true, 100, 0},
        {100, -0.51f, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The tested vertex in each of the three corners.
        for (int corner = 0; corner < 3; ++corner) {
            SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << " as V" << corner);
            Point p[3] = {{150, 5, 0}, {150, 45, 0}, {190, 45, 0}};
            p[corner] = {c.x, c.y, 0};
            ModelFace face = Face(p[0], p[1], p[2]);
            int32_t x[3] = {-1, -1, -1}, y[3] = {-1, -1, -1};
            EXPECT_EQ(RndrSnapTri(&face, &x[0], &y[0], &x[1], &y[1], &x[2], &y[2]), c.accepted);
            if (c.accepted) {
                EXPECT_EQ(x[corner], c.sx);
                EXPECT_EQ(y[corner], c.sy);
            } else {
                rndrtest::FillBitmap(target, kBackground);
                RndrDrawTriFlat(&face, 0xFFFFFF);
                RndrDrawTriWire(&face, 0xFFFFFF);
                EXPECT_TRUE(Drawn().empty());
            }
        }
    }
}

TEST_F(RndrFill, TrianglesOnOneOrTwoLines) {
    // Two lines: only the top one is filled, up to where the long edge leaves it.
    ModelFace twoLines = Face({10, 10, 0}, {10, 11, 0}, {20, 11, 0});
    RndrDrawTriFlat(&twoLines, 0xFFFFFF);
    EXPECT_EQ(Drawn(), Rows({{10, {10, 14}}}));

    rndrtest::FillBitmap(target, kBackground);
    RndrClearDepth(0, 0, 64, 64);
    ModelFace oneLine = Face({10, 10, 0}, {15, 10, 0}, {20, 10, 0});
    for (const Filler& filler : DepthBufferedFillers()) {
        if (!filler.textured) filler.draw(&oneLine);
    }
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(RndrFill, SpansStopBeforeTheRightEntryAndSkipTheBottomLine) {
    // Left edge x = 10, right edge the diagonal x = line: line 10 + i covers 10 .. 9 + i.
    ModelFace face = Face({10, 10, 0}, {10, 20, 0}, {20, 20, 0});
    RndrDrawTriFlat(&face, 0xFFFFFF);
    PixelSet expected;
    for (int32_t i = 1; i < 10; ++i)
        for (int32_t x = 10; x < 10 + i; ++x) expected.insert({x, 10 + i});
    EXPECT_EQ(Drawn(), expected);
}

// Over many front-facing triangles: nothing on the bottom line, nothing at or right of
// the rightmost vertex, nothing left of the leftmost.
TEST_F(RndrFill, FilledPixelsStayInsideTheTopAndLeftOfTheBounds) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(0.0f, 63.0f);
    int32_t filled = 0;
    for (int trial = 0; trial < 500; ++trial) {
        Point p[3];
        for (Point& q : p) q = {coordinate(random), coordinate(random), 0};
        ModelFace face = Face(p[0], p[1], p[2]);
        int32_t x[3], y[3];
        ASSERT_TRUE(RndrSnapTri(&face, &x[0], &y[0], &x[1], &y[1], &x[2], &y[2]));
        rndrtest::FillBitmap(target, kBackground);
        RndrClearDepth(0, 0, 64, 64);
        RndrDrawTriFlat(&face, 0xFFFFFF);
        const int32_t left = std::min({x[0], x[1], x[2]});
        const int32_t right = std::max({x[0], x[1], x[2]});
        const int32_t top = std::min({y[0], y[1], y[2]});
        const int32_t bottom = std::max({y[0], y[1], y[2]});
        for (const auto& pixel : Drawn()) {
            ++filled;
            ASSERT_GE(pixel.first, left) << trial;
            ASSERT_LT(pixel.first, right) << trial;
            ASSERT_GE(pixel.second, top) << trial;
            ASSERT_LT(pixel.second, bottom) << trial;
        }
    }
    EXPECT_GT(filled, 0) << "about half the random triangles face the viewer";
}

TEST_F(RndrFill, ReversedWindingIsDrawnOnlyByTheWireframe) {
    Bitmap* texture = GridTexture();
    for (const Filler& filler : DepthBufferedFillers()) {
        SCOPED_TRACE(filler.name);
        ModelFace face = Face({10, 10, 0}, {20, 20, 0}, {10, 20, 0});
        face.texture = texture;  // uv all 0: texel (0, 0)
        filler.draw(&face);
        EXPECT_TRUE(Drawn().empty());
    }
    ModelFace face = Face({10, 10, 0}, {20, 20, 0}, {10, 20, 0});
    RndrDrawTriWire(&face, 0xFFFFFF);
    PixelSet drawn = Drawn();
    EXPECT_FALSE(drawn.empty());
    for (const auto& p : drawn) EXPECT_EQ(PixelAt(target, p.first, p.second), 0xFFFFFFu);
    EXPECT_TRUE(drawn.count({10, 10}) && drawn.count({10, 19}) && drawn.count({19, 19}));
}

// The wireframe draws each edge from its upper end, so the three lines meet without
// their lower ends (those are drawn as the starts of other edges where there are any).
TEST_F(RndrFill, WireframeDrawsEachEdgeFromItsUpperEnd) {
    ModelFace face = Face({10, 10, 0}, {10, 14, 0}, {14, 14, 0});
    RndrDrawTriWire(&face, 0x00FF00);
    PixelSet expected = {{10, 10}, {10, 11}, {10, 12}, {10, 13},  // V0 -> V1
                         {14, 14}, {13, 14}, {12, 14}, {11, 14},  // V2 -> V1 (level edge)
                         {11, 11}, {12, 12}, {13, 13}};           // V0 -> V2, V0 again
    EXPECT_EQ(Drawn(), expected);
    EXPECT_EQ(PixelAt(target, 12, 12), 0x00FF00u);
    EXPECT_EQ(RndrGetInfo().depthBuffer[12 * 64 + 12], FLT_MAX) << "no depth written";
}

TEST_F(RndrFill, DepthTestIsStrictlyLessThan) {
    struct Case {
        const char* name;
        float firstZ, secondZ;
        uint32_t expected;
    } cases[] = {
        {"equal depth keeps the first", 0.5f, 0.5f, 0x0000FF},
        {"nearer second wins", 0.5f, 0.25f, 0x00FF00},
        {"farther second loses", 0.5f, 0.75f, 0x0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rndrtest::FillBitmap(target, kBackground);
        RndrClearDepth(0, 0, 64, 64);
        ModelFace first = Face({10, 10, c.firstZ}, {10, 30, c.firstZ}, {30, 30, c.firstZ});
        RndrDrawTriFlat(&first, 0x0000FF);
        ModelFace second = Face({12, 12, c.secondZ}, {12, 30, c.secondZ}, {30, 30, c.secondZ});
        RndrDrawTriFlat(&second, 0x00FF00);
        EXPECT_EQ(PixelAt(target, 14, 20), c.expected);
        EXPECT_EQ(DepthAt(14, 20), std::min(c.firstZ, c.secondZ));
        EXPECT_EQ(DepthAt(40, 40), FLT_MAX);
    }
}

// Depth follows the edges and spans: with z = x at every corner it is x at every pixel.
TEST_F(RndrFill, DepthIsInterpolatedAlongEdgesAndSpans) {
    ModelFace face = Face({0, 0, 0}, {0, 4, 0}, {8, 4, 8});
    RndrDrawTriFlat(&face, 0xFFFFFF);
    PixelSet drawn = Drawn();
    EXPECT_EQ(drawn, Rows({{0, {0, 0}}, {1, {0, 2}}, {2, {0, 4}}, {3, {0, 6}}}));
    for (const auto& p : drawn) EXPECT_EQ(DepthAt(p.first, p.second), p.first);
}

TEST_F(RndrFill, LinesPlotFromTheStartAndStopBeforeTheEnd) {
    struct Case {
        int32_t dx, dy;
        std::vector<std::pair<int32_t, int32_t>> pixels;  // relative to (10, 10)
    } cases[] = {
        {4, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {-4, 0, {{0, 0}, {-1, 0}, {-2, 0}, {-3, 0}}},
        {0, 0, {}},
        {0, 3, {{0, 0}, {0, 1}, {0, 2}}},
        {3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {3, 6, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {-6, 3, {{0, 0}, {-1, 0}, {-2, 1}, {-3, 1}, {-4, 2}, {-5, 2}}},
        {1, 4, {{0, 0}, {0, 1}, {0, 2}, {1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
        rndrtest::FillBitmap(target, kBackground);
        RndrDrawLine(target->lines[10] + 30, c.dx, c.dy, 0xFF8000);
        PixelSet expected;
        for (const auto& p : c.pixels) expected.insert({10 + p.first, 10 + p.second});
        EXPECT_EQ(Drawn(), expected);
        for (const auto& p : expected) EXPECT_EQ(PixelAt(target, p.first, p.second), 0xFF8000u);
    }
    // Drawn from its start address: (2, 5) to (6, 5) plots x = 2 .. 5 on line 5.
    rndrtest::FillBitmap(target, kBackground);
    RndrDrawLine(target->lines[5] + 3 * 2, 4, 0, 0xFFFFFF);
    EXPECT_EQ(Drawn(), Rows({{5, {2, 5}}}));
}

TEST_F(RndrFill, FlatAndFlatLitColours) {
    struct Case {
        const char* name;
        uint32_t ambient, light;
        int32_t shade;  // -1: unlit flat fill
        uint32_t expected;
    } cases[] = {
        {"flat copies the colour", 0xFFFFFF, 0x7F7F7F, -1, 0xC89664},
        {"lit, shade 0, defaults", 0xFFFFFF, 0x7F7F7F, 0, 0xC79563},  // 199, 149, 99
        // 99 + 63 = 162, 149 + 63 = 212, 199 + 63 = 262 -> 255
        {"lit, shade 128, defaults", 0xFFFFFF, 0x7F7F7F, 128, 0xFFD4A2},
        // saver's light: 200/256 of the colour plus 180/256 of the shade, per channel
        {"lit, shade 255, saver", 0xC8C8C8, 0xB4B4B4, 255, 0xFFFFFF},
        {"lit, shade 10, saver", 0xC8C8C8, 0xB4B4B4, 10, 0xA37C55},  // 156+7, 117+7, 78+7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightSetAmbient(c.ambient);
        LightSetColour(c.light);
        rndrtest::FillBitmap(target, kBackground);
        RndrClearDepth(0, 0, 64, 64);
        ModelFace face = Face({10, 10, 0}, {10, 20, 0}, {20, 20, 0});
        if (c.shade < 0)
            RndrDrawTriFlat(&face, face.colour);
        else
            RndrDrawTriFlatLit(&face, c.shade);
        EXPECT_EQ(PixelAt(target, 11, 15), c.expected);
    }
}

// Pixel (x, y) of TexturedFace samples texel (x - 10, y - 10); the lit fillers pass its
// bytes through the shade tables.
TEST_F(RndrFill, TexturedFillersFetchTheInterpolatedTexel) {
    LightSetAmbient(0xC8C8C8);
    LightSetColour(0xB4B4B4);
    const uint8_t* blue = LightGetBlueTable();
    const uint8_t* green = LightGetGreenTable();
    const uint8_t* red = LightGetRedTable();
    Bitmap* texture = GridTexture();
    auto lit = [&](int32_t x, int32_t y, int32_t s) {
        uint32_t b = blue[(10 + 20 * (x - 10)) * 256 + s];
        uint32_t g = green[(10 + 20 * (y - 10)) * 256 + s];
        uint32_t r = red[7 * 256 + s];
        return b | g << 8 | r << 16;
    };
    struct Case {
        const char* name;
        std::function<void(const ModelFace*)> draw;
        std::function<uint32_t(int32_t, int32_t)> expected;
    } cases[] = {
        {"textured", [](const ModelFace* f) { RndrDrawTriTextured(f); },
         [](int32_t x, int32_t y) {
             return static_cast<uint32_t>(10 + 20 * (x - 10)) |
                    static_cast<uint32_t>(10 + 20 * (y - 10)) << 8 | 7u << 16;
         }},
        {"textured lit", [](const ModelFace* f) { RndrDrawTriTexturedLit(f, 90); },
         [&](int32_t x, int32_t y) { return lit(x, y, 90); }},
        // Every vertex shade 77.5 units: the whole part 77 indexes the tables.
        {"gouraud textured", [](const ModelFace* f) { RndrDrawTriGouraudTextured(f); },
         [&](int32_t x, int32_t y) { return lit(x, y, 77); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rndrtest::FillBitmap(target, kBackground);
        RndrClearDepth(0, 0, 64, 64);
        ModelFace face = TexturedFace(texture);
        const int32_t shade = 77 * 4096 + 2048;
        Face({10, 10, 0}, {10, 17, 0}, {17, 17, 0}, shade, shade, shade);
        c.draw(&face);
        PixelSet drawn = Drawn();
        EXPECT_EQ(drawn.size(), 21u) << "lines 11 to 16, 1 to 6 pixels each";
        for (const auto& p : drawn)
            EXPECT_EQ(PixelAt(target, p.first, p.second), c.expected(p.first, p.second))
                << p.first << ", " << p.second;
    }
}

TEST_F(RndrFill, GouraudColourAddsTheShadedLightToTheAmbientBase) {
    struct Case {
        const char* name;
        uint32_t ambient, light, colour;
        int32_t shade;
        uint32_t expected;
    } cases[] = {
        // Full shade with channel 127 adds floor(0xff000 * 127 / 2^20) = 126, clamped.
        {"full shade, defaults", 0xFFFFFF, 0x7F7F7F, 0xC89664, 0xff000, 0xFFFFE1},
        {"no shade, defaults", 0xFFFFFF, 0x7F7F7F, 0xC89664, 0, 0xC79563},
        // Channels apart: red 64 -> +63, green 0 -> +0, blue 128 -> +127.
        {"full shade, mixed light", 0x808080, 0x400080, 0x204060, 0xff000, 0x4F20AF},
        // Half a unit of shade: 0x800 * 255 >> 20 = 0.
        {"fraction only", 0xFFFFFF, 0xFFFFFF, 0x000000, 0x800, 0x000000},
        {"one unit", 0xFFFFFF, 0xFFFFFF, 0x000000, 0x1000, 0x000000},
        {"five units", 0xFFFFFF, 0xFFFFFF, 0x000000, 0x5000, 0x040404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightSetAmbient(c.ambient);
        LightSetColour(c.light);
        rndrtest::FillBitmap(target, kBackground);
        RndrClearDepth(0, 0, 64, 64);
        ModelFace face = Face({10, 10, 0}, {10, 20, 0}, {20, 20, 0}, c.shade, c.shade, c.shade);
        face.colour = c.colour;
        RndrDrawTriGouraud(&face);
        EXPECT_EQ(PixelAt(target, 11, 15), c.expected);
    }
}

// Shade 0 on the left, 128 units at x = 8: the shade is 16 units per pixel exactly, and
// a black surface shows floor(16x * 127 / 256) in every byte.
TEST_F(RndrFill, GouraudShadeIsInterpolatedAcrossTheTriangle) {
    const int32_t right = 128 * 4096;
    Bitmap* black = MakeBitmap(1, 1, 0x000000);
    for (bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "gouraud textured" : "gouraud");
        rndrtest::FillBitmap(target, kBackground);
        RndrClearDepth(0, 0, 64, 64);
        ModelFace face = Face({0, 0, 0}, {0, 4, 0}, {8, 4, 0}, 0, 0, right);
        face.colour = 0;
        face.texture = black;
        if (textured)
            RndrDrawTriGouraudTextured(&face);
        else
            RndrDrawTriGouraud(&face);
        PixelSet drawn = Drawn();
        EXPECT_EQ(drawn.size(), 16u);
        for (const auto& p : drawn) {
            uint32_t byte = static_cast<uint32_t>(16 * p.first * 127 / 256);
            EXPECT_EQ(PixelAt(target, p.first, p.second), byte | byte << 8 | byte << 16)
                << p.first << ", " << p.second;
        }
    }
}

TEST_F(RndrFill, MissingFaceOrTextureIsReportedAsTheFillersSpellIt) {
    const std::string message = "MOSAR/src/Rndr: Invalid Paramters";
    Bitmap* texture = GridTexture();
    Bitmap noLines = *texture;
    noLines.lines = nullptr;
    std::vector<Filler> fillers = DepthBufferedFillers();
    fillers.push_back({"wire", false, [](const ModelFace* f) { RndrDrawTriWire(f, 0xFFFFFF); }});
    for (const Filler& filler : fillers) {
        SCOPED_TRACE(filler.name);
        Log().clear();
        filler.draw(nullptr);
        EXPECT_EQ(Log(), std::vector<std::string>{message});
        if (filler.textured) {
            ModelFace face = TexturedFace(nullptr);
            Log().clear();
            filler.draw(&face);
            face.texture = &noLines;
            filler.draw(&face);
            EXPECT_EQ(Log(), std::vector<std::string>(2, message));
        }
    }
    EXPECT_TRUE(Drawn().empty());
}

// Texel coordinates are neither wrapped nor clamped, so a face whose corners lie outside
// its texture would read beyond the bitmap: such a face is skipped, silently, like a
// face off the target.
TEST_F(RndrFill, TexturedFaceWithCoordinatesOutsideItsTextureIsSkipped) {
    Bitmap* texture = GridTexture();  // 8 x 8 texels: u, v in 0 .. 8 * 4096 - 1
    Bitmap eightBit = *texture;
    eightBit.depth = 8;
    struct Case {
        const char* name;
        int32_t corner, u, v;
        const Bitmap* texture;
    } cases[] = {
        {"u below 0", 0, -1, 0, texture},
        {"u at the width", 2, 8 * 4096, 7 * 4096, texture},
        {"v at the height", 1, 0, 8 * 4096, texture},
        {"v below 0", 2, 7 * 4096, -4096, texture},
        {"texture not 24-bit", 0, 0, 0, &eightBit},
    };
    for (const Filler& filler : DepthBufferedFillers()) {
        if (!filler.textured) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << filler.name << ": " << c.name);
            ModelFace face = TexturedFace(texture);
            face.uv[c.corner][0] = c.u;
            face.uv[c.corner][1] = c.v;
            face.texture = const_cast<Bitmap*>(c.texture);
            Log().clear();
            filler.draw(&face);
            EXPECT_TRUE(Drawn().empty());
            EXPECT_TRUE(Log().empty());
        }
        // The last texel is inside.
        ModelFace face = TexturedFace(texture);
        face.uv[2][0] = 8 * 4096 - 1;
        face.uv[2][1] = 8 * 4096 - 1;
        filler.draw(&face);
        EXPECT_FALSE(Drawn().empty()) << filler.name;
        rndrtest::FillBitmap(target, kBackground);
        RndrClearDepth(0, 0, 64, 64);
    }
}

// A convex quad split along a diagonal: every pixel well inside the quad is written by
// one of the two triangles, nothing outside it is. The walk of a shared mostly-
// horizontal edge writes some of its pixels from both triangles; that is allowed.
TEST_F(RndrFill, SplitQuadLeavesNoGap) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> radius(8.0, 30.0);
    int32_t quads = 0;
    int64_t interior = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        // Four corners in angle order around the centre give a convex quad (checked).
        double a[4];
        for (double& t : a) t = angle(random);
        std::sort(a, a + 4, std::greater<double>());
        int32_t qx[4], qy[4];
        for (int i = 0; i < 4; ++i) {
            double r = radius(random);
            qx[i] = static_cast<int32_t>(std::lround(32 + r * std::cos(a[i])));
            qy[i] = static_cast<int32_t>(std::lround(32 + r * std::sin(a[i])));
        }
        // Angles falling from +y towards +x: on the target's grid (y the line index)
        // that order puts the descending edges on the left, which is front-facing.
        auto cross = [&](int i, int j, int k) {
            return static_cast<int64_t>(qx[j] - qx[i]) * (qy[k] - qy[j]) -
                   static_cast<int64_t>(qy[j] - qy[i]) * (qx[k] - qx[j]);
        };
        bool convex = true;
        for (int i = 0; i < 4; ++i)
            if (cross(i, (i + 1) % 4, (i + 2) % 4) >= 0) convex = false;
        if (!convex) continue;
        ++quads;
        for (int diagonal = 0; diagonal < 2; ++diagonal) {
            int q0 = diagonal, q1 = diagonal + 1, q2 = diagonal + 2, q3 = (diagonal + 3) % 4;
            rndrtest::FillBitmap(target, kBackground);
            RndrClearDepth(0, 0, 64, 64);
            auto corner = [&](int i) {
                return Point{static_cast<float>(qx[i]), static_cast<float>(qy[i]), 0};
            };
            ModelFace first = Face(corner(q0), corner(q1), corner(q2));
            RndrDrawTriFlat(&first, 0xFFFFFF);
            ModelFace second = Face(corner(q0), corner(q2), corner(q3));
            RndrDrawTriFlat(&second, 0xFFFFFF);
            // Distance of pixel (x, y) inside the quad's edge i, in pixels.
            auto inside = [&](int32_t x, int32_t y, int i) {
                int j = (i + 1) % 4;
                double ex = qx[j] - qx[i], ey = qy[j] - qy[i];
                return (ey * (x - qx[i]) - ex * (y - qy[i])) / std::sqrt(ex * ex + ey * ey);
            };
            for (int32_t y = 0; y < 64; ++y)
                for (int32_t x = 0; x < 64; ++x) {
                    double nearest = 1e9;
                    for (int i = 0; i < 4; ++i) nearest = std::min(nearest, inside(x, y, i));
                    bool written = PixelAt(target, x, y) != kBackground;
                    if (nearest > 1.5) {
                        ++interior;
                        ASSERT_TRUE(written) << "gap at " << x << ", " << y << " in quad " << trial
                                             << " split " << diagonal;
                    }
                    if (nearest < -1.0) {
                        ASSERT_FALSE(written) << "outside at " << x << ", " << y << " in quad "
                                              << trial << " split " << diagonal;
                    }
                }
        }
    }
    EXPECT_GT(quads, 100);
    EXPECT_GT(interior, quads * 100) << "the quads are big enough to have an inside";
}

}  // namespace
