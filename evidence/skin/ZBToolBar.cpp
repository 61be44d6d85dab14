/*
 * Draws a skinned tool bar strip with a title and the skin's anchors, tracks the pointer over the
 * anchors to press, push and notify, and passes its children's messages on to the parent.
 * ZBToolBarSkin parses Title, Anchors and Parts from the matched skin and does the drawing.
 * ZBToolBar keeps the title rectangle, tooltips, pointer state and push groups. Layout has to run
 * after any change to size or anchor visibility, because the title rectangle and tips are computed
 * there. Each repaint is requested by posting a ZBRepaintMsg, which OnMessage turns into an
 * invalidation; without a loaded skin the bar paints in system colours and ignores the mouse.
 */
#include "ZBToolBar.h"

#include "ZBImage.h"
#include "ZBSkinMessages.h"
#include "ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/gui/Paint.h"
#include "platform/gui/SystemLook.h"

#include <algorithm>

namespace vel {

using namespace gui;

// --- Skin ------------------------------------------------------------------------------------

ZBToolBarSkin::ZBToolBarSkin() : ZBSkinBase(u"ZBToolBar") {}

ZBToolBarSkin::~ZBToolBarSkin()
{
    if (m_ownsTitleFont)
        delete m_titleFont;
}

// An owned title font is freed here and in the destructor; a borrowed one is only forgotten.
void ZBToolBarSkin::Reset()
{
    ZBSkinBase::Reset();
    if (m_ownsTitleFont)
        delete m_titleFont;
    m_titleFont = nullptr;
    m_ownsTitleFont = false;
    m_title = {};
    m_anchors.Reset();
    m_parts.clear();
}

bool ZBToolBarSkin::ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name)
{
    if (!ZBSkinBase::ParseSkin(windowSkin, name))
        return false;
    ZBSkinLoader& loader = *GetLoader();
    for (const ZBXMLElement* e : MatchedSkin()->GetChildren()) {
        const std::u16string& n = e->GetName();
        if (EqualsIgnoreCase(n, u"Title")) {
            if (const ZBXMLElement* a = e->FindChild(u"Align")) {
                std::u16string v = Trim(a->GetAttributeValue(u"Value"));
                m_title.align = EqualsIgnoreCase(v, u"Center")  ? kZBAlignCenter
                                : EqualsIgnoreCase(v, u"Right") ? kZBAlignRight
                                                                : kZBAlignLeft;
            }
            // The previous font is released before ResolveFont, which sets both the pointer and
            // whether this skin owns it.
            if (const ZBXMLElement* f = e->FindChild(u"Font")) {
                if (m_ownsTitleFont)
                    delete m_titleFont;
                m_titleFont = nullptr;
                m_ownsTitleFont = false;
                if (!ResolveFont(loader, *f, m_titleFont, m_ownsTitleFont))
                    return false;
                m_title.font = m_titleFont;
            }
            if (const ZBXMLElement* c = e->FindChild(u"Color"))
                if (!loader.ReadColor(c->GetAttributeValue(u"Value"), m_title.color))
                    return false;
        } else if (EqualsIgnoreCase(n, u"Anchors")) {
            if (!m_anchors.Parse(loader, *e))
                return false;
        } else if (EqualsIgnoreCase(n, u"Parts")) {
            if (!ReadParts(loader, *e, m_parts))
                return false;
        }
    }
    return true;
}

void ZBToolBarSkin::DrawStrip(gfx::Canvas& c, const gfx::Rect& rect) const
{
    const_cast<ZBToolBarSkin*>(this)->DrawBackground(c, rect);
    if (const _ZB_IMAGEEX* image = GetImage())
        ZBDrawPartSet(c, *image, rect, m_parts);
}

void ZBToolBarSkin::DrawTitle(gfx::Canvas& c, const gfx::Rect& titleRect, std::u16string_view title,
                              const gfx::Font& windowFont) const
{
    if (!title.empty() && !titleRect.IsEmpty())
        c.DrawText(title, titleRect, m_title.font ? *m_title.font : windowFont, m_title.color,
                   gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextEndEllipsis | gfx::kTextNoPrefix |
                       ZBAlignFlags(m_title.align),
                   254);
}

void ZBToolBarSkin::DrawAnchors(gfx::Canvas& c, const gfx::Rect& rect, const ZBPointerState& pointer,
                                const gfx::Font& windowFont) const
{
    gfx::Color back = GetBackgroundColor();
    // When the skin has no background colour, anchors are drawn against white.
    m_anchors.Draw(c, GetImage(), rect.Width(), rect.Height(), false, false, pointer, m_title, windowFont,
                   back == gfx::kNoColor ? gfx::Rgb(255, 255, 255) : back);
}

// --- Window ------------------------------------------------------------------------------------

ZBToolBar::ZBToolBar(ZBSkinLoader* loader, std::u16string_view skinName)
{
    LoadSkin(loader, skinName);
}

ZBToolBar::~ZBToolBar()
{
    // The window (its tooltips and child controls with it) goes while this
    // class is whole.
    DestroyInDestructor(typeid(ZBToolBar));
}

bool ZBToolBar::LoadSkin(ZBSkinLoader* loader, std::u16string_view skinName)
{
    bool ok = m_skin.Load(loader, skinName);
    // Before the window exists there is nothing to lay out; OnCreate does that later.
    if (IsWindow()) {
        Layout();
        Redraw();
    }
    return ok;
}

bool ZBToolBar::Create(Window& parent, const gfx::Rect& rect, int id)
{
    return Control::Create(parent, rect, kWsVisible | kWsClipChildren, id, {}, kWsExControlParent);
}

int ZBToolBar::OnCreate(const CreateStruct& cs)
{
    SetPaintOffscreen(true);
    m_tips.Create(this);
    Layout();
    return Control::OnCreate(cs);
}

void ZBToolBar::OnSize(int kind, int cx, int cy)
{
    Control::OnSize(kind, cx, cy);
    Layout();
    Redraw();
}

void ZBToolBar::SetTitle(std::u16string_view title)
{
    m_title = std::u16string(title);
    Redraw(&m_titleRect);
}

void ZBToolBar::Layout()
{
    Rect r = ClientRect();
    // The title starts 10 pixels in from each side of the client area.
    m_titleRect = {r.left + 10, r.top, r.right - 10, r.bottom};
    const ZBAnchorSet& anchors = m_skin.GetAnchors();
    // A buttons.left at or left of the title's left edge counts as buttons starting at the left.
    Rect buttons = anchors.VisibleUnion(2, r.Width(), r.Height());
    if (!buttons.IsEmpty()) {
        // The title keeps clear of the buttons: to their left when they stand
        // on the right, to their right when they start at the left.
        if (buttons.left <= m_titleRect.left)
            m_titleRect.left = std::max(m_titleRect.left, buttons.right + 10);
        else
            m_titleRect.right = std::min(m_titleRect.right, buttons.left - 10);
    }
    // When anchor 1 exists, the title's left edge is set 10 pixels right of that anchor's resolved
    // rectangle. This overrides the adjustment made above.
    if (const _ZB_ANCHOR* first = anchors.Find(1))
        m_titleRect.left = ZBResolveRect(first->rect, r.Width(), r.Height()).right + 10;
    RebuildTips();
}

// Tools are rebuilt from scratch, each keyed by its anchor id. Hidden anchors and anchors without
// tip text get no tool, and the tip control is switched off when no tools remain.
void ZBToolBar::RebuildTips()
{
    if (!m_tips.IsWindow())
        return;
    m_tips.DelAllTools();
    const ZBAnchorSet& anchors = m_skin.GetAnchors();
    Rect r = ClientRect();
    for (int id = kZBAnchorFirstCustom; id <= anchors.LastId(); ++id) {
        const _ZB_ANCHOR* a = anchors.Find(id);
        if (a && a->Visible() && !a->tip.empty())
            m_tips.AddTool(this, a->tip, ZBResolveRect(a->rect, r.Width(), r.Height()), uintptr_t(id),
                           kTtfSubclass);
    }
    m_tips.Activate(m_tips.ToolCount() > 0);
}

bool ZBToolBar::ModifyAnchorState(int id, uint32_t set, uint32_t clear)
{
    _ZB_ANCHOR* a = m_skin.GetAnchors().Find(id);
    if (!a)
        return false;
    const bool wasPushed = a->Pushed();
    // Applies clear, then set, so a bit named in both ends up set. The pushed bit is then restored
    // to its old value and changed only through Push, which enforces groups. For example, setting
    // kZBAnchorPushed on an unpushed anchor leaves the bit unchanged here and calls Push(true).
    const uint32_t next = (a->state & ~clear) | set;
    a->state = (next & ~kZBAnchorPushed) | (a->state & kZBAnchorPushed);
    const bool nowPushed = (next & kZBAnchorPushed) != 0;
    if (nowPushed != wasPushed)
        Push(*a, nowPushed); // with the group rule
    if (IsWindow()) {
        // Only a visibility change moves the title and tips; any other change just repaints.
        if ((set | clear) & kZBAnchorVisible)
            Layout();
        Redraw();
    }
    return true;
}

uint32_t ZBToolBar::AnchorState(int id) const
{
    const _ZB_ANCHOR* a = m_skin.GetAnchors().Find(id);
    return a ? a->state : 0;
}

int ZBToolBar::AddAnchorGroup(int first, int last)
{
    // The range is normalised, so (5, 3) becomes 3..5. The group starts out recording the
    // lowest-id anchor in the range that is already pushed, or -1 when none is.
    Group g{std::min(first, last), std::max(first, last), -1};
    for (int id = g.first; id <= g.last; ++id)
        if (const _ZB_ANCHOR* a = m_skin.GetAnchors().Find(id); a && a->Pushed()) {
            g.pushed = id;
            break;
        }
    m_groups.push_back(g);
    return int(m_groups.size()) - 1;
}

int ZBToolBar::GroupPushed(int group) const
{
    // Returns -1 both for an unknown group index and for a group with nothing pushed.
    return group >= 0 && group < int(m_groups.size()) ? m_groups[size_t(group)].pushed : -1;
}

void ZBToolBar::Push(_ZB_ANCHOR& anchor, bool pushed)
{
    if (pushed)
        anchor.state |= kZBAnchorPushed;
    else
        anchor.state &= ~kZBAnchorPushed;
    // An anchor may belong to several groups, and each one is updated. Pushing an anchor unpushes
    // the group's earlier pushed anchor, without a redraw here. Releasing an anchor clears the
    // record only if it was the recorded one.
    for (Group& g : m_groups) {
        if (anchor.id < g.first || anchor.id > g.last)
            continue;
        if (pushed) {
            if (g.pushed != -1 && g.pushed != anchor.id)
                if (_ZB_ANCHOR* before = m_skin.GetAnchors().Find(g.pushed))
                    before->state &= ~kZBAnchorPushed;
            g.pushed = anchor.id;
        } else if (g.pushed == anchor.id) {
            g.pushed = -1;
        }
    }
}

void ZBToolBar::Redraw(const gfx::Rect* rect)
{
    if (!IsWindow())
        return;
    // An empty rectangle in the record means the whole window.
    PostRecord(*this, ZBRepaintMsg{rect ? *rect : Rect{}});
}

bool ZBToolBar::OnMessage(uint32_t message, WParam wp, LParam lp, LResult& result)
{
    if (message == ZBRepaintMsg::kMessage) {
        const Rect r = ZBRepaintMsg::Unpack(wp, lp).rect;
        if (r.IsEmpty())
            Invalidate(false);
        else
            InvalidateRect(r, false);
        result = 0;
        return true;
    }
    return Control::OnMessage(message, wp, lp, result);
}

void ZBToolBar::OnPaint()
{
    PaintContext pc(*this);
    // Each paint reads these values once, so strip, title and anchors all draw from the same
    // state.
    const ZBToolBarState s{ClientRect(), m_titleRect, m_title, m_pointer, Font()};
    PaintOffscreen(pc.Canvas(), s.rect, [&](gfx::Canvas& c) {
        PaintStrip(c, s);
        PaintTitle(c, s);
        PaintAnchors(c, s);
    });
}

void ZBToolBar::PaintStrip(gfx::Canvas& c, const ZBToolBarState& s)
{
    if (m_skin.IsLoaded())
        m_skin.DrawStrip(c, s.rect);
    else
        c.FillRect(s.rect, GetSysColor(SysColor::kBtnFace));
}

void ZBToolBar::PaintTitle(gfx::Canvas& c, const ZBToolBarState& s)
{
    if (m_skin.IsLoaded())
        m_skin.DrawTitle(c, s.titleRect, s.title, *s.font);
    else
        c.DrawText(s.title, s.titleRect, *s.font, GetSysColor(SysColor::kBtnText),
                   gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextEndEllipsis | gfx::kTextRight);
}

void ZBToolBar::PaintAnchors(gfx::Canvas& c, const ZBToolBarState& s)
{
    if (m_skin.IsLoaded())
        m_skin.DrawAnchors(c, s.rect, s.pointer, *s.font);
}

int ZBToolBar::AnchorAt(gfx::Point pt) const
{
    const ZBAnchorSet& anchors = m_skin.GetAnchors();
    Rect r = ClientRect();
    // Scans from the highest id down, so where anchors overlap the later one wins. Only enabled,
    // visible button, push-down and tab-button anchors can be hit. Returns 0 when none is under
    // the point.
    for (int id = anchors.LastId(); id >= kZBAnchorFirstCustom; --id) {
        const _ZB_ANCHOR* a = anchors.Find(id);
        if (!a || !a->Visible() || !a->Enabled())
            continue;
        if (a->style != kZBAnchorButton && a->style != kZBAnchorPushDown && a->style != kZBAnchorTabButton)
            continue;
        if (ZBResolveRect(a->rect, r.Width(), r.Height()).Contains(pt.x, pt.y))
            return id;
    }
    return 0;
}

void ZBToolBar::OnMouseMove(uint32_t keys, gfx::Point pt)
{
    if (!m_skin.IsLoaded())
        return;
    // Asks once for a mouse-leave notice; OnMouseLeave clears the flag so the next move asks
    // again.
    if (!m_tracking) {
        TrackMouseLeave();
        m_tracking = true;
    }
    const int over = AnchorAt(pt);
    const _ZB_ANCHOR* a = m_skin.GetAnchors().Find(over);
    m_cursor = nullptr;
    if (a && a->cursor == kZBCursorHand)
        m_cursor = Cursor::System(SystemCursor::kHand);
    else if (a && a->cursor == kZBCursorHelp)
        m_cursor = Cursor::System(SystemCursor::kHelp);
    // The pressed look shows only while the pointer is back over the anchor that was pressed.
    // Dragging off shows it released, and returning shows it pressed again.
    const int drawn = m_pointer.pressed && over == m_pointer.pressed ? over : 0;
    // Repaints only when the hover or drawn-pressed anchor actually changes.
    if (over != m_pointer.hover || drawn != m_pointer.drawnPressed) {
        m_pointer.hover = over;
        m_pointer.drawnPressed = drawn;
        Redraw();
    }
}

void ZBToolBar::OnLButtonDown(uint32_t keys, gfx::Point pt)
{
    if (!m_skin.IsLoaded())
        return;
    const int id = AnchorAt(pt);
    if (!id)
        return;
    m_pointer.pressed = m_pointer.drawnPressed = m_pointer.hover = id;
    Redraw();
}

void ZBToolBar::OnLButtonUp(uint32_t keys, gfx::Point pt)
{
    // Focus is taken on any release, skinned or not.
    SetFocus();
    if (!m_skin.IsLoaded())
        return;
    Release(pt);
}

void ZBToolBar::Release(gfx::Point pt)
{
    const int id = m_pointer.pressed;
    if (!id)
        return;
    m_pointer.pressed = m_pointer.drawnPressed = 0;
    m_pointer.hover = AnchorAt(pt);
    Redraw();
    // The click counts only when released over the same anchor, and only for ids from
    // kZBAnchorFirstCustom upward. Lower ids repaint but send nothing.
    if (AnchorAt(pt) != id || id < kZBAnchorFirstCustom)
        return;
    // The handle is captured before the parent's handler runs, so a bar destroyed during that Send
    // is detected. The method then returns before it touches anchors or state.
    const WindowHandle self = Handle();
    if (Window* parent = Parent()) {
        NotifyHeader header{self, uintptr_t(Id()), uint32_t(id)};
        parent->Send(kWmNotify, WParam(Id()), LParam(&header));
    }
    if (!IsWindowHandle(self))
        return;
    if (_ZB_ANCHOR* a = m_skin.GetAnchors().Find(id)) {
        // A push-down anchor toggles. A tab button only ever becomes pushed, and Push unpushes its
        // group's previous tab.
        if (a->style == kZBAnchorPushDown)
            Push(*a, !a->Pushed());
        else if (a->style == kZBAnchorTabButton && !a->Pushed())
            Push(*a, true);
    }
    Redraw();
}

void ZBToolBar::OnMouseLeave()
{
    m_tracking = false;
    m_cursor = nullptr;
    // Pointer state is cleared and repainted only when something was showing as hovered or
    // pressed.
    if (m_pointer.pressed || m_pointer.hover || m_pointer.drawnPressed) {
        m_pointer = {};
        Redraw();
    }
}

bool ZBToolBar::OnSetCursor(Window* window, int hit, uint32_t message)
{
    if (window == this && hit == kHtClient && m_skin.IsLoaded()) {
        // m_cursor comes from the last OnMouseMove; it falls back to the arrow when no anchor
        // asked for a hand or help cursor.
        SetCursor(m_cursor ? m_cursor : Cursor::System(SystemCursor::kArrow));
        return true;
    }
    return Control::OnSetCursor(window, hit, message);
}

// --- What the children tell goes to the parent ------------------------------------------------

bool ZBToolBar::OnCommand(WParam wp, LParam lp)
{
    if (Window* p = Parent()) {
        p->Send(kWmCommand, wp, lp);
        return true;
    }
    return false;
}

bool ZBToolBar::OnNotify(WParam wp, NotifyHeader& header, LResult& result)
{
    // Tooltip notifications are not forwarded; returning false leaves them to default handling.
    if (header.hwndFrom == m_tips.Handle())
        return false;
    if (Window* p = Parent()) {
        result = p->Send(kWmNotify, wp, LParam(&header));
        return true;
    }
    return false;
}

bool ZBToolBar::OnDrawItem(int id, DrawItemInfo& info)
{
    if (Window* p = Parent())
        if (p->Send(kWmDrawItem, WParam(id), LParam(&info)))
            return true;
    return Control::OnDrawItem(id, info);
}

bool ZBToolBar::OnMeasureItem(int id, MeasureItemInfo& info)
{
    if (Window* p = Parent())
        if (p->Send(kWmMeasureItem, WParam(id), LParam(&info)))
            return true;
    return Control::OnMeasureItem(id, info);
}

void ZBToolBar::OnHScroll(int code, int pos, Window* bar)
{
    if (Window* p = Parent())
        p->Send(kWmHScroll, MakeWParam(code, pos), LParam(bar ? bar->Handle() : 0));
}

void ZBToolBar::OnVScroll(int code, int pos, Window* bar)
{
    if (Window* p = Parent())
        p->Send(kWmVScroll, MakeWParam(code, pos), LParam(bar ? bar->Handle() : 0));
}

gfx::Brush* ZBToolBar::OnCtlColor(ControlColors& colors, Window* control, uint32_t message)
{
    // Only static controls of a skinned bar with a background brush get the skin's brush.
    // Everything else goes to the default.
    if (!m_skin.IsLoaded() || message != kWmCtlColorStatic || m_skin.GetBackgroundBrush().IsNull())
        return Control::OnCtlColor(colors, control, message);
    colors.transparent = true;
    // A copy is kept in a member because the returned pointer must stay valid after this call.
    m_staticBrush = m_skin.GetBackgroundBrush();
    const _ZB_IMAGEEX* bg = m_skin.GetBackgroundImage();
    if (m_skin.GetBackgroundKind() == kZBBackgroundImage && bg && control) {
        Rect cw = control->WindowRect(), me = WindowRect();
        // Moves the brush origin so the image lines up with the bar's own background. For example,
        // a control 40 right and 5 down inside the bar, with the image rectangle at 0,0, gets
        // origin (-40, -5).
        colors.brushOrigin = {-(cw.left - me.left) - bg->rect.left, -(cw.top - me.top) - bg->rect.top};
    }
    return &m_staticBrush;
}

} // namespace vel
