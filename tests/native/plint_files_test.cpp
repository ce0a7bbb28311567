// Files on Linux: the file-exists test, resolution of a name against the install folder,
// and browsing, which has no dialog here; against real files and the real store in a
// private XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PLINT/src/Files.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"
#include "tests/native/support/PlintFiles.h"
#include "tests/native/support/PlintInstallTest.h"
#include "tests/support/ReportLines.h"

namespace {

class Files : public PlintInstallTest {};

// First in the file: the install folder is not known until a lookup succeeds.
TEST_F(Files, ResolveFailsBeforeALookup) {
    PlintWriteFile(files / "x.bmp", "x");
    char out[kPathMax] = "junk";
    EXPECT_FALSE(InstallFolderKnown());
    EXPECT_STREQ(InstallFolderGet(), "");
    EXPECT_FALSE(FileResolve((files / "x.bmp").c_str(), out));
    EXPECT_TRUE(FileResolve((files / "x.bmp").c_str(), nullptr)) << "no buffer: exists test";
}

TEST_F(Files, ResolvePrefersTheInstallFolderForm) {
    const std::string root = files.path() + "/";
    SetInstallPath(root);
    ASSERT_TRUE(InstallFolderLookup("Wavory"));
    PlintWriteFile(root + "Flags/x.bmp", "x");
    PlintTempFolder elsewhere;
    PlintWriteFile(elsewhere / "Flags/x.bmp", "other");
    PlintWriteFile(elsewhere / "z.bmp", "z");
    // Relative to the current folder too: "Flags/x.bmp" exists both ways from there.
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    struct Case {
        std::string name;
        std::string out;  // empty: not found
    } cases[] = {
        {"Flags/x.bmp", root + "Flags/x.bmp"},
        {elsewhere / "z.bmp", elsewhere / "z.bmp"},
        {"z.bmp", "z.bmp"},
        {"missing.bmp", ""},
        {"Flags", root + "Flags"},  // folders exist too
    };
    for (const Case& c : cases) {
        char out[kPathMax] = "junk";
        EXPECT_EQ(FileResolve(c.name.c_str(), out), !c.out.empty()) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    std::filesystem::current_path(before);
    char out[kPathMax];
    EXPECT_FALSE(FileResolve(nullptr, out));
}

TEST_F(Files, ACombinationThatDoesNotFitIsRefusedNotCut) {
    // The name cut to what would fit after the install folder names a real file: it
    // must not be taken.
    const std::string root = files.path() + "/";
    SetInstallPath(root);
    ASSERT_TRUE(InstallFolderLookup("Wavory"));
    const size_t room = kPathMax - 1 - root.size();
    const std::string name = std::string(room, 'n') + "tail";
    PlintWriteFile(root + name.substr(0, room), "decoy");
    char out[kPathMax] = "junk";
    EXPECT_FALSE(FileResolve(name.c_str(), out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(FileResolve(name.substr(0, room).c_str(), out)) << "the fitting one resolves";
}

TEST_F(Files, FileExistsForFilesAndFolders) {
    PlintWriteFile(files / "f", "");
    EXPECT_TRUE(FileExists((files / "f").c_str()));
    EXPECT_TRUE(FileExists(files.path().c_str()));
    EXPECT_FALSE(FileExists((files / "g").c_str()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(nullptr));
}

TEST_F(Files, BrowseHasNoDialogAndCreatesNothing) {
    char name[kPathMax] = "proposed.bmp";
    int32_t fileOffset = -1, extensionOffset = -1;
    const std::string start = files / "A/B/E";
    EXPECT_FALSE(FileBrowse(nullptr, true, "Browse for Flag Image", "bmp",
                            "Windows Bitmap (.bmp)\0*.bmp\0", start.c_str(), name, &fileOffset,
                            &extensionOffset));
    EXPECT_STREQ(name, "proposed.bmp");
    EXPECT_FALSE(std::filesystem::exists(files / "A"));
}

}  // namespace
