/*
 * Encodes a rectangle of a 32-bit bitmap as a JPEG held in memory, reading the pixel rows in
 * place. Encoder errors do not end the process: they jump back into EncodeJpeg, which frees what
 * it allocated and returns false.
 */
#include "JpegWriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace vel::capture {

namespace {

// pub must stay the first member, so the error-manager pointer libjpeg hands back can be cast to
// the whole struct.
struct ErrorJump
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Replaces libjpeg's default error exit and jumps back to the setjmp in EncodeJpeg.
void OnError(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

} // namespace

bool EncodeJpeg(const gfx::Bitmap& bitmap, const gfx::Rect& area, int quality, std::string& out)
{
    if (area.IsEmpty() || area.left < 0 || area.top < 0 || area.right > bitmap.Width() ||
        area.bottom > bitmap.Height())
        return false;
    jpeg_compress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The failure path frees the output buffer that jpeg_mem_dest allocated.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(area.Width());
    cinfo.image_height = JDIMENSION(area.Height());
    // Pixels are 0xAARRGGBB words: B, G, R, A in memory.
    cinfo.input_components = 4;
    // BGRX reads four bytes per pixel and ignores the fourth.
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    // Quality is clamped to 1..100, so 0 gives 1 and 150 gives 100.
    jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Rows are taken to be Width() pixels apart.
    const int stride = bitmap.Width();
    while (cinfo.next_scanline < cinfo.image_height) {
        // For area.left 10, area.top 20 and width 1920, scanline 0 starts at pixel 20 * 1920 + 10.
        const uint32_t* row = bitmap.Pixels() + size_t(area.top + int(cinfo.next_scanline)) * size_t(stride) +
                              size_t(area.left);
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(row))};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out.assign(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return true;
}

} // namespace vel::capture
