// Config: the configuration dialog over the process's Settings record.
// Reports keep the name this module had when logs were first read, so tools that
// match them need no change.
#define REPORT_SOURCE "saver/win32/Config"
#include "platform/win32/app/Config.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Vec.h"
#include "PLINT/src/Files.h"
#include "PLINT/src/Html.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Report.h"
#include "saver/Settings.h"
#include "saver/SettingsTable.h"
#include "platform/win32/app/SaverWindow.h"

namespace {

constexpr const char* kProductName = "Wavory";
constexpr const char* kBoxCaption = "Wavory ScreenSaver";
constexpr const char* kErrorCaption = "Error";
// Every kind the picture loader reads first, then the bitmaps alone.
constexpr const char* kBitmapFilter =
    "Pictures (*.bmp;*.png;*.jpg;*.jpeg)\0*.bmp;*.png;*.jpg;*.jpeg\0"
    "Windows Bitmap (.bmp)\0*.bmp\0";
// The flag test builds a cloth of this grid from the chosen picture.
constexpr int32_t kFlagTestGrid = 12;

// A message with one path in it: the longest path (259) and the longest text fit.
constexpr size_t kMessageSize = kPathMax + 64;

struct ConfigState {
    char fileName[kPathMax];     // the browse dialog's chosen path
    char startFolder[kPathMax];  // where the browse dialog opens
    char label[kPathMax];        // a path as the labels show it
};
ConfigState configState;

// A scroll bar and the setting it edits; range and page step come from the table.
struct ConfigScroll {
    int id;
    bool vertical;
    const SettingsInfo& setting;
};

const ConfigScroll kScrolls[] = {
    {CONFIG_FLAG_SCALE, false, SettingsNamed("Flag Scale")},
    {CONFIG_WIND_SPEED, false, SettingsNamed("Wind Speed")},
    {CONFIG_WIND_GUSTY, false, SettingsNamed("Wind Gusty")},
    {CONFIG_MOVE_SPEED, true, SettingsNamed("Move Speed")},
    {CONFIG_SPIN_SPEED, true, SettingsNamed("Spin Speed")},
};

// Radio buttons of one choice, in the order of the values they stand for.
const int kBackgroundRadios[] = {CONFIG_BACKGROUND_NONE, CONFIG_BACKGROUND_DESKTOP,
                                 CONFIG_BACKGROUND_BITMAP};
const int kMoveRadios[] = {CONFIG_MOVE_NONE, CONFIG_MOVE_REFLECT, CONFIG_MOVE_WANDER,
                           CONFIG_MOVE_RANDOM};
const int kSpinRadios[] = {CONFIG_SPIN_NONE, CONFIG_SPIN_X,      CONFIG_SPIN_Y,
                           CONFIG_SPIN_Z,    CONFIG_SPIN_TUMBLE, CONFIG_SPIN_RANDOM};

// The Tile and Centre radios, in the order of the values they stand for.
const int kTileRadios[] = {CONFIG_BITMAP_CENTRE, CONFIG_BITMAP_TILE};

// One radio per value of the setting: a value added to the table needs its control.
template <size_t n>
constexpr bool RadiosFit(const int (&)[n], const SettingsInfo& setting) {
    return setting.kind == SettingsNumber && setting.low == 0 &&
           setting.high + 1 == static_cast<int64_t>(n);
}
static_assert(RadiosFit(kBackgroundRadios, SettingsNamed("Background State")),
              "Background State's radios");
static_assert(RadiosFit(kMoveRadios, SettingsNamed("Move State")), "Move State's radios");
static_assert(RadiosFit(kSpinRadios, SettingsNamed("Spin State")), "Spin State's radios");
static_assert(RadiosFit(kTileRadios, SettingsNamed("Bitmap Tile")), "Bitmap Tile's radios");

// Unchecks every radio of the choice, then checks the one for value (the first one
// for a value without a radio).
template <size_t n>
void ShowRadios(HWND dialog, const int (&radios)[n], int32_t value) {
    for (int id : radios) CheckDlgButton(dialog, id, BST_UNCHECKED);
    size_t chosen = value >= 0 && static_cast<size_t>(value) < n ? static_cast<size_t>(value) : 0;
    CheckDlgButton(dialog, radios[chosen], BST_CHECKED);
}

// The seconds field holds as many digits as the largest accepted value has.
constexpr WPARAM DecimalDigits(unsigned value) {
    return value < 10 ? 1 : 1 + DecimalDigits(value / 10);
}
static_assert(DecimalDigits(3600) == 4 && DecimalDigits(9) == 1, "digit count");

void Enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

void Check(HWND dialog, int id, bool on) {
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

int32_t Checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
}

// A group of radios that sets a setting to the clicked one's position, and the
// refresh of the group it belongs to.
struct ConfigRadios {
    const int* ids;
    size_t count;
    const SettingsInfo& setting;
    void (*show)(HWND dialog);
};

template <size_t n>
ConfigRadios Radios(const int (&ids)[n], const SettingsInfo& setting, void (*show)(HWND)) {
    return {ids, n, setting, show};
}

const ConfigRadios kRadios[] = {
    Radios(kBackgroundRadios, SettingsNamed("Background State"), ConfigShowBackground),
    Radios(kTileRadios, SettingsNamed("Bitmap Tile"), ConfigShowBackground),
    Radios(kMoveRadios, SettingsNamed("Move State"), ConfigShowMovement),
    Radios(kSpinRadios, SettingsNamed("Spin State"), ConfigShowSpin),
};

// A check box that sets a switch, and the refresh that follows (none for Change).
struct ConfigCheckBox {
    int id;
    const SettingsInfo& setting;
    void (*show)(HWND dialog);
};

const ConfigCheckBox kCheckBoxes[] = {
    {CONFIG_BITMAP_RANDOM, SettingsNamed("Bitmap Random"), ConfigShowBackground},
    {CONFIG_FLAG_RANDOM, SettingsNamed("Flag Random"), ConfigShowFlag},
    {CONFIG_WIND_RANDOM, SettingsNamed("Wind Random"), ConfigShowWind},
    {CONFIG_CHANGE, SettingsNamed("Change"), nullptr},
};

// A click on a radio or a check box: the setting takes the control's value and its
// group is shown again. Other controls change nothing.
void SetFromControl(HWND dialog, int id) {
    Settings* s = SettingsGet();
    for (const ConfigRadios& radios : kRadios) {
        for (size_t i = 0; i < radios.count; ++i) {
            if (radios.ids[i] != id) continue;
            SettingsNumberSet(s, radios.setting, static_cast<int64_t>(i));
            radios.show(dialog);
            return;
        }
    }
    for (const ConfigCheckBox& box : kCheckBoxes) {
        if (box.id != id) continue;
        SettingsNumberSet(s, box.setting, Checked(dialog, id));
        if (box.show) box.show(dialog);
        return;
    }
}

// A path label: lower case, at most kConfigLabelLength characters.
void ShowPath(HWND dialog, int id, const char* path) {
    std::strncpy(configState.label, path, kPathMax - 1);
    configState.label[kPathMax - 1] = '\0';
    CharLowerBuffA(configState.label, static_cast<DWORD>(std::strlen(configState.label)));
    PathShorten(configState.label, kConfigLabelLength);
    SetDlgItemTextA(dialog, id, configState.label);
}

void ShowBox(HWND dialog, const char* format, const char* path) {
    char text[kMessageSize];
    std::snprintf(text, sizeof text, format, path);
    MessageBoxA(dialog, text, kBoxCaption, MB_OK | MB_ICONEXCLAMATION);
}

// The seconds typed: 0 when empty or not a number; a number too long to matter stops
// growing just above the largest accepted value.
uint32_t ReadSeconds(HWND dialog) {
    char text[16] = "";
    GetDlgItemTextA(dialog, CONFIG_CHANGE_TIME, text, sizeof text);
    if (text[0] == '\0') return 0;
    uint32_t seconds = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        seconds = seconds * 10 + static_cast<uint32_t>(*c - '0');
        if (seconds > kConfigChangeTimeMax) seconds = kConfigChangeTimeMax + 1;
    }
    return seconds;
}

// Browses for one of the two images and tests it. False when the user cancelled.
bool Browse(HWND dialog, bool flag) {
    Settings* s = SettingsGet();
    char* path = flag ? s->flagImage : s->bitmapFile;
    if (path[0] != '\0') {
        PathSplit(path, configState.startFolder, nullptr);
    } else {
        char flags[] = {'F', 'l', 'a', 'g', 's', kPathSep, '\0'};
        PathJoin(configState.startFolder, InstallFolderGet(), flags);
    }
    configState.fileName[0] = '\0';
    if (!FileBrowse(dialog, true, flag ? "Browse for Flag Image" : "Browse for Bitmap", "bmp",
                    kBitmapFilter, configState.startFolder, configState.fileName, nullptr, nullptr))
        return false;

    bool usable;
    if (flag) {
        Cloth* cloth = ClothCreate(kFlagTestGrid, kFlagTestGrid, configState.fileName);
        usable = cloth != nullptr;
        ClothFree(cloth);
    } else {
        Bitmap* image = BitmapLoadPicture(configState.fileName);
        usable = image != nullptr;
        BitmapFree(image);
    }
    if (usable) {
        std::memcpy(path, configState.fileName, kPathMax);
    } else {
        path[0] = '\0';
        ShowBox(dialog, flag ? "Failed to load flag image: '%s'" : "Failed to load bitmap: '%s'",
                configState.fileName);
    }
    return true;
}

void ShowHelp(HWND dialog) {
    char document[7 + kPathMax + 16];
    std::snprintf(document, sizeof document, "file://%sHelp%cWavory.htm", InstallFolderGet(),
                  kPathSep);
    HtmlShow(dialog, document);
}

void Ok(HWND dialog) {
    Settings* s = SettingsGet();
    if (s->backgroundState == BackgroundBitmap && s->bitmapFile[0] != '\0' &&
        !FileExists(s->bitmapFile)) {
        ShowBox(dialog, "Background bitmap does not exist:\n'%s'", s->bitmapFile);
        return;
    }
    if (s->flagImage[0] != '\0' && !FileExists(s->flagImage)) {
        ShowBox(dialog, "Bitmap file does not exist:\n'%s'", s->flagImage);
        return;
    }
    uint32_t seconds = ReadSeconds(dialog);
    if (seconds < kConfigChangeTimeMin) seconds = kConfigChangeTimeMin;
    if (seconds > kConfigChangeTimeMax) seconds = kConfigChangeTimeMax;
    s->changeTime = seconds;
    if (!SettingsSave())
        MessageBoxA(dialog, "Failed to write to the Windows Registry", kErrorCaption, MB_OK);
    SendMessageA(dialog, WM_CLOSE, 0, 0);
}

void Scroll(HWND dialog, HWND bar, bool vertical, int code, int position) {
    if (!bar) return;
    const ConfigScroll* scroll = nullptr;
    for (const ConfigScroll& candidate : kScrolls)
        if (candidate.vertical == vertical && GetDlgItem(dialog, candidate.id) == bar)
            scroll = &candidate;
    if (!scroll) return;
    const SettingsInfo& setting = scroll->setting;
    int64_t value = SettingsNumberGet(SettingsGet(), setting);
    switch (code) {
        case SB_LINEUP: value -= 1; break;  // also SB_LINELEFT
        case SB_LINEDOWN: value += 1; break;
        case SB_PAGEUP: value -= setting.page; break;
        case SB_PAGEDOWN: value += setting.page; break;
        case SB_THUMBTRACK: value = position; break;
        default: break;  // the thumb released, top, bottom, end: the value stays
    }
    if (value < setting.low) value = setting.low;
    if (value > setting.high) value = setting.high;
    SettingsNumberSet(SettingsGet(), setting, value);
    SetScrollPos(bar, SB_CTL, static_cast<int>(value), TRUE);
}

}  // namespace

void ConfigShowBackground(HWND dialog) {
    const Settings* s = SettingsGet();
    ShowRadios(dialog, kBackgroundRadios, s->backgroundState);
    Check(dialog, CONFIG_BITMAP_RANDOM, s->bitmapRandom == 1);
    ShowPath(dialog, CONFIG_BITMAP_LABEL, s->bitmapFile);
    const bool bitmap = s->backgroundState == BackgroundBitmap;
    for (int id : {CONFIG_BITMAP_LABEL, CONFIG_BITMAP_BROWSE, CONFIG_BITMAP_RANDOM,
                   CONFIG_BITMAP_TILE, CONFIG_BITMAP_CENTRE})
        Enable(dialog, id, bitmap);
    ShowRadios(dialog, kTileRadios, s->bitmapTile);
}

void ConfigShowMovement(HWND dialog) { ShowRadios(dialog, kMoveRadios, SettingsGet()->moveState); }

void ConfigShowSpin(HWND dialog) { ShowRadios(dialog, kSpinRadios, SettingsGet()->spinState); }

void ConfigShowFlag(HWND dialog) {
    const Settings* s = SettingsGet();
    Check(dialog, CONFIG_FLAG_RANDOM, s->flagRandom == 1);
    ShowPath(dialog, CONFIG_FLAG_LABEL, s->flagImage);
}

void ConfigShowWind(HWND dialog) {
    const Settings* s = SettingsGet();
    Check(dialog, CONFIG_WIND_RANDOM, s->windRandom == 1);
    const bool steady = s->windRandom == 0;
    for (int id :
         {CONFIG_WIND_SPEED_LABEL, CONFIG_WIND_GUSTY_LABEL, CONFIG_WIND_SPEED, CONFIG_WIND_GUSTY})
        Enable(dialog, id, steady);
}

void ConfigUpdateChange(HWND dialog) {
    const Settings* s = SettingsGet();
    const bool anyRandom = s->bitmapRandom == 1 || s->flagRandom == 1 || s->windRandom == 1 ||
                           s->moveState == MoveRandom || s->spinState == SpinRandom;
    if (anyRandom) {
        Enable(dialog, CONFIG_CHANGE, true);
        Check(dialog, CONFIG_CHANGE, s->change == 1);
        Enable(dialog, CONFIG_CHANGE_TIME, s->change == 1);
    } else {
        Enable(dialog, CONFIG_CHANGE, false);
        Enable(dialog, CONFIG_CHANGE_TIME, false);
    }
}

void ConfigInit(HWND dialog) {
    InstallFolderLookup(kProductName);
    ReportSetPopups(false);
    SettingsSetDefaults();
    MathInit();
    if (!SettingsLoad())
        MessageBoxA(dialog, "Failed to read from the Windows Registry", kErrorCaption, MB_OK);

    const Settings* s = SettingsGet();
    for (const ConfigScroll& scroll : kScrolls) {
        HWND bar = GetDlgItem(dialog, scroll.id);
        SetScrollRange(bar, SB_CTL, static_cast<int>(scroll.setting.low),
                       static_cast<int>(scroll.setting.high), FALSE);
        SetScrollPos(bar, SB_CTL, static_cast<int>(SettingsNumberGet(s, scroll.setting)), FALSE);
    }
    SendDlgItemMessageA(dialog, CONFIG_CHANGE_TIME, EM_LIMITTEXT,
                        DecimalDigits(kConfigChangeTimeMax), 0);
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%u", static_cast<unsigned>(s->changeTime));
    SetDlgItemTextA(dialog, CONFIG_CHANGE_TIME, seconds);

    ConfigShowBackground(dialog);
    ConfigShowMovement(dialog);
    ConfigShowSpin(dialog);
    ConfigShowFlag(dialog);
    ConfigShowWind(dialog);
    ConfigUpdateChange(dialog);
}

void ConfigCommand(HWND dialog, int id, int notification) {
    if (notification != 0) return;
    switch (id) {
        case IDOK: Ok(dialog); break;
        case IDCANCEL: SendMessageA(dialog, WM_CLOSE, 0, 0); break;
        case CONFIG_BITMAP_BROWSE:
            if (!Browse(dialog, false)) return;
            ConfigShowBackground(dialog);
            break;
        case CONFIG_FLAG_BROWSE:
            if (!Browse(dialog, true)) return;
            ConfigShowFlag(dialog);
            break;
        case CONFIG_HELP: ShowHelp(dialog); break;
        default: SetFromControl(dialog, id); break;
    }
    ConfigUpdateChange(dialog);
}

void ConfigHScroll(HWND dialog, HWND scrollBar, int code, int position) {
    Scroll(dialog, scrollBar, false, code, position);
}

void ConfigVScroll(HWND dialog, HWND scrollBar, int code, int position) {
    Scroll(dialog, scrollBar, true, code, position);
}

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: ConfigInit(dialog); return TRUE;
        case WM_COMMAND: ConfigCommand(dialog, LOWORD(wParam), HIWORD(wParam)); return 0;
        case WM_HSCROLL:
        case WM_VSCROLL: {
            HWND bar = reinterpret_cast<HWND>(lParam);
            int code = LOWORD(wParam);
            int position = static_cast<int16_t>(HIWORD(wParam));
            if (message == WM_HSCROLL)
                ConfigHScroll(dialog, bar, code, position);
            else
                ConfigVScroll(dialog, bar, code, position);
            return 0;
        }
        case WM_CLOSE:
            EndDialog(dialog, 0);
            // Handled: the dialog manager's own answer to WM_CLOSE would be one more
            // Cancel click sent to a dialog that has already ended.
            return TRUE;
        default: return 0;
    }
}

void SaverConfigure(HWND parent) {
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kConfigDialogId),
                                     parent, ConfigDialogProc, 0);
    if (result == -1) REPORT("Failed to open the configuration dialog: error %lu", GetLastError());
}
