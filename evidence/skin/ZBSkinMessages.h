#pragma once
// The skin toolkit's private messages, as records (the rule and the record
// shape: platform/gui/PrivateMessages.h). A skinned window reads and any
// window sends them only through these records.

#include "ZBSkinTypes.h"
#include "platform/gui/PrivateMessages.h"

namespace vel {

// Asks a skinned window to repaint its skin within a rectangle (empty: all
// of it). The rectangle travels as four signed 16-bit values: left and top
// in the low and high word of wParam, right and bottom in those of lParam.
struct ZBRepaintMsg
{
    static constexpr uint32_t kMessage = kZBRepaintMessage;
    static constexpr const char* kName = "skin repaint";
    gfx::Rect rect;

    gui::MessageParams Pack() const { return {gui::PackRectFirst(rect), gui::PackRectSecond(rect)}; }
    static ZBRepaintMsg Unpack(gui::WParam w, gui::LParam l) { return {gui::UnpackRect(w, l)}; }
    bool operator==(const ZBRepaintMsg&) const = default;
};

using ZBSkinMessages = gui::MessageTable<ZBRepaintMsg>;
static_assert(ZBSkinMessages::Unique() && ZBSkinMessages::ApartFrom<gui::WindowSystemMessages>());

} // namespace vel
