/*
 * Implements the track bar's geometry, input and painting around one position that is kept inside
 * [m_min, m_max]. ChannelRect and ThumbRect derive the parts from the client rectangle, the thumb
 * length and the position. PosFromPoint inverts that mapping for a drag, using the offset m_grab
 * recorded where the thumb was pressed. Every input path ends in SetPos or MoveTo, which clamp and
 * repaint, and in Notify, which reports a code and the position to the parent as a scroll message.
 * OnPaint asks the parent first through custom draw, then draws the background, channel, thumb and
 * focus off screen from one State snapshot.
 */
#include "TrackBar.h"

#include "Input.h"
#include "Paint.h"
#include "SystemLook.h"

#include <algorithm>

namespace vel::gui {

namespace {
constexpr int kThumbWidth = 11;
constexpr int kChannelInset = 8;
} // namespace

void TrackBar::SetRange(int min, int max, bool redraw)
{
    m_min = min;
    // A reversed range collapses to the single value min rather than being swapped: SetRange(10,
    // 5) gives min = max = 10.
    m_max = std::max(min, max);
    // Until SetPageSize is called, the page follows the range as a fifth of it, at least 1: 0..100
    // gives 20, and 0..3 gives 1.
    if (!m_pageSet)
        m_page = std::max(1, (m_max - m_min) / 5);
    // The position is pulled back into the new range without notifying the parent.
    m_pos = std::clamp(m_pos, m_min, m_max);
    if (redraw)
        Invalidate();
}

void TrackBar::SetPos(int pos)
{
    // Clamped first, so a request that lands on the current value after clamping does nothing;
    // SetPos itself never notifies, only MoveTo adds that.
    pos = std::clamp(pos, m_min, m_max);
    if (pos != m_pos) {
        m_pos = pos;
        Invalidate();
    }
}

void TrackBar::SetThumbLength(int length)
{
    m_thumbLength = std::max(4, length);
    Invalidate();
}

Rect TrackBar::ChannelRect() const
{
    Rect c = ClientRect();
    // Without kTbsFixedLength the thumb length is capped by the client extent across the bar, so a
    // thin control still fits its thumb.
    int len = (Style() & kTbsFixedLength) ? m_thumbLength
                                          : std::min(m_thumbLength, Vertical() ? c.Width() : c.Height());
    if (Vertical()) {
        // The 4-pixel channel sits on the thumb's middle: width 30 and len 21 give x = left + 4 +
        // 10 - 2 = left + 12, a strip 12..16 around a thumb spanning 4..25.
        int x = c.left + (c.Width() - len) / 2 + len / 2 - 2;
        return {x, c.top + kChannelInset, x + 4, c.bottom - kChannelInset};
    }
    int y = c.top + (c.Height() - len) / 2 + len / 2 - 2;
    return {c.left + kChannelInset, y, c.right - kChannelInset, y + 4};
}

Rect TrackBar::ThumbRect() const
{
    Rect c = ClientRect();
    Rect ch = ChannelRect();
    int len = (Style() & kTbsFixedLength) ? m_thumbLength
                                          : std::min(m_thumbLength, Vertical() ? c.Width() : c.Height());
    int span = m_max - m_min;
    if (Vertical()) {
        // The thumb's leading edge travels the channel length minus its own 11-pixel width, so at
        // m_max its far edge meets the channel end.
        int travel = ch.Height() - kThumbWidth;
        int y = ch.top + (span > 0 ? int((long long)travel * (m_pos - m_min) / span) : 0);
        int x = c.left + (c.Width() - len) / 2;
        return {x, y, x + len, y + kThumbWidth};
    }
    int travel = ch.Width() - kThumbWidth;
    // The 64-bit product keeps wide ranges from overflowing: travel 200, range 0..100 and pos 25
    // give x = ch.left + 50. An empty range puts the thumb at the start.
    int x = ch.left + (span > 0 ? int((long long)travel * (m_pos - m_min) / span) : 0);
    int y = c.top + (c.Height() - len) / 2;
    return {x, y, x + kThumbWidth, y + len};
}

int TrackBar::PosFromPoint(Point pt) const
{
    Rect ch = ChannelRect();
    int travel = (Vertical() ? ch.Height() : ch.Width()) - kThumbWidth;
    // Subtracting m_grab keeps the grabbed point under the pointer, so a press without moving does
    // not make the thumb jump.
    int offset = (Vertical() ? pt.y - ch.top : pt.x - ch.left) - m_grab;
    if (travel <= 0)
        return m_min;
    offset = std::clamp(offset, 0, travel);
    long long span = (long long)m_max - m_min;
    // Rounds to the nearest position: travel 200, range 0..100 and offset 51 give (5100 + 100) /
    // 200 = 26.
    return m_min + int((span * offset + travel / 2) / travel);
}

void TrackBar::Notify(int code)
{
    // Without a parent nothing is sent. The wParam packs the code and the position, and the lParam
    // is this bar's handle.
    if (Window* p = Parent())
        p->Send(Vertical() ? kWmVScroll : kWmHScroll, MakeWParam(code, m_pos), LParam(Handle()));
}

void TrackBar::MoveTo(int pos, int code)
{
    // The parent is notified even when clamping left the position unchanged, as with Home while
    // already at m_min.
    SetPos(pos);
    Notify(code);
}

void TrackBar::OnLButtonDown(uint32_t, Point pt)
{
    SetFocus();
    Rect thumb = ThumbRect();
    // A press on the thumb only starts the drag; the moves then arrive through the capture.
    if (thumb.Contains(pt.x, pt.y)) {
        m_grab = Vertical() ? pt.y - thumb.top : pt.x - thumb.left;
        m_dragging = true;
        SetCapture();
        return;
    }
    // A press elsewhere pages once towards the point: before the thumb means lower values (page
    // up), after means higher.
    bool before = Vertical() ? pt.y < thumb.top : pt.x < thumb.left;
    MoveTo(before ? m_pos - m_page : m_pos + m_page, before ? kTbPageUp : kTbPageDown);
    // A click is a complete action, so TB_ENDTRACK follows at once.
    Notify(kTbEndTrack);
}

void TrackBar::OnMouseMove(uint32_t keys, Point pt)
{
    if (!m_dragging)
        return;
    int p = PosFromPoint(pt);
    if (p != m_pos)
        MoveTo(p, kTbThumbTrack);
}

void TrackBar::OnLButtonUp(uint32_t, Point pt)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    // The final position comes from the release point and is reported as TB_THUMBPOSITION even
    // when unchanged.
    SetPos(PosFromPoint(pt));
    if (HasCapture())
        ReleaseCapture();
    Notify(kTbThumbPosition);
    Notify(kTbEndTrack);
}

bool TrackBar::OnMouseWheel(uint32_t, int delta, Point)
{
    // Whole notches only, so a delta smaller than kWheelDelta moves nothing. A positive delta
    // lowers the position by m_line per notch.
    int steps = delta / kWheelDelta;
    if (steps != 0) {
        MoveTo(m_pos - steps * m_line, steps > 0 ? kTbLineUp : kTbLineDown);
        Notify(kTbEndTrack);
    }
    return true;
}

// TB_ENDTRACK comes from OnKeyUp, so a held key sends repeated line or page codes before the
// single end.
void TrackBar::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    switch (vk) {
    case kVkLeft:
    case kVkUp:
        MoveTo(m_pos - m_line, kTbLineUp);
        break;
    case kVkRight:
    case kVkDown:
        MoveTo(m_pos + m_line, kTbLineDown);
        break;
    case kVkPrior:
        MoveTo(m_pos - m_page, kTbPageUp);
        break;
    case kVkNext:
        MoveTo(m_pos + m_page, kTbPageDown);
        break;
    case kVkHome:
        MoveTo(m_min, kTbTop);
        break;
    case kVkEnd:
        MoveTo(m_max, kTbBottom);
        break;
    default:
        break;
    }
}

void TrackBar::OnKeyUp(uint32_t vk, uint32_t, uint32_t)
{
    // The same keys that OnKeyDown moves on; the other keys never produced a move, so they need no
    // end.
    switch (vk) {
    case kVkLeft:
    case kVkUp:
    case kVkRight:
    case kVkDown:
    case kVkPrior:
    case kVkNext:
    case kVkHome:
    case kVkEnd:
        Notify(kTbEndTrack);
        break;
    default:
        break;
    }
}

TrackBarState TrackBar::State() const
{
    TrackBarState s;
    s.client = ClientRect();
    s.channel = ChannelRect();
    s.thumb = ThumbRect();
    s.vertical = Vertical();
    s.enabled = IsEnabled();
    s.focused = HasFocus();
    s.dragging = m_dragging;
    return s;
}

void TrackBar::OnPaint()
{
    PaintContext pc(*this);
    gfx::Canvas& c = pc.Canvas();
    const TrackBarState s = State();
    CustomDrawInfo cd;
    cd.canvas = &c;
    cd.rc = s.client;
    cd.drawStage = kCddsPrePaint;
    // Only the pre-paint stage is offered; kCdrfSkipDefault leaves the whole control to the
    // parent.
    if (NotifyParent(kNmCustomDraw, &cd.hdr) & kCdrfSkipDefault)
        return;
    PaintOffscreen(c, s.client, [&](gfx::Canvas& target) {
        PaintTrackBackground(target, s);
        PaintChannel(target, s);
        PaintThumb(target, s);
        PaintFocus(target, s);
    });
}

void TrackBar::PaintTrackBackground(gfx::Canvas& c, const TrackBarState& s)
{
    PaintBackground(c, s.client, kWmCtlColorStatic, GetSysColor(SysColor::kWindowText),
                    GetSysColor(SysColor::kBtnFace));
}

void TrackBar::PaintChannel(gfx::Canvas& c, const TrackBarState& s)
{
    c.FillRect(s.channel, gfx::Rgb(231, 234, 234));
    c.FrameRect(s.channel, gfx::Rgb(214, 214, 214));
}

void TrackBar::PaintThumb(gfx::Canvas& c, const TrackBarState& s)
{
    // The thumb is gray while dragged or disabled, and blue otherwise.
    c.FillRect(s.thumb, s.enabled ? (s.dragging ? gfx::Rgb(204, 204, 204) : gfx::Rgb(0, 122, 217))
                                  : gfx::Rgb(204, 204, 204));
}

void TrackBar::PaintFocus(gfx::Canvas& c, const TrackBarState& s)
{
    if (s.focused)
        look::DrawFocusRect(c, s.client);
}

} // namespace vel::gui
