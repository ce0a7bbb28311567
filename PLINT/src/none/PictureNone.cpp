// Picture where the platform lends no decoder (the browser build, which decodes the
// pictures a user brings in the page and hands the core finished bitmaps): every PNG or
// JPEG file is a kind this build does not read.
#include "PLINT/src/Picture.h"

PictureStatus PictureDecode(const uint8_t*, size_t, int32_t* width, int32_t* height,
                            uint8_t** pixels) {
    *width = *height = 0;
    *pixels = nullptr;
    return PictureUnknown;
}
