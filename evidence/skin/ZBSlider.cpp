/*
 * Loads the skin named zoomslider, reads its Thumb rectangle and Parts from the matched skin
 * element, and paints a track bar's background, channel and thumb from the skin image instead of
 * the system's. ZBSlider hands each paint step to ZBSliderSkin only when the skin loaded.
 * Otherwise every step, including the focus rectangle, goes to TrackBar.
 */
#include "ZBSlider.h"

#include "ZBImage.h"
#include "ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/gui/Paint.h"

#include <algorithm>

namespace vel {

using namespace gui;

ZBSliderSkin::ZBSliderSkin() : ZBSkinBase(u"ZBSlider") {}

// Also drops the parsed thumb and parts, so a skin loaded next starts without the previous skin's
// pieces.
void ZBSliderSkin::Reset()
{
    ZBSkinBase::Reset();
    m_thumb = {};
    m_parts.clear();
}

// Element names match without regard to case, and other children are skipped. A Thumb rectangle or
// Parts set that fails to read fails the whole parse.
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
    DrawChannel(c, channel);
    DrawThumb(c, thumb);
}

void ZBSliderSkin::DrawChannel(gfx::Canvas& c, const gfx::Rect& channel) const
{
    const _ZB_IMAGEEX* image = GetImage();
    if (!image || !image->image)
        return;
    auto tl = m_parts.find(u"TopLeft");
    // The band takes the height of the TopLeft part, or the full channel height when the skin has
    // no TopLeft.
    int h = tl == m_parts.end() ? channel.Height() : tl->second.rect.Height();
    int mid = (channel.top + channel.bottom) / 2;
    // Centres the band on the channel. For example, channel top 10 and bottom 30 give mid 20, and
    // a TopLeft 6 high gives a band from 17 to 23.
    gfx::Rect band{channel.left, mid - h / 2, channel.right, mid - h / 2 + h};
    ZBDrawPartSet(c, *image, band, m_parts);
}

void ZBSliderSkin::DrawThumb(gfx::Canvas& c, const gfx::Rect& thumb) const
{
    const _ZB_IMAGEEX* image = GetImage();
    // m_thumb is relative to the image's own rectangle, so it is shifted by that rectangle's
    // origin before use. An empty thumb rectangle draws nothing.
    if (image && image->image && !m_thumb.IsEmpty())
        image->image->DrawStretched(c, thumb, m_thumb.Offset(image->rect.left, image->rect.top));
}

ZBSlider::ZBSlider(ZBSkinLoader* loader)
{
    m_skin.Load(loader, u"zoomslider");
}

int ZBSlider::OnCreate(const CreateStruct& cs)
{
    ModifyStyle(0, kTbsFixedLength);
    // Off-screen painting is turned on only for a skinned slider.
    SetPaintOffscreen(m_skin.IsLoaded());
    SetThumbLength(16);
    return TrackBar::OnCreate(cs);
}

// A slider whose skin did not load keeps the system's parts.
void ZBSlider::PaintTrackBackground(gfx::Canvas& c, const TrackBarState& s)
{
    if (!m_skin.IsLoaded())
        return TrackBar::PaintTrackBackground(c, s);
    m_skin.DrawBackground(c, s.client);
}

void ZBSlider::PaintChannel(gfx::Canvas& c, const TrackBarState& s)
{
    if (!m_skin.IsLoaded())
        return TrackBar::PaintChannel(c, s);
    m_skin.DrawChannel(c, s.channel);
}

void ZBSlider::PaintThumb(gfx::Canvas& c, const TrackBarState& s)
{
    if (!m_skin.IsLoaded())
        return TrackBar::PaintThumb(c, s);
    m_skin.DrawThumb(c, s.thumb);
}

void ZBSlider::PaintFocus(gfx::Canvas& c, const TrackBarState& s)
{
    if (!m_skin.IsLoaded())
        TrackBar::PaintFocus(c, s);
}

} // namespace vel
