// Marks: what one row of a picture is known to hold already, so that a frame rewrites
// only the columns that may differ from the value it is about to write (the background
// at the box's place in the frame bitmap, the far depth in the depth buffer).
//
// A row mark is two column intervals, each empty when its left exceeds its right: the
// clean window cleanLeft .. cleanRight holds the value, except the stale part
// staleLeft .. staleRight, which something may have drawn over since. Columns outside
// the window are unknown. The marks may know less than the truth (that costs a copy),
// never more: every column they call clean holds the value.
// The functions are inline: a frame asks them of every row it restores, clears and shows.
#pragma once

#include <algorithm>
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
inline MarksParts MarksUnknownParts(const MarksRow& m, int32_t from, int32_t to) {
    MarksParts parts = {};
    auto put = [&parts](int32_t a, int32_t b) {
        parts.from[parts.count] = a;
        parts.to[parts.count] = b;
        ++parts.count;
    };
    if (m.cleanLeft > m.cleanRight) {
        put(from, to);
        return parts;
    }
    if (from < m.cleanLeft) put(from, std::min(to, m.cleanLeft - 1));
    const int32_t a = std::max({from, m.staleLeft, m.cleanLeft});
    const int32_t b = std::min({to, m.staleRight, m.cleanRight});
    if (a <= b) put(a, b);
    if (to > m.cleanRight) put(std::max(from, m.cleanRight + 1), to);
    return parts;
}

// Columns from .. to (from <= to) now hold the value.
inline void MarksCleaned(MarksRow* m, int32_t from, int32_t to) {
    // A window that would not join the old one replaces it: one interval cannot hold both.
    if (m->cleanLeft > m->cleanRight || to < m->cleanLeft - 1 || from > m->cleanRight + 1) {
        *m = MarksRow{from, to, 0, -1};
        return;
    }
    m->cleanLeft = std::min(m->cleanLeft, from);
    m->cleanRight = std::max(m->cleanRight, to);
    if (m->staleLeft > m->staleRight) return;
    if (from <= m->staleLeft && to >= m->staleRight) {
        m->staleLeft = 0;
        m->staleRight = -1;
    } else if (from <= m->staleLeft && to >= m->staleLeft) {
        m->staleLeft = to + 1;
    } else if (from <= m->staleRight && to >= m->staleRight) {
        m->staleRight = from - 1;
    }  // inside the stale part, or beside it: the stale part stays whole
}

// Columns from .. to (from <= to) may have been drawn over.
inline void MarksDrawn(MarksRow* m, int32_t from, int32_t to) {
    const int32_t a = std::max(from, m->cleanLeft), b = std::min(to, m->cleanRight);
    if (a > b) return;
    if (m->staleLeft > m->staleRight) {
        m->staleLeft = a;
        m->staleRight = b;
    } else {
        m->staleLeft = std::min(m->staleLeft, a);
        m->staleRight = std::max(m->staleRight, b);
    }
    if (m->staleLeft <= m->cleanLeft && m->staleRight >= m->cleanRight) *m = kMarksUnknown;
}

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
