// Install folder and file resolution against Wine's real registry and file system;
// the store's registry semantics; path shortening and directory search with backslashes.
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

// Keys of this process alone, so that the tests may run side by side.
const std::string kKeyName = "WavoryPlintTest" + std::to_string(GetCurrentProcessId());
const std::string kKeyPath = "SOFTWARE\\Tarnhollow\\" + kKeyName;
// Padded to exactly 107 characters, the longest key name accepted. The subtraction cannot wrap: 15
// letters and at most 10 digits of process id leave at least 82 to fill.
const std::string kName107 = kKeyName + std::string(107 - kKeyName.size(), 'k');

class Install : public ::testing::Test {
protected:
    PlintSavedKey saved{kKeyPath};
    // The lookup of the 107-character name succeeds and creates a missing key, so that key needs
    // its own guard.
    PlintSavedKey savedLong{"SOFTWARE\\Tarnhollow\\" + kName107};
    PlintTempFolder files;

    ReportLines reports;

    // Null removes the value but leaves the key in place, so "no value" and "no key" stay separate
    // cases. A failed ASSERT here ends only this helper, not the test that called it.
    static void SetInstallPath(const char* value) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kKeyPath.c_str(), &key), ERROR_SUCCESS);
        if (value) {
            // The size counts the terminating null, which belongs to REG_SZ data.
            ASSERT_EQ(RegSetValueExA(key, "InstallPath", 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(value),
                                     static_cast<DWORD>(strlen(value) + 1)),
                      ERROR_SUCCESS);
        } else {
            RegDeleteValueA(key, "InstallPath");
        }
        RegCloseKey(key);
    }
};

// First in the file: nothing resolves until a lookup has succeeded.
TEST_F(Install, ResolveFailsBeforeALookup) {
    ASSERT_TRUE(PlintWriteFile(files / "x.bmp", "x"));
    char out[kPathMax] = "junk";
    EXPECT_FALSE(InstallFolderKnown());
    EXPECT_FALSE(FileResolve((files / "x.bmp").c_str(), out));
}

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
    // All cases share one process-wide folder, so the null case, coming after a real path, also
    // shows that a new lookup clears the old folder. The lookup succeeds and the folder counts as
    // known even when it is empty.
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
    // Opened, not created: RegCreateKeyA would make the key itself and hide a lookup that had not.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Install, KeyNameOf108CharactersIsRefused) {
    // 107 characters plus one more. The refusal leaves one report line, and the accepted name
    // after it must add none, so the count stays at 1.
    EXPECT_FALSE(InstallFolderLookup((kName107 + "k").c_str()));
    EXPECT_EQ(reports.Lines(), std::vector<std::string>{"PLINT/src/Registry : Key name too long"});
    EXPECT_TRUE(InstallFolderLookup(kName107.c_str()));
    EXPECT_EQ(reports.Lines().size(), 1u);
}

TEST_F(Install, ResolvePrefersTheInstallFolderForm) {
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
    // The current folder belongs to the whole process. It lies inside the temporary folder here,
    // and Windows will not remove a folder that is in use this way, so it is put back before the
    // fixture is destroyed.
    ASSERT_TRUE(SetCurrentDirectoryA((files / "cwd").c_str()));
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
        // Starts as junk so that the missing name proves the buffer is emptied on failure, not
        // merely left alone.
        char out[kPathMax] = "junk";
        EXPECT_EQ(FileResolve(c.name.c_str(), out), !c.out.empty()) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    SetCurrentDirectoryA(before);
}

TEST_F(Install, StoreKeepsTheRegistrysRights) {
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreCreate(StoreMachine, kKeyPath.c_str(), &key));
    EXPECT_TRUE(StoreSetDword(key, "Number", 0x04030201));
    EXPECT_TRUE(StoreSetString(key, "Text", "abc"));
    StoreClose(key);
    ASSERT_TRUE(StoreOpen(StoreMachine, kKeyPath.c_str(), StoreRightQuery, &key));
    char buffer[260] = {0};
    // The size goes in as the room available and comes back as the bytes read, so it is set again
    // before each query. Four is an exact fit for "abc" and its null.
    uint32_t size = 4;
    EXPECT_TRUE(StoreQuery(key, "Text", buffer, &size)) << "the type is not checked";
    EXPECT_EQ(std::string(buffer, size), std::string("abc\0", 4));
    size = 3;
    EXPECT_FALSE(StoreQuery(key, "Number", buffer, &size)) << "larger than the buffer";
    size = sizeof buffer;
    EXPECT_FALSE(StoreQuery(key, "Missing", buffer, &size));
    size = sizeof buffer;
    EXPECT_TRUE(StoreQuery(key, "Number", buffer, &size));
    EXPECT_EQ(size, 4u);
    // The DWORD 0x04030201 lies in memory lowest byte first, hence 01 02 03 04.
    EXPECT_EQ(std::string(buffer, 4), "\x01\x02\x03\x04");
    EXPECT_FALSE(StoreSetDword(key, "Number", 1)) << "a query handle cannot set";
    StoreClose(key);
    EXPECT_FALSE(StoreOpen(StoreMachine, (kKeyPath + "\\None").c_str(), StoreRightQuery, &key));
    // The variable still held the closed handle, so null here shows that a failed open overwrites
    // it.
    EXPECT_EQ(key, nullptr);
}

TEST(PathShortenWin32, TheLabelExample) {
    char text[kPathMax] = "D:\\Images\\Flags of the World\\Union Jack.bmp";
    // The 43 characters lose the 13 of " of the World" and gain three dots, which makes exactly
    // 33. The drive, the first folder and the file name stay whole.
    PathShorten(text, 33);
    EXPECT_STREQ(text, "D:\\Images\\Flags...\\Union Jack.bmp");
}

TEST(PlatDirWin32, FindsFilesWithoutCase) {
    PlintTempFolder files;
    for (const char* name : {"b.BMP", "a.bmp", "x.txt"}) ASSERT_TRUE(PlintWriteFile(files / name, ""));
    // A folder whose name fits the pattern; it must be missing from the results.
    CreateDirectoryA((files / "d.bmp").c_str(), nullptr);
    std::vector<std::string> names;
    PlatDirSearch* search = PlatDirOpen(files.path().c_str(), "*.bmp");
    ASSERT_NE(search, nullptr);
    while (const char* name = PlatDirNext(search)) names.push_back(name);
    PlatDirClose(search);
    // Sorted because the test does not depend on the order in which the search yields names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "b.BMP"}));
    // A search with no match gives null at open, so there is nothing to close.
    EXPECT_EQ(PlatDirOpen(files.path().c_str(), "*.gif"), nullptr);
    // A folder counts as existing too, not only a plain file.
    EXPECT_TRUE(FileExists(files.path().c_str()));
    EXPECT_FALSE(FileExists((files / "none").c_str()));
}

}  // namespace
