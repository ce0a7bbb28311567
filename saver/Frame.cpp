// Frame: one composition of the flag over the background and the window's update.
#include "saver/Frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/Rndr.h"
#include "PLINT/src/Mem.h"
#include "saver/Marks.h"

namespace {

constexpr int32_t kRestoreMargin = 40;
constexpr int32_t kExtentMargin = 2;

// The marks of the frame in progress, one row of each kind per row of the box. The
// frame marks hold for the background at (x, y) only; the depth marks for as long as the
// renderer keeps its depth buffer, which the saver's target (the frame) fixes; the host
// marks, where the host's copy of the frame holds the frame's pixels (Host.h), for as
// long as the frame bitmap is the same (each new one comes with FrameMarksPrepare).
struct FrameModule {
    void* block;  // one allocation for the seven arrays below
    int32_t rows;
    MarksRow* frameRows;
    MarksRow* depthRows;
    MarksRow* hostRows;
    MarksParts* hostParts;  // what the host is told to take, per row
    int32_t* drawnLeft;     // per band of rows, the columns the last draw may have written
    int32_t* drawnRight;
    // A background of one colour (black, or a plain desktop) is restored from one row of
    // that colour, box wide, which stays in the caches, instead of from its own rows,
    // megabytes read again each frame: the same bytes. Checked once per background.
    uint8_t* fillRow;
    bool backgroundChecked;
    bool backgroundUniform;
    const Bitmap* frame;
    const Bitmap* background;
    int32_t x, y;
    const Cloth* cloth;  // the cloth whose faces were checked to lie in its grid's cells
    bool cells;
    bool frameUnknown;  // no frame row knows anything (the box has just moved)
};
FrameModule frameModule;

void FrameForgetRows(MarksRow* rows, int32_t count) {
    std::fill(rows, rows + count, kMarksUnknown);
}

// floor(v) for |v| < 2^30 (without a call into the library, which the baseline
// instruction set needs for floor).
int32_t FrameFloor(float v) {
    const int32_t t = static_cast<int32_t>(v);
    return static_cast<float>(t) > v ? t - 1 : t;
}

// True when every face of model is a triangle of the corners of one cell of its columns x
// rows grid of nodes (row by row), as ClothCreate builds a cloth: then the cells' corners
// bound all a draw writes.
bool FrameFacesInCells(const Model* model, int32_t columns, int32_t rows) {
    if (!model || columns < 2 || rows < 2 || model->vertexCount != columns * rows) return false;
    auto inCell = [&](const int32_t* v, int32_t corner) {
        if (corner < 0 || corner % columns == columns - 1 || corner / columns >= rows - 1)
            return false;
        for (int k = 0; k < 3; ++k) {
            const int32_t d = v[k] - corner;
            if (d != 0 && d != 1 && d != columns && d != columns + 1) return false;
        }
        return true;
    };
    for (int32_t i = 0; i < model->faceCount; ++i) {
        // The cell's first corner is the face's lowest node, or the one before it.
        const int32_t* v = model->faces[i].v;
        const int32_t lowest = std::min({v[0], v[1], v[2]});
        if (!inCell(v, lowest) && !inCell(v, lowest - 1)) return false;
    }
    return true;
}

void FrameForgetFrameRows() {
    FrameModule& m = frameModule;
    FrameForgetRows(m.frameRows, m.rows);
    m.frameUnknown = true;
}

void FrameForgetAllRows() {
    FrameModule& m = frameModule;
    if (!m.block) return;
    FrameForgetFrameRows();
    FrameForgetRows(m.depthRows, m.rows);
    FrameForgetRows(m.hostRows, m.rows);
}

// The marks serve only the fast paths: the plain path restores and clears the whole
// rectangle every frame, the reference the fast one is compared with.
bool FrameMarksInUse(const SaverState* s) {
    FrameModule& m = frameModule;
    if (m.cloth != s->cloth) {
        m.cloth = s->cloth;
        m.cells = FrameFacesInCells(s->cloth->model, s->columns, s->rows);
    }
    if (!m.block || m.rows != s->boxSize || !m.cells || CpuGetPath() == kCpuPathPlain) {
        FrameForgetAllRows();
        return false;
    }
    if (m.frame != s->frame || m.background != s->background || m.x != s->x || m.y != s->y) {
        FrameForgetFrameRows();
        if (m.background != s->background) m.backgroundChecked = false;
        m.frame = s->frame;
        m.background = s->background;
        m.x = s->x;
        m.y = s->y;
    }
    return true;
}

// A frame's restore and depth clear of its dirty rectangle, done a range of rows at a
// time just before the faces are drawn there (RndrSetLinePrepare), so that the draw
// finds those rows of the frame and the depth buffer in the caches close to the core.
// Each row is restored and cleared once, before any face writes it, as one BitmapBlit
// and one RndrClearDepth of dirty would leave it, copying and clearing only the parts the
// marks do not know to hold the background (the far depth) already.
struct FramePrepare {
    const SaverState* s;
    Rect dirty;
    BitmapBlitArea area;  // the part of dirty inside both bitmaps
    bool copyWhole;       // the frame marks knew nothing when the frame began
    // Both bitmaps are distinct, 24-bit and have their line tables: a part's row inside
    // area is then copied as it is, without BitmapBlit's checks and clipping again.
    bool direct;
    const uint8_t* fillRow;  // direct, and the background is this row's colour: or null
    int32_t first, last;  // the rows done so far; first > last: none
};

// The background row under frame row r (both count from the bottom).
int32_t FrameBackgroundRow(const SaverState* s, int32_t r) {
    return s->windowHeight - s->y - s->boxSize + r;
}

FramePrepare FramePrepareBegin(const SaverState* s, const Rect& dirty) {
    FramePrepare p = {s, dirty, {}, false, false, nullptr, 0, -1};
    const int32_t dw = dirty.right - dirty.left + 1, dh = dirty.bottom - dirty.top + 1;
    const int32_t sx = s->x + dirty.left, sy = FrameBackgroundRow(s, dirty.top);
    const Bitmap *frame = s->frame, *background = s->background;
    BitmapBlitClip(frame, dirty.left, dirty.top, dw, dh, background, sx, sy, &p.area);
    p.direct = frame != background && frame->depth == 24 && background->depth == 24 &&
               frame->lines && background->lines;
    FrameModule& m = frameModule;
    p.copyWhole = m.frameUnknown;
    if (p.area.w > 0) m.frameUnknown = false;
    if (p.direct && frame->width <= m.rows) {
        if (!m.backgroundChecked) {
            uint8_t colour[3];
            m.backgroundUniform = BitmapUniform(background, colour);
            if (m.backgroundUniform)
                for (int32_t x = 0; x < m.rows; ++x) std::memcpy(m.fillRow + 3 * x, colour, 3);
            m.backgroundChecked = true;
        }
        if (m.backgroundUniform) p.fillRow = m.fillRow;
    }
    return p;
}

// Each row's parts start on other pages of the frame, the background and the depth
// buffer, where the processor's own prefetching starts only after the first misses: the
// rows kFrameAhead on are asked for while this one is copied and cleared (measured live,
// at 4K most of all).
constexpr int32_t kFrameAhead = 2;

// The first two lines of frame row `row` from column `at`, and of the background under
// them unless the restore reads the fill row. Addresses past the first are formed as
// integers: a prefetch of any address is harmless, a pointer beyond a bitmap's bytes is
// not.
void FramePrefetchRow(const FramePrepare& p, int32_t row, int32_t at, int32_t shiftX,
                      int32_t shiftY) {
    const SaverState* s = p.s;
    const uintptr_t frame =
        reinterpret_cast<uintptr_t>(s->frame->lines[row]) + 3 * static_cast<uintptr_t>(at);
    __builtin_prefetch(reinterpret_cast<const void*>(frame));
    __builtin_prefetch(reinterpret_cast<const void*>(frame + 64));
    if (p.fillRow) return;
    const uintptr_t background = reinterpret_cast<uintptr_t>(s->background->lines[row + shiftY]) +
                                 3 * static_cast<uintptr_t>(at + shiftX);
    __builtin_prefetch(reinterpret_cast<const void*>(background));
    __builtin_prefetch(reinterpret_cast<const void*>(background + 64));
}

// Row `row` of the frame, columns a .. b, as the background shows them under it.
void FrameRestoreRun(const FramePrepare& p, int32_t row, int32_t a, int32_t b, int32_t shiftX,
                     int32_t shiftY) {
    const SaverState* s = p.s;
    uint8_t* const to = s->frame->lines[row] + 3 * static_cast<size_t>(a);
    const size_t bytes = 3 * static_cast<size_t>(b - a + 1);
    if (p.fillRow)
        std::memcpy(to, p.fillRow + 3 * static_cast<size_t>(a), bytes);
    else
        std::memcpy(to, s->background->lines[row + shiftY] + 3 * static_cast<size_t>(a + shiftX),
                    bytes);
}

void FramePrepareRows(FramePrepare* p, int32_t first, int32_t last) {
    if (first > last) return;
    const bool none = p->first > p->last;
    p->first = none ? first : std::min(p->first, first);
    p->last = none ? last : std::max(p->last, last);
    FrameModule& m = frameModule;
    const SaverState* s = p->s;
    const BitmapBlitArea& a = p->area;
    const int32_t from = std::max<int64_t>(first, a.dy);
    const int32_t to = std::min<int64_t>(last, a.dy + a.h - 1);
    if (a.w > 0 && from <= to) {
        const int32_t left = static_cast<int32_t>(a.dx),
                      right = static_cast<int32_t>(a.dx + a.w - 1);
        const int32_t shiftX = static_cast<int32_t>(a.sx - a.dx);
        const int32_t shiftY = static_cast<int32_t>(a.sy - a.dy);
        if (p->copyWhole && p->fillRow) {
            for (int32_t row = from; row <= to; ++row)
                FrameRestoreRun(*p, row, left, right, shiftX, shiftY);
        } else if (p->copyWhole) {
            BitmapBlit(s->frame, left, from, right - left + 1, to - from + 1, s->background,
                       left + shiftX, from + shiftY);
        }
        for (int32_t row = from; row <= to; ++row) {
            MarksRow* mark = &m.frameRows[row];
            if (p->copyWhole) {
                MarksDrawn(&m.hostRows[row], left, right);
            } else {
                const MarksParts parts = MarksUnknownParts(*mark, left, right);
                if (p->direct && parts.count && row + kFrameAhead <= to)
                    FramePrefetchRow(*p, row + kFrameAhead, parts.from[0], shiftX, shiftY);
                for (int32_t i = 0; i < parts.count; ++i) {
                    const int32_t a = parts.from[i], b = parts.to[i];
                    if (p->direct)
                        FrameRestoreRun(*p, row, a, b, shiftX, shiftY);
                    else
                        BitmapBlit(s->frame, a, row, b - a + 1, 1, s->background, a + shiftX,
                                   row + shiftY);
                    MarksDrawn(&m.hostRows[row], a, b);
                }
            }
            MarksCleaned(mark, left, right);
        }
    }
    // dirty lies inside the box, which is the depth buffer's size.
    const Rect& d = p->dirty;
    if (d.right < d.left) return;
    const int32_t end = std::min(last, d.bottom);
    for (int32_t row = std::max(first, d.top); row <= end; ++row) {
        MarksRow* mark = &m.depthRows[row];
        const MarksParts parts = MarksUnknownParts(*mark, d.left, d.right);
        if (parts.count && row + kFrameAhead <= end)
            RndrPrefetchDepth(parts.from[0], row + kFrameAhead);
        for (int32_t i = 0; i < parts.count; ++i)
            RndrClearDepth(parts.from[i], row, parts.to[i] - parts.from[i] + 1, 1);
        MarksCleaned(mark, d.left, d.right);
    }
}

void FramePrepareLines(void* context, int32_t first, int32_t last) {
    FramePrepareRows(static_cast<FramePrepare*>(context), first, last);
}

// The rows of dirty that no face reached.
void FramePrepareEnd(FramePrepare* p) {
    const Rect& d = p->dirty;
    if (p->first > p->last) {
        FramePrepareRows(p, d.top, d.bottom);
        return;
    }
    const int32_t first = p->first, last = p->last;
    FramePrepareRows(p, d.top, first - 1);
    FramePrepareRows(p, last + 1, d.bottom);
}

// After a draw of the cloth's model: the columns each band of kFrameBand rows may have
// had written. The renderer fills a face between its corners rounded to the nearest
// pixel, so columns floor(x) .. floor(x) + 1 of a cell's corners bound its faces, and
// likewise rows. A corner far off (or not a number) rounds to what its low bits say:
// then anything may have been written. Bands rather than rows keep this a small part of
// the frame; they widen a row's columns by at most the flag's slope over a band.
constexpr int32_t kFrameBand = 4;

void FrameNoteDrawn(const SaverState* s) {
    FrameModule& m = frameModule;
    const Vec* v = RndrGetViewVertices();
    const int32_t box = m.rows, bands = (box + kFrameBand - 1) / kFrameBand;
    const int32_t columns = s->columns, rows = s->rows;
    constexpr float kFar = 1 << 30;
    bool anywhere = !v || RndrGetInfo().maxViewVertices < columns * rows;
    for (int32_t i = 0; i < columns * rows && !anywhere; ++i)
        anywhere = !(std::fabs(v[i].x) < kFar && std::fabs(v[i].y) < kFar);
    if (anywhere) {
        FrameForgetAllRows();
        return;
    }
    std::fill(m.drawnLeft, m.drawnLeft + bands, box);
    std::fill(m.drawnRight, m.drawnRight + bands, -1);
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c + 1 < columns; ++c) {
            const Vec& a = v[r * columns + c];
            const Vec& b = v[r * columns + c + 1];
            const Vec& d = v[(r + 1) * columns + c];
            const Vec& e = v[(r + 1) * columns + c + 1];
            const int32_t x0 = std::max(0, FrameFloor(std::min({a.x, b.x, d.x, e.x})));
            const int32_t x1 = std::min(box - 1, FrameFloor(std::max({a.x, b.x, d.x, e.x})) + 1);
            const int32_t y0 = std::max(0, FrameFloor(std::min({a.y, b.y, d.y, e.y})));
            const int32_t y1 = std::min(box - 1, FrameFloor(std::max({a.y, b.y, d.y, e.y})) + 1);
            if (x0 > x1 || y0 > y1) continue;
            for (int32_t band = y0 / kFrameBand; band <= y1 / kFrameBand; ++band) {
                m.drawnLeft[band] = std::min(m.drawnLeft[band], x0);
                m.drawnRight[band] = std::max(m.drawnRight[band], x1);
            }
        }
    }
    for (int32_t band = 0; band < bands; ++band) {
        if (m.drawnLeft[band] > m.drawnRight[band]) continue;
        const int32_t last = std::min(box, (band + 1) * kFrameBand);
        for (int32_t y = band * kFrameBand; y < last; ++y) {
            MarksDrawn(&m.frameRows[y], m.drawnLeft[band], m.drawnRight[band]);
            MarksDrawn(&m.depthRows[y], m.drawnLeft[band], m.drawnRight[band]);
            MarksDrawn(&m.hostRows[y], m.drawnLeft[band], m.drawnRight[band]);
        }
    }
}

// What a host keeping a copy of the frame is to take of block (frame columns left ..
// right, rows top .. bottom from the bottom): the parts of each row its marks do not
// know the copy to hold. Once it has taken them (Host.h binds it to), the copy holds the
// whole block, as the marks then say. Null, for the whole block, where block leaves the
// box.
const MarksParts* FrameHostParts(const Rect& block) {
    FrameModule& m = frameModule;
    if (block.left < 0 || block.top < 0 || block.right >= m.rows || block.bottom >= m.rows)
        return nullptr;
    for (int32_t r = block.top; r <= block.bottom; ++r) {
        m.hostParts[r] = MarksUnknownParts(m.hostRows[r], block.left, block.right);
        MarksCleaned(&m.hostRows[r], block.left, block.right);
    }
    return m.hostParts + block.top;
}

// Truncation toward zero, kept inside the 32-bit range: a vertex flung far away (or
// not a number) must not make the conversion undefined.
int32_t FrameTrunc(float v) {
    if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483520.0f) return INT32_MAX - 127;
    return static_cast<int32_t>(v);
}

void FrameClampToBox(Rect* r, int32_t box) {
    if (r->left < 0) r->left = 0;
    if (r->top < 0) r->top = 0;
    if (r->right > box - 1) r->right = box - 1;
    if (r->bottom > box - 1) r->bottom = box - 1;
}

void FrameVisit(Rect* e, const Vec& v) {
    if (static_cast<double>(e->left) > v.x) {
        e->left = FrameTrunc(v.x);
    } else if (static_cast<double>(e->right) < v.x) {
        e->right = FrameTrunc(v.x);
    }
    if (static_cast<double>(e->top) > v.y) {
        e->top = FrameTrunc(v.y);
    } else if (static_cast<double>(e->bottom) < v.y) {
        e->bottom = FrameTrunc(v.y);
    }
}

// The flag's new extent from the projected border nodes only; Rect fields carry
// (minX, minY, maxX, maxY).
Rect FrameMeasure(const SaverState* s) {
    const Vec* v = RndrGetViewVertices();
    const int32_t columns = s->columns, count = s->rows * s->columns;
    // A renderer that could not draw (not initialised, or its vertex array could not
    // grow to the cloth) holds no projection of every node: keep the last extent.
    if (!v || RndrGetInfo().maxViewVertices < count) return s->extent;
    Rect e;
    e.left = e.right = FrameTrunc(v[0].x);
    e.top = e.bottom = FrameTrunc(v[0].y);
    for (int32_t i = 0; i < columns; ++i) FrameVisit(&e, v[i]);
    for (int32_t i = count - columns; i < count; ++i) FrameVisit(&e, v[i]);
    for (int32_t i = 0; i < count; i += columns) FrameVisit(&e, v[i]);
    for (int32_t i = columns - 1; i < count; i += columns) FrameVisit(&e, v[i]);
    e.left -= kExtentMargin;
    e.top -= kExtentMargin;
    e.right += kExtentMargin;
    e.bottom += kExtentMargin;
    FrameClampToBox(&e, s->boxSize);
    return e;
}

void FrameWipe(const SaverState* s, Rect strip) {
    BitmapClipRect(&s->windowBounds, &strip);
    if (strip.right < strip.left || strip.bottom < strip.top) return;
    s->host->copySurface(s->host->context, strip.left, strip.top, strip.right - strip.left + 1,
                         strip.bottom - strip.top + 1);
}

}  // namespace

void FrameMarksPrepare(const SaverState* s) {
    FrameMarksRelease();
    const int32_t rows = s->boxSize;
    if (rows < 1) return;
    const size_t count = static_cast<size_t>(rows);
    void* block =
        MemAlloc(count * (3 * sizeof(MarksRow) + sizeof(MarksParts) + 2 * sizeof(int32_t) + 3));
    if (!block) return;  // every frame then restores and clears its whole rectangle
    FrameModule& m = frameModule;
    m.block = block;
    m.rows = rows;
    m.frameRows = static_cast<MarksRow*>(block);
    m.depthRows = m.frameRows + count;
    m.hostRows = m.depthRows + count;
    m.hostParts = reinterpret_cast<MarksParts*>(m.hostRows + count);
    m.drawnLeft = reinterpret_cast<int32_t*>(m.hostParts + count);
    m.drawnRight = m.drawnLeft + count;
    m.fillRow = reinterpret_cast<uint8_t*>(m.drawnRight + count);
    FrameForgetAllRows();
}

void FrameMarksForget() {
    frameModule.cloth = nullptr;  // a new cloth may come where an old one was
    frameModule.backgroundChecked = false;
    FrameForgetAllRows();
}

void FrameMarksRelease() {
    MemFree(frameModule.block);
    frameModule = FrameModule{};
}

void FrameCompose(SaverState* s) {
    Cloth* cloth = s->cloth;
    const int32_t box = s->boxSize;

    Mat* matrix = &cloth->model->matrix;
    Mat turn;
    *matrix = s->centreMatrix;
    MatConcat(matrix, MatRotateX(&turn, s->angleX));
    MatConcat(matrix, MatRotateY(&turn, s->angleY));
    MatConcat(matrix, MatRotateZ(&turn, s->angleZ));

    Rect dirty = {s->extent.left - kRestoreMargin, s->extent.top - kRestoreMargin,
                  s->extent.right + kRestoreMargin, s->extent.bottom + kRestoreMargin};
    FrameClampToBox(&dirty, box);
    // The plain path restores and clears the whole rectangle before the draw, the reference
    // the fast ones are compared with; they restore and clear each row just before the
    // first face that may write it (FramePrepare), to the same bytes.
    const bool marked = FrameMarksInUse(s);
    if (!marked) {
        const int32_t dw = dirty.right - dirty.left + 1, dh = dirty.bottom - dirty.top + 1;
        BitmapBlit(s->frame, dirty.left, dirty.top, dw, dh, s->background, s->x + dirty.left,
                   FrameBackgroundRow(s, dirty.top));
        ClothStep(cloth, &s->wind, s->stepFactor);
        RndrClearDepth(dirty.left, dirty.top, dw, dh);
        ClothDraw(cloth);
    } else {
        ClothStep(cloth, &s->wind, s->stepFactor);
        FramePrepare prepare = FramePrepareBegin(s, dirty);
        RndrSetLinePrepare(&FramePrepareLines, &prepare);
        const bool drawn = ClothDraw(cloth);
        RndrSetLinePrepare(nullptr, nullptr);
        FramePrepareEnd(&prepare);
        if (drawn) FrameNoteDrawn(s);
    }

    const Rect e = FrameMeasure(s);
    s->extent = e;

    // The source travels as (minX, -maxY, maxX, -minY) so that its edges move with the
    // destination's when the window clips it.
    Rect source = {e.left, -e.bottom, e.right, -e.top};
    Rect dest = {s->x + e.left, s->y + box - 1 - e.bottom, s->x + e.right, s->y + box - 1 - e.top};
    BitmapClipRectPair(&s->windowBounds, &source, &dest);
    if (dest.right >= dest.left && dest.bottom >= dest.top) {
        const Rect block = {source.left, -source.bottom, source.right, -source.top};
        const MarksParts* parts = marked ? FrameHostParts(block) : nullptr;
        s->host->showFrame(s->host->context, dest.left, dest.top, dest.right - dest.left + 1,
                           dest.bottom - dest.top + 1, source.left, -source.bottom, s->frame,
                           parts);
    }

    const Rect p = s->previousRect;
    FrameWipe(s, Rect{p.left, dest.top, dest.left - 1, dest.bottom});
    FrameWipe(s, Rect{dest.right + 1, dest.top, p.right, dest.bottom});
    FrameWipe(s, Rect{p.left, p.top, p.right, dest.top - 1});
    FrameWipe(s, Rect{p.left, dest.bottom + 1, p.right, p.bottom});
    s->previousRect = dest;
}
