#pragma once
// ZBButton: a push button drawn from a skin (skin class ZBButton). The
// button is owner-drawn: its parent's default hands the drawing back to the
// button, whose face part (PaintButton) the skin draws: background, parts
// (Disable, Down, Hot or plain per part), icon and title, off screen and
// copied in one step. Checked (SetCheck) draws the down look; the pointer over it draws
// the hot look. Without a loaded skin it is a plain push button.

#include "ZBSkinBase.h"
#include "platform/gfx/Icon.h"
#include "platform/gui/Button.h"

namespace vel {

class ZBButtonSkin : public ZBSkinBase
{
public:
    ZBButtonSkin();
    ~ZBButtonSkin() override;

    bool ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name) override;
    void Reset() override;

    // Draws the button into `canvas` at `rect`. `state` holds the owner-draw
    // state bits (selected, disabled, checked, hot, default).
    void DrawButton(gfx::Canvas& canvas, const gfx::Rect& rect, uint32_t state, std::u16string_view text,
                    const gfx::Font& windowFont) const;

    const gfx::Icon* GetIcon() const { return m_icon; }
    int GetTitleAlign() const { return m_align; }
    const gfx::Font* GetTitleFont() const { return m_font; }
    gfx::Color GetTitleColor() const { return m_color; }
    const ZBPartMap& GetParts() const { return m_parts; }
    const gfx::Rect& GetShadow() const { return m_shadow; }

private:
    void FreeOwned();
    gfx::Icon* m_icon = nullptr;
    bool m_ownsIcon = false;
    gfx::Rect m_shadow;
    int m_align = 2; // centre
    gfx::Font* m_font = nullptr;
    bool m_ownsFont = false;
    gfx::Color m_color = gfx::kNoColor;
    ZBPartMap m_parts;
};

class ZBButton : public gui::Button
{
public:
    ZBButton() = default;
    ZBButton(ZBSkinLoader* loader, std::u16string_view skinName) { LoadSkin(loader, skinName); }

    // Before or after creation.
    bool LoadSkin(ZBSkinLoader* loader, std::u16string_view skinName);
    ZBButtonSkin& Skin() { return m_skin; }

protected:
    int OnCreate(const gui::CreateStruct& cs) override;
    void PaintButton(gfx::Canvas& canvas, const gui::ButtonState& state) override;

private:
    void ApplySkin();
    ZBButtonSkin m_skin;
};

} // namespace vel
