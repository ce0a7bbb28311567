// `wavory --config` takes the pictures people have and, refusing one, says why in its
// one line: the user sees "truncated" or "a folder" rather than a list of BMP depths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/app/AppSettings.h"
#include "tests/fixtures/PictureFixtures.h"
#include "tests/native/support/SaverTestEnv.h"

namespace {

// The stream has just been written, so it must be rewound before reading. The character is kept as
// an int so that a byte of 0xFF is not taken for the end.
std::string Drain(FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

// A cut of 0 writes the whole picture; otherwise just that many leading bytes are written. The
// "cut-" prefix keeps a shortened copy from replacing a whole file of the same name.
std::string Fixture(const std::string& folder, const char* name, size_t cut = 0) {
    for (const PictureFixture& f : kPictureFixtures) {
        if (name != std::string(f.name)) continue;
        const std::string path = folder + "/" + (cut ? "cut-" : "") + name;
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes),
                   static_cast<std::streamsize>(cut ? cut : f.size));
        return path;
    }
    ADD_FAILURE() << name;
    return "";
}

}  // namespace

TEST(PictureConfig, TakesPicturesAndSaysWhyItRefusesOne) {
    SaverTestFreshStore();
    const std::string folder = SaverTestFreshInstall() + "mine";
    // This also creates the parent folder, which the pipe and the fixtures need.
    std::filesystem::create_directories(folder + "/folder.png");
    // Opening a pipe for reading normally waits for a writer, so a loader that did not look at the
    // file type first could hang here.
    ASSERT_EQ(::mkfifo((folder + "/pipe.jpg").c_str(), 0600), 0);
    struct Case {
        std::string assignment;
        int status;
        std::string line;  // the one line on stderr, or "" when saved
    };
    // Building this table writes the fixture files, so the folder has to exist by now.
    const Case cases[] = {
        {"Flag Image=" + Fixture(folder, "rgba.png"), 0, ""},
        {"Bitmap File=" + Fixture(folder, "portrait.jpg"), 0, ""},
        {"Flag Image=" + Fixture(folder, "progressive.jpg", 200), 1,
         "wavory: \"Flag Image\": '" + folder +
             "/cut-progressive.jpg' is not an image wavory can load: truncated\n"},
        {"Bitmap File=" + folder + "/folder.png", 1,
         "wavory: \"Bitmap File\": '" + folder +
             "/folder.png' is not an image wavory can load: a folder, not a picture file\n"},
        {"Flag Image=" + folder + "/pipe.jpg", 1,
         "wavory: \"Flag Image\": '" + folder +
             "/pipe.jpg' is not an image wavory can load: not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        // New streams for each case keep one refusal's line out of the next comparison.
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        EXPECT_EQ(AppConfigSave({c.assignment}, out, err), c.status);
        EXPECT_EQ(Drain(err), c.line);
        std::fclose(out);
        std::fclose(err);
    }
}
