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
#include "PLINT/src/Path.h"
#include "PLINT/src/Registry.h"
#include "PLINT/src/Report.h"
#include "PLINT/src/posix/StorePosix.h"
#include "platform/posix/app/AppOptions.h"
#include "saver/Settings.h"
#include "saver/SettingsTable.h"

namespace {

// Strips blanks and tabs from both ends and leaves those inside: " Flag Scale " has a = 1 and b =
// 10, so ten characters are kept. Other white space, such as a newline, stays.
std::string AppTrim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    // This return has to come before the substr: with nothing but blanks a is npos, and substr
    // would throw on it. Past this point some character is not blank, so b needs no such test.
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::string AppRangeText(const SettingsInfo& info) {
    return std::to_string(info.low) + " to " + std::to_string(info.high);
}

// Where the engine's own reports go while a setting is checked: they would repeat the
// one-line error in the engine's words.
void AppQuietSink(const char*) {}

// The configuration dialog's test for a flag image: a cloth can be made from it. On
// failure *why says what was wrong with the picture.
bool AppImageLoads(const std::string& path, std::string* why) {
    // The engine has one sink, and this sets it back to null, not to what was there before. Called
    // while an AppReportsOnce lives, it would switch that filter off, so AppRecord and AppLive
    // check their images before they make one.
    ReportSetSink(AppQuietSink);
    // The cloth is only a probe, freed again a few lines down; what counts is whether it could be
    // made.
    Cloth* cloth = ClothCreate(12, 12, path.c_str());
    ReportSetSink(nullptr);
    const bool ok = cloth != nullptr;
    ClothFree(cloth);
    *why = BitmapFailure();
    // With no picture failure recorded, memory is taken as the cause. This also fills *why after a
    // success, so callers read it only when the result is false.
    if (why->empty()) *why = "not enough memory";
    return ok;
}

}  // namespace

// The result indexes kSettingsTable directly, so a caller must rule out -1 first.
int AppSettingFind(const std::string& name) {
    for (int i = 0; i < kSettingsCount; ++i) {
        if (strcasecmp(name.c_str(), kSettingsTable[i].name) == 0) return i;
    }
    return -1;
}

namespace {

// Does the parsing for AppSettingParse. Its messages quote the user's text as typed, so they go
// out only through that wrapper. On failure *out may be partly filled and is not to be used.
bool AppSettingParseQuoting(const std::string& assignment, AppSettingRules rules,
                            AppSettingValue* out, std::string* error) {
    // Only the first '=' separates, so a path may hold more of them: "Flag Image=a=b.bmp" names
    // the file "a=b.bmp".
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
    const SettingsInfo& info = kSettingsTable[index];
    out->index = index;
    // Only one of number and text gets a value below; clearing both and the note keeps a reused
    // *out from carrying over an earlier assignment.
    out->number = 0;
    out->text.clear();
    out->note.clear();
    if (info.kind == SettingsText) {
        // Unlike a number, a text is not trimmed: blanks after the '=' can be part of a file name.
        out->text = assignment.substr(eq + 1);
        // The record's field also holds the terminating NUL, so a text of exactly
        // kSettingsTextSize bytes is already too long. The size counts bytes, so a UTF-8 letter
        // may use up several.
        if (out->text.size() >= kSettingsTextSize) {
            *error = std::string("\"") + info.name + "\" is longer than 259 characters";
            return false;
        }
        if (out->text.empty() && info.required) {
            *error = std::string("\"") + info.name + "\" cannot be empty: wavory needs a " +
                     info.noun + " to show";
            return false;
        }
        return true;
    }
    const std::string value = AppTrim(assignment.substr(eq + 1));
    int64_t n;
    if (!AppParseInteger(value.c_str(), &n)) {
        *error = std::string("\"") + info.name + "\" needs a whole number from " +
                 AppRangeText(info) + ", not '" + value + "'";
        return false;
    }
    const bool limited = rules == AppRulesSave && (info.control == SettingsControlSlider ||
                                                   info.control == SettingsControlSeconds);
    // The test is made on the 64-bit value, before SettingsNumberSet stores it, so a huge input is
    // caught here as it was typed.
    if (n < info.low || n > info.high) {
        if (!limited) {
            *error = std::string("\"") + info.name + "\" must be from " + AppRangeText(info) +
                     ", not " + std::to_string(n);
            return false;
        }
        // The nearer bound is kept: with a high of 110, 200 becomes 110. The note quotes both
        // numbers, so it is built before n is overwritten.
        const int64_t kept = n < info.low ? info.low : info.high;
        out->note = std::string("\"") + info.name + "\" " + std::to_string(n) + " is outside " +
                    AppRangeText(info) + ": saved as " + std::to_string(kept);
        n = kept;
    }
    out->number = n;
    return true;
}

}  // namespace

bool AppSettingParse(const std::string& assignment, AppSettingRules rules, AppSettingValue* out,
                     std::string* error) {
    // Every failure message passes through AppPrintable here, so the branches of the parser need
    // not each do it.
    if (AppSettingParseQuoting(assignment, rules, out, error)) return true;
    *error = AppPrintable(*error);
    return false;
}

// Expects a value from a successful parse, since the index is used unchecked. Only the record in
// memory changes; AppConfigSave calls SettingsSave itself.
void AppSettingApply(const AppSettingValue& value) {
    const SettingsInfo& info = kSettingsTable[value.index];
    if (info.kind == SettingsText) {
        char* text = SettingsTextField(SettingsGet(), info);
        // Cuts at kSettingsTextSize - 1 so that the NUL written at text[n] stays inside the field,
        // whatever length the caller passes.
        const size_t n =
            value.text.size() < kSettingsTextSize - 1 ? value.text.size() : kSettingsTextSize - 1;
        std::memcpy(text, value.text.data(), n);
        text[n] = '\0';
        return;
    }
    SettingsNumberSet(SettingsGet(), info, value.number);
}

bool AppSettingParseAll(const std::vector<std::string>& assignments,
                        std::vector<AppSettingValue>* out, std::string* error) {
    out->clear();
    for (const std::string& a : assignments) {
        AppSettingValue v;
        if (!AppSettingParse(a, AppRulesRun, &v, error)) return false;
        // Repeated names are all kept, in order. They are applied in that order too, so the last
        // one wins.
        out->push_back(v);
    }
    return true;
}

bool AppSettingCheckImages(const std::vector<AppSettingValue>& values, std::string* error) {
    InstallFolderLookup("Wavory");
    for (const AppSettingValue& v : values) {
        const SettingsInfo& info = kSettingsTable[v.index];
        if (info.kind != SettingsText || v.text.empty()) continue;
        const std::string what =
            std::string("cannot load the ") + info.noun + " '" + v.text + "': ";
        // The saver resolves an image name against the install folder first.
        char resolved[kPathMax];
        // A name passes if it resolves or exists as given. The resolved path is only a test: the
        // load below gets the name as typed.
        if (!FileResolve(v.text.c_str(), resolved) && !FileExists(v.text.c_str())) {
            *error = AppPrintable(what + "the file does not exist");
            return false;
        }
        std::string why;
        if (!AppImageLoads(v.text, &why)) {
            *error = AppPrintable(what + "not an image wavory can load: " + why);
            return false;
        }
    }
    return true;
}

std::string AppSettingsStorePath() {
    const char* base = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is passed over, not refused: with "conf" there and HOME
    // "/home/u" the result is /home/u/.config/wavory/Settings.reg.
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
    // Clears what an earlier use of the store left, so that the trouble quoted below belongs to
    // this load.
    StorePosixTroubleClear();
    AppLoadRecord();
    if (!SettingsLoad()) {
        if (StorePosixTrouble()[0]) {
            std::fprintf(err, "wavory: could not read or complete the settings: %s\n",
                         StorePosixTrouble());
        } else {
            std::fprintf(err, "wavory: could not read or complete the settings in %s\n",
                         AppSettingsStorePath().c_str());
        }
        return false;
    }
    return true;
}

int AppConfigShow(FILE* out, FILE* err) {
    const std::string path = AppSettingsStorePath();
    if (path.empty()) {
        std::fprintf(err,
                     "wavory: neither XDG_CONFIG_HOME nor HOME names a folder for the settings\n");
        return 1;
    }
    // A listing shows what a run would use and changes no file.
    StorePosixDryRun(true);
    // A failed load does not end the listing: the record is still printed and only the exit status
    // tells. The dry run is switched off on both outcomes, as AppLoadStored returns either way.
    const bool loaded = AppLoadStored(err);
    StorePosixDryRun(false);
    std::fprintf(out, "Settings file: %s\n", path.c_str());
    for (const SettingsInfo& info : kSettingsTable) {
        if (info.kind == SettingsText) {
            std::fprintf(out, "  %-17s= \"%s\"  (%s)\n", info.name,
                         SettingsTextField(SettingsGet(), info), info.meaning);
        } else {
            const int64_t n = SettingsNumberGet(SettingsGet(), info);
            std::fprintf(out, "  %-17s= %lld  (%s: %s)\n", info.name, static_cast<long long>(n),
                         AppRangeText(info).c_str(), info.meaning);
        }
    }
    return loaded ? 0 : 1;
}

// All or nothing for the named values: every assignment is parsed before the store is loaded, and
// a bad image returns before SettingsSave, so the values already applied to the record are not
// written.
int AppConfigSave(const std::vector<std::string>& assignments, FILE* out, FILE* err) {
    const std::string path = AppSettingsStorePath();
    if (path.empty()) {
        std::fprintf(err,
                     "wavory: neither XDG_CONFIG_HOME nor HOME names a folder for the settings\n");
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
    // Taken by reference because a relative path is rewritten in place before it is checked and
    // applied.
    for (AppSettingValue& v : values) {
        const SettingsInfo& info = kSettingsTable[v.index];
        if (info.kind == SettingsText && !v.text.empty()) {
            // A path saved for a saver started elsewhere must not depend on this folder.
            char resolved[PATH_MAX];
            // The length is tested again because the parser measured only the typed text: a short
            // "flag.bmp" grows by its whole folder, and AppSettingApply would cut an overlong path
            // without a word.
            if (v.text[0] != '/' && realpath(v.text.c_str(), resolved) &&
                std::strlen(resolved) < kSettingsTextSize) {
                v.text = resolved;
            }
            if (!FileExists(v.text.c_str())) {
                std::fprintf(err, "wavory: \"%s\": the file '%s' does not exist\n", info.name,
                             v.text.c_str());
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
