// The renderer's and the cloth's fast paths against their plain loops, byte for byte:
// random triangles through every filler, the saver's flag in every render mode, and the
// cloth's positions after many steps. WAVORY_RNDR_PLAIN=1 makes the plain path the one
// in use, not the one compared: these tests compare both whatever the environment says.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Rndr.h"
#include "PLINT/src/Mem.h"
#include "tests/native/support/BmpWriter.h"
#include "tests/native/support/RndrFixture.h"
#include "tests/native/support/RndrPaths.h"

namespace {

class RndrPaths : public rndrtest::RndrFixture {};

TEST(CpuPaths, PlainIsForcedByTheEnvironmentAndSetPathStaysWithinTheProcessor) {
    EXPECT_GE(CpuBestPath(), kCpuPathPlain);
    const CpuPath before = CpuGetPath();
    CpuSetPath(static_cast<CpuPath>(99));
    EXPECT_EQ(CpuGetPath(), CpuBestPath());
    CpuSetPath(kCpuPathPlain);
    EXPECT_EQ(CpuGetPath(), kCpuPathPlain);
    CpuSetPath(before);
    const char* plain = std::getenv("WAVORY_RNDR_PLAIN");
    if (plain && std::strcmp(plain, "1") == 0) {
        EXPECT_EQ(before, kCpuPathPlain);
    }
    // Without the variable the first choice is the best path (unless an earlier test
    // chose); this process's choice was made at the first use, above.
}

TEST_F(RndrPaths, RandomTrianglesAreTheSameOnEveryPath) {
    if (rndrpaths::FastPaths().empty()) GTEST_SKIP() << "this processor has only the plain path";
    for (auto size : {std::pair<int32_t, int32_t>{64, 48}, {97, 61}, {331, 203}}) {
        const int trials = size.first > 100 ? 80 : 250;
        SCOPED_TRACE(::testing::Message() << size.first << " x " << size.second);
        Bitmap* target = UseTarget(size.first, size.second);
        EXPECT_TRUE(
            rndrpaths::RandomTrianglesAgree(target, static_cast<uint32_t>(size.first), trials));
    }
}

// What RndrIndexTexture keeps: an index for a texture of up to 256 colours only, for
// the very bitmap and layout it was built from, one at a time, dropped by RndrFree; a
// failed allocation keeps none, reports nothing and leaks nothing.
TEST_F(RndrPaths, TextureIndexIsKeptOnlyForTheBitmapItWasBuiltFrom) {
    if (CpuBestPath() < kCpuPathAvx2) GTEST_SKIP() << "only the AVX2 kernel reads an index";
    std::mt19937 random(17);
    struct Case {
        int32_t width, height, colours;
        bool indexed;
    } cases[] = {{1, 1, 1, true}, {300, 7, 256, true}, {300, 7, 257, false}, {9, 3, 27, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", " << c.colours);
        Bitmap* texture = BitmapCreate(c.width, c.height, 24);
        ASSERT_NE(texture, nullptr);
        // Every colour present: texel i has colour i % colours.
        for (int32_t i = 0; i < c.width * c.height; ++i) {
            uint8_t* texel = texture->lines[i / c.width] + 3 * (i % c.width);
            const uint32_t colour = static_cast<uint32_t>(i % c.colours) * 0x010101u ^ 0x00FF00u;
            texel[0] = static_cast<uint8_t>(colour);
            texel[1] = static_cast<uint8_t>(colour >> 8);
            texel[2] = static_cast<uint8_t>(colour >> 16 ^ i % c.colours / 256);
        }
        EXPECT_EQ(RndrIndexTexture(texture), c.indexed);
        EXPECT_EQ(RndrTextureIndexed(texture), c.indexed);
        BitmapFree(texture);
        RndrForgetTextureIndex();
    }
    Bitmap* eight = BitmapCreate(4, 4, 8);
    EXPECT_FALSE(RndrIndexTexture(eight));
    EXPECT_FALSE(RndrIndexTexture(nullptr));
    BitmapFree(eight);

    Bitmap* first = rndrpaths::FewColourTexture(40, 30, 16, random);
    Bitmap* second = rndrpaths::FewColourTexture(40, 30, 16, random);
    ASSERT_TRUE(RndrIndexTexture(first));
    EXPECT_FALSE(RndrTextureIndexed(second));
    ASSERT_TRUE(RndrIndexTexture(second));  // one at a time
    EXPECT_FALSE(RndrTextureIndexed(first));
    EXPECT_TRUE(RndrTextureIndexed(second));
    // Other bits or another layout under the same record.
    uint8_t* bits = second->bits;
    second->bits = first->bits;
    EXPECT_FALSE(RndrTextureIndexed(second));
    second->bits = bits;
    second->width = 39;
    EXPECT_FALSE(RndrTextureIndexed(second));
    second->width = 40;
    EXPECT_TRUE(RndrTextureIndexed(second));
    RndrFree();
    EXPECT_FALSE(RndrTextureIndexed(second));
    ASSERT_TRUE(RndrInit());

    const long live = MemLiveCount();
    rndrtest::Log().clear();
    MemFailAt(1);
    EXPECT_FALSE(RndrIndexTexture(first));
    EXPECT_FALSE(RndrTextureIndexed(first));
    EXPECT_TRUE(rndrtest::Log().empty());
    EXPECT_EQ(MemLiveCount(), live);
    BitmapFree(first);
    BitmapFree(second);
}

class RndrPathsCloth : public rndrtest::RndrFixture {
protected:
    void SetUp() override {
        RndrFixture::SetUp();
        ASSERT_TRUE(BmpTempFolderAsInstall());
        ASSERT_TRUE(BmpWrite24(BmpTempPath("paths.bmp"), 256, 192, [](int32_t x, int32_t y) {
            return static_cast<uint32_t>((x * 7 + y) & 0xff) |
                   static_cast<uint32_t>((y * 5 ^ x) & 0xff) << 8 |
                   ((x / 16 + y / 16) % 2 ? 220u : 30u) << 16;
        }));
        // A flag of 200 colours, as a bundled 8-bit one is: the draw reads its index.
        ASSERT_TRUE(BmpWrite24(BmpTempPath("few.bmp"), 300, 200, [](int32_t x, int32_t y) {
            const uint32_t k = static_cast<uint32_t>(x / 3 * 7 + y / 2 * 13) % 200;
            return k * 0x010203u ^ 0x5A3C1Eu;
        }));
    }
    Cloth* MakeCloth(int32_t columns, int32_t rows, const char* flag = "paths.bmp") {
        Cloth* cloth = ClothCreate(columns, rows, flag);
        EXPECT_NE(cloth, nullptr);
        if (!cloth) return nullptr;
        cloth->fixedNodes = static_cast<int32_t*>(MemAlloc(2 * sizeof(int32_t)));
        cloth->fixedNodes[0] = 0;
        cloth->fixedNodes[1] = (rows - 1) * columns;
        cloth->fixedCount = 2;
        MatRotateX(&cloth->model->matrix, -1.57079637f);
        return cloth;
    }
};

TEST_F(RndrPathsCloth, SaverScenesAreTheSameOnEveryPath) {
    if (rndrpaths::FastPaths().empty()) GTEST_SKIP() << "this processor has only the plain path";
    for (const char* flag : {"paths.bmp", "few.bmp"})
        for (int32_t box : {257, 960}) {
            SCOPED_TRACE(::testing::Message() << flag << ", box " << box);
            Cloth* cloth = MakeCloth(16, 16, flag);
            ASSERT_NE(cloth, nullptr);
            EXPECT_TRUE(rndrpaths::ClothScenesAgree(cloth, box));
            ClothFree(cloth);
        }
}

// Positions, velocities and normals bit for bit after 10,000 steps of the saver's wind
// with gusts and a turning placement: the step's link loop runs in its one order on every
// path, so any difference at all would grow over the steps and show here.
TEST_F(RndrPathsCloth, ClothStepsAreBitIdenticalOnEveryPath) {
    if (rndrpaths::FastPaths().empty()) GTEST_SKIP() << "this processor has only the plain path";
    std::vector<CpuPath> paths = {kCpuPathPlain};
    for (CpuPath p : rndrpaths::FastPaths()) paths.push_back(p);
    std::vector<std::vector<Vec>> positions, velocities, normals;
    const CpuPath before = CpuGetPath();
    for (CpuPath path : paths) {
        CpuSetPath(path);
        Cloth* cloth = MakeCloth(16, 16);
        ASSERT_NE(cloth, nullptr);
        Mat turn;
        for (int step = 0; step < 10000; ++step) {
            const float gust = 0.3f + 0.5f * static_cast<float>((step * 37) % 101) / 101.0f;
            const Vec wind = {gust, 0.0f, -0.01f};
            if (step % 500 == 0)
                MatConcat(&cloth->model->matrix, MatRotateY(&turn, 0.1f + 0.01f * (step / 500)));
            ClothStep(cloth, &wind, step % 9 == 0 ? 0.5f : 1.0f);
        }
        const Model* model = cloth->model;
        positions.emplace_back(model->vertices, model->vertices + model->vertexCount);
        velocities.emplace_back(cloth->velocities, cloth->velocities + cloth->nodeCount);
        normals.emplace_back(model->normals, model->normals + model->normalCount);
        for (int32_t i = 0; i < model->faceCount; ++i)
            normals.back().push_back(model->faces[i].normal);
        ClothFree(cloth);
    }
    CpuSetPath(before);
    for (size_t p = 1; p < paths.size(); ++p) {
        SCOPED_TRACE(::testing::Message() << "path " << int(paths[p]));
        ASSERT_EQ(positions[p].size(), positions[0].size());
        EXPECT_EQ(std::memcmp(positions[p].data(), positions[0].data(),
                              positions[0].size() * sizeof(Vec)),
                  0);
        EXPECT_EQ(std::memcmp(velocities[p].data(), velocities[0].data(),
                              velocities[0].size() * sizeof(Vec)),
                  0);
        EXPECT_EQ(
            std::memcmp(normals[p].data(), normals[0].data(), normals[0].size() * sizeof(Vec)), 0);
    }
}

// The grids and settings the fast step treats apart, each run on every path from the same
// start and compared bit for bit: widths that leave lanes over (or are too narrow for
// whole lanes, which then mask), row counts that are not a multiple of four, the largest
// grid the fast step takes and one beyond it, fixed-node lists with repeats, interior and
// out-of-range nodes, winds from every side, and callers that change links, rest lengths
// or a face's normal between steps (the fast step must then agree or step aside).
struct ClothStepCase {
    const char* name;
    int32_t columns, rows;
    std::vector<int32_t> fixed;  // empty: none, null list
    Vec wind;
    float dt;
    int steps;
    void (*beforeStep)(Cloth* cloth, int step);  // may be null
};

void ClothChangeLinkEnd(Cloth* cloth, int step) {
    // From step 40 the first horizontal link of row 1 skips a node.
    if (step == 40) cloth->links[cloth->linkCount / 8].nodeB += 1;
}
void ClothChangeRestLengths(Cloth* cloth, int step) {
    if (step % 50 != 0) return;
    for (int32_t l = step % 7; l < cloth->linkCount; l += 7) {
        cloth->links[l].restLength *= 0.97f;
        cloth->links[l].maxLength = cloth->links[l].restLength * 1.05f;
    }
}
void ClothChangeBackNormal(Cloth* cloth, int step) {
    Model* model = cloth->model;
    if (step % 3 == 0) model->faces[model->faceCount / 2 + 5].normal = Vec{0.0f, 1.0f, 0.0f};
}
void ClothMoveANode(Cloth* cloth, int step) {
    if (step % 25 == 0) cloth->model->vertices[cloth->nodeCount / 2].y += 3.0f;
}

TEST_F(RndrPathsCloth, ClothGridsAndSettingsAreBitIdenticalOnEveryPath) {
    if (rndrpaths::FastPaths().empty()) GTEST_SKIP() << "this processor has only the plain path";
    const Vec gusty = {0.7f, 0.0f, -0.01f};
    const ClothStepCase cases[] = {
        {"saver grid, still air", 16, 16, {0, 240}, {0.0f, 0.0f, 0.0f}, 1.0f, 1500, nullptr},
        {"odd columns and rows", 17, 13, {0, 12 * 17}, gusty, 1.0f, 1500, nullptr},
        {"five columns, the narrowest with whole lanes",
         5,
         11,
         {0, 50},
         gusty,
         1.0f,
         1500,
         nullptr},
        {"four columns, masked lanes", 4, 9, {0, 32}, gusty, 1.0f, 1500, nullptr},
        {"two by two", 2, 2, {0}, gusty, 1.0f, 500, nullptr},
        {"two rows", 21, 2, {0, 21}, gusty, 1.0f, 800, nullptr},
        {"one column of cells", 2, 14, {0, 26}, gusty, 0.5f, 800, nullptr},
        {"largest fast grid", 64, 64, {0, 63 * 64}, gusty, 1.0f, 150, nullptr},
        {"beyond the fast grid", 65, 65, {0, 64 * 65}, gusty, 1.0f, 40, nullptr},
        {"nothing fixed", 12, 10, {}, gusty, 1.0f, 600, nullptr},
        {"repeated, interior and outside fixed nodes",
         16,
         16,
         {0, 0, 77, -3, 256, 5000, 240},
         gusty,
         1.0f,
         1500,
         nullptr},
        {"wind from behind and below, short steps",
         16,
         16,
         {0, 240},
         {-0.8f, 0.3f, 0.2f},
         0.05f,
         1500,
         nullptr},
        {"a link's end changed", 16, 16, {0, 240}, gusty, 1.0f, 300, ClothChangeLinkEnd},
        {"rest lengths changed", 16, 16, {0, 240}, gusty, 1.0f, 600, ClothChangeRestLengths},
        {"a back face's normal changed", 16, 16, {0, 240}, gusty, 1.0f, 300, ClothChangeBackNormal},
        {"a node moved by the caller", 16, 16, {0, 240}, gusty, 1.0f, 600, ClothMoveANode},
    };
    std::vector<CpuPath> paths = {kCpuPathPlain};
    for (CpuPath p : rndrpaths::FastPaths()) paths.push_back(p);
    const CpuPath before = CpuGetPath();
    for (const ClothStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> states;
        for (CpuPath path : paths) {
            CpuSetPath(path);
            Cloth* cloth = ClothCreate(c.columns, c.rows, "paths.bmp");
            ASSERT_NE(cloth, nullptr);
            if (!c.fixed.empty()) {
                cloth->fixedNodes =
                    static_cast<int32_t*>(MemAlloc(c.fixed.size() * sizeof(int32_t)));
                ASSERT_NE(cloth->fixedNodes, nullptr);
                std::memcpy(cloth->fixedNodes, c.fixed.data(), c.fixed.size() * sizeof(int32_t));
                cloth->fixedCount = static_cast<int32_t>(c.fixed.size());
            }
            MatRotateX(&cloth->model->matrix, -1.2f);
            for (int step = 0; step < c.steps; ++step) {
                if (c.beforeStep) c.beforeStep(cloth, step);
                ClothStep(cloth, &c.wind, c.dt);
            }
            // Everything the step writes, as bytes.
            const Model* model = cloth->model;
            std::vector<uint8_t> state;
            const auto keep = [&state](const void* data, size_t bytes) {
                const uint8_t* b = static_cast<const uint8_t*>(data);
                state.insert(state.end(), b, b + bytes);
            };
            keep(model->vertices, sizeof(Vec) * static_cast<size_t>(model->vertexCount));
            keep(cloth->velocities, sizeof(Vec) * static_cast<size_t>(cloth->nodeCount));
            keep(model->normals, sizeof(Vec) * static_cast<size_t>(model->normalCount));
            for (int32_t i = 0; i < model->faceCount; ++i)
                keep(&model->faces[i].normal, sizeof(Vec));
            states.push_back(std::move(state));
            ClothFree(cloth);
        }
        for (size_t p = 1; p < paths.size(); ++p) {
            SCOPED_TRACE(::testing::Message() << "path " << int(paths[p]));
            EXPECT_TRUE(states[p] == states[0]);
        }
    }
    CpuSetPath(before);
}

}  // namespace
