// The renderer's state: initialisation and release, the four grow-only limits, the
// target and its depth buffer, the matrices kept for projection, and every failure the
// state operations report.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "MOSAR/src/Light.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/Rndr.h"
#include "PLINT/src/Mem.h"
#include "tests/native/support/RndrFixture.h"

namespace {

using rndrtest::Log;
using Lines = std::vector<std::string>;

const std::string kNotInitialised = "MOSAR/src/Rndr: Renderer is not initialised";
const std::string kInvalidParameters = "MOSAR/src/Rndr: Invalid Parameters";
const std::string kInvalidState = "MOSAR/src/Rndr: Invalid render state";
const std::string kOutOfMemory = "warning: Out of Memory!";

class RndrState : public rndrtest::RndrFixture {
protected:
    // A one-triangle model facing the viewer, big enough to need no growth.
    Model* SmallModel() {
        Model* model = ModelCreate(3, 0, 1);
        EXPECT_NE(model, nullptr);
        model->vertices[0] = {0, 0, 0};
        model->vertices[1] = {0, 4, 0};
        model->vertices[2] = {4, 4, 0};
        model->faces[0].v[0] = 0;
        model->faces[0].v[1] = 1;
        model->faces[0].v[2] = 2;
        model->faces[0].normal = {0, 0, -1};
        models.push_back(model);
        return model;
    }

    // A model with the given counts whose faces all face away (nothing gets filled).
    Model* ModelOf(int32_t vertices, int32_t normals, int32_t faces) {
        Model* model = ModelCreate(vertices, normals, faces);
        EXPECT_NE(model, nullptr);
        for (int32_t i = 0; i < vertices; ++i) model->vertices[i] = {0, 0, 0};
        for (int32_t i = 0; i < normals; ++i) model->normals[i] = {0, 0, -1};
        for (int32_t i = 0; i < faces; ++i) {
            ModelFace& face = model->faces[i];
            face.v[0] = face.v[1] = face.v[2] = 0;
            face.normal = {0, 0, 1};
        }
        models.push_back(model);
        return model;
    }

    void TearDown() override {
        for (Model* model : models) ModelFree(model);
        models.clear();
        RndrFixture::TearDown();
    }

    static float DepthAt(int32_t width, int32_t x, int32_t y) {
        return RndrGetInfo().depthBuffer[y * width + x];
    }

    // Tests seed depth values to see which ones a clear reaches.
    static void SeedDepth(int32_t count, float value) {
        float* depth = const_cast<float*>(RndrGetInfo().depthBuffer);
        for (int32_t i = 0; i < count; ++i) depth[i] = value;
    }

    std::vector<Model*> models;
};

TEST_F(RndrState, InitialStateAfterInit) {
    RndrInfo info = RndrGetInfo();
    EXPECT_TRUE(info.initialised);
    EXPECT_EQ(info.maxViewVertices, 100);
    EXPECT_EQ(info.maxVertexShades, 100);
    EXPECT_EQ(info.maxScanlines, 100);
    EXPECT_EQ(info.maxRenderTris, 100);
    EXPECT_EQ(info.renderTriCount, 0);
    EXPECT_EQ(info.renderMode, 11);
    EXPECT_TRUE(info.depthBufferWanted);
    EXPECT_EQ(info.depthBuffer, nullptr);
    EXPECT_EQ(info.target, nullptr);
    EXPECT_EQ(info.scanlineTablesPresent, 12);
    EXPECT_TRUE(info.viewVerticesPresent && info.vertexShadesPresent && info.renderTrisPresent);
    Mat identity;
    MatIdentity(&identity);
    EXPECT_EQ(std::memcmp(&info.viewMatrix, &identity, sizeof identity), 0);
    EXPECT_EQ(std::memcmp(&info.viewToTarget, &identity, sizeof identity), 0);
    // The light's defaults come with the renderer.
    EXPECT_EQ(LightGetAmbient(), 0xFFFFFFu);
    EXPECT_EQ(LightGetColour(), 0x7F7F7Fu);
    EXPECT_EQ(LightGetDirection()->x, 0.0f);
    EXPECT_EQ(LightGetDirection()->y, 0.0f);
    EXPECT_EQ(LightGetDirection()->z, 1.0f);
    EXPECT_TRUE(Log().empty());
}

TEST_F(RndrState, OperationsBeforeInitOrAfterFreeReportAndChangeNothing) {
    RndrFree();
    RndrFree();  // a second release does nothing
    EXPECT_FALSE(RndrGetInfo().initialised);
    Bitmap* target = MakeBitmap(8, 8);
    Mat view;
    MatScale(&view, 2, 2, 2);
    Log().clear();
    RndrSetTarget(target);
    RndrSetViewMatrix(&view);
    RndrSetRenderMode(3);
    EXPECT_FALSE(RndrDrawModel(SmallModel()));
    RndrPrefetchDepth(0, 0);  // no buffer: nothing to ask for, nothing to report
    EXPECT_EQ(Log(), Lines(4, kNotInitialised));
    RndrInfo info = RndrGetInfo();
    EXPECT_EQ(info.target, nullptr);
    EXPECT_EQ(info.renderMode, 11);
    EXPECT_NE(info.viewMatrix.m[0], 2.0f);
    // And it can be initialised again.
    EXPECT_TRUE(RndrInit());
    EXPECT_TRUE(RndrGetInfo().initialised);
}

TEST_F(RndrState, FreeReleasesEverythingAndInitTwiceLeaksNothing) {
    Model* model = ModelOf(400, 300, 200);
    Bitmap* target = MakeBitmap(64, 300);
    RndrFree();
    long live = MemLiveCount();
    ASSERT_TRUE(RndrInit());
    RndrSetTarget(target);  // depth buffer, row table and taller scanline tables
    RndrClearDepth(0, 0, 64, 300);
    EXPECT_TRUE(RndrDrawModel(model));  // grows the three per-model arrays
    EXPECT_TRUE(RndrInit());            // without a free in between
    EXPECT_EQ(RndrGetInfo().depthBuffer, nullptr);
    RndrFree();
    EXPECT_EQ(MemLiveCount(), live);
}

// Each allocation of RndrInit, in order, failing: its warning and diagnostic, false, and
// nothing left allocated.
TEST_F(RndrState, InitAllocationFailures) {
    struct Case {
        long failingCall;
        const char* diagnostic;
    } cases[] = {
        {1, "Failed to set maximum view vertices"}, {2, "Failed to set maximum vertex shades"},
        {3, "Failed to set maximum scanlines"},   // the first of the twelve tables
        {9, "Failed to set maximum scanlines"},   // a middle one
        {14, "Failed to set maximum scanlines"},  // the last one
        {15, "Failed to set maximum render tris"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingCall);
        RndrFree();
        long live = MemLiveCount();
        Log().clear();
        MemFailAt(c.failingCall);
        EXPECT_FALSE(RndrInit());
        EXPECT_EQ(Log(), (Lines{kOutOfMemory, std::string("MOSAR/src/Rndr: ") + c.diagnostic}));
        EXPECT_FALSE(RndrGetInfo().initialised);
        EXPECT_EQ(MemLiveCount(), live);
        Log().clear();
        RndrSetRenderMode(1);
        EXPECT_EQ(Log(), Lines{kNotInitialised});
    }
    MemFailAt(0);
    EXPECT_TRUE(RndrInit());
}

TEST_F(RndrState, NullArgumentsReportInvalidParametersAndChangeNothing) {
    RndrSetViewMatrix(nullptr);
    RndrSetTarget(nullptr);
    EXPECT_EQ(Log(), Lines(2, kInvalidParameters));
    EXPECT_EQ(RndrGetInfo().target, nullptr);
}

// The fillers write three bytes per pixel: a bitmap of another depth would be written
// past its rows, so it is refused like a null target.
TEST_F(RndrState, TargetThatIsNotTwentyFourBitIsRefused) {
    Bitmap* eightBit = BitmapCreate(16, 16, 8);
    ASSERT_NE(eightBit, nullptr);
    bitmaps.push_back(eightBit);
    RndrSetTarget(eightBit);
    EXPECT_EQ(Log(), Lines{kInvalidParameters});
    RndrInfo info = RndrGetInfo();
    EXPECT_EQ(info.target, nullptr);
    EXPECT_EQ(info.depthBuffer, nullptr);
}

TEST_F(RndrState, RenderModeIsStoredUnchecked) {
    for (RenderMode mode : {0, 7, 42, -3}) {
        RndrSetRenderMode(mode);
        EXPECT_EQ(RndrGetInfo().renderMode, mode);
    }
    EXPECT_TRUE(Log().empty());
}

TEST_F(RndrState, ViewToTargetCentresViewSpaceOnTheTarget) {
    Mat view;
    MatScale(&view, 2, 3, 4);
    RndrSetViewMatrix(&view);
    Mat m = RndrGetInfo().viewToTarget;
    EXPECT_EQ(m.m[0], 2.0f);
    EXPECT_EQ(m.m[4], 3.0f);
    EXPECT_EQ(m.m[8], 4.0f);
    EXPECT_EQ(m.m[9], 0.0f) << "no target yet: centred at pixel (0, 0)";
    EXPECT_EQ(m.m[10], 0.0f);

    RndrSetTarget(MakeBitmap(200, 200));
    m = RndrGetInfo().viewToTarget;
    EXPECT_EQ(m.m[0], 2.0f);
    EXPECT_EQ(m.m[9], 100.0f);
    EXPECT_EQ(m.m[10], 100.0f);
    EXPECT_EQ(m.m[11], 0.0f);

    // An odd size centres on the half pixel; the translation follows the view matrix.
    Mat moved;
    MatTranslate(&moved, 5, -7, 1);
    RndrSetTarget(MakeBitmap(51, 31));
    RndrSetViewMatrix(&moved);
    m = RndrGetInfo().viewToTarget;
    EXPECT_EQ(m.m[9], 30.5f);
    EXPECT_EQ(m.m[10], 8.5f);
    EXPECT_EQ(m.m[11], 1.0f);
}

TEST_F(RndrState, ScanlinesGrowWithTallerTargetsOnly) {
    const struct {
        int32_t height;
        int32_t maxScanlines;
    } steps[] = {{50, 100}, {120, 120}, {50, 120}, {121, 121}, {100, 121}};
    for (const auto& step : steps) {
        RndrSetTarget(MakeBitmap(4, step.height));
        EXPECT_EQ(RndrGetInfo().maxScanlines, step.maxScanlines) << step.height;
    }
}

TEST_F(RndrState, SameSizeTargetKeepsDepthBufferNewSizeReplacesIt) {
    UseTarget(32, 16);
    const float* first = RndrGetInfo().depthBuffer;
    ASSERT_NE(first, nullptr);
    SeedDepth(32 * 16, 5.0f);
    RndrSetTarget(MakeBitmap(32, 16));  // another bitmap of the same size
    EXPECT_EQ(RndrGetInfo().depthBuffer, first);
    EXPECT_EQ(DepthAt(32, 31, 15), 5.0f);

    Bitmap* other = MakeBitmap(16, 32);  // same pixel count, new size
    long live = MemLiveCount();
    RndrSetTarget(other);
    EXPECT_NE(RndrGetInfo().depthBuffer, nullptr);
    EXPECT_EQ(MemLiveCount(), live) << "both depth blocks replaced, none added";
    RndrClearDepth(0, 0, 16, 32);
    EXPECT_EQ(DepthAt(16, 15, 31), FLT_MAX);
}

// Either allocation of a new depth buffer failing: the wish for one is gone for good,
// the scanlines are not grown and the centre is not moved for that target.
TEST_F(RndrState, DepthBufferAllocationFailureLosesTheDepthBufferForGood) {
    for (long failingCall : {1L, 2L}) {
        SCOPED_TRACE(failingCall);
        RndrFree();
        long live = MemLiveCount();
        ASSERT_TRUE(RndrInit());
        Bitmap* target = MakeBitmap(40, 150);
        Log().clear();
        MemFailAt(failingCall);
        RndrSetTarget(target);
        EXPECT_EQ(Log(), Lines{kOutOfMemory});
        RndrInfo info = RndrGetInfo();
        EXPECT_FALSE(info.depthBufferWanted);
        EXPECT_EQ(info.depthBuffer, nullptr);
        EXPECT_EQ(info.maxScanlines, 100);
        EXPECT_EQ(info.viewToTarget.m[9], 0.0f);
        RndrClearDepth(0, 0, 40, 150);  // nothing to clear

        // A later target of another size allocates nothing, yet grows the scanlines.
        Log().clear();
        RndrSetTarget(MakeBitmap(20, 160));
        info = RndrGetInfo();
        EXPECT_TRUE(Log().empty());
        EXPECT_EQ(info.depthBuffer, nullptr);
        EXPECT_EQ(info.maxScanlines, 160);
        EXPECT_EQ(info.viewToTarget.m[9], 10.0f);
        EXPECT_FALSE(RndrDrawModel(SmallModel()));
        EXPECT_EQ(Log(), Lines{kInvalidState});

        RndrFree();
        for (Model* model : models) ModelFree(model);
        models.clear();
        for (Bitmap* bitmap : bitmaps) BitmapFree(bitmap);
        bitmaps.clear();
        EXPECT_EQ(MemLiveCount(), live);
        ASSERT_TRUE(RndrInit());
        EXPECT_TRUE(RndrGetInfo().depthBufferWanted);
    }
}

// A scanline table that cannot grow is absent: the limit already holds the new size,
// draws refuse until a taller target grows all twelve.
TEST_F(RndrState, ScanlineTableGrowthFailureRefusesDrawsUntilATallerTarget) {
    for (long failingCall : {1L, 6L, 12L}) {
        SCOPED_TRACE(failingCall);
        ASSERT_TRUE(RndrInit());
        // Depth buffer and row table first, then the tables.
        Bitmap* target = MakeBitmap(16, 130);
        Log().clear();
        MemFailAt(2 + failingCall);
        RndrSetTarget(target);
        EXPECT_EQ(Log(), Lines{kOutOfMemory});
        RndrInfo info = RndrGetInfo();
        EXPECT_EQ(info.maxScanlines, 130);
        EXPECT_EQ(info.scanlineTablesPresent, 11);
        EXPECT_NE(info.depthBuffer, nullptr);
        Log().clear();
        EXPECT_FALSE(RndrDrawModel(SmallModel()));
        RndrSetTarget(MakeBitmap(16, 120));  // not taller: no new attempt
        EXPECT_FALSE(RndrDrawModel(SmallModel()));
        EXPECT_EQ(Log(), Lines(2, kInvalidState));

        Log().clear();
        UseTarget(16, 131);
        EXPECT_EQ(RndrGetInfo().scanlineTablesPresent, 12);
        EXPECT_TRUE(RndrDrawModel(SmallModel()));
        EXPECT_TRUE(Log().empty());
    }
}

// Called directly with fewer lines than the target has, the tables would be too short
// for the fillers: the draw refuses instead.
TEST_F(RndrState, ScanlineTablesShorterThanTheTargetRefuseDraws) {
    UseTarget(16, 120);
    EXPECT_TRUE(RndrSetMaxScanlines(60));
    EXPECT_EQ(RndrGetInfo().maxScanlines, 60);
    EXPECT_FALSE(RndrDrawModel(SmallModel()));
    EXPECT_EQ(Log(), Lines{kInvalidState});
    EXPECT_FALSE(RndrSetMaxScanlines(-1));
    EXPECT_EQ(RndrGetInfo().maxScanlines, 60);
}

TEST_F(RndrState, ClearDepthIsClippedToTheTarget) {
    struct Case {
        const char* name;
        int32_t x, y, width, height;
        int32_t left, top, right, bottom;  // the cleared columns and lines, inclusive
    } cases[] = {
        {"inside", 3, 4, 5, 6, 3, 4, 7, 9},
        {"beyond top-left", -5, -5, 10, 10, 0, 0, 4, 4},
        {"wholly left", -10, 0, 10, 5, 0, 0, -1, -1},
        {"wholly right", 70, 0, 5, 5, 0, 0, -1, -1},
        {"wholly below", 0, 64, 5, 5, 0, 0, -1, -1},
        {"zero width", 0, 0, 0, 5, 0, 0, -1, -1},
        {"zero height", 0, 0, 5, 0, 0, 0, -1, -1},
        {"negative size", 10, 10, -4, -4, 0, 0, -1, -1},
        {"beyond bottom-right", 60, 62, 10, 10, 60, 62, 63, 63},
        {"far beyond", 60, 60, INT32_MAX, INT32_MAX, 60, 60, 63, 63},
        {"far before", INT32_MIN, 2, 5, 1, 0, 0, -1, -1},
        {"whole", 0, 0, 64, 64, 0, 0, 63, 63},
    };
    UseTarget(64, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeedDepth(64 * 64, 1.0f);
        RndrClearDepth(c.x, c.y, c.width, c.height);
        // The hint at the same corner, inside the buffer or not, reads nothing outside
        // the line table and changes no depth.
        RndrPrefetchDepth(c.x, c.y);
        int32_t wrong = 0;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                if (DepthAt(64, x, y) != (inside ? FLT_MAX : 1.0f)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Each per-model limit grows to exactly what a model needs and never shrinks.
TEST_F(RndrState, PerModelLimitsGrowToExactlyTheNeed) {
    UseTarget(32, 32);
    const struct {
        int32_t vertices, normals, faces;
        int32_t maxVertices, maxNormals, maxFaces;
    } draws[] = {
        {300, 0, 1, 300, 100, 100}, {200, 0, 1, 300, 100, 100},     {1, 257, 1, 300, 257, 100},
        {1, 1, 101, 300, 257, 101}, {301, 300, 300, 301, 300, 300}, {5, 5, 5, 301, 300, 300},
    };
    for (const auto& d : draws) {
        EXPECT_TRUE(RndrDrawModel(ModelOf(d.vertices, d.normals, d.faces)));
        RndrInfo info = RndrGetInfo();
        EXPECT_EQ(info.maxViewVertices, d.maxVertices);
        EXPECT_EQ(info.maxVertexShades, d.maxNormals);
        EXPECT_EQ(info.maxRenderTris, d.maxFaces);
    }
    EXPECT_TRUE(Log().empty());
}

// A failed growth warns, names the limit, and leaves the array absent with the new
// capacity recorded: draws that fit it refuse, a larger model grows it again.
TEST_F(RndrState, PerModelGrowthFailures) {
    struct Case {
        const char* diagnostic;
        int32_t vertices, normals, faces;   // the model whose growth fails
        int32_t largerV, largerN, largerF;  // a model that regrows the array
        bool RndrInfo::*present;
        int32_t RndrInfo::*limit;
    } cases[] = {
        {"Failed to set maximum view vertices", 300, 0, 1, 301, 0, 1,
         &RndrInfo::viewVerticesPresent, &RndrInfo::maxViewVertices},
        {"Failed to set maximum vertex shades", 1, 300, 1, 1, 301, 1,
         &RndrInfo::vertexShadesPresent, &RndrInfo::maxVertexShades},
        {"Failed to set maximum render tris", 1, 0, 300, 1, 0, 301, &RndrInfo::renderTrisPresent,
         &RndrInfo::maxRenderTris},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diagnostic);
        ASSERT_TRUE(RndrInit());
        UseTarget(32, 32);
        Model* model = ModelOf(c.vertices, c.normals, c.faces);
        Log().clear();
        MemFailAt(1);
        EXPECT_FALSE(RndrDrawModel(model));
        EXPECT_EQ(Log(), (Lines{kOutOfMemory, std::string("MOSAR/src/Rndr: ") + c.diagnostic}));
        RndrInfo info = RndrGetInfo();
        EXPECT_FALSE(info.*c.present);
        EXPECT_EQ(info.*c.limit, 300);

        Log().clear();
        EXPECT_FALSE(RndrDrawModel(model));
        EXPECT_FALSE(RndrDrawModel(SmallModel()));
        EXPECT_EQ(Log(), Lines(2, kInvalidState));

        Log().clear();
        EXPECT_TRUE(RndrDrawModel(ModelOf(c.largerV, c.largerN, c.largerF)));
        EXPECT_TRUE(Log().empty());
        info = RndrGetInfo();
        EXPECT_TRUE(info.*c.present);
        EXPECT_EQ(info.*c.limit, 301);
        EXPECT_TRUE(RndrDrawModel(model));
    }
}

}  // namespace
