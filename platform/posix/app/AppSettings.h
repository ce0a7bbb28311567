// AppSettings: the sixteen settings by their stored names, for `--set`, `--config` and
// the daemon description.
//
// A setting is named as stored ("Flag Scale"), compared without regard to ASCII case.
// Values: numbers in decimal, texts (the two image paths) as given, at most 259 bytes.
// Two rule sets:
//   run (--set)      every number must lie in its valid range; outside it is an error
//                    that names the range.
//   save (--config)  the configuration dialog's rules: sizes, speeds and the change
//                    time are limited to their range (the dialog's sliders and edit
//                    field), choices and switches outside their range are an error
//                    (the dialog cannot make them), and an image path that is not
//                    empty must name a file that loads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum AppSettingKind {
    AppSettingText,    // an image path
    AppSettingChoice,  // radio buttons: a number from a short list
    AppSettingSwitch,  // a check box: 0 or 1
    AppSettingSlider,  // a scroll bar
    AppSettingTime,    // the change time's edit field (seconds, unsigned)
};

struct AppSettingInfo {
    const char* name;
    AppSettingKind kind;
    int64_t low, high;
    const char* meaning;  // for --config and the daemon description
};

// The sixteen, in load order.
const AppSettingInfo* AppSettingTable(int* count);
// Index into the table, or -1.
int AppSettingFind(const std::string& name);

// One parsed assignment.
struct AppSettingValue {
    int index;
    int64_t number;
    std::string text;
    std::string note;  // save rules: what the limiting did ("Flag Scale 200 saved as 110")
};

enum AppSettingRules { AppRulesRun, AppRulesSave };

// Parses "Name=value". False with a one-line message.
bool AppSettingParse(const std::string& assignment, AppSettingRules rules, AppSettingValue* out,
                     std::string* error);
// Writes the value into the process's Settings record.
void AppSettingApply(const AppSettingValue& value);
// Parses every assignment (run rules) into values; false at the first error.
bool AppSettingParseAll(const std::vector<std::string>& assignments, std::vector<AppSettingValue>* out,
                        std::string* error);

// The settings store's file: $XDG_CONFIG_HOME/wavory/Settings.reg (an absolute
// XDG_CONFIG_HOME only), else $HOME/.config/wavory/Settings.reg. Empty when neither
// is usable.
std::string AppSettingsStorePath();

// --config: looks up the install folder, loads the record as a run would (nothing is
// written: missing values show their defaults) and prints the path and every value
// with its range.
// Returns the exit status.
int AppConfigShow(FILE* out, FILE* err);
// --config "Name=value"...: loads, applies each (save rules; images checked), saves.
int AppConfigSave(const std::vector<std::string>& assignments, FILE* out, FILE* err);
