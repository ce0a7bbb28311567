// Settings: defaults, ranges and the load/save walk over the store key, all read from
// kSettingsTable.
#include "saver/Settings.h"

#include <cstring>

#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Store.h"
#include "saver/SettingsTable.h"

namespace {

// Keeps the process's one settings record and moves it to and from the store by walking
// kSettingsTable, so each field is reached by its byte offset and handled by its kind. Defaults
// fill the record first; loading then overlays what the store holds and writes back what it lacks,
// so the values already in the record serve as the fallback. Saving walks the same table through a
// separate order. Loading and saving both stop at the first failed write and close the key on the
// way out.
constexpr const char* kSettingsKey = "SOFTWARE\\Tarnhollow\\Wavory\\Settings";

struct SettingsModule {
    Settings record;
};
SettingsModule settingsModule;

void* SettingsField(const SettingsInfo& info) {
    return reinterpret_cast<char*>(&settingsModule.record) + info.offset;
}

bool SettingsWrite(StoreKey* key, const SettingsInfo& info) {
    if (info.kind == SettingsText) {
        return StoreSetString(key, info.name, static_cast<const char*>(SettingsField(info)));
    }
    uint32_t number;
    // Copies the raw 32 bits, so signed and unsigned fields share this path.
    std::memcpy(&number, SettingsField(info), sizeof number);
    return StoreSetDword(key, info.name, number);
}

void SettingsCheckRange(const SettingsInfo& info) {
    // The widened value keeps unsigned fields honest: a stored change time of 0xFFFFFFFF compares
    // as 4294967295, exceeds 3600 and becomes 20, where a signed read would see -1.
    const int64_t number = SettingsNumberGet(&settingsModule.record, info);
    if (number < info.low || number > info.high)
        SettingsNumberSet(&settingsModule.record, info, info.replacement);
}

// The install folder (empty or ending in the separator) followed by a default text,
// whose '/' stand for the separator; a path that would not fit is cut, never overrun.
void SettingsDefaultPath(char* out, const char* relative) {
    size_t used = 0;
    // An empty default stays empty instead of becoming the bare install folder, which would read
    // as a path.
    if (relative[0] != '\0') {
        for (const char* c = InstallFolderGet(); *c && used < kSettingsTextSize - 1; ++c)
            out[used++] = *c;
    }
    for (const char* c = relative; *c && used < kSettingsTextSize - 1; ++c)
        out[used++] = *c == '/' ? kPathSep : *c;
    out[used] = '\0';
}

bool SettingsOpenKey(unsigned rights, StoreKey** key) {
    if (StoreOpen(StoreMachine, kSettingsKey, rights, key)) return true;
    return StoreCreate(StoreMachine, kSettingsKey, key);
}

}  // namespace

int64_t SettingsNumberGet(const Settings* settings, const SettingsInfo& info) {
    const char* field = reinterpret_cast<const char*>(settings) + info.offset;
    if (info.isUnsigned) {
        uint32_t u;
        std::memcpy(&u, field, sizeof u);
        return u;
    }
    int32_t i;
    std::memcpy(&i, field, sizeof i);
    return i;
}

void SettingsNumberSet(Settings* settings, const SettingsInfo& info, int64_t value) {
    // Conversion is modulo 2^32, so -1 is stored as 0xFFFFFFFF and SettingsNumberGet returns -1 or
    // 4294967295 depending on isUnsigned.
    const uint32_t bits = static_cast<uint32_t>(value);
    std::memcpy(reinterpret_cast<char*>(settings) + info.offset, &bits, sizeof bits);
}

char* SettingsTextField(Settings* settings, const SettingsInfo& info) {
    return reinterpret_cast<char*>(settings) + info.offset;
}

const char* SettingsTextField(const Settings* settings, const SettingsInfo& info) {
    return reinterpret_cast<const char*>(settings) + info.offset;
}

Settings* SettingsGet() { return &settingsModule.record; }

void SettingsSetDefaults() {
    Settings* s = &settingsModule.record;
    std::memset(s, 0, sizeof *s);
    for (const SettingsInfo& info : kSettingsTable) {
        if (info.kind == SettingsText) {
            SettingsDefaultPath(SettingsTextField(s, info), info.defaultText);
        } else {
            SettingsNumberSet(s, info, info.defaultValue);
        }
    }
}

bool SettingsLoad() {
    StoreKey* key = nullptr;
    if (!SettingsOpenKey(StoreRightQuery | StoreRightSet, &key)) return false;
    for (const SettingsInfo& info : kSettingsTable) {
        const bool text = info.kind == SettingsText;
        // Read into a scratch buffer first so that a failed query cannot leave a
        // half-written field behind, then copy over the field what the store delivered.
        char buffer[kSettingsTextSize];
        uint32_t capacity = text ? kSettingsTextSize : 4;
        uint32_t size = capacity;
        void* field = SettingsField(info);
        std::memcpy(buffer, field, capacity);
        if (StoreQuery(key, info.name, buffer, &size)) {
            // Bounds the copy below to the field, whatever size the query reported.
            if (size > capacity) size = capacity;
            std::memcpy(field, buffer, size);
            if (text) {
                // A stored text need not carry its terminator.
                char* chars = static_cast<char*>(field);
                // With 12 bytes delivered the zero goes to index 12; with a full 260 it replaces
                // the last byte, at index 259.
                chars[size < capacity ? size : capacity - 1] = '\0';
            }
        } else if (!SettingsWrite(key, info)) {
            // Fields handled before this point keep their loaded values; the later ones stay as
            // they were before the call.
            StoreClose(key);
            return false;
        }
        // Corrects the record only: the store keeps the out-of-range number until a save
        // overwrites it.
        if (!text) SettingsCheckRange(info);
    }
    StoreClose(key);
    return true;
}

bool SettingsSave() {
    StoreKey* key = nullptr;
    if (!SettingsOpenKey(StoreRightSet, &key)) return false;
    for (int index : kSettingsSaveOrder.index) {
        // A failure here leaves the values already written in the store; nothing is rolled back.
        if (!SettingsWrite(key, kSettingsTable[index])) {
            StoreClose(key);
            return false;
        }
    }
    StoreClose(key);
    return true;
}
