#pragma once
// ZBToolBar: a strip of skinned anchor buttons with a title (skin class
// ZBToolBar), as a child window. Anchors are the frame's (ids 7 upward in
// document order for the custom ones); a click - press and release on the
// same anchor - reaches the parent as WM_NOTIFY with the toolbar's handle,
// its control id and the anchor id as the code. Push-down anchors toggle,
// tab-button anchors stay pushed; anchors may be put in groups in which at
// most one is pushed.
//
// Groups are registered by the window that owns the toolbar, after the skin
// loaded: AddAnchorGroup(first, last) names an id range; the toolbar keeps
// the list and frees it with itself. Pushing an anchor of a group's range
// releases the one pushed before; releasing the group's anchor leaves the
// group without one.
//
// The toolbar's parts (background and parts, title, anchors) are drawn off
// screen and copied in one step. Commands, notifications, owner
// drawing and scroll requests of its child controls go on to its parent.
// Without a loaded skin it shows the system's face and its title.

#include "ZBAnchors.h"
#include "ZBSkinBase.h"
#include "platform/gui/Control.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/ToolTip.h"

#include <vector>

namespace vel {

class ZBToolBarSkin : public ZBSkinBase
{
public:
    ZBToolBarSkin();
    ~ZBToolBarSkin() override;

    bool ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name) override;
    void Reset() override;

    // Background and parts (plain); the title in `titleRect`; the anchors.
    void DrawStrip(gfx::Canvas& canvas, const gfx::Rect& rect) const;
    void DrawTitle(gfx::Canvas& canvas, const gfx::Rect& titleRect, std::u16string_view title,
                   const gfx::Font& windowFont) const;
    void DrawAnchors(gfx::Canvas& canvas, const gfx::Rect& rect, const ZBPointerState& pointer,
                     const gfx::Font& windowFont) const;

    ZBAnchorSet& GetAnchors() { return m_anchors; }
    const ZBAnchorSet& GetAnchors() const { return m_anchors; }
    const ZBTitleLook& GetTitle() const { return m_title; }
    const ZBPartMap& GetParts() const { return m_parts; }

private:
    ZBAnchorSet m_anchors;
    ZBTitleLook m_title;
    gfx::Font* m_titleFont = nullptr;
    bool m_ownsTitleFont = false;
    ZBPartMap m_parts;
};

// What a toolbar looks like now, computed once per paint (the paint rule of
// platform/gui/Control.h).
struct ZBToolBarState
{
    gfx::Rect rect, titleRect;
    std::u16string title;
    ZBPointerState pointer;
    gui::FontRef font;
};

class ZBToolBar : public gui::Control
{
public:
    ZBToolBar() = default;
    ZBToolBar(ZBSkinLoader* loader, std::u16string_view skinName);
    ~ZBToolBar() override;

    bool LoadSkin(ZBSkinLoader* loader, std::u16string_view skinName);
    ZBToolBarSkin& Skin() { return m_skin; }
    // A child window of `parent`.
    bool Create(gui::Window& parent, const gfx::Rect& rect, int id);

    void SetTitle(std::u16string_view title);
    const std::u16string& Title() const { return m_title; }
    // Sets and clears state bits (visible 1, enabled 2, pushed 4) of an
    // anchor; false when there is no such anchor.
    bool ModifyAnchorState(int id, uint32_t set, uint32_t clear);
    uint32_t AnchorState(int id) const;
    // A group of anchors from `first` to `last` (ids) in which at most one is
    // pushed; returns its index. The anchor of the range pushed now, if
    // any, is its pushed one.
    int AddAnchorGroup(int first, int last);
    // The pushed anchor of a group, -1 for none.
    int GroupPushed(int group) const;

    // Repaints (null: all of it; a rectangle in client coordinates) through
    // the repaint message, so a repaint asked from anywhere happens in order.
    void Redraw(const gfx::Rect* rect = nullptr);
    const gfx::Rect& TitleRect() const { return m_titleRect; }
    const ZBPointerState& Pointer() const { return m_pointer; }
    gui::ToolTip& Tips() { return m_tips; }
    // The anchor under a client point (rectangles, not hot spots); 0 for none.
    int AnchorAt(gfx::Point pt) const;

protected:
    int OnCreate(const gui::CreateStruct& cs) override;
    void OnSize(int kind, int cx, int cy) override;
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnMouseMove(uint32_t keys, gfx::Point pt) override;
    void OnLButtonDown(uint32_t keys, gfx::Point pt) override;
    void OnLButtonDblClk(uint32_t keys, gfx::Point pt) override { OnLButtonDown(keys, pt); }
    void OnLButtonUp(uint32_t keys, gfx::Point pt) override;
    void OnMouseLeave() override;
    bool OnSetCursor(gui::Window* window, int hit, uint32_t message) override;
    bool OnCommand(gui::WParam wp, gui::LParam lp) override;
    bool OnNotify(gui::WParam wp, gui::NotifyHeader& header, gui::LResult& result) override;
    bool OnDrawItem(int id, gui::DrawItemInfo& info) override;
    bool OnMeasureItem(int id, gui::MeasureItemInfo& info) override;
    void OnHScroll(int code, int pos, gui::Window* bar) override;
    void OnVScroll(int code, int pos, gui::Window* bar) override;
    gfx::Brush* OnCtlColor(gui::ControlColors& colors, gui::Window* control, uint32_t message) override;
    bool OnMessage(uint32_t message, gui::WParam wp, gui::LParam lp, gui::LResult& result) override;

    // The parts, in drawing order: the strip (background and part set), the
    // title, the anchors. From the skin; without one the system's face and
    // the title, right-aligned.
    virtual void PaintStrip(gfx::Canvas& canvas, const ZBToolBarState& state);
    virtual void PaintTitle(gfx::Canvas& canvas, const ZBToolBarState& state);
    virtual void PaintAnchors(gfx::Canvas& canvas, const ZBToolBarState& state);

private:
    struct Group
    {
        int first = 0, last = 0;
        int pushed = -1;
    };
    void Layout();
    void RebuildTips();
    void Push(_ZB_ANCHOR& anchor, bool pushed);
    void Release(gfx::Point pt);

    ZBToolBarSkin m_skin;
    std::u16string m_title;
    gfx::Rect m_titleRect;
    ZBPointerState m_pointer;
    gui::CursorRef m_cursor;
    bool m_tracking = false;
    gui::ToolTip m_tips;
    std::vector<Group> m_groups;
    gfx::Brush m_staticBrush;
};

} // namespace vel
