/*
 * Loads one named skin of a given window class from a skin document and draws framed backgrounds
 * from named part rectangles. Load parses the loader's source, keeps it as the thread's document
 * in hand, and tries each WindowSkin section until ParseSkin succeeds. ParseSkin finds the Skin
 * element whose Name and Class match and passes each child to ReadCommon, which reads Image, Menu,
 * Position, BackGround and Transparency and ignores all other elements. Images, menus and fonts
 * are either borrowed from the loader by a "[name]" reference or built here and owned, and the
 * Free helpers delete only what is owned. ZBDrawPartSet lays corners, edge caps, bands and a
 * middle over a target rectangle.
 */
#include "ZBSkinBase.h"

#include "ZBImage.h"
#include "ZBSkinMessages.h"
#include "ZBSkinValues.h"
#include "ZBXMLElement.h"
#include "platform/base/Strings.h"

#include <algorithm>

namespace vel {

namespace {

// Element names match without regard to case, so "image" and "IMAGE" both count as Image.
bool Named(const ZBXMLElement& e, std::u16string_view name)
{
    return EqualsIgnoreCase(e.GetName(), name);
}
std::u16string Attr(const ZBXMLElement& e, std::u16string_view name)
{
    return e.GetAttributeValue(name);
}

// A "[name]" value of the element's Name attribute, if it has one.
bool NameReference(const ZBXMLElement& e, std::u16string& name)
{
    // True only when Name holds a "[name]" reference; the name inside the brackets goes to `name`.
    return zbskin::IsReference(Attr(e, u"Name"), &name);
}

} // namespace

// The class name must equal a Skin's Class attribute (case ignored) for ParseSkin to match it; an
// empty class name makes every parse fail.
ZBSkinBase::ZBSkinBase(std::u16string className) : m_className(std::move(className)) {}

ZBSkinBase::~ZBSkinBase()
{
    // Frees the owned image, menu and background before the members are destroyed.
    ZBSkinBase::Reset();
}

// Borrowed images belong to the loader and are left alone; clearing both the pointer and the flag
// makes a second call harmless.
void ZBSkinBase::FreeImage()
{
    if (m_ownsImage)
        delete m_image;
    m_image = nullptr;
    m_ownsImage = false;
}

void ZBSkinBase::FreeMenu()
{
    if (m_ownsMenu)
        delete m_menu;
    m_menu = nullptr;
    m_ownsMenu = false;
}

void ZBSkinBase::FreeBackground()
{
    if (m_ownsBackgroundImage)
        delete m_backgroundImage;
    m_backgroundImage = nullptr;
    m_ownsBackgroundImage = false;
    // Resetting the kind and colour as well makes DrawBackground return false until a new
    // BackGround is read.
    m_backgroundKind = kZBBackgroundNone;
    m_backgroundColor = gfx::kNoColor;
    m_backgroundBrush = {};
}

void ZBSkinBase::Reset()
{
    FreeImage();
    FreeMenu();
    FreeBackground();
    // Clearing the loader here means any caller that goes on parsing must set it again, as Load
    // does.
    m_loader = nullptr;
    m_loaded = false;
    m_skinName.clear();
    m_position = {};
    m_transparencyKind = kZBTransparencyNone;
    m_alpha = 255;
    m_matched = nullptr;
}

bool ZBSkinBase::Load(ZBSkinLoader* loader, std::u16string_view name)
{
    if (!loader || name.empty())
        return false;
    // Starts from nothing, so resources from an earlier load are freed even if this one fails.
    Reset();
    m_loader = loader;
    // Every Load reads the file again; nothing parsed outlives the call.
    std::unique_ptr<ZBXMLElement> root = loader->ParseSource();
    if (!root || !Named(*root, u"ZBSkin"))
        return false;
    // While the scope lives, string lookups on this thread read this root instead of parsing the
    // source again.
    ZBSkinLoader::DocumentScope scope(root.get());
    // Sections are tried in document order and the first that yields the skin wins; later sections
    // are never read.
    for (const ZBXMLElement* section : root->GetChildren()) {
        if (!Named(*section, u"WindowSkin"))
            continue;
        if (ParseSkin(*section, name)) {
            m_loaded = true;
            m_skinName = std::u16string(name);
            break;
        }
        // A failed section may have read some resources, so they are dropped and the loader
        // restored before the next section is tried.
        Reset();
        m_loader = loader;
    }
    // The matched element lies inside `root`, which is destroyed on return.
    m_matched = nullptr;
    return m_loaded;
}

bool ZBSkinBase::ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name)
{
    m_matched = nullptr;
    // ReadCommon dereferences the loader without checking, so a null loader has to stop the parse
    // here.
    if (!m_loader || m_className.empty())
        return false;
    for (const ZBXMLElement* skin : windowSkin.GetChildren()) {
        // The first Skin with the right Name and Class is used; a Skin with no Class never
        // matches.
        if (!Named(*skin, u"Skin") || !EqualsIgnoreCase(Attr(*skin, u"Name"), name))
            continue;
        std::u16string cls = Attr(*skin, u"Class");
        if (cls.empty() || !EqualsIgnoreCase(cls, m_className))
            continue;
        m_matched = skin;
        break;
    }
    if (!m_matched)
        return false;
    // One bad child fails the whole skin, leaving Load to reset and try the next section.
    for (const ZBXMLElement* child : m_matched->GetChildren())
        if (!ReadCommon(*child))
            return false;
    return true;
}

bool ZBSkinBase::ReadCommon(const ZBXMLElement& e)
{
    ZBSkinLoader& loader = *m_loader;
    // Each known element frees its old value first, so when an element repeats, the last one wins.
    if (Named(e, u"Image")) {
        FreeImage();
        return ResolveImage(loader, e, m_image, m_ownsImage);
    }
    if (Named(e, u"Menu")) {
        FreeMenu();
        return ResolveMenu(loader, e, m_menu, m_ownsMenu);
    }
    if (Named(e, u"Position"))
        return loader.ReadRect(Attr(e, u"Rect"), m_position);
    if (Named(e, u"BackGround")) {
        FreeBackground();
        std::u16string type = Trim(Attr(e, u"Type"));
        if (EqualsIgnoreCase(type, u"Image")) {
            const ZBXMLElement* img = e.FindChild(u"Image");
            // The Image type needs an Image child that resolves; the brush is a pattern made from
            // its bitmap.
            if (!img || !ResolveImage(loader, *img, m_backgroundImage, m_ownsBackgroundImage))
                return false;
            m_backgroundKind = kZBBackgroundImage;
            m_backgroundBrush = gfx::Brush::Pattern(m_backgroundImage->image->CreateBitmap());
        } else if (EqualsIgnoreCase(type, u"Color")) {
            const ZBXMLElement* color = e.FindChild(u"Color");
            if (!color || !loader.ReadColor(Attr(*color, u"Value"), m_backgroundColor))
                return false;
            m_backgroundKind = kZBBackgroundColor;
            m_backgroundBrush = gfx::Brush::Solid(m_backgroundColor);
        }
        // A BackGround of any other type is accepted and leaves no background at all.
        return true; // any other type: no background
    }
    if (Named(e, u"Transparency")) {
        std::u16string type = Trim(Attr(e, u"Type"));
        int alpha = 0;
        // Value must be present and an integer; an unknown Type still succeeds, with
        // kZBTransparencyNone.
        if (!e.GetAttribute(u"Value") || !zbskin::ParseInteger(Attr(e, u"Value"), alpha))
            return false;
        m_transparencyKind = EqualsIgnoreCase(type, u"Integrated") ? kZBTransparencyIntegrated
                             : EqualsIgnoreCase(type, u"Partial")  ? kZBTransparencyPartial
                                                                   : kZBTransparencyNone;
        // Alpha is clamped, so 300 becomes 255 and -5 becomes 0.
        m_alpha = std::clamp(alpha, 0, 255);
        return true;
    }
    // Returning true lets derived skins keep their own elements beside the common ones.
    return true; // the derived class's, or nobody's
}

// HandleMessage calls this; here it does nothing.
void ZBSkinBase::Redraw(const gfx::Rect*) {}

bool ZBSkinBase::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message != ZBRepaintMsg::kMessage)
        return false;
    const gfx::Rect r = ZBRepaintMsg::Unpack(wParam, lParam).rect;
    // An empty packed rectangle turns into null, which means redraw everything.
    Redraw(r.IsEmpty() ? nullptr : &r);
    return true;
}

// Colour is tried before image. An image is stretched from its source rectangle using its low and
// high colour keys. False tells the caller that nothing was painted.
bool ZBSkinBase::DrawBackground(gfx::Canvas& canvas, const gfx::Rect& rect)
{
    if (m_backgroundKind == kZBBackgroundColor && m_backgroundColor != gfx::kNoColor) {
        canvas.FillRect(rect, m_backgroundColor);
        return true;
    }
    if (m_backgroundKind == kZBBackgroundImage && m_backgroundImage && m_backgroundImage->image) {
        m_backgroundImage->image->DrawStretched(canvas, rect, m_backgroundImage->rect,
                                                m_backgroundImage->lowKey, m_backgroundImage->highKey);
        return true;
    }
    return false;
}

// Children other than Part are skipped. Each Part needs a nonempty name not yet in `out` and a
// Rect that parses, else the whole set fails with `out` partly filled. A Mode of Tile tiles; any
// other Mode stretches.
bool ZBSkinBase::ReadParts(const ZBSkinLoader& loader, const ZBXMLElement& parts, ZBPartMap& out)
{
    for (const ZBXMLElement* p : parts.GetChildren()) {
        if (!Named(*p, u"Part"))
            continue;
        std::u16string name = Attr(*p, u"Name");
        _ZB_PART part;
        if (name.empty() || out.count(name) || !p->GetAttribute(u"Rect") ||
            !loader.ReadRect(Attr(*p, u"Rect"), part.rect))
            return false;
        part.mode = EqualsIgnoreCase(Trim(Attr(*p, u"Mode")), u"Tile") ? kZBPartTile : kZBPartStretch;
        out.emplace(std::move(name), part);
    }
    return true;
}

bool ZBSkinBase::ResolveImage(ZBSkinLoader& loader, const ZBXMLElement& e, _ZB_IMAGEEX*& out, bool& owned)
{
    std::u16string ref;
    if (NameReference(e, ref)) {
        owned = false;
        return loader.GetImage(ref, out);
    }
    std::unique_ptr<_ZB_IMAGEEX> made = loader.MakeImage(e);
    if (!made)
        return false;
    out = made.release();
    owned = true;
    return true;
}

bool ZBSkinBase::ResolveFont(const ZBSkinLoader& loader, const ZBXMLElement& e, gfx::Font*& out, bool& owned)
{
    std::u16string ref;
    if (NameReference(e, ref)) {
        owned = false;
        return loader.GetFont(ref, out);
    }
    std::unique_ptr<gfx::Font> made = loader.MakeFont(e);
    if (!made)
        return false;
    out = made.release();
    owned = true;
    return true;
}

bool ZBSkinBase::ResolveIcon(ZBSkinLoader& loader, const ZBXMLElement& e, gfx::Icon*& out, bool& owned)
{
    std::u16string ref;
    if (NameReference(e, ref)) {
        owned = false;
        return loader.GetIcon(ref, out);
    }
    std::unique_ptr<gfx::Icon> made = loader.MakeIcon(e);
    if (!made)
        return false;
    out = made.release();
    owned = true;
    return true;
}

bool ZBSkinBase::ResolveMenu(const ZBSkinLoader& loader, const ZBXMLElement& e, ZBMenu*& out, bool& owned)
{
    std::u16string ref;
    if (NameReference(e, ref)) {
        owned = false;
        return loader.GetMenu(ref, out);
    }
    std::unique_ptr<ZBMenu> made = loader.MakeMenu(e);
    if (!made)
        return false;
    out = made.release();
    owned = true;
    return true;
}

// --- Part sets ---------------------------------------------------------------------

const _ZB_PART* ZBFindPart(const ZBPartMap& parts, std::u16string_view name,
                           std::initializer_list<std::u16string_view> suffixes)
{
    // Suffixes are tried in the order given, then the bare name: for "Top" with {"Hot", "Normal"}
    // the keys are "TopHot", "TopNormal", "Top".
    std::u16string key(name);
    for (std::u16string_view suffix : suffixes) {
        auto it = parts.find(key + std::u16string(suffix));
        if (it != parts.end())
            return &it->second;
    }
    auto it = parts.find(key);
    return it == parts.end() ? nullptr : &it->second;
}

void ZBDrawPartSet(gfx::Canvas& canvas, const _ZB_IMAGEEX& image, const gfx::Rect& target,
                   const ZBPartMap& parts)
{
    // A plain lookup with no suffixes.
    ZBDrawPartSet(canvas, image, target, [&](std::u16string_view name) { return ZBFindPart(parts, name); });
}

void ZBDrawPartSet(gfx::Canvas& canvas, const _ZB_IMAGEEX& image, const gfx::Rect& target,
                   const ZBPartPicker& pick)
{
    // Nothing is drawn for an empty image or target.
    if (!image.image || image.image->IsEmpty() || target.IsEmpty())
        return;
    const ZBImage& img = *image.image;
    const int W = target.Width(), H = target.Height();
    const int ox = target.left, oy = target.top;
    const int ix = image.rect.left, iy = image.rect.top;
    // Part rectangles count from the origin of image.rect, so they are offset into the skin image
    // before drawing.
    auto src = [&](const _ZB_PART& p) { return p.rect.Offset(ix, iy); };
    auto blit = [&](const _ZB_PART& p, int x, int y) {
        gfx::Rect s = src(p);
        img.DrawPart(canvas, ox + x, oy + y, s.Width(), s.Height(), s.left, s.top, image.lowKey,
                     image.highKey);
    };
    // A missing part, or one with negative size, takes up no room.
    auto width = [](const _ZB_PART* p) { return p ? std::max(0, p->rect.Width()) : 0; };
    auto height = [](const _ZB_PART* p) { return p ? std::max(0, p->rect.Height()) : 0; };
    // A band from `start` to `end` along x (horizontal) or y, at `at` across.
    auto band = [&](const _ZB_PART& p, bool horizontal, int start, int end, int at) {
        // An empty or reversed span draws nothing, as when the corners are wider than the target.
        if (start >= end)
            return;
        gfx::Rect s = src(p);
        int pw = s.Width(), ph = s.Height();
        if (pw <= 0 || ph <= 0)
            return;
        if (p.mode == kZBPartTile) {
            int step = horizontal ? pw : ph;
            // Tiles are clipped at the end: a 10-wide part over 8..92 draws at 8, 18, ... 88, and
            // the last piece is 4 wide.
            for (int pos = start; pos < end; pos += step) {
                int len = std::min(step, end - pos);
                if (horizontal)
                    img.DrawPart(canvas, ox + pos, oy + at, len, ph, s.left, s.top, image.lowKey,
                                 image.highKey);
                else
                    img.DrawPart(canvas, ox + at, oy + pos, pw, len, s.left, s.top, image.lowKey,
                                 image.highKey);
            }
        } else {
            gfx::Rect t =
                horizontal ? gfx::Rect{start, at, end, at + ph} : gfx::Rect{at, start, at + pw, end};
            img.DrawStretched(canvas, t.Offset(ox, oy), s, image.lowKey, image.highKey);
        }
    };

    const _ZB_PART* tl = pick(u"TopLeft");
    const _ZB_PART* tr = pick(u"TopRight");
    const _ZB_PART* bl = pick(u"BottomLeft");
    const _ZB_PART* br = pick(u"BottomRight");
    // 1. Corners, and the limits they set.
    if (tl)
        blit(*tl, 0, 0);
    if (tr)
        blit(*tr, W - width(tr), 0);
    if (bl)
        blit(*bl, 0, H - height(bl));
    if (br)
        blit(*br, W - width(br), H - height(br));
    // Each band spans what its two corners leave: in a 100-wide target with 8-wide top corners the
    // top band runs 8..92.
    int topStart = width(tl), topEnd = W - width(tr);
    int leftStart = height(tl), leftEnd = H - height(bl);
    int rightStart = height(tr), rightEnd = H - height(br);
    int bottomStart = width(bl), bottomEnd = W - width(br);
    // 2. Edge caps.
    if (const _ZB_PART* p = pick(u"LeftTop")) {
        blit(*p, 0, leftStart);
        // Caps take room from the band ends, so the Left band starts below LeftTop.
        leftStart += height(p);
    }
    if (const _ZB_PART* p = pick(u"LeftBottom")) {
        leftEnd -= height(p);
        blit(*p, 0, leftEnd);
    }
    if (const _ZB_PART* p = pick(u"RightTop")) {
        blit(*p, W - width(p), rightStart);
        rightStart += height(p);
    }
    if (const _ZB_PART* p = pick(u"RightBottom")) {
        rightEnd -= height(p);
        blit(*p, W - width(p), rightEnd);
    }
    // 3. Bands.
    if (const _ZB_PART* p = pick(u"Top")) {
        band(*p, true, topStart, topEnd, 0);
        // With no TopLeft or TopRight corner the top band reaches the edge, so the side band
        // starts below its height rather than over it.
        if (topStart < topEnd) {
            if (topStart <= 0)
                leftStart = std::max(leftStart, height(p));
            if (topEnd >= W)
                rightStart = std::max(rightStart, height(p));
        }
    }
    if (const _ZB_PART* p = pick(u"Left"))
        band(*p, false, leftStart, leftEnd, 0);
    if (const _ZB_PART* p = pick(u"Right"))
        band(*p, false, rightStart, rightEnd, W - width(p));
    if (const _ZB_PART* p = pick(u"Bottom"))
        band(*p, true, bottomStart, bottomEnd, H - height(p));
    // 4. Middle, always stretched.
    if (const _ZB_PART* p = pick(u"Middle")) {
        // The middle spans the top band's width and the left band's height.
        gfx::Rect m{topStart, leftStart, topEnd, leftEnd};
        if (!m.IsEmpty())
            img.DrawStretched(canvas, m.Offset(ox, oy), src(*p), image.lowKey, image.highKey);
    }
}

} // namespace vel
