#pragma once
// ZBSlider: a track bar whose parts the skin named "zoomslider" (skin class
// ZBSlider) draws: background, the channel parts centred on the channel by
// the height of TopLeft, and the thumb picture stretched into the thumb, all
// off screen and copied in one step; no focus rectangle; the thumb is 16
// pixels long.
// Range, position and scroll notifications are the track bar's. A slider
// whose skin did not load keeps the system's look (the shipped skin file
// has no "zoomslider").

#include "ZBSkinBase.h"
#include "platform/gui/TrackBar.h"

namespace vel {

class ZBSliderSkin : public ZBSkinBase
{
public:
    ZBSliderSkin();
    bool ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name) override;
    void Reset() override;

    void DrawSlider(gfx::Canvas& canvas, const gfx::Rect& client, const gfx::Rect& channel,
                    const gfx::Rect& thumb) const;
    // The same in parts: the channel band, then the thumb picture.
    void DrawChannel(gfx::Canvas& canvas, const gfx::Rect& channel) const;
    void DrawThumb(gfx::Canvas& canvas, const gfx::Rect& thumb) const;

    const gfx::Rect& GetThumb() const { return m_thumb; }
    const ZBPartMap& GetParts() const { return m_parts; }

private:
    gfx::Rect m_thumb;
    ZBPartMap m_parts;
};

class ZBSlider : public gui::TrackBar
{
public:
    // Loads the skin "zoomslider" from the loader at once.
    explicit ZBSlider(ZBSkinLoader* loader);
    ZBSliderSkin& Skin() { return m_skin; }

protected:
    int OnCreate(const gui::CreateStruct& cs) override;
    void PaintTrackBackground(gfx::Canvas& canvas, const gui::TrackBarState& state) override;
    void PaintChannel(gfx::Canvas& canvas, const gui::TrackBarState& state) override;
    void PaintThumb(gfx::Canvas& canvas, const gui::TrackBarState& state) override;
    void PaintFocus(gfx::Canvas& canvas, const gui::TrackBarState& state) override;

private:
    ZBSliderSkin m_skin;
};

} // namespace vel
