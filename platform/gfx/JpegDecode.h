#pragma once
// JPEG decoding at a reduced scale: the decoder's own DCT scaling yields
// 1/2, 1/4 or 1/8 of the picture without ever making the full-size pixels,
// which is what makes thumbnails of camera photos cheap.

#include "Bitmap.h"

#include <optional>
#include <string_view>

namespace vel::gfx {

bool IsJpeg(std::string_view bytes);
// Decodes at the smallest of 1/8, 1/4, 1/2 and 1 whose longer side still
// holds at least `box` pixels (box <= 0: full size). nullopt for data that
// is not a JPEG, a corrupt one, or one larger than maxPixels at full size.
std::optional<Bitmap> DecodeJpegScaled(std::string_view bytes, int box, uint64_t maxPixels = 64ull << 20);

} // namespace vel::gfx
