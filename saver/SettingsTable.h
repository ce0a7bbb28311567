// SettingsTable: the sixteen settings described once, for every program that reads,
// stores, edits or documents them.
//
// One record per setting, in load order (the order SettingsLoad reads the store). The
// save order is the same except where a record names the setting it is saved just
// before ("Flag Scale" is written before "Move Speed"); kSettingsSaveOrder holds it.
//
// Numbers are 32-bit fields: signed, except those marked `isUnsigned` (compared
// unsigned when loaded). A number outside low..high is replaced by `replacement` when
// loaded; editors keep it inside low..high. Texts are paths in kSettingsTextSize-byte
// fields; a text's default is relative to the install folder ('/' standing for the
// platform's separator), or empty.
//
// Adding a setting: a field in Settings (saver/Settings.h), a record here, and its
// control in the Windows dialog's template and code (platform/win32/app/Config.*);
// packaging/wavory.xml is checked against this table by a test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "saver/Settings.h"

enum SettingsKind : uint8_t { SettingsNumber, SettingsText };

// The control that edits a setting. It decides how an editor treats a number outside
// its range: a slider or the seconds field can only reach a bound (so a value beyond
// one is limited to it), a choice or a switch cannot reach any other value (so such a
// value is refused).
enum SettingsControl : uint8_t {
    SettingsControlPath,     // an image path with a browse button
    SettingsControlChoice,   // radio buttons, one per value low..high
    SettingsControlSwitch,   // a check box: 0 or 1
    SettingsControlSlider,   // a scroll bar over low..high
    SettingsControlSeconds,  // the change time's digits-only field
};

struct SettingsInfo {
    const char* name;  // the stored value's name, also its name on command lines
    size_t offset;     // of the field in Settings
    SettingsKind kind;
    SettingsControl control;
    bool isUnsigned;
    int64_t low, high;           // valid range of a number
    int64_t defaultValue;        // a number's default
    int64_t replacement;         // a loaded number outside low..high becomes this
    const char* defaultText;     // a text's default, under the install folder
    bool required;               // a text a command line may not set empty
    const char* noun;            // a text's name in messages ("flag image")
    int32_t page;                // a slider's page step in the dialog
    const char* savedBefore;     // saved just before this setting, else in load order
    const char* group;           // the dialog's group box
    const char* label;           // the dialog's caption for the control
    const char* const* choices;  // a choice's captions, one per value from low
    int32_t choiceCount;
    const char* meaning;  // one line for listings and help texts
};

namespace settings_table_detail {

inline constexpr const char* kBackgroundChoices[] = {"None", "Desktop", "Bitmap"};
inline constexpr const char* kMoveChoices[] = {"None", "Reflect", "Wander", "Random"};
inline constexpr const char* kSpinChoices[] = {"None", "X", "Y", "Z", "Tumble", "Random"};

// A choice's captions with their count.
struct Captions {
    const char* const* list;
    int32_t count;
};

template <size_t n>
constexpr Captions CaptionsOf(const char* const (&list)[n]) {
    return {list, static_cast<int32_t>(n)};
}

constexpr SettingsInfo Number(const char* name, size_t offset, SettingsControl control, int64_t low,
                              int64_t high, int64_t defaultValue, const char* group,
                              const char* label, const char* meaning, int32_t page = 0,
                              const char* savedBefore = nullptr, Captions choices = {nullptr, 0},
                              bool isUnsigned = false) {
    return {name,  offset,       SettingsNumber, control,      isUnsigned,
            low,   high,         defaultValue,   defaultValue, nullptr,
            false, nullptr,      page,           savedBefore,  group,
            label, choices.list, choices.count,  meaning};
}

constexpr SettingsInfo Text(const char* name, size_t offset, const char* defaultText, bool required,
                            const char* noun, const char* group, const char* label,
                            const char* meaning) {
    return {name,
            offset,
            SettingsText,
            SettingsControlPath,
            false,
            0,
            0,
            0,
            0,
            defaultText,
            required,
            noun,
            0,
            nullptr,
            group,
            label,
            nullptr,
            0,
            meaning};
}

}  // namespace settings_table_detail

// clang-format off
inline constexpr SettingsInfo kSettingsTable[] = {
    settings_table_detail::Number("Background State", offsetof(Settings, backgroundState), SettingsControlChoice,
        0, 2, BackgroundDesktop, "Background", "Background",
        "0 None (black), 1 Desktop, 2 Bitmap", 0, nullptr, settings_table_detail::CaptionsOf(settings_table_detail::kBackgroundChoices)),
    settings_table_detail::Text("Bitmap File", offsetof(Settings, bitmapFile), "", false, "background image",
        "Background", "Bitmap", "background picture (.bmp, .png, .jpg); empty: none"),
    settings_table_detail::Number("Bitmap Random", offsetof(Settings, bitmapRandom), SettingsControlSwitch,
        0, 1, 0, "Background", "Random from here", "1: background image at random from its folder"),
    settings_table_detail::Number("Bitmap Tile", offsetof(Settings, bitmapTile), SettingsControlSwitch,
        0, 1, 1, "Background", "Tile", "1: tiled, 0: centred"),
    settings_table_detail::Number("Move State", offsetof(Settings, moveState), SettingsControlChoice,
        0, 3, MoveNone, "Movement", "Movement",
        "0 None, 1 Reflect, 2 Wander, 3 Random", 0, nullptr, settings_table_detail::CaptionsOf(settings_table_detail::kMoveChoices)),
    settings_table_detail::Number("Spin State", offsetof(Settings, spinState), SettingsControlChoice,
        0, 5, SpinNone, "Spin", "Spin",
        "0 None, 1 X, 2 Y, 3 Z, 4 Tumble, 5 Random", 0, nullptr, settings_table_detail::CaptionsOf(settings_table_detail::kSpinChoices)),
    settings_table_detail::Number("Move Speed", offsetof(Settings, moveSpeed), SettingsControlSlider,
        1, 50, 40, "Movement", "Speed", "travel speed, 1 fastest, 50 slowest", 10),
    settings_table_detail::Number("Spin Speed", offsetof(Settings, spinSpeed), SettingsControlSlider,
        0, 80, 60, "Spin", "Speed", "spin speed, 0 fastest, 80 no spin", 10),
    settings_table_detail::Text("Flag Image", offsetof(Settings, flagImage), "Flags/uk.bmp", true, "flag image",
        "Flag", "Flag", "flag picture (.bmp, .png, .jpg)"),
    settings_table_detail::Number("Flag Random", offsetof(Settings, flagRandom), SettingsControlSwitch,
        0, 1, 1, "Flag", "Random from here", "1: flag image at random from its folder"),
    settings_table_detail::Number("Flag Scale", offsetof(Settings, flagScale), SettingsControlSlider,
        15, 110, 50, "Flag", "Flag Scale",
        "side of the box the turning flag must fit in, in percent of the window width", 5, "Move Speed"),
    settings_table_detail::Number("Wind Speed", offsetof(Settings, windSpeed), SettingsControlSlider,
        1, 200, 150, "Wind", "Speed", "wind strength", 10),
    settings_table_detail::Number("Wind Gusty", offsetof(Settings, windGusty), SettingsControlSlider,
        0, 120, 75, "Wind", "Gusty", "gustiness", 10),
    settings_table_detail::Number("Wind Random", offsetof(Settings, windRandom), SettingsControlSwitch,
        0, 1, 0, "Wind", "Random", "1: wind drawn at random below the values above"),
    settings_table_detail::Number("Change", offsetof(Settings, change), SettingsControlSwitch,
        0, 1, 1, "Change", "Change every", "1: new random choices every Change Time seconds"),
    settings_table_detail::Number("Change Time", offsetof(Settings, changeTime), SettingsControlSeconds,
        4, 3600, 20, "Change", "seconds", "seconds between changes", 0, nullptr, {nullptr, 0}, true),
};
// clang-format on

inline constexpr int kSettingsCount =
    static_cast<int>(sizeof kSettingsTable / sizeof kSettingsTable[0]);

constexpr bool SettingsNameEqual(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Index of the named setting (exact spelling), or -1.
constexpr int SettingsIndex(const char* name) {
    for (int i = 0; i < kSettingsCount; ++i)
        if (SettingsNameEqual(kSettingsTable[i].name, name)) return i;
    return -1;
}

// The record of a setting named in code, for constant expressions only: there a
// misspelt name (index -1) does not compile.
constexpr const SettingsInfo& SettingsNamed(const char* name) {
    return kSettingsTable[SettingsIndex(name)];
}

struct SettingsOrder {
    int index[kSettingsCount];
};

namespace settings_table_detail {

// Appends i after the settings saved just before it (recursively, so a chain of
// "saved before" works too).
constexpr void SaveEmit(SettingsOrder& order, int& used, int i) {
    for (int j = 0; j < kSettingsCount; ++j) {
        const char* before = kSettingsTable[j].savedBefore;
        if (before && SettingsNameEqual(before, kSettingsTable[i].name)) SaveEmit(order, used, j);
    }
    order.index[used++] = i;
}

constexpr SettingsOrder SaveOrder() {
    SettingsOrder order{};
    int used = 0;
    for (int i = 0; i < kSettingsCount; ++i)
        if (!kSettingsTable[i].savedBefore) SaveEmit(order, used, i);
    return order;
}

constexpr bool SaveOrderIsComplete(const SettingsOrder& order) {
    for (int i = 0; i < kSettingsCount; ++i) {
        int seen = 0;
        for (int k = 0; k < kSettingsCount; ++k) seen += order.index[k] == i ? 1 : 0;
        if (seen != 1) return false;
    }
    return true;
}

constexpr bool TableIsSound() {
    for (int i = 0; i < kSettingsCount; ++i) {
        const SettingsInfo& s = kSettingsTable[i];
        if (SettingsIndex(s.name) != i) return false;  // names are unique
        if (s.savedBefore && SettingsIndex(s.savedBefore) < 0) return false;
        if (s.kind == SettingsText) {
            if (s.offset + kSettingsTextSize > sizeof(Settings) || !s.defaultText || !s.noun)
                return false;
            continue;
        }
        if (s.offset + sizeof(int32_t) > sizeof(Settings)) return false;
        if (s.low > s.high) return false;
        if (s.defaultValue < s.low || s.defaultValue > s.high) return false;
        if (s.replacement < s.low || s.replacement > s.high) return false;
        if (s.control == SettingsControlSlider && s.page <= 0) return false;
        // (Counts, not pointers: a sanitizer build cannot compare addresses at compile time.)
        if (s.control == SettingsControlChoice && s.choiceCount != s.high - s.low + 1) return false;
        if (s.control != SettingsControlChoice && s.choiceCount != 0) return false;
        if (s.control == SettingsControlSwitch && (s.low != 0 || s.high != 1)) return false;
    }
    return true;
}

}  // namespace settings_table_detail

// Indices into kSettingsTable in the order SettingsSave writes them.
inline constexpr SettingsOrder kSettingsSaveOrder = settings_table_detail::SaveOrder();

static_assert(settings_table_detail::TableIsSound(), "a record of kSettingsTable is inconsistent");
static_assert(settings_table_detail::SaveOrderIsComplete(kSettingsSaveOrder),
              "the save order must hold every setting once (a \"saved before\" chain loops?)");

// A number's field, read as the table says (signed or unsigned) and widened.
int64_t SettingsNumberGet(const Settings* settings, const SettingsInfo& info);
// Stores the low 32 bits of value into a number's field.
void SettingsNumberSet(Settings* settings, const SettingsInfo& info, int64_t value);
// A text's field.
char* SettingsTextField(Settings* settings, const SettingsInfo& info);
const char* SettingsTextField(const Settings* settings, const SettingsInfo& info);
