// Marks: per-row knowledge of what a picture holds already.
#include "saver/Marks.h"

#include <algorithm>

MarksParts MarksUnknownParts(const MarksRow& m, int32_t from, int32_t to) {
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

void MarksCleaned(MarksRow* m, int32_t from, int32_t to) {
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

void MarksDrawn(MarksRow* m, int32_t from, int32_t to) {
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
