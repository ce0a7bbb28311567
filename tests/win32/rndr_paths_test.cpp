// The renderer's and the cloth's fast paths against their plain loops in the Windows
// build, under Wine: the same cases as the native rndr_paths test (one header holds
// them), compiled by mingw-w64, so that its code generation and the processor check of
// a Windows program are covered too.
// Its saver scenes install into the one "Wavory" key, as every SaverInstall test does,
// which all hold this lock:
// ctest-resource-lock: display
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Mat.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Registry.h"
#include "tests/native/support/RndrFixture.h"
#include "tests/native/support/RndrPaths.h"
#include "tests/win32/support/SaverInstall.h"

namespace {

class RndrPathsWin32 : public rndrtest::RndrFixture {};

TEST_F(RndrPathsWin32, TheWindowsBuildFindsTheProcessorsPaths) {
    // Wine runs the program on this machine's processor: the fast paths it has are
    // there, and setting a path stays within them.
    const CpuPath before = CpuGetPath();
    CpuSetPath(static_cast<CpuPath>(99));
    EXPECT_EQ(CpuGetPath(), CpuBestPath());
    CpuSetPath(before);
#if defined(__x86_64__)
    EXPECT_GE(CpuBestPath(), kCpuPathSse41)
        << "every x86-64 processor Wine runs on here has SSE4.1";
#endif
}

TEST_F(RndrPathsWin32, RandomTrianglesAreTheSameOnEveryPath) {
    if (rndrpaths::FastPaths().empty()) GTEST_SKIP() << "this processor has only the plain path";
    for (auto size : {std::pair<int32_t, int32_t>{64, 48}, {97, 61}, {331, 203}}) {
        SCOPED_TRACE(::testing::Message() << size.first << " x " << size.second);
        Bitmap* target = UseTarget(size.first, size.second);
        EXPECT_TRUE(rndrpaths::RandomTrianglesAgree(target, static_cast<uint32_t>(size.first),
                                                    size.first > 100 ? 40 : 120));
    }
}

TEST_F(RndrPathsWin32, SaverScenesAndClothStepsAreTheSameOnEveryPath) {
    if (rndrpaths::FastPaths().empty()) GTEST_SKIP() << "this processor has only the plain path";
    SaverInstall install;
    install.addFlag("uk.bmp");
    ASSERT_TRUE(InstallFolderLookup("Wavory"));
    auto make = [] {
        Cloth* cloth = ClothCreate(16, 16, "Flags\\uk.bmp");
        if (cloth) {
            cloth->fixedNodes = static_cast<int32_t*>(MemAlloc(2 * sizeof(int32_t)));
            cloth->fixedNodes[0] = 0;
            cloth->fixedNodes[1] = 15 * 16;
            cloth->fixedCount = 2;
            MatRotateX(&cloth->model->matrix, -1.57079637f);
        }
        return cloth;
    };
    Cloth* cloth = make();
    ASSERT_NE(cloth, nullptr);
    EXPECT_TRUE(rndrpaths::ClothScenesAgree(cloth, 480));
    ClothFree(cloth);

    // 10,000 steps on each path from the same start, bit for bit.
    std::vector<std::vector<Vec>> positions;
    std::vector<CpuPath> paths = {kCpuPathPlain};
    for (CpuPath p : rndrpaths::FastPaths()) paths.push_back(p);
    const CpuPath before = CpuGetPath();
    for (CpuPath path : paths) {
        CpuSetPath(path);
        cloth = make();
        ASSERT_NE(cloth, nullptr);
        for (int step = 0; step < 10000; ++step) {
            const Vec wind = {0.3f + 0.5f * static_cast<float>((step * 37) % 101) / 101.0f, 0.0f,
                              -0.01f};
            ClothStep(cloth, &wind, step % 9 == 0 ? 0.5f : 1.0f);
        }
        positions.emplace_back(cloth->model->vertices,
                               cloth->model->vertices + cloth->model->vertexCount);
        positions.emplace_back(cloth->velocities, cloth->velocities + cloth->nodeCount);
        ClothFree(cloth);
    }
    CpuSetPath(before);
    for (size_t p = 2; p < positions.size(); ++p)
        EXPECT_EQ(std::memcmp(positions[p].data(), positions[p % 2].data(),
                              positions[p % 2].size() * sizeof(Vec)),
                  0)
            << "path " << int(paths[p / 2]) << (p % 2 ? " velocities" : " positions");
}

}  // namespace
