#include "JpegDecode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace vel::gfx {

namespace {

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// The library's default handler ends the process; a corrupt file must only
// fail its decode.
[[noreturn]] void OnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void OnMessage(j_common_ptr) {}

} // namespace

bool IsJpeg(std::string_view bytes)
{
    return bytes.size() >= 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8 &&
           uint8_t(bytes[2]) == 0xFF;
}

std::optional<Bitmap> DecodeJpegScaled(std::string_view bytes, int box, uint64_t maxPixels)
{
    if (!IsJpeg(bytes))
        return std::nullopt;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.output_message = OnMessage;
    // Everything that must be released after a jump lives outside it.
    std::optional<Bitmap> result;
    std::vector<uint8_t> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        uint64_t(cinfo.image_width) * cinfo.image_height > maxPixels) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    unsigned longer = std::max(cinfo.image_width, cinfo.image_height);
    unsigned denom = 1;
    if (box > 0)
        while (denom < 8 && longer / (denom * 2) >= unsigned(box))
            denom *= 2;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    cinfo.out_color_space = JCS_EXT_BGRA; // the bitmap's byte order, opaque
    // A reduced picture is for looking at small: the fast transform and
    // plain chroma upsampling cost little there and save much.
    cinfo.dct_method = denom > 1 ? JDCT_IFAST : JDCT_ISLOW;
    cinfo.do_fancy_upsampling = denom > 1 ? FALSE : TRUE;
    jpeg_start_decompress(&cinfo);
    int w = int(cinfo.output_width), h = int(cinfo.output_height);
    result.emplace(w, h);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW out =
            reinterpret_cast<JSAMPROW>(result->Pixels() + size_t(cinfo.output_scanline) * size_t(w));
        jpeg_read_scanlines(&cinfo, &out, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return result;
}

} // namespace vel::gfx
