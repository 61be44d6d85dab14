/*
 * Splits the control's text into runs of plain text and links, lays them out side by side on one
 * line, and paints them. Parse runs on create and on a new text, and Layout runs on size and font
 * changes; both store each run's rectangle in m_parts. Hit tests on those rectangles drive the hot
 * link, the pressed link, the hand cursor and the NM_CLICK notice. Painting goes to an offscreen
 * canvas in three overridable steps: the background, each run, then the focus frame.
 */
#include "LinkCtrl.h"

#include "Cursor.h"
#include "Input.h"
#include "Paint.h"
#include "SystemLook.h"

namespace vel::gui {

LinkCtrl::LinkCtrl()
{
    m_linkColor = GetSysColor(SysColor::kHotLight);
}

namespace {

// The value of an attribute in an <a ...> tag.
std::u16string Attribute(std::u16string_view tag, std::u16string_view name)
{
    // A missing name, opening quote or closing quote gives an empty string. For example, tag `<a
    // href="x"` with name `href=` gives `x`.
    size_t at = tag.find(name);
    if (at == std::u16string_view::npos)
        return {};
    size_t q = tag.find(u'"', at + name.size());
    if (q == std::u16string_view::npos)
        return {};
    size_t e = tag.find(u'"', q + 1);
    if (e == std::u16string_view::npos)
        return {};
    return std::u16string(tag.substr(q + 1, e - q - 1));
}

// Only the characters of s are folded to lower case, so p must already be lower case. A match that
// would run past the end of s is false.
bool StartsWithCI(std::u16string_view s, size_t at, std::u16string_view p)
{
    if (at + p.size() > s.size())
        return false;
    for (size_t i = 0; i < p.size(); ++i) {
        char16_t a = s[at + i], b = p[i];
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a - u'A' + u'a');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

void LinkCtrl::Parse(std::u16string_view s)
{
    m_parts.clear();
    int links = 0;
    size_t i = 0;
    std::u16string plain;
    while (i < s.size()) {
        // The tag must be `<a` followed by `>` or a space, so a tag such as `<abbr>` stays plain
        // text.
        if (StartsWithCI(s, i, u"<a") && i + 2 < s.size() && (s[i + 2] == u'>' || s[i + 2] == u' ')) {
            size_t close = s.find(u'>', i);
            // Only the first `</` after the opening tag is tried. If it is not `</a>`, or any
            // piece is missing, the `<` is copied as plain text and scanning goes on.
            size_t end =
                close == std::u16string_view::npos ? std::u16string_view::npos : s.find(u"</", close);
            if (close != std::u16string_view::npos && end != std::u16string_view::npos &&
                StartsWithCI(s, end, u"</a>")) {
                // Plain text collected so far is closed off as its own run before the link. For
                // example, `Go <a href="x">here</a>.` gives the run "Go ", link 0 "here" with url
                // x, then ".".
                if (!plain.empty())
                    m_parts.push_back({plain, -1, {}, {}, {}});
                plain.clear();
                std::u16string_view tag = s.substr(i, close - i);
                m_parts.push_back({std::u16string(s.substr(close + 1, end - close - 1)),
                                   links++,
                                   Attribute(tag, u"id="),
                                   Attribute(tag, u"href="),
                                   {}});
                // Skips past the four characters of `</a>`.
                i = end + 4;
                continue;
            }
        }
        plain.push_back(s[i++]);
    }
    if (!plain.empty())
        m_parts.push_back({plain, -1, {}, {}, {}});
    Layout();
}

void LinkCtrl::Layout()
{
    const gfx::Font& font = *Font();
    int x = 0;
    int h = font.Metrics().height;
    // Centres the single line vertically. For example, a client height of 20 and a font height of
    // 14 give y = 3, and a client shorter than the font gives 0.
    int y = std::max(0, (ClientRect().Height() - h) / 2);
    for (Part& p : m_parts) {
        int w = gfx::Canvas::MeasureText(p.text, font, gfx::kTextSingleLine | gfx::kTextNoPrefix).cx;
        p.rect = {x, y, x + w, y + h};
        x += w;
    }
}

LResult LinkCtrl::WindowProc(uint32_t message, WParam wp, LParam lp)
{
    // The base handling runs first, so Parse and Layout see the text and font as that handling
    // leaves them.
    LResult r = Control::WindowProc(message, wp, lp);
    if (message == kWmSetText || message == kWmCreate) {
        Parse(Text());
        Invalidate();
    } else if (message == kWmSize || message == kWmSetFont) {
        Layout();
        Invalidate();
    }
    return r;
}

int LinkCtrl::LinkCount() const
{
    int n = 0;
    for (const Part& p : m_parts)
        n += p.link >= 0;
    return n;
}

Rect LinkCtrl::LinkRect(int link) const
{
    for (const Part& p : m_parts)
        if (p.link == link)
            return p.rect;
    return {};
}

std::u16string LinkCtrl::PlainText() const
{
    std::u16string out;
    for (const Part& p : m_parts)
        out += p.text;
    return out;
}

int LinkCtrl::LinkAt(Point pt) const
{
    for (const Part& p : m_parts)
        if (p.link >= 0 && p.rect.Contains(pt.x, pt.y))
            return p.link;
    return -1;
}

void LinkCtrl::Fire(int link)
{
    for (const Part& p : m_parts) {
        if (p.link != link)
            continue;
        // The notice lives on the stack, so the parent may read it only while handling the
        // notification.
        LinkNotify ln;
        ln.link = link;
        ln.id = p.id;
        ln.url = p.url;
        NotifyParent(kNmClick, &ln.hdr);
        return;
    }
}

void LinkCtrl::OnLButtonDown(uint32_t, Point pt)
{
    // Records the link under the press, or -1. Focus moves only when the press lands on a link.
    m_pressed = LinkAt(pt);
    if (m_pressed >= 0)
        SetFocus();
}

void LinkCtrl::OnLButtonUp(uint32_t, Point pt)
{
    int at = LinkAt(pt);
    // Fires only when the release is over the same link that was pressed. A press off any link
    // leaves m_pressed at -1 and never matches.
    if (at >= 0 && at == m_pressed)
        Fire(at);
    m_pressed = -1;
}

void LinkCtrl::OnMouseMove(uint32_t, Point pt)
{
    int at = LinkAt(pt);
    if (at != m_hot) {
        m_hot = at;
        Invalidate();
        // Mouse-leave tracking is asked for only on entering a link, so that OnMouseLeave can
        // clear the hot state once the pointer leaves the window.
        if (at >= 0)
            TrackMouseLeave();
    }
}

void LinkCtrl::OnMouseLeave()
{
    if (m_hot >= 0) {
        m_hot = -1;
        Invalidate();
    }
}

bool LinkCtrl::OnSetCursor(Window* window, int hit, uint32_t message)
{
    // The message carries no point, so the last routed pointer position is converted to client
    // coordinates.
    if (hit == kHtClient && LinkAt(ScreenToClient(CursorPos())) >= 0) {
        SetCursor(Cursor::System(SystemCursor::kHand));
        return true;
    }
    return Control::OnSetCursor(window, hit, message);
}

void LinkCtrl::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    // The keyboard always activates the first link, whatever the number of links.
    if ((vk == kVkReturn || vk == kVkSpace) && LinkCount() > 0)
        Fire(0);
}

LinkCtrlState LinkCtrl::State() const
{
    LinkCtrlState s;
    s.client = ClientRect();
    s.enabled = IsEnabled();
    s.focused = HasFocus();
    if (s.focused && LinkCount() > 0)
        s.focusRect = LinkRect(0).Inflate(1, 0).Intersect(s.client);
    return s;
}

void LinkCtrl::OnPaint()
{
    PaintContext pc(*this);
    const LinkCtrlState s = State();
    const FontRef font = Font();
    PaintOffscreen(pc.Canvas(), s.client, [&](gfx::Canvas& target) {
        const ControlColors colors = PaintLinkBackground(target, s);
        for (const Part& p : m_parts) {
            bool link = p.link >= 0;
            PaintLinkText(target, {p.rect, p.text, p.link, link && p.link == m_hot,
                                   link && p.link == m_pressed, s.enabled, m_linkColor, font, colors});
        }
        if (!s.focusRect.IsEmpty())
            PaintLinkFocus(target, s);
    });
}

ControlColors LinkCtrl::PaintLinkBackground(gfx::Canvas& c, const LinkCtrlState& s)
{
    return PaintBackground(c, s.client, kWmCtlColorStatic, GetSysColor(SysColor::kWindowText),
                           GetSysColor(SysColor::kBtnFace));
}

void LinkCtrl::PaintLinkText(gfx::Canvas& c, const LinkTextState& s)
{
    const bool link = s.link >= 0;
    const gfx::Font* font = s.font.get();
    if (link) {
        gfx::FontSpec under = font->Spec();
        under.underline = true;
        // One underlined font is cached per thread and shared by every link control on it. It is
        // rebuilt only when the base font's spec changes.
        static thread_local std::shared_ptr<gfx::Font> underlined;
        if (!underlined || !(underlined->Spec() == under))
            underlined = std::make_shared<gfx::Font>(under);
        font = underlined.get();
    }
    // Disabled text is grey. Enabled links use the link colour, and enabled plain runs use the
    // text colour from the background step.
    gfx::Color ink = !s.enabled ? GetSysColor(SysColor::kGrayText) : link ? s.linkColor : s.colors.textColor;
    c.DrawText(s.text, s.rect, *font, ink, gfx::kTextSingleLine | gfx::kTextNoPrefix | gfx::kTextNoClip);
}

void LinkCtrl::PaintLinkFocus(gfx::Canvas& c, const LinkCtrlState& s)
{
    look::DrawFocusRect(c, s.focusRect);
}

} // namespace vel::gui
