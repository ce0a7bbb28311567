// The renderer's and the cloth's fast paths against their plain loops, byte for byte:
// random triangles through every filler, the saver's flag in every render mode, and the
// cloth's positions after many steps. WAVORY_RNDR_PLAIN=1 makes the plain path the one
// in use, not the one compared: these tests compare both whatever the environment says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Mat.h"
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
    }
    Cloth* MakeCloth(int32_t columns, int32_t rows) {
        Cloth* cloth = ClothCreate(columns, rows, "paths.bmp");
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
    for (int32_t box : {257, 960}) {
        Cloth* cloth = MakeCloth(16, 16);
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

}  // namespace
