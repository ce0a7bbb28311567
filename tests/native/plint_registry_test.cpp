// The install folder on Linux: looked up from the real store in a private
// XDG_CONFIG_HOME (or the data folder beside the program), and read as stored for the
// uninstaller.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"
#include "tests/native/support/PlintFiles.h"
#include "tests/native/support/PlintInstallTest.h"
#include "tests/support/ReportLines.h"

namespace {

// Checks the two ways of getting the install path. InstallFolderLookup keeps a folder, which
// InstallFolderGet then returns with a closing slash; InstallFolderRead copies the stored text
// into the caller's buffer and leaves the kept folder as it was. The tests store a path with
// SetInstallPath, or leave it out, and compare both the result and the lines reported.
class Install : public PlintInstallTest {};

TEST_F(Install, InstallPathGetsExactlyOneSeparator) {
    struct Case {
        std::string value;
        std::string folder;
    } cases[] = {
        {"/opt/Wavory", "/opt/Wavory/"},
        {"/opt/Wavory/", "/opt/Wavory/"},
        {"/" + std::string(257, 'w'), "/" + std::string(257, 'w') + "/"},  // 259 with it
        // No room for the separator: no install folder rather than a cut one.
        {"/" + std::string(258, 'w'), ""},
    };
    // The last case still looks up as true: its 259 characters would need 260 with the slash, so
    // only the folder comes back empty.
    for (const Case& c : cases) {
        SetInstallPath(c.value);
        ASSERT_TRUE(InstallFolderLookup("Wavory")) << c.value;
        EXPECT_TRUE(InstallFolderKnown());
        EXPECT_EQ(InstallFolderGet(), c.folder) << c.value;
    }
    EXPECT_TRUE(reports.Lines().empty());
}

TEST_F(Install, WithoutInstallPathTheDataFolderBesideTheProgramIsUsed) {
    char expected[PATH_MAX];
    // The lookup gives a resolved path, so the expected one is resolved too and gets its slash in
    // the comparison.
    ASSERT_NE(realpath(WAVORY_DATA_DIR, expected), nullptr) << "the build makes the data folder";
    struct Case {
        const char* what;
        bool write;
        std::string value;
    } cases[] = {{"no key file", false, ""}, {"empty value", true, ""}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(config / "wavory");
        if (c.write) SetInstallPath(c.value);
        ASSERT_TRUE(InstallFolderLookup("Wavory")) << c.what;
        EXPECT_EQ(InstallFolderGet(), std::string(expected) + "/") << c.what;
    }
    EXPECT_TRUE(std::filesystem::exists(config / "wavory/Wavory.reg")) << "created as on Windows";
    EXPECT_TRUE(reports.Lines().empty());
}

TEST_F(Install, KeyNameOf108CharactersIsRefused) {
    const std::string name107(107, 'k');
    const std::string name108(108, 'k');
    SetInstallPath("/before");
    ASSERT_TRUE(InstallFolderLookup("Wavory"));
    EXPECT_FALSE(InstallFolderLookup(name108.c_str()));
    EXPECT_EQ(reports.Lines(), std::vector<std::string>{"PLINT/src/Registry : Key name too long"});
    EXPECT_STREQ(InstallFolderGet(), "/before/") << "a refused lookup changes nothing";
    // 107 is accepted: that key is not the program's, so it is a file of its own.
    EXPECT_TRUE(InstallFolderLookup(name107.c_str()));
    // Still the one line from the refused name, so the lookup with 107 characters added none.
    EXPECT_EQ(reports.Lines().size(), 1u);
}

TEST_F(Install, KeyThatCanBeNeitherOpenedNorCreatedIsReported) {
    std::filesystem::create_directories(config / "wavory");
    // Mode 0500 lets the folder be read but not written: the key file is not there to open and
    // cannot be made.
    chmod((config / "wavory").c_str(), 0500);
    EXPECT_FALSE(InstallFolderLookup("Wavory"));
    EXPECT_EQ(reports.Lines(),
              std::vector<std::string>{"PLINT/src/Registry : Failed to create key"});
    EXPECT_FALSE(InstallFolderLookup("Bad\\..\\Name")) << "an unsafe key name is never created";
}

TEST_F(Install, AReadOnlyKeyStillGivesTheFolder) {
    SetInstallPath("/opt/ro");
    chmod((config / "wavory/Wavory.reg").c_str(), 0444);
    ASSERT_TRUE(InstallFolderLookup("Wavory"));
    EXPECT_STREQ(InstallFolderGet(), "/opt/ro/");
}

// The uninstaller's read: the value as stored, a missing key never created, nothing
// reported and the looked-up folder left alone.
TEST_F(Install, ReadGivesTheStoredValueAndCreatesNothing) {
    SetInstallPath("/before");
    ASSERT_TRUE(InstallFolderLookup("Wavory"));
    char out[kPathMax] = "junk";
    ASSERT_TRUE(InstallFolderRead("Wavory", out));
    EXPECT_STREQ(out, "/before") << "no separator added";
    // The stored value now differs from the looked-up folder, so the InstallFolderGet check below
    // can tell whether a read replaced it.
    SetInstallPath("/opt/Wavory/");
    ASSERT_TRUE(InstallFolderRead("Wavory", out));
    EXPECT_STREQ(out, "/opt/Wavory/");
    EXPECT_STREQ(InstallFolderGet(), "/before/");

    // With junk in the buffer first, the empty text afterwards can only come from the failed read.
    std::strcpy(out, "junk");
    EXPECT_FALSE(InstallFolderRead("NotInstalled", out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(std::filesystem::exists(config / "wavory/NotInstalled.reg"));
    const std::string name108(108, 'k');
    EXPECT_FALSE(InstallFolderRead(name108.c_str(), out));

    StoreKey* key = nullptr;
    // Here the key exists and only its value is missing, which must give the same false and empty
    // text as a missing key.
    ASSERT_TRUE(StoreCreate(StoreMachine, "SOFTWARE\\Tarnhollow\\NoValue", &key));
    StoreClose(key);
    EXPECT_FALSE(InstallFolderRead("NoValue", out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(reports.Lines().empty());
}

}  // namespace
