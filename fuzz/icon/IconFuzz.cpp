// Fuzz entry for the icon and cursor reader: any bytes as an icon file,
// decoded at its largest size and at sizes it may have to scale to. What
// decodes must agree with the directory the reader lists, have the size
// asked for, and survive being written back as an icon file and read again.

#include "platform/gfx/Icon.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vel::gfx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<Size> sizes = IconSizes(bytes);
    for (Size want : {Size{}, Size{16, 16}, Size{32, 32}, Size{48, 20}}) {
        std::optional<Icon> icon = DecodeIcon(bytes, want);
        if (!icon)
            continue;
        if (sizes.empty())
            abort(); // decoded bytes whose directory the reader refuses
        const Bitmap& image = icon->image;
        if (image.Empty())
            abort();
        if (want.cx > 0 && (image.Width() != want.cx || image.Height() != want.cy))
            abort(); // not the size asked for
        if (!icon->cursor && icon->hotspot != Point{})
            abort(); // an icon has no hot spot
        if (image.Width() > 256 || image.Height() > 256)
            continue; // an embedded PNG may be larger than an icon file holds
        const std::string again = EncodeIcon({image}, icon->cursor, icon->hotspot);
        if (again.empty())
            abort();
        std::optional<Icon> back = DecodeIcon(again);
        if (!back || back->cursor != icon->cursor || back->image.Width() != image.Width() ||
            back->image.Height() != image.Height())
            abort(); // what the writer wrote does not read back
        const bool hotInside = icon->hotspot.x >= 0 && icon->hotspot.x < image.Width() &&
                               icon->hotspot.y >= 0 && icon->hotspot.y < image.Height();
        if (icon->cursor && hotInside && back->hotspot != icon->hotspot)
            abort();
    }
    return 0;
}
