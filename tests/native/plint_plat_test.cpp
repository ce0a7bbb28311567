// PLINT's Linux backend: the directory search, on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Plat.h"
#include "tests/native/support/PlintFiles.h"

namespace {

// Searches a temporary folder with real files in it. A search is opened with a folder and a
// pattern, gives one name per call until null, and is then closed; without a match there is no
// search to close. The open is then repeated with chosen allocations failing.
class PlatDir : public ::testing::Test {
protected:
    PlintTempFolder files;
};

TEST_F(PlatDir, DirectorySearchMatchesWithoutCaseInByteOrder) {
    for (const char* name : {"b.BMP", "a.bmp", "C.bmp", "x.txt", "ab.bmp", ".bmp"})
        PlintWriteFile(files / name, "");
    std::filesystem::create_directories(files / "d.bmp");  // folders are not files
    auto list = [&](const char* folder, const char* pattern) {
        std::vector<std::string> names;
        PlatDirSearch* search = PlatDirOpen(folder, pattern);
        if (!search) return names;
        while (const char* name = PlatDirNext(search)) names.push_back(name);
        EXPECT_EQ(PlatDirNext(search), nullptr);
        PlatDirClose(search);
        return names;
    };
    using Names = std::vector<std::string>;
    const char* folder = files.path().c_str();
    // Byte order puts '.' (2E) first, then 'C' (43), then 'a' (61); a.bmp precedes ab.bmp because
    // '.' is below 'b'.
    EXPECT_EQ(list(folder, "*.bmp"), (Names{".bmp", "C.bmp", "a.bmp", "ab.bmp", "b.BMP"}));
    EXPECT_EQ(list(folder, "?.bmp"), (Names{"C.bmp", "a.bmp", "b.BMP"}));
    EXPECT_EQ(list(folder, "?B.*"), (Names{"ab.bmp"}));
    EXPECT_EQ(list(folder, "A*B*"), (Names{"a.bmp", "ab.bmp"}));
    EXPECT_EQ(list(folder, "*.gif"), Names{});
    EXPECT_EQ(list((files / "none").c_str(), "*"), Names{});
    EXPECT_EQ(PlatDirOpen(folder, "*.gif"), nullptr) << "no match: no search";

    long live = MemLiveCount();
    for (long n = 1; n <= 3; ++n) {
        // Fails the nth allocation; what the open had taken before must be given back.
        MemFailAt(n);
        EXPECT_EQ(PlatDirOpen(folder, "*.bmp"), nullptr) << "allocation " << n;
        MemFailAt(0);
        EXPECT_EQ(MemLiveCount(), live);
    }
}

}  // namespace
