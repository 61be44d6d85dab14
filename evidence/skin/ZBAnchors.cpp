/*
 * Reads an Anchors element into a map of anchors keyed by id, then answers lookups, hit tests and
 * drawing from that map. Parse fills the set's text settings and each anchor from attributes
 * through the ZBSkinLoader. An anchor without an ID gets a system id by its name, or else the next
 * custom id. CustomAt and Draw walk ids upward to LastId and resolve rectangles against the
 * current window size with ZBResolveRect. Draw picks one picture per anchor from its state bits
 * and the window's pointer state, then draws the anchor's text with the set's font and colours,
 * falling back to the title look.
 */
#include "ZBAnchors.h"

#include "ZBImage.h"
#include "ZBSkinValues.h"
#include "ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/gui/SystemLook.h"

namespace vel {

namespace {

constexpr size_t kMaxAnchorText = 79;

// Names, texts and tips longer than kMaxAnchorText are truncated, not rejected.
std::u16string Cut(std::u16string s)
{
    if (s.size() > kMaxAnchorText)
        s.resize(kMaxAnchorText);
    return s;
}

// Matches a name against the six system buttons, ignoring case. 0 means no system button, and
// Parse then assigns a custom id instead.
int IdByName(std::u16string_view name)
{
    static const std::pair<const char16_t*, int> kNames[] = {
        {u"System", kZBAnchorSystem},   {u"Minimize", kZBAnchorMinimize}, {u"Maximize", kZBAnchorMaximize},
        {u"Restore", kZBAnchorRestore}, {u"Help", kZBAnchorHelp},         {u"Close", kZBAnchorClose},
    };
    for (auto& [n, id] : kNames)
        if (EqualsIgnoreCase(name, n))
            return id;
    return 0;
}

// Substring test that ignores case, so a Style of "BigPushdownButton" counts as push-down.
bool Contains(std::u16string_view hay, std::u16string_view needle)
{
    return ToLower(hay).find(ToLower(needle)) != std::u16string::npos;
}

// The first keyword found decides, in this order. A missing or unrecognised Style gives a plain
// button.
int StyleOf(std::u16string_view style)
{
    if (Contains(style, u"Pushdown"))
        return kZBAnchorPushDown;
    if (Contains(style, u"TabButton"))
        return kZBAnchorTabButton;
    if (Contains(style, u"Label"))
        return kZBAnchorLabel;
    if (Contains(style, u"Seperator"))
        return kZBAnchorSeparator;
    return kZBAnchorButton;
}

// Surrounding spaces are trimmed; any other value gives 0, which Draw reads as "use the title's
// alignment".
int AlignOf(std::u16string_view v)
{
    std::u16string t = Trim(v);
    if (EqualsIgnoreCase(t, u"Left"))
        return kZBAlignLeft;
    if (EqualsIgnoreCase(t, u"Center"))
        return kZBAlignCenter;
    if (EqualsIgnoreCase(t, u"Right"))
        return kZBAlignRight;
    return 0;
}

// An optional colour attribute: absent leaves `out` alone; present must read.
bool OptionalColor(const ZBSkinLoader& loader, const ZBXMLElement& e, std::u16string_view name,
                   gfx::Color& out)
{
    if (!e.GetAttribute(name))
        return true;
    return loader.ReadColor(e.GetAttributeValue(name), out);
}

// FontDefault / FontHover name a public font; any other value is ignored.
bool OptionalFontReference(const ZBSkinLoader& loader, const ZBXMLElement& e, std::u16string_view name,
                           const gfx::Font*& out)
{
    // A value that is not a reference returns true and leaves out untouched. Only a reference that
    // names no font fails the parse.
    std::u16string ref;
    if (!zbskin::IsReference(Trim(e.GetAttributeValue(name)), &ref))
        return true;
    gfx::Font* f = nullptr;
    if (!loader.GetFont(ref, f))
        return false;
    out = f;
    return true;
}

} // namespace

gfx::Rect ZBResolveRect(const gfx::Rect& r, int w, int h)
{
    // Only the position moves; width and height are kept. With left -30 in a window 200 wide, x
    // becomes 170.
    int x = r.left < 0 ? w + r.left : r.left;
    int y = r.top < 0 ? h + r.top : r.top;
    return gfx::Rect::FromXYWH(x, y, r.Width(), r.Height());
}

uint32_t ZBAlignFlags(int align)
{
    // 0 and any unknown value draw left-aligned.
    return align == kZBAlignCenter  ? uint32_t(gfx::kTextCenter)
           : align == kZBAlignRight ? uint32_t(gfx::kTextRight)
                                    : uint32_t(gfx::kTextLeft);
}

void ZBAnchorSet::Reset()
{
    m_anchors.clear();
    m_textAlign = 0;
    m_textNormal = gfx::kNoColor;
    m_textHover = gfx::kNoColor;
    // Disabled text starts as the system's grey text. Normal and hover colours start unset, so
    // Draw falls back to the title colour for them.
    m_textDisable = gui::GetSysColor(gui::SysColor::kGrayText);
    m_fontDefault = nullptr;
    m_fontHover = nullptr;
}

bool ZBAnchorSet::Parse(const ZBSkinLoader& loader, const ZBXMLElement& e)
{
    // Set-level attributes are written only when present, so without a prior Reset the earlier
    // values stay.
    if (e.GetAttribute(u"TextAlign"))
        m_textAlign = AlignOf(e.GetAttributeValue(u"TextAlign"));
    if (!OptionalColor(loader, e, u"TextNormal", m_textNormal) ||
        !OptionalColor(loader, e, u"TextHover", m_textHover) ||
        !OptionalColor(loader, e, u"TextDisable", m_textDisable) ||
        !OptionalFontReference(loader, e, u"FontDefault", m_fontDefault) ||
        !OptionalFontReference(loader, e, u"FontHover", m_fontHover))
        return false;
    // Custom ids go only to anchors with neither an ID nor a system name, in document order.
    // Anchors Close, Go and Back without IDs get 6, 7 and 8.
    int nextCustom = kZBAnchorFirstCustom;
    for (const ZBXMLElement* a : e.GetChildren()) {
        if (!EqualsIgnoreCase(a->GetName(), u"Anchor"))
            continue;
        _ZB_ANCHOR an;
        an.name = Cut(a->GetAttributeValue(u"Name"));
        // The Name is checked after truncation, and an empty Name fails the whole parse.
        if (an.name.empty() || !a->GetAttribute(u"Rect") || !a->GetAttribute(u"Normal"))
            return false;
        if (!loader.ReadRect(a->GetAttributeValue(u"Rect"), an.rect) ||
            !loader.ReadRect(a->GetAttributeValue(u"Normal"), an.normal))
            return false;
        if (a->GetAttribute(u"ID")) {
            if (!zbskin::ParseInteger(a->GetAttributeValue(u"ID"), an.id))
                return false;
        } else {
            an.id = IdByName(an.name);
            if (an.id == 0)
                an.id = nextCustom++;
        }
        an.style = StyleOf(a->GetAttributeValue(u"Style"));
        std::u16string state = a->GetAttributeValue(u"State");
        // State keywords match as substrings, ignoring case. The state starts as visible and
        // enabled, and each keyword only clears or sets its own bit.
        if (Contains(state, u"InVisible"))
            an.state &= ~kZBAnchorVisible;
        if (Contains(state, u"Disable"))
            an.state &= ~kZBAnchorEnabled;
        if (Contains(state, u"PushDown"))
            an.state |= kZBAnchorPushed;
        // A hot spot that is missing or does not read is the rectangle.
        if (!a->GetAttribute(u"Hotspot") || !loader.ReadRect(a->GetAttributeValue(u"Hotspot"), an.hotspot))
            an.hotspot = an.rect;
        // Missing looks inherit in a chain: hover from normal, down from hover, and disable from
        // normal. A missing Disable also marks the anchor to be faded when disabled.
        an.hover = an.normal;
        if (a->GetAttribute(u"Hover") && !loader.ReadRect(a->GetAttributeValue(u"Hover"), an.hover))
            return false;
        an.down = an.hover;
        if (a->GetAttribute(u"Down") && !loader.ReadRect(a->GetAttributeValue(u"Down"), an.down))
            return false;
        an.disable = an.normal;
        an.fadeWhenDisabled = !a->GetAttribute(u"Disable");
        if (!an.fadeWhenDisabled && !loader.ReadRect(a->GetAttributeValue(u"Disable"), an.disable))
            return false;
        an.text = Cut(loader.ExpandStrings(a->GetAttributeValue(u"Text")));
        an.tip = Cut(loader.ExpandStrings(a->GetAttributeValue(u"Tip")));
        std::u16string cursor = Trim(a->GetAttributeValue(u"Cursor"));
        an.cursor = EqualsIgnoreCase(cursor, u"Arrow")  ? kZBCursorArrow
                    : EqualsIgnoreCase(cursor, u"Hand") ? kZBCursorHand
                    : EqualsIgnoreCase(cursor, u"Help") ? kZBCursorHelp
                                                        : kZBCursorNone;
        // On a duplicate id, emplace keeps the first anchor and the false result fails the parse.
        // An explicit ID equal to an already assigned custom id therefore fails too.
        if (!m_anchors.emplace(an.id, std::move(an)).second)
            return false; // two anchors with one id
    }
    return true;
}

_ZB_ANCHOR* ZBAnchorSet::Find(int id)
{
    auto it = m_anchors.find(id);
    // The pointer stays valid until the map changes, as std::map nodes do not move.
    return it == m_anchors.end() ? nullptr : &it->second;
}

const _ZB_ANCHOR* ZBAnchorSet::Find(int id) const
{
    auto it = m_anchors.find(id);
    return it == m_anchors.end() ? nullptr : &it->second;
}

int ZBAnchorSet::CustomAt(gfx::Point p, int w, int h, bool useHotspot) const
{
    // Only ids 7 to LastId are tried, lowest first, so where anchors overlap the lower id wins. An
    // anchor whose id lies above LastId is never returned here, and labels and separators are
    // never hit.
    for (int id = kZBAnchorFirstCustom; id <= LastId(); ++id) {
        const _ZB_ANCHOR* a = Find(id);
        if (!a || !a->Visible() || !a->Enabled())
            continue;
        if (a->style != kZBAnchorButton && a->style != kZBAnchorPushDown && a->style != kZBAnchorTabButton)
            continue;
        if (ZBResolveRect(useHotspot ? a->hotspot : a->rect, w, h).Contains(p.x, p.y))
            return id;
    }
    return 0;
}

gfx::Rect ZBAnchorSet::VisibleUnion(int fromId, int w, int h) const
{
    gfx::Rect u;
    for (auto& [id, a] : m_anchors)
        if (id >= fromId && a.Visible())
            u = u.Union(ZBResolveRect(a.rect, w, h));
    return u;
}

namespace {
// How much white covers a disabled anchor that has no disabled picture.
constexpr uint8_t kDisabledWash = 160;
} // namespace

void ZBAnchorSet::Draw(gfx::Canvas& canvas, const _ZB_IMAGEEX* image, int w, int h, bool zoomed,
                       bool frameRules, const ZBPointerState& ptr, const ZBTitleLook& title,
                       const gfx::Font& fallbackFont, gfx::Color disabledWash) const
{
    // Ids start at 1 so the system buttons are drawn too. With frameRules, only one of Maximize
    // and Restore shows, chosen by the zoomed flag.
    for (int id = 1; id <= LastId(); ++id) {
        const _ZB_ANCHOR* a = Find(id);
        if (!a || !a->Visible())
            continue;
        if (frameRules && ((id == kZBAnchorRestore && !zoomed) || (id == kZBAnchorMaximize && zoomed)))
            continue;
        const gfx::Rect at = ZBResolveRect(a->rect, w, h);
        gfx::Rect picture;
        // Disabled beats pushed, and pushed beats hover. A hovered anchor shows its down picture
        // only while it is also the one drawn pressed.
        if (!a->Enabled())
            picture = a->disable;
        else if (a->Pushed())
            picture = a->down;
        else if (ptr.hover == id)
            picture = ptr.drawnPressed == id ? a->down : a->hover;
        else if (ptr.drawnPressed == id)
            picture = a->down;
        else
            picture = a->normal;
        if (image && image->image && !picture.IsEmpty()) {
            // Picture rectangles are relative to the image's own rectangle, so they are shifted by
            // its origin before drawing from the bitmap.
            gfx::Rect src = picture.Offset(image->rect.left, image->rect.top);
            image->image->DrawPart(canvas, at.left, at.top, src.Width(), src.Height(), src.left, src.top,
                                   image->lowKey, image->highKey);
            // The wash covers exactly the drawn picture's size at the anchor's position, with
            // strength kDisabledWash.
            if (!a->Enabled() && a->fadeWhenDisabled)
                canvas.FillRect({at.left, at.top, at.left + src.Width(), at.top + src.Height()}, disabledWash,
                                kDisabledWash);
        }
        if (a->text.empty())
            continue;
        // The hover font and colour apply to an enabled anchor that is pushed or under the
        // pointer. Any of them left unset falls back to the normal one, then to the title look.
        const gfx::Font* font = m_fontDefault;
        gfx::Color color = m_textNormal;
        if (a->Enabled() && (a->Pushed() || ptr.hover == id)) {
            if (m_fontHover)
                font = m_fontHover;
            if (m_textHover != gfx::kNoColor)
                color = m_textHover;
        } else if (!a->Enabled() && m_textDisable != gfx::kNoColor) {
            color = m_textDisable;
        }
        if (!font)
            font = title.font ? title.font : &fallbackFont;
        if (color == gfx::kNoColor)
            color = title.color;
        // A set alignment of 0 defers to the title's alignment.
        int align = m_textAlign ? m_textAlign : title.align;
        canvas.DrawText(a->text, at, *font, color,
                        gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix | ZBAlignFlags(align),
                        254);
    }
}

} // namespace vel
