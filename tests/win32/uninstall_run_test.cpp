// The removal run on real installations under Wine: what it deletes, what it leaves,
// the message boxes it shows (text, caption, icon, owner) and the progress it reports.
// Its full-screen window would cover other tests' screenshots:
// ctest-resource-lock: display
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win32/support/UninstallFixture.h"
#include "uninstall/Uninstall.h"

using namespace uninstall_test;

namespace {

// Runs UninstallProgram inside the test process on a throwaway installation and compares the
// boxes, files and registry keys left behind with what is expected. The fixture lays out the
// sandbox, setup.ini and setup.lst first; a BoxCatcher must be alive before the run, because it
// answers modal boxes that would otherwise wait for a user. Two tables feed parameterised tests
// for the file list and the progress display. The other tests also lay traces outside the sandbox,
// which they remove themselves where the fixture's destructor does not reach.
const char* const kConfirm =
    "This will remove '{desc}', and all of its components.\n\nAre you sure you want to do "
    "this ?";
const char* const kDone = "Uninstall completed successfully.";
const char* const kFileDelete =
    "Unable to remove file(s) in the '{folder}' folder.\n\nPlease remove them manually.";
const char* const kFoldersLeft =
    "Some files and folders may still remain in the\n'{folder}' folder.\n\nYou may want to "
    "keep or remove them.";
const char* const kNoList =
    "Unable to open the file list.\n\nPlease remove the '{folder}' folder manually.";
const char* const kShortcuts = "Unable to remove some shortcuts from your Start Menu.";
const char* const kAssociations = "Unable to remove some file associations.";
const char* const kProgramsList =
    "Unable to remove the entry from the\n'Add/Remove New Programs' list in Control Panel.";

// The text may still hold placeholders such as "{desc}"; ExpectBoxes fills them in from the
// installation under test, so one constant serves every case.
struct ExpectedBox {
    const char* caption;
    const char* text;
    Icon icon;
};

const ExpectedBox kConfirmBox = {"Warning", kConfirm, Icon::Warning};
const ExpectedBox kDoneBox = {"Done", kDone, Icon::Information};
const ExpectedBox kFileDeleteBox = {"File Delete", kFileDelete, Icon::Error};
const ExpectedBox kFoldersLeftBox = {"Files/Folders left", kFoldersLeft, Icon::Information};

// Installation::Ini fills in the braces, which keeps the group and saver names unique to the test
// and process. Count only scales the progress bar, so it need not match the length of a case's
// list.
const char* const kIni = "[Setup]\r\nName={name}\r\nDescription={desc}\r\nCount=3\r\n";

// Passes the bare key name as the command line, as the Uninstall.lnk shortcut does. The run takes
// place on the calling thread, the only one the fixture's hooks watch.
int RunUninstall(const Installation& installation) {
    return UninstallProgram(GetModuleHandleA(nullptr), installation.key.c_str(), SW_SHOW);
}

// Compares the boxes in the order they were shown. The fatal check on the count leaves only this
// helper, so it protects the indexing below while the caller goes on with its own checks.
void ExpectBoxes(const Installation& installation, const std::vector<SeenBox>& seen,
                 const std::vector<ExpectedBox>& expected) {
    ASSERT_EQ(seen.size(), expected.size()) << Describe(seen);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].caption, expected[i].caption) << "box " << i;
        EXPECT_EQ(seen[i].text, installation.Filled(expected[i].text)) << "box " << i;
        EXPECT_EQ(seen[i].icon, expected[i].icon) << "box " << i << " " << seen[i].caption;
        // This compares pointers, not characters: a row counts as the Yes/No question only if its
        // text is kConfirm itself, so an equal string written out in a table would be expected to
        // have just OK.
        EXPECT_EQ(seen[i].yesNo, expected[i].text == kConfirm) << "box " << i;
        // The catcher reads the owner's class while the box is up, since the window no longer
        // exists by the time this runs.
        EXPECT_EQ(seen[i].ownerClass, "UNINSTALL") << "box " << i;
    }
}

// One installation and what the run must make of it. Paths are relative to the sandbox
// that holds the install folder "inst" (so "outside.txt" lies outside the installation);
// "{long}" in the list is a word longer than a path whose last characters name
// "tail.txt".
struct RunCase {
    // Also serves as the installation's tag, and so becomes part of the sandbox folder, registry
    // key and group names.
    const char* name;
    // Made in the order given, and Make creates no parent folders, so a folder has to come before
    // the files in it.
    std::vector<const char*> make;
    const char* list;  // null: no setup.lst
    bool confirm;
    // False leaves out the Start-menu group, which makes the run warn about shortcuts.
    bool group;
    std::vector<ExpectedBox> boxes;
    std::vector<const char*> gone;
    std::vector<const char*> kept;
};

// Lets the test framework print a failing case by its name instead of as raw bytes.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class UninstallRunCase : public testing::TestWithParam<RunCase> {};

TEST_P(UninstallRunCase, RemovesWhatTheListNamesInsideTheFolderOnly) {
    const RunCase& c = GetParam();
    Installation installation(c.name);
    installation.Ini(kIni);
    if (c.list != nullptr) {
        // 259 x's and "tail.txt" make a word of 267 characters, above the 260 of MAX_PATH. A
        // reader that split it after 259 characters would take the rest for an entry of its own
        // and delete the real tail.txt. Only {long} is replaced here; List fills in the other
        // placeholders afterwards.
        installation.List(Fill(c.list, {{"long", std::string(259, 'x') + "tail.txt"}}));
    }
    for (const char* path : c.make) installation.Make(path);
    if (c.group) installation.MakeGroup();

    // A listed file that the test holds open cannot be deleted.
    HANDLE held = INVALID_HANDLE_VALUE;
    // Any case that makes "inst\held.txt" gets this treatment, without a flag in its row. The
    // handle shares reading but not deletion, so deleting the file fails for as long as it is
    // open.
    if (Exists(installation.In("held.txt"))) {
        held = CreateFileA(installation.In("held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }

    // Declared after the installation and so destroyed before it: the hook is gone by the time the
    // sandbox is cleaned up.
    BoxCatcher catcher;
    catcher.confirm = c.confirm;
    EXPECT_EQ(RunUninstall(installation), 0);
    // Has to be closed before the installation's destructor runs, or the open file would keep the
    // sandbox from being removed.
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

    ExpectBoxes(installation, catcher.boxes, c.boxes);
    for (const char* path : c.gone) EXPECT_FALSE(Exists(installation.Sandboxed(path))) << path;
    for (const char* path : c.kept) EXPECT_TRUE(Exists(installation.Sandboxed(path))) << path;
    // The InstallPath value and the Settings subkey outlast the run in every case, even when the
    // whole folder is removed.
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, installation.KeyPath(), "InstallPath"),
              installation.folder);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, installation.KeyPath() + "\\Settings", "Flag Scale"),
              "75");
    WNDCLASSA info;
    // A class left registered would make the next run in this process fail to register its own, so
    // each case checks that the name is free again.
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "UNINSTALL", &info))
        << "the window is gone and its class unregistered";
}

// Spaces and line breaks both separate entries, so "my file.txt" is read as "my" and "file.txt";
// neither exists, a missing entry is no failure, and the run ends with Done while the real file
// stays. Entries are taken in order: in "held.txt d d\e.txt" the first cannot be deleted, d is not
// yet empty at its turn, and e.txt then goes, which gives the File Delete box followed by the
// Files/Folders left box and no Done. Several refused entries still give a single File Delete box.
const RunCase kRunCases[] = {
    {"Everything",
     {"inst\\Wavory.scr", "!inst\\readonly.txt", "inst\\Flags\\", "!inst\\Flags\\uk.bmp",
      "inst\\uninstall.exe", "outside.txt"},
     "Wavory.scr\r\nreadonly.txt\r\nFlags\\uk.bmp\r\nFlags\r\nuninstall.exe\r\nnever-there.txt\r\n",
     true,
     true,
     {kConfirmBox, kDoneBox},
     {"inst"},
     {"outside.txt"}},
    {"FolderBeforeItsFiles",
     {"inst\\Flags\\", "inst\\Flags\\uk.bmp"},
     "Flags Flags\\uk.bmp",
     true,
     true,
     {kConfirmBox, kFoldersLeftBox},
     {"inst\\Flags\\uk.bmp", "inst\\setup.lst", "inst\\setup.ini"},
     {"inst\\Flags", "inst"}},
    {"EveryEntryAlreadyGone",
     {},
     "a.txt\r\nb\\c.txt\r\nb\r\n",
     true,
     true,
     {kConfirmBox, kDoneBox},
     {"inst"},
     {}},
    {"SetupExePresent",
     {"inst\\setup.exe", "inst\\a.txt"},
     "a.txt",
     true,
     true,
     {{"Not an installation", "You cannot run this from here.", Icon::Information}},
     {},
     {"inst\\setup.exe", "inst\\a.txt", "inst\\setup.lst", "inst\\setup.ini"}},
    {"NotConfirmed",
     {"inst\\a.txt"},
     "a.txt",
     false,
     true,
     {kConfirmBox},
     {},
     {"inst\\a.txt", "inst\\setup.lst", "inst\\setup.ini"}},
    {"NoFileList",
     {"inst\\a.txt"},
     nullptr,
     true,
     true,
     {kConfirmBox, {"Fatal Error", kNoList, Icon::Error}},
     {},
     {"inst\\a.txt", "inst\\setup.ini"}},
    {"NameWithSpace",
     {"inst\\my file.txt"},
     "my file.txt",
     true,
     true,
     {kConfirmBox, kDoneBox},
     {"inst\\setup.lst", "inst\\setup.ini"},
     {"inst\\my file.txt"}},
    {"EntriesReachingOutside",
     {"inst\\a.txt", "outside.txt", "victim\\", "victim\\v.txt", "inst\\sub\\"},
     "..\\outside.txt sub\\..\\..\\outside.txt ...\\outside.txt {sandbox}\\victim\\v.txt "
     "\\\\?\\{sandbox}\\victim\\v.txt /outside.txt C:outside.txt a.txt",
     true,
     true,
     {kConfirmBox, kFileDeleteBox},
     {"inst\\a.txt"},
     {"outside.txt", "victim\\v.txt", "inst\\sub"}},
    {"EntryLongerThanAPath",
     {"inst\\tail.txt", "inst\\a.txt"},
     "a.txt {long}",
     true,
     true,
     {kConfirmBox, kFileDeleteBox},
     {"inst\\a.txt"},
     {"inst\\tail.txt"}},
    {"FileThatCannotBeDeleted",
     {"inst\\held.txt", "inst\\a.txt"},
     "held.txt a.txt",
     true,
     true,
     {kConfirmBox, kFileDeleteBox},
     {"inst\\a.txt", "inst\\setup.lst", "inst\\setup.ini"},
     {"inst\\held.txt"}},
    {"BothFailures",
     {"inst\\held.txt", "inst\\d\\", "inst\\d\\e.txt"},
     "held.txt d d\\e.txt",
     true,
     true,
     {kConfirmBox, kFileDeleteBox, kFoldersLeftBox},
     {"inst\\d\\e.txt"},
     {"inst\\held.txt", "inst\\d"}},
    {"NoProgramGroup",
     {"inst\\a.txt"},
     "a.txt",
     true,
     false,
     {kConfirmBox, {"Warning", kShortcuts, Icon::Warning}, kDoneBox},
     {"inst"},
     {}},
};

// The case names become test names, so they may hold only letters, digits and underscores, and no
// two may be alike.
INSTANTIATE_TEST_SUITE_P(Installations, UninstallRunCase, testing::ValuesIn(kRunCases),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

// The machine-wide traces of an installation: associations, shortcuts, the entry in the
// list of installed programs and the saver file in both of its places.
TEST(UninstallRun, RemovesAssociationsShortcutsProgramsEntryAndSaverFiles) {
    Installation installation("Traces");
    // The process id keeps these extensions apart from real ones and from those of a parallel run,
    // as HKEY_CLASSES_ROOT is shared by the whole machine.
    std::string ext = "wvt" + std::to_string(GetCurrentProcessId());
    std::string ext2 = ext + "b";
    std::string ext4 = ext + "d";
    // The numbering skips 3 on purpose: associations are read from 1 up to the first missing
    // number, so entry 4 is never reached and its keys must stay. In [Shortcuts] the part before
    // the comma names the .lnk file, so "Help,Help\Wavory.htm" stands for Help.lnk.
    installation.Ini(
        "[Setup]\r\nName={name}\r\nDescription={desc}\r\nCount=1\r\n"
        "[Associations]\r\n1=Flag picture," +
        ext + "\r\n2=Other," + ext2 + "\r\n4=After the gap," + ext4 +
        "\r\n"
        "[Shortcuts]\r\n1=Help,Help\\Wavory.htm\r\n2=Selector,setsaver.exe\r\n");
    installation.List("a.txt");
    installation.Make("inst\\a.txt");
    // Both extra links must go along with Uninstall.lnk, because a folder that still holds a file
    // cannot be removed.
    installation.MakeGroup({"Help", "Selector"});

    // The extension key's default value names its class key. That class key gets nested subkeys,
    // so removing it takes more than a single RegDeleteKey call, which refuses a key with
    // children.
    CreateKey(HKEY_CLASSES_ROOT, "." + ext, nullptr, (ext + "file").c_str());
    CreateKey(HKEY_CLASSES_ROOT, ext + "file\\shell\\open\\command", nullptr, "x.exe \"%1\"");
    CreateKey(HKEY_CLASSES_ROOT, ext + "file\\DefaultIcon", nullptr, "x.exe,0");
    // This extension points to a class key that does not exist. Its own key must still go, and the
    // missing one must not raise the associations warning.
    CreateKey(HKEY_CLASSES_ROOT, "." + ext2, nullptr, (ext2 + "file").c_str());
    CreateKey(HKEY_CLASSES_ROOT, "." + ext4, nullptr, (ext4 + "file").c_str());
    CreateKey(HKEY_CLASSES_ROOT, ext4 + "file", nullptr, "kept");
    // The entry is filed under the Name from setup.ini, not under the installation's registry key
    // name.
    std::string programsEntry =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + installation.name;
    CreateKey(HKEY_LOCAL_MACHINE, programsEntry, "DisplayName", installation.description.c_str());

    std::string system = WindowsFolder() + "\\SYSTEM";
    // CreateDirectory fails when the folder already exists, so the flag is true only if this test
    // made it and may remove it at the end.
    bool madeSystem = CreateDirectoryA(system.c_str(), nullptr) != 0;
    // Both saver files take their name from Name in setup.ini and are not in setup.lst, so the run
    // has to find them by itself.
    std::string saverNt = WindowsFolder() + "\\" + installation.name + ".scr";
    std::string saverSelected = system + "\\" + installation.name + ".scr";
    WriteText(saverNt, "saver");
    WriteText(saverSelected, "saver");

    BoxCatcher catcher;
    EXPECT_EQ(RunUninstall(installation), 0);
    ExpectBoxes(installation, catcher.boxes, {kConfirmBox, kDoneBox});

    for (const std::string& key : {"." + ext, ext + "file", "." + ext2}) {
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
    }
    // These two prove that reading stopped at the gap in the numbering.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "." + ext4));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ext4 + "file"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, programsEntry));
    EXPECT_FALSE(Exists(installation.Group()));
    EXPECT_FALSE(Exists(saverNt));
    EXPECT_FALSE(Exists(saverSelected));
    EXPECT_FALSE(Exists(installation.folder));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, installation.KeyPath(), "InstallPath"),
              installation.folder);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, installation.KeyPath() + "\\Settings", "Flag Scale"),
              "75");

    // The fixture's destructor does not touch HKEY_CLASSES_ROOT, so the keys meant to survive are
    // deleted here.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ("." + ext4).c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (ext4 + "file").c_str());
    if (madeSystem) RemoveDirectoryA(system.c_str());
}

// Names from setup.ini that would reach other files or keys are refused: the saver file
// and programs entry of a Name with "..", an extension with a separator, shortcut names
// leaving the group. The things they would have hit stay; the run warns for the skipped
// associations and shortcuts.
TEST(UninstallRun, RefusesNamesThatReachOutside) {
    Installation installation("Names");
    std::string ext = "wvu" + std::to_string(GetCurrentProcessId());
    std::string escape = "WvEscape" + std::to_string(GetCurrentProcessId());
    // Each line tries another way out: a Name that climbs a folder, an extension that names a
    // subkey, the extension "..", an association without a comma, and shortcut names with "..", a
    // subfolder or a drive letter.
    installation.Ini(
        "[Setup]\r\nName=..\\{name}\r\nDescription={desc}\r\nCount=1\r\n"
        "[Associations]\r\n1=Key below," +
        ext +
        "\\shell\r\n2=Parent,..\r\n"
        "3=No extension\r\n"
        "[Shortcuts]\r\n1=..\\" +
        escape + "\r\n2=sub\\Inner\r\n3=C:Drive\r\n");
    installation.List("a.txt");
    installation.Make("inst\\a.txt");
    installation.MakeGroup();
    // This link lies below the group, yet its name holds a separator and is refused all the same.
    // It also keeps the group folder from being empty.
    CreateDirectoryA((installation.Group() + "\\sub").c_str(), nullptr);
    WriteText(installation.Group() + "\\sub\\Inner.lnk", "");
    std::string escaped = ProgramsFolder() + "\\" + escape + ".lnk";
    WriteText(escaped, "");
    // Creating the subkey creates the extension key above it as well, so the cleanup has two keys
    // to delete.
    CreateKey(HKEY_CLASSES_ROOT, "." + ext + "\\shell", nullptr, "kept");
    // Where "<Windows>\SYSTEM\..\<Name>.scr" and "<Windows>\..\<Name>.scr" would lead.
    std::string besideWindows = WindowsFolder() + "\\" + installation.name + ".scr";
    // With Name "..\X", the path <Windows>\SYSTEM\..\X.scr resolves to <Windows>\X.scr, which is
    // this file.
    WriteText(besideWindows, "not ours to delete");

    BoxCatcher catcher;
    EXPECT_EQ(RunUninstall(installation), 0);
    // Each kind of refusal is reported once, however many entries were refused, and associations
    // come before shortcuts. The refused saver file and programs entry bring no box, and the run
    // still ends with Done.
    ExpectBoxes(installation, catcher.boxes,
                {kConfirmBox,
                 {"Warning", kAssociations, Icon::Warning},
                 {"Warning", kShortcuts, Icon::Warning},
                 kDoneBox});

    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "." + ext + "\\shell"));
    EXPECT_TRUE(Exists(escaped));
    EXPECT_TRUE(Exists(installation.Group() + "\\sub\\Inner.lnk"));
    // A refused shortcut does not stop the others: the regular link in the same group is still
    // removed.
    EXPECT_FALSE(Exists(installation.Group() + "\\Uninstall.lnk"));
    EXPECT_TRUE(Exists(besideWindows));
    EXPECT_FALSE(Exists(installation.folder));

    // These lie outside the sandbox and the group, so the fixture would leave them behind.
    DeleteFileA(escaped.c_str());
    DeleteFileA(besideWindows.c_str());
    // The subkey goes first because RegDeleteKey fails on a key that still has children.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ("." + ext + "\\shell").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ("." + ext).c_str());
}

// A program group named by a Description that leaves the Start-menu folder is not
// touched: every shortcut fails and the warning is shown once.
TEST(UninstallRun, RefusesAGroupOutsideTheProgramsFolder) {
    Installation installation("Group");
    installation.Ini("[Setup]\r\nName={name}\r\nDescription=..\\{desc}\r\nCount=1\r\n");
    installation.List("a.txt");
    installation.Make("inst\\a.txt");
    // Mirrors the path that the Description "..\{desc}" gives when it is appended to the programs
    // folder, one level above it.
    std::string outside = ProgramsFolder() + "\\..\\" + installation.description;
    CreateDirectoryA(outside.c_str(), nullptr);
    WriteText(outside + "\\Uninstall.lnk", "");

    BoxCatcher catcher;
    EXPECT_EQ(RunUninstall(installation), 0);
    // ExpectBoxes would not fit here: it fills {desc} with the plain description, while the
    // question shows the one from setup.ini with its "..\". The count is fatal because the boxes
    // are indexed next.
    ASSERT_EQ(catcher.boxes.size(), 3u) << Describe(catcher.boxes);
    EXPECT_EQ(catcher.boxes[1].text, kShortcuts);
    EXPECT_EQ(catcher.boxes[2].caption, "Done");
    EXPECT_TRUE(Exists(outside + "\\Uninstall.lnk"));
    // Group() names a folder inside the programs folder, so the destructor would not find this
    // one.
    RemoveTree(outside);
}

// A Description that Windows resolves to the Start-menu programs folder itself (only dots
// and spaces) names no group: the shortcuts of that name directly in the programs folder,
// which belong to others, stay, and the shortcut warning is shown once.
TEST(UninstallRun, RefusesAGroupThatIsTheProgramsFolderItself) {
    // Windows drops trailing dots and spaces from a path, so "<Programs>\. ." opens the programs
    // folder just as "<Programs>\." does.
    for (const char* description : {".", ". ."}) {
        SCOPED_TRACE(description);
        // Built anew on each turn, so its destructor clears the folder and key before the same tag
        // is used again. Its own description stays an ordinary name: Group(), which the destructor
        // deletes with all its contents, must never be the programs folder.
        Installation installation("SelfGroup");
        std::string other = "WvOther" + std::to_string(GetCurrentProcessId());
        installation.Ini(std::string("[Setup]\r\nName={name}\r\nDescription=") + description +
                         "\r\nCount=1\r\n[Shortcuts]\r\n1=" + other + "\r\n");
        installation.List("a.txt");
        installation.Make("inst\\a.txt");
        // "<Programs>\.\WvOther....lnk" would resolve to this file, so a run that accepted the
        // description would delete it.
        std::string othersLink = ProgramsFolder() + "\\" + other + ".lnk";
        WriteText(othersLink, "");

        BoxCatcher catcher;
        EXPECT_EQ(RunUninstall(installation), 0);
        ASSERT_EQ(catcher.boxes.size(), 3u) << Describe(catcher.boxes);
        EXPECT_EQ(catcher.boxes[1].text, kShortcuts);
        EXPECT_EQ(catcher.boxes[2].caption, "Done");
        EXPECT_TRUE(Exists(othersLink));
        EXPECT_TRUE(Exists(ProgramsFolder()));
        EXPECT_FALSE(Exists(installation.folder));
        DeleteFileA(othersLink.c_str());
    }
}

// The status line shows each entry and the bar the share of Count passed before it, then
// both are cleared.
struct ProgressCase {
    const char* name;
    // A whole line with its line break, or empty to leave Count out of setup.ini.
    const char* countLine;
    const char* list;
    // One position per entry, sent before the entry is dealt with, and a final 0 when the bar is
    // cleared.
    std::vector<int> positions;
    std::vector<std::string> statusTexts;
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class UninstallProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(UninstallProgress, FollowsTheEntriesOnTheScaleOfCount) {
    const ProgressCase& c = GetParam();
    Installation installation(c.name);
    installation.Ini(std::string("[Setup]\r\nName={name}\r\nDescription={desc}\r\n") + c.countLine);
    // None of the listed files exist. Missing entries count as done, so they move the bar without
    // causing error boxes.
    installation.List(c.list);
    // Without the group a shortcut warning would come between the question and Done, and the count
    // of two boxes would not hold.
    installation.MakeGroup();

    BoxCatcher catcher;
    // Its hook sees each message before the control does, so the positions are the values the
    // program sent, not what the bar made of them.
    ControlRecorder recorder;
    EXPECT_EQ(RunUninstall(installation), 0);
    EXPECT_EQ(recorder.positions, c.positions);
    EXPECT_EQ(recorder.statusTexts, c.statusTexts);
    ASSERT_EQ(catcher.boxes.size(), 2u) << Describe(catcher.boxes);
    EXPECT_EQ(catcher.boxes[1].caption, "Done");
}

// A position is the number of entries already passed * 100 / Count, rounded down and held at 100.
// With Count=3 the entries give 0, 100/3 = 33 and 200/3 = 66; with Count=1 the third would give
// 200 and is sent as 100. A missing Count or one of 0 is taken as 50, so each entry adds 2.
const ProgressCase kProgressCases[] = {
    {"FiveEntriesOfFour",
     "Count=4\r\n",
     "a b c d e",
     {0, 25, 50, 75, 100, 0},
     {"a", "b", "c", "d", "e", ""}},
    {"NoCountMeansFifty", "", "a\r\nb\r\nc\r\n", {0, 2, 4, 0}, {"a", "b", "c", ""}},
    {"ThirdsTruncated", "Count=3\r\n", "a b c", {0, 33, 66, 0}, {"a", "b", "c", ""}},
    // A Count of 0 or less scales like the default.
    {"ZeroCount", "Count=0\r\n", "a b", {0, 2, 0}, {"a", "b", ""}},
    {"PastTheEndStaysFull", "Count=1\r\n", "a b c", {0, 100, 100, 0}, {"a", "b", "c", ""}},
};

INSTANTIATE_TEST_SUITE_P(Counts, UninstallProgress, testing::ValuesIn(kProgressCases),
                         [](const testing::TestParamInfo<ProgressCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
