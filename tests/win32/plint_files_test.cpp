// File resolution against Wine's real registry and file system: nothing before a
// lookup, then the install-folder form before the name as given.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PLINT/src/Files.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"
#include "PLINT/src/Plat.h"
#include "tests/win32/support/PlintInstallTest.h"
#include "tests/win32/support/PlintWin32.h"
#include "tests/support/ReportLines.h"

namespace {

// Checks which path a name leads to once the install folder has come from a registry value.
// SetInstallPath writes the value, InstallFolderLookup turns it into process-wide state, and
// FileResolve relies on that state, so the calls must come in that order. The state outlasts a
// test, so the test that expects no lookup must run before any other lookup in the same process.
class Files : public PlintInstallTest {};

// First in the file: nothing resolves until a lookup has succeeded.
TEST_F(Files, ResolveFailsBeforeALookup) {
    ASSERT_TRUE(PlintWriteFile(files / "x.bmp", "x"));
    char out[kPathMax] = "junk";
    EXPECT_FALSE(InstallFolderKnown());
    EXPECT_FALSE(FileResolve((files / "x.bmp").c_str(), out));
}

TEST_F(Files, ResolvePrefersTheInstallFolderForm) {
    const std::string root = files.path() + "\\";
    SetInstallPath(files.path().c_str());
    ASSERT_TRUE(InstallFolderLookup(kKeyName.c_str()));
    ASSERT_EQ(InstallFolderGet(), root);
    CreateDirectoryA((files / "Flags").c_str(), nullptr);
    CreateDirectoryA((files / "cwd").c_str(), nullptr);
    CreateDirectoryA((files / "cwd\\Flags").c_str(), nullptr);
    ASSERT_TRUE(PlintWriteFile(files / "Flags\\x.bmp", "installed"));
    ASSERT_TRUE(PlintWriteFile(files / "cwd\\Flags\\x.bmp", "current folder"));
    ASSERT_TRUE(PlintWriteFile(files / "cwd\\z.bmp", "z"));
    char before[MAX_PATH];
    GetCurrentDirectoryA(sizeof before, before);
    ASSERT_TRUE(SetCurrentDirectoryA((files / "cwd").c_str()));
    // The first name exists under both folders, so its result shows which is tried first. The
    // third exists only in the current folder and comes back relative, as given.
    struct Case {
        std::string name;
        std::string out;  // empty: not found
    } cases[] = {
        {"Flags\\x.bmp", root + "Flags\\x.bmp"},
        {files / "cwd\\z.bmp", files / "cwd\\z.bmp"},
        {"z.bmp", "z.bmp"},
        {"missing.bmp", ""},
    };
    for (const Case& c : cases) {
        char out[kPathMax] = "junk";
        EXPECT_EQ(FileResolve(c.name.c_str(), out), !c.out.empty()) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    // EXPECT does not leave the test, so a failed case still gets here and later tests keep their
    // current folder.
    SetCurrentDirectoryA(before);
}

}  // namespace
