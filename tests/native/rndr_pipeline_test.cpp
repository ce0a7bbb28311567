// The model pipeline: its checks, projection, culling, lighting, the render-mode table
// with its passes and dispatch order, and the saver's cloth drawn face-on from a known
// image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Light.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/Rndr.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"
#include "tests/native/support/BmpWriter.h"
#include "tests/native/support/RndrFixture.h"

namespace {

using rndrtest::kBackground;
using rndrtest::Log;
using rndrtest::PixelAt;
using Lines = std::vector<std::string>;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kFaceColour = 0xC89664;  // blue 100, green 150, red 200
constexpr uint32_t kTexel = 0x1E140A;       // blue 10, green 20, red 30

class RndrPipeline : public rndrtest::RndrFixture {
protected:
    void SetUp() override {
        RndrFixture::SetUp();
        target = UseTarget(64, 64);
        texture = MakeBitmap(4, 4, kTexel);
    }

    void TearDown() override {
        for (Model* model : models) {
            // Textures here belong to the test, not to the models.
            model->textureCount = 0;
            ModelFree(model);
        }
        models.clear();
        RndrFixture::TearDown();
    }

    // A model whose triangles are given in target pixels (the identity view centres
    // model space on pixel (32, 32)); every corner has its own vertex and vertex normal.
    struct Tri {
        float x0, y0, x1, y1, x2, y2;
        float z;
        bool textured;
        uint32_t colour;
    };
    Model* MakeModel(const std::vector<Tri>& tris, bool vertexNormals, Vec faceNormal = {0, 0, -1},
                     Vec vertexNormal = {0, 0, -0.5f}) {
        int32_t count = static_cast<int32_t>(tris.size());
        Model* model = ModelCreate(3 * count, vertexNormals ? 3 * count : 0, count);
        EXPECT_NE(model, nullptr);
        for (int32_t i = 0; i < count; ++i) {
            const Tri& t = tris[i];
            const float xy[3][2] = {{t.x0, t.y0}, {t.x1, t.y1}, {t.x2, t.y2}};
            ModelFace& face = model->faces[i];
            for (int c = 0; c < 3; ++c) {
                model->vertices[3 * i + c] = {xy[c][0] - 32, xy[c][1] - 32, t.z};
                face.v[c] = 3 * i + c;
                if (vertexNormals) {
                    model->normals[3 * i + c] = vertexNormal;
                    face.n[c] = 3 * i + c;
                }
                face.uv[c][0] = c == 2 ? 3 * 4096 : 0;
                face.uv[c][1] = c == 0 ? 0 : 3 * 4096;
            }
            face.normal = faceNormal;
            face.colour = t.colour;
            face.texture = t.textured ? texture : nullptr;
        }
        models.push_back(model);
        return model;
    }

    // An untextured face on the left, a textured one on the right.
    Model* PairModel(bool vertexNormals) {
        return MakeModel({{5, 5, 5, 25, 25, 25, 0, false, kFaceColour},
                          {35, 5, 35, 25, 55, 25, 0, true, 0x7F7F7F}},
                         vertexNormals);
    }

    void Clear() {
        rndrtest::FillBitmap(target, kBackground);
        RndrClearDepth(0, 0, 64, 64);
    }

    Bitmap* target = nullptr;
    Bitmap* texture = nullptr;
    std::vector<Model*> models;
};

// What a face shows after a draw: an inside pixel and a pixel of its left edge.
enum Look { kWire, kFlat, kFlatLit, kTex, kTexLit, kGouraud, kGouraudTex };

// Inside colours with the renderer's default light (ambient 255, light colour 127,
// direction (0, 0, 1)): face shade 128 adds 63, vertex shade 64 units adds 31.
uint32_t Inside(Look look, bool textured) {
    switch (look) {
        case kFlat: return textured ? 0x7F7F7F : kFaceColour;
        case kFlatLit: return textured ? 0xBDBDBD : 0xFFD4A2;
        case kTex: return kTexel;
        case kTexLit: return 0x5C5248;
        case kGouraud: return textured ? 0x9D9D9D : 0xE6B482;
        case kGouraudTex: return 0x3C3228;
        case kWire: return kBackground;
    }
    return 0;
}

TEST_F(RndrPipeline, RenderModeTable) {
    struct Case {
        RenderMode mode;
        bool vertexNormals;
        Look untextured, textured;
        RenderMode storedAfter;
    } cases[] = {
        {0, true, kWire, kWire, 0},
        {1, true, kFlat, kFlat, 1},
        {2, true, kWire, kTex, 2},
        {3, true, kFlat, kTex, 3},
        {4, true, kWire, kWire, 4},
        {5, true, kFlatLit, kFlatLit, 5},
        {6, true, kWire, kTexLit, 6},
        {7, true, kFlatLit, kTexLit, 7},
        {8, true, kWire, kWire, 8},
        {9, true, kGouraud, kGouraud, 9},
        {10, true, kWire, kGouraudTex, 10},
        {11, true, kGouraud, kGouraudTex, 11},
        {12, true, kWire, kWire, 12},
        {13, true, kWire, kWire, 13},
        {42, true, kWire, kWire, 42},
        {-1, true, kWire, kWire, -1},
        // Without vertex normals the stored mode loses its vertex-light bit.
        {8, false, kWire, kWire, 0},
        {9, false, kFlat, kFlat, 1},
        {10, false, kWire, kTex, 2},
        {11, false, kFlat, kTex, 3},
        {13, false, kFlatLit, kFlatLit, 5},
        {7, false, kFlatLit, kTexLit, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << c.mode << (c.vertexNormals ? "" : " without normals"));
        Model* model = PairModel(c.vertexNormals);
        Clear();
        Log().clear();
        RndrSetRenderMode(c.mode);
        EXPECT_TRUE(RndrDrawModel(model));
        EXPECT_TRUE(Log().empty());
        EXPECT_EQ(RndrGetInfo().renderMode, c.storedAfter);
        EXPECT_EQ(PixelAt(target, 8, 20), Inside(c.untextured, false));
        EXPECT_EQ(PixelAt(target, 38, 20), Inside(c.textured, true));
        EXPECT_EQ(PixelAt(target, 5, 12) == kWhite, c.untextured == kWire);
        EXPECT_EQ(PixelAt(target, 35, 12) == kWhite, c.textured == kWire);
    }
}

TEST_F(RndrPipeline, ModeWithoutVertexNormalsStaysChangedForLaterDraws) {
    RndrSetRenderMode(11);
    EXPECT_TRUE(RndrDrawModel(PairModel(false)));
    EXPECT_EQ(RndrGetInfo().renderMode, 3);
    Clear();
    EXPECT_TRUE(RndrDrawModel(PairModel(true)));  // now with normals: still mode 3
    EXPECT_EQ(RndrGetInfo().renderMode, 3);
    EXPECT_EQ(PixelAt(target, 8, 20), kFaceColour);
    EXPECT_EQ(PixelAt(target, 38, 20), kTexel);
    RndrSetRenderMode(11);
    Clear();
    EXPECT_TRUE(RndrDrawModel(PairModel(true)));
    EXPECT_EQ(PixelAt(target, 38, 20), Inside(kGouraudTex, true));
}

// The saver's rule: textured Gouraud when the model has vertex normals, face-lit texture
// when it has none (or no normals array), and the named modes are the table's numbers.
TEST_F(RndrPipeline, ModeForModelChoosesGouraudOnlyWithVertexNormals) {
    EXPECT_EQ(kRenderModeGouraudTextured, 11);
    EXPECT_EQ(kRenderModeTexturedLit, 7);
    Model* withNormals = PairModel(true);
    Model* withoutNormals = PairModel(false);
    EXPECT_EQ(RndrModeForModel(withNormals), kRenderModeGouraudTextured);
    EXPECT_EQ(RndrModeForModel(withoutNormals), kRenderModeTexturedLit);
    EXPECT_EQ(RndrModeForModel(nullptr), kRenderModeTexturedLit);
    Vec* normals = withNormals->normals;
    withNormals->normals = nullptr;  // counted but absent: nothing to shade from
    EXPECT_EQ(RndrModeForModel(withNormals), kRenderModeTexturedLit);
    withNormals->normals = normals;
    // The mode drawn is what the rule promised: Gouraud texture for the textured face.
    RndrSetRenderMode(RndrModeForModel(withNormals));
    Clear();
    EXPECT_TRUE(RndrDrawModel(withNormals));
    EXPECT_EQ(PixelAt(target, 38, 20), Inside(kGouraudTex, true));
}

// The wireframes of the first pass write no depth, so the filled faces of the second
// pass cover them wherever they reach.
TEST_F(RndrPipeline, TwoPassModesFillOverTheWireframes) {
    for (RenderMode mode : {2, 6, 10}) {
        SCOPED_TRACE(mode);
        // The untextured face lies behind the textured one and inside its outline.
        Model* model = MakeModel({{20, 20, 20, 30, 30, 30, 0.9f, false, kFaceColour},
                                  {5, 5, 5, 50, 50, 50, 0.1f, true, 0x7F7F7F}},
                                 true);
        Clear();
        RndrSetRenderMode(mode);
        EXPECT_TRUE(RndrDrawModel(model));
        EXPECT_EQ(PixelAt(target, 20, 25), mode == 2   ? kTexel
                                           : mode == 6 ? Inside(kTexLit, true)
                                                       : Inside(kGouraudTex, true));
        // The textured face stops before its right edge, the diagonal x = line, so the
        // wireframe's diagonal stays white there.
        EXPECT_EQ(PixelAt(target, 25, 25), kWhite);
    }
}

TEST_F(RndrPipeline, FacesAreDrawnFromTheLastToTheFirst) {
    // Equal depth keeps the first drawn: the face later in the array.
    Model* model = MakeModel({{10, 10, 10, 30, 30, 30, 0.5f, false, 0x0000FF},
                              {10, 10, 10, 30, 30, 30, 0.5f, false, 0x00FF00}},
                             false);
    RndrSetRenderMode(1);
    EXPECT_TRUE(RndrDrawModel(model));
    EXPECT_EQ(PixelAt(target, 12, 25), 0x00FF00u);
}

// What a line preparation saw: the ranges named, and whether each was still untouched
// by the draw when it was named.
struct PreparedLines {
    const Bitmap* target;
    std::vector<std::pair<int32_t, int32_t>> calls;
    bool writtenBefore = false;
};

void NotePrepared(void* context, int32_t first, int32_t last) {
    auto* p = static_cast<PreparedLines*>(context);
    p->calls.emplace_back(first, last);
    for (int32_t y = first; y <= last; ++y)
        for (int32_t x = 0; x < p->target->width; ++x)
            if (PixelAt(p->target, x, y) != kBackground) p->writtenBefore = true;
}

TEST_F(RndrPipeline, EveryLineIsPreparedOnceBeforeAFaceWritesIt) {
    // Drawn last to first: rows 45..60, then 20..30 and 5..15 above it (lower line
    // numbers), then 40..50, which lies inside what has been named.
    Model* model = MakeModel({{10, 40, 10, 50, 30, 50, 0.5f, true, kFaceColour},
                              {10, 5, 10, 15, 30, 15, 0.5f, false, kFaceColour},
                              {35, 20, 35, 30, 55, 30, 0.5f, true, kFaceColour},
                              {35, 45, 35, 60, 55, 60, 0.5f, false, kFaceColour}},
                             true);
    // The two-pass modes draw the untextured faces' wireframes first.
    using Calls = std::vector<std::pair<int32_t, int32_t>>;
    const Calls onePass = {{45, 60}, {20, 44}, {5, 19}}, twoPass = {{45, 60}, {5, 44}};
    for (RenderMode mode = 0; mode <= kRenderModeGouraudTextured; ++mode) {
        SCOPED_TRACE(mode);
        Clear();
        PreparedLines prepared{target, {}};
        RndrSetLinePrepare(&NotePrepared, &prepared);
        RndrSetRenderMode(mode);
        EXPECT_TRUE(RndrDrawModel(model));
        RndrSetLinePrepare(nullptr, nullptr);
        EXPECT_EQ(prepared.calls, mode == 2 || mode == 6 || mode == 10 ? twoPass : onePass);
        EXPECT_FALSE(prepared.writtenBefore);
        // Nothing was written outside the lines named.
        for (int32_t y = 0; y < 64; ++y) {
            if (y >= 5 && y <= 60) continue;
            for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(PixelAt(target, x, y), kBackground) << y;
        }
    }
    // Once the function is taken away nothing is called.
    Clear();
    PreparedLines unset{target, {}};
    RndrSetLinePrepare(&NotePrepared, &unset);
    RndrSetLinePrepare(nullptr, nullptr);
    RndrSetRenderMode(kRenderModeGouraudTextured);
    EXPECT_TRUE(RndrDrawModel(model));
    EXPECT_TRUE(unset.calls.empty());
}

TEST_F(RndrPipeline, BackFacesAndEdgeOnFacesAreCulled) {
    struct Case {
        const char* name;
        Vec normal;
        int32_t drawn;
    } cases[] = {
        {"towards the viewer", {0, 0, -1}, 1},
        {"slightly towards", {0.99f, 0, -0.01f}, 1},
        {"away", {0, 0, 1}, 0},
        {"edge-on", {1, 0, 0}, 0},
        {"edge-on, other axis", {0, -1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        RndrSetRenderMode(1);
        Model* model =
            MakeModel({{10, 10, 10, 30, 30, 30, 0, false, kFaceColour}}, false, c.normal);
        EXPECT_TRUE(RndrDrawModel(model));
        EXPECT_EQ(RndrGetInfo().renderTriCount, c.drawn);
        EXPECT_EQ(PixelAt(target, 12, 25) == kFaceColour, c.drawn == 1);
    }
}

// The eye direction and the light are taken into model space: a model turned half a
// turn about y shows its +z side, and the light (fixed in the world) falls on it.
TEST_F(RndrPipeline, CullingAndLightFollowTheModelMatrix) {
    Model* model = MakeModel({{10, 10, 10, 30, 30, 30, 0, false, 0x000000}}, false, {0, 0, 1});
    // Turned by pi about y, x and z change sign: mirror the vertices so that the
    // target still shows the same triangle.
    for (int32_t i = 0; i < model->vertexCount; ++i) model->vertices[i].x = -model->vertices[i].x;
    MatRotateY(&model->matrix, 3.14159265358979f);
    LightSetColour(0xFFFFFF);
    RndrSetRenderMode(5);
    EXPECT_TRUE(RndrDrawModel(model));
    EXPECT_EQ(RndrGetInfo().renderTriCount, 1);
    // s = 1: face shade FloatToInt(127.5) = 128, black lit by 128 * 255 / 256 = 127.
    EXPECT_EQ(PixelAt(target, 12, 25), 0x7F7F7Fu);

    // The same without the turn faces away.
    MatIdentity(&model->matrix);
    Clear();
    EXPECT_TRUE(RndrDrawModel(model));
    EXPECT_EQ(RndrGetInfo().renderTriCount, 0);
}

TEST_F(RndrPipeline, ViewVerticesAreTheModelProjectedOntoTheTarget) {
    Model* model = MakeModel({{10, 10, 10, 30, 30, 30, 0, false, kFaceColour}}, false);
    model->vertices[0] = {1, 1, 1};
    MatTranslate(&model->matrix, 1, 2, 3);
    Mat view;
    MatScale(&view, 2, 2, 2);
    RndrSetViewMatrix(&view);
    EXPECT_TRUE(RndrDrawModel(model));
    const Vec* projected = RndrGetViewVertices();
    EXPECT_EQ(projected[0].x, 36.0f);  // (1 + 1) * 2 + 32
    EXPECT_EQ(projected[0].y, 38.0f);  // (1 + 2) * 2 + 32
    EXPECT_EQ(projected[0].z, 8.0f);   // (1 + 3) * 2
}

TEST_F(RndrPipeline, VertexShadesFromTheLight) {
    struct Case {
        Vec normal;
        int32_t shade;
    } cases[] = {
        {{0, 0, -1}, 128 * 4096},  // s = 1: 127.5 goes to the even 128
        {{0, 0, -0.5f}, 64 * 4096},
        {{1, 0, 0}, 0},  // at right angles
        {{0, 0, 1}, 0},  // turned away
        {{0, 0, -2}, 0xff000},
        {{0, 0, -3}, 0xff000},
        {{0, 0, -1.99f}, 254 * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.normal.z << " " << c.normal.x);
        Model* model =
            MakeModel({{10, 10, 10, 30, 30, 30, 0, false, 0}}, true, {0, 0, -1}, c.normal);
        RndrSetRenderMode(9);
        EXPECT_TRUE(RndrDrawModel(model));
        const int32_t* shades = RndrGetInfo().vertexShades;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(shades[i], c.shade);
    }
}

TEST_F(RndrPipeline, FaceShadeFromTheLight) {
    LightSetColour(0xFFFFFF);  // a black face then shows floor(shade * 255 / 256)
    struct Case {
        Vec normal, light;
        uint32_t byte;
    } cases[] = {
        {{0, 0, -1}, {0, 0, 1}, 127},     // shade 128
        {{0, 0, -2}, {0, 0, 1}, 254},     // shade 255
        {{0, 0, -2.5f}, {0, 0, 1}, 254},  // beyond 2: 255
        {{0, 0, -1}, {1, 0, 0}, 0},       // at right angles: 0
        {{0, 0, -1}, {0, 0, -1}, 0},      // lit from behind: 0
        {{0, 0, -0.4f}, {0, 0, 1}, 50},   // FloatToInt(51) = 51
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.normal.z << " light " << c.light.x << c.light.z);
        Clear();
        LightSetDirection(&c.light);
        Model* model = MakeModel({{10, 10, 10, 30, 30, 30, 0, false, 0}}, false, c.normal);
        RndrSetRenderMode(5);
        EXPECT_TRUE(RndrDrawModel(model));
        EXPECT_EQ(PixelAt(target, 12, 25), c.byte * 0x010101u);
    }
}

TEST_F(RndrPipeline, MissingNormalsArrayIsReportedAndTheDrawGoesOn) {
    Model* model = PairModel(true);
    RndrSetRenderMode(11);
    EXPECT_TRUE(RndrDrawModel(model));
    Clear();
    Vec* normals = model->normals;
    model->normals = nullptr;
    Log().clear();
    EXPECT_TRUE(RndrDrawModel(model));
    model->normals = normals;
    EXPECT_EQ(Log(), Lines{"MOSAR/src/Rndr: Invalid Parameters"});
    // The shades of the last draw were kept.
    EXPECT_EQ(PixelAt(target, 38, 20), Inside(kGouraudTex, true));
}

TEST_F(RndrPipeline, DrawChecks) {
    Model* model = PairModel(true);
    Log().clear();
    EXPECT_FALSE(RndrDrawModel(nullptr));
    Vec* vertices = model->vertices;
    model->vertices = nullptr;
    EXPECT_FALSE(RndrDrawModel(model));
    model->vertices = vertices;
    ModelFace* faces = model->faces;
    model->faces = nullptr;
    EXPECT_FALSE(RndrDrawModel(model));
    model->faces = faces;
    EXPECT_EQ(Log(), (Lines{"MOSAR/src/Rndr: Invalid Parameters", "MOSAR/src/Rndr: Invalid Model",
                            "MOSAR/src/Rndr: Invalid Model"}));

    // No target yet: a fresh renderer refuses.
    RndrFree();
    ASSERT_TRUE(RndrInit());
    Log().clear();
    EXPECT_FALSE(RndrDrawModel(model));
    EXPECT_EQ(Log(), Lines{"MOSAR/src/Rndr: Invalid render state"});

    // Nothing at all visible is no failure.
    UseTarget(64, 64);
    model->faceCount = 0;
    Log().clear();
    EXPECT_TRUE(RndrDrawModel(model));
    model->faceCount = 2;
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(RndrGetInfo().renderTriCount, 0);
}

// Faces whose indices leave the model's arrays would read past them: they are skipped.
TEST_F(RndrPipeline, FacesWithIndicesOutsideTheModelAreSkipped) {
    struct Case {
        const char* name;
        int32_t vertex, normal;
    } cases[] = {
        {"vertex -1", -1, 0},
        {"vertex past the end", 3, 0},
        {"normal -1", 0, -1},
        {"normal past the end", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model* model = MakeModel({{10, 10, 10, 30, 30, 30, 0, false, kFaceColour}}, true);
        model->faces[0].v[1] = c.vertex ? c.vertex : 1;
        model->faces[0].n[2] = c.normal ? c.normal : 2;
        for (RenderMode mode : {0, 1, 11}) {
            Clear();
            RndrSetRenderMode(mode);
            EXPECT_TRUE(RndrDrawModel(model));
            bool drawn = Written(target).size() > 0;
            // A bad normal index matters only where vertex shades are used.
            EXPECT_EQ(drawn, c.vertex == 0 && mode != 11) << "mode " << mode;
        }
    }
}

TEST_F(RndrPipeline, ClothDrawDrawsTheClothsModel) {
    Log().clear();
    EXPECT_FALSE(ClothDraw(nullptr));
    EXPECT_TRUE(Log().empty());
    Cloth cloth = {};
    EXPECT_FALSE(ClothDraw(&cloth));
    EXPECT_EQ(Log(), Lines{"MOSAR/src/Rndr: Invalid Parameters"});
    cloth.model = PairModel(true);
    EXPECT_TRUE(ClothDraw(&cloth));
    EXPECT_EQ(PixelAt(target, 38, 20), Inside(kGouraudTex, true));
}

// The saver's flag: a 16 x 16 cloth from a 64 x 32 image whose texel (x, y) is red 3x,
// green 6y, blue 100, at rest, turned face-on, fitted into a 256-pixel box as the saver
// fits it, drawn in mode 11 with the renderer's default light.
class RndrClothImage : public rndrtest::RndrFixture {
protected:
    void SetUp() override {
        RndrFixture::SetUp();
        // The image is found through the install folder, as the saver finds its flags.
        setenv("XDG_CONFIG_HOME", BmpTempPath("config").c_str(), 1);
        StoreKey* key = nullptr;
        ASSERT_TRUE(StoreCreate(StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory", &key));
        ASSERT_TRUE(StoreSetString(key, "InstallPath", (BmpTempFolder() + "/").c_str()));
        StoreClose(key);
        ASSERT_TRUE(InstallFolderLookup("Wavory"));
        ASSERT_TRUE(BmpWrite24(BmpTempPath("grid.bmp"), 64, 32, [](int32_t x, int32_t y) {
            return static_cast<uint32_t>(3 * x) << 16 | static_cast<uint32_t>(6 * y) << 8 | 100u;
        }));
        cloth = ClothCreate(16, 16, "grid.bmp");
        ASSERT_NE(cloth, nullptr);
    }
    void TearDown() override {
        ClothFree(cloth);
        RndrFixture::TearDown();
    }
    Cloth* cloth = nullptr;
};

TEST_F(RndrClothImage, FaceOnFlagShowsTheImageUpright) {
    Bitmap* frame = UseTarget(256, 256);
    Vec centre;
    float radius = 0;
    ASSERT_TRUE(ModelGetCentre(cloth->model, &centre));
    ASSERT_TRUE(ModelGetRadius(cloth->model, &centre, &radius));
    const double scale = 128.0 / (2.0 * radius);
    Mat view, turn;
    MatScale(&view, static_cast<float>(scale), static_cast<float>(scale),
             static_cast<float>(scale));
    RndrSetViewMatrix(&view);
    MatTranslate(&cloth->model->matrix, -centre.x, -centre.y, -centre.z);
    MatConcat(&cloth->model->matrix, MatRotateX(&turn, -1.5707963267948966f));
    RndrSetRenderMode(11);
    ASSERT_TRUE(ClothDraw(cloth));
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(RndrGetInfo().renderMode, 11);

    // The sheet spans 500 x 250 units around the centre: x 128 -+ 250 s, y 128 -+ 125 s.
    const double left = 128 - 250 * scale, right = 128 + 250 * scale;
    const double bottom = 128 - 125 * scale, top = 128 + 125 * scale;
    auto written = Written(frame);
    ASSERT_FALSE(written.empty());
    int32_t minX = 256, maxX = -1, minY = 256, maxY = -1;
    for (const auto& p : written) {
        minX = std::min(minX, p.first);
        maxX = std::max(maxX, p.first);
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
    }
    // Snapped corners; the right column and the last line are never filled.
    EXPECT_EQ(minX, std::lround(left));
    EXPECT_EQ(maxX, std::lround(right) - 1);
    EXPECT_EQ(minY, std::lround(bottom));
    EXPECT_EQ(maxY, std::lround(top) - 1);
    EXPECT_GT(written.size(), static_cast<size_t>(0.95 * (right - left) * (top - bottom)));

    // Every vertex normal of the side shown meets the light head-on: vertex shade 128,
    // so a texel byte t shows table[t * 256 + 128] = t - 1 + 63 (t > 0), 63 for t = 0.
    const uint8_t* redTable = LightGetRedTable();
    auto decode = [&](uint32_t byte, int32_t step, int32_t* texel) {
        for (int32_t t = 0; t * step < 256 && t < 64; ++t)
            if (redTable[t * step * 256 + 128] == byte) {
                *texel = t;
                return true;
            }
        return false;
    };
    int32_t wrong = 0;
    for (const auto& p : written) {
        uint32_t colour = PixelAt(frame, p.first, p.second);
        int32_t column = -1, line = -1;
        bool known = decode(colour >> 16, 3, &column) && decode((colour >> 8) & 0xff, 6, &line) &&
                     (colour & 0xff) == 99 + 63;
        // Where the pixel lies on the sheet, in texels: columns 0..64 left to right,
        // lines 0..32 from the image's bottom row, which is the frame's lower lines.
        double u = (p.first - left) / (right - left) * 64;
        double v = (p.second - bottom) / (top - bottom) * 32;
        if (!known || std::fabs(column + 0.5 - u) > 1.5 || std::fabs(line + 0.5 - v) > 1.5) {
            if (++wrong <= 5)
                ADD_FAILURE() << "pixel " << p.first << ", " << p.second << " colour " << std::hex
                              << colour << std::dec << " texel " << column << ", " << line
                              << " expected about " << u << ", " << v;
        }
    }
    EXPECT_EQ(wrong, 0);

    // The saver measures the flag from the projected border vertices.
    const Vec* projected = RndrGetViewVertices();
    EXPECT_NEAR(projected[0].x, left, 1e-3);
    EXPECT_NEAR(projected[0].y, bottom, 1e-3);
    EXPECT_NEAR(projected[255].x, right, 1e-3);
    EXPECT_NEAR(projected[255].y, top, 1e-3);
}

}  // namespace
