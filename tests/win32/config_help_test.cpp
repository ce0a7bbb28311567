// The Help button: the registered HTML browser (this very program, registered for the
// test and recording the command line it was started with) is given the help page of
// the install folder.
// ctest-resource-lock: display
// ctest-resource-lock: htmlfile_command
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32/app/Config.h"
#include "tests/win32/support/ConfigDriver.h"
#include "tests/win32/support/PlintWin32.h"
#include "tests/win32/support/SaverInstall.h"

namespace {

const char kCommandKey[] = "SOFTWARE\\Classes\\htmlfile\\shell\\open\\command";
const char kRecordVariable[] = "WAVORY_CONFIG_HELP_RECORD";

// Started as the browser (the variable is set only while the test clicks Help), the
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

TEST(ConfigHelp, ShowsTheInstalledHelpPageInTheRegisteredBrowser) {
    PlintSavedKey saved(kCommandKey);
    SaverInstall install;
    PlintTempFolder files;
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    ASSERT_GT(n, 4u);
    const std::string program(self, n - 4);  // without ".exe"
    const std::string registered = "\"" + program + ".exe\" \"%1\"";
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kCommandKey);
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kCommandKey, &key), ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(registered.c_str()),
                   static_cast<DWORD>(registered.size() + 1));
    RegCloseKey(key);

    BoxCatcher boxes;
    ConfigUnderTest config;
    const std::string record = files / "command-line.txt";
    SetEnvironmentVariableA(kRecordVariable, record.c_str());
    config.click(CONFIG_HELP);
    SetEnvironmentVariableA(kRecordVariable, nullptr);
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    // The start itself succeeded; the bound only keeps a broken run from hanging.
    for (int i = 0; i < 1500 && GetFileAttributesA(record.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(20);
    EXPECT_EQ(PlintReadFile(record),
              "\"" + program + "\" file://" + install.folder() + "Help\\Wavory.htm");
    EXPECT_FALSE(config.ended());
}

}  // namespace
