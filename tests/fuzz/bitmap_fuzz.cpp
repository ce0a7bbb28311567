// Feeds arbitrary bytes to the BMP decoder, and every picture it accepts through the
// fills and copies, under the address and undefined-behaviour sanitizers. A picture that
// comes back must be a well-formed 24-bit bitmap, and nothing may stay allocated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "MOSAR/src/Bitmap.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Report.h"

namespace {

void Quiet(const char*) {}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bitmap_fuzz: %s\n", what);
    std::abort();
}

void CheckWellFormed(const Bitmap* b) {
    if (b->depth != 24 || b->palette || !b->bits || !b->lines) Fail("not a 24-bit bitmap");
    if (b->width <= 0 || b->height <= 0) Fail("empty bitmap accepted");
    if (b->pitch != ((3 * static_cast<int64_t>(b->width) + 3) & ~int64_t{3})) Fail("bad pitch");
    if (b->bitsSize != static_cast<int64_t>(b->pitch) * b->height) Fail("bad size");
    for (int32_t y = 0; y < b->height; ++y)
        if (b->lines[y] != b->bits + static_cast<size_t>(y) * b->pitch) Fail("bad line table");
}

int32_t Signed(const uint8_t* data, size_t size, size_t at) {
    return at < size ? static_cast<int8_t>(data[at]) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReportSetSink(Quiet);
    ReportSetPopups(false);
    const long live = MemLiveCount();

    Bitmap* b = BitmapDecode(data, size, "fuzz.bmp");
    if (b) {
        CheckWellFormed(b);
        // Copies in both directions at offsets taken from the input, so clipping on
        // every side is reached; the sanitizers see any byte outside a row.
        Bitmap* frame = BitmapCreate(7, 5, 24);
        if (!frame) Fail("no frame");
        BitmapFill(frame, nullptr);
        const int32_t dx = Signed(data, size, 0), dy = Signed(data, size, 1);
        const int32_t w = Signed(data, size, 2), h = Signed(data, size, 3);
        BitmapBlit(frame, dx, dy, w, h, b, Signed(data, size, 4), Signed(data, size, 5));
        BitmapBlit(b, dx, dy, w, h, frame, Signed(data, size, 4), Signed(data, size, 5));
        BitmapBlit(b, dx, dy, w, h, b, Signed(data, size, 5), Signed(data, size, 4));
        BitmapStretchBlit(frame, dx, dy, w, h, b, 0, 0, b->width, b->height);
        BitmapStretchBlit(b, dx, dy, w * 3, h * 3, frame, 1, 1, 5, 3);
        const uint8_t colour[3] = {data[0], 1, 2};
        BitmapFill(b, colour);
        BitmapFree(frame);
        BitmapFree(b);
    }
    if (MemLiveCount() != live) Fail("allocation left behind");
    return 0;
}
