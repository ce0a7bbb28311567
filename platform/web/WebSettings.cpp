// WebSettings: the settings table as JSON for the page.
#include "platform/web/WebSettings.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "saver/SettingsTable.h"

namespace {

// Builds the settings table as JSON by appending small pieces to one static buffer; every writer
// here ends in the WebPut that takes a length. Overflow is sticky: after one piece fails to fit,
// later ones are dropped too, so a shorter piece can't land behind a gap. WebSettingsJson drives
// the writers and answers later calls from the finished buffer.
struct WebSettingsModule {
    char json[kWebSettingsJsonSize];
    size_t used;
    bool overflow;
    bool built;
};
WebSettingsModule webSettings;

void WebPut(const char* text, size_t length) {
    // The >= keeps a byte for the terminator: with 16380 bytes used, 4 remain, so a piece of 3
    // fits and one of 4 is refused. Thus used stays below the buffer size and the subtraction
    // can't wrap.
    if (webSettings.overflow || length >= sizeof webSettings.json - webSettings.used) {
        webSettings.overflow = true;
        return;
    }
    std::memcpy(webSettings.json + webSettings.used, text, length);
    webSettings.used += length;
    webSettings.json[webSettings.used] = '\0';
}

void WebPut(const char* text) { WebPut(text, std::strlen(text)); }

void WebPutNumber(int64_t value) {
    // The longest int64_t text has 20 characters, so n is the full length and nothing is cut.
    char number[32];
    const int n = std::snprintf(number, sizeof number, "%" PRId64, value);
    WebPut(number, static_cast<size_t>(n));
}

// A JSON string; the table's texts are plain ASCII, but quotes, backslashes and control
// characters are escaped all the same.
void WebPutString(const char* text) {
    if (!text) {
        WebPut("null");
        return;
    }
    WebPut("\"");
    for (const char* c = text; *c; ++c) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the control
        // character test below.
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u == '"' || u == '\\') {
            const char escaped[2] = {'\\', *c};
            WebPut(escaped, 2);
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            WebPut(escaped, 6);
        } else {
            WebPut(c, 1);
        }
    }
    WebPut("\"");
}

const char* WebControlName(SettingsControl control) {
    switch (control) {
        case SettingsControlPath: return "path";
        case SettingsControlChoice: return "choice";
        case SettingsControlSwitch: return "switch";
        case SettingsControlSlider: return "slider";
        case SettingsControlSeconds: return "seconds";
    }
    return "unknown";
}

}  // namespace

const char* WebSettingsJson() {
    // An overflow is remembered as well, so a failed build isn't tried again.
    if (webSettings.built) return webSettings.overflow ? "" : webSettings.json;
    webSettings.built = true;
    WebPut("[");
    for (int i = 0; i < kSettingsCount; ++i) {
        const SettingsInfo& s = kSettingsTable[i];
        WebPut(i ? ",{\"name\":" : "{\"name\":");
        WebPutString(s.name);
        WebPut(s.kind == SettingsText ? ",\"text\":true,\"control\":"
                                      : ",\"text\":false,\"control\":");
        WebPutString(WebControlName(s.control));
        WebPut(",\"low\":");
        WebPutNumber(s.low);
        WebPut(",\"high\":");
        WebPutNumber(s.high);
        WebPut(",\"default\":");
        WebPutNumber(s.defaultValue);
        WebPut(",\"defaultText\":");
        WebPutString(s.defaultText);
        WebPut(",\"page\":");
        WebPutNumber(s.page);
        WebPut(",\"group\":");
        WebPutString(s.group);
        WebPut(",\"label\":");
        WebPutString(s.label);
        WebPut(",\"choices\":");
        if (s.choices) {
            WebPut("[");
            // Captions are indexed from low: with low 1 and high 3, choices[0] to choices[2] are
            // read.
            for (int64_t v = s.low; v <= s.high; ++v) {
                if (v != s.low) WebPut(",");
                WebPutString(s.choices[v - s.low]);
            }
            WebPut("]");
        } else {
            WebPut("null");
        }
        WebPut(",\"meaning\":");
        WebPutString(s.meaning);
        WebPut("}");
    }
    WebPut("]");
    return webSettings.overflow ? "" : webSettings.json;
}
