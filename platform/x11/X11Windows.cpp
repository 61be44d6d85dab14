// The X windows of the top-level windows: created undecorated with their
// properties, kept in step with the window system (place, title, shape,
// owner, opacity, mapping, focus, stacking), cursors, pointer grabs for
// capture, and the window manager's own move and size.

#include "X11Impl.h"

#include "platform/base/Strings.h"
#include "platform/gui/Input.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <unistd.h>
#include <vector>

namespace vel::x11 {

namespace {

// _NET_WM_MOVERESIZE directions by the window system's sizing edge (index).
constexpr long kMoveResizeMove = 8;
// Maps the window system's sizing edge to the EWMH _NET_WM_MOVERESIZE direction code. The codes
// run clockwise from the top-left corner (0) through top, top-right, right, bottom-right, bottom
// and bottom-left to left (7). Any other edge, including a caption drag, becomes the move code.
long MoveResizeDirection(int edge)
{
    switch (edge) {
    case gui::kWmszLeft:
        return 7;
    case gui::kWmszRight:
        return 3;
    case gui::kWmszTop:
        return 1;
    case gui::kWmszTopLeft:
        return 0;
    case gui::kWmszTopRight:
        return 2;
    case gui::kWmszBottom:
        return 5;
    case gui::kWmszBottomLeft:
        return 6;
    case gui::kWmszBottomRight:
        return 4;
    default:
        return kMoveResizeMove;
    }
}

// Picks a core X font cursor for a standard cursor kind; kinds with no listed match fall back to
// the left pointer. SetCursor uses this only when a cursor has no usable image.
unsigned FontCursorOf(gui::SystemCursor c)
{
    using gui::SystemCursor;
    switch (c) {
    case SystemCursor::kIBeam:
        return XC_xterm;
    case SystemCursor::kWait:
    case SystemCursor::kAppStarting:
        return XC_watch;
    case SystemCursor::kCross:
        return XC_crosshair;
    case SystemCursor::kHand:
        return XC_hand2;
    case SystemCursor::kHelp:
        return XC_question_arrow;
    case SystemCursor::kSizeWE:
        return XC_sb_h_double_arrow;
    case SystemCursor::kSizeNS:
        return XC_sb_v_double_arrow;
    case SystemCursor::kSizeNWSE:
        return XC_bottom_right_corner;
    case SystemCursor::kSizeNESW:
        return XC_bottom_left_corner;
    case SystemCursor::kSizeAll:
        return XC_fleur;
    case SystemCursor::kNo:
        return XC_X_cursor;
    default:
        return XC_left_ptr;
    }
}

// Whether a top-level window is a popup that never activates (a menu, a
// tooltip, a drop-down list): those bypass the window manager.
bool IsOverrideRedirect(const gui::TopLevelState& s)
{
    // All three bits are needed: a no-activate popup without the tool-window bit stays managed by
    // the window manager.
    return (s.style & gui::kWsPopup) && (s.exStyle & gui::kWsExNoActivate) &&
           (s.exStyle & gui::kWsExToolWindow);
}

// The _NET_WM_ICON value of a window's icons: for each distinct one, its
// width and height, then its pixels as straight (not premultiplied) ARGB,
// each a CARDINAL (a long in Xlib's format 32). Icons larger than a task bar
// could use are scaled down first, so the property stays one modest request.
std::vector<long> NetWmIcon(std::initializer_list<const gfx::Bitmap*> icons)
{
    // Edge length above which an icon is scaled down; the longer side then becomes 256 and the
    // other keeps the ratio.
    constexpr int kLargest = 256;
    std::vector<long> out;
    // done holds the previous icon written, so the same bitmap passed as both small and big icon
    // is emitted once; null and empty bitmaps add nothing.
    const gfx::Bitmap* done = nullptr;
    for (const gfx::Bitmap* icon : icons) {
        if (!icon || icon == done || icon->Empty())
            continue;
        done = icon;
        std::optional<gfx::Bitmap> scaled;
        if (icon->Width() > kLargest || icon->Height() > kLargest) {
            // Example: a 512x300 icon gives f = 0.5 and becomes 256x150. A 1000x2 icon gives a
            // height of int(0.512) = 0, which the max raises to 1.
            const double f = double(kLargest) / std::max(icon->Width(), icon->Height());
            scaled = icon->Scaled(std::max(1, int(icon->Width() * f)), std::max(1, int(icon->Height() * f)));
            // scaled lives until the end of this iteration, long enough for its pixels to be read
            // through icon below.
            icon = &*scaled;
        }
        out.push_back(icon->Width());
        out.push_back(icon->Height());
        const size_t count = size_t(icon->Width()) * size_t(icon->Height());
        for (size_t i = 0; i < count; ++i) {
            const uint32_t p = icon->Pixels()[i];
            // Pixels are taken as premultiplied, so each colour channel is divided back by alpha
            // with rounding. For example, a=128 and c=64 give (64*255+64)/128 = 128. Results are
            // capped at 255, and a fully transparent pixel becomes 0 in every channel.
            const uint32_t a = p >> 24;
            auto straight = [a](uint32_t c) {
                return a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0;
            };
            // Each pixel fills a long of its own, as Xlib's format-32 properties require even
            // where long is 64 bits.
            out.push_back(long(a << 24 | straight((p >> 16) & 0xFF) << 16 | straight((p >> 8) & 0xFF) << 8 |
                               straight(p & 0xFF)));
        }
    }
    return out;
}

} // namespace

// Reads the root's _NET_SUPPORTED atom list (up to 4096 entries) and tells whether what is in it.
// A missing property, a failed read or a format other than 32 all yield false.
bool X11Backend::Impl::WmSupports(Atom what)
{
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    bool yes = false;
    if (XGetWindowProperty(dpy, root, a.netSupported, 0, 4096, False, XA_ATOM, &type, &format, &n, &after,
                           &data) == Success &&
        data && format == 32) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < n; ++i)
            yes = yes || atoms[i] == what;
    }
    if (data)
        XFree(data);
    return yes;
}

// Whether a window manager runs that moves windows when asked.
bool X11Backend::Impl::WmMoves()
{
    // An EWMH window manager sets this root property to one window. Without it no manager counts
    // as running, and the move request must also be listed as supported.
    Atom check = Intern("_NET_SUPPORTING_WM_CHECK");
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    bool present = XGetWindowProperty(dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                                      &data) == Success &&
                   data && n == 1;
    if (data)
        XFree(data);
    return present && WmSupports(a.netMoveResize);
}

// Hands an interactive move or resize of a managed top-level window to the window manager,
// starting at a screen point. Returns false for an unknown, uncreated or override-redirect window,
// or when no capable manager runs.
bool X11Backend::BeginMoveSize(WindowHandle topLevel, int edge, Point screen)
{
    // The flag is shared with the task so its result can be read once RunOnThread returns.
    auto shared = std::make_shared<bool>(false);
    RunOnThread([this, topLevel, edge, screen, shared] {
        Impl& m = *m_impl;
        auto it = m.windows.find(topLevel);
        if (it == m.windows.end() || !it->second.xwin || it->second.overrideRedirect || !m.WmMoves())
            return;
        // The window manager grabs the pointer itself.
        XUngrabPointer(m.dpy, CurrentTime);
        // The grab is gone, so SetCapture must not treat it as still held.
        m.grabbed = 0;
        // In EWMH order, the message carries the pointer's root position, the direction, the
        // button and source indication 1 (a normal application). It is sent to the root with the
        // substructure masks so the window manager receives it.
        m.SendClientMessage(m.root, it->second.xwin, m.a.netMoveResize, screen.x, screen.y,
                            MoveResizeDirection(edge), Button1, 1,
                            SubstructureRedirectMask | SubstructureNotifyMask);
        XFlush(m.dpy);
        *shared = true;
    });
    if (*shared) {
        // The release goes to the window manager: the window system hears
        // of it here, so its button state does not stay down.
        gui::InputEvent up;
        up.kind = gui::InputEvent::Kind::kButtonUp;
        up.pt = screen;
        gui::InjectInput(up);
    }
    return *shared;
}

// Makes a top-level window transient for another client's window, given by its X id, and marks it
// a modal dialog. The owner is kept in foreignOwners, so a window not yet created gets it in
// Create, and Sync prefers it to the in-process owner.
bool X11Backend::SetForeignOwner(WindowHandle topLevel, uintptr_t foreignWindow)
{
    auto ok = std::make_shared<bool>(false);
    RunOnThread([this, topLevel, foreignWindow, ok] {
        Impl& m = *m_impl;
        if (!foreignWindow)
            return;
        XWindowAttributes wa;
        // g_lastError is cleared first and read after XSync, which forces any error from the query
        // to arrive before the check. An id that names no window fails here, and nothing is
        // recorded.
        g_lastError = 0;
        Status s = XGetWindowAttributes(m.dpy, ::Window(foreignWindow), &wa);
        XSync(m.dpy, False);
        if (!s || g_lastError)
            return;
        m.foreignOwners[topLevel] = ::Window(foreignWindow);
        auto it = m.windows.find(topLevel);
        if (it != m.windows.end() && it->second.xwin) {
            XSetTransientForHint(m.dpy, it->second.xwin, ::Window(foreignWindow));
            it->second.transientFor = ::Window(foreignWindow);
            Atom modal = m.a.stateModal, dialog = m.a.typeDialog;
            XChangeProperty(m.dpy, it->second.xwin, m.a.netWmState, XA_ATOM, 32, PropModeAppend,
                            reinterpret_cast<unsigned char*>(&modal), 1);
            XChangeProperty(m.dpy, it->second.xwin, m.a.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&dialog), 1);
        }
        *ok = true;
    });
    return *ok;
}

namespace detail {

// Creates the X window at the top-level window's rectangle and sets the properties the window
// manager reads before mapping. Sync calls this on the first visible sync and maps the window
// afterwards.
void Worker::Create(WindowHandle h, X11Backend::Impl::Native& n, const gui::TopLevelState& s)
{
    n.overrideRedirect = IsOverrideRedirect(s);
    // A 32-bit ARGB visual is used only for layered windows, and only when a compositor runs and
    // such a visual exists; otherwise the default visual and depth apply.
    n.argb = m_b.HasCompositor() && m.argbVisual && (s.exStyle & gui::kWsExLayered);
    n.rect = s.rect;
    XSetWindowAttributes a{};
    unsigned long mask = CWEventMask | CWBackPixmap | CWBorderPixel | CWOverrideRedirect | CWBitGravity;
    a.event_mask = kEventMask;
    // With no background pixmap the server does not clear exposed areas, and north-west bit
    // gravity keeps existing content in place on resize.
    a.background_pixmap = None;
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity;
    a.override_redirect = n.overrideRedirect ? True : False;
    if (n.argb) {
        a.colormap = m.argbColormap;
        mask |= CWColormap;
    }
    // X rejects zero sizes, so an empty rectangle still yields a 1x1 window.
    n.xwin = XCreateWindow(m.dpy, m.root, s.rect.left, s.rect.top, unsigned(std::max(1, s.rect.Width())),
                           unsigned(std::max(1, s.rect.Height())), 0, n.argb ? 32 : m.depth, InputOutput,
                           n.argb ? m.argbVisual : m.visual, mask, &a);
    m.byX[n.xwin] = h;
    // Records the serial of the first request after creation as the geometry serial; Sync renews
    // it before each move or resize.
    n.configureSerial = NextRequest(m.dpy);

    // With WM_DELETE_WINDOW listed, the window manager asks the client to close the window instead
    // of killing its connection.
    Atom protocols[] = {m.a.wmDeleteWindow};
    XSetWMProtocols(m.dpy, n.xwin, protocols, 1);
    // Every frame is the window system's own drawing: no decorations.
    long motif[5] = {2 /* decorations */, 0, 0, 0, 0};
    XChangeProperty(m.dpy, n.xwin, m.a.motifHints, m.a.motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    // Override-redirect popups are typed by style: transparent ones are tooltips, those with the
    // vertical-scroll style are drop-down lists, and the rest are popup menus. Managed windows
    // with an owner, in-process or foreign, are dialogs.
    Atom type = m.a.typeNormal;
    if (n.overrideRedirect)
        type = (s.exStyle & gui::kWsExTransparent) ? m.a.typeTooltip
               : (s.style & gui::kWsVScroll)       ? m.a.typeDropdown
                                                   : m.a.typePopupMenu;
    auto foreign = m.foreignOwners.find(h);
    if (!n.overrideRedirect && (s.owner || foreign != m.foreignOwners.end()))
        type = m.a.typeDialog;
    XChangeProperty(m.dpy, n.xwin, m.a.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    std::vector<Atom> states;
    if (s.exStyle & gui::kWsExTopmost)
        states.push_back(m.a.stateAbove);
    if (s.exStyle & gui::kWsExToolWindow)
        states.push_back(m.a.stateSkipTaskbar);
    if (foreign != m.foreignOwners.end())
        states.push_back(m.a.stateModal);
    if (!states.empty())
        XChangeProperty(m.dpy, n.xwin, m.a.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(states.data()), int(states.size()));
    long pid = long(getpid());
    XChangeProperty(m.dpy, n.xwin, m.a.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSizeHints hints{};
    // The US flags mark position and size as the program's own choice, so a window manager keeps
    // the given rectangle instead of placing the window itself.
    hints.flags = USPosition | PPosition | USSize | PSize;
    hints.x = s.rect.left;
    hints.y = s.rect.top;
    hints.width = s.rect.Width();
    hints.height = s.rect.Height();
    XSetWMNormalHints(m.dpy, n.xwin, &hints);
    XClassHint cls{const_cast<char*>("velmedia"), const_cast<char*>("VelMedia")};
    XSetClassHint(m.dpy, n.xwin, &cls);
    XWMHints wm{};
    wm.flags = InputHint | StateHint;
    wm.input = (s.exStyle & gui::kWsExNoActivate) ? False : True;
    wm.initial_state = NormalState;
    XSetWMHints(m.dpy, n.xwin, &wm);
    long version = 5;
    XChangeProperty(m.dpy, n.xwin, m.a.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
    if (foreign != m.foreignOwners.end()) {
        XSetTransientForHint(m.dpy, n.xwin, foreign->second);
        n.transientFor = foreign->second;
    }
    if (m.im && !n.overrideRedirect) {
        // The input context has no preedit or status area. The events the input method asks for
        // through XNFilterEvents are added to the window's mask, or they would never reach it.
        n.ic = XCreateIC(m.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, n.xwin,
                         XNFocusWindow, n.xwin, nullptr);
        if (n.ic) {
            long filter = 0;
            XGetICValues(n.ic, XNFilterEvents, &filter, nullptr);
            XSelectInput(m.dpy, n.xwin, kEventMask | filter);
        }
    }
    if (m.current)
        XDefineCursor(m.dpy, n.xwin, m.current);
}

// Sets the bounding shape from the region, but only when the region changed; a null region removes
// the shape. Nothing happens without the SHAPE extension.
void Worker::ApplyShape(X11Backend::Impl::Native& n, const gui::TopLevelState& s)
{
    if (!m.hasShape)
        return;
    if (n.shapeSet && n.shape == s.region)
        return;
    n.shape = s.region;
    n.shapeSet = true;
    if (!s.region) {
        XShapeCombineMask(m.dpy, n.xwin, ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    std::vector<XRectangle> rects;
    for (const Rect& r : s.region->Rects())
        rects.push_back({short(r.left), short(r.top), (unsigned short)r.Width(), (unsigned short)r.Height()});
    // YXBanded tells the server the rectangles come sorted by y, then x, in bands.
    XShapeCombineRectangles(m.dpy, n.xwin, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                            YXBanded);
}

// Rewrites _NET_WM_ICON, small icon first, only when either icon changed; with no usable icon the
// property is deleted.
void Worker::ApplyIcons(X11Backend::Impl::Native& n, const gui::TopLevelState& s)
{
    if (n.iconsSet && n.bigIcon == s.bigIcon && n.smallIcon == s.smallIcon)
        return;
    n.iconsSet = true;
    n.bigIcon = s.bigIcon;
    n.smallIcon = s.smallIcon;
    std::vector<long> data = NetWmIcon({s.smallIcon.get(), s.bigIcon.get()});
    if (data.empty())
        XDeleteProperty(m.dpy, n.xwin, m.a.netWmIcon);
    else
        XChangeProperty(m.dpy, n.xwin, m.a.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
}

// Brings one X window in line with the window system's description. It creates the window on the
// first visible sync and destroys it once the description is gone. It then moves, titles, shapes,
// re-owns, fades, maps and focuses it, each step only when the cached value differs.
void Worker::Sync(WindowHandle h)
{
    auto s = gui::DescribeTopLevel(h);
    if (!s) {
        Destroy(h);
        return;
    }
    auto& n = m.windows[h];
    if (!n.xwin) {
        if (!s->visible)
            return;
        Create(h, n, *s);
        // A new or resized window gets its whole client area uploaded.
        Upload(h, Rect{0, 0, s->rect.Width(), s->rect.Height()});
    }
    if (s->rect != n.rect) {
        bool resized = s->rect.Width() != n.rect.Width() || s->rect.Height() != n.rect.Height();
        n.configureSerial = NextRequest(m.dpy);
        XMoveResizeWindow(m.dpy, n.xwin, s->rect.left, s->rect.top, unsigned(std::max(1, s->rect.Width())),
                          unsigned(std::max(1, s->rect.Height())));
        n.rect = s->rect;
        if (resized)
            Upload(h, Rect{0, 0, s->rect.Width(), s->rect.Height()});
    }
    if (!n.titleSet || n.title != s->text) {
        n.title = s->text;
        n.titleSet = true;
        // The title goes into both EWMH UTF-8 names and into the older WM_NAME, for window
        // managers that read only that.
        std::string utf8 = Utf16ToUtf8(s->text);
        m.SetUtf8(n.xwin, m.a.netWmName, utf8);
        m.SetUtf8(n.xwin, m.a.netWmIconName, utf8);
        XStoreName(m.dpy, n.xwin, utf8.c_str());
    }
    ApplyShape(n, *s);
    ApplyIcons(n, *s);
    ::Window owner = 0;
    if (auto f = m.foreignOwners.find(h); f != m.foreignOwners.end())
        owner = f->second;
    else if (auto o = m.windows.find(s->owner); s->owner && o != m.windows.end())
        owner = o->second.xwin;
    if (owner != n.transientFor) {
        n.transientFor = owner;
        if (owner)
            XSetTransientForHint(m.dpy, n.xwin, owner);
        else
            XDeleteProperty(m.dpy, n.xwin, XA_WM_TRANSIENT_FOR);
    }
    if (s->alpha != n.alpha) {
        n.alpha = s->alpha;
        if (s->alpha == 255) {
            XDeleteProperty(m.dpy, n.xwin, m.a.netWmOpacity);
        } else {
            // Multiplying by 0x01010101 spreads alpha over the 32-bit range: 128 gives 0x80808080.
            // Full opacity (255) deletes the property instead.
            unsigned long opacity = 0x01010101ul * s->alpha;
            XChangeProperty(m.dpy, n.xwin, m.a.netWmOpacity, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&opacity), 1);
        }
    }
    n.perPixel = s->perPixel;
    // The cases: shown and unmapped maps; hidden withdraws; minimized while mapped iconifies;
    // shown after iconifying maps and raises. A window minimized before it was ever mapped stays
    // unmapped.
    const bool show = s->visible && !s->minimized;
    if (show && !n.mapped) {
        XMapWindow(m.dpy, n.xwin);
        n.mapped = true;
        n.iconic = false;
    } else if (!s->visible && n.mapped) {
        // Override-redirect windows are not managed and are simply unmapped; managed ones are
        // withdrawn so the window manager drops them as well.
        if (n.overrideRedirect)
            XUnmapWindow(m.dpy, n.xwin);
        else
            XWithdrawWindow(m.dpy, n.xwin, m.screen);
        n.mapped = false;
    } else if (s->visible && s->minimized && n.mapped && !n.iconic) {
        XIconifyWindow(m.dpy, n.xwin, m.screen);
        n.iconic = true;
    } else if (show && n.iconic) {
        XMapRaised(m.dpy, n.xwin);
        n.iconic = false;
    }
    if (s->active && show && !n.overrideRedirect && m.focused != h) {
        // The window system activated it: the display's focus follows.
        XWindowAttributes wa;
        // XSync lets an earlier map take effect before the check, since focusing a window that is
        // not viewable raises a BadMatch error.
        XSync(m.dpy, False);
        if (XGetWindowAttributes(m.dpy, n.xwin, &wa) && wa.map_state == IsViewable) {
            XRaiseWindow(m.dpy, n.xwin);
            XSetInputFocus(m.dpy, n.xwin, RevertToParent, CurrentTime);
            m.focused = h;
        }
    }
}

// Releases the image, input context, pointer grab and X window of a top-level window and drops
// every record of it; an unknown handle is ignored.
void Worker::Destroy(WindowHandle h)
{
    auto it = m.windows.find(h);
    if (it == m.windows.end())
        return;
    auto& n = it->second;
    m.FreeImage(n);
    if (n.ic)
        XDestroyIC(n.ic);
    if (n.xwin) {
        if (m.grabbed == n.xwin) {
            XUngrabPointer(m.dpy, CurrentTime);
            m.grabbed = 0;
        }
        XDestroyWindow(m.dpy, n.xwin);
        m.byX.erase(n.xwin);
    }
    if (m.focused == h)
        m.focused = 0;
    m.foreignOwners.erase(h);
    m.windows.erase(it);
}

// Restacks mapped X windows in the order of the top-level list. XRestackWindows keeps the first on
// top and places each next one directly below the one before. The cached order skips the request
// when nothing changed.
void Worker::Restack()
{
    std::vector<::Window> order;
    for (WindowHandle h : gui::TopLevelWindows()) {
        auto it = m.windows.find(h);
        if (it != m.windows.end() && it->second.mapped)
            order.push_back(it->second.xwin);
    }
    if (order == m.stacking)
        return;
    m.stacking = order;
    if (order.size() > 1)
        XRestackWindows(m.dpy, order.data(), int(order.size()));
    else if (order.size() == 1)
        XRaiseWindow(m.dpy, order[0]);
}

// Each cursor is converted once. Its image becomes an Xcursor with the hotspot clamped to zero or
// more; with no image, or if loading fails, a font cursor for its kind is used. The map keeps the
// reference alongside the result, keyed by address.
void Worker::SetCursor(const gui::CursorRef& c)
{
    if (!c)
        return;
    auto found = m.cursors.find(c.get());
    Cursor xc = 0;
    if (found != m.cursors.end()) {
        xc = found->second.second;
    } else {
        if (const gfx::Icon* icon = c->Image(); icon && !icon->image.Empty()) {
            XcursorImage* img = XcursorImageCreate(icon->image.Width(), icon->image.Height());
            if (img) {
                img->xhot = unsigned(std::max(0, icon->hotspot.x));
                img->yhot = unsigned(std::max(0, icon->hotspot.y));
                // The bitmap's pixels are copied unchanged into the Xcursor's ARGB buffer, four
                // bytes each.
                std::memcpy(img->pixels, icon->image.Pixels(),
                            size_t(icon->image.Width()) * size_t(icon->image.Height()) * 4);
                xc = XcursorImageLoadCursor(m.dpy, img);
                XcursorImageDestroy(img);
            }
        }
        if (!xc)
            xc = XCreateFontCursor(m.dpy, FontCursorOf(c->Kind()));
        m.cursors[c.get()] = {c, xc};
    }
    if (xc == m.current)
        return;
    m.current = xc;
    for (auto& [h, n] : m.windows)
        if (n.xwin)
            XDefineCursor(m.dpy, n.xwin, xc);
}

// Grabs the pointer for the window's X window, or releases the grab for a null or unknown handle.
// Nothing is sent when the target already holds the grab, and a refused grab leaves grabbed at 0.
void Worker::SetCapture(WindowHandle h)
{
    auto it = h ? m.windows.find(h) : m.windows.end();
    ::Window target = it != m.windows.end() ? it->second.xwin : 0;
    if (target == m.grabbed)
        return;
    if (target) {
        // Events over this process's other windows still go to them.
        int r = XGrabPointer(m.dpy, target, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        m.grabbed = r == GrabSuccess ? target : 0;
    } else {
        XUngrabPointer(m.dpy, CurrentTime);
        m.grabbed = 0;
    }
}

} // namespace detail

} // namespace vel::x11
