/*
 * Skins a push button. ZBButtonSkin reads the button's skin element on top of ZBSkinBase and
 * paints from it; ZBButton makes its control owner-drawn and hands every paint to that skin.
 * Parsing fills an icon, a shadow rectangle, the title's alignment, font and colour, and the parts
 * for each state. The skin deletes the icon and font only when the resolver reported that it owns
 * them. ApplySkin needs an existing window; LoadSkin and OnCreate both call it, so it runs
 * whichever of the two comes last.
 */
#include "ZBButton.h"

#include "ZBAnchors.h"
#include "ZBFrameSkin.h"
#include "ZBImage.h"
#include "ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/gui/SystemLook.h"

namespace vel {

using namespace gui;

ZBButtonSkin::ZBButtonSkin() : ZBSkinBase(u"ZBButton") {}

ZBButtonSkin::~ZBButtonSkin()
{
    FreeOwned();
}

// Deletes only what the skin owns; borrowed icon and font pointers are just dropped. The flags are
// cleared so that a second call does nothing.
void ZBButtonSkin::FreeOwned()
{
    if (m_ownsIcon)
        delete m_icon;
    if (m_ownsFont)
        delete m_font;
    m_icon = nullptr;
    m_font = nullptr;
    m_ownsIcon = m_ownsFont = false;
}

void ZBButtonSkin::Reset()
{
    ZBSkinBase::Reset();
    // Base state is cleared before the owned objects are released, and the alignment returns to
    // centred with no colour.
    FreeOwned();
    m_shadow = {};
    m_align = kZBAlignCenter;
    m_color = gfx::kNoColor;
    m_parts.clear();
}

bool ZBButtonSkin::ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name)
{
    if (!ZBSkinBase::ParseSkin(windowSkin, name))
        return false;
    ZBSkinLoader& loader = *GetLoader();
    for (const ZBXMLElement* e : MatchedSkin()->GetChildren()) {
        std::u16string n = e->GetName();
        if (EqualsIgnoreCase(n, u"Icon")) {
            FreeOwned();
            if (!ResolveIcon(loader, *e, m_icon, m_ownsIcon))
                return false;
        } else if (EqualsIgnoreCase(n, u"Shadow")) {
            if (!loader.ReadRect(e->GetAttributeValue(u"Rect"), m_shadow))
                return false;
        } else if (EqualsIgnoreCase(n, u"Title")) {
            // Any alignment other than Left or Right, including an empty value, gives centred.
            if (const ZBXMLElement* a = e->FindChild(u"Align")) {
                std::u16string v = Trim(a->GetAttributeValue(u"Value"));
                m_align = EqualsIgnoreCase(v, u"Left")    ? kZBAlignLeft
                          : EqualsIgnoreCase(v, u"Right") ? kZBAlignRight
                                                          : kZBAlignCenter;
            }
            if (const ZBXMLElement* f = e->FindChild(u"Font")) {
                // Only the previous font is released here, so a Title Font replaces an earlier one
                // without touching the icon.
                if (m_ownsFont)
                    delete m_font;
                m_font = nullptr;
                m_ownsFont = false;
                if (!ResolveFont(loader, *f, m_font, m_ownsFont))
                    return false;
            }
            if (const ZBXMLElement* c = e->FindChild(u"Color"))
                if (!loader.ReadColor(c->GetAttributeValue(u"Value"), m_color))
                    return false;
        } else if (EqualsIgnoreCase(n, u"Parts")) {
            if (!ReadParts(loader, *e, m_parts))
                return false;
        }
    }
    return true;
}

void ZBButtonSkin::DrawButton(gfx::Canvas& canvas, const gfx::Rect& rect, uint32_t state,
                              std::u16string_view text, const gfx::Font& windowFont) const
{
    // Several owner-draw flags map onto each look. The part lookup tries disabled first, then
    // down, then hot, then the plain part.
    const bool disabled = state & (kOdsDisabled | kOdsGrayed);
    const bool down = state & (kOdsSelected | kOdsChecked);
    const bool hot = state & (kOdsHotLight | kOdsDefault);
    // DrawBackground is not const, hence the cast in this const method.
    const_cast<ZBButtonSkin*>(this)->DrawBackground(canvas, rect);
    if (const _ZB_IMAGEEX* image = GetImage()) {
        ZBDrawPartSet(canvas, *image, rect, [&](std::u16string_view part) -> const _ZB_PART* {
            if (disabled)
                return ZBFindPart(m_parts, part, {u"Disable"});
            if (down)
                return ZBFindPart(m_parts, part, {u"Down"});
            if (hot)
                return ZBFindPart(m_parts, part, {u"Hot"});
            return ZBFindPart(m_parts, part);
        });
    }
    gfx::Rect textRect = rect;
    if (m_icon) {
        // The icon is 16 by 16, placed 6 pixels in from the left and centred vertically; in a rect
        // 24 high it sits 4 below the top. The text then starts 26 pixels in, leaving 4 pixels
        // after the icon.
        ZBFrameSkin::DrawIcon(
            canvas, *m_icon, gfx::Rect::FromXYWH(rect.left + 6, rect.top + (rect.Height() - 16) / 2, 16, 16));
        textRect.left += 26;
    }
    if (text.empty())
        return;
    // Disabled text always uses the system grey, overriding a skin colour.
    gfx::Color color = disabled                   ? GetSysColor(SysColor::kGrayText)
                       : m_color != gfx::kNoColor ? m_color
                                                  : GetSysColor(SysColor::kBtnText);
    canvas.DrawText(text, textRect, m_font ? *m_font : windowFont, color,
                    gfx::kTextSingleLine | gfx::kTextVCenter | ZBAlignFlags(m_align));
}

bool ZBButton::LoadSkin(ZBSkinLoader* loader, std::u16string_view skinName)
{
    bool ok = m_skin.Load(loader, skinName);
    // Before the window exists there is nothing to restyle, and OnCreate applies the skin later.
    // The load result is returned even when applying is skipped.
    if (IsWindow())
        ApplySkin();
    return ok;
}

int ZBButton::OnCreate(const CreateStruct& cs)
{
    int r = Button::OnCreate(cs);
    ApplySkin();
    return r;
}

void ZBButton::ApplySkin()
{
    if (!m_skin.IsLoaded())
        return;
    ModifyStyle(kBsTypeMask, kBsOwnerDraw);
    SetPaintOffscreen(true);
    const _ZB_IMAGEEX* bg = m_skin.GetBackgroundImage();
    // Only a non-empty image background resizes and shapes the window.
    if (m_skin.GetBackgroundKind() == kZBBackgroundImage && bg && bg->image && !bg->image->IsEmpty()) {
        // Sized to the picture and shaped by its transparent pixels.
        SetPos(0, 0, 0, bg->rect.Width(), bg->rect.Height(), kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
        gfx::Region r = gfx::Region::FromAlpha(bg->image->Bitmap(), bg->rect);
        // The region is built in image coordinates, so it is moved back by the picture's origin to
        // sit at the window's top-left corner.
        r.Offset(-bg->rect.left, -bg->rect.top);
        SetRegion(r);
    }
    Invalidate();
}

void ZBButton::PaintButton(gfx::Canvas& canvas, const ButtonState& state)
{
    // Without a loaded skin, the stock button painting is used.
    if (!m_skin.IsLoaded()) {
        Button::PaintButton(canvas, state);
        return;
    }
    m_skin.DrawButton(canvas, state.rect, state.drawState, state.text, state.font ? *state.font : *Font());
}

} // namespace vel
