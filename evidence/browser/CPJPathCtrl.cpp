/*
 * Draws a clickable chain of path elements after a fixed prefix and reports a click on one of them
 * to the parent window. Each change to the chain or to the size runs Layout, which sets each
 * node's rect, the shown range m_first..m_last and the cut and scrolling flags. Painting, hit
 * testing and scrolling all read those results, so Layout must run before them. A mouse move
 * starts a hover timer that keeps polling the cursor until the cursor leaves and nothing is
 * pressed. A press captures the mouse, and the release acts only when it lands on the same part.
 */
#include "CPJPathCtrl.h"

#include "PJFonts.h"
#include "platform/gui/Input.h"
#include "platform/gui/Paint.h"
#include "platform/gui/SystemLook.h"

#include <algorithm>

namespace vel::evd {

using namespace gui;

namespace {

// Id of the hover polling timer; OnTimer ignores every other id.
constexpr uintptr_t kHoverTimer = 1;
constexpr uint32_t kHoverPeriodMs = 200;
constexpr int kPrefixX = 2;
// Pixels added to each element's text width; painting takes half of it off each side as the text's
// margins.
constexpr int kElementPad = 4;

const gfx::Color kBorder = gfx::Rgb(0x8F, 0xAB, 0xC1);
const gfx::Color kBackground = gfx::Rgb(0xEA, 0xEF, 0xF3);
const gfx::Color kHovered = gfx::Rgb(0xA9, 0xD9, 0xF2);
const gfx::Color kPressed = gfx::Rgb(0xA9, 0xB4, 0xCF);
const gfx::Color kPrefixText = gfx::Rgb(0x66, 0x66, 0x66);
const gfx::Color kElementText = gfx::Rgb(0x54, 0x92, 0xCB);

constexpr uint32_t kTextFlags = gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix;

} // namespace

CPJPathCtrl::CPJPathCtrl() : m_font(PJFont(false)) {}

// Destroys the window only when it still exists, so a control that was never created is left
// alone.
CPJPathCtrl::~CPJPathCtrl()
{
    if (IsWindow())
        Destroy();
}

bool CPJPathCtrl::Create(Window& parent, const Rect& rect)
{
    return CreateChild(parent, rect, kWsChild | kWsVisible, kId, u"CPJPathCtrl");
}

int CPJPathCtrl::OnCreate(const CreateStruct&)
{
    Layout();
    return 0;
}

void CPJPathCtrl::Reset()
{
    m_nodes.clear();
    // Hover and pressed may hold element indexes that no longer exist, so they are cleared with
    // the chain.
    m_hover = m_pressed = kPartNone;
    Layout();
    Invalidate(false);
}

void CPJPathCtrl::AppendNode(std::u16string_view text, std::u16string_view data)
{
    // The rect stays empty until the Layout below places it.
    m_nodes.push_back({std::u16string(text), std::u16string(data), {}});
    Layout();
    Invalidate(false);
}

const PJ_PATH_NODE* CPJPathCtrl::Node(int i) const
{
    // Returns null for any index outside the chain, and so for every kPart value, since all of
    // them are negative.
    return i >= 0 && i < NodeCount() ? &m_nodes[size_t(i)] : nullptr;
}

std::u16string CPJPathCtrl::UpData() const
{
    if (m_nodes.empty())
        return {};
    // Example: with five elements this returns the data of index 3; with one or two it returns
    // index 0.
    if (m_nodes.size() <= 2)
        return m_nodes.front().data;
    return m_nodes[m_nodes.size() - 2].data;
}

int CPJPathCtrl::TextWidth(std::u16string_view text) const
{
    return gfx::Canvas::MeasureText(text, *m_font, kTextFlags).cx;
}

Rect CPJPathCtrl::ScrollButtonRect(bool right) const
{
    // An empty rect when not scrolling means PartAt and OnPaint find no buttons.
    if (!m_scrolling)
        return {};
    // The left button stands between the prefix and the elements, so the
    // prefix stays readable while the chain scrolls.
    Rect c = ClientRect();
    int left = kPrefixX + TextWidth(m_prefix);
    return right ? Rect{c.right - 1 - kScrollButtonWidth, c.top + 1, c.right - 1, c.bottom - 1}
                 : Rect{left, c.top + 1, left + kScrollButtonWidth, c.bottom - 1};
}

void CPJPathCtrl::OnSize(int, int, int)
{
    Layout();
    Invalidate(false);
}

// Tries three fits in turn: full widths, then every element cut to kMaxCutText, then a scrolling
// window of whole cut elements. Every rect is cleared first, so elements outside the window keep
// empty rects.
void CPJPathCtrl::Layout()
{
    Rect client = ClientRect();
    for (auto& n : m_nodes)
        n.rect = {};
    m_scrolling = false;
    m_cut = false;
    if (m_nodes.empty()) {
        m_first = m_last = -1;
        return;
    }
    int start = kPrefixX + TextWidth(m_prefix);
    // Room from the end of the prefix to just inside the right border.
    int available = client.right - 1 - start;

    auto widthOf = [&](const PJ_PATH_NODE& n, bool cut) {
        int text = TextWidth(n.text);
        // Only the text is capped; the pad is always added, so a 150-pixel label cut gives 104.
        return (cut ? std::min(text, kMaxCutText) : text) + kElementPad;
    };
    auto chainWidth = [&](int from, int to, bool cut) {
        int w = 0;
        for (int i = from; i <= to; ++i)
            w += widthOf(m_nodes[size_t(i)], cut) + (i < to ? kArrowWidth : 0);
        return w;
    };
    int last = NodeCount() - 1;
    // Example: three 150-pixel labels need 3*154 + 2*17 = 496; cut, they need 3*104 + 34 = 346.
    // With 400 available the chain is cut but does not scroll.
    if (chainWidth(0, last, false) > available) {
        m_cut = true;
        if (chainWidth(0, last, true) > available)
            m_scrolling = true;
    }
    if (!m_scrolling) {
        m_first = 0;
        m_last = last;
    } else {
        // Takes room for both buttons and a 2-pixel gap; the elements then start after the left
        // button and that gap.
        available -= 2 * kScrollButtonWidth + 2;
        // Keep the first shown element where the buttons left it, and show
        // as many whole elements after it as fit (at least one).
        m_first = std::clamp(m_first, 0, last);
        m_last = m_first;
        while (m_last < last && chainWidth(m_first, m_last + 1, true) <= available)
            ++m_last;
    }
    // In the full and cut cases the elements start right after the prefix.
    int x = start + (m_scrolling ? kScrollButtonWidth + 2 : 0);
    for (int i = m_first; i <= m_last; ++i) {
        int w = widthOf(m_nodes[size_t(i)], m_cut);
        // Rects sit one pixel inside the top and bottom border.
        m_nodes[size_t(i)].rect = {x, client.top + 1, x + w, client.bottom - 1};
        x += w + kArrowWidth;
    }
}

void CPJPathCtrl::Scroll(bool right)
{
    if (!m_scrolling)
        return;
    // Cut widths differ, so dropping one element from the left may not free enough room. The loop
    // advances m_first, laying out each time, until the element just past the old m_last shows, or
    // m_first itself reaches it. Example: with m_first 2 and m_last 4 the target is 5.
    if (right && m_last < NodeCount() - 1) {
        // Move the window until the first hidden element on the right shows.
        int target = m_last + 1;
        while (m_last < target && m_first < target) {
            ++m_first;
            Layout();
        }
    } else if (!right && m_first > 0) {
        // Moving left steps back one element only; Layout then refills the room after it.
        --m_first;
        Layout();
    }
    Invalidate(false);
}

int CPJPathCtrl::PartAt(Point pt) const
{
    if (m_scrolling) {
        if (ScrollButtonRect(false).Contains(pt.x, pt.y))
            return kPartScrollLeft;
        if (ScrollButtonRect(true).Contains(pt.x, pt.y))
            return kPartScrollRight;
    }
    // The max guards against m_first being -1 when the chain is empty.
    for (int i = std::max(0, m_first); i <= m_last && i < NodeCount(); ++i)
        if (m_nodes[size_t(i)].rect.Contains(pt.x, pt.y))
            return i;
    return kPartNone;
}

void CPJPathCtrl::SetHover(int part)
{
    if (part == m_hover)
        return;
    m_hover = part;
    Invalidate(false);
}

void CPJPathCtrl::OnMouseMove(uint32_t, Point pt)
{
    SetHover(PartAt(pt));
    // m_timer keeps the timer from being set again on every move.
    if (!m_timer) {
        m_timer = SetTimer(kHoverTimer, kHoverPeriodMs);
    }
}

void CPJPathCtrl::OnTimer(uintptr_t id)
{
    if (id != kHoverTimer)
        return;
    Point pt = ScreenToClient(CursorPos());
    // Inside means within the client area with no other window covering that point.
    bool inside = ClientRect().Contains(pt.x, pt.y) && WindowFromPoint(CursorPos()) == Handle();
    SetHover(inside ? PartAt(pt) : kPartNone);
    // Polling continues while a part is pressed, so hover still follows the pointer until release.
    if (!inside && m_pressed == kPartNone) {
        KillTimer(kHoverTimer);
        m_timer = false;
    }
}

void CPJPathCtrl::OnLButtonDown(uint32_t, Point pt)
{
    m_pressed = PartAt(pt);
    if (m_pressed != kPartNone)
        SetCapture();
    Invalidate(false);
}

void CPJPathCtrl::OnLButtonUp(uint32_t, Point pt)
{
    // The pressed part is saved and cleared first, so the repaint shows the unpressed state even
    // when the release does nothing.
    int pressed = m_pressed;
    m_pressed = kPartNone;
    if (HasCapture())
        ReleaseCapture();
    Invalidate(false);
    // A release counts only on the part that was pressed; dragging off and back on still counts.
    if (pressed == kPartNone || PartAt(pt) != pressed)
        return;
    if (pressed == kPartScrollLeft || pressed == kPartScrollRight) {
        Scroll(pressed == kPartScrollRight);
        return;
    }
    // nm lives only for this call and node points into m_nodes, so both are valid only during Send
    // and while the chain is unchanged.
    PJ_PATH_NOTIFY nm;
    nm.hdr = {Handle(), uintptr_t(Id()), kNmClick};
    nm.node = &m_nodes[size_t(pressed)];
    if (Window* parent = Parent())
        parent->Send(kWmNotify, WParam(Id()), LParam(&nm.hdr));
}

void CPJPathCtrl::OnPaint()
{
    PaintContext pc(*this);
    Rect client = ClientRect();
    if (client.IsEmpty())
        return;
    // The buffer is rebuilt only when the client size changes.
    if (m_buffer.Width() != client.Width() || m_buffer.Height() != client.Height())
        m_buffer = gfx::Bitmap(client.Width(), client.Height());
    gfx::Canvas c(m_buffer);
    c.FillRect(client, kBackground);
    c.FrameRect(client, kBorder);

    Rect prefix{kPrefixX, client.top, kPrefixX + TextWidth(m_prefix), client.bottom};
    c.DrawText(m_prefix, prefix, *m_font, kPrefixText, kTextFlags | gfx::kTextNoClip);

    // Pressed outranks hover, and hover shows only while nothing is pressed; kNoColor leaves the
    // background.
    auto fillFor = [&](int part) -> gfx::Color {
        if (part == m_pressed)
            return kPressed;
        if (part == m_hover && m_pressed == kPartNone)
            return kHovered;
        return gfx::kNoColor;
    };
    for (int i = std::max(0, m_first); i <= m_last && i < NodeCount(); ++i) {
        const auto& n = m_nodes[size_t(i)];
        if (gfx::Color f = fillFor(i); f != gfx::kNoColor)
            c.FillRect(n.rect, f);
        Rect text = n.rect.Inflate(-kElementPad / 2, 0);
        c.DrawText(n.text, text, *m_font, kElementText, kTextFlags | (m_cut ? gfx::kTextEndEllipsis : 0u));
        // The last shown element also gets an arrow when scrolling hides elements to its right.
        if (i < m_last || (m_scrolling && i < NodeCount() - 1)) {
            Rect arrow{n.rect.right, client.top + 1, n.rect.right + kArrowWidth, client.bottom - 1};
            // Insets 4 pixels on each side and trims the height to about 9, centred vertically.
            look::DrawArrow(c, arrow.Inflate(-4, -std::max(0, (arrow.Height() - 9) / 2)),
                            look::ArrowDir::kRight, kPrefixText);
        }
    }
    if (m_scrolling) {
        for (bool right : {false, true}) {
            Rect b = ScrollButtonRect(right);
            int part = right ? kPartScrollRight : kPartScrollLeft;
            gfx::Color f = fillFor(part);
            c.FillRect(b, f != gfx::kNoColor ? f : kBackground);
            c.FrameRect(b, kBorder);
            // The arrow is greyed in the border colour when nothing more lies that way.
            bool enabled = right ? m_last < NodeCount() - 1 : m_first > 0;
            look::DrawArrow(c, b.Inflate(-4, -std::max(0, (b.Height() - 9) / 2)),
                            right ? look::ArrowDir::kRight : look::ArrowDir::kLeft,
                            enabled ? kElementText : kBorder);
        }
    }
    pc.Canvas().DrawBitmap(m_buffer, client, 0, 0);
}

} // namespace vel::evd
