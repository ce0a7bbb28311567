// Feeds arbitrary bytes to the picture decoder the loader uses (BMP of every kind, PNG
// through libpng, JPEG through libjpeg-turbo, EXIF orientation, alpha over white) under
// the address and undefined-behaviour sanitizers. A picture that comes back must be a
// well-formed 24-bit bitmap within the limits, a refusal must say why, and nothing of
// the allocator's may stay allocated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "MOSAR/src/Bitmap.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Picture.h"
#include "PLINT/src/Report.h"

namespace {

void Quiet(const char*) {}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "picture_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReportSetSink(Quiet);
    ReportSetPopups(false);
    const long live = MemLiveCount();
    Bitmap* b = BitmapDecodePicture(data, size, "fuzz.picture");
    if (b) {
        if (b->depth != 24 || b->palette || !b->bits || !b->lines) Fail("not a 24-bit bitmap");
        if (b->width <= 0 || b->height <= 0) Fail("empty picture accepted");
        if (b->pitch != ((3 * static_cast<int64_t>(b->width) + 3) & ~int64_t{3})) Fail("bad pitch");
        if (b->bitsSize != static_cast<int64_t>(b->pitch) * b->height) Fail("bad size");
        for (int32_t y = 0; y < b->height; ++y)
            if (b->lines[y] != b->bits + static_cast<size_t>(y) * b->pitch) Fail("bad line table");
        // Every byte is read, so the sanitizers see an undefined one.
        unsigned sum = 0;
        for (int32_t i = 0; i < b->bitsSize; ++i) sum += b->bits[i];
        if (sum == 1u << 31) std::fprintf(stderr, "%u\n", sum);
        if (BitmapFailure()[0] != '\0') Fail("a reason after a success");
        BitmapFree(b);
    } else if (BitmapFailure()[0] == '\0') {
        Fail("refused without a reason");
    }
    if (MemLiveCount() != live) Fail("allocation left behind");
    return 0;
}
