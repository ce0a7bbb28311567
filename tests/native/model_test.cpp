// Models: creation, textures, extents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MOSAR/src/Model.h"
#include "PLINT/src/Mem.h"
#include "tests/native/support/BmpWriter.h"
#include "tests/support/ReportLines.h"

namespace {

// Every test starts with empty channels, pop-ups on (so warnings are seen) and no
// allocation set to fail.
class ModelTest : public ::testing::Test {
protected:
    // The baseline is read last so that whatever the setup itself allocates is not taken for a
    // leak. If the temporary folder cannot be set up, the fatal assertion skips the test body.
    void SetUp() override {
        MemFailAt(0);
        ASSERT_TRUE(BmpTempFolderAsInstall());
        baseline = MemLiveCount();
    }
    // Google Test runs this even after a fatal assertion, so a test that stops between setting and
    // clearing the failure switch does not pass it on to the next one.
    void TearDown() override { MemFailAt(0); }
    ReportLines reports;
    long baseline = 0;
};

// The length check must come first. With a text shorter than the tail the unsigned subtraction
// would wrap to a huge position, and compare would throw instead of returning false.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A report line is "<source>(<line>) : <message>\n".
void ExpectReport(const std::string& line, const char* source, const std::string& message) {
    // Searching backwards from position 0 can match at the start alone, which makes this a "starts
    // with" test. The line number in the parentheses is not compared, so moving code inside Model
    // does not break these tests.
    EXPECT_EQ(line.rfind(std::string(source) + "(", 0), 0u) << line;
    EXPECT_TRUE(EndsWith(line, ") : " + message + "\n")) << line;
}

// Zero normals is valid while -1 is not; vertices and faces must be at least 1. The first case is
// the smallest model allowed.
TEST_F(ModelTest, CreateChecksCounts) {
    struct Case {
        int32_t vertices, normals, faces;
        bool valid;
    } cases[] = {
        {1, 0, 1, true},   {4, 8, 2, true},  {0, 0, 1, false},
        {1, -1, 1, false}, {1, 0, 0, false}, {-5, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.vertices << ", " << c.normals << ", " << c.faces);
        reports.Clear();
        Model* model = ModelCreate(c.vertices, c.normals, c.faces);
        if (c.valid) {
            ASSERT_NE(model, nullptr);
            EXPECT_TRUE(reports.Raw().empty());
            EXPECT_EQ(model->vertexCount, c.vertices);
            EXPECT_EQ(model->normalCount, c.normals);
            EXPECT_EQ(model->faceCount, c.faces);
            // A model without normals has a null pointer there, not an empty array, so code that
            // uses normals can test the pointer.
            EXPECT_EQ(model->normals == nullptr, c.normals == 0);
        } else {
            EXPECT_EQ(model, nullptr);
            ASSERT_EQ(reports.Raw().size(), 1u);
            ExpectReport(reports.Raw()[0], "MOSAR/src/Model", "Invalid Parameters");
        }
        // For refused counts the pointer is null, so this also relies on ModelFree accepting null.
        // Checking the live count inside the loop ties a leak to the case that caused it.
        ModelFree(model);
        EXPECT_EQ(MemLiveCount(), baseline);
    }
}

TEST_F(ModelTest, NewModelIsUntexturedGreyAndUnplaced) {
    Model* model = ModelCreate(3, 3, 5);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->textureCount, 0);
    // The first nine values are a 3 by 3 identity and the last three are zero, so a new model is
    // neither turned nor moved.
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(model->matrix.m[i], identity[i]) << i;
    for (int32_t i = 0; i < model->faceCount; ++i) {
        const ModelFace& face = model->faces[i];
        EXPECT_EQ(face.texture, nullptr);
        // The three bytes are equal, so the colour is grey in whichever order the channels are
        // stored.
        EXPECT_EQ(face.colour, 0x7F7F7Fu);
        // -1 marks a corner without a normal. Zero would not do, because it is the index of the
        // first of the three normals.
        EXPECT_EQ(face.n[0], -1);
        EXPECT_EQ(face.n[1], -1);
        EXPECT_EQ(face.n[2], -1);
    }
    ModelFree(model);
    ModelFree(nullptr);
}

// Each allocation of ModelCreate fails in turn: the model warns, the ones after the
// record also report that initialisation failed, and nothing stays allocated.
TEST_F(ModelTest, EveryAllocationFailureOfCreateIsCleanedUp) {
    for (int32_t normals : {0, 6}) {
        // A successful run is measured first and its count limits the failure loop below, so the
        // loop reaches each allocation that ModelCreate makes.
        const long before = MemCallCount();
        Model* whole = ModelCreate(3, normals, 2);
        ASSERT_NE(whole, nullptr);
        const long allocations = MemCallCount() - before;
        // Three allocations are the record, the vertices and the faces; the fourth is the normals,
        // made when their count is not zero.
        EXPECT_EQ(allocations, normals ? 4 : 3);
        ModelFree(whole);

        for (long n = 1; n <= allocations; ++n) {
            SCOPED_TRACE(::testing::Message() << "normals " << normals << ", allocation " << n);
            reports.Clear();
            MemFailAt(n);
            Model* model = ModelCreate(3, normals, 2);
            // The switch is cleared before anything is checked, so a failure that was not reached
            // cannot hit an allocation made later.
            MemFailAt(0);
            EXPECT_EQ(model, nullptr);
            EXPECT_EQ(MemLiveCount(), baseline);
            ASSERT_EQ(reports.Warned().size(), 1u);
            EXPECT_EQ(reports.Warned()[0], "Out of Memory!");
            // When the record itself fails there is nothing to initialise yet, so the warning
            // stands alone. From the second allocation on, the failed initialisation adds one
            // report line.
            if (n == 1) {
                EXPECT_TRUE(reports.Raw().empty());
            } else {
                ASSERT_EQ(reports.Raw().size(), 1u);
                ExpectReport(reports.Raw()[0], "MOSAR/src/Model", "Failed to initialise model");
            }
        }
    }
}

// Re-initialising replaces the arrays; when that fails the model is left with no
// arrays and zero counts rather than counts that point at freed memory.
TEST_F(ModelTest, InitReplacesArraysAndFailsToAnEmptyModel) {
    // Starting without normals means the re-initialisation has to go from a null array to a real
    // one, besides replacing the two existing arrays.
    Model* model = ModelCreate(2, 0, 1);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(ModelInit(model, 5, 10, 7), model);
    EXPECT_EQ(model->vertexCount, 5);
    EXPECT_EQ(model->normalCount, 10);
    EXPECT_EQ(model->faceCount, 7);
    EXPECT_NE(model->normals, nullptr);
    // Index 6 is the last of the seven faces, so the defaults must reach the end of the new array
    // and not just the old length of one.
    EXPECT_EQ(model->faces[6].colour, 0x7F7F7Fu);

    EXPECT_EQ(ModelInit(model, 0, 0, 1), nullptr);
    EXPECT_EQ(model->vertexCount, 5) << "invalid counts change nothing";
    EXPECT_EQ(ModelInit(nullptr, 1, 0, 1), nullptr);
    // One report comes from the zero vertex count and one from the null model; the successful
    // calls add none.
    EXPECT_EQ(reports.Raw().size(), 2u);

    MemFailAt(2);  // the face array
    // The vertex array has already been allocated when the face array fails, so it has to be
    // released again. The live count at the end of the test would show it otherwise.
    EXPECT_EQ(ModelInit(model, 5, 10, 7), nullptr);
    MemFailAt(0);
    EXPECT_EQ(model->vertices, nullptr);
    EXPECT_EQ(model->faces, nullptr);
    EXPECT_EQ(model->normals, nullptr);
    EXPECT_EQ(model->vertexCount, 0);
    EXPECT_EQ(model->faceCount, 0);
    EXPECT_EQ(model->normalCount, 0);
    Vec lo, hi;
    // The zero vertex count is what makes this query return false instead of reading through the
    // null vertex pointer.
    EXPECT_FALSE(ModelGetExtents(model, &lo, &hi));
    ModelFree(model);
    EXPECT_EQ(MemLiveCount(), baseline);
}

TEST_F(ModelTest, TexturesKeepPathAndFileName) {
    const std::string folder = BmpTempFolder();
    const std::string inFolder = BmpTempPath("flag.bmp");
    // A backslash names a folder in paths written on Windows; on Linux it may also
    // be part of a file name, which lets one real file stand for such a path.
    const std::string windowsStyle = BmpTempPath("Flags\\wales.bmp");
    // The two pictures differ in size, and the first is not square, so swapped textures or a
    // swapped width and height would show in the checks below.
    ASSERT_TRUE(BmpWrite24Solid(inFolder, 4, 2, 0x112233));
    ASSERT_TRUE(BmpWrite24Solid(windowsStyle, 3, 3, 0x445566));

    Model* model = ModelCreate(1, 0, 1);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(ModelAddTexture(model, inFolder.c_str()));
    ASSERT_TRUE(ModelAddTexture(model, windowsStyle.c_str()));
    EXPECT_EQ(model->textureCount, 2);
    EXPECT_STREQ(model->texturePaths[0], inFolder.c_str());
    EXPECT_STREQ(model->textureNames[0], "flag.bmp");
    EXPECT_STREQ(model->texturePaths[1], windowsStyle.c_str());
    // The name begins after the last separator of either kind. Splitting at "/" alone would give
    // "Flags\wales.bmp" here on Linux.
    EXPECT_STREQ(model->textureNames[1], "wales.bmp");
    ASSERT_NE(model->textures[0], nullptr);
    EXPECT_EQ(model->textures[0]->width, 4);
    EXPECT_EQ(model->textures[0]->height, 2);
    EXPECT_EQ(model->textures[0]->depth, 24);
    EXPECT_TRUE(reports.Raw().empty());
    ModelFree(model);
    // Freeing the model must also release its bitmaps and path strings, since the test frees
    // nothing else.
    EXPECT_EQ(MemLiveCount(), baseline);
}

TEST_F(ModelTest, BareFileNameIsItsOwnName) {
    ASSERT_TRUE(BmpWrite24Solid(BmpTempPath("bare.bmp"), 2, 2, 0));
    Model* model = ModelCreate(1, 0, 1);
    ASSERT_NE(model, nullptr);
    // The picture was written to the temporary folder but is asked for without one. It is found
    // because SetUp made that folder the install folder.
    ASSERT_TRUE(ModelAddTexture(model, "bare.bmp"))
        << (reports.Raw().empty() ? "" : reports.Raw()[0]);
    EXPECT_STREQ(model->texturePaths[0], "bare.bmp");
    // This compares addresses, not text: the name points into the path's own storage, so it must
    // not be freed separately.
    EXPECT_EQ(model->textureNames[0], model->texturePaths[0]);
    ModelFree(model);
    EXPECT_EQ(MemLiveCount(), baseline);
}

TEST_F(ModelTest, TwelveTexturesAtMost) {
    const std::string path = BmpTempPath("tile.bmp");
    ASSERT_TRUE(BmpWrite24Solid(path, 2, 2, 0x808080));
    Model* model = ModelCreate(1, 0, 1);
    ASSERT_NE(model, nullptr);
    // The same path is added twelve times and takes a new slot each time; textures are not shared
    // by path.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(ModelAddTexture(model, path.c_str())) << i;
    Bitmap* held[12];
    // The pointers are copied so that the refused call can be shown to leave the twelve slots
    // untouched, not just the count.
    std::memcpy(held, model->textures, sizeof held);
    const long callsBefore = MemCallCount();

    EXPECT_FALSE(ModelAddTexture(model, path.c_str()));
    EXPECT_EQ(MemCallCount(), callsBefore) << "the thirteenth is refused before loading";
    EXPECT_EQ(model->textureCount, 12);
    EXPECT_EQ(std::memcmp(held, model->textures, sizeof held), 0);
    ASSERT_EQ(reports.Raw().size(), 1u);
    ExpectReport(reports.Raw()[0], "MOSAR/src/Model", "Attemp to exceed 12 model textures");
    ModelFree(model);
    EXPECT_EQ(MemLiveCount(), baseline);
}

TEST_F(ModelTest, TextureThatCannotBeLoaded) {
    const std::string missing = BmpTempPath("missing.bmp");
    Model* model = ModelCreate(1, 0, 1);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(ModelAddTexture(model, missing.c_str()));
    EXPECT_EQ(model->textureCount, 0);
    // How many lines the loader writes is not fixed here, but there must be at least one before
    // back() may be used.
    ASSERT_FALSE(reports.Raw().empty());
    // The loader reports its own reason first; the model's line comes last.
    ExpectReport(reports.Raw().back(), "MOSAR/src/Model", "Failed to load bitmap: " + missing);

    reports.Clear();
    EXPECT_FALSE(ModelAddTexture(nullptr, missing.c_str()));
    EXPECT_FALSE(ModelAddTexture(model, nullptr));
    ASSERT_EQ(reports.Raw().size(), 2u);
    ExpectReport(reports.Raw()[0], "MOSAR/src/Model", "Invalid Parameters");
    ExpectReport(reports.Raw()[1], "MOSAR/src/Model", "Invalid Parameters");
    EXPECT_EQ(model->textureCount, 0);
    ModelFree(model);
    EXPECT_EQ(MemLiveCount(), baseline);
}

// In the second case x runs from -4 to 2, so the centre is -1, and z from -6 to 1 gives -2.5. The
// farthest vertex from the origin is (-4, 5, 1): 16 + 25 + 1 = 42, against 5 and 36 for the
// others.
TEST_F(ModelTest, ExtentsCentreAndRadius) {
    struct Case {
        std::vector<Vec> vertices;
        Vec min, max, centre;
        float radiusAboutOrigin;
    } cases[] = {
        {{{1, 2, 3}}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, std::sqrt(14.0f)},
        {{{2, -1, 0}, {-4, 5, 1}, {0, 0, -6}},
         {-4, -1, -6},
         {2, 5, 1},
         {-1, 2, -2.5f},
         std::sqrt(42.0f)},
        {{{0, 0, 0}, {500, 0, 0}, {0, 0, 250}, {500, 0, 250}},
         {0, 0, 0},
         {500, 0, 250},
         {250, 0, 125},
         std::sqrt(500.0f * 500 + 250 * 250)},
    };
    for (const Case& c : cases) {
        // One face is asked for because a face count of 0 is refused, although these queries
        // depend on the vertices alone.
        Model* model = ModelCreate(static_cast<int32_t>(c.vertices.size()), 0, 1);
        ASSERT_NE(model, nullptr);
        std::memcpy(model->vertices, c.vertices.data(), c.vertices.size() * sizeof(Vec));
        Vec lo, hi, centre;
        ASSERT_TRUE(ModelGetExtents(model, &lo, &hi));
        ASSERT_TRUE(ModelGetCentre(model, &centre));
        EXPECT_EQ(lo.x, c.min.x);
        EXPECT_EQ(lo.y, c.min.y);
        EXPECT_EQ(lo.z, c.min.z);
        EXPECT_EQ(hi.x, c.max.x);
        EXPECT_EQ(hi.y, c.max.y);
        EXPECT_EQ(hi.z, c.max.z);
        EXPECT_FLOAT_EQ(centre.x, c.centre.x);
        EXPECT_FLOAT_EQ(centre.y, c.centre.y);
        EXPECT_FLOAT_EQ(centre.z, c.centre.z);
        const Vec origin = {0, 0, 0};
        // A radius cannot be negative, so -1 reveals a call that returns true without storing a
        // result.
        float radius = -1;
        ASSERT_TRUE(ModelGetRadius(model, &origin, &radius));
        EXPECT_NEAR(radius, c.radiusAboutOrigin, 1e-4);
        ModelFree(model);
    }
    EXPECT_TRUE(reports.Raw().empty());
}

TEST_F(ModelTest, SheetRadiusAboutItsCentre) {
    Model* model = ModelCreate(4, 0, 1);
    ASSERT_NE(model, nullptr);
    const Vec sheet[4] = {{0, 0, 0}, {500, 0, 0}, {0, 0, 250}, {500, 0, 250}};
    std::memcpy(model->vertices, sheet, sizeof sheet);
    Vec centre;
    float radius = 0;
    ASSERT_TRUE(ModelGetCentre(model, &centre));
    ASSERT_TRUE(ModelGetRadius(model, &centre, &radius));
    // The centre is (250, 0, 125) and the four corners are equally far from it: the root of 250 *
    // 250 + 125 * 125 = 78125 is about 279.508.
    EXPECT_NEAR(radius, 279.508f, 1e-3);
    ModelFree(model);
}

TEST_F(ModelTest, ExtentQueriesRejectMissingArguments) {
    Model* model = ModelCreate(1, 0, 1);
    ASSERT_NE(model, nullptr);
    // A real vertex leaves the null argument as the one reason for each refusal below.
    model->vertices[0] = Vec{1, 1, 1};
    Vec v;
    float r;
    EXPECT_FALSE(ModelGetExtents(nullptr, &v, &v));
    EXPECT_FALSE(ModelGetExtents(model, nullptr, &v));
    EXPECT_FALSE(ModelGetExtents(model, &v, nullptr));
    EXPECT_FALSE(ModelGetCentre(nullptr, &v));
    EXPECT_FALSE(ModelGetCentre(model, nullptr));
    EXPECT_FALSE(ModelGetRadius(nullptr, &v, &r));
    EXPECT_FALSE(ModelGetRadius(model, nullptr, &r));
    EXPECT_FALSE(ModelGetRadius(model, &v, nullptr));
    // Eight refused calls give eight lines, so no query reports the same mistake twice, even where
    // it relies on another query.
    ASSERT_EQ(reports.Raw().size(), 8u);
    for (const std::string& line : reports.Raw())
        ExpectReport(line, "MOSAR/src/Model", "Invalid Parameters");

    // Without vertices there are no extents: quietly for the extents, with a report
    // from the centre that needed them. The radius of no vertices is 0.
    reports.Clear();
    // Just the count is lowered and the array stays allocated. The count is put back to 1 before
    // the model is freed, so the record matches its array again.
    model->vertexCount = 0;
    EXPECT_FALSE(ModelGetExtents(model, &v, &v));
    EXPECT_TRUE(reports.Raw().empty());
    EXPECT_FALSE(ModelGetCentre(model, &v));
    ASSERT_EQ(reports.Raw().size(), 1u);
    ExpectReport(reports.Raw()[0], "MOSAR/src/Model", "Failed to get model extents");
    const Vec origin = {0, 0, 0};
    // Starting from 7 shows that the 0 was really stored.
    r = 7;
    EXPECT_TRUE(ModelGetRadius(model, &origin, &r));
    EXPECT_EQ(r, 0.0f);
    model->vertexCount = 1;
    ModelFree(model);
}

}  // namespace
