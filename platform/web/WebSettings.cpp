// WebSettings: the settings table written out for the page.
#include "platform/web/WebSettings.h"

#include <cstdio>
#include <cstring>

namespace {

struct WebSettingRow {
    const char* name;
    bool text;
    int low, high, def;
    const char* label;
};

const WebSettingRow kWebRows[16] = {
    {"Background State", false, 0, 2, 1, "Background"},
    {"Bitmap File", true, 0, 0, 0, "Bitmap"},
    {"Bitmap Random", false, 0, 1, 0, "Random from here"},
    {"Bitmap Tile", false, 0, 1, 1, "Tile"},
    {"Move State", false, 0, 3, 0, "Movement"},
    {"Spin State", false, 0, 5, 0, "Spin"},
    {"Move Speed", false, 1, 50, 40, "Speed"},
    {"Spin Speed", false, 0, 80, 60, "Speed"},
    {"Flag Image", true, 0, 0, 0, "Flag"},
    {"Flag Random", false, 0, 1, 1, "Random from here"},
    {"Flag Scale", false, 15, 110, 50, "Flag Scale"},
    {"Wind Speed", false, 1, 200, 150, "Speed"},
    {"Wind Gusty", false, 0, 120, 75, "Gusty"},
    {"Wind Random", false, 0, 1, 0, "Random"},
    {"Change", false, 0, 1, 1, "Change every"},
    {"Change Time", false, 4, 3600, 20, "seconds"},
};

struct WebSettingsModule {
    char json[4096];
};
WebSettingsModule webSettings;

}  // namespace

const char* WebSettingsJson() {
    if (webSettings.json[0] != '\0') return webSettings.json;
    size_t used = 0;
    const size_t room = sizeof webSettings.json;
    used += std::snprintf(webSettings.json + used, room - used, "[");
    for (int i = 0; i < 16; ++i) {
        const WebSettingRow& r = kWebRows[i];
        used += std::snprintf(webSettings.json + used, room - used,
                              "%s{\"name\":\"%s\",\"text\":%s,\"low\":%d,\"high\":%d,\"default\":%d,\"label\":\"%s\"}",
                              i ? "," : "", r.name, r.text ? "true" : "false", r.low, r.high, r.def, r.label);
    }
    std::snprintf(webSettings.json + used, room - used, "]");
    return webSettings.json;
}
