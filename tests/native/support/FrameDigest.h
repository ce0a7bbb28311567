// FrameDigest: the saver's frame bitmap and the renderer's depth buffer after a frame, as
// one number (FNV-1a over their bytes), for tests that compare whole runs frame by frame
// (the native and the Windows build share it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MOSAR/src/Rndr.h"
#include "saver/SaverState.h"

// A new frame bitmap and depth buffer hold whatever the allocator left, and where the
// window clips the box parts of them stay so: two runs compare only after both are
// filled alike. False when the renderer has no depth buffer.
inline bool FrameFillUndefined(SaverState* s) {
    const RndrInfo info = RndrGetInfo();
    if (!info.depthBuffer) return false;
    std::memset(s->frame->bits, 0x5A, s->frame->bitsSize);
    std::memset(const_cast<float*>(info.depthBuffer), 0x5A,
                static_cast<size_t>(s->frame->width) * s->frame->height * sizeof(float));
    return true;
}

inline uint64_t FrameDigest(const SaverState* s) {
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](const void* data, size_t bytes) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    add(s->frame->bits, s->frame->bitsSize);
    const RndrInfo info = RndrGetInfo();
    if (info.depthBuffer)
        add(info.depthBuffer,
            static_cast<size_t>(s->frame->width) * s->frame->height * sizeof(float));
    return h;
}
