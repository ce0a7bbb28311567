// The saver selector under Wine: the SYSTEM.INI entry it writes (read back through the
// profile functions, with the platform's mapping), the screen saver switched on, the
// Display control panel started, and the message when it cannot start.
// The tests show message boxes and share the one SYSTEM.INI entry; the display lock
// keeps them apart from each other too:
// ctest-resource-lock: display
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setsaver/SetSaver.h"
#include "tests/win32/support/UninstallFixture.h"

using namespace uninstall_test;

namespace {

std::string SystemIni() { return WindowsFolder() + "\\SYSTEM.INI"; }

std::string SaverEntry() {
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "<none>", value, sizeof value,
                             SystemIni().c_str());
    return value;
}

bool SaverActive() {
    BOOL active = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    return active != FALSE;
}

// Puts back what the machine had: the SYSTEM.INI entry and the screen-saver switch.
class SelectorState : public testing::Test {
protected:
    void SetUp() override {
        entry_ = SaverEntry();
        active_ = SaverActive();
        // Start from a known other state, so that the selector's writes are seen.
        WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", "C:\\other.scr", SystemIni().c_str());
        SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
    }
    void TearDown() override {
        ScreenSaverSetPanelCommand(nullptr);
        WritePrivateProfileStringA("boot", "SCRNSAVE.EXE",
                                   entry_ == "<none>" ? nullptr : entry_.c_str(),
                                   SystemIni().c_str());
        SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, active_, nullptr, 0);
    }

private:
    std::string entry_;
    bool active_ = false;
};

const char* const kFailure = "Please run Control Panel and configure the Screen Saver manually.";

// Wine broadcasts the change only when the user profile is written too, which the
// selector does not ask for, so the broadcast is not looked for here.
TEST_F(SelectorState, RecordsTheSaverSwitchesItOnAndOpensTheDisplaySettings) {
    BoxCatcher catcher;
    ScreenSaverMakeCurrent(nullptr, "Wavory.scr");

    EXPECT_EQ(SaverEntry(), WindowsFolder() + "\\SYSTEM\\Wavory.scr");
    EXPECT_TRUE(SaverActive());
    EXPECT_TRUE(catcher.boxes.empty()) << Describe(catcher.boxes);
}

TEST_F(SelectorState, ControlPanelThatCannotStartIsToldOnceAndTheEntryStays) {
    ScreenSaverSetPanelCommand("wavory-no-such-control-panel.exe Desk.cpl,,1");
    BoxCatcher catcher;
    ScreenSaverMakeCurrent(nullptr, "Wavory.scr");

    ASSERT_EQ(catcher.boxes.size(), 1u) << Describe(catcher.boxes);
    EXPECT_EQ(catcher.boxes[0].caption, "Unable to configure Screen Saver");
    EXPECT_EQ(catcher.boxes[0].text, kFailure);
    EXPECT_EQ(catcher.boxes[0].icon, Icon::Error);
    EXPECT_FALSE(catcher.boxes[0].yesNo);
    EXPECT_EQ(catcher.boxes[0].owner, nullptr);
    EXPECT_EQ(SaverEntry(), WindowsFolder() + "\\SYSTEM\\Wavory.scr");
    EXPECT_TRUE(SaverActive());
}

TEST_F(SelectorState, NamesWhateverFileItIsGivenWhetherOrNotItExists) {
    ScreenSaverSetPanelCommand("wavory-no-such-control-panel.exe");
    BoxCatcher catcher;
    ScreenSaverMakeCurrent(nullptr, "Another Saver.scr");
    EXPECT_EQ(SaverEntry(), WindowsFolder() + "\\SYSTEM\\Another Saver.scr");
    EXPECT_EQ(catcher.boxes.size(), 1u);
}

std::string OwnFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = path;
    return folder.substr(0, folder.rfind('\\'));
}

// The program as the Start-menu shortcut starts it: it ends with exit code 1 and has
// made Wavory the current saver. (Wine keeps a switch set without writing the profile
// in the setting process only, so the switch is checked in-process above.)
TEST_F(SelectorState, ProgramEndsWithCodeOne) {
    std::string program = OwnFolder() + "\\setsaver.exe";
    std::string command = "\"" + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << program;
    CloseHandle(process.hThread);
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        ADD_FAILURE() << "setsaver.exe did not end";
    }
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(SaverEntry(), WindowsFolder() + "\\SYSTEM\\Wavory.scr");
}

// The program icon is one group of three images.
TEST(SetSaverProgram, CarriesAnIconGroupOfThreeImages) {
    std::string program = OwnFolder() + "\\setsaver.exe";
    HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << program;
    HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));
    ASSERT_NE(group, nullptr);
    const auto* header = static_cast<const WORD*>(LockResource(LoadResource(module, group)));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header[1], 1) << "icon resource";
    EXPECT_EQ(header[2], 3) << "images in the group";
    FreeLibrary(module);
}

}  // namespace
