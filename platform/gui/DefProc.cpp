// The system's default processing of messages: the non-client area (size,
// hit codes, painting, buttons, scroll bars, moving and sizing loops),
// activation, cursors, system commands, and the base versions of the typed
// handlers, which all come here.

#include "Backend.h"
#include "Clock.h"
#include "Cursor.h"
#include "Menu.h"
#include "Paint.h"
#include "Screen.h"
#include "System.h"
#include "SystemLook.h"
#include "Tracking.h"

#include <algorithm>

namespace vel::gui {

using detail::System;
using Lock = System::Lock;

namespace {

// The timer id TrackLoop routes to its onTimer callback instead of dispatching it.
constexpr uintptr_t kScrollRepeatTimer = 0xFFFFFF01u;

// Layout from the window's current size and scroll-bar visibility, matching what WM_NCCALCSIZE
// computes, so hit tests agree with the drawn frame.
NcLayout LayoutOf(const Window& w)
{
    Rect r = w.RectInParent();
    return ComputeNcLayout(w.Style(), w.ExStyle(), {r.Width(), r.Height()}, w.IsScrollBarShown(kSbVert),
                           w.IsScrollBarShown(kSbHorz));
}

// Relative to the window's top-left corner, frame included, not to the client area.
Point ToWindow(const Window& w, Point screen)
{
    Rect wr = w.WindowRect();
    return {screen.x - wr.left, screen.y - wr.top};
}

bool IsPointerMessage(uint32_t m)
{
    // These two ranges are the client and non-client pointer messages; the test depends on each
    // kind being numbered contiguously.
    return (m >= kWmMouseMove && m <= kWmMouseWheel) || (m >= kWmNcMouseMove && m <= kWmNcRButtonDblClk);
}

// A local loop with the pointer captured, as the system's own tracking
// loops run: `onPointer` gets every pointer message (screen point) and
// returns false to end; Escape cancels (onCancel); losing the capture ends.
bool TrackLoop(Window& w, const std::function<bool(uint32_t message, Point screen)>& onPointer,
               const std::function<void()>& onCancel, const std::function<void()>& onTimer = {})
{
    // The handle is kept because a dispatched message may destroy the window; every turn checks
    // the handle, never the object.
    WindowHandle h = w.Handle();
    w.SetCapture();
    Msg msg;
    bool completed = false;
    for (;;) {
        // A loss of capture to another window ends the loop without onCancel.
        if (!IsWindowHandle(h) || GetCaptureWindow() != h)
            break;
        if (!GetMessage(msg)) {
            // The quit message is re-posted so that the outer message loop also ends.
            PostQuitMessage(int(msg.wParam));
            break;
        }
        if (!IsWindowHandle(h))
            break; // a message sent while it waited took the window (and maybe its object)
        if (IsPointerMessage(msg.message)) {
            if (!onPointer(msg.message, msg.pt)) {
                completed = true;
                break;
            }
            continue;
        }
        if (msg.message == kWmKeyDown && msg.wParam == kVkEscape) {
            if (onCancel)
                onCancel();
            break;
        }
        // Only ticks of the scroll-repeat id for this window are taken; any other timer is
        // dispatched normally.
        if (msg.message == kWmTimer && msg.hwnd == h && msg.wParam == kScrollRepeatTimer) {
            if (onTimer)
                onTimer();
            continue;
        }
        if (msg.message == kWmKeyDown || msg.message == kWmKeyUp || msg.message == kWmChar)
            continue; // keys belong to the loop while it runs
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    // Capture is released only if this window still holds it.
    if (IsWindowHandle(h) && GetCaptureWindow() == h)
        ReleaseCapture();
    // True only when onPointer ended the loop; Escape, lost capture, quit or destruction give
    // false.
    return completed;
}

// `edge` 0 moves the window; otherwise it is a kWmsz code naming the dragged edge or corner.
bool MoveSizeLoop(Window& w, int edge)
{
    if (!w.IsWindow())
        return false;
    const Rect start = w.RectInParent();
    const Point origin = CursorPos();
    // A window manager that moves windows itself does it better (and the
    // pointer may be grabbed by it already).
    if (!w.IsChild() && System::BackendRef().BeginMoveSize(w.Handle(), edge, origin))
        return true;
    // The min and max track sizes are read once, at the start of the drag.
    MinMaxInfo mm = System::MinMaxOf(&w);
    WindowGuard alive(w);
    w.Send(kWmEnterSizeMove);
    // Each step starts again from `start` and the total pointer offset, so nothing accumulates.
    // Dragging the left edge of a 300-wide window by +50 with a minimum of 280 gives width
    // clampW(250) = 280, so the left edge stops at right - 280.
    auto apply = [&](Point p) {
        int dx = p.x - origin.x, dy = p.y - origin.y;
        Rect r = start;
        if (edge == 0) {
            r = r.Offset(dx, dy);
            // The handler receives a pointer to `r` and may change it before SetPos applies it.
            w.Send(kWmMoving, 0, LParam(&r));
        } else {
            bool left = edge == kWmszLeft || edge == kWmszTopLeft || edge == kWmszBottomLeft;
            bool right = edge == kWmszRight || edge == kWmszTopRight || edge == kWmszBottomRight;
            bool top = edge == kWmszTop || edge == kWmszTopLeft || edge == kWmszTopRight;
            bool bottom = edge == kWmszBottom || edge == kWmszBottomLeft || edge == kWmszBottomRight;
            auto clampW = [&](int v) {
                // max(min, max) keeps the clamp range valid when the max track size is below the
                // min.
                return std::clamp(v, mm.minTrackSize.x, std::max(mm.minTrackSize.x, mm.maxTrackSize.x));
            };
            auto clampH = [&](int v) {
                return std::clamp(v, mm.minTrackSize.y, std::max(mm.minTrackSize.y, mm.maxTrackSize.y));
            };
            if (left)
                r.left = r.right - clampW(start.Width() - dx);
            if (right)
                r.right = r.left + clampW(start.Width() + dx);
            if (top)
                r.top = r.bottom - clampH(start.Height() - dy);
            if (bottom)
                r.bottom = r.top + clampH(start.Height() + dy);
            w.Send(kWmSizing, WParam(edge), LParam(&r));
        }
        // The rectangle is in parent coordinates, as RectInParent gives it.
        w.SetPos(0, r.left, r.top, r.Width(), r.Height(), kSwpNoZOrder | kSwpNoActivate);
    };
    bool completed = TrackLoop(
        w,
        [&](uint32_t m, Point p) {
            if (m == kWmMouseMove || m == kWmNcMouseMove) {
                apply(p);
                return true;
            }
            if (m == kWmLButtonUp || m == kWmNcLButtonUp) {
                apply(p);
                return false;
            }
            return true;
        },
        [&] {
            // Escape puts the window back where it started.
            w.SetPos(0, start.left, start.top, start.Width(), start.Height(), kSwpNoZOrder | kSwpNoActivate);
        });
    // WM_EXITSIZEMOVE follows a cancel as well as a completed drag, while the window exists.
    if (alive && w.IsWindow())
        w.Send(kWmExitSizeMove);
    return completed;
}

// A caption box: pressed until released; the command goes out when the
// release is over the same box.
void TrackBox(Window& w, int hit, uint32_t command)
{
    // Starts true because the press was on the box; each pointer message re-tests the hit, and
    // Escape clears it.
    bool over = true;
    WindowGuard alive(w);
    TrackLoop(
        w,
        [&](uint32_t m, Point p) {
            int now = NcHitTest(LayoutOf(w), w.Style(), w.ExStyle(), w.IsMaximized(), ToWindow(w, p));
            over = now == hit;
            return !(m == kWmLButtonUp || m == kWmNcLButtonUp);
        },
        [&] { over = false; });
    if (over && alive && w.IsWindow())
        w.Post(kWmSysCommand, command, PackPoint(CursorPos()));
}

// The bar's layout is computed once from the scroll info at the press and used for the whole drag.
void TrackScrollBar(Window& w, int bar, Point screen)
{
    const bool vertical = bar == kSbVert;
    const uint32_t msgId = vertical ? kWmVScroll : kWmHScroll;
    Rect barRect = w.ScrollBarRect(bar);
    Point p = ToWindow(w, screen);
    ScrollInfo si = w.GetScrollInfo(bar);
    ScrollBarParts parts = LayoutScrollBar(barRect, vertical, si);
    WindowHandle h = w.Handle();
    WindowGuard alive(w);
    // Messages go by handle, so nothing is sent through the object.
    auto send = [&](int code, int pos = 0) { SendMessageTo(h, msgId, MakeWParam(code, pos), 0); };
    if (parts.thumb.Contains(p.x, p.y)) {
        // The grab offset keeps the pressed point of the thumb under the pointer: pressed 5 px
        // into the thumb with the pointer at track.top + 45, the thumb offset becomes 40.
        int grab = vertical ? p.y - parts.thumb.top : p.x - parts.thumb.left;
        int pos = si.pos;
        TrackLoop(w,
                  [&](uint32_t m, Point s) {
                      Point q = ToWindow(w, s);
                      int offset = (vertical ? q.y - parts.track.top : q.x - parts.track.left) - grab;
                      pos = ScrollPosFromThumb(parts, vertical, si, offset);
                      ScrollInfo now = w.GetScrollInfo(bar);
                      now.trackPos = pos;
                      // trackPos is set and the bar redrawn on every move, so the thumb follows
                      // the pointer before the owner scrolls.
                      w.SetScrollInfo(bar, now, true);
                      if (m == kWmLButtonUp || m == kWmNcLButtonUp) {
                          // The release sends THUMBPOSITION, every other pointer message
                          // THUMBTRACK; SB_ENDSCROLL follows either way.
                          send(kSbThumbPosition, pos);
                          return false;
                      }
                      send(kSbThumbTrack, pos);
                      return true;
                  },
                  {});
        send(kSbEndScroll);
        return;
    }
    int code;
    if (parts.arrow1.Contains(p.x, p.y))
        code = kSbLineUp;
    else if (parts.arrow2.Contains(p.x, p.y))
        code = kSbLineDown;
    else if (parts.thumb.IsEmpty())
        return;
    else if (vertical ? p.y < parts.thumb.top : p.x < parts.thumb.left)
        code = kSbPageUp;
    else
        code = kSbPageDown;
    // The first request goes out at once; the timer then waits 400 ms and each tick resets it to
    // 50 ms.
    send(code);
    // Held down, the request repeats after a delay.
    w.SetTimer(kScrollRepeatTimer, 400);
    bool inPart = true;
    TrackLoop(
        w,
        [&](uint32_t m, Point s) {
            Point q = ToWindow(w, s);
            // The test is against the whole bar, not the pressed part, and repeats pause only
            // while the pointer is outside the bar.
            inPart = barRect.Contains(q.x, q.y);
            return !(m == kWmLButtonUp || m == kWmNcLButtonUp);
        },
        {},
        [&] {
            if (alive)
                w.SetTimer(kScrollRepeatTimer, 50);
            if (inPart)
                send(code);
        });
    if (alive)
        w.KillTimer(kScrollRepeatTimer);
    send(kSbEndScroll);
}

// Edges and corners get the size cursor of their diagonal; every other hit, the caption included,
// gets the arrow.
CursorRef CursorForHit(int hit)
{
    switch (hit) {
    case kHtLeft:
    case kHtRight:
        return Cursor::System(SystemCursor::kSizeWE);
    case kHtTop:
    case kHtBottom:
        return Cursor::System(SystemCursor::kSizeNS);
    case kHtTopLeft:
    case kHtBottomRight:
        return Cursor::System(SystemCursor::kSizeNWSE);
    case kHtTopRight:
    case kHtBottomLeft:
        return Cursor::System(SystemCursor::kSizeNESW);
    default:
        return Cursor::System(SystemCursor::kArrow);
    }
}

} // namespace

LResult Window::DefaultProc(uint32_t message, WParam wp, LParam lp)
{
    switch (message) {
    case kWmNcCreate:
        return 1;
    // Style and scroll flags are copied under the lock; the layout's client rectangle is
    // window-relative and is shifted by the proposed rectangle's origin: r.left 100, r.top 50,
    // client at (4, 30) gives (104, 80).
    case kWmNcCalcSize: {
        auto& p = *reinterpret_cast<NcCalcSizeParams*>(lp);
        Rect r = p.rect[0];
        bool v, hz;
        uint32_t style, ex;
        {
            Lock lock;
            v = m_scrollShown[kSbVert];
            hz = m_scrollShown[kSbHorz];
            style = m_style;
            ex = m_exStyle;
        }
        NcLayout l = ComputeNcLayout(style, ex, {r.Width(), r.Height()}, v, hz);
        p.rect[0] = l.client.Offset(r.left, r.top);
        return 0;
    }
    case kWmNcHitTest: {
        // The hit point arrives in screen coordinates and is made window-relative first.
        Point p = ToWindow(*this, UnpackPoint(lp));
        return NcHitTest(LayoutOf(*this), Style(), ExStyle(), IsMaximized(), p);
    }
    case kWmNcPaint: {
        NcLayout l = LayoutOf(*this);
        // No frame, caption or scroll bars: nothing to paint.
        if (l.client == l.window)
            return 0;
        WindowCanvas wc(*this, true);
        // The client is excluded so that frame painting never draws over it.
        wc.Canvas().ExcludeRect(l.client);
        bool active = GetActiveWindow() == TopLevel()->Handle();
        IconRef icon = WindowIcon(false);
        look::DrawNonClient(wc.Canvas(), l, Style(), ExStyle(), active, IsMaximized(), Text(),
                            GetScrollInfo(kSbVert), GetScrollInfo(kSbHorz), icon.get());
        return 0;
    }
    case kWmNcActivate:
        InvalidateFrame();
        return 1;
    case kWmActivate: {
        // Nothing is done on deactivation or when the high word is non-zero.
        if (LoWord(wp) == kWaInactive || HiWord(wp) != 0)
            return 0;
        WindowHandle focus = GetFocusWindow();
        Window* f = FromHandle(focus);
        // When the focus is already in this window or a descendant, it stays there; otherwise the
        // last focused descendant regains it if still visible and enabled, else the window itself.
        if (f && IsAncestorOf(f))
            return 0; // the focus is already inside
        Window* last = FromHandle(m_lastFocus);
        if (last && IsAncestorOf(last) && last->IsVisible() && last->IsEnabled())
            System::SetFocusImpl(last);
        else
            System::SetFocusImpl(this);
        return 0;
    }
    case kWmMouseActivate:
        // A parent's non-zero answer decides; otherwise the window activates unless it has the
        // no-activate extended style.
        if (IsChild()) {
            if (Window* p = Parent())
                if (LResult r = p->Send(kWmMouseActivate, wp, lp))
                    return r;
        }
        return (ExStyle() & kWsExNoActivate) ? kMaNoActivate : kMaActivate;
    case kWmSetCursor: {
        if (IsChild()) {
            if (Window* p = Parent())
                if (p->Send(kWmSetCursor, wp, lp))
                    return 1;
        }
        // The hit code is signed, so negative codes such as kHtError survive; for kHtError the
        // cursor is left unchanged, yet 1 is still returned.
        int hit = int16_t(LoWord(uintptr_t(lp)));
        if (hit == kHtClient) {
            CursorRef c = ClassCursor();
            SetCursor(c ? c : Cursor::System(SystemCursor::kArrow));
        } else if (hit != kHtError) {
            SetCursor(CursorForHit(hit));
        }
        return 1;
    }
    case kWmPaint: {
        // Only opens and closes a paint context, with nothing drawn.
        PaintContext pc(*this);
        return 0;
    }
    case kWmEraseBkgnd: {
        gfx::Color bg = Background();
        // kNoColor means no background: nothing is filled and 0 reports the background as not
        // erased.
        if (bg == gfx::kNoColor)
            return 0;
        reinterpret_cast<gfx::Canvas*>(wp)->FillRect(ClientRect(), bg);
        return 1;
    }
    case kWmClose:
        Destroy();
        return 0;
    case kWmSysCommand: {
        // The low four bits are masked off the command; for kScSize they carry the kWmsz edge,
        // read back below.
        uint32_t cmd = uint32_t(wp) & 0xFFF0;
        switch (cmd) {
        case kScClose:
            Send(kWmClose);
            break;
        case kScMinimize:
            Show(kSwMinimize);
            break;
        case kScMaximize:
            Show(kSwMaximize);
            break;
        case kScRestore:
            Show(kSwRestore);
            break;
        case kScMove:
            // Maximized windows are neither moved nor sized.
            if (!IsMaximized())
                MoveSizeLoop(*this, 0);
            break;
        case kScSize:
            if (!IsMaximized())
                MoveSizeLoop(*this, int(wp & 0xF));
            break;
        case kScMouseMenu:
        case kScKeyMenu: {
            Menu sys = SystemMenu();
            Rect wr = WindowRect();
            NcLayout l = LayoutOf(*this);
            // The menu opens at the system-menu box's left, just below the caption, in screen
            // coordinates.
            Point at{wr.left + l.sysMenu.left, wr.top + (l.caption.IsEmpty() ? 0 : l.caption.bottom)};
            WindowGuard alive(*this);
            uint32_t chosen = TrackPopupMenu(sys, kTpmReturnCmd, at, this);
            // The chosen command is posted back as WM_SYSCOMMAND only if the window outlived the
            // menu.
            if (chosen && alive && IsWindow())
                Post(kWmSysCommand, chosen, 0);
            break;
        }
        default:
            break;
        }
        return 0;
    }
    case kWmNcLButtonDown: {
        int hit = int(wp);
        Point pt = UnpackPoint(lp);
        switch (hit) {
        case kHtCaption:
            Send(kWmSysCommand, kScMove | kHtCaption, lp);
            break;
        case kHtLeft:
        case kHtRight:
        case kHtTop:
        case kHtTopLeft:
        case kHtTopRight:
        case kHtBottom:
        case kHtBottomLeft:
        case kHtBottomRight:
            // An edge the hit test reports is sized from, whether the
            // system draws the frame (thick-frame style) or the window
            // draws its own and answers the hit test itself.
            Send(kWmSysCommand, kScSize | uint32_t(hit - kHtLeft + kWmszLeft), lp);
            break;
        case kHtClose:
            TrackBox(*this, hit, kScClose);
            break;
        case kHtMinButton:
            // Min and max boxes are tracked only when the style has them.
            if (Style() & kWsMinimizeBox)
                TrackBox(*this, hit, kScMinimize);
            break;
        case kHtMaxButton:
            if (Style() & kWsMaximizeBox)
                TrackBox(*this, hit, IsMaximized() ? kScRestore : kScMaximize);
            break;
        case kHtSysMenu:
            Send(kWmSysCommand, kScMouseMenu, lp);
            break;
        case kHtVScroll:
            TrackScrollBar(*this, kSbVert, pt);
            break;
        case kHtHScroll:
            TrackScrollBar(*this, kSbHorz, pt);
            break;
        default:
            break;
        }
        return 0;
    }
    case kWmNcLButtonDblClk: {
        int hit = int(wp);
        // A double click on the caption toggles maximize, on the system-menu box it closes, and on
        // a scroll bar it acts as another press.
        if (hit == kHtCaption && (Style() & kWsMaximizeBox))
            Send(kWmSysCommand, IsMaximized() ? kScRestore : kScMaximize, lp);
        else if (hit == kHtSysMenu)
            Send(kWmSysCommand, kScClose, lp);
        else if (hit == kHtVScroll || hit == kHtHScroll)
            return DefaultProc(kWmNcLButtonDown, wp, lp);
        return 0;
    }
    case kWmNcRButtonUp:
        // lp already holds a screen point here; the client's WM_RBUTTONUP below converts its
        // client point first.
        if (int(wp) == kHtCaption || int(wp) == kHtSysMenu)
            Send(kWmContextMenu, Handle(), lp);
        return 0;
    case kWmRButtonUp:
        Send(kWmContextMenu, Handle(), PackPoint(ClientToScreen(UnpackPoint(lp))));
        return 0;
    case kWmContextMenu:
        // The context menu and the wheel go up to the parent; for the wheel the parent's answer is
        // returned.
        if (IsChild())
            if (Window* p = Parent())
                p->Send(kWmContextMenu, wp, lp);
        return 0;
    case kWmMouseWheel:
        if (IsChild())
            if (Window* p = Parent())
                return p->Send(kWmMouseWheel, wp, lp);
        return 0;
    case kWmSysKeyDown:
        // Bit 29 of lParam is the keystroke's Alt flag, so this is Alt+F4, and it closes the
        // top-level window.
        if (wp == kVkF4 && (uintptr_t(lp) & (1u << 29)))
            TopLevel()->Send(kWmSysCommand, kScClose, 0);
        return 0;
    case kWmCancelMode:
        // Cancel mode only gives up the pointer capture, if held.
        if (HasCapture())
            ReleaseCapture();
        return 0;
    case kWmDrawItem: {
        auto& info = *reinterpret_cast<DrawItemInfo*>(lp);
        // Menu items are left to the menu code; a control's item is passed to that control, found
        // by its handle, and never back to the window itself.
        if (info.ctlType == kOdtMenu)
            return 0;
        Window* child = FromHandle(info.hwndItem);
        return child && child != this && child->DrawItem(info) ? 1 : 0;
    }
    case kWmMeasureItem: {
        auto& info = *reinterpret_cast<MeasureItemInfo*>(lp);
        if (info.ctlType == kOdtMenu)
            return 0;
        // Measure requests are routed by control id, not by handle.
        Window* child = ChildById(int(info.ctlId));
        return child && child->MeasureItem(info) ? 1 : 0;
    }
    case kWmSetText: {
        {
            Lock lock;
            // A null lParam clears the text.
            m_text = lp ? std::u16string(reinterpret_cast<const char16_t*>(lp)) : std::u16string();
        }
        // The frame is repainted only when a caption shows the text.
        if (CaptionHeightOf(Style(), ExStyle()) > 0)
            InvalidateFrame();
        System::TopLevelChanged(this);
        return 1;
    }
    case kWmGetText: {
        std::u16string t = Text();
        // wParam is the buffer size including the terminator: "Hello" into 4 chars copies "Hel"
        // and returns 3; a null buffer or size 0 writes nothing.
        size_t cap = size_t(wp);
        auto* out = reinterpret_cast<char16_t*>(lp);
        if (!out || cap == 0)
            return 0;
        size_t n = std::min(t.size(), cap - 1);
        std::copy(t.begin(), t.begin() + long(n), out);
        out[n] = 0;
        return LResult(n);
    }
    case kWmGetTextLength:
        return LResult(Text().size());
    case kWmWindowPosChanged: {
        Size cs;
        Point co;
        int kind;
        {
            Lock lock;
            cs = {m_client.Width(), m_client.Height()};
            // The client origin in parent coordinates: the window's position plus the client's
            // offset inside it.
            co = {m_rect.left + m_client.left, m_rect.top + m_client.top};
            kind = (m_style & kWsMaximize)   ? kSizeMaximized
                   : (m_style & kWsMinimize) ? kSizeMinimized
                                             : kSizeRestored;
        }
        // WM_MOVE and WM_SIZE go out only when the value changed since the last one sent.
        if (co != m_lastMoveSent) {
            m_lastMoveSent = co;
            Send(kWmMove, 0, MakeLParam(co.x, co.y));
        }
        // No WM_SIZE while minimized, and the last size is kept, so a restore to the size held
        // before minimizing sends none.
        if (cs != m_lastSizeSent && kind != kSizeMinimized) {
            m_lastSizeSent = cs;
            Send(kWmSize, WParam(kind), MakeLParam(cs.cx, cs.cy));
        }
        return 0;
    }
    default:
        return 0;
    }
}

// --- Base handlers: the default processing -----------------------------------------------

bool Window::OnNcCreate(const CreateStruct&)
{
    // Each base handler returns what Default() gives, converted to the handler's type.
    return Default() != 0;
}
void Window::OnClose()
{
    Default();
}
void Window::OnWindowPosChanged(const WindowPos&)
{
    Default();
}
LResult Window::OnNcCalcSize(bool, NcCalcSizeParams&)
{
    return Default();
}
int Window::OnNcHitTest(Point)
{
    return int(Default());
}
void Window::OnNcPaint()
{
    Default();
}
bool Window::OnNcActivate(bool)
{
    return Default() != 0;
}
void Window::OnActivate(int, Window*, bool)
{
    Default();
}
int Window::OnMouseActivate(Window*, int, uint32_t)
{
    return int(Default());
}
void Window::OnPaint()
{
    Default();
}
bool Window::OnEraseBkgnd(gfx::Canvas&)
{
    return Default() != 0;
}
void Window::OnSysKeyDown(uint32_t, uint32_t, uint32_t)
{
    Default();
}
void Window::OnRButtonUp(uint32_t, Point)
{
    Default();
}
bool Window::OnMouseWheel(uint32_t, int, Point)
{
    return Default() != 0;
}
void Window::OnNcLButtonDown(int, Point)
{
    Default();
}
void Window::OnNcLButtonDblClk(int, Point)
{
    Default();
}
void Window::OnNcRButtonUp(int, Point)
{
    Default();
}
bool Window::OnSetCursor(Window*, int, uint32_t)
{
    return Default() != 0;
}
void Window::OnCancelMode()
{
    Default();
}
void Window::OnSysCommand(uint32_t, LParam)
{
    Default();
}
bool Window::OnDrawItem(int, DrawItemInfo&)
{
    return Default() != 0;
}
bool Window::OnMeasureItem(int, MeasureItemInfo&)
{
    return Default() != 0;
}
void Window::OnContextMenu(Window*, Point)
{
    Default();
}

Menu Window::SystemMenu() const
{
    Menu m;
    bool max = IsMaximized(), min = IsMinimized();
    uint32_t style = Style();
    // Built fresh from the current state: Restore is enabled only when maximized or minimized,
    // Move only when neither, Size only with a thick frame in the normal state, Minimize and
    // Maximize need their box and that state not already set.
    m.Append((max || min) ? 0 : kMfGrayed, kScRestore, u"还原(&R)");
    m.Append((max || min) ? kMfGrayed : 0, kScMove, u"移动(&M)");
    m.Append((style & kWsThickFrame) && !max && !min ? 0 : kMfGrayed, kScSize, u"大小(&S)");
    m.Append((style & kWsMinimizeBox) && !min ? 0 : kMfGrayed, kScMinimize, u"最小化(&N)");
    m.Append((style & kWsMaximizeBox) && !max ? 0 : kMfGrayed, kScMaximize, u"最大化(&X)");
    m.AppendSeparator();
    // Close is the default item.
    m.Append(kMfDefault, kScClose, u"关闭(&C)\tAlt+F4");
    return m;
}

// --- Tracking loops for windows that drag something themselves ------------------------------

bool RunMoveSizeLoop(Window& window, int edge)
{
    // Runs the same loop as a system move or size, including the backend's own move when it
    // accepts.
    return MoveSizeLoop(window, edge);
}

bool TrackPointer(Window& window, const std::function<bool(uint32_t message, Point screen)>& onPointer,
                  const std::function<void()>& onCancel)
{
    // Without an onTimer callback, ticks of the scroll-repeat timer id are taken by the loop and
    // not dispatched.
    return TrackLoop(window, onPointer, onCancel);
}

} // namespace vel::gui
