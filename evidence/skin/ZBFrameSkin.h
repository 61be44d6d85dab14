#pragma once
// ZBFrameSkin: the look of a skinned window frame (skin class ZBFrame):
// border and caption parts, the caption's icon and title, the anchors, the
// client's font and colour, the minimum size, and the layout of the bands
// for a window size. ZBDialogFrame owns one and asks it to lay out, hit
// test and draw; the pointer state lives here too, because drawing the
// anchors depends on it.
//
// Layout for a window W x H with shadow margins sl, st, sr, sb (window
// coordinates):
//
//   st ---+--------------- top band -------------------+
//         | L |  caption (to the first anchor) | anchors| R |
//         | e +------------------------------------------+ i |
//         | f |              client                      | g |
//         | t |                                          | h |
//         +---+--------------- bottom band --------------+-t-+   st + H - sb
//        sl                                                 sl + W - sr

#include "ZBAnchors.h"
#include "ZBSkinBase.h"
#include "platform/gfx/Icon.h"

#include <functional>

namespace vel {

class ZBFrameSkin : public ZBSkinBase
{
public:
    ZBFrameSkin();
    ~ZBFrameSkin() override;

    bool ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name) override;
    void Reset() override;
    // Hands the repaint to the window that shows the skin (onRedraw).
    void Redraw(const gfx::Rect* rect) override;
    std::function<void(const gfx::Rect*)> onRedraw;

    // Part-set drawing with the inactive parts (TopLeftIA, TopRightIA,
    // TopIA) when the window is not active; missing bands filled with the
    // caption and border colours; then the caption's icon and title.
    virtual void DrawFrame(gfx::Canvas& canvas, const gfx::Rect& window, std::u16string_view title,
                           bool active);
    // The anchors in their looks (Restore only when zoomed, Maximize only
    // when not).
    virtual void DrawAnchors(gfx::Canvas& canvas, const gfx::Rect& window, bool zoomed);

    // Computes the bands, caption and client for a window size.
    void Layout(int w, int h);

    // --- Fields -----------------------------------------------------------------
    const gfx::Icon* GetIcon() const { return m_icon; }
    // Replaces the caption's icon with one the skin keeps (a window that
    // shows its host program's icon).
    void SetIcon(gfx::Icon icon);
    const gfx::Rect& GetShadow() const { return m_shadow; }
    gfx::Size GetMiniSize() const { return m_miniSize; }
    int GetCaptionHeight() const { return m_captionHeight; }
    gfx::Color GetCaptionColor() const { return m_captionColor; }
    const ZBTitleLook& GetTitle() const { return m_title; }
    const gfx::Rect& GetClientRectSkin() const { return m_clientSkinRect; }
    const gfx::Font* GetClientFont() const { return m_clientFont; }
    gfx::Color GetClientColor() const { return m_clientColor; }
    ZBAnchorSet& GetAnchors() { return m_anchors; }
    const ZBAnchorSet& GetAnchors() const { return m_anchors; }
    const ZBPartMap& GetParts() const { return m_parts; }
    bool IsResizing() const { return m_resizing; }
    gfx::Color GetBorderColor() const { return m_borderColor; }
    // Border widths as given (0: not given).
    int BorderLeft() const { return m_borderLeft; }
    int BorderTop() const { return m_borderTop; }
    int BorderRight() const { return m_borderRight; }
    int BorderBottom() const { return m_borderBottom; }

    // Computed by Layout (window coordinates).
    const gfx::Rect& ClientRect() const { return m_client; }
    const gfx::Rect& CaptionRect() const { return m_caption; }
    const gfx::Rect& LeftBand() const { return m_left; }
    const gfx::Rect& RightBand() const { return m_right; }
    const gfx::Rect& TopBand() const { return m_top; }
    const gfx::Rect& BottomBand() const { return m_bottom; }
    gfx::Size LayoutSize() const { return m_size; }

    // The pointer state of the anchors.
    ZBPointerState pointer;

    // Draws an icon scaled to the rectangle.
    static void DrawIcon(gfx::Canvas& canvas, const gfx::Icon& icon, const gfx::Rect& at);

private:
    bool ReadFrameChild(const ZBXMLElement& e);
    bool ReadTitle(const ZBXMLElement& e);
    void FreeOwned();

    gfx::Icon* m_icon = nullptr;
    bool m_ownsIcon = false;
    gfx::Rect m_shadow;
    gfx::Size m_miniSize;
    int m_captionHeight = 0;
    gfx::Color m_captionColor = gfx::kNoColor;
    ZBTitleLook m_title;
    gfx::Font* m_titleFont = nullptr;
    bool m_ownsTitleFont = false;
    gfx::Rect m_clientSkinRect;
    gfx::Font* m_clientFont = nullptr;
    bool m_ownsClientFont = false;
    gfx::Color m_clientColor = gfx::kNoColor;
    ZBAnchorSet m_anchors;
    ZBPartMap m_parts;
    bool m_resizing = false;
    gfx::Color m_borderColor = gfx::kNoColor;
    int m_borderLeft = 0, m_borderTop = 0, m_borderRight = 0, m_borderBottom = 0;

    gfx::Size m_size;
    gfx::Rect m_client, m_caption, m_left, m_right, m_top, m_bottom;
};

} // namespace vel
