// Editing in the configuration dialog as a user does it: clicks on radio buttons and
// check boxes, every scroll code on every scroll bar, and which controls are offered,
// checked against the settings record and the controls' states. "Change every" is
// offered exactly when the saver itself would run its change timer.
// ctest-resource-lock: display
// ctest-resource-lock: install
#include <gtest/gtest.h>
#include <windows.h>

#include <initializer_list>
#include <string>

#include "platform/win32/scrnsave/ScreenSaver.h"
#include "saver/Saver.h"
#include "saver/Settings.h"
#include "platform/win32/app/Config.h"
#include "platform/win32/app/SaverWindow.h"
#include "tests/win32/support/ConfigDriver.h"
#include "tests/win32/support/SaverInstall.h"

namespace {

void ExpectOnly(const ConfigUnderTest& config, std::initializer_list<int> radios, int chosen,
                const std::string& where) {
    for (int id : radios) EXPECT_EQ(config.checked(id), id == chosen) << where << ", radio " << id;
}

TEST(ConfigEdit, EachRadioSetsItsFieldAndIsTheOnlyOneChecked) {
    struct Case {
        int id;
        int32_t Settings::*field;
        int32_t value;
        std::initializer_list<int> group;
    };
    const std::initializer_list<int> background = {1030, 1031, 1033}, tile = {1008, 1009},
                                     move = {1037, 1039, 1041, 1059},
                                     spin = {1002, 1000, 1003, 1014, 1001, 1015};
    // Every value away from its default and back again.
    const Case cases[] = {
        {1033, &Settings::backgroundState, 2, background}, {1009, &Settings::bitmapTile, 0, tile},
        {1008, &Settings::bitmapTile, 1, tile},            {1030, &Settings::backgroundState, 0, background},
        {1031, &Settings::backgroundState, 1, background}, {1039, &Settings::moveState, 1, move},
        {1041, &Settings::moveState, 2, move},             {1059, &Settings::moveState, 3, move},
        {1037, &Settings::moveState, 0, move},             {1000, &Settings::spinState, 1, spin},
        {1003, &Settings::spinState, 2, spin},             {1014, &Settings::spinState, 3, spin},
        {1001, &Settings::spinState, 4, spin},             {1015, &Settings::spinState, 5, spin},
        {1002, &Settings::spinState, 0, spin},
    };
    SaverInstall install;
    install.setNumber("Background State", 2);  // Tile and Centre can be clicked
    ConfigUnderTest config;
    for (const Case& c : cases) {
        const std::string where = "after clicking " + std::to_string(c.id);
        config.click(c.id);
        EXPECT_EQ(SettingsGet()->*(c.field), c.value) << where;
        ExpectOnly(config, c.group, c.id, where);
    }
}

TEST(ConfigEdit, TheBackgroundPictureIsOfferedOnlyWithBitmap) {
    SaverInstall install;
    ConfigUnderTest config;
    for (int radio : {1033, 1030, 1033, 1031}) {
        config.click(radio);
        for (int id : {1060, 1038, 1063, 1008, 1009})
            EXPECT_EQ(config.enabled(id), radio == 1033) << "after " << radio << ", control " << id;
    }
}

TEST(ConfigEdit, CheckBoxesSetTheirFieldBothWays) {
    struct Case {
        int id;
        int32_t Settings::*field;
    } cases[] = {{1063, &Settings::bitmapRandom}, {1065, &Settings::flagRandom},
                 {1064, &Settings::windRandom}, {1074, &Settings::change}};
    SaverInstall install;
    install.setNumber("Background State", 2);
    ConfigUnderTest config;
    for (const Case& c : cases) {
        const int32_t before = SettingsGet()->*(c.field);
        EXPECT_EQ(config.checked(c.id), before == 1) << c.id;
        config.click(c.id);
        EXPECT_EQ(SettingsGet()->*(c.field), 1 - before) << c.id;
        EXPECT_EQ(config.checked(c.id), before == 0) << c.id;
        config.click(c.id);
        EXPECT_EQ(SettingsGet()->*(c.field), before) << c.id;
        EXPECT_EQ(config.checked(c.id), before == 1) << c.id;
    }
}

TEST(ConfigEdit, RandomWindGreysSpeedAndGustyAndOffersChanges) {
    SaverInstall install;
    install.setNumber("Flag Random", 0);  // nothing random at first
    install.setNumber("Change", 1);
    ConfigUnderTest config;
    const int wind[] = {1011, 1012, 1005, 1004};
    for (int id : wind) EXPECT_TRUE(config.enabled(id)) << id;
    EXPECT_FALSE(config.enabled(1074));
    EXPECT_FALSE(config.enabled(1075));

    config.click(1064);
    EXPECT_EQ(SettingsGet()->windRandom, 1);
    for (int id : wind) EXPECT_FALSE(config.enabled(id)) << id << " greyed";
    EXPECT_TRUE(config.enabled(1074)) << "now something is random";
    EXPECT_TRUE(config.checked(1074));
    EXPECT_TRUE(config.enabled(1075));

    // The greyed bars are the upper limits of the random choice: still set by scrolling.
    config.scroll(1005, SB_LINEDOWN);
    EXPECT_EQ(SettingsGet()->windSpeed, 151);

    config.click(1074);  // Change off: the seconds are not asked for
    EXPECT_EQ(SettingsGet()->change, 0);
    EXPECT_FALSE(config.enabled(1075));
    config.click(1064);
    for (int id : wind) EXPECT_TRUE(config.enabled(id)) << id;
    EXPECT_FALSE(config.enabled(1074));
    EXPECT_FALSE(config.enabled(1075));
    EXPECT_EQ(SettingsGet()->change, 0) << "kept while greyed";
}

TEST(ConfigEdit, EachRandomChoiceAloneOffersChanges) {
    // What to click to make one choice random (Bitmap first for the background's).
    const std::initializer_list<int> clicks[] = {{1033, 1063}, {1065}, {1064}, {1059}, {1015}};
    for (const auto& path : clicks) {
        SaverInstall install;
        install.setNumber("Flag Random", 0);
        ConfigUnderTest config;
        const int last = *(path.end() - 1);
        for (int id : path) {
            EXPECT_FALSE(config.enabled(1074)) << "before " << id;
            config.click(id);
        }
        EXPECT_TRUE(config.enabled(1074)) << "after " << last;
        EXPECT_TRUE(config.enabled(1075)) << "after " << last;
        config.click(last == 1059 ? 1037 : last == 1015 ? 1002 : last);  // and back
        EXPECT_FALSE(config.enabled(1074)) << "undoing " << last;
        EXPECT_FALSE(config.enabled(1075)) << "undoing " << last;
    }
}

// The saver as a preview child: whether it started its change timer.
bool SaverRunsChangeTimer() {
    HWND parent = CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 152, 112, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    HWND child = ScrCreateWindow(GetModuleHandleA(nullptr), SaverWindowProc, ScrModePreview, parent);
    const bool runs = child && KillTimer(child, kSaverChangeTimerId);
    DestroyWindow(parent);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    return runs;
}

TEST(ConfigEdit, ChangesAreOfferedExactlyWhenTheSaverRunsItsChangeTimer) {
    struct Case {
        DWORD bitmapRandom, flagRandom, windRandom, moveState, spinState, change;
    } cases[] = {
        {0, 0, 0, 0, 0, 1}, {0, 0, 0, 2, 4, 1}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1},
        {0, 0, 1, 0, 0, 1}, {0, 0, 0, 3, 0, 1}, {0, 0, 0, 0, 5, 1}, {1, 1, 1, 3, 5, 0},
        {0, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string where = "random bitmap " + std::to_string(c.bitmapRandom) + ", flag " +
                                  std::to_string(c.flagRandom) + ", wind " +
                                  std::to_string(c.windRandom) + ", move " +
                                  std::to_string(c.moveState) + ", spin " +
                                  std::to_string(c.spinState) + ", change " + std::to_string(c.change);
        SaverInstall install;
        install.plainSettings();
        install.setNumber("Bitmap Random", c.bitmapRandom);
        install.setNumber("Flag Random", c.flagRandom);
        install.setNumber("Wind Random", c.windRandom);
        install.setNumber("Move State", c.moveState);
        install.setNumber("Spin State", c.spinState);
        install.setNumber("Change", c.change);
        const bool timer = SaverRunsChangeTimer();
        bool offered, seconds;
        {
            ConfigUnderTest config;
            offered = config.enabled(1074) && config.checked(1074);
            seconds = config.enabled(1075);
        }
        EXPECT_EQ(offered, timer) << where;
        EXPECT_EQ(seconds, timer) << where;
    }
}

struct ScrollCase {
    int bar;
    int32_t Settings::*field;
    int start;  // set by dragging the thumb there
    int code, position;
    int expected;
};

TEST(ConfigEdit, EveryScrollCodeOnEveryBar) {
    const ScrollCase cases[] = {
        // Flag Scale 15..110, page 5.
        {1044, &Settings::flagScale, 50, SB_LINELEFT, 0, 49},
        {1044, &Settings::flagScale, 50, SB_LINERIGHT, 0, 51},
        {1044, &Settings::flagScale, 50, SB_PAGELEFT, 0, 45},
        {1044, &Settings::flagScale, 50, SB_PAGERIGHT, 0, 55},
        {1044, &Settings::flagScale, 50, SB_THUMBTRACK, 77, 77},
        {1044, &Settings::flagScale, 50, SB_THUMBTRACK, 300, 110},  // dragged beyond the end
        {1044, &Settings::flagScale, 50, SB_THUMBTRACK, -20, 15},
        {1044, &Settings::flagScale, 50, SB_THUMBPOSITION, 90, 50},  // released: no change
        {1044, &Settings::flagScale, 50, SB_LEFT, 0, 50},
        {1044, &Settings::flagScale, 50, SB_RIGHT, 0, 50},
        {1044, &Settings::flagScale, 50, SB_ENDSCROLL, 0, 50},
        {1044, &Settings::flagScale, 15, SB_LINELEFT, 0, 15},
        {1044, &Settings::flagScale, 108, SB_PAGERIGHT, 0, 110},
        {1044, &Settings::flagScale, 17, SB_PAGELEFT, 0, 15},
        // Wind Speed 1..200 and Gusty 0..120, page 10.
        {1005, &Settings::windSpeed, 150, SB_LINELEFT, 0, 149},
        {1005, &Settings::windSpeed, 200, SB_LINERIGHT, 0, 200},
        {1005, &Settings::windSpeed, 5, SB_PAGELEFT, 0, 1},
        {1005, &Settings::windSpeed, 150, SB_PAGERIGHT, 0, 160},
        {1005, &Settings::windSpeed, 150, SB_THUMBTRACK, 0, 1},
        {1005, &Settings::windSpeed, 150, SB_THUMBPOSITION, 3, 150},
        {1004, &Settings::windGusty, 0, SB_LINELEFT, 0, 0},
        {1004, &Settings::windGusty, 75, SB_LINERIGHT, 0, 76},
        {1004, &Settings::windGusty, 75, SB_PAGELEFT, 0, 65},
        {1004, &Settings::windGusty, 115, SB_PAGERIGHT, 0, 120},
        {1004, &Settings::windGusty, 75, SB_THUMBTRACK, 120, 120},
        {1004, &Settings::windGusty, 75, SB_ENDSCROLL, 0, 75},
        // Move Speed 1..50 and Spin Speed 0..80, vertical, page 10.
        {1053, &Settings::moveSpeed, 40, SB_LINEUP, 0, 39},
        {1053, &Settings::moveSpeed, 40, SB_LINEDOWN, 0, 41},
        {1053, &Settings::moveSpeed, 40, SB_PAGEUP, 0, 30},
        {1053, &Settings::moveSpeed, 45, SB_PAGEDOWN, 0, 50},  // towards "-": 50, not 55
        {1053, &Settings::moveSpeed, 5, SB_PAGEUP, 0, 1},
        {1053, &Settings::moveSpeed, 40, SB_THUMBTRACK, 12, 12},
        {1053, &Settings::moveSpeed, 40, SB_THUMBPOSITION, 12, 40},
        {1053, &Settings::moveSpeed, 40, SB_TOP, 0, 40},
        {1053, &Settings::moveSpeed, 40, SB_BOTTOM, 0, 40},
        {1054, &Settings::spinSpeed, 0, SB_LINEUP, 0, 0},
        {1054, &Settings::spinSpeed, 60, SB_LINEDOWN, 0, 61},
        {1054, &Settings::spinSpeed, 60, SB_PAGEUP, 0, 50},
        {1054, &Settings::spinSpeed, 75, SB_PAGEDOWN, 0, 80},
        {1054, &Settings::spinSpeed, 60, SB_THUMBTRACK, 80, 80},
        {1054, &Settings::spinSpeed, 60, SB_ENDSCROLL, 0, 60},
    };
    SaverInstall install;
    ConfigUnderTest config;
    for (const ScrollCase& c : cases) {
        const std::string where = "bar " + std::to_string(c.bar) + " from " +
                                  std::to_string(c.start) + ", code " + std::to_string(c.code) +
                                  ", position " + std::to_string(c.position);
        config.scroll(c.bar, SB_THUMBTRACK, c.start);
        config.scroll(c.bar, SB_THUMBPOSITION, c.start);
        ASSERT_EQ(SettingsGet()->*(c.field), c.start) << where;
        config.scroll(c.bar, c.code, c.position);
        EXPECT_EQ(SettingsGet()->*(c.field), c.expected) << where;
        EXPECT_EQ(config.scrollPos(c.bar), c.expected) << where;
    }
}

TEST(ConfigEdit, ScrollMessagesFromOtherWindowsChangeNothing) {
    SaverInstall install;
    ConfigUnderTest config;
    const Settings before = *SettingsGet();
    HWND dialog = config.dialog();
    // A horizontal message naming a vertical bar and the other way round, a button, and
    // the dialog's own (absent) window scroll bar.
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0), reinterpret_cast<LPARAM>(config.item(1053)));
    SendMessageA(dialog, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(config.item(1044)));
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0), reinterpret_cast<LPARAM>(config.item(1038)));
    SendMessageA(dialog, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
    const Settings* after = SettingsGet();
    EXPECT_EQ(after->moveSpeed, before.moveSpeed);
    EXPECT_EQ(after->flagScale, before.flagScale);
    EXPECT_EQ(after->spinSpeed, before.spinSpeed);
    EXPECT_EQ(config.scrollPos(1053), before.moveSpeed);
    EXPECT_EQ(config.scrollPos(1044), before.flagScale);
}

TEST(ConfigEdit, NotificationsOtherThanClicksAreIgnored) {
    SaverInstall install;
    ConfigUnderTest config;
    HWND dialog = config.dialog();
    // A radio's double-click notification and the seconds field's change notification.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1039, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(config.item(1039)));
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(config.item(IDCANCEL)));
    config.type("7");
    EXPECT_EQ(SettingsGet()->moveState, 0);
    EXPECT_TRUE(config.checked(1037));
    EXPECT_FALSE(config.ended());
    EXPECT_EQ(SettingsGet()->changeTime, 20u) << "the seconds are read on OK only";
}

}  // namespace
