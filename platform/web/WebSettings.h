// WebSettings: the core's settings table (saver/SettingsTable.h) written out as one JSON
// text for the page, which builds its panel from it:
//   [{"name", "text" (true for the two paths), "control" ("path", "choice", "switch",
//     "slider", "seconds"), "low", "high", "default", "defaultText" (relative to the data
//     folder), "page", "group", "label", "choices" (captions from low, or null),
//     "meaning"}, ...]
// in the table's (load) order. Built once; lives for the whole process. Empty when the
// text would not fit its kWebSettingsJsonSize-byte buffer.
#pragma once

#include <cstddef>

constexpr size_t kWebSettingsJsonSize = 16384;

const char* WebSettingsJson();
