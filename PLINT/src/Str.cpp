/*
 * Finds a field by stepping over the delimiters before it, then copies it into one shared static
 * buffer that callers must not free.
 */
#include "PLINT/src/Str.h"

#include <cstring>

#include "PLINT/src/Path.h"

namespace {

struct StrState {
    char field[kPathMax];
};

StrState str = {{0}};

}  // namespace

const char* StrGetField(unsigned n, const char* text, const char* delimiter) {
    if (!text || !delimiter) return nullptr;
    size_t textLength = std::strlen(text);
    size_t delimiterLength = std::strlen(delimiter);
    if (n == 0 || n > textLength || n > kPathMax || delimiterLength == 0 ||
        delimiterLength > textLength)
        return nullptr;
    // The zeros terminate the copy below and form the empty result, so text must not point into an
    // earlier result.
    std::memset(str.field, 0, sizeof str.field);

    const char* start = text;
    // With "a,,b" and n = 3, two delimiters are skipped and start lands on "b"; n = 2 yields an
    // empty field.
    for (unsigned k = 1; k < n; ++k) {
        const char* next = std::strstr(start, delimiter);
        if (!next) return str.field;  // beyond the last field: empty
        start = next + delimiterLength;
    }
    const char* end = std::strstr(start, delimiter);
    size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    // A field that cannot be held whole is refused, never handed back cut short.
    if (length >= sizeof str.field) return nullptr;
    std::memcpy(str.field, start, length);
    return str.field;
}
