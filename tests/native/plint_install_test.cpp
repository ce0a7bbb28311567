// Install folder, file resolution, file browsing, directory search and help display on
// Linux, against real files and the real store in a private XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PLINT/src/Files.h"
#include "PLINT/src/Html.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"
#include "PLINT/src/Plat.h"
#include "tests/native/support/PlintFiles.h"
#include "tests/support/ReportLines.h"

namespace {

// Gives each test a store of its own, by pointing XDG_CONFIG_HOME at a temporary folder, and a
// second folder for the files to be resolved or searched. Tests write InstallPath with
// SetInstallPath, then call InstallFolderLookup to take it over; InstallFolderGet keeps the
// earlier folder until a lookup succeeds. That folder outlives a single test, so the order of
// tests matters for the one that expects no folder yet. ReportLines collects the messages that the
// tests compare.
class Install : public ::testing::Test {
protected:
    PlintTempFolder config;
    // Must stay declared after config: members are initialised in declaration order, and this one
    // reads config's path.
    PlintEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    PlintTempFolder files;

    ReportLines reports;

    // Stores the value exactly as given and leaves the looked-up folder alone, so a test has to
    // call InstallFolderLookup before the new path counts. A failed ASSERT here ends only this
    // helper, not the test that called it.
    void SetInstallPath(const std::string& value) {
        StoreKey* key = nullptr;
        ASSERT_TRUE(StoreCreate(StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory", &key));
        ASSERT_TRUE(StoreSetString(key, "InstallPath", value.c_str()));
        StoreClose(key);
    }
};

// First in the file: the install folder is not known until a lookup succeeds.
TEST_F(Install, ResolveFailsBeforeALookup) {
    // The file really exists, so the refusal below comes from the unknown install folder and not
    // from a missing file.
    PlintWriteFile(files / "x.bmp", "x");
    char out[kPathMax] = "junk";
    EXPECT_FALSE(InstallFolderKnown());
    EXPECT_STREQ(InstallFolderGet(), "");
    EXPECT_FALSE(FileResolve((files / "x.bmp").c_str(), out));
    EXPECT_TRUE(FileResolve((files / "x.bmp").c_str(), nullptr)) << "no buffer: exists test";
}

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
    // The lookup succeeds in every case, even where the folder ends up empty: "/" and 258 letters
    // make 259 characters, and the separator would be the 260th, leaving no place for the
    // terminator. InstallFolderKnown therefore tells that a lookup succeeded, not that the folder
    // has text.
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
    // realpath resolves links and dot parts, so the comparison is with the absolute form of the
    // data folder.
    ASSERT_NE(realpath(WAVORY_DATA_DIR, expected), nullptr) << "the build makes the data folder";
    struct Case {
        const char* what;
        bool write;
        std::string value;
    } cases[] = {{"no key file", false, ""}, {"empty value", true, ""}};
    for (const Case& c : cases) {
        // Clears the store so that the first case truly starts without a key file and the second
        // holds nothing but its empty value.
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
    // A known folder is set up first, so that a refused lookup which cleared or replaced it would
    // be noticed.
    SetInstallPath("/before");
    ASSERT_TRUE(InstallFolderLookup("Wavory"));
    EXPECT_FALSE(InstallFolderLookup(name108.c_str()));
    EXPECT_EQ(reports.Lines(), std::vector<std::string>{"PLINT/src/Registry : Key name too long"});
    EXPECT_STREQ(InstallFolderGet(), "/before/") << "a refused lookup changes nothing";
    // 107 is accepted: that key is not the program's, so it is a file of its own.
    EXPECT_TRUE(InstallFolderLookup(name107.c_str()));
    // Still the one report from the 108-character name: the 107-character one added none.
    EXPECT_EQ(reports.Lines().size(), 1u);
}

TEST_F(Install, KeyThatCanBeNeitherOpenedNorCreatedIsReported) {
    std::filesystem::create_directories(config / "wavory");
    // Mode 0500 lets the folder be listed and entered but not written, so the key can be looked
    // for but its file cannot be created.
    chmod((config / "wavory").c_str(), 0500);
    EXPECT_FALSE(InstallFolderLookup("Wavory"));
    EXPECT_EQ(reports.Lines(), std::vector<std::string>{"PLINT/src/Registry : Failed to create key"});
    EXPECT_FALSE(InstallFolderLookup("Bad\\..\\Name")) << "an unsafe key name is never created";
}

TEST_F(Install, AReadOnlyKeyStillGivesTheFolder) {
    SetInstallPath("/opt/ro");
    // A lookup that insisted on write access to the key file would fail here, though reading the
    // value is all it needs.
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
    // Changes the stored value without a new lookup. InstallFolderRead then gives the new text
    // while InstallFolderGet still gives "/before/", which shows that the two do not share a
    // result.
    SetInstallPath("/opt/Wavory/");
    ASSERT_TRUE(InstallFolderRead("Wavory", out));
    EXPECT_STREQ(out, "/opt/Wavory/");
    EXPECT_STREQ(InstallFolderGet(), "/before/");

    // Refills the buffer so that the empty string below proves the failed read cleared it.
    std::strcpy(out, "junk");
    EXPECT_FALSE(InstallFolderRead("NotInstalled", out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(std::filesystem::exists(config / "wavory/NotInstalled.reg"));
    // The length limit holds for reading too, but silently: the check at the end of the test
    // expects no report, where InstallFolderLookup makes one.
    const std::string name108(108, 'k');
    EXPECT_FALSE(InstallFolderRead(name108.c_str(), out));

    // A key that exists but has no InstallPath value fails like a missing key.
    StoreKey* key = nullptr;
    ASSERT_TRUE(StoreCreate(StoreMachine, "SOFTWARE\\Tarnhollow\\NoValue", &key));
    StoreClose(key);
    EXPECT_FALSE(InstallFolderRead("NoValue", out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(reports.Lines().empty());
}

TEST_F(Install, ResolvePrefersTheInstallFolderForm) {
    const std::string root = files.path() + "/";
    SetInstallPath(root);
    ASSERT_TRUE(InstallFolderLookup("Wavory"));
    PlintWriteFile(root + "Flags/x.bmp", "x");
    PlintTempFolder elsewhere;
    PlintWriteFile(elsewhere / "Flags/x.bmp", "other");
    PlintWriteFile(elsewhere / "z.bmp", "z");
    // Relative to the current folder too: "Flags/x.bmp" exists both ways from there.
    std::filesystem::path before = std::filesystem::current_path();
    // From here "Flags/x.bmp" exists under both the install folder and the current one, and the
    // install folder's must win. "z.bmp" exists only in the current folder, so it comes back as it
    // was given.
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
        // Starting from "junk" makes the missing name prove that a failed resolve empties the
        // buffer.
        char out[kPathMax] = "junk";
        EXPECT_EQ(FileResolve(c.name.c_str(), out), !c.out.empty()) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    // The current folder belongs to the whole process, so it is put back before elsewhere goes out
    // of scope and before later tests run.
    std::filesystem::current_path(before);
    char out[kPathMax];
    EXPECT_FALSE(FileResolve(nullptr, out));
}

TEST_F(Install, ACombinationThatDoesNotFitIsRefusedNotCut) {
    // The name cut to what would fit after the install folder names a real file: it
    // must not be taken.
    const std::string root = files.path() + "/";
    SetInstallPath(root);
    ASSERT_TRUE(InstallFolderLookup("Wavory"));
    // The longest name that fits after the root with one byte left for the terminator. With a root
    // of 30 characters and a kPathMax of 260 that is 229; the name adds "tail" and is 4 too long.
    const size_t room = kPathMax - 1 - root.size();
    const std::string name = std::string(room, 'n') + "tail";
    PlintWriteFile(root + name.substr(0, room), "decoy");
    char out[kPathMax] = "junk";
    EXPECT_FALSE(FileResolve(name.c_str(), out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(FileResolve(name.substr(0, room).c_str(), out)) << "the fitting one resolves";
}

TEST_F(Install, FileExistsForFilesAndFolders) {
    PlintWriteFile(files / "f", "");
    EXPECT_TRUE(FileExists((files / "f").c_str()));
    EXPECT_TRUE(FileExists(files.path().c_str()));
    EXPECT_FALSE(FileExists((files / "g").c_str()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(nullptr));
}

TEST_F(Install, BrowseHasNoDialogAndCreatesNothing) {
    char name[kPathMax] = "proposed.bmp";
    int32_t fileOffset = -1, extensionOffset = -1;
    const std::string start = files / "A/B/E";
    // The filter is a label and a pattern, each ended by a null; the literal's own terminator adds
    // the second null that closes such a list on Windows.
    EXPECT_FALSE(FileBrowse(nullptr, true, "Browse for Flag Image", "bmp",
                            "Windows Bitmap (.bmp)\0*.bmp\0", start.c_str(), name, &fileOffset,
                            &extensionOffset));
    EXPECT_STREQ(name, "proposed.bmp");
    EXPECT_FALSE(std::filesystem::exists(files / "A"));
}

TEST_F(Install, DirectorySearchMatchesWithoutCaseInByteOrder) {
    for (const char* name : {"b.BMP", "a.bmp", "C.bmp", "x.txt", "ab.bmp", ".bmp"})
        PlintWriteFile(files / name, "");
    std::filesystem::create_directories(files / "d.bmp");  // folders are not files
    // Gathers the matches in the order the search gives them, copying each name into a string.
    // PlatDirOpen returns null when nothing matches, which becomes an empty list; after the last
    // name, PlatDirNext must go on returning null.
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
    // Byte order puts "." (0x2E) before "C" (0x43) and "C" before "a" (0x61), so case is ignored
    // for matching but not for sorting. "a.bmp" precedes "ab.bmp" because "." sorts before "b".
    EXPECT_EQ(list(folder, "*.bmp"), (Names{".bmp", "C.bmp", "a.bmp", "ab.bmp", "b.BMP"}));
    // "?" stands for exactly one character, which leaves out both ".bmp" and "ab.bmp".
    EXPECT_EQ(list(folder, "?.bmp"), (Names{"C.bmp", "a.bmp", "b.BMP"}));
    EXPECT_EQ(list(folder, "?B.*"), (Names{"ab.bmp"}));
    // In "a.bmp" the first "*" takes the dot and "B" matches the "b" of the extension.
    EXPECT_EQ(list(folder, "A*B*"), (Names{"a.bmp", "ab.bmp"}));
    EXPECT_EQ(list(folder, "*.gif"), Names{});
    EXPECT_EQ(list((files / "none").c_str(), "*"), Names{});
    EXPECT_EQ(PlatDirOpen(folder, "*.gif"), nullptr) << "no match: no search";

    long live = MemLiveCount();
    // Fails the first, second and third allocation in turn. Each time the open must return null
    // and free what it had already obtained, so the live count returns to its starting value.
    for (long n = 1; n <= 3; ++n) {
        MemFailAt(n);
        EXPECT_EQ(PlatDirOpen(folder, "*.bmp"), nullptr) << "allocation " << n;
        MemFailAt(0);
        EXPECT_EQ(MemLiveCount(), live);
    }
}

class Html : public ::testing::Test {
protected:
    PlintTempFolder bin;
    std::string record = bin / "record";
    void Opener(const std::string& body) {
        PlintWriteFile(bin / "xdg-open", "#!/bin/sh\n" + body);
        // Without the execute bit the script could not be started as a program.
        chmod((bin / "xdg-open").c_str(), 0755);
    }
    std::string Show(const char* document) {
        PlintEnv path("PATH", (bin.path() + ":/bin:/usr/bin").c_str());
        testing::internal::CaptureStderr();
        HtmlShow(nullptr, document);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Html, DocumentIsOneArgumentAndNoShellSyntax) {
    Opener("printf '%s\\n' \"$#\" \"$1\" > '" + record + "'\n");
    // The semicolon, the $(...) and the unbalanced quotes would each change meaning in a shell;
    // the two pwned files would appear if either touch were run.
    const std::string document = "file:///opt/w/Help/Wavory.htm; touch " + bin.path() +
                                 "/pwned $(touch " + bin.path() + "/pwned2) 'q\" x";
    EXPECT_EQ(Show(document.c_str()), "");
    EXPECT_EQ(PlintReadFile(record), "1\n" + document + "\n");
    EXPECT_FALSE(std::filesystem::exists(bin / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(bin / "pwned2"));
}

TEST_F(Html, FailureNamesTheDocumentOnStderr) {
    const std::string message =
        "Unable to view HTML file: please open file:///w/Help/Wavory.htm in your browser.\n";
    Opener("exit 3\n");
    EXPECT_EQ(Show("file:///w/Help/Wavory.htm"), message);
    std::filesystem::remove(bin / "xdg-open");
    // PATH is set by hand because Show would add the system folders, where a real xdg-open may be
    // installed.
    PlintEnv path("PATH", bin.path().c_str());  // no opener at all
    testing::internal::CaptureStderr();
    HtmlShow(nullptr, "file:///w/Help/Wavory.htm");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    EXPECT_EQ(Show(nullptr), "") << "a null document does nothing";
}

}  // namespace
