// Windows: painting (invalid regions, update), timers, focus, capture and
// mouse tracking, scroll bars, observers, and the dispatch from messages to
// typed handlers.

#include "Window.h"

#include "Backend.h"
#include "Clock.h"
#include "Menu.h"
#include "Paint.h"
#include "PrivateMessages.h"
#include "System.h"
#include "SystemLook.h"
#include "WindowInternal.h"

#include <algorithm>

namespace vel::gui {

using detail::StyleChange;
using detail::System;
using Lock = System::Lock;

// --- Painting -----------------------------------------------------------------------------------

void Window::Invalidate(bool erase)
{
    // The whole client area, counted from 0,0, goes through the same clipping and dirty marking as
    // any other rectangle.
    InvalidateRect(ClientRect(), erase);
}

void Window::InvalidateRect(const Rect& rect, bool erase)
{
    InvalidateRegion(gfx::Region(rect), erase);
}

// Adds the part of the region that lies inside the client area to the pending invalid region. A
// window without a handle keeps no invalid region, and neither does one switched to per-pixel
// content by UpdateLayered, so for these nothing is recorded.
void Window::InvalidateRegion(const gfx::Region& region, bool erase)
{
    Lock lock;
    if (!m_handle || m_perPixel)
        return;
    gfx::Region r = region;
    // Clip to the client size. For a 100x50 client, a region spanning x -10..20 becomes 0..20. A
    // region wholly outside leaves r empty, and the method returns without marking the window
    // dirty.
    r.Intersect(Rect{0, 0, m_client.Width(), m_client.Height()});
    if (r.IsEmpty())
        return;
    m_invalid.Union(r);
    // The erase request is sticky: once any invalidation asks for it, it stays set until Validate
    // clears it.
    m_erase = m_erase || erase;
    System::MarkDirtyLocked(this);
}

// Only raises a flag for the non-client area. Update turns it into kWmNcPaint when the window
// actually has a frame around its client.
void Window::InvalidateFrame()
{
    Lock lock;
    if (!m_handle || m_perPixel)
        return;
    m_ncDirty = true;
    System::MarkDirtyLocked(this);
}

// Drops all pending client invalidation and the erase request, but leaves m_ncDirty alone, so a
// pending frame repaint still happens.
void Window::Validate()
{
    Lock lock;
    m_invalid = gfx::Region();
    m_erase = false;
    System::MarkDirtyLocked(this);
}

// Per-pixel layered windows never report a need to paint, because their content comes only from
// UpdateLayered.
bool Window::NeedsPaint() const
{
    Lock lock;
    return m_handle && !m_perPixel && (m_ncDirty || !m_invalid.IsEmpty());
}

gfx::Region Window::InvalidRegion() const
{
    Lock lock;
    return m_invalid;
}

// Paints synchronously instead of waiting for the queue: the frame first through kWmNcPaint, then
// the client through a kWmPaint dispatched directly.
void Window::Update()
{
    if (!IsWindow())
        return;
    // Called from another thread, the whole update is run on the window's owning thread instead.
    if (!System::OnOwnerThread(this)) {
        System::RunOnOwner(this, [&] { Update(); });
        return;
    }
    bool nc;
    {
        Lock lock;
        // A frame exists only when the client rectangle differs from the full window rectangle in
        // window coordinates. For a 200x100 window whose client is 0,0,200,100, a pending frame
        // repaint is just cleared and no kWmNcPaint is sent.
        nc = m_ncDirty && m_client != Rect{0, 0, m_rect.Width(), m_rect.Height()};
        if (m_ncDirty && !nc) {
            m_ncDirty = false;
            System::MarkDirtyLocked(this);
        }
    }
    if (nc) {
        {
            // The flag is cleared before sending, so a handler that invalidates the frame again
            // during kWmNcPaint leaves it set instead of being overwritten.
            Lock lock;
            m_ncDirty = false;
            System::MarkDirtyLocked(this);
        }
        Send(kWmNcPaint, 1, 0);
    }
    if (NeedsPaint()) {
        // The paint message carries the current message time and cursor position and is dispatched
        // directly, so the client handler runs before Update returns.
        Msg m{m_handle, kWmPaint, 0, 0, MessageTime(), CursorPos()};
        DispatchMessage(m);
    }
}

// --- Timers and input -------------------------------------------------------------------------------

bool Window::SetTimer(uintptr_t id, uint32_t periodMs)
{
    return SetWindowTimer(m_handle, id, periodMs);
}
bool Window::KillTimer(uintptr_t id)
{
    return KillWindowTimer(m_handle, id);
}

void Window::SetFocus()
{
    SetFocusWindow(m_handle);
}
bool Window::HasFocus() const
{
    // The handle check keeps a window without a handle from matching a null focus handle.
    return m_handle && GetFocusWindow() == m_handle;
}

void Window::SetCapture()
{
    // A destroyed window is ignored, and capture is changed only on the owning thread.
    if (!IsWindow())
        return;
    if (!System::OnOwnerThread(this)) {
        System::RunOnOwner(this, [&] { SetCapture(); });
        return;
    }
    System::SetCaptureImpl(this);
}

bool Window::HasCapture() const
{
    // As with focus, the handle check stops a null handle from matching a null capture.
    return m_handle && GetCaptureWindow() == m_handle;
}

// Arms a leave notice for the client or the non-client area. If the pointer is not over that area
// of this window right now, the leave message is posted at once and no flag is set.
void Window::TrackMouseLeave(bool nonClient)
{
    Lock lock;
    if (!m_handle)
        return;
    auto& in = System::Input();
    // Both the hovered window and the area must match. Hovering over this window's frame does not
    // count as being over its client area.
    bool over = in.hover == m_handle && in.hoverNonClient == nonClient;
    if (!over) {
        // Not over that area now: the leave is due at once.
        PostMessageTo(m_handle, nonClient ? kWmNcMouseLeave : kWmMouseLeave);
        return;
    }
    (nonClient ? m_trackNcLeave : m_trackLeave) = true;
}

bool Window::IsTrackingMouseLeave(bool nonClient) const
{
    Lock lock;
    return nonClient ? m_trackNcLeave : m_trackLeave;
}

// --- Scroll bars ------------------------------------------------------------------------------------

void detail::System::UpdateScrollShownLocked(Window* w, bool* frameChanged)
{
    // Recomputes for both bar indices whether the bar is shown. frameChanged is only ever set to
    // true here, so the caller must start it at false.
    for (int bar = 0; bar < 2; ++bar) {
        const ScrollInfo& si = w->m_scroll[bar];
        bool styled = (w->m_style & (bar == kSbVert ? kWsVScroll : kWsHScroll)) != 0;
        // The range is computed in long long, so a min and max at the int extremes cannot
        // overflow. For example, min 0 and max 99 give a range of 100.
        long long range = (long long)si.max - si.min + 1;
        // A bar shows only if its style bit is set, max exceeds min, and the page is smaller than
        // the range. With 0..99, a page of 100 hides the bar and a page of 20 shows it; page 0
        // counts as no page.
        bool shown = styled && si.max > si.min && (si.page == 0 || (long long)si.page < range);
        if (shown != w->m_scrollShown[bar]) {
            w->m_scrollShown[bar] = shown;
            *frameChanged = true;
        }
    }
}

// Normalises the info and stores it. If a bar appeared or vanished, the frame is laid out again;
// if only the values changed, the frame is repainted.
void Window::SetScrollInfo(int bar, const ScrollInfo& info, bool redraw)
{
    // Any bar index other than horizontal or vertical is ignored without effect.
    if (bar != kSbHorz && bar != kSbVert)
        return;
    bool frameChanged = false;
    bool changed = false;
    {
        Lock lock;
        ScrollInfo si = info;
        // An inverted range collapses to a single position at min, and the page is then capped to
        // the range.
        if (si.max < si.min)
            si.max = si.min;
        long long range = (long long)si.max - si.min + 1;
        if ((long long)si.page > range)
            si.page = unsigned(range);
        // The highest reachable position is max minus (page minus 1), never below min. With min 0,
        // max 99 and page 20 it is 80; page 0 acts like page 1 and gives 99.
        int maxPos = int(std::max<long long>(si.min, si.max - std::max<long long>(int(si.page) - 1, 0)));
        // Both the committed and the tracking position are clamped into min..maxPos. In the
        // example above, a pos of 150 becomes 80.
        si.pos = std::clamp(si.pos, si.min, maxPos);
        si.trackPos = std::clamp(si.trackPos, si.min, maxPos);
        // The comparison uses the normalised values, so storing what is already there counts as
        // unchanged.
        changed = !(m_scroll[bar] == si);
        m_scroll[bar] = si;
        System::UpdateScrollShownLocked(this, &frameChanged);
    }
    // Runs after the lock is released. The frame-changed SetPos with no move and no size
    // recomputes the client area and marks the frame dirty.
    if (frameChanged)
        SetPos(0, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    else if (redraw && changed)
        InvalidateFrame(); // a bar set as it was is not drawn again
}

ScrollInfo Window::GetScrollInfo(int bar) const
{
    Lock lock;
    // An invalid bar index yields a default-constructed ScrollInfo.
    return (bar == kSbHorz || bar == kSbVert) ? m_scroll[bar] : ScrollInfo{};
}

// Returns the position stored before the call, not the clamped new one. The new value goes through
// the same normalisation as SetScrollInfo.
int Window::SetScrollPos(int bar, int pos, bool redraw)
{
    ScrollInfo si = GetScrollInfo(bar);
    int old = si.pos;
    si.pos = pos;
    SetScrollInfo(bar, si, redraw);
    return old;
}

int Window::GetScrollPos(int bar) const
{
    return GetScrollInfo(bar).pos;
}

bool Window::IsScrollBarShown(int bar) const
{
    Lock lock;
    return (bar == kSbHorz || bar == kSbVert) && m_scrollShown[bar];
}

Rect Window::ScrollBarRect(int bar) const
{
    Lock lock;
    // The layout is computed from the current window size and from which bars are currently shown;
    // an invalid bar index gives an empty Rect.
    NcLayout l = ComputeNcLayout(m_style, m_exStyle, {m_rect.Width(), m_rect.Height()},
                                 m_scrollShown[kSbVert], m_scrollShown[kSbHorz]);
    return bar == kSbVert ? l.vScroll : bar == kSbHorz ? l.hScroll : Rect{};
}

// --- Observers -----------------------------------------------------------------------------------------

void Window::AddObserver(MessageObserver* observer)
{
    Lock lock;
    // Each observer pointer is stored once, so adding it again has no effect. Nothing here owns or
    // deletes observers.
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void Window::RemoveObserver(MessageObserver* observer)
{
    Lock lock;
    // Removes every occurrence of the pointer; removing one that is not listed does nothing.
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

// --- Dispatch ----------------------------------------------------------------------------------------------

LResult Window::Default()
{
    // Forwards the message WindowProc is currently handling to DefaultProc, with its original
    // parameters. Outside a handler there is no current message, and 0 is returned.
    if (!m_current)
        return 0;
    return DefaultProc(m_current->message, m_current->wParam, m_current->lParam);
}

LResult Window::WindowProc(uint32_t message, WParam wp, LParam lp)
{
    // Each call records its own message as current and saves the outer one. When a handler sends
    // another message, the outer message is restored on return, so Default still sees the right
    // one.
    Current current{message, wp, lp};
    Current* saved = m_current;
    m_current = &current;
    // The guard tracks whether this object outlives the handlers. Restore writes m_current back
    // only through it, so a window destroyed inside a handler is not touched.
    WindowGuard alive(*this);
    struct Restore
    {
        WindowGuard& alive;
        Current* saved;
        ~Restore()
        {
            if (Window* w = alive.Get()) // not when a handler's nested loop saw the object die
                w->m_current = saved;
        }
    } restore{alive, saved};

    // The point and key state are decoded for every message, but they only mean something for the
    // messages that use them.
    const Point pt = UnpackPoint(lp);
    const uint32_t keys = uint32_t(wp);
    switch (message) {
    case kWmNcCreate:
        return OnNcCreate(*reinterpret_cast<const CreateStruct*>(lp)) ? 1 : 0;
    case kWmCreate:
        return OnCreate(*reinterpret_cast<const CreateStruct*>(lp));
    case kWmDestroy:
        OnDestroy();
        return 0;
    case kWmNcDestroy:
        OnNcDestroy();
        return 0;
    case kWmClose:
        OnClose();
        return 0;
    case kWmSize:
        // wParam carries the size kind; lParam packs the width in its low word and the height in
        // its high word.
        OnSize(int(wp), LoWord(uintptr_t(lp)), HiWord(uintptr_t(lp)));
        return 0;
    case kWmMove:
        OnMove(pt.x, pt.y);
        return 0;
    case kWmShowWindow:
        OnShowWindow(wp != 0);
        return 0;
    case kWmEnable:
        OnEnable(wp != 0);
        return 0;
    case kWmWindowPosChanging:
        OnWindowPosChanging(*reinterpret_cast<WindowPos*>(lp));
        return 0;
    case kWmWindowPosChanged:
        OnWindowPosChanged(*reinterpret_cast<const WindowPos*>(lp));
        return 0;
    case kWmGetMinMaxInfo:
        OnGetMinMaxInfo(*reinterpret_cast<MinMaxInfo*>(lp));
        return 0;
    case kWmSizing:
        // Sizing and moving handlers edit the rectangle in place, and the result is always 1.
        OnSizing(int(wp), *reinterpret_cast<Rect*>(lp));
        return 1;
    case kWmMoving:
        OnMoving(int(wp), *reinterpret_cast<Rect*>(lp));
        return 1;
    case kWmEnterSizeMove:
        OnEnterSizeMove();
        return 0;
    case kWmExitSizeMove:
        OnExitSizeMove();
        return 0;
    case kWmNcCalcSize:
        return OnNcCalcSize(wp != 0, *reinterpret_cast<NcCalcSizeParams*>(lp));
    case kWmNcHitTest:
        return OnNcHitTest(pt);
    case kWmNcPaint:
        OnNcPaint();
        return 0;
    case kWmNcActivate:
        return OnNcActivate(wp != 0) ? 1 : 0;
    case kWmActivate:
        OnActivate(LoWord(wp), FromHandle(WindowHandle(lp)), HiWord(wp) != 0);
        return 0;
    case kWmMouseActivate:
        // The hit-test code is taken as the signed low word, so negative codes keep their sign;
        // the high word is passed unsigned.
        return OnMouseActivate(FromHandle(WindowHandle(wp)), int16_t(LoWord(uintptr_t(lp))),
                               HiWord(uintptr_t(lp)));
    case kWmPaint:
        OnPaint();
        return 0;
    case kWmEraseBkgnd:
        return OnEraseBkgnd(*reinterpret_cast<gfx::Canvas*>(wp)) ? 1 : 0;
    case kWmTimer:
        OnTimer(uintptr_t(wp));
        return 0;
    case kWmSetFocus:
        OnSetFocus(FromHandle(WindowHandle(wp)));
        return 0;
    case kWmKillFocus:
        OnKillFocus(FromHandle(WindowHandle(wp)));
        return 0;
    case kWmKeyDown:
        OnKeyDown(uint32_t(wp), LoWord(uintptr_t(lp)), HiWord(uintptr_t(lp)));
        return 0;
    case kWmKeyUp:
        OnKeyUp(uint32_t(wp), LoWord(uintptr_t(lp)), HiWord(uintptr_t(lp)));
        return 0;
    case kWmSysKeyDown:
        OnSysKeyDown(uint32_t(wp), LoWord(uintptr_t(lp)), HiWord(uintptr_t(lp)));
        return 0;
    case kWmSysKeyUp:
        OnSysKeyUp(uint32_t(wp), LoWord(uintptr_t(lp)), HiWord(uintptr_t(lp)));
        return 0;
    case kWmChar:
        OnChar(char16_t(wp), LoWord(uintptr_t(lp)), HiWord(uintptr_t(lp)));
        return 0;
    case kWmGetDlgCode:
        return OnGetDlgCode();
    case kWmMouseMove:
        OnMouseMove(keys, pt);
        return 0;
    case kWmLButtonDown:
        OnLButtonDown(keys, pt);
        return 0;
    case kWmLButtonUp:
        OnLButtonUp(keys, pt);
        return 0;
    case kWmLButtonDblClk:
        OnLButtonDblClk(keys, pt);
        return 0;
    case kWmRButtonDown:
        OnRButtonDown(keys, pt);
        return 0;
    case kWmRButtonUp:
        OnRButtonUp(keys, pt);
        return 0;
    case kWmRButtonDblClk:
        OnRButtonDblClk(keys, pt);
        return 0;
    case kWmMButtonDown:
        OnMButtonDown(keys, pt);
        return 0;
    case kWmMButtonUp:
        OnMButtonUp(keys, pt);
        return 0;
    case kWmMouseWheel:
        // The wheel delta is the signed high word of wParam, so turns in the other direction
        // arrive negative; the low word is passed as the key state.
        return OnMouseWheel(LoWord(wp), int16_t(HiWord(wp)), pt) ? 1 : 0;
    case kWmMouseHover:
        OnMouseHover(keys, pt);
        return 0;
    case kWmMouseLeave:
        OnMouseLeave();
        return 0;
    case kWmNcMouseLeave:
        OnNcMouseLeave();
        return 0;
    case kWmNcMouseMove:
        OnNcMouseMove(int(wp), pt);
        return 0;
    case kWmNcLButtonDown:
        OnNcLButtonDown(int(wp), pt);
        return 0;
    case kWmNcLButtonUp:
        OnNcLButtonUp(int(wp), pt);
        return 0;
    case kWmNcLButtonDblClk:
        OnNcLButtonDblClk(int(wp), pt);
        return 0;
    case kWmNcRButtonDown:
        OnNcRButtonDown(int(wp), pt);
        return 0;
    case kWmNcRButtonUp:
        OnNcRButtonUp(int(wp), pt);
        return 0;
    case kWmSetCursor:
        return OnSetCursor(FromHandle(WindowHandle(wp)), int16_t(LoWord(uintptr_t(lp))),
                           HiWord(uintptr_t(lp)))
                   ? 1
                   : 0;
    case kWmCaptureChanged:
        OnCaptureChanged(FromHandle(WindowHandle(lp)));
        return 0;
    case kWmCancelMode:
        OnCancelMode();
        return 0;
    // A command goes to this window first, then is reflected to the control named in lParam, and
    // only then reaches the default procedure. A zero lParam skips reflection.
    case kWmCommand: {
        if (OnCommand(wp, lp))
            return 0;
        LResult result = 0;
        if (lp && ReflectToSender(WindowHandle(lp), message, wp, lp, result))
            return result;
        return Default();
    }
    // Notifications follow the same order, but the handler sets the result itself. A null header
    // skips both the handler and reflection.
    case kWmNotify: {
        LResult result = 0;
        if (lp && OnNotify(wp, *reinterpret_cast<NotifyHeader*>(lp), result))
            return result;
        if (lp && ReflectToSender(reinterpret_cast<NotifyHeader*>(lp)->hwndFrom, message, wp, lp, result))
            return result;
        return Default();
    }
    case ReflectMsg::kMessage: {
        // The ReflectedMessage record receives the handler's result and handled flag for the
        // window that reflected it, while this call always returns 0.
        if (ReflectedMessage* rm = ReflectMsg::Unpack(wp, lp).reflected)
            rm->handled = OnReflected(rm->message, rm->wParam, rm->lParam, rm->result);
        return 0;
    }
    case kWmSysCommand:
        OnSysCommand(uint32_t(wp), lp);
        return 0;
    case kWmHScroll:
        OnHScroll(LoWord(wp), int16_t(HiWord(wp)), FromHandle(WindowHandle(lp)));
        return 0;
    case kWmVScroll:
        OnVScroll(LoWord(wp), int16_t(HiWord(wp)), FromHandle(WindowHandle(lp)));
        return 0;
    case kWmDrawItem:
        return OnDrawItem(int(wp), *reinterpret_cast<DrawItemInfo*>(lp)) ? 1 : 0;
    case kWmMeasureItem:
        return OnMeasureItem(int(wp), *reinterpret_cast<MeasureItemInfo*>(lp)) ? 1 : 0;
    case kWmCtlColorEdit:
    case kWmCtlColorListBox:
    case kWmCtlColorBtn:
    case kWmCtlColorDlg:
    case kWmCtlColorScrollBar:
    case kWmCtlColorStatic: {
        gfx::Brush* brush =
            OnCtlColor(*reinterpret_cast<ControlColors*>(wp), FromHandle(WindowHandle(lp)), message);
        LResult result = 0;
        // A brush from this window wins. Only when OnCtlColor returns none is the message
        // reflected to the control; if that also declines, the null brush is returned as 0.
        if (!brush && ReflectToSender(WindowHandle(lp), message, wp, lp, result))
            return result;
        return LResult(brush);
    }
    case kWmCopyData:
        // A null data block is answered with 0 without calling the handler.
        return lp && OnCopyData(FromHandle(WindowHandle(wp)), *reinterpret_cast<const CopyData*>(lp)) ? 1 : 0;
    case kWmContextMenu:
        OnContextMenu(FromHandle(WindowHandle(wp)), pt);
        return 0;
    case kWmInitMenuPopup:
        OnInitMenuPopup(*reinterpret_cast<Menu*>(wp), LoWord(uintptr_t(lp)), HiWord(uintptr_t(lp)) != 0);
        return 0;
    case kWmStyleChanged: {
        auto* sc = reinterpret_cast<const StyleChange*>(lp);
        OnStyleChanged(wp == WParam(-20), sc->oldStyle, sc->newStyle);
        return 0;
    }
    case kWmSetFont:
        // A zero wParam carries no font and is ignored. Otherwise the font is stored under the
        // lock before the handler sees it, and a nonzero lParam also repaints the client.
        if (wp) {
            FontRef font = *reinterpret_cast<const FontRef*>(wp);
            {
                Lock lock;
                m_font = font;
            }
            OnSetFontMessage(font, lp != 0);
            if (lp)
                Invalidate();
        }
        return 0;
    default: {
        LResult result = 0;
        // Messages not listed go to OnMessage first, and to DefaultProc only if OnMessage does not
        // claim them.
        if (OnMessage(message, wp, lp, result))
            return result;
        return DefaultProc(message, wp, lp);
    }
    }
}

} // namespace vel::gui
