/*
 * Paints a static control and reports its clicks. State() turns the style bits into one
 * StaticState per paint. OnPaint then either lets the parent draw the whole area through
 * kWmDrawItem (owner-draw) or, off screen, paints the background first and then the bitmap or the
 * text. Without kSsNotify, hit testing passes the pointer through to the parent. Setting the text
 * schedules a repaint.
 */
#include "Static.h"

#include "Paint.h"
#include "SystemLook.h"

namespace vel::gui {

void Static::SetBitmap(std::shared_ptr<const gfx::Bitmap> bitmap)
{
    m_bitmap = std::move(bitmap);
    Invalidate();
}

StaticState Static::State() const
{
    StaticState s;
    s.rect = ClientRect();
    const uint32_t style = Style();
    s.type = style & kSsTypeMask;
    s.enabled = IsEnabled();
    s.text = Text();
    s.font = Font();
    s.bitmap = m_bitmap;
    // The bitmap is centred in the client area: a 100x40 area and a 20x10 bitmap give imageAt {40,
    // 15}. Without kSsCenterImage it stays at {0, 0}.
    if (m_bitmap && (style & kSsCenterImage))
        s.imageAt = {(s.rect.Width() - m_bitmap->Width()) / 2, (s.rect.Height() - m_bitmap->Height()) / 2};
    uint32_t flags = gfx::kTextWordBreak;
    if (s.type == kSsCenter)
        flags |= gfx::kTextCenter;
    else if (s.type == kSsRight)
        flags |= gfx::kTextRight;
    // Each of these three styles drops word wrapping and forces a single line. Their extra flags
    // add up, so setting more than one combines their effects.
    if (style & kSsCenterImage)
        flags = (flags & ~gfx::kTextWordBreak) | gfx::kTextSingleLine | gfx::kTextVCenter;
    if (style & kSsNoPrefix)
        flags |= gfx::kTextNoPrefix;
    if (style & kSsEndEllipsis)
        flags = (flags & ~gfx::kTextWordBreak) | gfx::kTextSingleLine | gfx::kTextEndEllipsis;
    if (style & kSsPathEllipsis)
        flags = (flags & ~gfx::kTextWordBreak) | gfx::kTextSingleLine | gfx::kTextPathEllipsis;
    s.textFlags = flags;
    return s;
}

void Static::OnPaint()
{
    PaintContext pc(*this);
    gfx::Canvas& c = pc.Canvas();
    StaticState s = State();
    if (s.type == kSsOwnerDraw) {
        // The parent draws on this paint's canvas, and the item's state carries only the disabled
        // bit.
        DrawItemInfo di{
            kOdtStatic, uint32_t(Id()), 0, kOdaDrawEntire, s.enabled ? 0u : kOdsDisabled, Handle(),
            &c,         s.rect,         0, nullptr};
        if (Window* p = Parent())
            p->Send(kWmDrawItem, WParam(Id()), LParam(&di));
        return;
    }
    PaintOffscreen(c, s.rect, [&](gfx::Canvas& target) {
        // Stored in s before the text is drawn, because PaintStaticText takes its colour from
        // s.colors.
        s.colors = PaintStaticBackground(target, s);
        if (s.type == kSsBitmap)
            PaintStaticImage(target, s);
        else
            PaintStaticText(target, s);
    });
}

ControlColors Static::PaintStaticBackground(gfx::Canvas& c, const StaticState& s)
{
    return PaintBackground(c, s.rect, kWmCtlColorStatic, GetSysColor(SysColor::kWindowText),
                           GetSysColor(SysColor::kBtnFace));
}

void Static::PaintStaticImage(gfx::Canvas& c, const StaticState& s)
{
    if (s.bitmap && !s.bitmap->Empty())
        c.DrawBitmap(*s.bitmap, {0, 0, s.bitmap->Width(), s.bitmap->Height()}, s.imageAt.x, s.imageAt.y);
}

void Static::PaintStaticText(gfx::Canvas& c, const StaticState& s)
{
    // A disabled static ignores the parent's text colour and uses the system grey.
    gfx::Color text = s.enabled ? s.colors.textColor : GetSysColor(SysColor::kGrayText);
    c.DrawText(s.text, s.rect, s.font ? *s.font : *DefaultFont(), text, s.textFlags);
}

int Static::OnNcHitTest(Point screen)
{
    // Without the notify style a static is part of its parent's surface.
    if (!(Style() & kSsNotify))
        return kHtTransparent;
    return Control::OnNcHitTest(screen);
}

void Static::OnLButtonDown(uint32_t, Point)
{
    NotifyCommand(kStnClicked);
}
void Static::OnLButtonDblClk(uint32_t, Point)
{
    NotifyCommand(kStnDblClk);
}

bool Static::OnMessage(uint32_t message, WParam, LParam, LResult&)
{
    // Only repaints; returning false leaves the message itself unhandled here.
    if (message == kWmSetText)
        Invalidate();
    return false;
}

} // namespace vel::gui
