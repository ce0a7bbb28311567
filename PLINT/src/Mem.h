// Mem: the single allocator of the engine and the utilities.
//
// Every heap allocation of MOSAR, PLINT and the saver core goes through these functions,
// so that a test can make any one of them fail (MemFailAt) and check that the failure
// path reports, cleans up and leaves nothing allocated (MemLiveCount).
// Sizes are byte counts; callers check their size arithmetic for overflow before calling.
// MemAlloc takes blocks of kPlatLargeBlock bytes and more from PlatAllocLarge (Plat.h), which
// backs frame-sized buffers with huge pages where it can; all are released by MemFree alike.
#pragma once

#include <cstddef>

// malloc-like; null on failure (or when a test has made this call fail).
void* MemAlloc(size_t bytes);
// realloc-like; on failure the old block stays valid and null is returned.
void* MemRealloc(void* block, size_t bytes);
// Accepts null.
void MemFree(void* block);

// Test hooks. MemFailAt(n): the n-th allocation call from now (1 = the next) fails;
// 0 switches failing off. MemFailFrom(n): that call and every later one fail.
void MemFailAt(long n);
void MemFailFrom(long n);
// Allocation calls (MemAlloc and MemRealloc, failed or not) since the program started.
long MemCallCount();
// Blocks currently allocated and not yet freed.
long MemLiveCount();
