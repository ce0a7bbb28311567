/*
 * Turns registry text into a StoreDocument and back. StoreTextRead takes the encoding from the
 * leading mark, brings UTF-16 to UTF-8 and lets StoreParse sort the lines into the key's values
 * and the kept text of other sections. StoreTextWrite goes the other way: StoreTextFormat writes
 * the values, the kept text follows them, and the whole is encoded as the document says. Both
 * directions rest on the StoreValues list, where names match in any ASCII case. Lists are released
 * with StoreValuesFree, documents with StoreDocumentFree, and returned blocks with MemFree.
 */
#include "PLINT/src/posix/StoreText.h"

#include <cstdio>
#include <cstring>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Report.h"

// Changes A to Z alone, whatever the locale, so bytes of 0x80 and above compare exactly.
static char StoreLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The first name is counted and need not be terminated, so a piece of a line can be compared in
// place; the second must be terminated.
static bool StoreSameName(const char* a, size_t lengthA, const char* b) {
    size_t lengthB = std::strlen(b);
    if (lengthA != lengthB) return false;
    for (size_t i = 0; i < lengthA; ++i)
        if (StoreLower(a[i]) != StoreLower(b[i])) return false;
    return true;
}

// The result points into the list's block. A later StoreValuesPut may move that block when it
// grows, so the pointer must not be kept across one.
StoreValue* StoreValuesFind(StoreValues* values, const char* name) {
    if (!values || !name) return nullptr;
    size_t length = std::strlen(name);
    for (size_t i = 0; i < values->count; ++i)
        if (StoreSameName(name, length, values->items[i].name)) return &values->items[i];
    return nullptr;
}

// Replaces the value of that name or appends a new one. All checks and the growth come before the
// first change to an entry, so a false return leaves the stored values as they were.
bool StoreValuesPut(StoreValues* values, const char* name, StoreType type, const void* data,
                    uint32_t size) {
    if (!values || !name || (!data && size)) return false;
    size_t nameLength = std::strlen(name);
    if (nameLength > kStoreNameMax || size > kStoreDataMax) return false;
    if (type == StoreTypeDword && size != 4) return false;
    // A string is stored with its terminator, "ab" as 3 bytes. StoreTextFormat relies on this when
    // it writes size - 1 bytes.
    if (type == StoreTypeString && (size == 0 || static_cast<const uint8_t*>(data)[size - 1]))
        return false;
    StoreValue* value = StoreValuesFind(values, name);
    if (!value) {
        if (values->count == values->capacity) {
            size_t grown = values->capacity ? values->capacity * 2 : 16;
            if (grown > SIZE_MAX / sizeof(StoreValue)) return false;
            // The result goes to a local first: if it is null, the list still has its old block
            // and can be used and freed.
            void* items = MemRealloc(values->items, grown * sizeof(StoreValue));
            if (!items) {
                ReportWarning("Out of Memory!");
                return false;
            }
            values->items = static_cast<StoreValue*>(items);
            values->capacity = grown;
        }
        // The name is copied for a new entry only; a value set again under another case keeps its
        // first spelling.
        value = &values->items[values->count++];
        std::memcpy(value->name, name, nameLength + 1);
    }
    value->type = type;
    value->size = size;
    if (size) std::memcpy(value->data, data, size);
    return true;
}

// Leaves an empty list, which can be filled again.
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
            // n can equal max here, so out needs room for max + 1 bytes.
            out[n] = '\0';
            *length = n;
            return true;
        }
        if (c == '\\') {
            if (line->at >= line->end) return false;
            c = *line->at++;
            // No other escapes exist in this text: "\n" written as a backslash and a letter makes
            // the whole line malformed.
            if (c != '\\' && c != '"') return false;
        } else if (c == '\0' || (static_cast<unsigned char>(c) < 0x20 && c != '\t')) {
            return false;
        }
        // Checked after unescaping, so an escaped pair counts as one byte. A text that is too long
        // is refused, not cut.
        if (n >= max) return false;
        out[n++] = c;
    }
    return false;
}

// Takes one to eight hex digits in either case, so "dword:1F" gives 31. The line stops at the
// first character that is no digit, and the caller decides whether anything may follow.
bool StoreLineDword(StoreLine* line, uint32_t* value) {
    static const char kPrefix[] = "dword:";
    size_t prefix = sizeof kPrefix - 1;
    if (static_cast<size_t>(line->end - line->at) < prefix) return false;
    for (size_t i = 0; i < prefix; ++i)
        if (StoreLower(line->at[i]) != kPrefix[i]) return false;
    line->at += prefix;
    uint32_t number = 0;
    int digits = 0;
    // The loop takes up to nine digits so that a ninth is noticed: "dword:123456789" ends with
    // digits at 9 and is refused below, instead of passing as its first eight.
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
    // Reads a character without a bounds check: the line must not be empty, which StoreParse
    // ensures by skipping blank ones. '@' stands for the key's default value, kept under the empty
    // name.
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
        // Room for the text and its terminator, which is why the reader below gets one byte less.
        char text[kStoreDataMax];
        size_t length = 0;
        if (!StoreLineQuoted(&line, text, kStoreDataMax - 1, &length)) return false;
        // Blanks at the line's end were trimmed by StoreParse, so whatever is left after the
        // closing quote makes the line malformed.
        if (line.at != line.end) return false;
        stored =
            StoreValuesPut(values, name, StoreTypeString, text, static_cast<uint32_t>(length + 1));
    } else {
        uint32_t number = 0;
        if (!StoreLineDword(&line, &number) || line.at != line.end) return false;
        // Low byte first on every machine, the order StoreTextFormat puts together again: 31
        // becomes 1F 00 00 00.
        uint8_t bytes[4] = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                            uint8_t(number >> 24)};
        stored = StoreValuesPut(values, name, StoreTypeDword, bytes, 4);
    }
    // Name and data are already within the limits StoreValuesPut checks, so a refusal here means
    // that the list could not grow. A name that occurs twice is no failure: the later line wins.
    if (!stored) *outOfMemory = true;
    return stored;
}

}  // namespace

namespace {

// A growable Mem block of text.
struct StoreBuffer {
    char* data;
    size_t size;
    size_t capacity;
};

// On failure the buffer keeps its old block and size, and its owner still has to free it.
bool StoreBufferAdd(StoreBuffer* buffer, const char* text, size_t length) {
    if (length > SIZE_MAX - buffer->size) return false;
    if (buffer->size + length > buffer->capacity) {
        size_t grown = buffer->capacity ? buffer->capacity : 256;
        // Doubles until the text fits: adding 300 bytes to an empty buffer takes 512. The test
        // against SIZE_MAX / 2 keeps the doubling from wrapping round to a small number.
        while (grown < buffer->size + length) {
            if (grown > SIZE_MAX / 2) return false;
            grown *= 2;
        }
        void* data = MemRealloc(buffer->data, grown);
        if (!data) {
            ReportWarning("Out of Memory!");
            return false;
        }
        buffer->data = static_cast<char*>(data);
        buffer->capacity = grown;
    }
    if (length) std::memcpy(buffer->data + buffer->size, text, length);
    buffer->size += length;
    return true;
}

// StoreTextWrite also uses this length to cut the line off a formatted text, so it must stay the
// same as the start of kStart in StoreTextFormat.
const char kHeader4[] = "REGEDIT4";
const char kHeader5[] = "Windows Registry Editor Version 5.00";

// What a parse saw besides the key's values.
struct StoreParseFacts {
    bool header;    // a header line
    bool version5;  // the first header line was Version 5.00's
    bool content;   // a line that is not blank
};

// The parse behind StoreTextParse and StoreTextRead: others (may be null) takes the
// lines under other headers with CR LF ends. False only when memory ran out.
bool StoreParse(const char* text, size_t size, const char* keyHeader, StoreValues* values,
                StoreBuffer* others, StoreParseFacts* facts) {
    *values = StoreValues{nullptr, 0, 0};
    *facts = StoreParseFacts{false, false, false};
    if (!text) return true;
    const char* end = text + size;
    bool inKey = true;  // values before any header belong to the key
    bool outOfMemory = false;
    for (const char* at = text; at < end && !outOfMemory;) {
        // A line ends at LF, CR LF or a CR alone (files from old Macintosh editors).
        const char* lineEnd = at;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
        // The untrimmed line is kept beside the trimmed one, so lines of other sections are saved
        // with their own indentation.
        const char* raw = at;
        size_t rawLength = size_t(lineEnd - at);
        at = lineEnd;
        // CR LF is passed as one end. Taken as two, it would add a blank line after every line
        // kept in others.
        if (at < end) at += (*at == '\r' && at + 1 < end && at[1] == '\n') ? 2 : 1;
        StoreLine line = {raw, raw + rawLength};
        StoreLineTrim(&line);
        if (line.at == line.end) {
            // Blank lines within the key's own section are dropped, as StoreTextFormat sets its
            // own spacing.
            if (!inKey && others && !StoreBufferAdd(others, "\r\n", 2)) outOfMemory = true;
            continue;
        }
        facts->content = true;
        const size_t length = size_t(line.end - line.at);
        // Header lines go neither to the values nor to others, since StoreTextWrite puts one at
        // the top; kept here, they would pile up with each write.
        if (StoreSameName(line.at, length, kHeader4) || StoreSameName(line.at, length, kHeader5)) {
            if (!facts->header) facts->version5 = StoreSameName(line.at, length, kHeader5);
            facts->header = true;
            continue;
        }
        if (*line.at == '[') {
            // "[-KEY]" deletes a key on import: nothing under it is a value of ours.
            bool header = line.end[-1] == ']' && line.end - line.at >= 2;
            const char* name = line.at + 1;
            // The length without the brackets: "[AB]" is 4 characters, and its name is the 2 after
            // '['. A line with no closing bracket gets 0 and ends the key's section too.
            size_t nameLength = header ? size_t(line.end - line.at - 2) : 0;
            // The header test comes first, so a lone "[" is never read past its end. A null
            // keyHeader accepts the values of every section except deleting ones.
            inKey = header && *name != '-' &&
                    (!keyHeader || (!std::memchr(name, '\0', nameLength) &&
                                    StoreSameName(name, nameLength, keyHeader)));
            // The key's header is not saved, because StoreTextFormat writes it. If it occurs more
            // than once, the values of all its sections are gathered in one list.
            if (inKey) continue;
        }
        if (!inKey) {
            // Header lines of other sections, "[-KEY]" ones included, fall through to here and are
            // kept with the lines under them.
            if (others &&
                (!StoreBufferAdd(others, raw, rawLength) || !StoreBufferAdd(others, "\r\n", 2)))
                outOfMemory = true;
            continue;
        }
        if (*line.at == ';') continue;
        // The result is ignored on purpose: a malformed line is passed over, and only outOfMemory
        // ends the loop.
        StoreLineValue(line, values, &outOfMemory);
    }
    // A partly filled list is not handed out. What others holds is left for the caller to free.
    if (outOfMemory) {
        StoreValuesFree(values);
        return false;
    }
    return true;
}

// UTF-16 (the mark already passed) as UTF-8, into a Mem block; why set when the units
// do not make text.
bool StoreFromUtf16(const uint8_t* bytes, size_t size, bool bigEndian, char** text,
                    size_t* textSize, const char** why, bool* outOfMemory) {
    *text = nullptr;
    *textSize = 0;
    if (size % 2) {
        *why = "an odd number of bytes after a UTF-16 mark";
        return false;
    }
    const size_t units = size / 2;
    if (units > SIZE_MAX / 3) {
        *why = "too large";
        return false;
    }
    // One unit makes at most 3 bytes of UTF-8 (20AC becomes E2 82 AC), and a pair makes 4 from two
    // units, so no write below needs a bounds check. The extra byte keeps the request above zero
    // for an empty text.
    char* out = static_cast<char*>(MemAlloc(units * 3 + 1));
    if (!out) {
        ReportWarning("Out of Memory!");
        *outOfMemory = true;
        return false;
    }
    size_t n = 0;
    for (size_t i = 0; i < units; ++i) {
        auto unit = [&](size_t k) -> uint32_t {
            return bigEndian ? uint32_t(bytes[2 * k]) << 8 | bytes[2 * k + 1]
                             : uint32_t(bytes[2 * k + 1]) << 8 | bytes[2 * k];
        };
        uint32_t c = unit(i);
        // A valid pair is consumed whole further down, so a low surrogate met here has no high one
        // before it.
        if (c >= 0xDC00 && c <= 0xDFFF) {
            MemFree(out);
            *why = "broken UTF-16 (a lone low surrogate)";
            return false;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            // At the end of the text 0 stands in for the missing unit and fails the range test, so
            // nothing is read past the last unit.
            uint32_t low = i + 1 < units ? unit(i + 1) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                MemFree(out);
                *why = "broken UTF-16 (a lone high surrogate)";
                return false;
            }
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out[n++] = char(c);
        } else if (c < 0x800) {
            // E9 gives C3 A9: the top bits 3 go into the lead byte and the low six, 29, into the
            // next.
            out[n++] = char(0xC0 | c >> 6);
            out[n++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = char(0xE0 | c >> 12);
            out[n++] = char(0x80 | (c >> 6 & 0x3F));
            out[n++] = char(0x80 | (c & 0x3F));
        } else {
            out[n++] = char(0xF0 | c >> 18);
            out[n++] = char(0x80 | (c >> 12 & 0x3F));
            out[n++] = char(0x80 | (c >> 6 & 0x3F));
            out[n++] = char(0x80 | (c & 0x3F));
        }
    }
    *text = out;
    *textSize = n;
    return true;
}

// Strict UTF-8 (no overlong forms, no surrogates) as UTF-16 code units; false when the
// text is not UTF-8.
bool StoreToUtf16(const char* text, size_t size, bool bigEndian, uint8_t* out, size_t* outSize) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    size_t n = 0;
    // Writes without a bounds check. Each byte of text yields at most two bytes here, and out must
    // have that much room.
    auto put = [&](uint32_t u) {
        out[n++] = uint8_t(bigEndian ? u >> 8 : u);
        out[n++] = uint8_t(bigEndian ? u : u >> 8);
    };
    for (size_t i = 0; i < size;) {
        uint32_t c = s[i];
        // The number of bytes that follow the lead byte; 9 marks a byte that cannot start a
        // character, such as 80 or FF.
        size_t more = c < 0x80             ? 0
                      : (c & 0xE0) == 0xC0 ? 1
                      : (c & 0xF0) == 0xE0 ? 2
                      : (c & 0xF8) == 0xF0 ? 3
                                           : 9;
        if (more == 9 || more > size - i - 1) return false;
        // Strips the length bits from the lead byte: the mask is 1F, 0F or 07 for one, two or
        // three more bytes.
        if (more) c &= 0x3F >> more;
        for (size_t k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            c = c << 6 | (s[i + k] & 0x3F);
        }
        // The least value that needs each length. C0 80 decodes to 0, below 0x80, and is refused
        // as overlong.
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += more + 1;
        // The reverse of the pairing in StoreFromUtf16: 1F600 less 10000 is F600, which splits
        // into D83D and DE00.
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    *outSize = n;
    return true;
}

}  // namespace

// Reads plain text without looking for an encoding mark or asking for a header line. The list is
// reset, not freed, so one that still owns items must be freed before the call.
bool StoreTextParse(const char* text, size_t size, const char* keyHeader, StoreValues* values) {
    if (!values) return false;
    StoreParseFacts facts;
    return StoreParse(text, size, keyHeader, values, nullptr, &facts);
}

void StoreDocumentFree(StoreDocument* doc) {
    if (!doc) return;
    StoreValuesFree(&doc->values);
    MemFree(doc->others);
    *doc = StoreDocument{{nullptr, 0, 0}, nullptr, 0, StoreEncoding8Bit, false};
}

StoreReadResult StoreTextRead(const uint8_t* bytes, size_t size, const char* keyHeader,
                              StoreDocument* doc, const char** why) {
    static const char* noReason = "";
    // Gives why a place to point to, so the failures below can set it without a test.
    if (!why) why = &noReason;
    *doc = StoreDocument{{nullptr, 0, 0}, nullptr, 0, StoreEncoding8Bit, false};
    if (!bytes) size = 0;
    char* decoded = nullptr;
    const char* text = reinterpret_cast<const char*>(bytes);
    size_t textSize = size;
    if (size >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool big = bytes[0] == 0xFE;
        bool outOfMemory = false;
        // The encoding is not set yet, so a failed conversion leaves the document empty and in its
        // default state.
        if (!StoreFromUtf16(bytes + 2, size - 2, big, &decoded, &textSize, why, &outOfMemory))
            return outOfMemory ? StoreReadNoMemory : StoreReadForeign;
        text = decoded;
        doc->encoding = big ? StoreEncodingUtf16Be : StoreEncodingUtf16Le;
    } else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        // Left in place, the mark would be part of the first line, and the header there would not
        // be recognised.
        text += 3;
        textSize -= 3;
        doc->encoding = StoreEncodingUtf8Bom;
    }
    StoreBuffer others = {nullptr, 0, 0};
    StoreParseFacts facts;
    const bool parsed = StoreParse(text, textSize, keyHeader, &doc->values, &others, &facts);
    // The values and others hold copies by now, so nothing points into the decoded text any more.
    MemFree(decoded);
    if (!parsed) {
        MemFree(others.data);
        doc->encoding = StoreEncoding8Bit;
        return StoreReadNoMemory;
    }
    // An empty or blank file passes as an empty key; one with content but no header line is taken
    // for something else and refused, so that StorePosix does not overwrite it.
    if (facts.content && !facts.header) {
        MemFree(others.data);
        StoreDocumentFree(doc);
        *why = "it has no \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\" line";
        return StoreReadForeign;
    }
    // The document takes over the block, and StoreDocumentFree releases it.
    doc->others = others.data;
    doc->othersSize = others.size;
    doc->version5 = facts.version5;
    return StoreReadDone;
}

// Escaped copy of bytes; returns the new end.
static char* StoreEscape(char* out, const char* text, size_t length) {
    // Writes up to twice length bytes and no terminator; the caller must have the room.
    // StoreLineQuoted undoes it.
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\\' || text[i] == '"') *out++ = '\\';
        *out++ = text[i];
    }
    return out;
}

bool StoreTextFormat(const StoreValues* values, const char* keyHeader, char** text, size_t* size) {
    if (!values || !keyHeader || !text || !size) return false;
    *text = nullptr;
    *size = 0;
    // Every byte of a name or text may double when escaped.
    const size_t perValue = 2 * kStoreNameMax + 2 * kStoreDataMax + 32;
    size_t headerLength = std::strlen(keyHeader);
    // Divides instead of multiplying, so the test itself cannot overflow.
    if (values->count > (SIZE_MAX - headerLength - 64) / perValue) return false;
    size_t capacity = values->count * perValue + headerLength + 64;
    // The largest possible size is taken at once, and the writes below go without bounds checks.
    // Anything added to a value's line must fit in the 32 spare bytes of perValue, or that sum
    // must grow.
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
            // Adds 14 characters; the terminator that snprintf writes after them is overwritten by
            // the line's CR.
            out += std::snprintf(out, 16, "dword:%08x", number);
        } else {
            *out++ = '"';
            // Leaves out the stored terminator. StoreValuesPut refuses a string of size 0, so the
            // subtraction cannot wrap.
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

bool StoreTextWrite(const StoreDocument* doc, const char* keyHeader, uint8_t** bytes, size_t* size,
                    const char** why) {
    static const char* noReason = "";
    // The caller's why is set for text that cannot be encoded and left alone when memory runs out;
    // StoreWrite tells the two apart by testing it for null.
    if (!why) why = &noReason;
    if (!doc || !bytes || !size) return false;
    *bytes = nullptr;
    *size = 0;
    char* text = nullptr;
    size_t textSize = 0;
    if (!StoreTextFormat(&doc->values, keyHeader, &text, &textSize)) return false;
    // The formatted text opens with REGEDIT4's line; a Version 5.00 file keeps its own.
    const size_t skip = doc->version5 ? sizeof kHeader4 - 1 : 0;
    const char* header = doc->version5 ? kHeader5 : "";
    const size_t headerSize = std::strlen(header);
    const size_t bodySize = textSize - skip;
    // Keeps whole below a quarter of SIZE_MAX, so that twice whole plus the mark cannot wrap.
    if (doc->othersSize > SIZE_MAX / 4 - headerSize - bodySize - 8) {
        MemFree(text);
        return false;
    }
    const size_t whole = headerSize + bodySize + doc->othersSize;
    const bool utf16 =
        doc->encoding == StoreEncodingUtf16Le || doc->encoding == StoreEncodingUtf16Be;
    // UTF-16 takes at most two bytes per UTF-8 byte, plus the mark.
    const size_t capacity = (utf16 ? 2 * whole : whole) + 3;
    char* plain = static_cast<char*>(MemAlloc(whole ? whole : 1));
    // Tried only once plain is there, so a null out stands for either failure.
    uint8_t* out = plain ? static_cast<uint8_t*>(MemAlloc(capacity)) : nullptr;
    if (!out) {
        MemFree(plain);
        MemFree(text);
        ReportWarning("Out of Memory!");
        return false;
    }
    std::memcpy(plain, header, headerSize);
    // The key's section goes before all the others, wherever it stood in the file that was read.
    std::memcpy(plain + headerSize, text + skip, bodySize);
    if (doc->othersSize) std::memcpy(plain + headerSize + bodySize, doc->others, doc->othersSize);
    MemFree(text);
    size_t n = 0;
    if (utf16) {
        const bool big = doc->encoding == StoreEncodingUtf16Be;
        out[0] = big ? 0xFE : 0xFF;
        out[1] = big ? 0xFF : 0xFE;
        size_t units = 0;
        // Text that StoreTextRead decoded from UTF-16 passes this check; a value put in since then
        // may not. The units count is in bytes.
        if (!StoreToUtf16(plain, whole, big, out + 2, &units)) {
            MemFree(plain);
            MemFree(out);
            *why = "a text is not UTF-8, which a UTF-16 file cannot hold";
            return false;
        }
        n = 2 + units;
    } else {
        if (doc->encoding == StoreEncodingUtf8Bom) {
            std::memcpy(out, "\xEF\xBB\xBF", 3);
            n = 3;
        }
        // Without UTF-16 the bytes are copied unchecked, so an 8-bit file keeps whatever code page
        // its texts are in.
        std::memcpy(out + n, plain, whole);
        n += whole;
    }
    MemFree(plain);
    *bytes = out;
    *size = n;
    return true;
}
