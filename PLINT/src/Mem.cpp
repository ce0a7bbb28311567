/*
 * Counts heap calls and live blocks, and can make a chosen call fail. Both allocating functions
 * pass one shared check before touching the heap, so a forced failure leaves existing blocks and
 * the live count unchanged.
 */
#include "PLINT/src/Mem.h"

#include "PLINT/src/Plat.h"

#include <cstdlib>

namespace {

struct MemState {
    long calls;
    long live;
    long failAt;     // absolute call number that fails, 0 for none
    bool failAfter;  // every call from failAt on fails
};

MemState mem = {0, 0, 0, false};

bool MemShouldFail() {
    ++mem.calls;
    if (mem.failAt == 0) return false;
    if (mem.calls == mem.failAt) {
        // A single failure disarms itself; failing onwards keeps the threshold.
        if (!mem.failAfter) mem.failAt = 0;
        return true;
    }
    return mem.failAfter && mem.calls > mem.failAt;
}

}  // namespace

void* MemAlloc(size_t bytes) {
    if (MemShouldFail()) return nullptr;
    // malloc(0) may return null, which callers would take for failure.
    void* block = bytes >= kPlatLargeBlock ? PlatAllocLarge(bytes) : std::malloc(bytes ? bytes : 1);
    if (block) ++mem.live;
    return block;
}

void* MemRealloc(void* block, size_t bytes) {
    if (MemShouldFail()) return nullptr;
    void* grown = std::realloc(block, bytes ? bytes : 1);
    // Resizing an existing block adds none.
    if (grown && !block) ++mem.live;
    return grown;
}

void MemFree(void* block) {
    if (!block) return;
    --mem.live;
    std::free(block);
}

void MemFailAt(long n) {
    // After 5 calls, n = 2 stores 7: call 6 passes, call 7 fails.
    mem.failAt = n > 0 ? mem.calls + n : 0;
    mem.failAfter = false;
}

void MemFailFrom(long n) {
    mem.failAt = n > 0 ? mem.calls + n : 0;
    mem.failAfter = n > 0;
}

long MemCallCount() { return mem.calls; }
long MemLiveCount() { return mem.live; }
