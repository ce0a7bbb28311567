// Str: text helpers.
#pragma once

// Field n (from 1) of text divided at delimiter, in a static 260-byte buffer overwritten
// by each call; null when n is 0, n > strlen(text), n > 260, the delimiter is empty or
// longer than the text.
const char* StrGetField(unsigned n, const char* text, const char* delimiter);
