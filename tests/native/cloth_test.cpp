// The cloth: grid construction (links, faces, texture mapping, normals), its failures,
// and the dynamics step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Model.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Report.h"
#include "tests/native/support/BmpWriter.h"

namespace {

std::vector<std::string> g_reports;
std::vector<std::string> g_warnings;

void KeepReport(const char* line) { g_reports.emplace_back(line); }
void KeepWarning(const char* text) { g_warnings.emplace_back(text); }

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void ExpectReport(const std::string& line, const char* source, const std::string& message) {
    EXPECT_EQ(line.rfind(std::string(source) + "(", 0), 0u) << line;
    EXPECT_TRUE(EndsWith(line, ") : " + message + "\n")) << line;
}

// A w x h picture in the temporary folder, written once per size.
std::string Image(int32_t w, int32_t h) {
    const std::string path =
        BmpTempPath("img" + std::to_string(w) + "x" + std::to_string(h) + ".bmp");
    static std::vector<std::string> written;
    for (const std::string& p : written)
        if (p == path) return path;
    EXPECT_TRUE(BmpWrite24(path, w, h, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>((x * 7 + y * 13) & 0xFFFFFF);
    }));
    written.push_back(path);
    return path;
}

// The saver's cloth: 16 x 16 nodes, the two ends of the pole edge fixed.
void FixPoleEnds(Cloth* cloth, int32_t columns, int32_t rows) {
    cloth->fixedNodes = static_cast<int32_t*>(MemAlloc(2 * sizeof(int32_t)));
    ASSERT_NE(cloth->fixedNodes, nullptr);
    cloth->fixedNodes[0] = 0;
    cloth->fixedNodes[1] = (rows - 1) * columns;
    cloth->fixedCount = 2;
}

float Length(const Vec& a, const Vec& b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y,
                 dz = static_cast<double>(b.z) - a.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void ExpectVecNear(const Vec& v, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

class ClothTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports.clear();
        g_warnings.clear();
        ReportSetSink(KeepReport);
        ReportSetWarningSink(KeepWarning);
        ReportSetPopups(true);
        MemFailAt(0);
        ASSERT_TRUE(BmpTempFolderAsInstall());
        baseline = MemLiveCount();
    }
    void TearDown() override {
        MemFailAt(0);
        ReportSetSink(nullptr);
        ReportSetWarningSink(nullptr);
        EXPECT_EQ(MemLiveCount(), baseline) << "the test left blocks allocated";
    }
    long baseline = 0;
};

// ---------------------------------------------------------------- construction

TEST_F(ClothTest, CountsFollowTheGridSize) {
    struct Case {
        int32_t columns, rows;
        int32_t nodes, links, faces, normals;
    } cases[] = {
        {2, 2, 4, 6, 4, 8},
        {3, 2, 6, 11, 8, 12},
        {12, 12, 144, 506, 484, 288},
        {16, 16, 256, 930, 900, 512},
        {5, 9, 45, 4 * 25 + 8 * 5, 128, 90},
    };
    const std::string image = Image(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.columns << " x " << c.rows);
        Cloth* cloth = ClothCreate(c.columns, c.rows, image.c_str());
        ASSERT_NE(cloth, nullptr);
        EXPECT_EQ(cloth->nodeCount, c.nodes);
        EXPECT_EQ(cloth->model->vertexCount, c.nodes);
        EXPECT_EQ(cloth->linkCount, c.links);
        EXPECT_EQ(cloth->model->faceCount, c.faces);
        EXPECT_EQ(cloth->model->normalCount, c.normals);
        EXPECT_EQ(cloth->model->textureCount, 1);
        EXPECT_EQ(cloth->fixedCount, 0);
        EXPECT_EQ(cloth->fixedNodes, nullptr);
        for (int32_t i = 0; i < cloth->nodeCount; ++i) {
            EXPECT_EQ(cloth->velocities[i].x, 0.0f);
            EXPECT_EQ(cloth->velocities[i].y, 0.0f);
            EXPECT_EQ(cloth->velocities[i].z, 0.0f);
        }
        ClothFree(cloth);
    }
    EXPECT_TRUE(g_reports.empty());
}

// The dynamics sweep links backwards, so the exact order is part of the behaviour.
TEST_F(ClothTest, LinksInTheirOrderWithRestAndLimit) {
    Cloth* cloth = ClothCreate(3, 2, Image(200, 100).c_str());
    ASSERT_NE(cloth, nullptr);
    const float sx = 500.0f / 2, sz = static_cast<float>(100.0 * 500 / 200 / 1);
    const float diag = std::sqrt(sx * sx + sz * sz);
    struct Expected {
        int32_t a, b;
        float rest;
    } expected[] = {
        {0, 1, sx},   {1, 2, sx},   {3, 4, sx}, {4, 5, sx},  // horizontal
        {0, 3, sz},   {1, 4, sz},   {2, 5, sz},              // vertical
        {0, 4, diag}, {1, 5, diag},                          // to next row, next column
        {1, 3, diag}, {2, 4, diag},                          // to next row, previous column
    };
    ASSERT_EQ(cloth->linkCount, 11);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        const ClothLink& link = cloth->links[i];
        EXPECT_EQ(link.nodeA, expected[i].a);
        EXPECT_EQ(link.nodeB, expected[i].b);
        EXPECT_FLOAT_EQ(link.restLength, expected[i].rest);
        EXPECT_EQ(link.maxLength, link.restLength * 1.05f);
        // At creation every link is at rest.
        EXPECT_NEAR(Length(cloth->model->vertices[link.nodeA], cloth->model->vertices[link.nodeB]),
                    link.restLength, 1e-3);
    }
    ClothFree(cloth);
}

// Cells from the last to the first, two triangles each; the back half repeats the
// cells in the same order with the winding reversed and the back-side normals.
TEST_F(ClothTest, FacesInCellOrderWithFrontAndBackHalves) {
    Cloth* cloth = ClothCreate(3, 2, Image(64, 32).c_str());
    ASSERT_NE(cloth, nullptr);
    const Model* model = cloth->model;
    const int32_t N = 6;
    const int32_t v[8][3] = {
        {1, 2, 4}, {4, 2, 5}, {0, 1, 3}, {3, 1, 4},  // front: cell 1 A, B; cell 0 A, B
        {1, 4, 2}, {2, 4, 5}, {0, 3, 1}, {1, 3, 4},  // back, same cells
    };
    ASSERT_EQ(model->faceCount, 8);
    for (int f = 0; f < 8; ++f) {
        SCOPED_TRACE(f);
        const ModelFace& face = model->faces[f];
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(face.v[j], v[f][j]);
            EXPECT_EQ(face.n[j], v[f][j] + (f < 4 ? 0 : N));
        }
        EXPECT_EQ(face.texture, model->textures[0]);
        EXPECT_EQ(face.colour, 0x7F7F7Fu);
    }
    ClothFree(cloth);
}

TEST_F(ClothTest, BackFaceIsItsFrontFaceTurnedOver) {
    Cloth* cloth = ClothCreate(16, 16, Image(64, 32).c_str());
    ASSERT_NE(cloth, nullptr);
    const Model* model = cloth->model;
    const int32_t half = model->faceCount / 2, N = model->vertexCount;
    for (int32_t k = 0; k < half; ++k) {
        const ModelFace& front = model->faces[k];
        const ModelFace& back = model->faces[half + k];
        // Reversed winding: back = (f0, f2, f1), up to rotation of the corners.
        bool same = false;
        for (int s = 0; s < 3 && !same; ++s)
            same = back.v[s] == front.v[0] && back.v[(s + 1) % 3] == front.v[2] &&
                   back.v[(s + 2) % 3] == front.v[1];
        EXPECT_TRUE(same) << "face " << k;
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(back.n[j], back.v[j] + N);
            // The same corner carries the same texel on both sides.
            for (int i = 0; i < 3; ++i)
                if (front.v[i] == back.v[j]) {
                    EXPECT_EQ(back.uv[j][0], front.uv[i][0]);
                    EXPECT_EQ(back.uv[j][1], front.uv[i][1]);
                }
        }
    }
    ClothFree(cloth);
}

// The longer side of the picture spans 500 units, the other keeps its aspect.
TEST_F(ClothTest, SpacingFollowsTheImageAspect) {
    struct Case {
        int32_t w, h;
        float sx, sz, width, depth;
    } cases[] = {
        {200, 100, 500.0f / 15, 250.0f / 15, 500, 250},
        {100, 200, 250.0f / 15, 500.0f / 15, 250, 500},
        {64, 64, 500.0f / 15, 500.0f / 15, 500, 500},
        {3, 1, 500.0f / 15, 500.0f / 3 / 15, 500, 500.0f / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        float sx = 0, sz = 0;
        Model* model = ClothBuildModel(&sx, &sz, 16, 16, Image(c.w, c.h).c_str());
        ASSERT_NE(model, nullptr);
        EXPECT_FLOAT_EQ(sx, c.sx);
        EXPECT_FLOAT_EQ(sz, c.sz);
        for (int32_t r = 0; r < 16; ++r)
            for (int32_t col = 0; col < 16; ++col) {
                const Vec& p = model->vertices[r * 16 + col];
                EXPECT_FLOAT_EQ(p.x, col * sx);
                EXPECT_EQ(p.y, 0.0f);
                EXPECT_FLOAT_EQ(p.z, r * sz);
            }
        Vec lo, hi, centre;
        ASSERT_TRUE(ModelGetExtents(model, &lo, &hi));
        EXPECT_NEAR(hi.x - lo.x, c.width, 1e-3);
        EXPECT_NEAR(hi.z - lo.z, c.depth, 1e-3);
        ASSERT_TRUE(ModelGetCentre(model, &centre));
        float radius = 0;
        ASSERT_TRUE(ModelGetRadius(model, &centre, &radius));
        EXPECT_NEAR(radius, std::hypot(c.width / 2, c.depth / 2), 1e-3);
        ModelFree(model);
    }
}

// 20.12 texel steps one short of the full picture, so the last node stays inside it.
TEST_F(ClothTest, TextureStepsKeepTheLastNodeInsideThePicture) {
    struct Case {
        int32_t w, h, columns, rows;
        int32_t du, dv, lastU, lastV;
    } cases[] = {
        {64, 32, 16, 16, 17476, 8738, 262140, 131070},
        {1, 1, 2, 2, 4095, 4095, 4095, 4095},
        {256, 128, 12, 12, 95325, 47662, 1048575, 524282},
        {5, 7, 3, 4, 10239, 9557, 20478, 28671},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        Cloth* cloth = ClothCreate(c.columns, c.rows, Image(c.w, c.h).c_str());
        ASSERT_NE(cloth, nullptr);
        const Model* model = cloth->model;
        const int32_t W = c.columns;
        // Every corner of every face carries (column x du, row x dv) of its node.
        int32_t maxU = 0, maxV = 0;
        for (int32_t f = 0; f < model->faceCount; ++f)
            for (int j = 0; j < 3; ++j) {
                const int32_t node = model->faces[f].v[j];
                EXPECT_EQ(model->faces[f].uv[j][0], node % W * c.du);
                EXPECT_EQ(model->faces[f].uv[j][1], node / W * c.dv);
                maxU = std::max(maxU, model->faces[f].uv[j][0]);
                maxV = std::max(maxV, model->faces[f].uv[j][1]);
            }
        EXPECT_EQ(maxU, c.lastU);
        EXPECT_EQ(maxV, c.lastV);
        EXPECT_LT(maxU, c.w * 4096);
        EXPECT_LT(maxV, c.h * 4096);
        ClothFree(cloth);
    }
}

TEST_F(ClothTest, FlatSheetNormals) {
    Cloth* cloth = ClothCreate(16, 16, Image(64, 32).c_str());
    ASSERT_NE(cloth, nullptr);
    const Model* model = cloth->model;
    const int32_t half = model->faceCount / 2, N = model->vertexCount;
    for (int32_t f = 0; f < model->faceCount; ++f)
        ExpectVecNear(model->faces[f].normal, 0, f < half ? -1.0f : 1.0f, 0, 1e-6f);
    for (int32_t i = 0; i < N; ++i) {
        ExpectVecNear(model->normals[i], 0, -1, 0, 1e-6f);
        ExpectVecNear(model->normals[N + i], 0, 1, 0, 1e-6f);
    }
    ClothFree(cloth);
}

// Vertex normals are the normalised sum of the front faces' unit normals only; the
// back side is their negation. A ridge along the middle column shows it.
TEST_F(ClothTest, VertexNormalsSumFrontFacesOnly) {
    Cloth* cloth = ClothCreate(3, 2, Image(8, 8).c_str());
    ASSERT_NE(cloth, nullptr);
    Model* model = cloth->model;
    // 8 x 8 on 3 x 2 nodes: sx = 250. Lift the middle column by sx: the left cell
    // slopes up along +x at 45 degrees, the right cell down.
    model->vertices[1].y = 250.0f;
    model->vertices[4].y = 250.0f;
    ClothComputeNormals(model);
    const float h = std::sqrt(0.5f);
    // Front faces of the left cell (faces 2, 3) point to (h, -h, 0), of the right
    // cell (faces 0, 1) to (-h, -h, 0).
    ExpectVecNear(model->faces[2].normal, h, -h, 0, 1e-6f);
    ExpectVecNear(model->faces[3].normal, h, -h, 0, 1e-6f);
    ExpectVecNear(model->faces[0].normal, -h, -h, 0, 1e-6f);
    ExpectVecNear(model->faces[1].normal, -h, -h, 0, 1e-6f);
    for (int f = 0; f < 4; ++f) {
        const Vec& front = model->faces[f].normal;
        ExpectVecNear(model->faces[4 + f].normal, -front.x, -front.y, -front.z, 0);
    }
    // Node 1 belongs to three front faces (two left, one right); node 0 to one.
    const double sum1x = 2 * h - h, sum1y = -3 * h, len1 = std::hypot(sum1x, sum1y);
    ExpectVecNear(model->normals[1], static_cast<float>(sum1x / len1),
                  static_cast<float>(sum1y / len1), 0, 1e-6f);
    ExpectVecNear(model->normals[0], h, -h, 0, 1e-6f);
    for (int i = 0; i < 6; ++i) {
        const Vec& n = model->normals[i];
        ExpectVecNear(model->normals[6 + i], -n.x, -n.y, -n.z, 0);
    }

    // A model that is not a grid (no room for the back normals) is left alone.
    Model* other = ModelCreate(3, 3, 2);
    ASSERT_NE(other, nullptr);
    for (int i = 0; i < 3; ++i) other->normals[i] = Vec{9, 9, 9};
    ClothComputeNormals(other);
    ClothComputeNormals(nullptr);
    EXPECT_EQ(other->normals[2].x, 9.0f);
    ModelFree(other);
    ClothFree(cloth);
}

// ---------------------------------------------------------------- failures

TEST_F(ClothTest, GridBelowTwoByTwoIsRefusedBeforeAllocating) {
    const std::string image = Image(8, 8);
    const int32_t cases[][2] = {{1, 2},   {2, 1},  {1, 1},         {0, 5},        {5, 0},
                                {-3, -3}, {-2, 4}, {INT32_MAX, 2}, {70000, 70000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c[0] << " x " << c[1]);
        g_reports.clear();
        const long calls = MemCallCount();
        EXPECT_EQ(ClothCreate(c[0], c[1], image.c_str()), nullptr);
        EXPECT_EQ(MemCallCount(), calls);
        ASSERT_EQ(g_reports.size(), 1u);
        ExpectReport(g_reports[0], "MOSAR/src/Cloth", "Invalid cloth nodes");
    }
    ClothFree(nullptr);
}

TEST_F(ClothTest, ImageThatCannotBeLoaded) {
    const std::string missing = BmpTempPath("no-such-flag.bmp");
    EXPECT_EQ(ClothCreate(16, 16, missing.c_str()), nullptr);
    EXPECT_TRUE(g_warnings.empty());
    // The loader's own reason first, then the chain up to the cloth.
    ASSERT_GE(g_reports.size(), 3u);
    const size_t n = g_reports.size();
    ExpectReport(g_reports[n - 3], "MOSAR/src/Model", "Failed to load bitmap: " + missing);
    ExpectReport(g_reports[n - 2], "MOSAR/src/Cloth", "Failed to add texture to cloth model");
    ExpectReport(g_reports[n - 1], "MOSAR/src/Cloth", "Failed to create cloth grid");
}

// 20.12 texel coordinates hold at most 524288 texels along a side.
TEST_F(ClothTest, PictureTooWideForTexelCoordinates) {
    const std::string path = BmpTempPath("wide.bmp");
    ASSERT_TRUE(BmpWrite24Solid(path, 524289, 1, 0x00FF00));
    EXPECT_EQ(ClothCreate(2, 2, path.c_str()), nullptr);
    ASSERT_EQ(g_reports.size(), 2u);
    ExpectReport(g_reports[0], "MOSAR/src/Cloth", "Failed to add texture to cloth model");
    ExpectReport(g_reports[1], "MOSAR/src/Cloth", "Failed to create cloth grid");

    // The widest picture that fits still maps its last column inside the bitmap.
    const std::string widest = BmpTempPath("widest.bmp");
    ASSERT_TRUE(BmpWrite24Solid(widest, 524288, 1, 0x00FF00));
    Cloth* cloth = ClothCreate(2, 2, widest.c_str());
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->model->faces[0].uv[1][0], INT32_MAX);
    ClothFree(cloth);
}

TEST_F(ClothTest, BuildModelChecksItsArguments) {
    float sx, sz;
    const std::string image = Image(8, 8);
    EXPECT_EQ(ClothBuildModel(nullptr, &sz, 4, 4, image.c_str()), nullptr);
    EXPECT_EQ(ClothBuildModel(&sx, nullptr, 4, 4, image.c_str()), nullptr);
    EXPECT_EQ(ClothBuildModel(&sx, &sz, -2, -2, image.c_str()), nullptr);
    ASSERT_EQ(g_reports.size(), 3u);
    ExpectReport(g_reports[0], "MOSAR/src/Cloth", "Invalid Parameters");
    ExpectReport(g_reports[1], "MOSAR/src/Cloth", "Invalid Parameters");
    ExpectReport(g_reports[2], "MOSAR/src/Cloth", "Invalid cloth nodes");
}

// Fails the 1st, 2nd, ... allocation of ClothCreate in turn until creation succeeds:
// each failure gives null, a warning, and leaves nothing allocated. The cloth's own
// three allocations (record first, velocities and links last) warn without the
// exclamation mark; those inside the model and the image loader with it.
TEST_F(ClothTest, EveryAllocationFailureOfCreateIsCleanedUp) {
    const std::string image = Image(256, 128);
    const long before = MemCallCount();
    Cloth* whole = ClothCreate(16, 16, image.c_str());
    ASSERT_NE(whole, nullptr);
    const long allocations = MemCallCount() - before;
    ClothFree(whole);
    ASSERT_GE(allocations, 8);
    int modelFailures = 0, pictureFailures = 0;

    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " of " << allocations);
        g_reports.clear();
        g_warnings.clear();
        MemFailAt(n);
        Cloth* cloth = ClothCreate(16, 16, image.c_str());
        MemFailAt(0);
        EXPECT_EQ(cloth, nullptr);
        ClothFree(cloth);
        EXPECT_EQ(MemLiveCount(), baseline);
        const bool clothOwn = n == 1 || n == allocations - 1 || n == allocations;
        if (clothOwn) {
            ASSERT_EQ(g_warnings.size(), 1u);
            EXPECT_EQ(g_warnings[0], "Out of Memory");
            EXPECT_TRUE(g_reports.empty());
        } else {
            // Inside the grid: either the model or its picture failed, and the chain
            // of reports names which, ending at the cloth.
            ASSERT_EQ(g_warnings.size(), 1u);
            EXPECT_EQ(g_warnings[0], "Out of Memory!");
            ASSERT_GE(g_reports.size(), 2u);
            const size_t last = g_reports.size() - 1;
            ExpectReport(g_reports[last], "MOSAR/src/Cloth", "Failed to create cloth grid");
            const bool model = EndsWith(g_reports[last - 1], ") : Failed to create model\n");
            if (model) {
                ++modelFailures;
            } else {
                ++pictureFailures;
                ExpectReport(g_reports[last - 1], "MOSAR/src/Cloth",
                             "Failed to add texture to cloth model");
            }
        }
    }
    // Model: record, vertices, faces, normals; then at least one for the picture.
    EXPECT_EQ(modelFailures, 4);
    EXPECT_GE(pictureFailures, 1);
    // One more than there are: nothing fails.
    MemFailAt(allocations + 1);
    Cloth* cloth = ClothCreate(16, 16, image.c_str());
    MemFailAt(0);
    EXPECT_NE(cloth, nullptr);
    ClothFree(cloth);
}

TEST_F(ClothTest, FreeReleasesTheCallersFixedNodes) {
    Cloth* cloth = ClothCreate(4, 4, Image(8, 8).c_str());
    ASSERT_NE(cloth, nullptr);
    FixPoleEnds(cloth, 4, 4);
    ClothFree(cloth);
}

// ---------------------------------------------------------------- dynamics

struct StepCase {
    const char* name;
    Vec wind;
    bool fixPoleEnds;
    // Expected y velocity after one step, by node role.
    float interior, corner0, cornerTopRight, edge;
};

// One step of a fresh 16 x 16 sheet, identity placement, dt = 1. Springs are at rest,
// so only gravity (-0.3) and the wind along the normals act, then damping (0.94).
// Wind along y reaches each node once per front and once per back face it belongs to:
// 6 + 6 inside, 3 + 3 on the edge, 1 + 1 at node 0, 2 + 2 at node 15.
TEST_F(ClothTest, OneStepFromRest) {
    const StepCase cases[] = {
        {"still air", {0, 0, 0}, false, -0.282f, -0.282f, -0.282f, -0.282f},
        {"wind in the plane", {1, 0, 0}, false, -0.282f, -0.282f, -0.282f, -0.282f},
        {"wind across the plane",
         {0, 0.5f, 0},
         false,
         5.358f,
         0.658f,
         (2.0f - 0.3f) * 0.94f,
         (3.0f - 0.3f) * 0.94f},
        {"fixed pole ends",
         {0, 0.5f, 0},
         true,
         5.358f,
         0.0f,
         (2.0f - 0.3f) * 0.94f,
         (3.0f - 0.3f) * 0.94f},
    };
    const std::string image = Image(64, 64);
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Cloth* cloth = ClothCreate(16, 16, image.c_str());
        ASSERT_NE(cloth, nullptr);
        if (c.fixPoleEnds) FixPoleEnds(cloth, 16, 16);
        std::vector<Vec> start(cloth->model->vertices, cloth->model->vertices + 256);
        ClothStep(cloth, &c.wind, 1.0f);
        const struct {
            int32_t node;
            float vy;
        } nodes[] = {{17, c.interior}, {7 * 16 + 8, c.interior},
                     {0, c.corner0},   {15, c.cornerTopRight},
                     {5, c.edge},      {16 * 3 + 15, c.edge}};
        for (const auto& n : nodes) {
            SCOPED_TRACE(n.node);
            const Vec& v = cloth->velocities[n.node];
            ExpectVecNear(v, 0, n.vy, 0, 1e-4f);
            const Vec& p = cloth->model->vertices[n.node];
            ExpectVecNear(p, start[n.node].x, start[n.node].y + n.vy, start[n.node].z, 1e-4f);
        }
        if (c.fixPoleEnds) {
            for (int32_t node : {0, 240}) {
                EXPECT_EQ(cloth->model->vertices[node].x, start[node].x);
                EXPECT_EQ(cloth->model->vertices[node].y, start[node].y);
                EXPECT_EQ(cloth->model->vertices[node].z, start[node].z);
                EXPECT_EQ(cloth->velocities[node].y, 0.0f);
            }
        }
        ClothFree(cloth);
    }
}

// Gravity pulls down in the world, whatever the placement: it is turned into the
// sheet's frame through the inverse placement; the translation plays no part.
TEST_F(ClothTest, GravityFollowsThePlacement) {
    const float quarter = 1.57079632679489662f;
    struct Case {
        const char* name;
        int axis;  // 0 none, 1 x, 2 y, 3 z
        bool translated;
        Vec velocity;  // 0.94 x gravity in model coordinates
    } cases[] = {
        {"identity", 0, false, {0, -0.282f, 0}},
        {"quarter turn about x", 1, false, {0, 0, 0.282f}},
        {"quarter turn about x, moved", 1, true, {0, 0, 0.282f}},
        {"quarter turn about z", 3, false, {-0.282f, 0, 0}},
        {"quarter turn about y", 2, true, {0, -0.282f, 0}},
    };
    const std::string image = Image(64, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cloth* cloth = ClothCreate(16, 16, image.c_str());
        ASSERT_NE(cloth, nullptr);
        Mat& m = cloth->model->matrix;
        if (c.axis == 1) MatRotateX(&m, quarter);
        if (c.axis == 2) MatRotateY(&m, quarter);
        if (c.axis == 3) MatRotateZ(&m, quarter);
        if (c.translated) {
            Mat move;
            MatTranslate(&move, 100, -200, 300);
            MatConcat(&m, &move);
        }
        const Vec still = {0, 0, 0};
        ClothStep(cloth, &still, 1.0f);
        for (int32_t node : {0, 17, 255})
            ExpectVecNear(cloth->velocities[node], c.velocity.x, c.velocity.y, c.velocity.z, 1e-4f);
        ClothFree(cloth);
    }
}

// A stretched link is pulled back to its limit in the sweep itself: both ends free,
// exactly to maxLength; one end fixed, the free end moves by half of the excess.
// dt = 0 isolates the correction: no velocity changes and no integration.
TEST_F(ClothTest, StretchLimitCorrectsPositions) {
    struct Case {
        const char* name;
        bool fixA, fixB;
        float lengthAfter;   // in rest lengths
        float moveA, moveB;  // towards the other end, in rest lengths
    } cases[] = {
        {"both free", false, false, 1.05f, 0.075f, 0.075f},
        {"nodeA fixed", true, false, 1.125f, 0.0f, 0.075f},
        {"nodeB fixed", false, true, 1.125f, 0.075f, 0.0f},
        {"both fixed", true, true, 1.2f, 0.0f, 0.0f},
    };
    const std::string image = Image(64, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cloth* cloth = ClothCreate(2, 2, image.c_str());
        ASSERT_NE(cloth, nullptr);
        // Keep only the first horizontal link (nodes 0 and 1) and stretch it along x.
        cloth->linkCount = 1;
        const ClothLink link = cloth->links[0];
        ASSERT_EQ(link.nodeA, 0);
        ASSERT_EQ(link.nodeB, 1);
        const float rest = link.restLength;
        Vec* P = cloth->model->vertices;
        P[1].x = P[0].x + 1.2f * rest;
        const Vec a0 = P[0], b0 = P[1];
        std::vector<int32_t> fixed;
        if (c.fixA) fixed.push_back(0);
        if (c.fixB) fixed.push_back(1);
        if (!fixed.empty()) {
            cloth->fixedNodes = static_cast<int32_t*>(MemAlloc(fixed.size() * sizeof(int32_t)));
            ASSERT_NE(cloth->fixedNodes, nullptr);
            std::memcpy(cloth->fixedNodes, fixed.data(), fixed.size() * sizeof(int32_t));
            cloth->fixedCount = static_cast<int32_t>(fixed.size());
        }
        const Vec still = {0, 0, 0};
        ClothStep(cloth, &still, 0.0f);
        EXPECT_NEAR(Length(P[0], P[1]), c.lengthAfter * rest, 1e-4f * rest);
        if (!c.fixA && !c.fixB) {
            EXPECT_NEAR(Length(P[0], P[1]), link.maxLength, 2e-5f * rest);
        }
        EXPECT_NEAR(P[0].x - a0.x, c.moveA * rest, 1e-4f * rest);
        EXPECT_NEAR(b0.x - P[1].x, c.moveB * rest, 1e-4f * rest);
        EXPECT_EQ(P[0].y, a0.y);
        EXPECT_EQ(P[1].z, b0.z);
        // dt = 0 changes no velocity.
        for (int i = 0; i < 4; ++i) ExpectVecNear(cloth->velocities[i], 0, 0, 0, 0);
        ClothFree(cloth);
    }
}

// The sweep works on current positions, last link first: of two over-stretched links
// sharing node 0, the one processed last (link 0) ends exactly at its limit, and the
// one processed first (link 2) is moved off its limit again by that later correction.
TEST_F(ClothTest, StretchSweepRunsBackwardsOverCurrentPositions) {
    Cloth* cloth = ClothCreate(2, 2, Image(64, 64).c_str());
    ASSERT_NE(cloth, nullptr);
    cloth->linkCount = 3;  // (0, 1) horizontal, (2, 3) horizontal, (0, 2) vertical
    const ClothLink first = cloth->links[0], last = cloth->links[2];
    ASSERT_EQ(first.nodeA, 0);
    ASSERT_EQ(first.nodeB, 1);
    ASSERT_EQ(last.nodeA, 0);
    ASSERT_EQ(last.nodeB, 2);
    Vec* P = cloth->model->vertices;
    P[1].x = 1.2f * first.restLength;
    P[2].z = 1.2f * last.restLength;
    P[3] = Vec{P[1].x, 0, P[2].z};  // keeps link (2, 3) stretched as much as link (0, 1)
    const Vec still = {0, 0, 0};
    ClothStep(cloth, &still, 0.0f);
    EXPECT_NEAR(Length(P[0], P[1]), first.maxLength, 1e-5f * first.restLength);
    EXPECT_GT(std::fabs(Length(P[0], P[2]) - last.maxLength), 1e-3f * last.restLength);
    ClothFree(cloth);
}

// With dt = 0 nothing moves or accelerates on a sheet whose links are within limits,
// whatever the wind and the velocities it carries.
TEST_F(ClothTest, ZeroStepChangesNothingWithinLimits) {
    Cloth* cloth = ClothCreate(16, 16, Image(64, 64).c_str());
    ASSERT_NE(cloth, nullptr);
    for (int32_t i = 0; i < 256; ++i) cloth->velocities[i] = Vec{0.5f, -1.0f, float(i % 7)};
    std::vector<Vec> p0(cloth->model->vertices, cloth->model->vertices + 256);
    std::vector<Vec> v0(cloth->velocities, cloth->velocities + 256);
    const Vec wind = {0.8f, 0.3f, -0.01f};
    ClothStep(cloth, &wind, 0.0f);
    EXPECT_EQ(std::memcmp(p0.data(), cloth->model->vertices, 256 * sizeof(Vec)), 0);
    EXPECT_EQ(std::memcmp(v0.data(), cloth->velocities, 256 * sizeof(Vec)), 0);
    ClothFree(cloth);
}

TEST_F(ClothTest, StepAcceptsMissingCloth) {
    const Vec wind = {1, 0, 0};
    ClothStep(nullptr, &wind, 1.0f);
    Cloth empty = {nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
    ClothStep(&empty, &wind, 1.0f);
    Cloth* cloth = ClothCreate(2, 2, Image(8, 8).c_str());
    ASSERT_NE(cloth, nullptr);
    const Vec before = cloth->model->vertices[3];
    ClothStep(cloth, nullptr, 1.0f);
    EXPECT_EQ(cloth->model->vertices[3].y, before.y);
    ClothFree(cloth);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(ClothTest, StepsAllocateNothing) {
    Cloth* cloth = ClothCreate(16, 16, Image(64, 32).c_str());
    ASSERT_NE(cloth, nullptr);
    FixPoleEnds(cloth, 16, 16);
    const Vec wind = {0.6f, 0, -0.01f};
    const long calls = MemCallCount();
    for (int i = 0; i < 100; ++i) ClothStep(cloth, &wind, 1.0f);
    EXPECT_EQ(MemCallCount(), calls);
    ClothFree(cloth);
}

// The saver's flag over a long run: finite everywhere, pole ends exactly in place,
// every link within a bound. The dynamics limit stretching only by moving free ends
// half of the excess per step, so the links at the two fixed nodes, which carry the
// sheet, settle well beyond 1.05 x rest (about 4 x in calm air, 9 to 10 x in the
// strongest wind); a diverging sheet would pass any bound, so the bound is generous.
constexpr float kStretchBound = 16.0f;
constexpr float kUpright = -1.57079637f;  // the saver's start angle about x

struct RunCase {
    const char* name;
    Vec wind;
    float dt;
    int steps;
    float angleX;               // start placement: turned about x
    float spinX, spinY, spinZ;  // radians per step, as the saver's spin adds them
    int32_t imageWidth = 64, imageHeight = 32;
};

void ExpectStaysSound(const RunCase& c) {
    Cloth* cloth = ClothCreate(16, 16, Image(c.imageWidth, c.imageHeight).c_str());
    ASSERT_NE(cloth, nullptr);
    FixPoleEnds(cloth, 16, 16);
    const Vec pole0 = cloth->model->vertices[0], pole1 = cloth->model->vertices[240];
    float ax = c.angleX, ay = 0, az = 0;
    float worst = 0;
    bool finite = true;
    for (int step = 0; step < c.steps && finite; ++step) {
        Mat turn;
        Mat& m = cloth->model->matrix;
        MatRotateX(&m, ax);
        MatConcat(&m, MatRotateY(&turn, ay));
        MatConcat(&m, MatRotateZ(&turn, az));
        ax += c.spinX;
        ay += c.spinY;
        az += c.spinZ;
        ClothStep(cloth, &c.wind, c.dt);
        for (int32_t i = 0; i < 256 && finite; ++i) {
            const Vec& p = cloth->model->vertices[i];
            finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            if (!finite) ADD_FAILURE() << "node " << i << " not finite at step " << step;
        }
        for (int32_t l = 0; l < cloth->linkCount; ++l) {
            const ClothLink& link = cloth->links[l];
            const float ratio =
                Length(cloth->model->vertices[link.nodeA], cloth->model->vertices[link.nodeB]) /
                link.restLength;
            if (ratio > worst) worst = ratio;
        }
    }
    const Vec* P = cloth->model->vertices;
    EXPECT_EQ(P[0].x, pole0.x);
    EXPECT_EQ(P[0].y, pole0.y);
    EXPECT_EQ(P[0].z, pole0.z);
    EXPECT_EQ(P[240].x, pole1.x);
    EXPECT_EQ(P[240].y, pole1.y);
    EXPECT_EQ(P[240].z, pole1.z);
    EXPECT_LE(worst, kStretchBound) << "longest link, in rest lengths";
    ::testing::Test::RecordProperty(std::string("worst stretch, ") + c.name, std::to_string(worst));
    ClothFree(cloth);
}

TEST_F(ClothTest, SaversFlagStaysSoundOverTenThousandSteps) {
    const RunCase cases[] = {
        {"flat", {0.6f, 0, -0.01f}, 1.0f, 10000, 0, 0, 0, 0},
        {"upright", {0.6f, 0, -0.01f}, 1.0f, 10000, kUpright, 0, 0, 0},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectStaysSound(c);
    }
}

// The saver's range: dt in (0, 1], wind strength 0 to 200 x 0.004, the flag turning.
TEST_F(ClothTest, StaysSoundAcrossTheSaversRange) {
    const RunCase cases[] = {
        {"calm, full steps", {0, 0, -0.01f}, 1.0f, 2000, kUpright, 0, 0, 0},
        {"strongest wind, full steps", {0.8f, 0, -0.01f}, 1.0f, 2000, kUpright, 0, 0, 0},
        {"strongest wind, short steps", {0.8f, 0, -0.01f}, 0.05f, 2000, kUpright, 0, 0, 0},
        {"moderate wind, half steps", {0.4f, 0, -0.01f}, 0.5f, 2000, kUpright, 0, 0, 0},
        {"strongest wind, tumbling", {0.8f, 0, -0.01f}, 1.0f, 2000, kUpright, 0.01f, 0.02f, 0.015f},
        {"calm, turning like a wheel", {0, 0, -0.01f}, 1.0f, 2000, kUpright, 0, 0, 0.1f},
        {"portrait picture, strongest wind",
         {0.8f, 0, -0.01f},
         1.0f,
         2000,
         kUpright,
         0,
         0,
         0,
         32,
         64},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectStaysSound(c);
    }
}

}  // namespace
