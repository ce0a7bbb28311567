// Picture on Linux: PNG through libpng, JPEG through libjpeg-turbo, both from memory.
// Both libraries report errors by longjmp, so the functions that call them hold only
// plain values between setjmp and the calls (no destructors to skip).
#include "PLINT/src/Picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "PLINT/src/Mem.h"

namespace {

// Pixels, ending at height x 4 x width bytes; null with the status set when the
// allocation cannot be had.
uint8_t* PictureAllocate(int32_t width, int32_t height, PictureStatus* status) {
    uint8_t* pixels = static_cast<uint8_t*>(
        MemAlloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (!pixels) *status = PictureNoMemory;
    return pixels;
}

// ---- PNG -----------------------------------------------------------------------------

struct PngRead {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool truncated;
    bool noMemory;
};

void PngReadData(png_structp png, png_bytep out, png_size_t count) {
    PngRead* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (count > read->size - read->at) {
        read->truncated = true;
        png_error(png, "truncated");
    }
    std::memcpy(out, read->data + read->at, count);
    read->at += count;
}

// libpng's own allocations go through Mem, so a test can make them fail too.
png_voidp PngAlloc(png_structp png, png_alloc_size_t bytes) {
    void* block = MemAlloc(bytes);
    if (!block) static_cast<PngRead*>(png_get_mem_ptr(png))->noMemory = true;
    return block;
}

void PngFree(png_structp, png_voidp block) { MemFree(block); }

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PngWarning(png_structp, png_const_charp) {}

PictureStatus PngDecode(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                        uint8_t** pixels) {
    PngRead read{data, size, 0, false, false};
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning,
                                               &read, PngAlloc, PngFree);
    if (!png) return PictureNoMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PictureNoMemory;
    }
    // Volatile: changed after setjmp and read after a longjmp.
    uint8_t* volatile image = nullptr;
    png_bytep* volatile rows = nullptr;
    volatile PictureStatus status = PictureCorrupt;
    if (setjmp(png_jmpbuf(png))) {
        MemFree(rows);
        MemFree(image);
        png_destroy_read_struct(&png, &info, nullptr);
        if (status != PictureCorrupt) return status;
        if (read.noMemory) return PictureNoMemory;
        return read.truncated ? PictureTruncated : PictureCorrupt;
    }
    // The limits are this module's own, reported as too large rather than as libpng's
    // error; the chunk limit keeps text and profile chunks from inflating without bound.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
    png_set_read_fn(png, &read, PngReadData);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (!PictureSizeAllowed(w, h)) {
        status = PictureTooLarge;
        png_longjmp(png, 1);
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_longjmp(png, 1);

    PictureStatus allocation = PictureOk;
    image = PictureAllocate(static_cast<int32_t>(w), static_cast<int32_t>(h), &allocation);
    rows = static_cast<png_bytep*>(MemAlloc(sizeof(png_bytep) * h));
    if (!image || !rows) {
        status = PictureNoMemory;
        png_longjmp(png, 1);
    }
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = image + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows);
    // What follows the pixels (text chunks, the end marker) changes nothing shown, so a
    // file cut after its image data still shows.
    MemFree(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    *pixels = image;
    return PictureOk;
}

// ---- JPEG ----------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool truncated;
};

void JpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings are not shown; the one that matters is the source running dry, which the
// library papers over with an invented end of picture.
void JpegMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegError*>(info->err)->truncated = true;
}

PictureStatus JpegDecode(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                         uint8_t** pixels) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.emit_message = JpegMessage;
    error.truncated = false;
    uint8_t* volatile image = nullptr;
    volatile PictureStatus status = PictureCorrupt;
    if (setjmp(error.jump)) {
        MemFree(image);
        const bool noMemory = info.err->msg_code == JERR_OUT_OF_MEMORY;
        jpeg_destroy_decompress(&info);
        if (status != PictureCorrupt) return status;
        if (noMemory) return PictureNoMemory;
        return error.truncated ? PictureTruncated : PictureCorrupt;
    }
    jpeg_create_decompress(&info);
    // A progressive picture keeps all its coefficients while it decodes: bounded, so a
    // huge claimed picture fails in the library instead of exhausting the machine.
    info.mem->max_memory_to_use = 1024L * 1024 * 1024;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (!PictureSizeAllowed(info.image_width, info.image_height)) {
        status = PictureTooLarge;
        std::longjmp(error.jump, 1);
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    const int32_t w = static_cast<int32_t>(info.output_width);
    const int32_t h = static_cast<int32_t>(info.output_height);
    if (info.output_components != 4) std::longjmp(error.jump, 1);
    PictureStatus allocation = PictureOk;
    image = PictureAllocate(w, h, &allocation);
    if (!image) {
        status = PictureNoMemory;
        std::longjmp(error.jump, 1);
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image + static_cast<size_t>(info.output_scanline) * w * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (error.truncated) {
        status = PictureTruncated;
        std::longjmp(error.jump, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (cmyk) {
        // Adobe's CMYK files, the ones met in practice, store the inks inverted.
        for (size_t i = 0, n = static_cast<size_t>(w) * h * 4; i < n; i += 4) {
            const unsigned c = image[i], m = image[i + 1], y = image[i + 2], k = image[i + 3];
            image[i] = static_cast<uint8_t>((y * k + 127) / 255);
            image[i + 1] = static_cast<uint8_t>((m * k + 127) / 255);
            image[i + 2] = static_cast<uint8_t>((c * k + 127) / 255);
            image[i + 3] = 255;
        }
    }
    *width = w;
    *height = h;
    *pixels = image;
    return PictureOk;
}

}  // namespace

PictureStatus PictureDecode(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                            uint8_t** pixels) {
    *pixels = nullptr;
    *width = *height = 0;
    if (!data) return PictureUnknown;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0)
        return PngDecode(data, size, width, height, pixels);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return JpegDecode(data, size, width, height, pixels);
    return PictureUnknown;
}
