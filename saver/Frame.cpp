// Frame: one composition of the flag over the background and the window's update.
#include "saver/Frame.h"

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Rndr.h"

namespace {

constexpr int32_t kRestoreMargin = 40;
constexpr int32_t kExtentMargin = 2;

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

void FrameCompose(SaverState* s) {
    Cloth* cloth = s->cloth;
    const int32_t box = s->boxSize, H = s->windowHeight;

    Mat* matrix = &cloth->model->matrix;
    Mat turn;
    *matrix = s->centreMatrix;
    MatConcat(matrix, MatRotateX(&turn, s->angleX));
    MatConcat(matrix, MatRotateY(&turn, s->angleY));
    MatConcat(matrix, MatRotateZ(&turn, s->angleZ));

    Rect dirty = {s->extent.left - kRestoreMargin, s->extent.top - kRestoreMargin,
                  s->extent.right + kRestoreMargin, s->extent.bottom + kRestoreMargin};
    FrameClampToBox(&dirty, box);
    const int32_t dw = dirty.right - dirty.left + 1, dh = dirty.bottom - dirty.top + 1;
    BitmapBlit(s->frame, dirty.left, dirty.top, dw, dh, s->background, s->x + dirty.left,
               H - s->y - box + dirty.top);

    ClothStep(cloth, &s->wind, s->stepFactor);
    RndrClearDepth(dirty.left, dirty.top, dw, dh);
    ClothDraw(cloth);

    const Rect e = FrameMeasure(s);
    s->extent = e;

    // The source travels as (minX, -maxY, maxX, -minY) so that its edges move with the
    // destination's when the window clips it.
    Rect source = {e.left, -e.bottom, e.right, -e.top};
    Rect dest = {s->x + e.left, s->y + box - 1 - e.bottom, s->x + e.right, s->y + box - 1 - e.top};
    BitmapClipRectPair(&s->windowBounds, &source, &dest);
    if (dest.right >= dest.left && dest.bottom >= dest.top) {
        s->host->showFrame(s->host->context, dest.left, dest.top, dest.right - dest.left + 1,
                           dest.bottom - dest.top + 1, source.left, -source.bottom, s->frame);
    }

    const Rect p = s->previousRect;
    FrameWipe(s, Rect{p.left, dest.top, dest.left - 1, dest.bottom});
    FrameWipe(s, Rect{dest.right + 1, dest.top, p.right, dest.bottom});
    FrameWipe(s, Rect{p.left, p.top, p.right, dest.top - 1});
    FrameWipe(s, Rect{p.left, dest.bottom + 1, p.right, p.bottom});
    s->previousRect = dest;
}
