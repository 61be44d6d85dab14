/*
 * Supplies the built-in appearance: a fixed colour table, frame and caption metrics derived from
 * style bits, the two shared default fonts, and the geometry and painting of the non-client area,
 * scroll bars and small controls. ComputeNcLayout turns a style and window size into an NcLayout,
 * which NcHitTest and look::DrawNonClient then read, so all three must agree on where each part
 * lies. LayoutScrollBar and ScrollPosFromThumb map between scroll positions and thumb pixels in
 * opposite directions, and DrawScrollBar paints from that same layout. The painting routines only
 * fill and frame on the canvas they are given and keep no state apart from the two fonts.
 */
#include "SystemLook.h"

#include <algorithm>
#include <cairo.h>
#include <mutex>

namespace vel::gui {

using gfx::Rgb;

// Fixed values, not read from any settings; each enumerator maps to one constant, and a value
// outside the enumeration falls past the switch to black.
gfx::Color GetSysColor(SysColor color)
{
    switch (color) {
    case SysColor::kWindow:
        return Rgb(255, 255, 255);
    case SysColor::kWindowText:
        return Rgb(0, 0, 0);
    case SysColor::kBtnFace:
        return Rgb(240, 240, 240);
    case SysColor::kBtnText:
        return Rgb(0, 0, 0);
    case SysColor::kBtnShadow:
        return Rgb(160, 160, 160);
    case SysColor::kBtnHighlight:
        return Rgb(255, 255, 255);
    case SysColor::kBtnDkShadow:
        return Rgb(105, 105, 105);
    case SysColor::kHighlight:
        return Rgb(0, 120, 215);
    case SysColor::kHighlightText:
        return Rgb(255, 255, 255);
    case SysColor::kGrayText:
        return Rgb(109, 109, 109);
    case SysColor::kWindowFrame:
        return Rgb(100, 100, 100);
    case SysColor::kActiveCaption:
        return Rgb(0, 84, 153);
    case SysColor::kInactiveCaption:
        return Rgb(191, 205, 219);
    case SysColor::kCaptionText:
        return Rgb(255, 255, 255);
    case SysColor::kInactiveCaptionText:
        return Rgb(67, 78, 84);
    case SysColor::kScrollBar:
        return Rgb(200, 200, 200);
    case SysColor::kHotLight:
        return Rgb(0, 102, 204);
    case SysColor::kInfoBk:
        return Rgb(255, 255, 225);
    case SysColor::kInfoText:
        return Rgb(0, 0, 0);
    case SysColor::kMenu:
        return Rgb(240, 240, 240);
    case SysColor::kMenuText:
        return Rgb(0, 0, 0);
    case SysColor::kMenuHighlight:
        return Rgb(0, 120, 215);
    case SysColor::kDesktop:
        return Rgb(58, 110, 165);
    }
    return Rgb(0, 0, 0);
}

// Only one kind of frame counts, chosen in priority order: a thick frame (4 px) beats a dialog
// frame (3 px, from either the style bit or the modal-frame extended bit), which beats a thin
// border (1 px). A style with both kWsThickFrame and kWsBorder gets 4, not 5.
int FrameThickness(uint32_t style, uint32_t exStyle)
{
    if (style & kWsThickFrame)
        return kThickFrameWidth;
    if ((style & kWsDlgFrame) || (exStyle & kWsExDlgModalFrame))
        return kDlgFrameWidth;
    if (style & kWsBorder)
        return kBorderWidth;
    return 0;
}

int CaptionHeightOf(uint32_t style, uint32_t exStyle)
{
    // All bits of kWsCaption must be present; a style carrying only some of them gets no caption.
    // Tool windows get the shorter 18-pixel band instead of 22.
    if ((style & kWsCaption) != kWsCaption)
        return 0;
    return (exStyle & kWsExToolWindow) ? kToolCaptionHeight : kCaptionHeight;
}

FontRef DefaultFont()
{
    // Constructed on the first call only, as a function-local static, after which every call hands
    // out another reference to that one object.
    static FontRef font = std::make_shared<gfx::Font>(gfx::FontSpec{u"宋体", 12});
    return font;
}

FontRef DefaultBoldFont()
{
    static FontRef font = std::make_shared<gfx::Font>(gfx::FontSpec{u"宋体", 12, gfx::kWeightBold});
    return font;
}

// Builds the layout from the outside in: the frame ring, the caption band and its boxes, the
// client edge, then the scroll bars, and whatever remains is the client. For a 400x300 window with
// a thick frame, caption, system menu, min/max boxes and both bars: frame 4, caption {4,4,396,26},
// close {372,6,394,24}, max {352,6,370,24}, min {334,6,352,24}, vScroll {379,26,396,279}, hScroll
// {4,279,379,296}, grip {379,279,396,296}, client {4,26,379,279}.
NcLayout ComputeNcLayout(uint32_t style, uint32_t exStyle, Size size, bool vScroll, bool hScroll)
{
    NcLayout l;
    l.window = {0, 0, size.cx, size.cy};
    l.frame = FrameThickness(style, exStyle);
    // The frame comes off all four sides, so the caption sits inside it rather than overlapping
    // it.
    Rect inner = l.window.Inflate(-l.frame, -l.frame);
    int caption = CaptionHeightOf(style, exStyle);
    if (caption > 0) {
        l.caption = {inner.left, inner.top, inner.right, inner.top + caption};
        inner.top += caption;
        // Buttons are square and 4 px shorter than the band, leaving 2 px above and below. The
        // close box is 4 px wider than the others and sits 2 px in from the right, with a 2 px gap
        // before the maximize box.
        int box = caption - 4;
        int x = l.caption.right - 2;
        int y = l.caption.top + 2;
        // Without a system menu, neither buttons nor an icon place are laid out, even when the
        // minimize or maximize bits are set.
        if (style & kWsSysMenu) {
            l.closeBox = {x - box - 4, y, x, y + box};
            x = l.closeBox.left - 2;
            // Either bit brings both boxes; DrawNonClient greys the glyph whose bit is missing.
            if (style & (kWsMinimizeBox | kWsMaximizeBox)) {
                l.maxBox = {x - box, y, x, y + box};
                l.minBox = {l.maxBox.left - box, y, l.maxBox.left, y + box};
            }
            // The icon place is 16x16, 3 px from the left and centred vertically, so with a 22 px
            // caption its top lies 3 px below the band's top.
            if (!(exStyle & kWsExToolWindow))
                l.sysMenu = {l.caption.left + 3, l.caption.top + (caption - 16) / 2, l.caption.left + 19,
                             l.caption.top + (caption - 16) / 2 + 16};
        }
    }
    // A client edge takes precedence over a static edge when both bits are set; DrawNonClient
    // makes the same choice when it draws them.
    if (exStyle & kWsExClientEdge)
        inner = inner.Inflate(-kClientEdgeWidth, -kClientEdgeWidth);
    else if (exStyle & kWsExStaticEdge)
        inner = inner.Inflate(-kStaticEdgeWidth, -kStaticEdgeWidth);
    // A bar is placed only if the remaining area is at least a bar wide, so a tiny window simply
    // has no scroll bar rather than one with a negative size.
    if (vScroll && inner.Width() >= kScrollBarSize) {
        l.vScroll = {inner.right - kScrollBarSize, inner.top, inner.right, inner.bottom};
        inner.right -= kScrollBarSize;
    }
    if (hScroll && inner.Height() >= kScrollBarSize) {
        l.hScroll = {inner.left, inner.bottom - kScrollBarSize, inner.right, inner.bottom};
        inner.bottom -= kScrollBarSize;
        // With both bars, the vertical one stops above the horizontal one, and the square they
        // leave in the corner becomes the size grip.
        if (!l.vScroll.IsEmpty()) {
            l.vScroll.bottom = inner.bottom;
            l.sizeGrip = {l.vScroll.left, inner.bottom, l.vScroll.right, l.hScroll.bottom};
        }
    }
    // Clamped so that a window smaller than its frame and caption gets an empty client instead of
    // an inverted rectangle.
    inner.right = std::max(inner.right, inner.left);
    inner.bottom = std::max(inner.bottom, inner.top);
    l.client = inner;
    return l;
}

// Tests run in a fixed priority: client, bars, grip, caption (its buttons first), then frame. The
// first match wins.
int NcHitTest(const NcLayout& l, uint32_t style, uint32_t exStyle, bool maximized, Point pt)
{
    if (!l.window.Contains(pt.x, pt.y))
        return kHtNowhere;
    if (l.client.Contains(pt.x, pt.y))
        return kHtClient;
    if (l.vScroll.Contains(pt.x, pt.y))
        return kHtVScroll;
    if (l.hScroll.Contains(pt.x, pt.y))
        return kHtHScroll;
    // In a resizable window the grip acts as the bottom-right sizing corner.
    if (l.sizeGrip.Contains(pt.x, pt.y))
        return (style & kWsThickFrame) ? kHtBottomRight : kHtGrowBox;
    if (l.caption.Contains(pt.x, pt.y)) {
        if (l.closeBox.Contains(pt.x, pt.y))
            return kHtClose;
        if (l.maxBox.Contains(pt.x, pt.y))
            return kHtMaxButton;
        if (l.minBox.Contains(pt.x, pt.y))
            return kHtMinButton;
        if (l.sysMenu.Contains(pt.x, pt.y))
            return kHtSysMenu;
        return kHtCaption;
    }
    // Sizing zones exist only for thick-frame windows that are not maximized; every other
    // remaining non-client point reports kHtBorder.
    if ((style & kWsThickFrame) && !maximized) {
        // Corner zones reach kCaptionHeight (22 px) along each edge, well past the frame width.
        // With a 4 px frame, (2,10) lies on the left edge within 22 px of the top and returns
        // kHtTopLeft, while (2,100) returns kHtLeft.
        const int corner = kCaptionHeight;
        bool left = pt.x < l.frame, right = pt.x >= l.window.right - l.frame;
        bool top = pt.y < l.frame, bottom = pt.y >= l.window.bottom - l.frame;
        bool nearLeft = pt.x < corner, nearRight = pt.x >= l.window.right - corner;
        bool nearTop = pt.y < corner, nearBottom = pt.y >= l.window.bottom - corner;
        if ((top && nearLeft) || (left && nearTop))
            return kHtTopLeft;
        if ((top && nearRight) || (right && nearTop))
            return kHtTopRight;
        if ((bottom && nearLeft) || (left && nearBottom))
            return kHtBottomLeft;
        if ((bottom && nearRight) || (right && nearBottom))
            return kHtBottomRight;
        if (left)
            return kHtLeft;
        if (right)
            return kHtRight;
        if (top)
            return kHtTop;
        if (bottom)
            return kHtBottom;
    }
    return kHtBorder;
}

// Splits the bar into two arrows, a track and a thumb whose length follows page/range and whose
// offset follows pos. A vertical 17x200 bar with min 0, max 99, page 10 and pos 45 gives 17 px
// arrows, a 166 px track, maxPos 90, a 16 px thumb (166*10/100) and an offset of 150*45/90 = 75.
ScrollBarParts LayoutScrollBar(const Rect& bar, bool vertical, const ScrollInfo& info)
{
    ScrollBarParts p;
    int length = vertical ? bar.Height() : bar.Width();
    // An arrow is at most square and never longer than half the bar, so on a bar 20 px long each
    // arrow gets 10 px and the track is empty.
    int arrow = std::min(vertical ? bar.Width() : bar.Height(), length / 2);
    if (vertical) {
        p.arrow1 = {bar.left, bar.top, bar.right, bar.top + arrow};
        p.arrow2 = {bar.left, bar.bottom - arrow, bar.right, bar.bottom};
        p.track = {bar.left, p.arrow1.bottom, bar.right, p.arrow2.top};
    } else {
        p.arrow1 = {bar.left, bar.top, bar.left + arrow, bar.bottom};
        p.arrow2 = {bar.right - arrow, bar.top, bar.right, bar.bottom};
        p.track = {p.arrow1.right, bar.top, p.arrow2.left, bar.bottom};
    }
    // Computed in 64 bits so that a range spanning the whole int type cannot overflow.
    long long range = (long long)info.max - info.min + 1;
    // This is the last position at which a full page still fits: max minus (page-1), never below
    // min. Page 0 is treated like page 1, so max 99 with page 10 gives 90.
    p.maxPos = int(std::max<long long>(info.min, info.max - std::max<long long>(int(info.page) - 1, 0)));
    int trackLen = vertical ? p.track.Height() : p.track.Width();
    // The thumb stays empty when the range is empty, the page covers the whole range, or the track
    // is shorter than the minimum thumb. maxPos is already set for the caller even then.
    if (range <= 0 || (info.page > 0 && (long long)info.page >= range) || trackLen < kMinThumbSize)
        return p;
    // Without a page the thumb is a fixed bar-sized square; with one it is never shorter than
    // kMinThumbSize.
    int thumb = info.page > 0
                    ? int(std::max<long long>(kMinThumbSize, trackLen * (long long)info.page / range))
                    : std::min(kScrollBarSize, trackLen);
    thumb = std::min(thumb, trackLen);
    int span = p.maxPos - info.min;
    // A position outside min..maxPos is drawn at the nearest end instead of outside the track.
    int pos = std::clamp(info.pos, info.min, p.maxPos);
    // A span of 0 puts the thumb at the track's start; the product is taken in 64 bits for large
    // ranges.
    int offset = span > 0 ? int((long long)(trackLen - thumb) * (pos - info.min) / span) : 0;
    if (vertical)
        p.thumb = {bar.left, p.track.top + offset, bar.right, p.track.top + offset + thumb};
    else
        p.thumb = {p.track.left + offset, bar.top, p.track.left + offset + thumb, bar.bottom};
    return p;
}

// The inverse of the offset formula in LayoutScrollBar, rounded to the nearest position instead of
// truncated. With the 166 px track, 16 px thumb and maxPos 90 above, offset 75 gives
// (90*75+75)/150 = 45 and offset 150 gives 90.
int ScrollPosFromThumb(const ScrollBarParts& p, bool vertical, const ScrollInfo& info, int offset)
{
    int trackLen = vertical ? p.track.Height() : p.track.Width();
    int thumb = vertical ? p.thumb.Height() : p.thumb.Width();
    int free = trackLen - thumb;
    // A thumb that fills the whole track leaves no room to move, so only the first position is
    // possible.
    if (free <= 0)
        return info.min;
    // Dragging past either end pins the result at min or maxPos.
    offset = std::clamp(offset, 0, free);
    long long span = (long long)p.maxPos - info.min;
    return info.min + int((span * offset + free / 2) / free);
}

namespace look {

// Cairo's CLEAR operator writes transparent pixels instead of blending over what is there.
void ClearRect(gfx::Canvas& c, const Rect& r)
{
    if (r.IsEmpty())
        return;
    cairo_t* cr = c.Native();
    // Save and restore keep the CLEAR operator from carrying over into later drawing on the same
    // cairo context.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_fill(cr);
    cairo_restore(cr);
}

// Four 1 px lines. A raised edge is highlight on top and left and dark shadow on bottom and right;
// a sunken edge is shadow on top and left and highlight on bottom and right. The bottom and right
// lines are drawn last, so they own the top-right and bottom-left corner pixels.
void DrawEdge(gfx::Canvas& c, const Rect& r, bool sunken)
{
    if (r.IsEmpty())
        return;
    gfx::Color lt = GetSysColor(sunken ? SysColor::kBtnShadow : SysColor::kBtnHighlight);
    gfx::Color rb = GetSysColor(sunken ? SysColor::kBtnHighlight : SysColor::kBtnDkShadow);
    c.FillRect({r.left, r.top, r.right, r.top + 1}, lt);
    c.FillRect({r.left, r.top, r.left + 1, r.bottom}, lt);
    c.FillRect({r.left, r.bottom - 1, r.right, r.bottom}, rb);
    c.FillRect({r.right - 1, r.top, r.right, r.bottom}, rb);
}

void DrawButtonFace(gfx::Canvas& c, const Rect& r, bool pressed, bool focused, bool isDefault, bool hot)
{
    // Pressed wins over hot for the fill. Any of the four states switches the border to the accent
    // blue.
    gfx::Color face = pressed ? Rgb(204, 228, 247) : hot ? Rgb(229, 241, 251) : Rgb(225, 225, 225);
    gfx::Color border = (pressed || hot || focused || isDefault) ? Rgb(0, 120, 215) : Rgb(173, 173, 173);
    c.FillRect(r, face);
    // Default buttons get a 2 px border; the focus dots sit 3 px inside the outer edge.
    c.FrameRect(r, border, isDefault ? 2 : 1);
    if (focused)
        DrawFocusRect(c, r.Inflate(-3, -3));
}

void DrawCheckBox(gfx::Canvas& c, const Rect& box, bool checked, bool enabled)
{
    c.FillRect(box, GetSysColor(SysColor::kWindow));
    c.FrameRect(box, enabled ? Rgb(51, 51, 51) : GetSysColor(SysColor::kGrayText));
    if (checked) {
        gfx::Color ink = enabled ? Rgb(51, 51, 51) : GetSysColor(SysColor::kGrayText);
        // The check is a two-segment tick; for a 13x13 box at the origin its points are (3,6),
        // (5,9) and (10,3).
        Point pts[] = {{box.left + 3, box.top + box.Height() / 2},
                       {box.left + box.Width() / 2 - 1, box.bottom - 4},
                       {box.right - 3, box.top + 3}};
        c.Polyline(pts, ink, 2);
    }
}

void DrawRadio(gfx::Canvas& c, const Rect& box, bool checked, bool enabled)
{
    gfx::Color ink = enabled ? Rgb(51, 51, 51) : GetSysColor(SysColor::kGrayText);
    // A white disc with an outline; a checked radio also gets a filled dot 3 px inside it, in the
    // same ink.
    c.Ellipse(box, GetSysColor(SysColor::kWindow), ink);
    if (checked)
        c.Ellipse(box.Inflate(-3, -3), ink, ink);
}

void DrawFocusRect(gfx::Canvas& c, const Rect& r)
{
    if (r.IsEmpty())
        return;
    // A dotted frame: every other pixel.
    gfx::Color ink = Rgb(0, 0, 0);
    // Stepping by 2 from the left and top edges anchors the dot pattern at the top-left corner on
    // all four sides.
    for (int x = r.left; x < r.right; x += 2) {
        c.FillRect({x, r.top, x + 1, r.top + 1}, ink);
        c.FillRect({x, r.bottom - 1, x + 1, r.bottom}, ink);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        c.FillRect({r.left, y, r.left + 1, y + 1}, ink);
        c.FillRect({r.right - 1, y, r.right, y + 1}, ink);
    }
}

void DrawArrow(gfx::Canvas& c, const Rect& r, ArrowDir dir, gfx::Color color)
{
    // The triangle's half-width s is a quarter of the smaller side, at least 2, and its height
    // along the pointing axis is s+1. For a 17x17 box at the origin, s = 4 and kUp gives (4,10),
    // (12,10), (8,5).
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    int s = std::max(2, std::min(r.Width(), r.Height()) / 4);
    Point pts[3];
    switch (dir) {
    case ArrowDir::kUp:
        pts[0] = {cx - s, cy + s / 2};
        pts[1] = {cx + s, cy + s / 2};
        pts[2] = {cx, cy - s / 2 - 1};
        break;
    case ArrowDir::kDown:
        pts[0] = {cx - s, cy - s / 2};
        pts[1] = {cx + s, cy - s / 2};
        pts[2] = {cx, cy + s / 2 + 1};
        break;
    case ArrowDir::kLeft:
        pts[0] = {cx + s / 2, cy - s};
        pts[1] = {cx + s / 2, cy + s};
        pts[2] = {cx - s / 2 - 1, cy};
        break;
    case ArrowDir::kRight:
        pts[0] = {cx - s / 2, cy - s};
        pts[1] = {cx - s / 2, cy + s};
        pts[2] = {cx + s / 2 + 1, cy};
        break;
    }
    c.Polygon(pts, color);
}

void DrawScrollTrack(gfx::Canvas& c, const Rect& bar)
{
    c.FillRect(bar, Rgb(240, 240, 240));
}

void DrawScrollArrows(gfx::Canvas& c, const ScrollBarParts& p, bool vertical, bool enabled)
{
    // Arrows are greyed both when the bar is disabled and when the layout found nothing to scroll
    // (an empty thumb).
    gfx::Color arrow = (enabled && !p.thumb.IsEmpty()) ? Rgb(96, 96, 96) : Rgb(191, 191, 191);
    DrawArrow(c, p.arrow1, vertical ? ArrowDir::kUp : ArrowDir::kLeft, arrow);
    DrawArrow(c, p.arrow2, vertical ? ArrowDir::kDown : ArrowDir::kRight, arrow);
}

void DrawScrollThumb(gfx::Canvas& c, const ScrollBarParts& p, bool vertical)
{
    // The thumb is inset 2 px across the bar only, so it keeps its full length along the track.
    if (!p.thumb.IsEmpty())
        c.FillRect(vertical ? p.thumb.Inflate(-2, 0) : p.thumb.Inflate(0, -2), Rgb(205, 205, 205));
}

// Recomputes the layout from info and paints track, arrows and thumb in that order, so the thumb
// lies over the track.
void DrawScrollBar(gfx::Canvas& c, const Rect& bar, bool vertical, const ScrollInfo& info, bool enabled)
{
    if (bar.IsEmpty())
        return;
    ScrollBarParts p = LayoutScrollBar(bar, vertical, info);
    DrawScrollTrack(c, bar);
    DrawScrollArrows(c, p, vertical, enabled);
    DrawScrollThumb(c, p, vertical);
}

// Paints from a layout that is already computed, so it must get the layout for the same style and
// size. It draws frame, caption, edges, then bars and grip, and never touches the client
// rectangle.
void DrawNonClient(gfx::Canvas& c, const NcLayout& l, uint32_t style, uint32_t exStyle, bool active,
                   bool maximized, std::u16string_view title, const ScrollInfo& vInfo,
                   const ScrollInfo& hInfo, const gfx::Bitmap* smallIcon)
{
    gfx::Color frame =
        active ? GetSysColor(SysColor::kActiveCaption) : GetSysColor(SysColor::kInactiveCaption);
    if (l.frame > 0) {
        Rect w = l.window;
        // Resizable and dialog frames get a light ring with a 1 px outer line in the caption
        // colour. A thin border, or a frame that comes only from the modal-frame extended bit, is
        // filled with the window-frame colour.
        if ((style & kWsThickFrame) || (style & kWsDlgFrame)) {
            c.FrameRect(w, Rgb(240, 240, 240), l.frame);
            c.FrameRect(w, frame, 1);
        } else {
            c.FrameRect(w, GetSysColor(SysColor::kWindowFrame), l.frame);
        }
    }
    if (!l.caption.IsEmpty()) {
        c.FillRect(l.caption, frame);
        gfx::Color text =
            active ? GetSysColor(SysColor::kCaptionText) : GetSysColor(SysColor::kInactiveCaptionText);
        Rect tr = l.caption;
        tr.left += 5;
        // With an icon place, the title starts 4 px after it. The icon is scaled into that 16x16
        // place, or a framed white square is drawn there when none is given.
        if (!l.sysMenu.IsEmpty()) {
            tr.left = l.sysMenu.right + 4;
            if (smallIcon && !smallIcon->Empty()) {
                c.StretchBitmap(*smallIcon, {0, 0, smallIcon->Width(), smallIcon->Height()}, l.sysMenu);
            } else {
                c.FillRect(l.sysMenu.Inflate(-2, -2), Rgb(255, 255, 255));
                c.FrameRect(l.sysMenu.Inflate(-2, -2), frame);
            }
        }
        // The title stops 2 px before the leftmost button, so the ellipsis cuts it before it
        // reaches the buttons.
        Rect boxes = l.closeBox.Union(l.maxBox).Union(l.minBox);
        if (!boxes.IsEmpty())
            tr.right = boxes.left - 2;
        c.DrawText(title, tr, *DefaultBoldFont(), text,
                   gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextEndEllipsis | gfx::kTextNoPrefix);
        auto box = [&](const Rect& r) {
            if (r.IsEmpty())
                return;
            c.FillRect(r, Rgb(240, 240, 240));
            c.FrameRect(r, Rgb(120, 120, 120));
        };
        gfx::Color ink = Rgb(0, 0, 0);
        if (!l.closeBox.IsEmpty()) {
            box(l.closeBox);
            // The close cross is two 2 px diagonals, inset 5 px sideways and 4 px vertically from
            // the box.
            Rect x = l.closeBox.Inflate(-5, -4);
            c.Line({x.left, x.top}, {x.right, x.bottom}, ink, 2);
            c.Line({x.left, x.bottom}, {x.right, x.top}, ink, 2);
        }
        if (!l.maxBox.IsEmpty()) {
            box(l.maxBox);
            Rect m = l.maxBox.Inflate(-4, -4);
            // A maximized window shows a square one pixel further in on each side. The glyph is
            // grey when the style lacks the maximize bit, because both boxes are laid out when
            // either bit is set.
            c.FrameRect(maximized ? m.Inflate(-1, -1) : m,
                        (style & kWsMaximizeBox) ? ink : Rgb(160, 160, 160));
        }
        if (!l.minBox.IsEmpty()) {
            box(l.minBox);
            Rect m = l.minBox.Inflate(-4, -4);
            // The minimize glyph is a 2 px bar along the bottom of the inset area.
            c.FillRect({m.left, m.bottom - 2, m.right, m.bottom},
                       (style & kWsMinimizeBox) ? ink : Rgb(160, 160, 160));
        }
    }
    // Recomputes the area inside frame and caption exactly as ComputeNcLayout did, so the edges
    // land inside the frame and just outside the client.
    Rect inner = l.window.Inflate(-l.frame, -l.frame);
    inner.top += l.caption.Height();
    // The client edge is two nested 1 px sunken edges, matching kClientEdgeWidth of 2; the static
    // edge is a single 1 px line, matching kStaticEdgeWidth.
    if (exStyle & kWsExClientEdge) {
        DrawEdge(c, inner, true);
        DrawEdge(c, inner.Inflate(-1, -1), true);
    } else if (exStyle & kWsExStaticEdge) {
        c.FrameRect(inner, GetSysColor(SysColor::kBtnShadow));
    }
    // Both bars are drawn disabled when the window carries kWsDisabled.
    if (!l.vScroll.IsEmpty())
        DrawScrollBar(c, l.vScroll, true, vInfo, !(style & kWsDisabled));
    if (!l.hScroll.IsEmpty())
        DrawScrollBar(c, l.hScroll, false, hInfo, !(style & kWsDisabled));
    if (!l.sizeGrip.IsEmpty())
        c.FillRect(l.sizeGrip, Rgb(240, 240, 240));
}

void DrawSystemIcon(gfx::Canvas& c, const Rect& box, SystemIcon icon)
{
    if (box.IsEmpty())
        return;
    // Error is red, warning amber, and every other value, question included, blue.
    gfx::Color color = icon == SystemIcon::kError     ? Rgb(232, 17, 35)
                       : icon == SystemIcon::kWarning ? Rgb(255, 185, 0)
                                                      : Rgb(0, 120, 215);
    // The disc is the largest square centred in the box, so a 40x30 box gets a 30 px disc starting
    // 5 px from the left.
    int side = std::min(box.Width(), box.Height());
    Rect disc =
        Rect::FromXYWH(box.left + (box.Width() - side) / 2, box.top + (box.Height() - side) / 2, side, side);
    c.Ellipse(disc, color);
    const char16_t* mark = icon == SystemIcon::kError      ? u"×"
                           : icon == SystemIcon::kQuestion ? u"?"
                           : icon == SystemIcon::kWarning  ? u"!"
                                                           : u"i";
    // The glyph size is two thirds of the disc, never below 6. A new font object is built on each
    // call.
    gfx::Font font(gfx::FontSpec{u"DejaVu Sans", std::max(6, side * 2 / 3), gfx::kWeightBold});
    c.DrawText(mark, disc, font, Rgb(255, 255, 255),
               gfx::kTextSingleLine | gfx::kTextCenter | gfx::kTextVCenter);
}

gfx::Bitmap SystemIconBitmap(SystemIcon icon, int size)
{
    // Sizes are clamped to 1..256 before the bitmap is made, so 0 or a negative size still gives a
    // 1x1 bitmap.
    size = std::clamp(size, 1, 256);
    gfx::Bitmap b(size, size);
    gfx::Canvas c(b);
    // Cleared to 0 first so the corners outside the disc stay transparent.
    c.Clear(0);
    DrawSystemIcon(c, {0, 0, size, size}, icon);
    return b;
}

} // namespace look

} // namespace vel::gui
