// AppSettings: the settings of saver/SettingsTable.h by their stored names, for `--set`
// and `--config`.
//
// A setting is named as stored ("Flag Scale"), compared without regard to ASCII case.
// Values: numbers in decimal, texts (the two image paths) as given, at most 259 bytes.
// Two rule sets:
//   run (--set)      every number must lie in its valid range; outside it is an error
//                    that names the range.
//   save (--config)  the configuration dialog's rules: sliders and the change time are
//                    limited to their range (the dialog's scroll bars and edit field),
//                    choices and switches outside their range are an error (the dialog
//                    cannot make them).
// Both refuse an empty "Flag Image" (no flag to show) and an image path, not empty, that
// does not name a file that loads; --set resolves a path as the saver does (the install
// folder first), --config makes a relative one absolute.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Index into kSettingsTable, or -1.
int AppSettingFind(const std::string& name);

// One parsed assignment.
struct AppSettingValue {
    int index;
    int64_t number;
    std::string text;
    std::string note;  // save rules: what the limiting did ("Flag Scale 200 saved as 110")
};

enum AppSettingRules { AppRulesRun, AppRulesSave };

// Parses "Name=value" (no file is looked at). False with a one-line message.
bool AppSettingParse(const std::string& assignment, AppSettingRules rules, AppSettingValue* out,
                     std::string* error);
// Writes the value into the process's Settings record.
void AppSettingApply(const AppSettingValue& value);
// Parses every assignment (run rules) into values; false at the first error.
bool AppSettingParseAll(const std::vector<std::string>& assignments,
                        std::vector<AppSettingValue>* out, std::string* error);
// --set's test of the images named (an empty path passes: no image): each must exist,
// resolved as the saver resolves it, and load. Looks up the install folder. False with
// a one-line message; the run is then refused with exit status 1.
bool AppSettingCheckImages(const std::vector<AppSettingValue>& values, std::string* error);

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
