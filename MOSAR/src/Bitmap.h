// Bitmap: the one picture record of the system, Windows bitmap (.bmp) loading, and the
// fills, clipped copies and stretched copies between 24-bit bitmaps.
//
// Layout: `height` rows of `pitch` bytes, row 0 first in memory; a loaded file keeps the
// file's order, so row 0 is the bottom row as displayed. Depth 24: 3 bytes per pixel
// blue, green, red, packed; bytes 3*width .. pitch-1 of a row are padding. Depth 8: one
// palette index per byte; depth 4: two, the left pixel in the high half. pitch is always
// a multiple of 4 (the row size of BMP files and DIBs): 24-bit (3w+3)&~3, 8-bit (w+3)&~3,
// 4-bit ((w+1)/2 + 3)&~3. `lines[i]` = bits + i*pitch. palette: 4-byte entries blue,
// green, red, reserved, present only at depth 4 (16 entries) or 8 (256).
// After BitmapLoad every bitmap is 24-bit. bitsSize always fits a signed 32-bit count.
// Reports name MOSAR/src/Bitmap; allocation failures warn "Out of Memory!".
//
// Pictures (BitmapLoadPicture) are chosen by content, not by name: BMP files of 4, 8 and
// 24 bits with bottom-up rows go to the BMP reader below, unchanged; 1-, 16- and 32-bit
// BMP files, bit-field masks (with alpha), RLE4/RLE8 and top-down rows to this module's
// own second BMP reader; PNG and JPEG to the platform's decoders (PLINT/src/Picture.h).
// Alpha is laid over white; a JPEG's EXIF orientation is applied. Only a regular file is
// opened (not a folder, a FIFO or a device), and what its header claims is checked
// against the file's size before the rest is read. Limits of all but the 4-, 8- and
// 24-bit BMP files (which keep the BMP reader's 32-bit byte count): at most 16384 pixels
// on a side and 64 megapixels (256 MB as 32-bit pixels); PNG and JPEG files of 1 GB.
#pragma once

#include <cstddef>
#include <cstdint>

struct Bitmap {
    uint8_t* palette;
    uint8_t* bits;
    int32_t bitsSize;
    uint8_t** lines;
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t depth;
};

// Four signed edges in the platform's RECT order. The saver uses inclusive edges.
struct Rect {
    int32_t left, top, right, bottom;
};

// Width and height may be 0; depth must be 8 or 24. Pixel contents are undefined.
Bitmap* BitmapCreate(int32_t width, int32_t height, int32_t depth);
// Accepts null.
void BitmapFree(Bitmap* bitmap);
// Reads a 4-, 8- or 24-bit uncompressed BMP file, resolved with FileResolve (install
// folder first, then the name as given), and returns it converted to 24 bits.
Bitmap* BitmapLoad(const char* fileName);
// Decodes the bytes of a BMP file already in memory; `path` only fills the messages.
// BitmapLoad reads the file and hands its bytes here; tests and the fuzzer call it.
Bitmap* BitmapDecode(const uint8_t* data, size_t size, const char* path);
// The one loader of pictures for flags, backgrounds and textures: BMP, PNG or JPEG by
// content, resolved as BitmapLoad resolves, returned 24-bit, bottom row first.
Bitmap* BitmapLoadPicture(const char* fileName);
// BitmapLoadPicture's decoding of bytes already in memory; the fuzzer calls it.
Bitmap* BitmapDecodePicture(const uint8_t* data, size_t size, const char* path);
// Why the last load or decode returned null, in a few words for a user ("truncated",
// "no such file", "too large (...)"); empty after a success.
const char* BitmapFailure();

bool BitmapConvert8To24(Bitmap* bitmap);
bool BitmapConvert4To24(Bitmap* bitmap);

// Colour: 3 bytes blue, green, red, or null. Null or black clears all bitsSize bytes.
void BitmapFill(Bitmap* bitmap, const uint8_t* colour);
// True when bitmap is 24-bit, has pixels and every one of them has the same three bytes,
// which go to colour (blue, green, red). Reads no padding; reports nothing.
bool BitmapUniform(const Bitmap* bitmap, uint8_t colour[3]);
// The part of BitmapBlit's copy that lies inside both bitmaps: w x h pixels from (sx, sy)
// of src to (dx, dy) of dst; w and h are 0 when nothing is left. False when the copy
// lies wholly outside before clipping (BitmapBlit then checks nothing more). Reads the
// bitmaps' sizes only.
struct BitmapBlitArea {
    int64_t dx, dy, w, h, sx, sy;
};
bool BitmapBlitClip(const Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h,
                    const Bitmap* src, int32_t sx, int32_t sy, BitmapBlitArea* area);
// Copies w x h pixels from (sx, sy) of src to (dx, dy) of dst, clipped on both sides.
bool BitmapBlit(Bitmap* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, const Bitmap* src,
                int32_t sx, int32_t sy);
// Nearest-lower sampling of src's (sx, sy, sw, sh) into dst's (dx, dy, dw, dh).
bool BitmapStretchBlit(Bitmap* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                       const Bitmap* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh);
// The whole of src into the whole of dst (both 24-bit), as a colour-on-colour shrink of
// the screen: counting rows from the top, dst pixel (x, y) takes src pixel
// (x * src width / dst width, y * src height / dst height), rows and columns dropped,
// never blended. False (nothing drawn) for a bitmap missing, empty or not 24-bit.
bool BitmapShrinkBlit(Bitmap* dst, const Bitmap* src);
void BitmapClipRect(const Rect* bounds, Rect* rect);
// One axis of a copy between two areas: the span of length from *start is clipped to
// 0 .. limit, and *paired (its start on the other side) moves with its near edge. Wide
// arithmetic, so that edges near the 32-bit limits cannot wrap.
void BitmapClipSpan(int64_t* start, int64_t* paired, int64_t* length, int64_t limit);
// Clips rect to bounds and moves the same edges of paired by the same amounts.
Rect* BitmapClipRectPair(const Rect* bounds, Rect* paired, Rect* rect);

// count pixels of a 24-bit row as 32-bit little-endian pixels, the bytes blue, green, red,
// 0: the layout of an xrgb X11 visual and of a 32-bit BI_RGB DIB, what the hosts put on
// the screen. BitmapRowToBgrx takes the fastest path CpuGetPath() allows (byte shuffles
// from the SSE4.1 path on, else words); each path equals the byte loop
// BitmapRowToBgrxPlain byte for byte.
void BitmapRowToBgrx(const uint8_t* bgr, uint8_t* out, int32_t count);
// The same bytes, for rows that another process reads next from memory (the X server's
// shared image): from the AVX2 path on, the whole 64-byte lines of out are written
// without first being fetched (streaming stores), which leaves them out of the caches.
void BitmapRowToBgrxStreamed(const uint8_t* bgr, uint8_t* out, int32_t count);
void BitmapRowToBgrxWords(const uint8_t* bgr, uint8_t* out, int32_t count);
// False (nothing written) where the processor or the build has no SSSE3.
bool BitmapRowToBgrxSsse3(const uint8_t* bgr, uint8_t* out, int32_t count);
void BitmapRowToBgrxPlain(const uint8_t* bgr, uint8_t* out, int32_t count);
