/*
 * A scroll bar control that keeps its own ScrollInfo and reports what the user does to its parent
 * as vertical or horizontal scroll messages, carrying its own handle. A press either starts a
 * thumb drag or starts a line or page request that the timer repeats; release or losing capture
 * ends it. State() lays out the parts for painting and, during a drag, shows the tracked position
 * instead of the committed one.
 */
#include "ScrollBarCtrl.h"

#include "Input.h"
#include "Paint.h"
#include "SystemLook.h"

#include <algorithm>

namespace vel::gui {

namespace {
constexpr uintptr_t kRepeatTimer = 1;
} // namespace

void ScrollBarCtrl::SetInfo(const ScrollInfo& info, bool redraw)
{
    m_info = info;
    // A max below min is raised to min. The position is then clamped to [min, maxPos], with min
    // winning when maxPos is below it: min 0, maxPos 90 and pos 120 give 90.
    if (m_info.max < m_info.min)
        m_info.max = m_info.min;
    ScrollBarParts p = LayoutScrollBar(ClientRect(), Vertical(), m_info);
    m_info.pos = std::clamp(m_info.pos, m_info.min, std::max(m_info.min, p.maxPos));
    if (redraw)
        Invalidate();
}

void ScrollBarCtrl::SetPos(int pos, bool redraw)
{
    ScrollInfo si = m_info;
    si.pos = pos;
    SetInfo(si, redraw);
}

void ScrollBarCtrl::Request(int code, int pos)
{
    if (Window* p = Parent())
        p->Send(Vertical() ? kWmVScroll : kWmHScroll, MakeWParam(code, pos), LParam(Handle()));
}

void ScrollBarCtrl::OnLButtonDown(uint32_t, Point pt)
{
    ScrollBarParts p = LayoutScrollBar(ClientRect(), Vertical(), m_info);
    // Capture is taken on every press, so moves and the release arrive even off the bar.
    SetCapture();
    if (p.thumb.Contains(pt.x, pt.y)) {
        m_dragging = true;
        // The pointer's distance from the thumb's leading edge, so the thumb does not jump under
        // the pointer.
        m_grab = Vertical() ? pt.y - p.thumb.top : pt.x - p.thumb.left;
        m_info.trackPos = m_info.pos;
        return;
    }
    if (p.arrow1.Contains(pt.x, pt.y))
        m_code = kSbLineUp;
    else if (p.arrow2.Contains(pt.x, pt.y))
        m_code = kSbLineDown;
    else if (p.thumb.IsEmpty())
        m_code = -1;
    else
        m_code = (Vertical() ? pt.y < p.thumb.top : pt.x < p.thumb.left) ? kSbPageUp : kSbPageDown;
    if (m_code >= 0) {
        Request(m_code);
        // A first delay of 400 ms; OnTimer repeats every 50 ms after that.
        SetTimer(kRepeatTimer, 400);
    }
}

void ScrollBarCtrl::OnMouseMove(uint32_t, Point pt)
{
    if (!m_dragging)
        return;
    ScrollBarParts p = LayoutScrollBar(ClientRect(), Vertical(), m_info);
    // The thumb's leading edge within the track: track top 16, grab 5 and pointer 60 give 39.
    int offset = (Vertical() ? pt.y - p.track.top : pt.x - p.track.left) - m_grab;
    int pos = ScrollPosFromThumb(p, Vertical(), m_info, offset);
    if (pos != m_info.trackPos) {
        m_info.trackPos = pos;
        Request(kSbThumbTrack, pos);
    }
}

void ScrollBarCtrl::OnLButtonUp(uint32_t, Point)
{
    // End-scroll is sent only when a drag or a request was active; a drag first reports its final
    // tracked position.
    bool was = m_dragging || m_code >= 0;
    KillTimer(kRepeatTimer);
    if (m_dragging) {
        m_dragging = false;
        Request(kSbThumbPosition, m_info.trackPos);
    }
    m_code = -1;
    if (HasCapture())
        ReleaseCapture();
    if (was)
        Request(kSbEndScroll);
}

void ScrollBarCtrl::OnTimer(uintptr_t id)
{
    if (id != kRepeatTimer || m_code < 0)
        return;
    SetTimer(kRepeatTimer, 50);
    ScrollBarParts p = LayoutScrollBar(ClientRect(), Vertical(), m_info);
    Point pt = ScreenToClient(CursorPos());
    // A page request stops when the thumb reaches the pointer.
    if (m_code == kSbPageUp && !(Vertical() ? pt.y < p.thumb.top : pt.x < p.thumb.left))
        return;
    if (m_code == kSbPageDown && !(Vertical() ? pt.y >= p.thumb.bottom : pt.x >= p.thumb.right))
        return;
    Request(m_code);
}

void ScrollBarCtrl::OnCaptureChanged(Window*)
{
    // Lost capture stops everything without sending end notifications.
    KillTimer(kRepeatTimer);
    m_code = -1;
    m_dragging = false;
}

ScrollBarState ScrollBarCtrl::State() const
{
    ScrollBarState s;
    s.client = ClientRect();
    s.vertical = Vertical();
    s.enabled = IsEnabled();
    s.info = m_info;
    // The thumb follows the pointer before the parent commits the position.
    if (m_dragging)
        s.info.pos = m_info.trackPos;
    s.parts = LayoutScrollBar(s.client, s.vertical, s.info);
    s.held = m_code;
    s.dragging = m_dragging;
    return s;
}

void ScrollBarCtrl::OnPaint()
{
    PaintContext pc(*this);
    const ScrollBarState s = State();
    if (s.client.IsEmpty())
        return;
    PaintOffscreen(pc.Canvas(), s.client, [&](gfx::Canvas& target) {
        PaintScrollTrack(target, s);
        PaintScrollArrows(target, s);
        PaintScrollThumb(target, s);
    });
}

void ScrollBarCtrl::PaintScrollTrack(gfx::Canvas& c, const ScrollBarState& s)
{
    look::DrawScrollTrack(c, s.client);
}

void ScrollBarCtrl::PaintScrollArrows(gfx::Canvas& c, const ScrollBarState& s)
{
    look::DrawScrollArrows(c, s.parts, s.vertical, s.enabled);
}

void ScrollBarCtrl::PaintScrollThumb(gfx::Canvas& c, const ScrollBarState& s)
{
    look::DrawScrollThumb(c, s.parts, s.vertical);
}

} // namespace vel::gui
