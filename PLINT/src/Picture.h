// Picture: PNG and JPEG decoding through the platform's own decoders, behind one call.
// Linux: libpng and libjpeg-turbo (PLINT/src/posix/PicturePosix.cpp); Windows: the
// Windows Imaging Component through COM (PLINT/src/win32/PictureWin32.cpp); a build
// without a decoder (the browser, which decodes pictures itself) links
// PLINT/src/none/PictureNone.cpp and reads no PNG or JPEG file.
//
// Output: width x height pixels of 4 bytes blue, green, red, alpha (straight, not
// premultiplied), rows top first, 4 x width bytes a row, in one MemAlloc block the caller
// frees. 16-bit channels are reduced to their high byte; palette and grey pictures are
// expanded; a picture without alpha has alpha 255. The picture is as stored: the
// orientation a JPEG's EXIF block asks for is the caller's to apply.
//
// Limits, checked before the pixels are allocated: at most kPictureMaxSide pixels on a
// side and kPictureMaxPixels pixels in all (256 MB of 32-bit pixels).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kPictureMaxSide = 16384;
constexpr int64_t kPictureMaxPixels = int64_t{64} * 1024 * 1024;

enum PictureStatus : int32_t {
    PictureOk,
    PictureUnknown,    // neither PNG nor JPEG, or a kind this decoder does not read
    PictureTruncated,  // the data ends before the picture does
    PictureCorrupt,    // the data is damaged or breaks the format's rules
    PictureTooLarge,   // beyond the limits above
    PictureNoMemory,
};

// Decodes a whole PNG or JPEG file held in memory. On PictureOk *pixels is set and owned
// by the caller; on any other result nothing is allocated and *pixels is null.
PictureStatus PictureDecode(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                            uint8_t** pixels);

// True when width x height is within the limits above.
inline bool PictureSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kPictureMaxSide && height <= kPictureMaxSide &&
           width * height <= kPictureMaxPixels;
}
