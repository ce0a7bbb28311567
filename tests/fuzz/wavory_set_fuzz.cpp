// Fuzzes the "Name=value" parser behind `wavory --set` and `--config`: any text
// parses without a fault under both rule sets; a refusal is one line; an accepted
// value names a setting and lies inside its range (the save rules limit sliders to
// it, never beyond), and written into the record it reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/app/AppSettings.h"
#include "saver/Settings.h"
#include "saver/SettingsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string assignment(reinterpret_cast<const char*>(data), size);
    for (AppSettingRules rules : {AppRulesRun, AppRulesSave}) {
        AppSettingValue value;
        std::string error;
        if (!AppSettingParse(assignment, rules, &value, &error)) {
            if (error.empty()) std::abort();
            if (error.find('\n') != std::string::npos) std::abort();
            continue;
        }
        if (value.index < 0 || value.index >= kSettingsCount) std::abort();
        const SettingsInfo& info = kSettingsTable[value.index];
        AppSettingApply(value);
        if (info.kind == SettingsText) {
            if (value.text.size() >= kSettingsTextSize) std::abort();
            if (info.required && value.text.empty()) std::abort();
            // A NUL typed into a path ends it, as in any C string.
            if (std::strncmp(SettingsTextField(SettingsGet(), info), value.text.c_str(),
                             kSettingsTextSize) != 0)
                std::abort();
        } else {
            if (value.number < info.low || value.number > info.high) std::abort();
            if (SettingsNumberGet(SettingsGet(), info) != value.number) std::abort();
        }
    }
    return 0;
}
