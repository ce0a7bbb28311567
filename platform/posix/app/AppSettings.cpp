// AppSettings: settings by name for the command line, and the --config commands.
#include "platform/posix/app/AppSettings.h"

#include <strings.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cloth.h"
#include "PLINT/src/Files.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Report.h"
#include "platform/posix/app/AppOptions.h"
#include "saver/Settings.h"

namespace {

struct AppSettingField {
    AppSettingInfo info;
    size_t offset;
};

#define APP_FIELD(name, field, kind, low, high, meaning) \
    { {name, kind, low, high, meaning}, offsetof(Settings, field) }

const AppSettingField kFields[16] = {
    APP_FIELD("Background State", backgroundState, AppSettingChoice, 0, 2, "0 None (black), 1 Desktop, 2 Bitmap"),
    APP_FIELD("Bitmap File", bitmapFile, AppSettingText, 0, 0, "background picture (.bmp, .png, .jpg); empty: none"),
    APP_FIELD("Bitmap Random", bitmapRandom, AppSettingSwitch, 0, 1, "1: background image at random from its folder"),
    APP_FIELD("Bitmap Tile", bitmapTile, AppSettingSwitch, 0, 1, "1: tiled, 0: centred"),
    APP_FIELD("Move State", moveState, AppSettingChoice, 0, 3, "0 None, 1 Reflect, 2 Wander, 3 Random"),
    APP_FIELD("Spin State", spinState, AppSettingChoice, 0, 5, "0 None, 1 X, 2 Y, 3 Z, 4 Tumble, 5 Random"),
    APP_FIELD("Move Speed", moveSpeed, AppSettingSlider, 1, 50, "travel speed, 1 fastest, 50 slowest"),
    APP_FIELD("Spin Speed", spinSpeed, AppSettingSlider, 0, 80, "spin speed, 0 fastest, 80 no spin"),
    APP_FIELD("Flag Image", flagImage, AppSettingText, 0, 0, "flag picture (.bmp, .png, .jpg)"),
    APP_FIELD("Flag Random", flagRandom, AppSettingSwitch, 0, 1, "1: flag image at random from its folder"),
    APP_FIELD("Flag Scale", flagScale, AppSettingSlider, 15, 110, "flag size in percent of the window width"),
    APP_FIELD("Wind Speed", windSpeed, AppSettingSlider, 1, 200, "wind strength"),
    APP_FIELD("Wind Gusty", windGusty, AppSettingSlider, 0, 120, "gustiness"),
    APP_FIELD("Wind Random", windRandom, AppSettingSwitch, 0, 1, "1: wind drawn at random below the values above"),
    APP_FIELD("Change", change, AppSettingSwitch, 0, 1, "1: new random choices every Change Time seconds"),
    APP_FIELD("Change Time", changeTime, AppSettingTime, 4, 3600, "seconds between changes"),
};

const AppSettingInfo kInfos[16] = {
    kFields[0].info,  kFields[1].info,  kFields[2].info,  kFields[3].info,
    kFields[4].info,  kFields[5].info,  kFields[6].info,  kFields[7].info,
    kFields[8].info,  kFields[9].info,  kFields[10].info, kFields[11].info,
    kFields[12].info, kFields[13].info, kFields[14].info, kFields[15].info,
};

void* AppFieldOf(int index) {
    return reinterpret_cast<char*>(SettingsGet()) + kFields[index].offset;
}

std::string AppTrim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::string AppRangeText(const AppSettingInfo& info) {
    return std::to_string(info.low) + " to " + std::to_string(info.high);
}

// Where the engine's own reports go while a setting is checked: they would repeat the
// one-line error in the engine's words.
void AppQuietSink(const char*) {}

// The configuration dialog's test for a flag image: a cloth can be made from it. On
// failure *why says what was wrong with the picture.
bool AppImageLoads(const std::string& path, std::string* why) {
    ReportSetSink(AppQuietSink);
    Cloth* cloth = ClothCreate(12, 12, path.c_str());
    ReportSetSink(nullptr);
    const bool ok = cloth != nullptr;
    ClothFree(cloth);
    *why = BitmapFailure();
    if (why->empty()) *why = "not enough memory";
    return ok;
}

}  // namespace

const AppSettingInfo* AppSettingTable(int* count) {
    *count = 16;
    return kInfos;
}

int AppSettingFind(const std::string& name) {
    for (int i = 0; i < 16; ++i) {
        if (strcasecmp(name.c_str(), kInfos[i].name) == 0) return i;
    }
    return -1;
}

bool AppSettingParse(const std::string& assignment, AppSettingRules rules, AppSettingValue* out,
                     std::string* error) {
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        *error = "a setting is given as \"Name=value\", not '" + assignment + "'";
        return false;
    }
    const std::string name = AppTrim(assignment.substr(0, eq));
    const int index = AppSettingFind(name);
    if (index < 0) {
        *error = "unknown setting '" + name + "' (wavory --config lists them)";
        return false;
    }
    const AppSettingInfo& info = kInfos[index];
    out->index = index;
    out->number = 0;
    out->text.clear();
    out->note.clear();
    if (info.kind == AppSettingText) {
        out->text = assignment.substr(eq + 1);
        if (out->text.size() >= kSettingsTextSize) {
            *error = std::string("\"") + info.name + "\" is longer than 259 characters";
            return false;
        }
        return true;
    }
    const std::string value = AppTrim(assignment.substr(eq + 1));
    int64_t n;
    if (!AppParseInteger(value.c_str(), &n)) {
        *error = std::string("\"") + info.name + "\" needs a whole number from " + AppRangeText(info) +
                 ", not '" + value + "'";
        return false;
    }
    const bool limited = rules == AppRulesSave &&
                         (info.kind == AppSettingSlider || info.kind == AppSettingTime);
    if (n < info.low || n > info.high) {
        if (!limited) {
            *error = std::string("\"") + info.name + "\" must be from " + AppRangeText(info) + ", not " +
                     std::to_string(n);
            return false;
        }
        const int64_t kept = n < info.low ? info.low : info.high;
        out->note = std::string("\"") + info.name + "\" " + std::to_string(n) + " is outside " +
                    AppRangeText(info) + ": saved as " + std::to_string(kept);
        n = kept;
    }
    out->number = n;
    return true;
}

void AppSettingApply(const AppSettingValue& value) {
    void* field = AppFieldOf(value.index);
    if (kInfos[value.index].kind == AppSettingText) {
        char* text = static_cast<char*>(field);
        const size_t n = value.text.size() < kSettingsTextSize - 1 ? value.text.size() : kSettingsTextSize - 1;
        std::memcpy(text, value.text.data(), n);
        text[n] = '\0';
        return;
    }
    // Every number is a 32-bit field; the change time's is unsigned with the same bits.
    const uint32_t bits = static_cast<uint32_t>(value.number);
    std::memcpy(field, &bits, sizeof bits);
}

bool AppSettingParseAll(const std::vector<std::string>& assignments, std::vector<AppSettingValue>* out,
                        std::string* error) {
    out->clear();
    for (const std::string& a : assignments) {
        AppSettingValue v;
        if (!AppSettingParse(a, AppRulesRun, &v, error)) return false;
        out->push_back(v);
    }
    return true;
}

std::string AppSettingsStorePath() {
    const char* base = std::getenv("XDG_CONFIG_HOME");
    if (base && base[0] == '/') return std::string(base) + "/wavory/Settings.reg";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/wavory/Settings.reg";
    return "";
}

static void AppLoadRecord() {
    InstallFolderLookup("Wavory");
    SettingsSetDefaults();
}

static bool AppLoadStored(FILE* err) {
    AppLoadRecord();
    if (!SettingsLoad()) {
        std::fprintf(err, "wavory: could not read or complete the settings in %s\n",
                     AppSettingsStorePath().c_str());
        return false;
    }
    return true;
}

int AppConfigShow(FILE* out, FILE* err) {
    const std::string path = AppSettingsStorePath();
    if (path.empty()) {
        std::fprintf(err, "wavory: neither XDG_CONFIG_HOME nor HOME names a folder for the settings\n");
        return 1;
    }
    const bool loaded = AppLoadStored(err);
    std::fprintf(out, "Settings file: %s\n", path.c_str());
    for (int i = 0; i < 16; ++i) {
        const AppSettingInfo& info = kInfos[i];
        const void* field = AppFieldOf(i);
        if (info.kind == AppSettingText) {
            std::fprintf(out, "  %-17s= \"%s\"  (%s)\n", info.name, static_cast<const char*>(field), info.meaning);
        } else {
            int64_t n;
            if (info.kind == AppSettingTime) {
                uint32_t u;
                std::memcpy(&u, field, sizeof u);
                n = u;
            } else {
                int32_t s;
                std::memcpy(&s, field, sizeof s);
                n = s;
            }
            std::fprintf(out, "  %-17s= %lld  (%s: %s)\n", info.name, static_cast<long long>(n),
                         AppRangeText(info).c_str(), info.meaning);
        }
    }
    return loaded ? 0 : 1;
}

int AppConfigSave(const std::vector<std::string>& assignments, FILE* out, FILE* err) {
    const std::string path = AppSettingsStorePath();
    if (path.empty()) {
        std::fprintf(err, "wavory: neither XDG_CONFIG_HOME nor HOME names a folder for the settings\n");
        return 1;
    }
    std::vector<AppSettingValue> values;
    for (const std::string& a : assignments) {
        AppSettingValue v;
        std::string error;
        if (!AppSettingParse(a, AppRulesSave, &v, &error)) {
            std::fprintf(err, "wavory: %s\n", error.c_str());
            return 1;
        }
        values.push_back(v);
    }
    // Loading first keeps the values not named, as the dialog does.
    if (!AppLoadStored(err)) return 1;
    for (AppSettingValue& v : values) {
        const AppSettingInfo& info = kInfos[v.index];
        if (info.kind == AppSettingText && !v.text.empty()) {
            // A path saved for a saver started elsewhere must not depend on this folder.
            char resolved[PATH_MAX];
            if (v.text[0] != '/' && realpath(v.text.c_str(), resolved) && std::strlen(resolved) < kSettingsTextSize) {
                v.text = resolved;
            }
            if (!FileExists(v.text.c_str())) {
                std::fprintf(err, "wavory: \"%s\": the file '%s' does not exist\n", info.name, v.text.c_str());
                return 1;
            }
            std::string why;
            if (!AppImageLoads(v.text, &why)) {
                std::fprintf(err, "wavory: \"%s\": '%s' is not an image wavory can load: %s\n",
                             info.name, v.text.c_str(), why.c_str());
                return 1;
            }
        }
        AppSettingApply(v);
        if (!v.note.empty()) std::fprintf(out, "wavory: %s\n", v.note.c_str());
    }
    if (!SettingsSave()) {
        std::fprintf(err, "wavory: failed to write the settings to %s\n", path.c_str());
        return 1;
    }
    std::fprintf(out, "Saved to %s\n", path.c_str());
    return 0;
}
