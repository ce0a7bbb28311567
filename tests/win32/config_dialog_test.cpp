// The configuration dialog as it opens: the template's frame, font and every control in
// order with its id, kind, text and place; what it shows for stored settings and for a
// new user with no settings yet; a settings key that cannot be opened or created.
// ctest-resource-lock: display
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "PLINT/src/Report.h"
#include "platform/win32/app/Config.h"
#include "tests/win32/support/ConfigDriver.h"
#include "tests/win32/support/SaverInstall.h"

namespace {

// Checks one dialog twice against the same table: first as the raw resource in the executable,
// then as the live window made from it. ReadTemplate walks the packed resource into plain structs,
// and ExpectKind turns a kind from the table into class and style bits. The remaining tests look
// at what the controls show for given stored settings. They prepare the settings first and create
// ConfigUnderTest last, because the dialog reads the stored values while it opens.
const char kSettingsKey[] = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";

// The order of the first six matters: ExpectKind uses kind - Group as an index into its list of
// button types, so a new button kind must go into both places at the same position.
enum Kind {
    Group,
    // Radio and RadioTab are the same button type; they differ only in whether the control is a
    // tab stop, which ExpectKind checks.
    Radio,
    RadioTab,
    Check,
    Push,
    DefPush,
    Label,
    RightLabel,
    // A static for a file path: sunken, clipped instead of wrapped, and with '&' shown literally.
    Path,
    VBar,
    HBar,
    Edit
};

// One expected control. The raw resource and the live window are both compared with these rows, so
// a change to the dialog template needs the same change here, at the same position.
struct Control {
    int id;  // -1: a label the code never addresses
    Kind kind;
    // Null where the text depends on the settings: the resource must then hold an empty text, and
    // the live window's text is not compared in the placement test.
    const char* text;
    // In dialog units, not pixels; MapDialogRect converts them for the live window.
    int x, y, w, h;
};

// The template, control by control in tab and creation order. The ids are written out
// as numbers on purpose: they pin the template itself, which the CONFIG_* names elsewhere
// only follow.
const Control kTemplate[] = {
    {-1, Group, "Background", 4, 0, 136, 60},
    {1030, RadioTab, "None", 10, 10, 33, 10},
    {1031, RadioTab, "Desktop", 50, 10, 43, 10},
    {1033, RadioTab, "Bitmap", 96, 10, 37, 10},
    {1060, Path, nullptr, 10, 21, 123, 9},
    {1038, Push, "Browse...", 98, 31, 35, 12},
    {1063, Check, "Random from here", 10, 33, 74, 10},
    {1008, Radio, "Tile", 35, 46, 27, 10},
    {1009, Radio, "Centre", 70, 46, 37, 10},
    {-1, Group, "Movement", 144, 0, 68, 56},
    {1037, RadioTab, "None", 147, 9, 33, 10},
    {1039, RadioTab, "Reflect", 147, 20, 39, 10},
    {1041, RadioTab, "Wander", 147, 31, 41, 10},
    {1059, Radio, "Random", 147, 42, 41, 10},
    {1053, VBar, "", 197, 7, 10, 47},
    {-1, RightLabel, "+", 188, 6, 8, 8},
    {-1, RightLabel, "-", 188, 44, 8, 8},
    {-1, Group, "Flag", 4, 62, 135, 49},
    {1061, Path, nullptr, 10, 72, 123, 9},
    {1043, Push, "Browse...", 98, 82, 35, 12},
    {1065, Check, "Random from here", 11, 85, 74, 10},
    {-1, Label, "Flag Scale", 13, 99, 34, 8},
    {1044, HBar, "", 52, 99, 81, 9},
    {-1, Group, "Spin", 144, 59, 68, 67},
    {1002, Radio, "None", 148, 69, 33, 10},
    {1000, Radio, "X", 148, 78, 21, 10},
    {1003, Radio, "Y", 148, 87, 21, 10},
    {1014, Radio, "Z", 148, 96, 21, 10},
    {1001, Radio, "Tumble", 148, 105, 39, 10},
    {1015, Radio, "Random", 148, 114, 43, 10},
    {1054, VBar, "", 197, 71, 10, 48},
    {-1, RightLabel, "+", 188, 71, 8, 8},
    {-1, RightLabel, "-", 188, 109, 8, 8},
    {-1, Group, "Wind", 4, 114, 136, 48},
    {1011, Label, "Speed", 14, 125, 22, 8},
    {1005, HBar, "", 44, 125, 82, 9},
    {1012, Label, "Gusty", 14, 138, 19, 8},
    {1004, HBar, "", 44, 139, 82, 9},
    {1064, Check, "Random", 10, 150, 43, 10},
    {1074, Check, "Change every", 10, 168, 60, 10},
    {1075, Edit, nullptr, 70, 166, 30, 12},
    {-1, Label, "seconds", 104, 168, 30, 10},
    {1010, Push, "Help...", 160, 133, 50, 14},
    {1, DefPush, "OK", 160, 154, 50, 14},
    {2, Push, "Cancel", 160, 171, 50, 14},
};

// The template as the resource holds it (a DLGTEMPLATE with a font, then its items).
struct TemplateItem {
    DWORD style;
    // Sign-extended from the 16-bit field, so 0xFFFF in the resource reads as -1, as in kTemplate.
    int id;
    std::string className;  // lower case, the predefined atoms by their names
    // A text given as an ordinal appears as "#<n>".
    std::string text;
    int x, y, w, h;
};
struct Template {
    // The window and DS_ bits as stored, DS_SETFONT among them.
    DWORD style;
    int w, h;
    std::string caption, font;
    int points;
    // In resource order, which is the order kTemplate is compared in.
    std::vector<TemplateItem> items;
};

// Reads a zero-terminated UTF-16 string and leaves p on the word after the terminator. Each unit
// is cut to one char, which is enough for the plain ASCII texts of this dialog.
std::string Narrow(const WORD*& p) {
    std::string text;
    while (*p) text += static_cast<char>(*p++);
    // Steps over the terminator; without this the next field would be read as an empty string.
    ++p;
    return text;
}

// A name-or-ordinal field; an ordinal gives "#<n>".
std::string NameOrOrdinal(const WORD*& p, WORD* ordinal) {
    // 0xFFFF marks an ordinal, held in the following word. The words 0xFFFF, 0x0080 give "#128"
    // with *ordinal 128, and p moves on by two.
    if (*p == 0xFFFF) {
        *ordinal = p[1];
        p += 2;
        return "#" + std::to_string(*ordinal);
    }
    *ordinal = 0;
    // Also covers an absent field: a single zero word gives an empty string and p moves on by one,
    // so menu and class need no special case.
    return Narrow(p);
}

// Parses the dialog resource in a single forward pass. The variable-length fields have no offsets,
// so each must be consumed in order, even those whose value is not kept. Returns false if the
// executable has no such dialog; otherwise the items are appended to out.
bool ReadTemplate(Template* out) {
    // RT_DIALOG is an integer id in pointer form, so the cast changes only its type, to suit the
    // ANSI call.
    HRSRC found = FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kConfigDialogId),
                                reinterpret_cast<LPCSTR>(RT_DIALOG));
    if (!found) return false;
    // The pointer leads into the loaded module's own image, so there is nothing to free.
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    const DLGTEMPLATE* head = reinterpret_cast<const DLGTEMPLATE*>(data);
    out->style = head->style;
    out->w = head->cx;
    out->h = head->cy;
    // The header is a packed 18-byte struct, so head + 1 is exactly where the menu field starts.
    const WORD* p = reinterpret_cast<const WORD*>(head + 1);
    WORD ordinal;
    NameOrOrdinal(p, &ordinal);  // menu
    NameOrOrdinal(p, &ordinal);  // class
    out->caption = Narrow(p);
    // Point size and face name are present only with this bit; reading them without it would
    // consume the start of the first item.
    if (head->style & DS_SETFONT) {
        out->points = *p++;
        out->font = Narrow(p);
    }
    for (int i = 0; i < head->cdit; ++i) {
        // Every item starts on a 4-byte boundary, while the strings before it end on any 2-byte
        // one. An address ending in 0x12 is rounded up to 0x14; one ending in 0x14 stays.
        p = reinterpret_cast<const WORD*>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t(3));
        const DLGITEMTEMPLATE* item = reinterpret_cast<const DLGITEMTEMPLATE*>(p);
        TemplateItem t{
            item->style, static_cast<short>(item->id), "", "", item->x, item->y, item->cx,
            item->cy};
        // 18 bytes is the fixed part of an item: two DWORDs and five 16-bit fields. The class
        // field follows directly, without padding.
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(item) + 18);
        WORD atom;
        t.className = NameOrOrdinal(p, &atom);
        // Window class names ignore case, so they are folded before ExpectKind compares them with
        // lower-case names.
        for (char& ch : t.className)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const char* predefined[] = {"button", "edit", "static", "listbox", "scrollbar"};
        // The standard classes are stored as atoms from 0x80 on: 0x82 arrives as "#130" and
        // becomes predefined[2], "static". An atom above 0x84 keeps its "#<n>" form and so matches
        // no expected class.
        if (atom >= 0x80 && atom <= 0x84) t.className = predefined[atom - 0x80];
        WORD textOrdinal;
        t.text = NameOrOrdinal(p, &textOrdinal);
        WORD extra = *p++;
        // The creation data is counted in bytes, hence the step through a BYTE pointer; p itself
        // counts words.
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
        out->items.push_back(t);
    }
    return true;
}

// Class and style bits that make a control of the kind.
void ExpectKind(const TemplateItem& item, Kind kind, const std::string& where) {
    const DWORD style = item.style;
    const bool tab = (style & WS_TABSTOP) != 0;
    EXPECT_TRUE(style & WS_CHILD) << where;
    EXPECT_TRUE(style & WS_VISIBLE) << where;
    switch (kind) {
        case Group:
        case Radio:
        case RadioTab:
        case Check:
        case Push:
        case DefPush: {
            EXPECT_EQ(item.className, "button") << where << ": a button";
            // In the order of the enum from Group to DefPush: Push is 4 places after Group and
            // picks BS_PUSHBUTTON. Both radio kinds share one type.
            const DWORD want[] = {BS_GROUPBOX,     BS_RADIOBUTTON, BS_RADIOBUTTON,
                                  BS_AUTOCHECKBOX, BS_PUSHBUTTON,  BS_DEFPUSHBUTTON};
            // Button types are numbers in the low bits, not separate flags, so the whole masked
            // field is compared; testing single bits would confuse one type with another.
            EXPECT_EQ(style & BS_TYPEMASK, want[kind - Group]) << where << ": button type";
            // Group boxes and plain radios are no tab stops; the four other button kinds are.
            EXPECT_EQ(tab, kind != Group && kind != Radio) << where << ": tab stop";
            break;
        }
        case Label:
        case RightLabel:
        case Path:
            EXPECT_EQ(item.className, "static") << where << ": a static";
            EXPECT_FALSE(tab) << where;
            if (kind == Label) {
                // SS_LEFT is 0, so it can only be recognised by comparing the masked type.
                EXPECT_EQ(style & SS_TYPEMASK, DWORD(SS_LEFT)) << where;
            }
            if (kind == RightLabel) {
                EXPECT_EQ(style & SS_TYPEMASK, DWORD(SS_RIGHT)) << where;
            }
            if (kind == Path) {
                EXPECT_EQ(style & SS_TYPEMASK, DWORD(SS_LEFTNOWORDWRAP))
                    << where << ": clipped, never wrapped";
                EXPECT_TRUE(style & SS_SUNKEN) << where << ": sunken";
                EXPECT_TRUE(style & SS_NOPREFIX) << where << ": '&' shown as it is";
            }
            break;
        case VBar:
        case HBar:
            EXPECT_EQ(item.className, "scrollbar") << where << ": a scroll bar";
            // Only SBS_VERT can be tested: the horizontal style is the absence of that bit.
            EXPECT_EQ((style & SBS_VERT) != 0, kind == VBar) << where;
            EXPECT_FALSE(tab) << where;
            break;
        case Edit:
            EXPECT_EQ(item.className, "edit") << where << ": an edit field";
            EXPECT_TRUE(style & ES_NUMBER) << where << ": digits only";
            EXPECT_TRUE(style & WS_BORDER) << where;
            EXPECT_TRUE(tab) << where;
            break;
    }
}

// Names a control in failure messages. The position is included because several labels share the
// id -1, and some the same text.
std::string Where(const Control& c) {
    return "control " + std::to_string(c.id) + " \"" + (c.text ? c.text : "") + "\" at " +
           std::to_string(c.x) + "," + std::to_string(c.y);
}

// Compares the resource alone, without creating a window, so a failure here points at the template
// and not at the dialog code.
TEST(ConfigDialog, TemplateHoldsTheFrameFontAndEveryControl) {
    Template t;
    ASSERT_TRUE(ReadTemplate(&t));
    EXPECT_EQ(t.w, 214);
    EXPECT_EQ(t.h, 210);
    EXPECT_EQ(t.caption, "Wavory Screen Saver Configuration");
    EXPECT_EQ(t.font, "MS Sans Serif");
    EXPECT_EQ(t.points, 8);
    EXPECT_TRUE(t.style & DS_MODALFRAME);
    EXPECT_TRUE(t.style & WS_POPUP);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; a plain truth test would pass with only
    // one of them.
    EXPECT_EQ(t.style & WS_CAPTION, DWORD(WS_CAPTION));
    EXPECT_TRUE(t.style & WS_SYSMENU);

    // Fatal, because the loop indexes kTemplate by the item count.
    ASSERT_EQ(t.items.size(), std::size(kTemplate));
    for (size_t i = 0; i < t.items.size(); ++i) {
        const Control& c = kTemplate[i];
        const TemplateItem& item = t.items[i];
        const std::string where = Where(c);
        EXPECT_EQ(item.id, c.id) << where;
        EXPECT_EQ(item.text, c.text ? c.text : "") << where;
        EXPECT_EQ(item.x, c.x) << where;
        EXPECT_EQ(item.y, c.y) << where;
        EXPECT_EQ(item.w, c.w) << where;
        EXPECT_EQ(item.h, c.h) << where;
        ExpectKind(item, c.kind, where);
    }
}

// The controls as the dialog manager made them: in template order, at their places in
// pixels of the dialog's font, the dialog's client area 214 x 210 units.
TEST(ConfigDialog, OpensWithEveryControlInPlace) {
    SaverInstall install;
    // Created before the dialog so that it is already in place for a message box raised while the
    // dialog opens.
    BoxCatcher boxes;
    ConfigUnderTest config;
    HWND dialog = config.dialog();
    ASSERT_NE(dialog, nullptr);

    char caption[128] = "";
    GetWindowTextA(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "Wavory Screen Saver Configuration");
    LOGFONTA font = {};
    ASSERT_TRUE(GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)),
                           sizeof font, &font));
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    HDC screen = GetDC(nullptr);
    // A negative height asks for the character height without internal leading. At 96 dots per
    // inch, 8 points give 8 * 96 / 72 = 10.67, rounded to 11, so -11.
    EXPECT_EQ(font.lfHeight, -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72)) << "8 points";
    ReleaseDC(nullptr, screen);

    RECT client, size = {0, 0, 214, 210};
    GetClientRect(dialog, &client);
    // Converts the size with the dialog's own font, so the check holds for whatever pixel size
    // that font has here.
    MapDialogRect(dialog, &size);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    // The walk from the first child through GW_HWNDNEXT follows the Z order, which for a dialog is
    // the order of its template.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const Control& c : kTemplate) {
        const std::string where = Where(c);
        ASSERT_NE(child, nullptr) << where << " is missing";
        // The live id is the 16-bit field without sign extension, so the labels with -1 in the
        // table report 0xFFFF here.
        EXPECT_EQ(GetDlgCtrlID(child), c.id == -1 ? 0xFFFF : c.id) << where;
        if (c.text) {
            char text[64] = "";
            GetWindowTextA(child, text, sizeof text);
            EXPECT_STREQ(text, c.text) << where;
        }
        // Place and size are converted one by one, as the dialog manager does.
        RECT place = {c.x, c.y, c.w, c.h}, got;
        // Width and height travel as right and bottom, so they are scaled on their own and not as
        // x + w. The rounding differs: at 6 pixels to 4 units, x 35 and w 27 give 53 + 41 = 94,
        // while 62 units give 93.
        MapDialogRect(dialog, &place);
        GetWindowRect(child, &got);
        // From screen to client coordinates of the dialog; the RECT is passed as its two corner
        // points.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
        EXPECT_EQ(got.left, place.left) << where;
        EXPECT_EQ(got.top, place.top) << where;
        EXPECT_EQ(got.right - got.left, place.right) << where;
        EXPECT_EQ(got.bottom - got.top, place.bottom) << where;
        child = GetWindow(child, GW_HWNDNEXT);
    }
    // The loop has taken one window per table row, so anything left over is an extra control.
    EXPECT_EQ(child, nullptr) << "a control beyond the table";
}

// What each scroll bar shows: its range and position.
void ExpectScroll(const ConfigUnderTest& config, int id, int low, int high, int position) {
    // Start at -1, which no expected range uses, so a call that fills in nothing is noticed.
    int min = -1, max = -1;
    GetScrollRange(config.item(id), SB_CTL, &min, &max);
    EXPECT_EQ(min, low) << "scroll bar " << id;
    EXPECT_EQ(max, high) << "scroll bar " << id;
    EXPECT_EQ(config.scrollPos(id), position) << "scroll bar " << id;
}

// Exactly one of the radios checked.
void ExpectRadios(const ConfigUnderTest& config, std::initializer_list<int> radios, int chosen) {
    // Each radio is compared in both directions, so a missing check mark and a second one both
    // fail.
    for (int id : radios) EXPECT_EQ(config.checked(id), id == chosen) << "radio " << id;
}

// Opens the dialog without stored settings, checks the state of the controls, then reads the
// settings back to see that opening alone has written the same defaults.
TEST(ConfigDialog, ANewUserSeesTheDefaultsAndTheyAreStored) {
    SaverInstall install;  // no settings key at all
    BoxCatcher boxes;
    ConfigUnderTest config;
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(ReportGetPopups()) << "engine reports go to the debugger output only";

    ExpectRadios(config,
                 {CONFIG_BACKGROUND_NONE, CONFIG_BACKGROUND_DESKTOP, CONFIG_BACKGROUND_BITMAP},
                 CONFIG_BACKGROUND_DESKTOP);
    // The desktop is the default background, so everything that concerns the picture is greyed.
    for (int id : {CONFIG_BITMAP_LABEL, CONFIG_BITMAP_BROWSE, CONFIG_BITMAP_RANDOM,
                   CONFIG_BITMAP_TILE, CONFIG_BITMAP_CENTRE})
        EXPECT_FALSE(config.enabled(id)) << id;
    EXPECT_FALSE(config.checked(CONFIG_BITMAP_RANDOM));
    ExpectRadios(config, {CONFIG_BITMAP_TILE, CONFIG_BITMAP_CENTRE}, CONFIG_BITMAP_TILE);
    EXPECT_EQ(config.text(CONFIG_BITMAP_LABEL), "");
    ExpectRadios(config,
                 {CONFIG_MOVE_NONE, CONFIG_MOVE_REFLECT, CONFIG_MOVE_WANDER, CONFIG_MOVE_RANDOM},
                 CONFIG_MOVE_NONE);
    ExpectRadios(config,
                 {CONFIG_SPIN_NONE, CONFIG_SPIN_X, CONFIG_SPIN_Y, CONFIG_SPIN_Z, CONFIG_SPIN_TUMBLE,
                  CONFIG_SPIN_RANDOM},
                 CONFIG_SPIN_NONE);
    ExpectScroll(config, CONFIG_FLAG_SCALE, 15, 110, 50);
    ExpectScroll(config, CONFIG_MOVE_SPEED, 1, 50, 40);
    ExpectScroll(config, CONFIG_SPIN_SPEED, 0, 80, 60);
    ExpectScroll(config, CONFIG_WIND_SPEED, 1, 200, 150);
    ExpectScroll(config, CONFIG_WIND_GUSTY, 0, 120, 75);
    EXPECT_TRUE(config.checked(CONFIG_FLAG_RANDOM));
    std::string flag = install.flag("uk.bmp");
    // The label shows the path in lower case while the stored value, compared at the end of this
    // test, keeps its case.
    for (char& c : flag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Longer than 33: its start, "...", the last separator and the name.
    if (flag.size() > 33) flag = flag.substr(0, 33 - 10) + "...\\uk.bmp";
    EXPECT_EQ(config.text(CONFIG_FLAG_LABEL), flag) << "the default flag, lower case";
    for (int id :
         {CONFIG_WIND_SPEED_LABEL, CONFIG_WIND_GUSTY_LABEL, CONFIG_WIND_SPEED, CONFIG_WIND_GUSTY})
        EXPECT_TRUE(config.enabled(id)) << id;
    EXPECT_FALSE(config.checked(CONFIG_WIND_RANDOM));
    EXPECT_TRUE(config.enabled(CONFIG_CHANGE)) << "the flag is random by default";
    EXPECT_TRUE(config.checked(CONFIG_CHANGE));
    EXPECT_TRUE(config.enabled(CONFIG_CHANGE_TIME));
    EXPECT_EQ(config.text(CONFIG_CHANGE_TIME), "20");
    // Four digits, so the user can type at most 9999 seconds.
    EXPECT_EQ(SendMessageA(config.item(CONFIG_CHANGE_TIME), EM_GETLIMITTEXT, 0, 0), 4);

    const char* numbers[][2] = {
        {"Background State", "1"}, {"Bitmap Random", "0"}, {"Bitmap Tile", "1"},
        {"Move State", "0"},       {"Spin State", "0"},    {"Move Speed", "40"},
        {"Spin Speed", "60"},      {"Flag Random", "1"},   {"Flag Scale", "50"},
        {"Wind Speed", "150"},     {"Wind Gusty", "75"},   {"Wind Random", "0"},
        {"Change", "1"},           {"Change Time", "20"}};
    for (auto& n : numbers) {
        // A value no row expects: a query that leaves it untouched fails the comparison as well.
        DWORD value = 0xDEAD;
        EXPECT_TRUE(install.queryNumber(n[0], &value)) << n[0] << " written on opening";
        EXPECT_EQ(std::to_string(value), n[1]) << n[0];
    }
    std::string text;
    EXPECT_TRUE(install.queryText("Bitmap File", &text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(install.queryText("Flag Image", &text));
    EXPECT_EQ(text, install.flag("uk.bmp"));
}

// Every stored value differs from its default, so a setting that is ignored on opening shows up as
// the default in its control.
TEST(ConfigDialog, ShowsTheStoredSettings) {
    SaverInstall install;
    const std::string flagPath = "C:\\Pictures\\Holiday Snaps\\2019\\Summer\\Beach.BMP";
    install.setNumber("Background State", 2);
    install.setText("Bitmap File", "D:\\Back & Grounds\\Sky.bmp");
    install.setNumber("Bitmap Random", 1);
    install.setNumber("Bitmap Tile", 0);
    install.setNumber("Move State", 2);
    install.setNumber("Spin State", 4);
    install.setNumber("Move Speed", 7);
    install.setNumber("Spin Speed", 33);
    install.setText("Flag Image", flagPath);
    install.setNumber("Flag Random", 0);
    install.setNumber("Flag Scale", 99);
    install.setNumber("Wind Speed", 12);
    install.setNumber("Wind Gusty", 0);
    install.setNumber("Wind Random", 1);
    install.setNumber("Change", 0);
    install.setNumber("Change Time", 3600);
    BoxCatcher boxes;
    ConfigUnderTest config;
    EXPECT_TRUE(boxes.boxes.empty());

    ExpectRadios(config,
                 {CONFIG_BACKGROUND_NONE, CONFIG_BACKGROUND_DESKTOP, CONFIG_BACKGROUND_BITMAP},
                 CONFIG_BACKGROUND_BITMAP);
    for (int id : {CONFIG_BITMAP_LABEL, CONFIG_BITMAP_BROWSE, CONFIG_BITMAP_RANDOM,
                   CONFIG_BITMAP_TILE, CONFIG_BITMAP_CENTRE})
        EXPECT_TRUE(config.enabled(id)) << id;
    // 25 characters, within the limit of 33, so the path is only put in lower case; the '&' stays
    // visible.
    EXPECT_EQ(config.text(CONFIG_BITMAP_LABEL), "d:\\back & grounds\\sky.bmp");
    EXPECT_TRUE(config.checked(CONFIG_BITMAP_RANDOM));
    ExpectRadios(config, {CONFIG_BITMAP_TILE, CONFIG_BITMAP_CENTRE}, CONFIG_BITMAP_CENTRE);
    ExpectRadios(config,
                 {CONFIG_MOVE_NONE, CONFIG_MOVE_REFLECT, CONFIG_MOVE_WANDER, CONFIG_MOVE_RANDOM},
                 CONFIG_MOVE_WANDER);
    ExpectRadios(config,
                 {CONFIG_SPIN_NONE, CONFIG_SPIN_X, CONFIG_SPIN_Y, CONFIG_SPIN_Z, CONFIG_SPIN_TUMBLE,
                  CONFIG_SPIN_RANDOM},
                 CONFIG_SPIN_TUMBLE);
    ExpectScroll(config, CONFIG_FLAG_SCALE, 15, 110, 99);
    ExpectScroll(config, CONFIG_MOVE_SPEED, 1, 50, 7);
    ExpectScroll(config, CONFIG_SPIN_SPEED, 0, 80, 33);
    ExpectScroll(config, CONFIG_WIND_SPEED, 1, 200, 12);
    ExpectScroll(config, CONFIG_WIND_GUSTY, 0, 120, 0);
    EXPECT_FALSE(config.checked(CONFIG_FLAG_RANDOM));
    // The name with its separator takes 10 characters and the dots 3, which leaves 33 - 3 - 10 =
    // 20 for the start: "c:\pictures\holiday " with its trailing space.
    EXPECT_EQ(config.text(CONFIG_FLAG_LABEL), "c:\\pictures\\holiday ...\\beach.bmp")
        << "lower case, shortened to 33 characters";
    EXPECT_TRUE(config.checked(CONFIG_WIND_RANDOM));
    // Random wind greys the two manual scroll bars and their labels, though the bars still show
    // the stored 12 and 0.
    for (int id :
         {CONFIG_WIND_SPEED_LABEL, CONFIG_WIND_GUSTY_LABEL, CONFIG_WIND_SPEED, CONFIG_WIND_GUSTY})
        EXPECT_FALSE(config.enabled(id)) << id;
    // Still offered with Flag Random 0, as Bitmap Random and Wind Random are 1 in this case.
    EXPECT_TRUE(config.enabled(CONFIG_CHANGE));
    EXPECT_FALSE(config.checked(CONFIG_CHANGE));
    // The field is greyed because Change is 0, yet it goes on showing the stored time.
    EXPECT_FALSE(config.enabled(CONFIG_CHANGE_TIME));
    EXPECT_EQ(config.text(CONFIG_CHANGE_TIME), "3600");
}

TEST(ConfigDialog, BackgroundChoiceOffersThePictureOnlyForBitmap) {
    struct Case {
        DWORD state;
        int radio;
        bool pictureOffered;
    } cases[] = {{0, CONFIG_BACKGROUND_NONE, false},
                 {1, CONFIG_BACKGROUND_DESKTOP, false},
                 {2, CONFIG_BACKGROUND_BITMAP, true}};
    for (const Case& c : cases) {
        // A fresh install for each state, so nothing carries over from the pass before. The
        // dialog, declared later, is destroyed before the install it reads from.
        SaverInstall install;
        install.setNumber("Background State", c.state);
        ConfigUnderTest config;
        ExpectRadios(config,
                     {CONFIG_BACKGROUND_NONE, CONFIG_BACKGROUND_DESKTOP, CONFIG_BACKGROUND_BITMAP},
                     c.radio);
        for (int id : {CONFIG_BITMAP_LABEL, CONFIG_BITMAP_BROWSE, CONFIG_BITMAP_RANDOM,
                       CONFIG_BITMAP_TILE, CONFIG_BITMAP_CENTRE})
            EXPECT_EQ(config.enabled(id), c.pictureOffered)
                << "state " << c.state << ", control " << id;
    }
}

// A stored 7 that must not appear proves that the defaults come from the failed read and not from
// an empty key.
TEST(ConfigDialog, ASettingsKeyThatCannotBeOpenedIsToldAndTheDefaultsShown) {
    SaverInstall install;
    // Must come before the key is made read-only, as it writes to that key.
    install.setNumber("Move Speed", 7);
    KeyReadOnly denied(kSettingsKey);
    // Without the restriction in place the dialog would open normally and the checks below would
    // mean nothing, so the test stops here.
    ASSERT_TRUE(denied.applied());
    BoxCatcher boxes;
    ConfigUnderTest config;
    // Fatal, because the next line takes the first box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const CaughtBox& box = boxes.boxes[0];
    EXPECT_EQ(box.text, "Failed to read from the Windows Registry");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, nullptr) << "no icon";
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(box.owner, config.dialog());
    EXPECT_FALSE(config.ended());
    // 40 is the default; 7 would mean that the stored value had been read after all.
    ExpectScroll(config, CONFIG_MOVE_SPEED, 1, 50, 40);
}

}  // namespace
