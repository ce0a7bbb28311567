// Settings: defaults, ranges and the load/save walk over the store key.
#include "saver/Settings.h"

#include <cstring>

#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"

namespace {

constexpr const char* kSettingsKey = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";

struct SettingsModule {
    Settings record;
};
SettingsModule settingsModule;

// One stored value: its name, where it lives in the record, and for numbers the valid
// range with the replacement for a value outside it.
struct SettingsValue {
    const char* name;
    size_t offset;
    bool text;
    int64_t low, high, replacement;
};

#define SETTINGS_NUMBER(name, field, low, high, repl) \
    { name, offsetof(Settings, field), false, low, high, repl }
#define SETTINGS_TEXT(name, field) { name, offsetof(Settings, field), true, 0, 0, 0 }

// Load order. Save uses the same table with "Flag Scale" moved before "Move Speed".
const SettingsValue kLoadOrder[16] = {
    SETTINGS_NUMBER("Background State", backgroundState, 0, 2, 1),
    SETTINGS_TEXT("Bitmap File", bitmapFile),
    SETTINGS_NUMBER("Bitmap Random", bitmapRandom, 0, 1, 0),
    SETTINGS_NUMBER("Bitmap Tile", bitmapTile, 0, 1, 1),
    SETTINGS_NUMBER("Move State", moveState, 0, 3, 0),
    SETTINGS_NUMBER("Spin State", spinState, 0, 5, 0),
    SETTINGS_NUMBER("Move Speed", moveSpeed, 1, 50, 40),
    SETTINGS_NUMBER("Spin Speed", spinSpeed, 0, 80, 60),
    SETTINGS_TEXT("Flag Image", flagImage),
    SETTINGS_NUMBER("Flag Random", flagRandom, 0, 1, 1),
    SETTINGS_NUMBER("Flag Scale", flagScale, 15, 110, 50),
    SETTINGS_NUMBER("Wind Speed", windSpeed, 1, 200, 150),
    SETTINGS_NUMBER("Wind Gusty", windGusty, 0, 120, 75),
    SETTINGS_NUMBER("Wind Random", windRandom, 0, 1, 0),
    SETTINGS_NUMBER("Change", change, 0, 1, 1),
    SETTINGS_NUMBER("Change Time", changeTime, 4, 3600, 20),
};

// Indices into kLoadOrder in the order SettingsSave writes them.
const int kSaveOrder[16] = {0, 1, 2, 3, 4, 5, 10, 6, 7, 8, 9, 11, 12, 13, 14, 15};

void* SettingsField(const SettingsValue& value) {
    return reinterpret_cast<char*>(&settingsModule.record) + value.offset;
}

bool SettingsWrite(StoreKey* key, const SettingsValue& value) {
    if (value.text) {
        return StoreSetString(key, value.name, static_cast<const char*>(SettingsField(value)));
    }
    uint32_t number;
    std::memcpy(&number, SettingsField(value), sizeof number);
    return StoreSetDword(key, value.name, number);
}

// changeTime is compared unsigned, the other numbers signed.
void SettingsCheckRange(const SettingsValue& value) {
    void* field = SettingsField(value);
    int64_t number;
    if (value.offset == offsetof(Settings, changeTime)) {
        uint32_t u;
        std::memcpy(&u, field, sizeof u);
        number = u;
    } else {
        int32_t i;
        std::memcpy(&i, field, sizeof i);
        number = i;
    }
    if (number < value.low || number > value.high) {
        uint32_t replacement = static_cast<uint32_t>(value.replacement);
        std::memcpy(field, &replacement, sizeof replacement);
    }
}

bool SettingsOpenKey(unsigned rights, StoreKey** key) {
    if (StoreOpen(StoreMachine, kSettingsKey, rights, key)) return true;
    return StoreCreate(StoreMachine, kSettingsKey, key);
}

}  // namespace

Settings* SettingsGet() { return &settingsModule.record; }

void SettingsSetDefaults() {
    Settings* s = &settingsModule.record;
    std::memset(s, 0, sizeof *s);
    s->backgroundState = BackgroundDesktop;
    s->bitmapFile[0] = '\0';
    s->bitmapRandom = 0;
    s->bitmapTile = 1;
    s->moveState = MoveNone;
    s->spinState = SpinNone;
    s->moveSpeed = 40;
    s->spinSpeed = 60;
    // The install folder is empty or ends in the separator; a path that would not fit
    // its buffer is cut, never overrun.
    const char* parts[4] = {InstallFolderGet(), "Flags", nullptr, "uk.bmp"};
    const char sep[2] = {kPathSep, '\0'};
    parts[2] = sep;
    size_t used = 0;
    for (const char* part : parts) {
        for (; *part && used < kSettingsTextSize - 1; ++part) s->flagImage[used++] = *part;
    }
    s->flagImage[used] = '\0';
    s->flagRandom = 1;
    s->flagScale = 50;
    s->windSpeed = 150;
    s->windGusty = 75;
    s->windRandom = 0;
    s->change = 1;
    s->changeTime = 20;
}

bool SettingsLoad() {
    StoreKey* key = nullptr;
    if (!SettingsOpenKey(StoreRightQuery | StoreRightSet, &key)) return false;
    for (const SettingsValue& value : kLoadOrder) {
        // Read into a scratch buffer first so that a failed query cannot leave a
        // half-written field behind, then copy over the field what the store delivered.
        char buffer[kSettingsTextSize];
        uint32_t capacity = value.text ? kSettingsTextSize : 4;
        uint32_t size = capacity;
        void* field = SettingsField(value);
        std::memcpy(buffer, field, capacity);
        if (StoreQuery(key, value.name, buffer, &size)) {
            if (size > capacity) size = capacity;
            std::memcpy(field, buffer, size);
            if (value.text) {
                // A stored text need not carry its terminator.
                char* text = static_cast<char*>(field);
                text[size < capacity ? size : capacity - 1] = '\0';
            }
        } else if (!SettingsWrite(key, value)) {
            StoreClose(key);
            return false;
        }
        if (!value.text) SettingsCheckRange(value);
    }
    StoreClose(key);
    return true;
}

bool SettingsSave() {
    StoreKey* key = nullptr;
    if (!SettingsOpenKey(StoreRightSet, &key)) return false;
    for (int index : kSaveOrder) {
        if (!SettingsWrite(key, kLoadOrder[index])) {
            StoreClose(key);
            return false;
        }
    }
    StoreClose(key);
    return true;
}
