#pragma once
// JPEG encoding of a part of a bitmap with libjpeg-turbo, straight from the
// bitmap's 32-bit pixels (no conversion pass).

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Geometry.h"

#include <string>

namespace vel::capture {

// `area` must lie inside the bitmap; quality 1..100. False on an empty area
// or an encoder failure.
bool EncodeJpeg(const gfx::Bitmap& bitmap, const gfx::Rect& area, int quality, std::string& out);

} // namespace vel::capture
