// PLINT's Windows backend: the directory search and the exists test on Wine's files.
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
#include "tests/win32/support/PlintWin32.h"
#include "tests/support/ReportLines.h"

namespace {

// Fills a temporary folder, walks one search over it to the end, and checks that the pattern
// ignores case, skips folders and gives null when nothing matches.
TEST(PlatDirWin32, FindsFilesWithoutCase) {
    PlintTempFolder files;
    for (const char* name : {"b.BMP", "a.bmp", "x.txt"})
        ASSERT_TRUE(PlintWriteFile(files / name, ""));
    // A folder whose name fits the pattern, which the search must leave out.
    CreateDirectoryA((files / "d.bmp").c_str(), nullptr);
    std::vector<std::string> names;
    PlatDirSearch* search = PlatDirOpen(files.path().c_str(), "*.bmp");
    ASSERT_NE(search, nullptr);
    while (const char* name = PlatDirNext(search)) names.push_back(name);
    PlatDirClose(search);
    // Sorted so that the check does not depend on the order of the search.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "b.BMP"}));
    EXPECT_EQ(PlatDirOpen(files.path().c_str(), "*.gif"), nullptr);
    // A folder counts as existing too, not just a file.
    EXPECT_TRUE(FileExists(files.path().c_str()));
    EXPECT_FALSE(FileExists((files / "none").c_str()));
}

}  // namespace
