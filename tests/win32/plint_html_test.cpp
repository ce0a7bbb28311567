// Help display against Wine's real registry: the registered HTML open command is set
// to each form in turn (and put back afterwards), this very program stands in as the
// browser and records the command line it was started with, and the message boxes are
// caught by a CBT hook and read back by text and caption. The command key is the one
// system-wide registration, so these tests never run beside each other; their boxes are
// windows on the one display.
// ctest-resource-lock: htmlfile_command
// ctest-resource-lock: display
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "PLINT/src/Html.h"
#include "PLINT/src/Path.h"
#include "tests/win32/support/PlintWin32.h"

namespace {

const char kCommandKey[] = "SOFTWARE\\Classes\\htmlfile\\shell\\open\\command";
const char kRecordVariable[] = "PLINT_HTML_RECORD";
const char kOpenCaption[] = "Unable to open HTML file";
const char kNoAccess[] =
    "Could not access registry to determine your Internet Browser application.";
const char kNoRead[] = "Could not read registry to determine your Internet Browser application.";
const char kViewCaption[] = "Unable to view HTML file";
const char kFallback[] =
    "If you have a Browser application, please run it and open the \"GALDRIN.HTM\" file "
    "manually.\n\nWe suggest using either Netscape Navigator or Microsoft Internet Explorer. "
    "You can download them from the Internet, or find them on most monthly PC magazine "
    "cover-disks.";

// Started as the browser (the variable is set only while a test runs HtmlShow), the
// program writes its command line where the variable says and ends before any test.
const bool kRecorder = [] {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(kRecordVariable, path, sizeof path);
    if (n == 0 || n >= sizeof path) return false;
    std::string temp = std::string(path) + ".part";
    PlintWriteFile(temp, GetCommandLineA());
    MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING);
    ExitProcess(0);
}();

struct Box {
    std::string caption;
    std::string text;
    HWND owner;
};
std::vector<Box> boxes;
HHOOK hook;

LRESULT CALLBACK CatchBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        char className[32] = "";
        GetClassNameA(window, className, sizeof className);
        if (std::string(className) == "#32770") {
            char caption[256] = "";
            char text[1024] = "";
            GetWindowTextA(window, caption, sizeof caption);
            GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
            boxes.push_back({caption, text, GetWindow(window, GW_OWNER)});
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

class HtmlShowTest : public ::testing::Test {
protected:
    PlintSavedKey saved{kCommandKey};
    PlintTempFolder files;
    std::string record = files / "command-line.txt";
    std::string program;  // this program without ".exe"
    HWND owner = nullptr;

    void SetUp() override {
        boxes.clear();
        hook = SetWindowsHookExA(WH_CBT, CatchBox, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
        char self[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
        ASSERT_GT(n, 4u);
        program.assign(self, n - 4);
        owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        UnhookWindowsHookEx(hook);
        DestroyWindow(owner);
    }

    // Replaces every value of the open command key by one default value; null deletes
    // the key.
    static void Register(const std::string* command) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kCommandKey);
        if (!command) return;
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kCommandKey, &key), ERROR_SUCCESS);
        ASSERT_EQ(
            RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command->c_str()),
                           static_cast<DWORD>(command->size() + 1)),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Shows the document; returns the recorded command line of the started browser, or
    // "" when none was started (waited for only when no box was shown).
    std::string Show(const char* document) {
        DeleteFileA(record.c_str());
        SetEnvironmentVariableA(kRecordVariable, record.c_str());
        HtmlShow(owner, document);
        SetEnvironmentVariableA(kRecordVariable, nullptr);
        if (!boxes.empty() || !document) return "";
        // The start itself succeeded; the bound only keeps a broken run from hanging.
        for (int i = 0; i < 1500 && GetFileAttributesA(record.c_str()) == INVALID_FILE_ATTRIBUTES;
             ++i)
            Sleep(20);
        return PlintReadFile(record);
    }
};

TEST_F(HtmlShowTest, StartsTheRegisteredProgramWithTheDocument) {
    const char* document = "file://C:\\Program Files\\Wavory\\Help\\Wavory.htm";
    struct Case {
        std::string registered;
        std::string commandLine;
    } cases[] = {
        {"\"" + program + ".exe\" -nohome", "\"" + program + "\" " + document},
        {program + ".exe %1", "\"" + program + "\" " + document},
        // ".EXE" is not cut: the whole registered command goes between the quotes; the
        // system still finds the program in the quoted part.
        {"\"" + program + ".EXE\" -nohome", "\"" + program + ".EXE\" -nohome\" " + document},
    };
    for (const Case& c : cases) {
        Register(&c.registered);
        EXPECT_EQ(Show(document), c.commandLine) << c.registered;
        EXPECT_TRUE(boxes.empty()) << c.registered << ": " << boxes[0].text;
        boxes.clear();
    }
}

TEST_F(HtmlShowTest, EachFailureShowsItsMessage) {
    const std::string missingBrowser = "\"C:\\nowhere\\browser.EXE\" -nohome";
    const std::string empty = "";
    const std::string tooLongValue(300, 'x');
    const std::string longProgram = "\"C:\\" + std::string(240, 'p') + ".exe\"";
    struct Case {
        const char* what;
        const std::string* registered;  // null: no key
        const char* text;
        const char* caption;
    } cases[] = {
        {"no key", nullptr, kNoAccess, kOpenCaption},
        {"value longer than 260 bytes", &tooLongValue, kNoRead, kOpenCaption},
        {"program not found", &missingBrowser, kFallback, kViewCaption},
        {"empty command", &empty, kFallback, kViewCaption},
        {"command does not fit", &longProgram, kFallback, kViewCaption},
    };
    for (const Case& c : cases) {
        boxes.clear();
        Register(c.registered);
        EXPECT_EQ(Show("file://C:\\W\\Help\\Wavory.htm"), "") << c.what;
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].text, c.text) << c.what;
        EXPECT_EQ(boxes[0].caption, c.caption) << c.what;
        EXPECT_EQ(boxes[0].owner, owner) << c.what;
    }
}

TEST_F(HtmlShowTest, AKeyWithoutValuesCannotBeRead) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kCommandKey);
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kCommandKey, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    Show("file://C:\\W\\Help\\Wavory.htm");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kNoRead);
    EXPECT_EQ(boxes[0].caption, kOpenCaption);
}

TEST_F(HtmlShowTest, NullDocumentDoesNothing) {
    Register(nullptr);
    Show(nullptr);
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
