// WebSettings: the sixteen settings described for the page's panel, as one JSON text:
// [{"name": registry name, "text": true for the two paths, "low", "high", "default",
//   "label": the dialog's label}, ...] in the store's load order. The text is built once
// and lives for the whole process.
#pragma once

const char* WebSettingsJson();
