// Editing in the configuration dialog as a user does it: clicks on radio buttons and
// check boxes, every scroll code on every scroll bar, and which controls are offered,
// checked against the settings record and the controls' states. "Change every" is
// offered exactly when the saver itself would run its change timer.
// ctest-resource-lock: display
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

// Checks the whole group and not just the clicked radio, so a button that stays checked beside the
// new choice fails as well. EXPECT_EQ lets the loop run on after a mismatch, and where together
// with the id tells which click and which radio disagreed.
void ExpectOnly(const ConfigUnderTest& config, std::initializer_list<int> radios, int chosen,
                const std::string& where) {
    for (int id : radios) EXPECT_EQ(config.checked(id), id == chosen) << where << ", radio " << id;
}

TEST(ConfigEdit, EachRadioSetsItsFieldAndIsTheOnlyOneChecked) {
    struct Case {
        int id;
        // A pointer to member lets one loop read whichever field belongs to the control:
        // SettingsGet()->*(c.field) is moveState for the Move rows and spinState for the Spin
        // rows.
        int32_t Settings::*field;
        int32_t value;
        std::initializer_list<int> group;
    };
    // Copying an initializer_list copies no elements, so the group of each Case refers to the
    // arrays behind these four lists. They are named and declared ahead of cases so that the
    // arrays are still alive when the loop reads c.group.
    const std::initializer_list<int> background = {CONFIG_BACKGROUND_NONE,
                                                   CONFIG_BACKGROUND_DESKTOP,
                                                   CONFIG_BACKGROUND_BITMAP},
                                     tile = {CONFIG_BITMAP_TILE, CONFIG_BITMAP_CENTRE},
                                     move = {CONFIG_MOVE_NONE, CONFIG_MOVE_REFLECT,
                                             CONFIG_MOVE_WANDER, CONFIG_MOVE_RANDOM},
                                     spin = {CONFIG_SPIN_NONE,   CONFIG_SPIN_X,
                                             CONFIG_SPIN_Y,      CONFIG_SPIN_Z,
                                             CONFIG_SPIN_TUMBLE, CONFIG_SPIN_RANDOM};
    // Every value away from its default and back again.
    const Case cases[] = {
        {CONFIG_BACKGROUND_BITMAP, &Settings::backgroundState, 2, background},
        {CONFIG_BITMAP_CENTRE, &Settings::bitmapTile, 0, tile},
        {CONFIG_BITMAP_TILE, &Settings::bitmapTile, 1, tile},
        {CONFIG_BACKGROUND_NONE, &Settings::backgroundState, 0, background},
        {CONFIG_BACKGROUND_DESKTOP, &Settings::backgroundState, 1, background},
        {CONFIG_MOVE_REFLECT, &Settings::moveState, 1, move},
        {CONFIG_MOVE_WANDER, &Settings::moveState, 2, move},
        {CONFIG_MOVE_RANDOM, &Settings::moveState, 3, move},
        {CONFIG_MOVE_NONE, &Settings::moveState, 0, move},
        {CONFIG_SPIN_X, &Settings::spinState, 1, spin},
        {CONFIG_SPIN_Y, &Settings::spinState, 2, spin},
        {CONFIG_SPIN_Z, &Settings::spinState, 3, spin},
        {CONFIG_SPIN_TUMBLE, &Settings::spinState, 4, spin},
        {CONFIG_SPIN_RANDOM, &Settings::spinState, 5, spin},
        {CONFIG_SPIN_NONE, &Settings::spinState, 0, spin},
    };
    SaverInstall install;
    install.setNumber("Background State", 2);  // Tile and Centre can be clicked
    // Built after the stored number is set, because the dialog starts from the stored settings.
    // Locals are destroyed in reverse order, so the dialog also goes before the install it was
    // opened on.
    ConfigUnderTest config;
    // One dialog serves all rows, so each click starts from the state the row before left, and the
    // order of the rows matters. Centre and Tile are clicked while Bitmap is still chosen, before
    // the None row greys them; the Move rows go 1, 2, 3 and then 0, which shows that the first
    // radio can be chosen again.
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
    // Bitmap comes twice so that both ways of leaving it are tried from the enabled state: Bitmap
    // to None, then None to Bitmap to Desktop. Going straight from None to Desktop would find the
    // controls greyed already and prove nothing about Desktop.
    for (int radio : {CONFIG_BACKGROUND_BITMAP, CONFIG_BACKGROUND_NONE, CONFIG_BACKGROUND_BITMAP,
                      CONFIG_BACKGROUND_DESKTOP}) {
        config.click(radio);
        for (int id : {CONFIG_BITMAP_LABEL, CONFIG_BITMAP_BROWSE, CONFIG_BITMAP_RANDOM,
                       CONFIG_BITMAP_TILE, CONFIG_BITMAP_CENTRE})
            EXPECT_EQ(config.enabled(id), radio == CONFIG_BACKGROUND_BITMAP)
                << "after " << radio << ", control " << id;
    }
}

TEST(ConfigEdit, CheckBoxesSetTheirFieldBothWays) {
    struct Case {
        int id;
        int32_t Settings::*field;
    } cases[] = {{CONFIG_BITMAP_RANDOM, &Settings::bitmapRandom},
                 {CONFIG_FLAG_RANDOM, &Settings::flagRandom},
                 {CONFIG_WIND_RANDOM, &Settings::windRandom},
                 {CONFIG_CHANGE, &Settings::change}};
    SaverInstall install;
    // The random background box is greyed unless Bitmap is chosen, so the first row needs this to
    // be clickable.
    install.setNumber("Background State", 2);
    ConfigUnderTest config;
    for (const Case& c : cases) {
        // The starting value is read from the record instead of being written into the table, so
        // the same steps fit a box that starts on or off. With 1 at the start the clicks must give
        // 0 and then 1, with 0 they must give 1 and then 0; the sum 1 - before relies on the field
        // holding nothing but 0 or 1.
        const int32_t before = SettingsGet()->*(c.field);
        EXPECT_EQ(config.checked(c.id), before == 1) << c.id;
        config.click(c.id);
        EXPECT_EQ(SettingsGet()->*(c.field), 1 - before) << c.id;
        EXPECT_EQ(config.checked(c.id), before == 0) << c.id;
        // The second click also puts the setting back, so the next row meets the same settings as
        // the first one did.
        config.click(c.id);
        EXPECT_EQ(SettingsGet()->*(c.field), before) << c.id;
        EXPECT_EQ(config.checked(c.id), before == 1) << c.id;
    }
}

TEST(ConfigEdit, RandomWindGreysSpeedAndGustyAndOffersChanges) {
    SaverInstall install;
    install.setNumber("Flag Random", 0);  // nothing random at first
    // Change is stored as on, so when the box is greyed below, the reason can only be that nothing
    // is random, not that changes were switched off.
    install.setNumber("Change", 1);
    ConfigUnderTest config;
    const int wind[] = {CONFIG_WIND_SPEED_LABEL, CONFIG_WIND_GUSTY_LABEL, CONFIG_WIND_SPEED,
                        CONFIG_WIND_GUSTY};
    for (int id : wind) EXPECT_TRUE(config.enabled(id)) << id;
    EXPECT_FALSE(config.enabled(CONFIG_CHANGE));
    EXPECT_FALSE(config.enabled(CONFIG_CHANGE_TIME));

    config.click(CONFIG_WIND_RANDOM);
    EXPECT_EQ(SettingsGet()->windRandom, 1);
    for (int id : wind) EXPECT_FALSE(config.enabled(id)) << id << " greyed";
    EXPECT_TRUE(config.enabled(CONFIG_CHANGE)) << "now something is random";
    // The tick comes from the stored 1 and not from the click on the wind box: being offered again
    // leaves the value of Change alone.
    EXPECT_TRUE(config.checked(CONFIG_CHANGE));
    EXPECT_TRUE(config.enabled(CONFIG_CHANGE_TIME));

    // The greyed bars are the upper limits of the random choice: still set by scrolling.
    config.scroll(CONFIG_WIND_SPEED, SB_LINEDOWN);
    // One line down from a Wind Speed of 150, which this test leaves as the install gives it.
    EXPECT_EQ(SettingsGet()->windSpeed, 151);

    config.click(CONFIG_CHANGE);  // Change off: the seconds are not asked for
    EXPECT_EQ(SettingsGet()->change, 0);
    // The seconds depend on two things, a random choice and a ticked Change box. Wind is still
    // random here, so this isolates the second condition; the click on the wind box below takes
    // away the first.
    EXPECT_FALSE(config.enabled(CONFIG_CHANGE_TIME));
    config.click(CONFIG_WIND_RANDOM);
    for (int id : wind) EXPECT_TRUE(config.enabled(id)) << id;
    EXPECT_FALSE(config.enabled(CONFIG_CHANGE));
    EXPECT_FALSE(config.enabled(CONFIG_CHANGE_TIME));
    // Greying must not write to the record. If it did, a user who turned the last random choice
    // off and on again would find the Change setting altered.
    EXPECT_EQ(SettingsGet()->change, 0) << "kept while greyed";
}

TEST(ConfigEdit, EachRandomChoiceAloneOffersChanges) {
    // What to click to make one choice random (Bitmap first for the background's).
    const std::initializer_list<int> clicks[] = {{CONFIG_BACKGROUND_BITMAP, CONFIG_BITMAP_RANDOM},
                                                 {CONFIG_FLAG_RANDOM},
                                                 {CONFIG_WIND_RANDOM},
                                                 {CONFIG_MOVE_RANDOM},
                                                 {CONFIG_SPIN_RANDOM}};
    // Each path gets its own install and dialog, so no random choice made by an earlier path can
    // be what offers the change controls in a later one.
    for (const auto& path : clicks) {
        SaverInstall install;
        // Without this the flag would be a random choice already, and Change would be offered
        // before the first click.
        install.setNumber("Flag Random", 0);
        ConfigUnderTest config;
        const int last = *(path.end() - 1);
        for (int id : path) {
            // Checked before each click, not only the first. In the two-click path this also shows
            // that choosing Bitmap alone, with its picture still fixed, offers no changes.
            EXPECT_FALSE(config.enabled(CONFIG_CHANGE)) << "before " << id;
            config.click(id);
        }
        EXPECT_TRUE(config.enabled(CONFIG_CHANGE)) << "after " << last;
        // The seconds also need the Change box ticked. This test never clicks it, so the line
        // relies on Change being on as the install gives it.
        EXPECT_TRUE(config.enabled(CONFIG_CHANGE_TIME)) << "after " << last;
        // Clicking a check box again clears it, but a radio is only cleared by choosing another in
        // its group, so Move and Spin are undone through their None radio.
        config.click(last == CONFIG_MOVE_RANDOM   ? CONFIG_MOVE_NONE
                     : last == CONFIG_SPIN_RANDOM ? CONFIG_SPIN_NONE
                                                  : last);  // and back
        EXPECT_FALSE(config.enabled(CONFIG_CHANGE)) << "undoing " << last;
        EXPECT_FALSE(config.enabled(CONFIG_CHANGE_TIME)) << "undoing " << last;
    }
}

// The saver as a preview child: whether it started its change timer.
bool SaverRunsChangeTimer() {
    // Made without WS_VISIBLE, so the host is never shown; it is there to be the parent a preview
    // child needs.
    HWND parent = CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 152, 112, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    HWND child =
        ScrCreateWindow(GetModuleHandleA(nullptr), SaverWindowProc, ScrModePreview, parent);
    // KillTimer succeeds only if the window has a timer of that id, so its result answers the
    // question at once, without waiting for the timer to fire. If the child could not be created,
    // the answer is false, the same as for a saver without the timer.
    const bool runs = child && KillTimer(child, kSaverChangeTimerId);
    // Destroying the parent destroys the child with it.
    DestroyWindow(parent);
    // KillTimer does not take back WM_TIMER messages already in the queue, and the dialog opened
    // next runs on the same thread. Emptying the queue, a WM_QUIT included, keeps leftovers of the
    // saver from reaching it.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    return runs;
}

// The table holds no expected answers: for each row the saver is asked first and the dialog has to
// agree. The first row has nothing random, and the second uses Move 2 and Spin 4, the highest
// values that are still fixed choices. Five rows then make one choice random each, where Move 3
// and Spin 5 are the random ones, and the last two have random choices with Change off.
TEST(ConfigEdit, ChangesAreOfferedExactlyWhenTheSaverRunsItsChangeTimer) {
    struct Case {
        DWORD bitmapRandom, flagRandom, windRandom, moveState, spinState, change;
    } cases[] = {
        {0, 0, 0, 0, 0, 1}, {0, 0, 0, 2, 4, 1}, {1, 0, 0, 0, 0, 1},
        {0, 1, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, {0, 0, 0, 3, 0, 1},
        {0, 0, 0, 0, 5, 1}, {1, 1, 1, 3, 5, 0}, {0, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string where =
            "random bitmap " + std::to_string(c.bitmapRandom) + ", flag " +
            std::to_string(c.flagRandom) + ", wind " + std::to_string(c.windRandom) + ", move " +
            std::to_string(c.moveState) + ", spin " + std::to_string(c.spinState) + ", change " +
            std::to_string(c.change);
        SaverInstall install;
        // Called ahead of the six numbers, so that the values of the row are the ones that stand.
        install.plainSettings();
        install.setNumber("Bitmap Random", c.bitmapRandom);
        install.setNumber("Flag Random", c.flagRandom);
        install.setNumber("Wind Random", c.windRandom);
        install.setNumber("Move State", c.moveState);
        install.setNumber("Spin State", c.spinState);
        install.setNumber("Change", c.change);
        // The saver window is created and destroyed before the dialog exists, so the two never run
        // together and both start from the same stored numbers.
        const bool timer = SaverRunsChangeTimer();
        bool offered, seconds;
        {
            ConfigUnderTest config;
            // Both halves are needed. With nothing random the box can keep its tick while greyed,
            // and with a random flag but Change at 0 it is enabled without a tick; in neither case
            // are changes in effect.
            offered = config.enabled(CONFIG_CHANGE) && config.checked(CONFIG_CHANGE);
            seconds = config.enabled(CONFIG_CHANGE_TIME);
        }
        EXPECT_EQ(offered, timer) << where;
        EXPECT_EQ(seconds, timer) << where;
    }
}

struct ScrollCase {
    int bar;
    int32_t Settings::*field;
    int start;  // set by dragging the thumb there
    // Only the two thumb codes carry a position; the other rows leave it at 0. A scroll message
    // has 16 bits for it, so -20 travels as 65516 and has to be read as a signed number for the
    // thumb to stop at 15, the low end, and not at 110.
    int code, position;
    // What both the field and the thumb must show afterwards, kept within the range of the bar: a
    // page right from 108 on Flag Scale would be 113 and becomes 110.
    int expected;
};

TEST(ConfigEdit, EveryScrollCodeOnEveryBar) {
    const ScrollCase cases[] = {
        // Flag Scale 15..110, page 5.
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_LINELEFT, 0, 49},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_LINERIGHT, 0, 51},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_PAGELEFT, 0, 45},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_PAGERIGHT, 0, 55},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_THUMBTRACK, 77, 77},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_THUMBTRACK, 300,
         110},  // dragged beyond the end
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_THUMBTRACK, -20, 15},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_THUMBPOSITION, 90,
         50},  // released: no change
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_LEFT, 0, 50},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_RIGHT, 0, 50},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 50, SB_ENDSCROLL, 0, 50},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 15, SB_LINELEFT, 0, 15},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 108, SB_PAGERIGHT, 0, 110},
        {CONFIG_FLAG_SCALE, &Settings::flagScale, 17, SB_PAGELEFT, 0, 15},
        // Wind Speed 1..200 and Gusty 0..120, page 10.
        {CONFIG_WIND_SPEED, &Settings::windSpeed, 150, SB_LINELEFT, 0, 149},
        {CONFIG_WIND_SPEED, &Settings::windSpeed, 200, SB_LINERIGHT, 0, 200},
        {CONFIG_WIND_SPEED, &Settings::windSpeed, 5, SB_PAGELEFT, 0, 1},
        {CONFIG_WIND_SPEED, &Settings::windSpeed, 150, SB_PAGERIGHT, 0, 160},
        {CONFIG_WIND_SPEED, &Settings::windSpeed, 150, SB_THUMBTRACK, 0, 1},
        {CONFIG_WIND_SPEED, &Settings::windSpeed, 150, SB_THUMBPOSITION, 3, 150},
        {CONFIG_WIND_GUSTY, &Settings::windGusty, 0, SB_LINELEFT, 0, 0},
        {CONFIG_WIND_GUSTY, &Settings::windGusty, 75, SB_LINERIGHT, 0, 76},
        {CONFIG_WIND_GUSTY, &Settings::windGusty, 75, SB_PAGELEFT, 0, 65},
        {CONFIG_WIND_GUSTY, &Settings::windGusty, 115, SB_PAGERIGHT, 0, 120},
        {CONFIG_WIND_GUSTY, &Settings::windGusty, 75, SB_THUMBTRACK, 120, 120},
        {CONFIG_WIND_GUSTY, &Settings::windGusty, 75, SB_ENDSCROLL, 0, 75},
        // Move Speed 1..50 and Spin Speed 0..80, vertical, page 10.
        {CONFIG_MOVE_SPEED, &Settings::moveSpeed, 40, SB_LINEUP, 0, 39},
        {CONFIG_MOVE_SPEED, &Settings::moveSpeed, 40, SB_LINEDOWN, 0, 41},
        {CONFIG_MOVE_SPEED, &Settings::moveSpeed, 40, SB_PAGEUP, 0, 30},
        {CONFIG_MOVE_SPEED, &Settings::moveSpeed, 45, SB_PAGEDOWN, 0,
         50},  // towards "-": 50, not 55
        {CONFIG_MOVE_SPEED, &Settings::moveSpeed, 5, SB_PAGEUP, 0, 1},
        {CONFIG_MOVE_SPEED, &Settings::moveSpeed, 40, SB_THUMBTRACK, 12, 12},
        {CONFIG_MOVE_SPEED, &Settings::moveSpeed, 40, SB_THUMBPOSITION, 12, 40},
        {CONFIG_MOVE_SPEED, &Settings::moveSpeed, 40, SB_TOP, 0, 40},
        {CONFIG_MOVE_SPEED, &Settings::moveSpeed, 40, SB_BOTTOM, 0, 40},
        {CONFIG_SPIN_SPEED, &Settings::spinSpeed, 0, SB_LINEUP, 0, 0},
        {CONFIG_SPIN_SPEED, &Settings::spinSpeed, 60, SB_LINEDOWN, 0, 61},
        {CONFIG_SPIN_SPEED, &Settings::spinSpeed, 60, SB_PAGEUP, 0, 50},
        {CONFIG_SPIN_SPEED, &Settings::spinSpeed, 75, SB_PAGEDOWN, 0, 80},
        {CONFIG_SPIN_SPEED, &Settings::spinSpeed, 60, SB_THUMBTRACK, 80, 80},
        {CONFIG_SPIN_SPEED, &Settings::spinSpeed, 60, SB_ENDSCROLL, 0, 60},
    };
    SaverInstall install;
    ConfigUnderTest config;
    for (const ScrollCase& c : cases) {
        const std::string where = "bar " + std::to_string(c.bar) + " from " +
                                  std::to_string(c.start) + ", code " + std::to_string(c.code) +
                                  ", position " + std::to_string(c.position);
        // Drags to the start as a user would, tracking first and then releasing. Tracking is what
        // sets the value, so a start has to lie inside the range of the bar; one outside would be
        // limited and stop the test at the ASSERT below.
        config.scroll(c.bar, SB_THUMBTRACK, c.start);
        config.scroll(c.bar, SB_THUMBPOSITION, c.start);
        // An ASSERT because the result of a row means nothing from a wrong start; it ends the
        // test, and the rows after it are not run.
        ASSERT_EQ(SettingsGet()->*(c.field), c.start) << where;
        config.scroll(c.bar, c.code, c.position);
        EXPECT_EQ(SettingsGet()->*(c.field), c.expected) << where;
        // The record and the scroll bar are separate states. A handler that stored the value but
        // did not move the thumb would pass the line above and fail here.
        EXPECT_EQ(config.scrollPos(c.bar), c.expected) << where;
    }
}

TEST(ConfigEdit, ScrollMessagesFromOtherWindowsChangeNothing) {
    SaverInstall install;
    ConfigUnderTest config;
    // A copy, not the pointer: SettingsGet gives access to the live record, and comparing that
    // with itself later could never fail.
    const Settings before = *SettingsGet();
    HWND dialog = config.dialog();
    // A horizontal message naming a vertical bar and the other way round, a button, and
    // the dialog's own (absent) window scroll bar.
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0),
                 reinterpret_cast<LPARAM>(config.item(CONFIG_MOVE_SPEED)));
    SendMessageA(dialog, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0),
                 reinterpret_cast<LPARAM>(config.item(CONFIG_FLAG_SCALE)));
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0),
                 reinterpret_cast<LPARAM>(config.item(CONFIG_BITMAP_BROWSE)));
    SendMessageA(dialog, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
    const Settings* after = SettingsGet();
    EXPECT_EQ(after->moveSpeed, before.moveSpeed);
    EXPECT_EQ(after->flagScale, before.flagScale);
    // Spin Speed is compared too because it is the other vertical bar. A handler that took every
    // vertical message not from Move Speed to be from Spin Speed would move it by a page when the
    // message names Flag Scale or no bar at all.
    EXPECT_EQ(after->spinSpeed, before.spinSpeed);
    EXPECT_EQ(config.scrollPos(CONFIG_MOVE_SPEED), before.moveSpeed);
    EXPECT_EQ(config.scrollPos(CONFIG_FLAG_SCALE), before.flagScale);
}

TEST(ConfigEdit, NotificationsOtherThanClicksAreIgnored) {
    SaverInstall install;
    ConfigUnderTest config;
    // WM_COMMAND carries the control's id in the low word and the notification code in the high
    // word. Each message below has an id the dialog acts on but a code other than BN_CLICKED, so a
    // handler looking at the id alone would choose Reflect or close the dialog.
    HWND dialog = config.dialog();
    // A radio's double-click notification and the seconds field's change notification.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(CONFIG_MOVE_REFLECT, BN_DOUBLECLICKED),
                 reinterpret_cast<LPARAM>(config.item(CONFIG_MOVE_REFLECT)));
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_DOUBLECLICKED),
                 reinterpret_cast<LPARAM>(config.item(IDCANCEL)));
    config.type("7");
    EXPECT_EQ(SettingsGet()->moveState, 0);
    EXPECT_TRUE(config.checked(CONFIG_MOVE_NONE));
    EXPECT_FALSE(config.ended());
    EXPECT_EQ(SettingsGet()->changeTime, 20u) << "the seconds are read on OK only";
}

}  // namespace
