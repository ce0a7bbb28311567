// The install folder against Wine's real registry: one backslash added, a missing key
// created, an over-long key name refused.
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

class Install : public PlintInstallTest {};

TEST_F(Install, InstallPathGetsExactlyOneBackslash) {
    const std::string longest(258, 'w');  // 259 with the backslash
    const std::string tooLong(259, 'w');
    struct Case {
        const char* value;  // null: no value
        std::string folder;
    } cases[] = {
        {"D:\\Program Files\\Wavory", "D:\\Program Files\\Wavory\\"},
        {"D:\\Program Files\\Wavory\\", "D:\\Program Files\\Wavory\\"},
        {nullptr, ""},
        {"", ""},
        {longest.c_str(), longest + "\\"},
        // No room for the backslash: no install folder rather than a cut one.
        {tooLong.c_str(), ""},
    };
    for (const Case& c : cases) {
        SetInstallPath(c.value);
        EXPECT_TRUE(InstallFolderLookup(kKeyName.c_str())) << (c.value ? c.value : "(none)");
        EXPECT_TRUE(InstallFolderKnown());
        EXPECT_EQ(InstallFolderGet(), c.folder) << (c.value ? c.value : "(none)");
    }
    EXPECT_TRUE(reports.Lines().empty());
}

TEST_F(Install, MissingKeyIsCreated) {
    EXPECT_TRUE(InstallFolderLookup(kKeyName.c_str()));
    EXPECT_STREQ(InstallFolderGet(), "");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath.c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Install, KeyNameOf108CharactersIsRefused) {
    EXPECT_FALSE(InstallFolderLookup((kName107 + "k").c_str()));
    EXPECT_EQ(reports.Lines(), std::vector<std::string>{"PLINT/src/Registry : Key name too long"});
    EXPECT_TRUE(InstallFolderLookup(kName107.c_str()));
    EXPECT_EQ(reports.Lines().size(), 1u);
}

}  // namespace
