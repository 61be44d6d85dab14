/*
 * Reads a ZBFrame skin element into frame settings, keeps the icon and fonts it allocates, and
 * turns a window size into border bands plus caption and client rectangles that DrawFrame paints.
 * ParseSkin runs the base parse, then hands each child of the matched skin to ReadFrameChild,
 * which dispatches on the element name and skips names it does not know. Icon and font pointers
 * each travel with an ownership flag, so FreeOwned, SetIcon and the readers delete only what this
 * object made. DrawFrame re-runs Layout whenever the window size differs from the last laid-out
 * size.
 */
#include "ZBFrameSkin.h"

#include "ZBImage.h"
#include "ZBSkinValues.h"
#include "ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/gui/SystemLook.h"

namespace vel {

namespace {

// Names compare without case, so Icon and icon pick the same branch.
bool Named(const ZBXMLElement& e, std::u16string_view name)
{
    return EqualsIgnoreCase(e.GetName(), name);
}

// An integer attribute that is absent (0) or reads.
bool OptionalInt(const ZBXMLElement& e, std::u16string_view name, int& out)
{
    // A missing attribute leaves out untouched and counts as success; only a present value that
    // does not parse fails the caller.
    if (!e.GetAttribute(name))
        return true;
    return zbskin::ParseInteger(e.GetAttributeValue(name), out);
}

} // namespace

ZBFrameSkin::ZBFrameSkin() : ZBSkinBase(u"ZBFrame") {}

ZBFrameSkin::~ZBFrameSkin()
{
    // Pointers whose ownership flag is false are left alone.
    FreeOwned();
}

void ZBFrameSkin::SetIcon(gfx::Icon icon)
{
    // An icon this object did not allocate is only replaced, not deleted; after this the skin
    // always owns its icon.
    if (m_ownsIcon)
        delete m_icon;
    m_icon = new gfx::Icon(std::move(icon));
    m_ownsIcon = true;
}

void ZBFrameSkin::FreeOwned()
{
    if (m_ownsIcon)
        delete m_icon;
    if (m_ownsTitleFont)
        delete m_titleFont;
    if (m_ownsClientFont)
        delete m_clientFont;
    // Clearing pointers and flags after the deletes means a later call, such as Reset followed by
    // the destructor, deletes nothing twice.
    m_icon = nullptr;
    m_titleFont = m_clientFont = nullptr;
    m_ownsIcon = m_ownsTitleFont = m_ownsClientFont = false;
}

void ZBFrameSkin::Reset()
{
    ZBSkinBase::Reset();
    FreeOwned();
    // Everything returns to its constructed default; m_size becomes empty, so the next DrawFrame
    // at any nonzero size lays out again.
    m_shadow = {};
    m_miniSize = {};
    m_captionHeight = 0;
    m_captionColor = gfx::kNoColor;
    m_title = {};
    m_clientSkinRect = {};
    m_clientColor = gfx::kNoColor;
    m_anchors.Reset();
    m_parts.clear();
    m_resizing = false;
    m_borderColor = gfx::kNoColor;
    m_borderLeft = m_borderTop = m_borderRight = m_borderBottom = 0;
    m_size = {};
    m_client = m_caption = m_left = m_right = m_top = m_bottom = {};
    pointer = {};
}

bool ZBFrameSkin::ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name)
{
    // Children are read only after the base parse succeeds; the first child that fails stops the
    // parse with false, and fields read before it stay set.
    if (!ZBSkinBase::ParseSkin(windowSkin, name))
        return false;
    for (const ZBXMLElement* child : MatchedSkin()->GetChildren())
        if (!ReadFrameChild(*child))
            return false;
    return true;
}

bool ZBFrameSkin::ReadTitle(const ZBXMLElement& e)
{
    ZBSkinLoader& loader = *GetLoader();
    if (const ZBXMLElement* a = e.FindChild(u"Align")) {
        std::u16string v = Trim(a->GetAttributeValue(u"Value"));
        // Any value other than Center or Right, compared trimmed and without case, falls back to
        // left alignment.
        m_title.align = EqualsIgnoreCase(v, u"Center")  ? kZBAlignCenter
                        : EqualsIgnoreCase(v, u"Right") ? kZBAlignRight
                                                        : kZBAlignLeft;
    }
    if (const ZBXMLElement* f = e.FindChild(u"Font")) {
        // The previously owned title font is released before ResolveFont sets the pointer and its
        // ownership flag anew.
        if (m_ownsTitleFont)
            delete m_titleFont;
        m_titleFont = nullptr;
        if (!ResolveFont(loader, *f, m_titleFont, m_ownsTitleFont))
            return false;
        // m_title.font changes only when a Font child resolves.
        m_title.font = m_titleFont;
    }
    if (const ZBXMLElement* c = e.FindChild(u"Color"))
        if (!loader.ReadColor(c->GetAttributeValue(u"Value"), m_title.color))
            return false;
    return true;
}

bool ZBFrameSkin::ReadFrameChild(const ZBXMLElement& e)
{
    ZBSkinLoader& loader = *GetLoader();
    if (Named(e, u"Icon")) {
        if (m_ownsIcon)
            delete m_icon;
        m_icon = nullptr;
        // ResolveIcon sets both the pointer and whether this skin must delete it.
        return ResolveIcon(loader, e, m_icon, m_ownsIcon);
    }
    if (Named(e, u"Shadow"))
        return loader.ReadRect(e.GetAttributeValue(u"Rect"), m_shadow);
    if (Named(e, u"Client")) {
        if (const ZBXMLElement* r = e.FindChild(u"Rect"))
            if (!loader.ReadRect(r->GetAttributeValue(u"Value"), m_clientSkinRect))
                return false;
        if (const ZBXMLElement* f = e.FindChild(u"Font")) {
            if (m_ownsClientFont)
                delete m_clientFont;
            m_clientFont = nullptr;
            if (!ResolveFont(loader, *f, m_clientFont, m_ownsClientFont))
                return false;
        }
        if (const ZBXMLElement* c = e.FindChild(u"Color"))
            if (!loader.ReadColor(c->GetAttributeValue(u"Value"), m_clientColor))
                return false;
        return true;
    }
    if (Named(e, u"MiniSize"))
        return loader.ReadSize(e.GetAttributeValue(u"Size"), m_miniSize);
    if (Named(e, u"Caption")) {
        const ZBXMLElement* h = e.FindChild(u"Height");
        // A Caption needs a Height child with a numeric Value, or the whole skin parse fails;
        // Color, Title and Anchors are optional.
        if (!h || !h->GetAttribute(u"Value") ||
            !zbskin::ParseInteger(h->GetAttributeValue(u"Value"), m_captionHeight))
            return false;
        if (h->GetAttribute(u"Color") && !loader.ReadColor(h->GetAttributeValue(u"Color"), m_captionColor))
            return false;
        if (const ZBXMLElement* t = e.FindChild(u"Title"); t && !ReadTitle(*t))
            return false;
        if (const ZBXMLElement* a = e.FindChild(u"Anchors"); a && !m_anchors.Parse(loader, *a))
            return false;
        return true;
    }
    // Title and Anchors are also accepted as direct children of the skin, not only inside Caption.
    if (Named(e, u"Title"))
        return ReadTitle(e);
    if (Named(e, u"Anchors"))
        return m_anchors.Parse(loader, e);
    if (Named(e, u"Parts"))
        return ReadParts(loader, e, m_parts);
    if (Named(e, u"Border")) {
        // Any other Style, including none, turns resizing off.
        m_resizing = EqualsIgnoreCase(Trim(e.GetAttributeValue(u"Style")), u"Resizing");
        if (e.GetAttribute(u"Color") && !loader.ReadColor(e.GetAttributeValue(u"Color"), m_borderColor))
            return false;
        // Widths are read left, top, right, bottom and the first bad one stops the rest; a width
        // not given keeps its current value.
        return OptionalInt(e, u"Left", m_borderLeft) && OptionalInt(e, u"Top", m_borderTop) &&
               OptionalInt(e, u"Right", m_borderRight) && OptionalInt(e, u"Bottom", m_borderBottom);
    }
    return true;
}

void ZBFrameSkin::Redraw(const gfx::Rect* rect)
{
    if (onRedraw)
        onRedraw(rect);
}

void ZBFrameSkin::Layout(int w, int h)
{
    m_size = {w, h};
    const int sl = m_shadow.left, st = m_shadow.top, sr = m_shadow.right, sb = m_shadow.bottom;
    auto partWidth = [&](const char16_t* name) {
        auto it = m_parts.find(name);
        return it == m_parts.end() ? 0 : it->second.rect.Width();
    };
    auto partHeight = [&](const char16_t* name) {
        auto it = m_parts.find(name);
        return it == m_parts.end() ? 0 : it->second.rect.Height();
    };
    // Each side takes the explicit border width, else the width of the skin part of that name,
    // else 3; the top has no part fallback. Example: no Left width and a Left part 5 wide give lw
    // 5.
    int lw = m_borderLeft > 0 ? m_borderLeft : partWidth(u"Left") > 0 ? partWidth(u"Left") : 3;
    int rw = m_borderRight > 0 ? m_borderRight : partWidth(u"Right") > 0 ? partWidth(u"Right") : 3;
    int bh = m_borderBottom > 0 ? m_borderBottom : partHeight(u"Bottom") > 0 ? partHeight(u"Bottom") : 3;
    int th = m_borderTop > 0 ? m_borderTop : 3;
    // Example: shadow margins of 4 on every side and a 200 x 100 window give right 200 and bottom
    // 100, so with 3-pixel sides the client spans x 7 to 197.
    const int right = sl + w - sr, bottom = st + h - sb;
    m_left = {sl, st, sl + lw, bottom};
    m_right = {right - rw, st, right, bottom};
    m_bottom = {sl, bottom - bh, right, bottom};
    m_top = {sl, st, right, st + th};
    // With no caption height the caption collapses to the top band's bottom edge and the client
    // starts right under the top band.
    m_caption = {m_left.right, m_top.bottom, m_right.left,
                 m_captionHeight > 0 ? st + m_captionHeight : m_top.bottom};
    m_client = {m_left.right, m_caption.bottom, m_right.left, m_bottom.top};
    // Dragging never starts on a button.
    gfx::Rect buttons = m_anchors.VisibleUnion(kZBAnchorMinimize, w, h);
    // When the anchors' visible union starts inside the caption, the caption's right edge moves to
    // its left edge, clamped so the width never goes negative.
    if (!buttons.IsEmpty() && buttons.left < m_caption.right)
        m_caption.right = std::max(m_caption.left, buttons.left);
}

void ZBFrameSkin::DrawIcon(gfx::Canvas& canvas, const gfx::Icon& icon, const gfx::Rect& at)
{
    // An icon without an image draws nothing.
    if (icon.image.Empty())
        return;
    canvas.StretchBitmap(icon.image, {0, 0, icon.image.Width(), icon.image.Height()}, at);
}

void ZBFrameSkin::DrawFrame(gfx::Canvas& canvas, const gfx::Rect& window, std::u16string_view title,
                            bool active)
{
    const int w = window.Width(), h = window.Height();
    // Layout runs only when the size changed since the last layout.
    if (m_size != gfx::Size{w, h})
        Layout(w, h);
    const _ZB_IMAGEEX* image = GetImage();
    if (image) {
        ZBDrawPartSet(canvas, *image, window, [&](std::u16string_view name) -> const _ZB_PART* {
            // When inactive, the three top parts are looked up in their IA form; every other part
            // uses the one look.
            if (!active && (name == u"TopLeft" || name == u"TopRight" || name == u"Top"))
                return ZBFindPart(m_parts, name, {u"IA"});
            return ZBFindPart(m_parts, name);
        });
    }
    // A band counts as missing without a skin image or without a part of that name; only missing
    // bands get colour fills.
    auto missing = [&](const char16_t* name) { return !image || !m_parts.count(name); };
    if (missing(u"Top")) {
        if (m_captionHeight > 0 && m_captionColor != gfx::kNoColor)
            canvas.FillRect(m_caption.Union({m_left.right, m_top.bottom, m_right.left, m_caption.bottom}),
                            m_captionColor);
        if (m_borderTop > 0 && m_borderColor != gfx::kNoColor)
            canvas.FillRect(m_top, m_borderColor);
    }
    if (m_borderColor != gfx::kNoColor) {
        if (missing(u"Left") && m_borderLeft > 0)
            canvas.FillRect(m_left, m_borderColor);
        if (missing(u"Right") && m_borderRight > 0)
            canvas.FillRect(m_right, m_borderColor);
        if (missing(u"Bottom") && m_borderBottom > 0)
            canvas.FillRect(m_bottom, m_borderColor);
    }
    // Without a caption height, neither icon nor title is drawn.
    if (m_captionHeight <= 0)
        return;
    // The caption band from the left band to the right band; the title stops
    // where the buttons begin.
    const int bandTop = m_shadow.top, bandBottom = m_shadow.top + m_captionHeight;
    int textLeft = m_caption.left + 10;
    if (m_icon) {
        // The 16 x 16 icon sits 6 pixels in and is centred in the band: caption height 30 puts it
        // 7 below the band top, and the text then starts 26 past the caption's left instead of 10.
        gfx::Rect at = gfx::Rect::FromXYWH(m_caption.left + 6, bandTop + (m_captionHeight - 16) / 2, 16, 16);
        DrawIcon(canvas, *m_icon, at);
        textLeft += 16;
    }
    if (!title.empty()) {
        // Falls back to the system default font when the skin gave no title font.
        const gfx::Font& font = m_title.font ? *m_title.font : *gui::DefaultFont();
        canvas.DrawText(title, {textLeft, bandTop, m_caption.right, bandBottom}, font, m_title.color,
                        gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextEndEllipsis |
                            gfx::kTextNoPrefix | ZBAlignFlags(m_title.align),
                        254);
    }
}

void ZBFrameSkin::DrawAnchors(gfx::Canvas& canvas, const gfx::Rect& window, bool zoomed)
{
    // The anchors are drawn for the whole window size with the shared pointer state and the title
    // look.
    m_anchors.Draw(canvas, GetImage(), window.Width(), window.Height(), zoomed, true, pointer, m_title,
                   *gui::DefaultFont());
}

} // namespace vel
