// The configuration as Wavory.scr runs it: SaverConfigure shows the dialog modally and
// a second thread works it as a user would, moving every one of the sixteen settings
// away from its default (both pictures through the file dialog) and pressing OK. What
// OK stored is then what the saver loads.
// ctest-resource-lock: display
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "saver/Settings.h"
#include "platform/win32/app/Config.h"
#include "platform/win32/app/SaverWindow.h"
#include "tests/win32/support/ConfigDriver.h"
#include "tests/win32/support/SaverInstall.h"

namespace {

struct User {
    std::string background, flag;  // the pictures to choose
    bool sawDialog = false, browsed = false;
};

HWND WaitForWindow(const char* title) {
    // Bounded only so that a broken run cannot hang.
    for (int i = 0; i < 500; ++i) {
        HWND window = FindWindowA("#32770", title);
        if (window && IsWindowVisible(window)) return window;
        Sleep(20);
    }
    return nullptr;
}

void WaitUntilGone(const char* title) {
    for (int i = 0; i < 500 && FindWindowA("#32770", title); ++i) Sleep(20);
}

// Clicks a button that opens the file dialog (posted: the click returns only when the
// dialog has closed), then chooses path in it.
bool BrowseTo(HWND dialog, int button, const char* title, const std::string& path) {
    PostMessageA(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
    HWND files = WaitForWindow(title);
    if (!files) return false;
    SetWindowTextA(GetDlgItem(files, 0x47C), path.c_str());
    PostMessageA(files, WM_COMMAND, IDOK, 0);
    WaitUntilGone(title);
    return true;
}

DWORD WINAPI Work(void* parameter) {
    User* user = static_cast<User*>(parameter);
    HWND dialog = WaitForWindow("Wavory Screen Saver Configuration");
    if (!dialog) return 1;
    user->sawDialog = true;
    auto click = [&](int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); };
    auto drag = [&](int id, int position) {
        HWND bar = GetDlgItem(dialog, id);
        UINT message = (GetWindowLongA(bar, GWL_STYLE) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
        SendMessageA(dialog, message, MAKEWPARAM(SB_THUMBTRACK, position),
                     reinterpret_cast<LPARAM>(bar));
        SendMessageA(dialog, message, MAKEWPARAM(SB_THUMBPOSITION, position),
                     reinterpret_cast<LPARAM>(bar));
        SendMessageA(dialog, message, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(bar));
    };
    click(CONFIG_BACKGROUND_BITMAP);  // Bitmap
    user->browsed = BrowseTo(dialog, CONFIG_BITMAP_BROWSE, "Browse for Bitmap", user->background) &&
                    BrowseTo(dialog, CONFIG_FLAG_BROWSE, "Browse for Flag Image", user->flag);
    click(CONFIG_BITMAP_RANDOM);  // random background
    click(CONFIG_BITMAP_CENTRE);  // Centre
    click(CONFIG_MOVE_WANDER);    // Wander
    click(CONFIG_SPIN_Y);         // Y
    drag(CONFIG_MOVE_SPEED, 9);
    drag(CONFIG_SPIN_SPEED, 71);
    click(CONFIG_FLAG_RANDOM);  // flag no longer random
    drag(CONFIG_FLAG_SCALE, 100);
    drag(CONFIG_WIND_SPEED, 33);
    drag(CONFIG_WIND_GUSTY, 5);
    click(CONFIG_WIND_RANDOM);  // random wind
    HWND seconds = GetDlgItem(dialog, CONFIG_CHANGE_TIME);
    SendMessageA(seconds, EM_SETSEL, 0, -1);
    for (char key : {'\b', '3', '4', '5'})
        SendMessageA(seconds, WM_CHAR, static_cast<WPARAM>(key), 0);
    click(CONFIG_CHANGE);  // no changes after all
    click(IDOK);
    return 0;
}

TEST(ConfigRoundTrip, EverySettingGoesThroughOkIntoTheRegistryAndBackIntoTheSaver) {
    SaverInstall install;
    install.addFlag("fr.bmp");
    User user;
    user.background = install.backgroundFile();
    user.flag = install.flag("fr.bmp");
    BoxCatcher boxes;
    HANDLE thread = CreateThread(nullptr, 0, Work, &user, 0, nullptr);
    SaverConfigure(nullptr);  // returns when the dialog has ended
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ASSERT_TRUE(user.sawDialog);
    EXPECT_TRUE(user.browsed);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;

    struct Number {
        const char* name;
        DWORD value;
    } numbers[] = {{"Background State", 2}, {"Bitmap Random", 1}, {"Bitmap Tile", 0},
                   {"Move State", 2},       {"Spin State", 2},    {"Move Speed", 9},
                   {"Spin Speed", 71},      {"Flag Random", 0},   {"Flag Scale", 100},
                   {"Wind Speed", 33},      {"Wind Gusty", 5},    {"Wind Random", 1},
                   {"Change", 0},           {"Change Time", 345}};
    std::vector<std::string> expected;
    for (const Number& n : numbers) {
        DWORD stored = 0xDEADBEEF;
        EXPECT_TRUE(install.queryNumber(n.name, &stored)) << n.name;
        EXPECT_EQ(stored, n.value) << n.name;
    }
    std::string background, flag;
    EXPECT_TRUE(install.queryText("Bitmap File", &background));
    EXPECT_TRUE(install.queryText("Flag Image", &flag));
    EXPECT_STRCASEEQ(background.c_str(), user.background.c_str());
    EXPECT_STRCASEEQ(flag.c_str(), user.flag.c_str());

    // The saver's own load, from defaults, as its window creation does it.
    const std::vector<std::string> loaded = ConfigLoadedSettings();
    const std::vector<std::string> want = {"Background State=2", "Bitmap File=" + background,
                                           "Bitmap Random=1",    "Bitmap Tile=0",
                                           "Move State=2",       "Spin State=2",
                                           "Move Speed=9",       "Spin Speed=71",
                                           "Flag Image=" + flag, "Flag Random=0",
                                           "Flag Scale=100",     "Wind Speed=33",
                                           "Wind Gusty=5",       "Wind Random=1",
                                           "Change=0",           "Change Time=345"};
    EXPECT_EQ(loaded, want);
}

}  // namespace
