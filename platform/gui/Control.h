#pragma once
// What every control shares: creation as a child, notifications to the
// parent (WM_COMMAND with a notification code, WM_NOTIFY with a header),
// the colour request to the parent for a background in the system look,
// and the control's font.
//
// How a control reaches its look (one rule for every control, plain or
// skinned, so a new look never needs to know how a control paints):
//
//   - The class that introduces a control owns its OnPaint and no class
//     below it overrides it. OnPaint computes the control's state once into
//     a plain record (ButtonState, TrackBarState, TreeItemState, EditState,
//     ListViewItemState, ...), asks the owner's drawing hooks (owner
//     drawing, custom drawing; they behave as the system's do and come
//     first, and may take a part or the whole control over), and then calls
//     one virtual per part of the control with the canvas and that record
//     (PaintButton; PaintTrackBackground, PaintChannel, PaintThumb; ...).
//   - The colour request (WM_CTLCOLOR*) belongs to the background, not to
//     OnPaint: the system look's background part (a one-part control's one
//     part) asks the owner through PaintBackground below and answers the
//     colours it got; OnPaint puts that answer into the record (`colors`)
//     for the parts drawn after it. A skin that paints its own background
//     has its own colours and does not ask, so an owner's brush or text
//     colour never shows through a skin; a skin falling back to the base's
//     background part asks as the system look does.
//   - The system look is the base class's implementation of those part
//     virtuals (drawn with SystemLook). A different look - a skin - is a
//     subclass that overrides the part virtuals and nothing else of the
//     painting, falling back to the base where it has nothing to draw.
//   - A part draws only from its record and the canvas; the record holds
//     every rectangle the part needs, so a look never recomputes layout.
//   - Whether the parts draw straight onto the window or into an off-screen
//     bitmap of the client's size copied in one step (skins do that against
//     flicker) is the control's flag (SetPaintOffscreen), honoured the same
//     way by every control through PaintOffscreen.
//
// Why parts and not whole-control overrides: the state logic (what is hot,
// pressed, selected, where the thumb is) stays in one place, and the owner's
// hooks run for a skinned control exactly as for a plain one.

#include "Window.h"

#include "platform/gfx/Canvas.h"

#include <algorithm>

namespace vel::gui {

class Control : public Window
{
public:
    bool Create(Window& parent, const Rect& rect, uint32_t style, int id, std::u16string_view text = {},
                uint32_t exStyle = 0)
    {
        return CreateChild(parent, rect, style | kWsChild, id, text, exStyle);
    }

    // Parts drawn off screen (into a bitmap of the client's size, copied in
    // one step) instead of straight onto the window.
    void SetPaintOffscreen(bool offscreen) { m_offscreen = offscreen; }
    bool PaintsOffscreen() const { return m_offscreen; }

protected:
    // WM_COMMAND (id, code) from this control to its parent.
    void NotifyCommand(uint16_t code);
    // WM_NOTIFY with this control as the sender; `header` may start a
    // larger record. Returns the parent's answer.
    LResult NotifyParent(uint32_t code, NotifyHeader* header = nullptr);
    // The system look's background: asks the parent for the colours
    // (WM_CTLCOLOR*), starting from the control's own, and fills `rect`
    // with the answer: the parent's brush
    // (its pattern aligned to the brush origin), else the background colour,
    // or nothing when a transparent background was asked for without a brush.
    ControlColors PaintBackground(gfx::Canvas& canvas, const Rect& rect, uint32_t message, gfx::Color text,
                                  gfx::Color back);

    // Runs `parts` on `target`, or on the off-screen bitmap when asked for;
    // `area` is the client rectangle the parts cover.
    template <class F> void PaintOffscreen(gfx::Canvas& target, const Rect& area, F&& parts)
    {
        if (!m_offscreen) {
            parts(target);
            return;
        }
        gfx::Bitmap bitmap(std::max(1, area.right), std::max(1, area.bottom));
        {
            gfx::Canvas off(bitmap);
            parts(off);
        }
        target.DrawBitmap(bitmap, {0, 0, bitmap.Width(), bitmap.Height()}, 0, 0);
    }

private:
    bool m_offscreen = false;
};

} // namespace vel::gui
