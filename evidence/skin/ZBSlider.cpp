#include "ZBSlider.h"

#include "ZBImage.h"
#include "ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/gui/Paint.h"

#include <algorithm>

namespace vel {

using namespace gui;

ZBSliderSkin::ZBSliderSkin() : ZBSkinBase(u"ZBSlider") {}

void ZBSliderSkin::Reset()
{
    ZBSkinBase::Reset();
    m_thumb = {};
    m_parts.clear();
}

bool ZBSliderSkin::ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name)
{
    if (!ZBSkinBase::ParseSkin(windowSkin, name))
        return false;
    ZBSkinLoader& loader = *GetLoader();
    for (const ZBXMLElement* e : MatchedSkin()->GetChildren()) {
        if (EqualsIgnoreCase(e->GetName(), u"Thumb")) {
            if (!loader.ReadRect(e->GetAttributeValue(u"Rect"), m_thumb))
                return false;
        } else if (EqualsIgnoreCase(e->GetName(), u"Parts")) {
            if (!ReadParts(loader, *e, m_parts))
                return false;
        }
    }
    return true;
}

void ZBSliderSkin::DrawSlider(gfx::Canvas& c, const gfx::Rect& client, const gfx::Rect& channel,
                              const gfx::Rect& thumb) const
{
    const_cast<ZBSliderSkin*>(this)->DrawBackground(c, client);
    const _ZB_IMAGEEX* image = GetImage();
    if (!image || !image->image)
        return;
    auto tl = m_parts.find(u"TopLeft");
    int h = tl == m_parts.end() ? channel.Height() : tl->second.rect.Height();
    int mid = (channel.top + channel.bottom) / 2;
    gfx::Rect band{channel.left, mid - h / 2, channel.right, mid - h / 2 + h};
    ZBDrawPartSet(c, *image, band, m_parts);
    if (!m_thumb.IsEmpty())
        image->image->DrawStretched(c, thumb, m_thumb.Offset(image->rect.left, image->rect.top));
}

ZBSlider::ZBSlider(ZBSkinLoader* loader)
{
    m_skin.Load(loader, u"zoomslider");
}

int ZBSlider::OnCreate(const CreateStruct& cs)
{
    ModifyStyle(0, kTbsFixedLength);
    SetThumbLength(16);
    return TrackBar::OnCreate(cs);
}

void ZBSlider::OnPaint()
{
    if (!m_skin.IsLoaded()) {
        TrackBar::OnPaint();
        return;
    }
    PaintContext pc(*this);
    Rect r = ClientRect();
    gfx::Bitmap bitmap(std::max(1, r.Width()), std::max(1, r.Height()));
    {
        gfx::Canvas off(bitmap);
        m_skin.DrawSlider(off, r, ChannelRect(), ThumbRect());
    }
    pc.Canvas().DrawBitmap(bitmap, {0, 0, bitmap.Width(), bitmap.Height()}, 0, 0);
}

} // namespace vel
