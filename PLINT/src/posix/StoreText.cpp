#include "PLINT/src/posix/StoreText.h"

#include <cstdio>
#include <cstring>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Report.h"

static char StoreLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

static bool StoreSameName(const char* a, size_t lengthA, const char* b) {
    size_t lengthB = std::strlen(b);
    if (lengthA != lengthB) return false;
    for (size_t i = 0; i < lengthA; ++i)
        if (StoreLower(a[i]) != StoreLower(b[i])) return false;
    return true;
}

StoreValue* StoreValuesFind(StoreValues* values, const char* name) {
    if (!values || !name) return nullptr;
    size_t length = std::strlen(name);
    for (size_t i = 0; i < values->count; ++i)
        if (StoreSameName(name, length, values->items[i].name)) return &values->items[i];
    return nullptr;
}

bool StoreValuesPut(StoreValues* values, const char* name, StoreType type, const void* data,
                    uint32_t size) {
    if (!values || !name || (!data && size)) return false;
    size_t nameLength = std::strlen(name);
    if (nameLength > kStoreNameMax || size > kStoreDataMax) return false;
    if (type == StoreTypeDword && size != 4) return false;
    if (type == StoreTypeString && (size == 0 || static_cast<const uint8_t*>(data)[size - 1]))
        return false;
    StoreValue* value = StoreValuesFind(values, name);
    if (!value) {
        if (values->count == values->capacity) {
            size_t grown = values->capacity ? values->capacity * 2 : 16;
            if (grown > SIZE_MAX / sizeof(StoreValue)) return false;
            void* items = MemRealloc(values->items, grown * sizeof(StoreValue));
            if (!items) {
                ReportWarning("Out of Memory!");
                return false;
            }
            values->items = static_cast<StoreValue*>(items);
            values->capacity = grown;
        }
        value = &values->items[values->count++];
        std::memcpy(value->name, name, nameLength + 1);
    }
    value->type = type;
    value->size = size;
    if (size) std::memcpy(value->data, data, size);
    return true;
}

void StoreValuesFree(StoreValues* values) {
    if (!values) return;
    MemFree(values->items);
    *values = StoreValues{nullptr, 0, 0};
}

namespace {

// One line being read: [at, end).
struct StoreLine {
    const char* at;
    const char* end;
};

bool StoreLineSpace(char c) { return c == ' ' || c == '\t'; }

void StoreLineTrim(StoreLine* line) {
    while (line->at < line->end && StoreLineSpace(*line->at)) ++line->at;
    while (line->end > line->at && StoreLineSpace(line->end[-1])) --line->end;
}

// A double-quoted text with \\ and \" escapes, into out (max bytes before the
// terminator). The line moves past the closing quote.
bool StoreLineQuoted(StoreLine* line, char* out, size_t max, size_t* length) {
    if (line->at >= line->end || *line->at != '"') return false;
    ++line->at;
    size_t n = 0;
    while (line->at < line->end) {
        char c = *line->at++;
        if (c == '"') {
            out[n] = '\0';
            *length = n;
            return true;
        }
        if (c == '\\') {
            if (line->at >= line->end) return false;
            c = *line->at++;
            if (c != '\\' && c != '"') return false;
        } else if (c == '\0' || (static_cast<unsigned char>(c) < 0x20 && c != '\t')) {
            return false;
        }
        if (n >= max) return false;
        out[n++] = c;
    }
    return false;
}

bool StoreLineDword(StoreLine* line, uint32_t* value) {
    static const char kPrefix[] = "dword:";
    size_t prefix = sizeof kPrefix - 1;
    if (static_cast<size_t>(line->end - line->at) < prefix) return false;
    for (size_t i = 0; i < prefix; ++i)
        if (StoreLower(line->at[i]) != kPrefix[i]) return false;
    line->at += prefix;
    uint32_t number = 0;
    int digits = 0;
    while (line->at < line->end && digits <= 8) {
        char c = StoreLower(*line->at);
        int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        number = number << 4 | static_cast<uint32_t>(digit);
        ++digits;
        ++line->at;
    }
    if (digits == 0 || digits > 8) return false;
    *value = number;
    return true;
}

// Reads one value line; false (the line passed over) for anything malformed.
bool StoreLineValue(StoreLine line, StoreValues* values, bool* outOfMemory) {
    char name[kStoreNameMax + 1];
    size_t nameLength = 0;
    if (*line.at == '@') {
        name[0] = '\0';
        ++line.at;
    } else if (!StoreLineQuoted(&line, name, kStoreNameMax, &nameLength)) {
        return false;
    }
    if (std::memchr(name, '\0', nameLength)) return false;
    StoreLineTrim(&line);
    if (line.at >= line.end || *line.at != '=') return false;
    ++line.at;
    StoreLineTrim(&line);

    bool stored;
    if (line.at < line.end && *line.at == '"') {
        char text[kStoreDataMax];
        size_t length = 0;
        if (!StoreLineQuoted(&line, text, kStoreDataMax - 1, &length)) return false;
        if (line.at != line.end) return false;
        stored = StoreValuesPut(values, name, StoreTypeString, text,
                                static_cast<uint32_t>(length + 1));
    } else {
        uint32_t number = 0;
        if (!StoreLineDword(&line, &number) || line.at != line.end) return false;
        uint8_t bytes[4] = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                            uint8_t(number >> 24)};
        stored = StoreValuesPut(values, name, StoreTypeDword, bytes, 4);
    }
    if (!stored) *outOfMemory = true;
    return stored;
}

}  // namespace

bool StoreTextParse(const char* text, size_t size, const char* keyHeader, StoreValues* values) {
    if (!values) return false;
    *values = StoreValues{nullptr, 0, 0};
    if (!text) return true;
    const char* end = text + size;
    bool inKey = true;  // values before any header belong to the key
    bool outOfMemory = false;
    for (const char* at = text; at < end && !outOfMemory;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!lineEnd) lineEnd = end;
        StoreLine line = {at, lineEnd};
        at = lineEnd < end ? lineEnd + 1 : end;
        if (line.end > line.at && line.end[-1] == '\r') --line.end;
        StoreLineTrim(&line);
        if (line.at == line.end || *line.at == ';') continue;
        if (*line.at == '[') {
            // "[-KEY]" deletes a key on import: nothing under it is a value of ours.
            bool header = line.end[-1] == ']' && line.end - line.at >= 2;
            const char* name = line.at + 1;
            size_t length = header ? size_t(line.end - line.at - 2) : 0;
            inKey = header && *name != '-' &&
                    (!keyHeader || (!std::memchr(name, '\0', length) &&
                                    StoreSameName(name, length, keyHeader)));
            continue;
        }
        if (!inKey) continue;
        StoreLineValue(line, values, &outOfMemory);
    }
    if (outOfMemory) {
        StoreValuesFree(values);
        return false;
    }
    return true;
}

// Escaped copy of bytes; returns the new end.
static char* StoreEscape(char* out, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\\' || text[i] == '"') *out++ = '\\';
        *out++ = text[i];
    }
    return out;
}

bool StoreTextFormat(const StoreValues* values, const char* keyHeader, char** text,
                     size_t* size) {
    if (!values || !keyHeader || !text || !size) return false;
    *text = nullptr;
    *size = 0;
    // Every byte of a name or text may double when escaped.
    const size_t perValue = 2 * kStoreNameMax + 2 * kStoreDataMax + 32;
    size_t headerLength = std::strlen(keyHeader);
    if (values->count > (SIZE_MAX - headerLength - 64) / perValue) return false;
    size_t capacity = values->count * perValue + headerLength + 64;
    char* buffer = static_cast<char*>(MemAlloc(capacity));
    if (!buffer) {
        ReportWarning("Out of Memory!");
        return false;
    }
    char* out = buffer;
    static const char kStart[] = "REGEDIT4\r\n\r\n[";
    std::memcpy(out, kStart, sizeof kStart - 1);
    out += sizeof kStart - 1;
    std::memcpy(out, keyHeader, headerLength);
    out += headerLength;
    std::memcpy(out, "]\r\n", 3);
    out += 3;
    for (size_t i = 0; i < values->count; ++i) {
        const StoreValue& value = values->items[i];
        if (value.name[0] == '\0') {
            *out++ = '@';
        } else {
            *out++ = '"';
            out = StoreEscape(out, value.name, std::strlen(value.name));
            *out++ = '"';
        }
        *out++ = '=';
        if (value.type == StoreTypeDword) {
            uint32_t number = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 |
                              uint32_t(value.data[2]) << 16 | uint32_t(value.data[3]) << 24;
            out += std::snprintf(out, 16, "dword:%08x", number);
        } else {
            *out++ = '"';
            out = StoreEscape(out, reinterpret_cast<const char*>(value.data), value.size - 1);
            *out++ = '"';
        }
        *out++ = '\r';
        *out++ = '\n';
    }
    *out++ = '\r';
    *out++ = '\n';
    *text = buffer;
    *size = static_cast<size_t>(out - buffer);
    return true;
}
