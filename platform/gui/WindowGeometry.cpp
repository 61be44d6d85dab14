// Windows: geometry (rectangles, coordinates, position, size and z-order),
// state (showing, enabling, the restore rectangle) and shape (region and
// layered transparency).

#include "Window.h"

#include "Backend.h"
#include "Screen.h"
#include "System.h"
#include "SystemLook.h"
#include "WindowInternal.h"

#include <algorithm>

namespace vel::gui {

using detail::kMaxWindowSide;
using detail::System;
using Lock = System::Lock;

// --- Geometry ------------------------------------------------------------------------------

Point detail::System::WindowOriginOnScreenLocked(const Window* w)
{
    // m_rect is relative to the parent's client area, so each ancestor's client origin is added
    // recursively. A child at 10,20 inside a top-level window at 100,100 whose client starts at
    // 4,30 lands at 114,150.
    Point p{w->m_rect.left, w->m_rect.top};
    if (w->m_parent) {
        Point c = ClientOriginOnScreenLocked(w->m_parent);
        p.x += c.x;
        p.y += c.y;
    }
    return p;
}

Point detail::System::ClientOriginOnScreenLocked(const Window* w)
{
    Point p = WindowOriginOnScreenLocked(w);
    // The client origin is the window origin plus the client offset inside the window.
    return {p.x + w->m_client.left, p.y + w->m_client.top};
}

Rect Window::WindowRect() const
{
    Lock lock;
    Point o = System::WindowOriginOnScreenLocked(this);
    return Rect::FromXYWH(o.x, o.y, m_rect.Width(), m_rect.Height());
}

Rect Window::RectInParent() const
{
    Lock lock;
    return m_rect;
}

Rect Window::ClientRect() const
{
    Lock lock;
    // Reported from 0,0; ClientRectInWindow gives the offset of the client within the window
    // instead.
    return {0, 0, m_client.Width(), m_client.Height()};
}

Rect Window::ClientRectInWindow() const
{
    Lock lock;
    return m_client;
}

Point Window::ClientToScreen(Point p) const
{
    Lock lock;
    Point o = System::ClientOriginOnScreenLocked(this);
    return {p.x + o.x, p.y + o.y};
}

Point Window::ScreenToClient(Point p) const
{
    Lock lock;
    Point o = System::ClientOriginOnScreenLocked(this);
    return {p.x - o.x, p.y - o.y};
}

Rect Window::ClientToScreen(const Rect& r) const
{
    // Both rectangle conversions shift by the client origin on screen, only in opposite
    // directions.
    Point o = ClientToScreen(Point{0, 0});
    return r.Offset(o.x, o.y);
}

Rect Window::ScreenToClient(const Rect& r) const
{
    Point o = ClientToScreen(Point{0, 0});
    return r.Offset(-o.x, -o.y);
}

// Has the window's kWmNcCalcSize handler shrink the full window rectangle to the client rectangle,
// then converts the result to window coordinates and clamps it inside the window.
void detail::System::RecalcClient(Window* w)
{
    NcCalcSizeParams p;
    {
        // The lock covers only the read of m_rect and is not held while the handler runs.
        Lock lock;
        p.rect[0] = w->m_rect;
    }
    SendMessageTo(w->m_handle, kWmNcCalcSize, 1, LParam(&p));
    Lock lock;
    // The answer comes back in m_rect's coordinates. Clamping keeps the client inside the window
    // and never inverted: for a 200x100 window at 0,0, a returned -5,10,250,5 becomes 0,10,200,10.
    Rect c = p.rect[0].Offset(-w->m_rect.left, -w->m_rect.top);
    Rect bounds{0, 0, w->m_rect.Width(), w->m_rect.Height()};
    c.left = std::clamp(c.left, 0, bounds.right);
    c.top = std::clamp(c.top, 0, bounds.bottom);
    c.right = std::clamp(c.right, c.left, bounds.right);
    c.bottom = std::clamp(c.bottom, c.top, bounds.bottom);
    w->m_client = c;
}

void detail::System::EnsureSurfaceLocked(Window* w)
{
    int cx = w->m_rect.Width(), cy = w->m_rect.Height();
    // A surface that already matches the window size is kept. Otherwise a new one replaces the
    // shared pointer, and holders of the old surface keep it alive.
    if (w->m_surface && w->m_surface->bitmap.Width() == cx && w->m_surface->bitmap.Height() == cy)
        return;
    auto s = std::make_shared<Surface>();
    cx = std::max(cx, 0);
    cy = std::max(cy, 0);
    // A top-level window's surface may live where the display reads it.
    std::shared_ptr<gfx::PixelMemory> memory;
    // Only top-level windows of nonzero size ask the backend for memory. Children, and windows for
    // which the backend returns none, get an ordinary bitmap.
    if (!w->m_parent && cx > 0 && cy > 0)
        memory = BackendRef().NewSurfaceMemory(cx, cy);
    if (memory)
        s->bitmap = gfx::Bitmap(cx, cy, std::move(memory));
    else
        s->bitmap = gfx::Bitmap(cx, cy);
    w->m_surface = std::move(s);
}

// Keeps the top-level list ordered front to back, with the topmost band first. It places w
// according to the insert-after handle and then pulls the windows w owns in front of it.
void detail::System::InsertTopLevelLocked(Window* w, WindowHandle after)
{
    auto& tops = TopLevels();
    // Removing w first means it is never listed twice and its old place does not disturb the band
    // scan.
    tops.erase(std::remove(tops.begin(), tops.end(), w), tops.end());
    // The two special style handles also set or clear the topmost style, which decides w's band.
    if (after == kInsertTopmost)
        w->m_exStyle |= kWsExTopmost;
    else if (after == kInsertNoTopmost)
        w->m_exStyle &= ~kWsExTopmost;
    const bool topmost = (w->m_exStyle & kWsExTopmost) != 0;
    // The band of the window: topmost windows stand before all others.
    auto bandBegin = tops.begin();
    // A normal window's band starts after the last topmost window. The scan relies on the topmost
    // windows leading the list.
    if (!topmost)
        while (bandBegin != tops.end() && ((*bandBegin)->m_exStyle & kWsExTopmost))
            ++bandBegin;
    auto bandEnd = bandBegin;
    while (bandEnd != tops.end() && (((*bandEnd)->m_exStyle & kWsExTopmost) != 0) == topmost)
        ++bandEnd;
    auto pos = bandBegin;
    // Bottom goes to the end of the band. Any other real handle goes right behind that window if
    // it is in the same band; an unknown handle, or one in the other band, falls back to the
    // front.
    if (after == kInsertBottom) {
        pos = bandEnd;
    } else if (after != kInsertTop && after != kInsertTopmost && after != kInsertNoTopmost) {
        Window* a = Lookup(after);
        auto it = std::find(bandBegin, bandEnd, a);
        if (it != bandEnd)
            pos = it + 1;
    }
    tops.insert(pos, w);
    // Only for the front placements: each window owned directly by w, in w's band, is moved to
    // just before w.
    if (after == kInsertTop || after == kInsertTopmost || after == kInsertNoTopmost) {
        // Owned windows stay in front of their owner.
        std::vector<Window*> owned;
        for (Window* t : tops)
            if (t != w && t->m_owner == w && ((t->m_exStyle & kWsExTopmost) != 0) == topmost)
                owned.push_back(t);
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
            tops.erase(std::remove(tops.begin(), tops.end(), *it), tops.end());
            auto at = std::find(tops.begin(), tops.end(), w);
            tops.insert(at, *it);
        }
    }
}

// Returns the frontmost top-level window that is visible, enabled, not minimized, and neither
// no-activate nor a tool window. It skips except, its descendants and anything it owns at any
// depth, and returns nullptr when none qualifies.
Window* detail::System::FirstVisibleTopLevelLocked(const Window* except)
{
    for (Window* t : TopLevels()) {
        if (t == except || (except && except->IsAncestorOf(t)))
            continue;
        bool ownedByExcept = false;
        for (Window* o = t->m_owner; o; o = o->m_owner)
            ownedByExcept = ownedByExcept || o == except;
        if (ownedByExcept)
            continue;
        if ((t->m_style & kWsVisible) && !(t->m_style & (kWsDisabled | kWsMinimize)) &&
            !(t->m_exStyle & (kWsExNoActivate | kWsExToolWindow)))
            return t;
    }
    return nullptr;
}

// In one step: lets kWmWindowPosChanging handlers edit the WindowPos, stores the new geometry and
// order, rebuilds the client area and surface on a size or frame change, may activate the window,
// and sends kWmWindowPosChanged last.
bool Window::SetPos(WindowHandle insertAfter, int x, int y, int cx, int cy, uint32_t flags)
{
    if (!IsWindow())
        return false;
    if (!System::OnOwnerThread(this)) {
        bool ok = false;
        System::RunOnOwner(this, [&] { ok = SetPos(insertAfter, x, y, cx, cy, flags); });
        return ok;
    }
    WindowPos pos{m_handle, insertAfter, x, y, cx, cy, flags};
    {
        Lock lock;
        // The no-move and no-size flags fill in current values, so handlers always see a complete
        // position.
        if (flags & kSwpNoMove) {
            pos.x = m_rect.left;
            pos.y = m_rect.top;
        }
        if (flags & kSwpNoSize) {
            pos.cx = m_rect.Width();
            pos.cy = m_rect.Height();
        }
    }
    Send(kWmWindowPosChanging, 0, LParam(&pos));
    // A handler of the changing message may destroy the window, in which case nothing is applied.
    if (!IsWindow())
        return false;
    // Sizes are clamped after the handler, so neither the caller nor a handler can store a
    // negative or oversized window.
    pos.cx = std::clamp(pos.cx, 0, kMaxWindowSide);
    pos.cy = std::clamp(pos.cy, 0, kMaxWindowSide);
    bool sized, becameVisible = false;
    Rect oldClient;
    {
        Lock lock;
        Rect old = m_rect;
        Rect now = Rect::FromXYWH(pos.x, pos.y, pos.cx, pos.cy);
        // Only width and height are compared, so a pure move keeps the client and the surface.
        sized = now.Width() != old.Width() || now.Height() != old.Height();
        m_rect = now;
        oldClient = m_client;
        // The flags are read from pos after the handler ran, so a handler can switch the z-order,
        // show and hide changes on or off.
        if (!(pos.flags & kSwpNoZOrder)) {
            if (m_parent) {
                auto& sib = m_parent->m_children;
                sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
                auto at = sib.begin();
                // Among siblings, Bottom goes to the end and a sibling's handle inserts right
                // after that sibling. Anything else, including a window of another parent, goes to
                // the start.
                if (pos.insertAfter == kInsertBottom) {
                    at = sib.end();
                } else if (Window* a = System::Lookup(pos.insertAfter); a && a->m_parent == m_parent) {
                    at = std::find(sib.begin(), sib.end(), a) + 1;
                }
                sib.insert(at, this);
            } else {
                System::InsertTopLevelLocked(this, pos.insertAfter);
            }
        }
        // becameVisible is set only for a window that was hidden, so showing a visible window does
        // not activate it again. If both flags are set, hide wins because it is applied second.
        if ((pos.flags & kSwpShowWindow) && !(m_style & kWsVisible)) {
            m_style |= kWsVisible;
            becameVisible = true;
        }
        if (pos.flags & kSwpHideWindow)
            m_style &= ~kWsVisible;
        VEL_GUI_CHECK_TREE();
    }
    // RecalcClient runs without the lock because it sends kWmNcCalcSize; the surface is resized
    // and the frame marked dirty afterwards.
    if (sized || (pos.flags & kSwpFrameChanged)) {
        System::RecalcClient(this);
        Lock lock;
        System::EnsureSurfaceLocked(this);
        m_ncDirty = true;
        // The whole client becomes invalid, with erase, when the size or the client rectangle
        // changed. A frame change that keeps the client in place repaints only the frame.
        if (sized || m_client != oldClient) {
            m_invalid = gfx::Region(Rect{0, 0, m_client.Width(), m_client.Height()});
            m_erase = true;
        }
        System::MarkDirtyLocked(this);
    }
    // Only a top-level window that has just become visible is activated, and not when the flags or
    // its style forbid it.
    if (becameVisible && !IsChild() && !(pos.flags & kSwpNoActivate) && !(ExStyle() & kWsExNoActivate))
        System::ActivateImpl(this, kWaActive);
    Send(kWmWindowPosChanged, 0, LParam(&pos));
    System::TopLevelChanged(this);
    return true;
}

bool Window::Move(const Rect& r, bool repaint)
{
    // Keeps the z-order and activation unchanged; repaint false adds the no-redraw flag.
    return SetPos(0, r.left, r.top, r.Width(), r.Height(),
                  kSwpNoZOrder | kSwpNoActivate | (repaint ? 0u : uint32_t(kSwpNoRedraw)));
}

void Window::CenterOver(const Window* other)
{
    // Centres over the other window's screen rectangle, or over the work area when there is none.
    // A 300x200 window over a 1000x800 area at 0,0 goes to 350,300.
    Rect area = other && other->IsWindow() ? other->WindowRect() : Screen::WorkArea();
    Rect me = WindowRect();
    int x = area.left + (area.Width() - me.Width()) / 2;
    int y = area.top + (area.Height() - me.Height()) / 2;
    Rect work = Screen::WorkArea();
    // The clamp favours the top-left edge: a window wider than the work area is placed at
    // work.left.
    x = std::max(work.left, std::min(x, work.right - me.Width()));
    y = std::max(work.top, std::min(y, work.bottom - me.Height()));
    // SetPos takes coordinates relative to the parent's client area, so a child converts the
    // screen point first.
    if (Window* p = Parent()) {
        Point o = p->ScreenToClient(Point{x, y});
        x = o.x;
        y = o.y;
    }
    SetPos(0, x, y, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
}

// --- State ------------------------------------------------------------------------------------

namespace {

// Starting values that kWmGetMinMaxInfo handlers adjust. A maximized window covers the work area
// with its frame pushed just outside: with f = 4 and a 1920x1040 work area at 0,0, it is 1928x1048
// at -4,-4.
MinMaxInfo DefaultMinMax(const Window& w)
{
    MinMaxInfo mm;
    int f = FrameThickness(w.Style(), w.ExStyle());
    Rect work = Screen::WorkArea();
    Size screen = Screen::ScreenSize();
    mm.maxSize = {work.Width() + 2 * f, work.Height() + 2 * f};
    mm.maxPosition = {work.left - f, work.top - f};
    mm.minTrackSize = {112 + 2 * f, CaptionHeightOf(w.Style(), w.ExStyle()) + 2 * f};
    mm.maxTrackSize = {screen.cx + 2 * f + 12, screen.cy + 2 * f + 12};
    return mm;
}

} // namespace

MinMaxInfo detail::System::MinMaxOf(Window* w)
{
    // The handler edits mm in place, and its return value is ignored.
    MinMaxInfo mm = DefaultMinMax(*w);
    w->Send(kWmGetMinMaxInfo, 0, LParam(&mm));
    return mm;
}

// Applies a show command and returns whether the window was visible before. Hiding moves
// activation and capture away, minimizing and maximizing save m_restore, and other commands may
// activate a top-level window at the end.
bool Window::Show(int command)
{
    if (!IsWindow())
        return false;
    if (!System::OnOwnerThread(this)) {
        bool was = false;
        System::RunOnOwner(this, [&] { was = Show(command); });
        return was;
    }
    const bool was = (Style() & kWsVisible) != 0;
    const bool child = IsChild();
    bool activate = !child && !(ExStyle() & kWsExNoActivate);
    // Sends kWmShowWindow before setting the visible bit, and only for a hidden window, so
    // handlers still see it hidden.
    auto makeVisible = [&] {
        if (!(Style() & kWsVisible)) {
            Send(kWmShowWindow, 1, 0);
            Lock lock;
            m_style |= kWsVisible;
            System::MarkDirtyLocked(this);
        }
    };
    switch (command) {
    case kSwHide: {
        // Hiding a hidden window returns false without sending anything.
        if (!was)
            return false;
        Send(kWmShowWindow, 0, 0);
        bool wasActive, captureInside;
        {
            Lock lock;
            m_style &= ~kWsVisible;
            wasActive = System::Input().active == m_handle;
            Window* c = System::Lookup(System::Input().capture);
            captureInside = c && IsAncestorOf(c);
        }
        // Capture held by this window or any descendant is released.
        if (captureInside)
            System::ReleaseCaptureImpl();
        if (wasActive) {
            Window* next;
            {
                Lock lock;
                // Activation passes to the owner if it is visible and enabled. Otherwise it goes
                // to the frontmost top-level window that can be activated and is outside this one
                // and its owned windows, which may be nullptr.
                next = m_owner && (m_owner->m_style & kWsVisible) && !(m_owner->m_style & kWsDisabled)
                           ? m_owner
                           : System::FirstVisibleTopLevelLocked(this);
            }
            System::ActivateImpl(next, kWaActive);
        }
        System::TopLevelChanged(this);
        return was;
    }
    case kSwMinimize:
    case kSwShowMinimized:
    case kSwShowMinNoActive: {
        if (!IsMinimized()) {
            {
                Lock lock;
                // The restore rectangle is saved only from the normal state, so minimizing a
                // maximized window keeps the rectangle from before it was maximized.
                if (!(m_style & kWsMaximize))
                    m_restore = m_rect;
                m_style = (m_style | kWsMinimize) & ~kWsMaximize;
            }
            makeVisible();
            Send(kWmSize, kSizeMinimized, 0);
            m_lastSizeSent = {-1, -1}; // the restore tells the size again
            bool wasActive;
            {
                Lock lock;
                wasActive = System::Input().active == m_handle;
            }
            // The minimize cases return before the final activation step, so only another window
            // can become active here.
            if (wasActive) {
                Window* next;
                {
                    Lock lock;
                    next = System::FirstVisibleTopLevelLocked(this);
                }
                System::ActivateImpl(next, kWaActive);
            }
        } else {
            // An already minimized window only has its visibility ensured.
            makeVisible();
        }
        System::TopLevelChanged(this);
        return was;
    }
    case kSwMaximize: {
        // Limits are asked for before the style changes.
        MinMaxInfo mm = System::MinMaxOf(this);
        {
            Lock lock;
            if (!(m_style & (kWsMaximize | kWsMinimize)))
                m_restore = m_rect;
            m_style = (m_style | kWsMaximize) & ~kWsMinimize;
        }
        makeVisible();
        // Uses the handler-adjusted position and size. The frame-changed flag makes SetPos
        // recompute the client even when the size stays the same.
        Rect r = Rect::FromXYWH(mm.maxPosition.x, mm.maxPosition.y, mm.maxSize.x, mm.maxSize.y);
        SetPos(0, r.left, r.top, r.Width(), r.Height(), kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
        break;
    }
    case kSwRestore:
    case kSwShowNormal: {
        if (IsMinimized() || IsMaximized()) {
            Rect r;
            {
                Lock lock;
                m_style &= ~(kWsMinimize | kWsMaximize);
                // Puts back the rectangle saved when the window left the normal state.
                r = m_restore;
            }
            makeVisible();
            SetPos(0, r.left, r.top, r.Width(), r.Height(), kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
        } else {
            makeVisible();
        }
        break;
    }
    case kSwShowNoActivate:
    case kSwShowNa:
        activate = false;
        makeVisible();
        break;
    case kSwShow:
    default:
        makeVisible();
        break;
    }
    // The final activation requires the window to still exist after the messages sent above, and
    // to be enabled.
    if (activate && IsEnabled() && IsWindow())
        System::ActivateImpl(this, kWaActive);
    System::TopLevelChanged(this);
    return was;
}

bool Window::IsVisible() const
{
    Lock lock;
    if (!m_handle)
        return false;
    // A window counts as visible only if it and every ancestor carry the visible bit; a window
    // without a handle never does.
    for (const Window* w = this; w; w = w->m_parent)
        if (!(w->m_style & kWsVisible))
            return false;
    return true;
}

// Returns the previous enabled state. When the state does not change, no messages are sent and
// nothing is repainted.
bool Window::Enable(bool enable)
{
    if (!IsWindow())
        return false;
    if (!System::OnOwnerThread(this)) {
        bool was = false;
        System::RunOnOwner(this, [&] { was = Enable(enable); });
        return was;
    }
    bool wasEnabled;
    {
        Lock lock;
        wasEnabled = !(m_style & kWsDisabled);
        if (enable)
            m_style &= ~kWsDisabled;
        else
            m_style |= kWsDisabled;
    }
    if (wasEnabled == enable)
        return wasEnabled;
    if (!enable) {
        bool captureInside, focusInside;
        {
            Lock lock;
            Window* c = System::Lookup(System::Input().capture);
            Window* f = System::Lookup(System::Input().focus);
            captureInside = c && IsAncestorOf(c);
            // Focus inside is cleared only when this window is a child; a disabled top-level
            // window keeps its focus.
            focusInside = f && IsAncestorOf(f) && IsChild();
        }
        // Capture inside this window is ended by sending it kWmCancelMode.
        if (captureInside)
            Send(kWmCancelMode);
        if (focusInside)
            System::SetFocusImpl(nullptr);
    }
    Send(kWmEnable, enable ? 1 : 0);
    Invalidate();
    return wasEnabled;
}

bool Window::IsEnabled() const
{
    Lock lock;
    return m_handle && !(m_style & kWsDisabled);
}

Rect Window::RestoreRect() const
{
    Lock lock;
    // While minimized or maximized, the saved restore rectangle is reported; otherwise the current
    // rectangle.
    return (m_style & (kWsMinimize | kWsMaximize)) ? m_restore : m_rect;
}

// --- Shape and transparency -----------------------------------------------------------------

void Window::SetRegion(std::optional<gfx::Region> region, bool redraw)
{
    {
        Lock lock;
        // An empty optional clears the shape.
        m_region = std::move(region);
    }
    System::TopLevelChanged(this);
}

std::optional<gfx::Region> Window::Region() const
{
    Lock lock;
    return m_region;
}

// Makes the window layered with one alpha for the whole window. It leaves per-pixel mode, so
// invalidation and painting work again.
void Window::SetLayeredAlpha(uint8_t alpha)
{
    {
        Lock lock;
        m_exStyle |= kWsExLayered;
        m_alpha = alpha;
        m_perPixel = false;
    }
    System::TopLevelChanged(this);
}

uint8_t Window::LayeredAlpha() const
{
    Lock lock;
    // A window that is not layered reports full opacity, 255.
    return (m_exStyle & kWsExLayered) ? m_alpha : 255;
}

// Makes a caller's bitmap the window's whole content. Only top-level layered windows qualify. The
// window is resized to the bitmap and switched to per-pixel mode, in which normal invalidation
// stops.
bool Window::UpdateLayered(const gfx::Bitmap& bitmap, uint8_t alpha)
{
    if (!IsWindow() || !(ExStyle() & kWsExLayered) || IsChild())
        return false;
    Rect r = RectInParent();
    if (bitmap.Width() != r.Width() || bitmap.Height() != r.Height())
        SetPos(0, 0, 0, bitmap.Width(), bitmap.Height(), kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
    std::shared_ptr<detail::Surface> s;
    {
        Lock lock;
        System::EnsureSurfaceLocked(this);
        s = m_surface;
        // Pending client and frame repaints are dropped because the bitmap now supplies the whole
        // content.
        m_perPixel = true;
        m_alpha = alpha;
        m_invalid = gfx::Region();
        m_ncDirty = false;
        System::MarkDirtyLocked(this);
    }
    {
        // The copy happens under the surface's own mutex, outside the system lock; the shared
        // pointer keeps the surface alive even if m_surface is replaced meanwhile.
        std::lock_guard<std::recursive_mutex> g(s->mu);
        s->bitmap = bitmap;
    }
    // The whole bitmap area is reported as damaged.
    System::SurfaceDamaged(this, Rect{0, 0, bitmap.Width(), bitmap.Height()});
    System::TopLevelChanged(this);
    return true;
}

bool Window::IsPerPixelLayered() const
{
    Lock lock;
    return m_perPixel;
}

} // namespace vel::gui
