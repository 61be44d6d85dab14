/*
 * Gives a dialog a skin-drawn frame and carries the skin through the window's life. WM_INITDIALOG
 * runs InitSkin once the derived dialog has made its controls; from then on OnSize and
 * OnNcCalcSize re-run the skin layout, and ApplyLayout rebuilds the window shape and the
 * custom-anchor tooltips from it. Painting always renders the whole window into one bitmap through
 * PaintWindow, then either copies it to the window or hands it to a per-pixel layered window.
 * Pointer handlers in the client and non-client areas share one path (HitTest, NcButtonDown,
 * NcMouseMove, NcButtonUp, MouseLeave) that keeps the pressed and hovered anchor in the skin's
 * pointer state. Every handler falls back to the Dialog default while no skin is loaded.
 */
#include "ZBDialogFrame.h"

#include "ZBImage.h"
#include "ZBMenu.h"
#include "ZBSkinMessages.h"
#include "platform/gui/Clock.h"
#include "platform/gui/ComboBox.h"
#include "platform/gui/Input.h"
#include "platform/gui/ListBox.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Screen.h"
#include "platform/gui/SystemLook.h"

#include <algorithm>

namespace vel {

using namespace gui;

namespace {

// A second press on the icon within this time closes the window, as a
// double click on the system menu does.
constexpr uint64_t kSystemMenuCloseMs = 300;
constexpr uint32_t kSystemCommandFirst = 0xF000;

// Maps a skin cursor kind to a system cursor; any other kind gives null, which the callers treat
// as keeping the default cursor.
CursorRef CursorOf(int kind)
{
    switch (kind) {
    case kZBCursorArrow:
        return Cursor::System(SystemCursor::kArrow);
    case kZBCursorHand:
        return Cursor::System(SystemCursor::kHand);
    case kZBCursorHelp:
        return Cursor::System(SystemCursor::kHelp);
    default:
        return nullptr;
    }
}

} // namespace

ZBDialogFrame::ZBDialogFrame()
{
    // The skin calls back through this to repaint itself, so the lambda holds `this` for as long
    // as the skin it belongs to exists.
    m_skin.onRedraw = [this](const gfx::Rect* r) { Redraw(r); };
}

ZBDialogFrame::ZBDialogFrame(ZBSkinLoader* loader, std::u16string_view skinName) : ZBDialogFrame()
{
    LoadSkin(loader, skinName);
}

ZBDialogFrame::~ZBDialogFrame()
{
    // The window (its tooltips and child controls with it) goes while this
    // class is whole.
    DestroyInDestructor(typeid(ZBDialogFrame));
}

bool ZBDialogFrame::LoadSkin(ZBSkinLoader* loader, std::u16string_view skinName)
{
    return m_skin.Load(loader, skinName);
}

bool ZBDialogFrame::HasSystemCaption() const
{
    // Compares against the whole mask, so a style that holds only some of kWsCaption's bits does
    // not count as having the system caption.
    return (Style() & kWsCaption) == kWsCaption;
}

bool ZBDialogFrame::IsResizable() const
{
    // The window is resizable either by the system's thick frame or because the skin asks for
    // resizing; in the second case the skin's own bands do the sizing.
    return (Style() & kWsThickFrame) || m_skin.IsResizing();
}

gfx::Point ZBDialogFrame::ToWindowPoint(gfx::Point screen) const
{
    // Turns a screen point into window coordinates. Example: with the window at (400, 200), the
    // screen point (500, 300) becomes (100, 100).
    Rect wr = WindowRect();
    return {screen.x - wr.left, screen.y - wr.top};
}

// --- Initialisation and layout ------------------------------------------------------------------

LResult ZBDialogFrame::WindowProc(uint32_t message, WParam wp, LParam lp)
{
    if (message == kWmInitDialog) {
        // The derived dialog makes its controls first, as a template would
        // have; then the skin sizes the window and moves them below the caption.
        LResult r = Dialog::WindowProc(message, wp, lp);
        // IsWindow is checked again because the derived handler may have closed the dialog while
        // it ran.
        if (m_skin.IsLoaded() && IsWindow())
            InitSkin();
        return r;
    }
    // Returning 0 without default processing keeps the system from drawing its own caption and
    // frame over the skin's.
    if (m_skin.IsLoaded() && (message == kWmNcUahDrawCaption || message == kWmNcUahDrawFrame))
        return 0;
    return Dialog::WindowProc(message, wp, lp);
}

void ZBDialogFrame::InitSkin()
{
    const ZBAnchorSet& anchors = m_skin.GetAnchors();
    uint32_t add = 0, remove = 0;
    (anchors.Has(kZBAnchorMinimize) ? add : remove) |= kWsMinimizeBox;
    (anchors.Has(kZBAnchorMaximize) ? add : remove) |= kWsMaximizeBox;
    // Turns the minimize and maximize boxes on or off depending on whether the skin has those
    // anchors, so the system commands and the skin buttons agree.
    ModifyStyle(remove, add);
    if (m_skin.GetTransparencyKind() != kZBTransparencyNone)
        ModifyExStyle(0, kWsExLayered);
    else
        ModifyExStyle(kWsExLayered, 0);

    Size size;
    const _ZB_IMAGEEX* bg = m_skin.GetBackgroundImage();
    Rect current = WindowRect();
    // The size comes from the first of these that applies: a background image's rectangle, the
    // window's current size, the skin's minimum size when both sides are positive, or a fallback
    // of 800 by 700.
    if (m_skin.GetBackgroundKind() == kZBBackgroundImage && bg)
        size = {bg->rect.Width(), bg->rect.Height()};
    else if (!current.IsEmpty())
        size = {current.Width(), current.Height()};
    else if (m_skin.GetMiniSize().cx > 0 && m_skin.GetMiniSize().cy > 0)
        size = m_skin.GetMiniSize();
    else
        size = {800, 700};
    // The layout runs with the chosen size before the caption height is read below.
    m_skin.Layout(size.cx, size.cy);

    const int caption = m_skin.GetCaptionHeight();
    // Only a self-framed dialog keeps the caption band in its client area. Its controls were
    // placed as if there were no caption, so each one moves down by the caption height and the
    // window grows by the same amount.
    if (!HasSystemCaption() && caption > 0) {
        size.cy += caption;
        FontRef font = Font();
        for (Window* child : Children()) {
            child->Move(child->RectInParent().Offset(0, caption), false);
            child->SetFont(font, false);
        }
    }
    // kSwpFrameChanged makes the system ask OnNcCalcSize again, so the skin's bands become the
    // non-client area at the new size.
    SetPos(0, 0, 0, size.cx, size.cy, kSwpNoMove | kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    // The tooltip is created only once; a second InitSkin reuses it.
    if (!m_tips.IsWindow())
        m_tips.Create(this);
    ApplyLayout();
    // Runs after the layout so that a per-pixel layered window gets a bitmap that is already laid
    // out.
    SetTransparency(m_skin.GetAlpha());
    Invalidate();
    InvalidateFrame();
}

void ZBDialogFrame::ApplyLayout()
{
    Rect wr = WindowRect();
    m_skin.Layout(wr.Width(), wr.Height());
    ApplyShape();
    RebuildTips();
}

void ZBDialogFrame::ApplyShape()
{
    Rect wr = WindowRect();
    const int w = wr.Width(), h = wr.Height();
    const _ZB_IMAGEEX* bg = m_skin.GetBackgroundImage();
    // An image background gives the window the shape of its opaque pixels. The region is built in
    // image coordinates and shifted so that the image's top-left corner becomes the window's
    // origin.
    if (m_skin.GetBackgroundKind() == kZBBackgroundImage && bg && bg->image && !bg->image->IsEmpty()) {
        gfx::Region r = gfx::Region::FromAlpha(bg->image->Bitmap(), bg->rect);
        r.Offset(-bg->rect.left, -bg->rect.top);
        SetRegion(r);
        return;
    }
    const _ZB_IMAGEEX* image = m_skin.GetImage();
    if (!image || !image->image || image->image->IsEmpty())
        return;
    gfx::Region shape(Rect{0, 0, w, h});
    bool cut = false;
    // Removes the transparent pixels of a corner part from the window shape. Example: a part
    // {0,0,8,8} with the image at left 100 gives src {100,0,108,8}; for the right corner of a
    // window 300 wide, x is 292, so the region shifts by 192 and lands on 292..300.
    auto cutCorner = [&](const char16_t* name, bool right) {
        auto it = m_skin.GetParts().find(name);
        if (it == m_skin.GetParts().end())
            return;
        Rect src = it->second.rect.Offset(image->rect.left, image->rect.top);
        gfx::Region clear(src);
        clear.Subtract(gfx::Region::FromAlpha(image->image->Bitmap(), src));
        if (clear.IsEmpty())
            return;
        int x = right ? w - src.Width() : 0;
        clear.Offset(x - src.left, -src.top);
        shape.Subtract(clear);
        cut = true;
    };
    cutCorner(u"TopLeft", false);
    cutCorner(u"TopRight", true);
    // The window region is set only when a corner really cut something; otherwise an old region
    // from an earlier layout is removed.
    if (cut)
        SetRegion(shape);
    else if (Region())
        SetRegion(std::nullopt);
}

void ZBDialogFrame::RebuildTips()
{
    if (!m_tips.IsWindow())
        return;
    m_tips.DelAllTools();
    const ZBAnchorSet& anchors = m_skin.GetAnchors();
    Rect wr = WindowRect();
    Rect ci = ClientRectInWindow();
    // Only custom anchors, from kZBAnchorFirstCustom up to the last id, get a tip; ids with no
    // anchor, hidden anchors and anchors with an empty tip are skipped.
    for (int id = kZBAnchorFirstCustom; id <= anchors.LastId(); ++id) {
        const _ZB_ANCHOR* a = anchors.Find(id);
        if (!a || !a->Visible() || a->tip.empty())
            continue;
        // Anchor rectangles are resolved against the window size in window coordinates, then
        // shifted by the client offset, because the tool rectangles are given relative to the
        // client area.
        Rect r = ZBResolveRect(a->rect, wr.Width(), wr.Height()).Offset(-ci.left, -ci.top);
        m_tips.AddTool(this, a->tip, r, uintptr_t(id), kTtfSubclass);
    }
    // The tooltip stays inactive while it has no tools.
    m_tips.Activate(m_tips.ToolCount() > 0);
}

void ZBDialogFrame::OnSize(int kind, int cx, int cy)
{
    Dialog::OnSize(kind, cx, cy);
    if (!m_skin.IsLoaded())
        return;
    ApplyLayout();
    Invalidate();
    InvalidateFrame();
}

LResult ZBDialogFrame::OnNcCalcSize(bool calcValidRects, NcCalcSizeParams& params)
{
    if (!m_skin.IsLoaded())
        return Dialog::OnNcCalcSize(calcValidRects, params);
    // The system's frame gives way to the skin's bands.
    Rect r = params.rect[0];
    m_skin.Layout(r.Width(), r.Height());
    // With the system caption the whole caption band is non-client; otherwise only the top band
    // is, because the caption lies inside the client area.
    int top = HasSystemCaption() ? m_skin.GetCaptionHeight() : m_skin.TopBand().Height();
    params.rect[0] = {r.left + m_skin.LeftBand().Width(), r.top + top, r.right - m_skin.RightBand().Width(),
                      r.bottom - m_skin.BottomBand().Height()};
    // A window smaller than its bands would give an inverted rectangle, so the client area
    // collapses to an empty one instead.
    if (params.rect[0].right < params.rect[0].left)
        params.rect[0].right = params.rect[0].left;
    if (params.rect[0].bottom < params.rect[0].top)
        params.rect[0].bottom = params.rect[0].top;
    return 0;
}

void ZBDialogFrame::OnGetMinMaxInfo(MinMaxInfo& info)
{
    Dialog::OnGetMinMaxInfo(info);
    if (!m_skin.IsLoaded())
        return;
    gfx::Size mini = m_skin.GetMiniSize();
    if (mini.cx > 0 && mini.cy > 0)
        info.minTrackSize = {mini.cx, mini.cy};
    Rect wa = Screen::WorkArea();
    // One pixel short of the work area's height, so that a task bar that
    // hides itself can still come up.
    info.maxSize = {wa.Width(), wa.Height() - 1};
    info.maxPosition = {wa.left, wa.top};
    // Tracking is limited to the work area's full size, while a maximised window is one pixel
    // shorter.
    info.maxTrackSize = {wa.Width(), wa.Height()};
}

void ZBDialogFrame::OnWindowPosChanged(const WindowPos& pos)
{
    Dialog::OnWindowPosChanged(pos);
    if (!m_skin.IsLoaded() || IsChild() || !IsWindow())
        return;
    // A window as large as the work area that went past its top-left corner
    // comes back to it, so that its caption stays within reach.
    Rect wr = WindowRect();
    Rect wa = Screen::WorkArea();
    // Only a top-level skinned window that fills the work area is moved, and only when its left or
    // top edge has gone past the work area's.
    if (wr.Width() >= wa.Width() && wr.Height() >= wa.Height() && (wr.left < wa.left || wr.top < wa.top)) {
        SetPos(0, wa.left, wa.top, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
        return;
    }
    // A per-pixel layered window shows only what was last pushed to it, so a frame change needs a
    // fresh bitmap.
    if (m_skin.GetTransparencyKind() == kZBTransparencyPartial && (pos.flags & kSwpFrameChanged))
        Redraw();
}

// --- Painting ----------------------------------------------------------------------------------

void ZBDialogFrame::PaintWindow(gfx::Canvas& canvas)
{
    Rect wr = WindowRect();
    Rect r{0, 0, wr.Width(), wr.Height()};
    m_skin.DrawBackground(canvas, r);
    // The caption is drawn active only while this window is the active one.
    m_skin.DrawFrame(canvas, r, Text(), GetActiveWindow() == Handle());
    m_skin.DrawAnchors(canvas, r, IsMaximized());
}

gfx::Bitmap ZBDialogFrame::RenderWindow()
{
    Rect wr = WindowRect();
    // Each side is at least 1, so a window of zero size still gets a valid bitmap.
    gfx::Bitmap bitmap(std::max(1, wr.Width()), std::max(1, wr.Height()));
    gfx::Canvas canvas(bitmap);
    PaintWindow(canvas);
    return bitmap;
}

void ZBDialogFrame::PaintAll(bool clipClient)
{
    PaintPart(clipClient, nullptr);
}

void ZBDialogFrame::PaintPart(bool clipClient, const gfx::Rect* only)
{
    if (!IsWindow())
        return;
    gfx::Bitmap bitmap = RenderWindow();
    // A per-pixel layered window takes the bitmap together with the stored alpha, and no window
    // canvas is used.
    if (m_skin.GetTransparencyKind() == kZBTransparencyPartial && (ExStyle() & kWsExLayered)) {
        UpdateLayered(bitmap, uint8_t(m_alpha));
        return;
    }
    WindowCanvas wc(*this, true);
    if (!wc.Valid())
        return;
    gfx::Canvas& c = wc.Canvas();
    // `only` limits the copy to one part of the window, and clipClient keeps the copy off the
    // client area. Either way the whole bitmap is still rendered first.
    if (only)
        c.ClipRect(*only);
    if (clipClient)
        c.ExcludeRect(ClientRectInWindow());
    c.DrawBitmap(bitmap, {0, 0, bitmap.Width(), bitmap.Height()}, 0, 0);
}

void ZBDialogFrame::OnNcPaint()
{
    if (!m_skin.IsLoaded()) {
        Dialog::OnNcPaint();
        return;
    }
    // The client area is left out here; OnPaint or the derived dialog paints it.
    PaintAll(true);
}

void ZBDialogFrame::OnPaint()
{
    // With the system caption the client is painted by the dialog itself, and a per-pixel layered
    // window is filled through PaintPart, so only a self-framed, non-per-pixel window takes this
    // path.
    if (!m_skin.IsLoaded() || HasSystemCaption() || m_skin.GetTransparencyKind() == kZBTransparencyPartial) {
        Dialog::OnPaint();
        return;
    }
    PaintContext pc(*this);
    gfx::Bitmap bitmap = RenderWindow();
    Rect ci = ClientRectInWindow();
    // The bitmap is in window coordinates, so it is shifted by the client offset to line up with
    // the client canvas.
    pc.Canvas().DrawBitmap(bitmap, {0, 0, bitmap.Width(), bitmap.Height()}, -ci.left, -ci.top);
}

bool ZBDialogFrame::OnEraseBkgnd(gfx::Canvas& canvas)
{
    if (!m_skin.IsLoaded())
        return Dialog::OnEraseBkgnd(canvas);
    // The painting covers the client of a self-framed window; one with the
    // system caption shows the skin's background there.
    if (HasSystemCaption())
        m_skin.DrawBackground(canvas, ClientRect());
    // Returning true reports the background as erased, so the default erase does not paint over
    // the skin.
    return true;
}

bool ZBDialogFrame::OnNcActivate(bool active)
{
    if (!m_skin.IsLoaded())
        return Dialog::OnNcActivate(active);
    // Repaints so that the frame shows the new active or inactive look, and returns true without
    // default processing.
    Redraw();
    return true;
}

void ZBDialogFrame::Redraw(const gfx::Rect* rect)
{
    if (!IsWindow())
        return;
    Rect wr = WindowRect();
    Rect ci = ClientRectInWindow();
    // When the client area covers the whole window there is no non-client frame, and invalidation
    // lets OnPaint do the drawing; a per-pixel layered window still needs a direct push.
    bool noFrame = ci == Rect{0, 0, wr.Width(), wr.Height()};
    bool perPixel = m_skin.GetTransparencyKind() == kZBTransparencyPartial && (ExStyle() & kWsExLayered);
    if (noFrame && !perPixel) {
        if (rect)
            InvalidateRect(*rect, false);
        else
            Invalidate(false);
        return;
    }
    // A hidden window is not painted.
    if (IsVisible())
        PaintPart(false, rect);
}

void ZBDialogFrame::SetTransparency(int alpha)
{
    // The alpha is clamped (300 becomes 255, -5 becomes 0) and stored even before the window
    // exists, so a later paint of a per-pixel window uses it.
    m_alpha = std::clamp(alpha, 0, 255);
    if (!IsWindow() || !(ExStyle() & kWsExLayered))
        return;
    if (m_skin.GetTransparencyKind() == kZBTransparencyIntegrated)
        SetLayeredAlpha(uint8_t(m_alpha));
    else if (m_skin.GetTransparencyKind() == kZBTransparencyPartial)
        PaintAll(false);
}

bool ZBDialogFrame::OnMessage(uint32_t message, WParam wp, LParam lp, LResult& result)
{
    // The skin's repaint message is handled by the skin and reported as handled, never passed to
    // Dialog.
    if (message == ZBRepaintMsg::kMessage && m_skin.IsLoaded()) {
        m_skin.HandleMessage(message, wp, lp);
        result = 0;
        return true;
    }
    return Dialog::OnMessage(message, wp, lp, result);
}

bool ZBDialogFrame::PreTranslateMessage(Msg& msg)
{
    // The tooltip saw the message already (it watches this window).
    if (msg.message == ZBRepaintMsg::kMessage && msg.hwnd == Handle() && m_skin.IsLoaded()) {
        // Consumes the skin's repaint message for this window before it is dispatched.
        m_skin.HandleMessage(msg.message, msg.wParam, msg.lParam);
        return true;
    }
    return Dialog::PreTranslateMessage(msg);
}

// --- Hit testing and the pointer -------------------------------------------------------------------

int ZBDialogFrame::AnchorAt(gfx::Point p) const
{
    const ZBAnchorSet& anchors = m_skin.GetAnchors();
    Rect wr = WindowRect();
    const int w = wr.Width(), h = wr.Height();
    // Checks the system anchors in this order and returns the first hit; custom anchors are tried
    // only after none of them matched.
    for (int id : {kZBAnchorSystem, kZBAnchorHelp, kZBAnchorMinimize, kZBAnchorMaximize, kZBAnchorClose}) {
        const _ZB_ANCHOR* a = anchors.Find(id);
        if (!a || !a->Visible() || !a->Enabled() || !ZBResolveRect(a->hotspot, w, h).Contains(p.x, p.y))
            continue;
        // Restore is drawn where Maximize is and answers through its hot spot.
        if (id == kZBAnchorMaximize && IsMaximized() && anchors.Has(kZBAnchorRestore))
            return kZBAnchorRestore;
        return id;
    }
    // Falls back to the custom anchor whose area holds the point, or 0.
    return anchors.CustomAt(p, w, h, true);
}

int ZBDialogFrame::OnNcHitTest(gfx::Point screen)
{
    if (!m_skin.IsLoaded())
        return Dialog::OnNcHitTest(screen);
    return HitTest(screen);
}

int ZBDialogFrame::HitTest(gfx::Point screen)
{
    gfx::Point p = ToWindowPoint(screen);
    const ZBAnchorSet& anchors = m_skin.GetAnchors();
    Rect wr = WindowRect();
    const int w = wr.Width(), h = wr.Height();
    // Each system anchor is paired with its hit code. Only visible, enabled anchors whose hot spot
    // holds the point answer, and they take precedence over the resize bands.
    static const std::pair<int, int> kSystem[] = {{kZBAnchorSystem, kHtSysMenu},
                                                  {kZBAnchorHelp, kHtHelp},
                                                  {kZBAnchorMinimize, kHtMinButton},
                                                  {kZBAnchorMaximize, kHtMaxButton},
                                                  {kZBAnchorClose, kHtClose}};
    for (auto [id, code] : kSystem) {
        const _ZB_ANCHOR* a = anchors.Find(id);
        if (a && a->Visible() && a->Enabled() && ZBResolveRect(a->hotspot, w, h).Contains(p.x, p.y))
            return code;
    }
    // A maximised window cannot be resized. Where a side band overlaps the top or bottom band, the
    // point is on a corner.
    if (IsResizable() && !IsMaximized()) {
        const Rect& L = m_skin.LeftBand();
        const Rect& R = m_skin.RightBand();
        const Rect& T = m_skin.TopBand();
        const Rect& B = m_skin.BottomBand();
        bool inT = T.Contains(p.x, p.y), inB = B.Contains(p.x, p.y);
        if (L.Contains(p.x, p.y))
            return inT ? kHtTopLeft : inB ? kHtBottomLeft : kHtLeft;
        if (R.Contains(p.x, p.y))
            return inT ? kHtTopRight : inB ? kHtBottomRight : kHtRight;
        if (inT)
            return kHtTop;
        if (inB)
            return kHtBottom;
    }
    if (m_skin.CaptionRect().Contains(p.x, p.y))
        return kHtCaption;
    // Custom anchors come back as client here, and NcButtonDown finds them by position.
    return kHtClient;
}

void ZBDialogFrame::SetPointer(int hover, int drawnPressed)
{
    ZBPointerState& ptr = m_skin.pointer;
    // Nothing happens when the pointer state is unchanged, so moving within one anchor does not
    // repaint.
    if (ptr.hover == hover && ptr.drawnPressed == drawnPressed)
        return;
    ptr.hover = hover;
    ptr.drawnPressed = drawnPressed;
    Redraw();
}

void ZBDialogFrame::NcButtonDown(int hit, gfx::Point screen)
{
    gfx::Point p = ToWindowPoint(screen);
    int id = 0;
    switch (hit) {
    case kHtMinButton:
        id = kZBAnchorMinimize;
        break;
    case kHtMaxButton:
        // In a maximised window the maximize hot spot presses Restore, if the skin has that
        // anchor.
        id =
            IsMaximized() && m_skin.GetAnchors().Has(kZBAnchorRestore) ? kZBAnchorRestore : kZBAnchorMaximize;
        break;
    case kHtClose:
        id = kZBAnchorClose;
        break;
    case kHtHelp:
        id = kZBAnchorHelp;
        break;
    case kHtSysMenu:
        // The system anchor opens its menu at once and never becomes pressed.
        ShowSystemMenu();
        return;
    default: {
        Rect wr = WindowRect();
        id = m_skin.GetAnchors().CustomAt(p, wr.Width(), wr.Height(), true);
        break;
    }
    }
    // A press outside every anchor leaves the pointer state alone.
    if (!id)
        return;
    ZBPointerState& ptr = m_skin.pointer;
    // The anchor is drawn pressed and hovered until the pointer leaves it or the button is
    // released.
    ptr.pressed = ptr.drawnPressed = ptr.hover = id;
    Redraw();
}

void ZBDialogFrame::ShowSystemMenu()
{
    const _ZB_ANCHOR* sys = m_skin.GetAnchors().Find(kZBAnchorSystem);
    Rect wr = WindowRect();
    Rect at =
        sys ? ZBResolveRect(sys->rect, wr.Width(), wr.Height()) : Rect{0, 0, 0, m_skin.CaptionRect().bottom};
    const uint64_t start = ClockNow();
    // A frame skin with a menu of its own shows that one; its system
    // commands (ids from 0xF000) go on as such, its other items as commands.
    const ZBMenu* skinMenu = m_skin.GetMenu();
    Menu menu = skinMenu ? ZBMakePopupMenu(*skinMenu) : SystemMenu();
    // The call blocks until the menu closes, and the window may be destroyed meanwhile, hence the
    // IsWindow check after it.
    uint32_t chosen = TrackPopupMenu(menu, kTpmReturnCmd, {wr.left + at.left, wr.top + at.bottom}, this);
    if (!IsWindow())
        return;
    if (chosen) {
        // Commands are posted, not sent, so they run after the menu has fully closed.
        if (chosen >= kSystemCommandFirst)
            Post(kWmSysCommand, chosen, 0);
        else
            Post(kWmCommand, MakeWParam(int(chosen), 0), 0);
        return;
    }
    // A menu closed with no choice within kSystemMenuCloseMs, while the pointer is still on the
    // system anchor, counts as a double press. Example: start 1000, now 1200 gives 200 < 300, so
    // the window is asked to close.
    if (ClockNow() - start < kSystemMenuCloseMs && AnchorAt(ToWindowPoint(CursorPos())) == kZBAnchorSystem)
        Post(kWmSysCommand, kScClose, 0);
}

void ZBDialogFrame::NcButtonUp(int hit, gfx::Point screen)
{
    ZBPointerState& ptr = m_skin.pointer;
    if (!ptr.pressed)
        return;
    const int id = ptr.pressed;
    // The state is cleared and redrawn before acting, so the anchor is already drawn released when
    // the command runs.
    ptr = {};
    Redraw();
    // A release anywhere but over the anchor that was pressed cancels the action.
    if (AnchorAt(ToWindowPoint(screen)) != id)
        return;
    if (id < kZBAnchorFirstCustom) {
        // The table is indexed by anchor id, so its order must follow the system anchor ids, with
        // Restore mapped to kScRestore. Entry 0 is never used, because the early return above
        // rules out a zero id.
        static const uint32_t kCommands[] = {0,          kScMouseMenu,   kScMinimize, kScMaximize,
                                             kScRestore, kScContextHelp, kScClose};
        Post(kWmSysCommand, kCommands[id], PackPoint(screen));
        return;
    }
    NotifyHeader header{Handle(), uintptr_t(Id()), uint32_t(id)};
    // Sent synchronously to the dialog itself, so the derived handler runs before this call
    // returns.
    Send(kWmNotify, WParam(Id()), LParam(&header));
}

void ZBDialogFrame::NcMouseMove(int hit, gfx::Point screen, bool client)
{
    // Leave tracking is requested once per area; separate flags for the client and non-client
    // areas let each get its own leave message.
    bool& armed = client ? m_trackClient : m_trackNonClient;
    if (!armed) {
        TrackMouseLeave(!client);
        armed = true;
    }
    const int over = AnchorAt(ToWindowPoint(screen));
    const _ZB_ANCHOR* a = m_skin.GetAnchors().Find(over);
    CursorRef cursor = a ? CursorOf(a->cursor) : nullptr;
    // The cursor is set only when the anchor's cursor changes; null leaves the current cursor to
    // OnSetCursor and the default.
    if (cursor && cursor != m_cursor)
        SetCursor(cursor); // now, not only at the next move
    m_cursor = cursor;
    const ZBPointerState& ptr = m_skin.pointer;
    // The anchor is drawn pressed only while the pointer is back over the anchor that was pressed;
    // anywhere else it is drawn released but stays pressed.
    SetPointer(over, ptr.pressed && over == ptr.pressed ? ptr.pressed : 0);
}

void ZBDialogFrame::MouseLeave(bool client)
{
    (client ? m_trackClient : m_trackNonClient) = false;
    m_cursor = nullptr;
    ZBPointerState& ptr = m_skin.pointer;
    // Redraws only when some anchor was showing a pressed or hovered look.
    if (ptr.pressed || ptr.hover || ptr.drawnPressed) {
        ptr = {};
        Redraw();
    }
}

void ZBDialogFrame::OnNcLButtonDown(int hit, gfx::Point screen)
{
    if (!m_skin.IsLoaded()) {
        Dialog::OnNcLButtonDown(hit, screen);
        return;
    }
    NcButtonDown(hit, screen);
    // Once an anchor is pressed, or a system button is hit, the default handler is skipped, so the
    // system does no button tracking of its own.
    if (m_skin.pointer.pressed || hit == kHtSysMenu || hit == kHtMinButton || hit == kHtMaxButton ||
        hit == kHtClose || hit == kHtHelp)
        return;
    // A sizing hit code turns into a sizing edge by its offset from kHtLeft. Example: kHtLeft
    // gives kWmszLeft. This needs the hit codes from kHtLeft to kHtBottomRight and the edges to
    // run in the same order.
    if (hit >= kHtLeft && hit <= kHtBottomRight) {
        // Skin borders size the window without the system's thick frame.
        if (!(Style() & kWsThickFrame))
            Send(kWmSysCommand, kScSize | uint32_t(hit - kHtLeft + kWmszLeft), PackPoint(screen));
        else
            Dialog::OnNcLButtonDown(hit, screen);
        return;
    }
    Dialog::OnNcLButtonDown(hit, screen);
}

void ZBDialogFrame::OnNcLButtonDblClk(int hit, gfx::Point screen)
{
    // Caption and system-menu double clicks keep their default meaning.
    if (!m_skin.IsLoaded() || hit == kHtCaption || hit == kHtSysMenu) {
        Dialog::OnNcLButtonDblClk(hit, screen);
        return;
    }
    // A quick second press on a button is a second press.
    OnNcLButtonDown(hit, screen);
}

void ZBDialogFrame::OnNcLButtonUp(int hit, gfx::Point screen)
{
    if (!m_skin.IsLoaded()) {
        Dialog::OnNcLButtonUp(hit, screen);
        return;
    }
    NcButtonUp(hit, screen);
}

void ZBDialogFrame::OnNcMouseMove(int hit, gfx::Point screen)
{
    if (!m_skin.IsLoaded()) {
        Dialog::OnNcMouseMove(hit, screen);
        return;
    }
    NcMouseMove(hit, screen, false);
}

void ZBDialogFrame::OnNcMouseLeave()
{
    if (!m_skin.IsLoaded()) {
        Dialog::OnNcMouseLeave();
        return;
    }
    MouseLeave(false);
}

void ZBDialogFrame::OnLButtonDown(uint32_t keys, gfx::Point pt)
{
    if (!m_skin.IsLoaded()) {
        Dialog::OnLButtonDown(keys, pt);
        return;
    }
    // In a self-framed dialog the caption and its anchors lie inside the client area, so client
    // presses are hit-tested the same way as non-client ones.
    gfx::Point screen = ClientToScreen(pt);
    NcButtonDown(HitTest(screen), screen);
}

void ZBDialogFrame::OnLButtonDblClk(uint32_t keys, gfx::Point pt)
{
    // A client double click is treated as a second press; OnLButtonDown checks for a loaded skin.
    OnLButtonDown(keys, pt);
}

void ZBDialogFrame::OnLButtonUp(uint32_t keys, gfx::Point pt)
{
    if (!m_skin.IsLoaded()) {
        Dialog::OnLButtonUp(keys, pt);
        return;
    }
    gfx::Point screen = ClientToScreen(pt);
    NcButtonUp(HitTest(screen), screen);
}

void ZBDialogFrame::OnMouseMove(uint32_t keys, gfx::Point pt)
{
    if (!m_skin.IsLoaded()) {
        Dialog::OnMouseMove(keys, pt);
        return;
    }
    gfx::Point screen = ClientToScreen(pt);
    NcMouseMove(HitTest(screen), screen, true);
}

void ZBDialogFrame::OnMouseLeave()
{
    if (!m_skin.IsLoaded()) {
        Dialog::OnMouseLeave();
        return;
    }
    MouseLeave(true);
}

bool ZBDialogFrame::OnSetCursor(Window* window, int hit, uint32_t message)
{
    // Only the dialog's own surface gets the anchor's cursor; child controls keep theirs.
    if (m_skin.IsLoaded() && m_cursor && window == this) {
        SetCursor(m_cursor);
        return true;
    }
    return Dialog::OnSetCursor(window, hit, message);
}

// --- Controls on the skin ---------------------------------------------------------------------------

gfx::Brush* ZBDialogFrame::OnCtlColor(ControlColors& colors, Window* control, uint32_t message)
{
    // Only static controls are recoloured, and only when the skin has a background brush.
    if (!m_skin.IsLoaded() || message != kWmCtlColorStatic || m_skin.GetBackgroundBrush().IsNull())
        return Dialog::OnCtlColor(colors, control, message);
    colors.transparent = true;
    // The brush is copied into a member so that the returned pointer stays valid after this call.
    m_staticBrush = m_skin.GetBackgroundBrush();
    const _ZB_IMAGEEX* bg = m_skin.GetBackgroundImage();
    if (m_skin.GetBackgroundKind() == kZBBackgroundImage && bg && control) {
        // The pattern is the whole picture; the window shows its rectangle
        // from the window's origin.
        Rect cw = control->WindowRect(), me = WindowRect();
        // Aligns the pattern with the window's picture. Example: a control at (20, 50) inside the
        // window with the image rectangle at (10, 5) gives the origin (-30, -55).
        colors.brushOrigin = {-(cw.left - me.left) - bg->rect.left, -(cw.top - me.top) - bg->rect.top};
    }
    return &m_staticBrush;
}

bool ZBDialogFrame::OnMeasureItem(int id, MeasureItemInfo& info)
{
    if (!m_skin.IsLoaded() || (info.ctlType != kOdtListBox && info.ctlType != kOdtComboBox))
        return Dialog::OnMeasureItem(id, info);
    // Every skinned list and combo item is 20 pixels high.
    info.itemHeight = 20;
    return true;
}

bool ZBDialogFrame::OnDrawItem(int id, DrawItemInfo& info)
{
    if (!m_skin.IsLoaded() || (info.ctlType != kOdtListBox && info.ctlType != kOdtComboBox) || !info.canvas)
        return Dialog::OnDrawItem(id, info);
    gfx::Canvas& c = *info.canvas;
    const Rect r = info.rcItem;
    Window* w = FromHandle(info.hwndItem);
    std::u16string text;
    if (auto* combo = dynamic_cast<ComboBox*>(w)) {
        // The text is read only for an index within the control's count; any other index draws an
        // empty text.
        if (int(info.itemId) >= 0 && int(info.itemId) < combo->Count())
            text = combo->GetLBText(int(info.itemId));
    } else if (auto* list = dynamic_cast<ListBox*>(w)) {
        if (int(info.itemId) >= 0 && int(info.itemId) < list->Count())
            text = list->GetText(int(info.itemId));
    }
    gfx::Color textColor;
    // A selected or hot item takes the highlight; a grey or disabled item takes the skin's
    // background colour, or the window frame colour when the skin has none.
    if (info.itemState & (kOdsSelected | kOdsHotLight)) {
        c.FillRect(r, GetSysColor(SysColor::kHighlight));
        textColor = GetSysColor(SysColor::kHighlightText);
    } else if (info.itemState & (kOdsGrayed | kOdsDisabled)) {
        gfx::Color back = m_skin.GetBackgroundColor();
        c.FillRect(r, back != gfx::kNoColor ? back : GetSysColor(SysColor::kWindowFrame));
        textColor = GetSysColor(SysColor::kGrayText);
    } else {
        c.FillRect(r, GetSysColor(SysColor::kWindow));
        textColor = GetSysColor(SysColor::kWindowText);
    }
    // Draws with the control's own font, or the dialog's font when the control is not known.
    FontRef font = w ? w->Font() : Font();
    c.DrawText(text, {r.left + 3, r.top, r.right - 2, r.bottom}, *font, textColor,
               gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix | gfx::kTextEndEllipsis);
    // The black frame marks the focused selection in a combo box's edit part only.
    if ((info.itemState & kOdsComboBoxEdit) && (info.itemState & kOdsFocus) &&
        (info.itemState & kOdsSelected))
        c.FrameRect(r, gfx::Rgb(0, 0, 0));
    return true;
}

void ZBDialogFrame::OnNcDestroy()
{
    Dialog::OnNcDestroy();
    // Clears tracking, cursor and pointer state, so that a window created again later starts
    // unarmed and with nothing pressed.
    m_trackClient = m_trackNonClient = false;
    m_cursor = nullptr;
    m_skin.pointer = {};
}

} // namespace vel
