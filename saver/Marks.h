// Marks: what one row of a picture is known to hold already, so that a frame rewrites
// only the columns that may differ from the value it is about to write (the background
// at the box's place in the frame bitmap, the far depth in the depth buffer).
//
// A row mark is two column intervals, each empty when its left exceeds its right: the
// clean window cleanLeft .. cleanRight holds the value, except the stale part
// staleLeft .. staleRight, which something may have drawn over since. Columns outside
// the window are unknown. The marks may know less than the truth (that costs a copy),
// never more: every column they call clean holds the value.
#pragma once

#include <cstdint>

struct MarksRow {
    int32_t cleanLeft, cleanRight, staleLeft, staleRight;
};
inline constexpr MarksRow kMarksUnknown = {0, -1, 0, -1};

// The columns of from .. to (from <= to) that row does not know to be clean, as at most
// three disjoint intervals, left to right.
struct MarksParts {
    int32_t count;
    int32_t from[3], to[3];
};
MarksParts MarksUnknownParts(const MarksRow& row, int32_t from, int32_t to);
// Columns from .. to (from <= to) now hold the value.
void MarksCleaned(MarksRow* row, int32_t from, int32_t to);
// Columns from .. to (from <= to) may have been drawn over.
void MarksDrawn(MarksRow* row, int32_t from, int32_t to);

// What a host's copy of the frame takes of a shown block of `rows` rows (Host.h):
// take(i, from, to) for each part of block row i, or for columns left .. right of every
// row when there are no parts.
template <class Take>
void MarksEachToTake(const MarksParts* parts, int32_t rows, int32_t left, int32_t right,
                     Take take) {
    for (int32_t i = 0; i < rows; ++i) {
        if (!parts) {
            take(i, left, right);
            continue;
        }
        for (int32_t k = 0; k < parts[i].count; ++k) take(i, parts[i].from[k], parts[i].to[k]);
    }
}
