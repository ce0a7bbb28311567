// How the uninstaller finds its installation and starts: the command line, the registry
// value, the window class and window, and the hand-over to a copy of itself when it is
// started from inside the install folder (as the Start-menu shortcut starts it).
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

// Checks how UninstallProgram gets from a command line to an installation, and what it does when
// it cannot start. A table of command lines and InstallPath values runs inside the test process,
// with a BoxCatcher answering the boxes, and two further tests make registering the class or
// creating the window fail. The last test starts the real uninstall.exe as a separate process,
// where that catcher cannot reach, so it looks for the boxes among all top-level windows and
// answers them by posted messages. It also puts back the machine-wide list of pending file
// renames, which the program adds to.
const char* const kIni = "[Setup]\r\nName={name}\r\nDescription={desc}\r\nCount=2\r\n";
const char* const kConfirm =
    "This will remove '{desc}', and all of its components.\n\nAre you sure you want to do "
    "this ?";

// What the test stores as InstallPath before the run. Missing deletes the value, while Empty keeps
// it with no text in it.
enum class Value { Folder, FolderWithBackslash, Missing, Empty, Relative };

struct StartCase {
    const char* name;
    const char* commandLine;  // "{key}" is the installation's key name; null: no command line
    Value value;
    // The boxes expected, as caption and text; an empty list means none.
    std::vector<std::pair<const char*, const char*>> boxes;
    // Icon of the first box only, and not looked at when no box is expected.
    Icon firstIcon;
    // Whether the run must go through. A row with false here needs at least one expected box,
    // because the test then looks at the owner of the first one.
    bool removed;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class UninstallStart : public testing::TestWithParam<StartCase> {};

TEST_P(UninstallStart, FindsTheInstallationNamedOnTheCommandLine) {
    const StartCase& c = GetParam();
    Installation installation(c.name);
    installation.Ini(kIni);
    installation.List("a.txt");
    installation.Make("inst\\a.txt");
    // Keeps the shortcut warning away, so a run that goes through shows only the question and
    // Done.
    installation.MakeGroup();
    HKEY key;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, installation.KeyPath().c_str(), 0, KEY_SET_VALUE, &key),
        ERROR_SUCCESS);
    // Missing also ends up in the last branch, but its text is not used, as the value is deleted
    // below.
    std::string value = c.value == Value::FolderWithBackslash ? installation.folder + "\\"
                        : c.value == Value::Empty             ? ""
                        : c.value == Value::Relative          ? "inst"
                                                              : installation.folder;
    if (c.value == Value::Missing) {
        RegDeleteValueA(key, "InstallPath");
    } else {
        // The size counts the terminating null, so the empty text is stored as one byte and the
        // value does exist.
        RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    }
    RegCloseKey(key);

    std::string commandLine = c.commandLine ? installation.Filled(c.commandLine) : "";
    BoxCatcher catcher;
    EXPECT_EQ(UninstallProgram(GetModuleHandleA(nullptr),
                               c.commandLine ? commandLine.c_str() : nullptr, SW_SHOW),
              0);

    // Fatal, since the loop below indexes the caught boxes by the expected count.
    ASSERT_EQ(catcher.boxes.size(), c.boxes.size()) << Describe(catcher.boxes);
    for (size_t i = 0; i < c.boxes.size(); ++i) {
        EXPECT_EQ(catcher.boxes[i].caption, c.boxes[i].first);
        EXPECT_EQ(catcher.boxes[i].text, installation.Filled(c.boxes[i].second));
    }
    if (!c.boxes.empty()) {
        EXPECT_EQ(catcher.boxes[0].icon, c.firstIcon);
    }
    // The start checks' boxes come before any window.
    if (!c.removed) {
        EXPECT_EQ(catcher.boxes[0].owner, nullptr);
    }
    // Covers both outcomes: after a refused start the listed file and setup.ini are still there,
    // after a full run both are gone.
    EXPECT_EQ(Exists(installation.In("a.txt")), !c.removed);
    EXPECT_EQ(Exists(installation.In("setup.ini")), !c.removed);
}

// Both strings have to stand above the table and live as long as it does, because its rows keep
// only pointers into them.
const std::string kLongKey(200, 'k');
// A key of 200 characters is reported by its first 107, so the message shows where the name is
// cut.
const std::string kLongKeyMessage =
    "Unable to locate the '" + std::string(107, 'k') + "' application.";

// In the UnknownKey row only the command line is off; the installation itself is complete and must
// stay untouched. A quote is dropped at either end on its own, so "{key} with just the leading
// quote finds the same key as the fully quoted form. A trailing backslash in InstallPath makes no
// difference to the result.
const StartCase kStartCases[] = {
    {"NoCommandLine",
     nullptr,
     Value::Folder,
     {{"Warning", "Do not run this program."}},
     Icon::Warning,
     false},
    {"EmptyCommandLine",
     "",
     Value::Folder,
     {{"Warning", "Do not run this program."}},
     Icon::Warning,
     false},
    {"UnknownKey",
     "{key}-unknown",
     Value::Folder,
     {{"Error", "Unable to locate the '{key}-unknown' application."}},
     Icon::Error,
     false},
    {"NoInstallPath",
     "{key}",
     Value::Missing,
     {{"Error", "Unable to locate the '{key}' application."}},
     Icon::Error,
     false},
    // An empty or relative value would aim the run at whatever folder is current.
    {"EmptyInstallPath",
     "{key}",
     Value::Empty,
     {{"Error", "Unable to locate the '{key}' application."}},
     Icon::Error,
     false},
    {"RelativeInstallPath",
     "{key}",
     Value::Relative,
     {{"Error", "Unable to locate the '{key}' application."}},
     Icon::Error,
     false},
    {"KeyLongerThanAllowed",
     kLongKey.c_str(),
     Value::Folder,
     {{"Error", kLongKeyMessage.c_str()}},
     Icon::Error,
     false},
    {"QuotedKey",
     "\"{key}\"",
     Value::Folder,
     {{"Warning", kConfirm}, {"Done", "Uninstall completed successfully."}},
     Icon::Warning,
     true},
    {"LeadingQuoteOnly",
     "\"{key}",
     Value::Folder,
     {{"Warning", kConfirm}, {"Done", "Uninstall completed successfully."}},
     Icon::Warning,
     true},
    {"TrailingQuoteOnly",
     "{key}\"",
     Value::Folder,
     {{"Warning", kConfirm}, {"Done", "Uninstall completed successfully."}},
     Icon::Warning,
     true},
    {"FolderWrittenWithBackslash",
     "{key}",
     Value::FolderWithBackslash,
     {{"Warning", kConfirm}, {"Done", "Uninstall completed successfully."}},
     Icon::Warning,
     true},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, UninstallStart, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.name);
                         });

// Gives the class registered below a valid procedure; the test creates no window with it.
LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(UninstallStartFailures, ClassThatCannotBeRegisteredEndsSilently) {
    Installation installation("ClassTaken");
    installation.Ini(kIni);
    installation.List("a.txt");
    installation.Make("inst\\a.txt");
    WNDCLASSA taken = {};
    taken.lpfnWndProc = PlainWindowProc;
    // Must be the same module handle that is passed to UninstallProgram: class names clash only
    // within one module, so another handle would let the registration succeed.
    taken.hInstance = GetModuleHandleA(nullptr);
    taken.lpszClassName = "UNINSTALL";
    ASSERT_TRUE(RegisterClassA(&taken));

    BoxCatcher catcher;
    EXPECT_EQ(UninstallProgram(GetModuleHandleA(nullptr), installation.key.c_str(), SW_SHOW), 0);
    // Not even an error box is expected here, unlike the case where the window cannot be created.
    EXPECT_TRUE(catcher.boxes.empty()) << Describe(catcher.boxes);
    EXPECT_TRUE(Exists(installation.In("a.txt")));
    // Succeeds only if the run left alone a class it had not registered. It also frees the name
    // for later tests in this process.
    EXPECT_TRUE(UnregisterClassA("UNINSTALL", GetModuleHandleA(nullptr)));
}

TEST(UninstallStartFailures, WindowThatCannotBeCreatedIsToldAndNothingRemoved) {
    Installation installation("NoWindow");
    installation.Ini(kIni);
    installation.List("a.txt");
    installation.Make("inst\\a.txt");

    BoxCatcher catcher;
    // The catcher's hook vetoes just this class, so CreateWindow returns null for the main window
    // while the message box that reports it can still open.
    catcher.refuseClass = "UNINSTALL";
    EXPECT_EQ(UninstallProgram(GetModuleHandleA(nullptr), installation.key.c_str(), SW_SHOW), 0);
    ASSERT_EQ(catcher.boxes.size(), 1u) << Describe(catcher.boxes);
    EXPECT_EQ(catcher.boxes[0].caption, "Fatal Error");
    EXPECT_EQ(catcher.boxes[0].text, "Unable to create window");
    EXPECT_EQ(catcher.boxes[0].icon, Icon::Error);
    EXPECT_EQ(catcher.boxes[0].owner, nullptr);
    EXPECT_TRUE(Exists(installation.In("a.txt")));
    // The class was given back: a second run can register it again.
    WNDCLASSA info;
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "UNINSTALL", &info));
}

// ---- The program itself, started from inside its install folder ----

std::string OwnFolder() {
    // Cuts the test program's full path at the last backslash, so "C:\b\tests.exe" gives "C:\b".
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = path;
    return folder.substr(0, folder.rfind('\\'));
}

// Returns an empty string when the process cannot be opened, for instance because it has just
// ended; FindBox then finds no match and goes on to the next window.
std::string ProcessImage(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return "";
    char path[MAX_PATH] = "";
    DWORD size = sizeof path;
    QueryFullProcessImageNameA(process, 0, path, &size);
    CloseHandle(process);
    return path;
}

// Carries the search into the EnumWindows callback through its LPARAM and the result back out.
struct BoxSearch {
    const char* caption;
    std::string imagePrefix;
    HWND found;
};

// TRUE goes on to the next window and FALSE ends the search. The tests on the window itself come
// first, so that a process is opened only for boxes whose caption fits.
BOOL CALLBACK FindBox(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<BoxSearch*>(lParam);
    char caption[128] = "";
    GetWindowTextA(window, caption, sizeof caption);
    if (WindowClass(window) != "#32770" || strcmp(caption, search->caption) != 0 ||
        !IsWindowVisible(window)) {
        return TRUE;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    std::string image = ProcessImage(processId);
    // Compares only the length of the prefix and ignores case, as Windows paths do.
    if (_strnicmp(image.c_str(), search->imagePrefix.c_str(), search->imagePrefix.size()) != 0) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

// The box with this caption shown by a program whose file starts with imagePrefix; null
// when none appears while the program may still be starting (a guard against a hang,
// not a measure of speed).
HWND AwaitBox(const char* caption, const std::string& imagePrefix) {
    // 600 tries, 50 ms apart, give up after about 30 seconds.
    for (int attempt = 0; attempt < 600; ++attempt) {
        BoxSearch search = {caption, imagePrefix, nullptr};
        // The return value is of no use here: EnumWindows also returns FALSE when the callback
        // stops it on a match, so the result is read from the search itself.
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        Sleep(50);
    }
    return nullptr;
}

// 0xFFFF is the id of the text control in a message box, the same one the fixture reads.
std::string BoxText(HWND box) {
    char text[1024] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return text;
}

// MoveFileEx keeps files to be deleted at the next restart in a value under this key.
const char* const kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

struct PendingRenames {
    // Tells a missing value from an empty one, so that restoring can delete it instead of writing
    // an empty value.
    bool present = false;
    std::vector<char> data;
};

PendingRenames ReadPendingRenames() {
    PendingRenames renames;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return renames;
    }
    DWORD size = 0;
    // The first call only asks for the size, the second fetches the data into a buffer of that
    // size.
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
        renames.present = true;
        renames.data.resize(size);
        RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(renames.data.data()), &size);
    }
    RegCloseKey(key);
    return renames;
}

void RestorePendingRenames(const PendingRenames& renames) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    // Writes the saved bytes back unchanged, or deletes the value if there was none before, so the
    // entry for the test's copy is not left for the next restart.
    if (renames.present) {
        RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(renames.data.data()),
                       static_cast<DWORD>(renames.data.size()));
    } else {
        RegDeleteValueA(key, "PendingFileRenameOperations");
    }
    RegCloseKey(key);
}

// A deletion is stored as a file name followed by an empty string, so an empty string does not end
// the list here. For "ab", "", "cd", "" (8 bytes with their nulls) the walk starts at 0, 3, 4 and
// 6... and returns "ab" and "cd".
std::vector<std::string> Strings(const PendingRenames& renames) {
    std::vector<std::string> strings;
    for (size_t at = 0; at < renames.data.size();) {
        std::string text(renames.data.data() + at);
        at += text.size() + 1;
        if (!text.empty()) strings.push_back(text);
    }
    return strings;
}

// Ends a started program that a failed check left waiting, so that no test leaves a
// process or a box behind.
struct ProcessGuard {
    HANDLE process = nullptr;
    ~ProcessGuard() {
        if (process == nullptr) return;
        // A wait of 0 only asks whether the process is still running; one that has already ended
        // is left alone and just has its handle closed.
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
        CloseHandle(process);
    }
};

TEST(UninstallFromItsFolder, HandsOverToACopySoTheWholeFolderGoes) {
    std::string program = OwnFolder() + "\\uninstall.exe";
    ASSERT_TRUE(Exists(program)) << program << " is built with the tests";
    Installation installation("FromFolder");
    installation.Ini(kIni);
    installation.Make("inst\\Help\\");
    installation.Make("inst\\Help\\Wavory.htm");
    ASSERT_TRUE(CopyFileA(program.c_str(), installation.In("uninstall.exe").c_str(), FALSE));
    // The list names the program's own file, which could not be deleted while it runs from there.
    // Help comes after its file so that it is empty at its turn.
    installation.List("uninstall.exe\r\nHelp\\Wavory.htm\r\nHelp\r\n");
    installation.MakeGroup();
    // Has to be read before the program starts, because the copy adds its own entry.
    PendingRenames before = ReadPendingRenames();

    // As the "Uninstall.lnk" shortcut starts it: from the install folder, with the key.
    std::string command = "\"" + installation.In("uninstall.exe") + "\" " + installation.key;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    // CreateProcess takes the command line as a writable buffer, hence the pointer into the string
    // instead of c_str().
    ASSERT_TRUE(CreateProcessA(installation.In("uninstall.exe").c_str(), &command[0], nullptr,
                               nullptr, FALSE, 0, nullptr, installation.folder.c_str(), &startup,
                               &started));
    CloseHandle(started.hThread);
    // Declared after the installation, so a process that is still running is ended before the
    // destructor tries to delete its folder.
    ProcessGuard original{started.hProcess};
    ASSERT_EQ(WaitForSingleObject(started.hProcess, 30000), WAIT_OBJECT_0)
        << "the program started from its folder ends at once";
    // Starts at a value other than 0, so a failed query cannot pass for a clean exit.
    DWORD exitCode = 99;
    GetExitCodeProcess(started.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);

    // The sandbox begins with "wvt-" in the same temporary folder, so this prefix fits the copy
    // but not the program in the install folder.
    std::string copyPrefix = TempFolder() + "\\wvu";
    HWND confirm = AwaitBox("Warning", copyPrefix);
    ASSERT_NE(confirm, nullptr) << "the copy in the temporary folder asks for confirmation";
    EXPECT_EQ(BoxText(confirm), installation.Filled(kConfirm));
    DWORD copyId = 0;
    GetWindowThreadProcessId(confirm, &copyId);
    // Taken while the copy waits at its question; once the process has ended, its path can no
    // longer be asked for.
    std::string copy = ProcessImage(copyId);
    // Opened before the answer is posted, so the handle stays valid even if the copy ends quickly.
    // The rights are those needed to wait for it and, in the guard, to end it.
    HANDLE copyProcess = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, copyId);
    ASSERT_NE(copyProcess, nullptr);
    ProcessGuard copyGuard{copyProcess};
    PostMessageA(confirm, WM_COMMAND, IDYES, 0);

    HWND done = AwaitBox("Done", copyPrefix);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(BoxText(done), "Uninstall completed successfully.");
    PostMessageA(done, WM_COMMAND, IDOK, 0);
    // The copy must have ended before its results are checked and before its file can be deleted
    // below.
    EXPECT_EQ(WaitForSingleObject(copyProcess, 30000), WAIT_OBJECT_0);

    EXPECT_FALSE(Exists(installation.folder)) << "the folder and the uninstaller in it are gone";
    EXPECT_FALSE(Exists(installation.Group()));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, installation.KeyPath(), "InstallPath"),
              installation.folder);

    // The copy cannot delete its own running file: it is deleted at the next restart.
    std::vector<std::string> pending = Strings(ReadPendingRenames());
    bool scheduled = false;
    for (const std::string& entry : pending) {
        if (_stricmp(entry.c_str(), ("\\??\\" + copy).c_str()) == 0) scheduled = true;
    }
    EXPECT_TRUE(scheduled) << copy;
    // The process has ended, so its file can go at once. Restoring the list then drops the entry
    // that was waiting for a restart.
    DeleteFileA(copy.c_str());
    RestorePendingRenames(before);
}

}  // namespace
