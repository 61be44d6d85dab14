#pragma once
// ZBDialogFrame: the dialog base of every window of the library that draws
// its own frame. It owns a ZBFrameSkin and replaces the window's chrome with
// it: border and caption from skin parts, the title, system and custom
// caption buttons (anchors) with hover, pressed and disabled looks and
// tooltips, hit codes for moving and resizing, a shape cut from the
// transparent corner pixels, and whole-window transparency through a
// layered window. A dialog whose skin did not load is a plain dialog:
// every handler below does the default processing then.
//
// Geometry. A dialog without the system caption style (the usual case)
// keeps the caption band inside its client area: the non-client area is
// only the left, right, top and bottom bands. On WM_INITDIALOG, after the
// derived dialog made its controls (placed as if there were no caption),
// the window grows by the caption height and every control moves down by
// it. A dialog with the system caption style has the whole caption band in
// its non-client area instead.
//
// Painting. Everything (background, frame, anchors, and what a derived
// class adds in PaintWindow) is drawn into one off-screen bitmap of the
// window's size and copied to the window in one step (or handed to a
// per-pixel layered window).
//
// Pointer. Anchors react to the pointer by their hot spots: a press marks
// the anchor pressed, moving off shows it unpressed, moving back shows it
// pressed again, and a release over it acts: system anchors post their
// system command; custom anchors (ids 7 upward) send the dialog itself a
// WM_NOTIFY whose code is the anchor id. Leaving the window forgets the
// press. The pressed, hovered and drawn-pressed anchors are in
// Skin().pointer.

#include "ZBFrameSkin.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/Dialog.h"
#include "platform/gui/ToolTip.h"

namespace vel {

class ZBDialogFrame : public gui::Dialog
{
public:
    ZBDialogFrame();
    // Loads the skin at once.
    ZBDialogFrame(ZBSkinLoader* loader, std::u16string_view skinName);
    ~ZBDialogFrame() override;

    // Loads the skin (before the window is created).
    bool LoadSkin(ZBSkinLoader* loader, std::u16string_view skinName);
    ZBFrameSkin& Skin() { return m_skin; }
    const ZBFrameSkin& Skin() const { return m_skin; }
    bool SkinLoaded() const { return m_skin.IsLoaded(); }

    // Stores the alpha: an integrated layered window takes it as its
    // constant alpha; a per-pixel layered window is updated with it.
    void SetTransparency(int alpha);
    // Repaints (null: everything; a rectangle in window coordinates).
    void Redraw(const gfx::Rect* rect = nullptr);

    // --- Overridable steps ----------------------------------------------------------------
    // The hit code of a screen point.
    virtual int HitTest(gfx::Point screen);
    virtual void NcButtonDown(int hit, gfx::Point screen);
    virtual void NcButtonUp(int hit, gfx::Point screen);
    virtual void NcMouseMove(int hit, gfx::Point screen, bool client);
    virtual void MouseLeave(bool client);

    // Paints the whole window into `canvas` (window coordinates, the
    // window's size): background, frame, anchors. Derived windows add
    // their own content after calling this.
    virtual void PaintWindow(gfx::Canvas& canvas);

    // The tooltip of the custom anchors (for tests).
    gui::ToolTip& Tips() { return m_tips; }
    // The anchor id under a window point as the pointer would find it
    // (system anchors by hot spot, the Maximize hot spot meaning Restore in
    // a maximised window, then custom anchors); 0 for none.
    int AnchorAt(gfx::Point windowPoint) const;

protected:
    // The skin's initialisation after WM_INITDIALOG: styles by anchors,
    // size, caption growth, shape, transparency, tooltips.
    virtual void InitSkin();
    // Recomputes the layout, shape and tooltips for the current size.
    void ApplyLayout();

    gui::LResult WindowProc(uint32_t message, gui::WParam wp, gui::LParam lp) override;
    bool PreTranslateMessage(gui::Msg& msg) override;
    gui::LResult OnNcCalcSize(bool calcValidRects, gui::NcCalcSizeParams& params) override;
    int OnNcHitTest(gfx::Point screen) override;
    void OnNcPaint() override;
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas& canvas) override;
    bool OnNcActivate(bool active) override;
    void OnNcLButtonDown(int hit, gfx::Point screen) override;
    void OnNcLButtonDblClk(int hit, gfx::Point screen) override;
    void OnNcLButtonUp(int hit, gfx::Point screen) override;
    void OnNcMouseMove(int hit, gfx::Point screen) override;
    void OnNcMouseLeave() override;
    void OnLButtonDown(uint32_t keys, gfx::Point pt) override;
    void OnLButtonDblClk(uint32_t keys, gfx::Point pt) override;
    void OnLButtonUp(uint32_t keys, gfx::Point pt) override;
    void OnMouseMove(uint32_t keys, gfx::Point pt) override;
    void OnMouseLeave() override;
    bool OnSetCursor(gui::Window* window, int hit, uint32_t message) override;
    void OnSize(int kind, int cx, int cy) override;
    void OnGetMinMaxInfo(gui::MinMaxInfo& info) override;
    void OnWindowPosChanged(const gui::WindowPos& pos) override;
    gfx::Brush* OnCtlColor(gui::ControlColors& colors, gui::Window* control, uint32_t message) override;
    bool OnMeasureItem(int id, gui::MeasureItemInfo& info) override;
    bool OnDrawItem(int id, gui::DrawItemInfo& info) override;
    void OnNcDestroy() override;
    bool OnMessage(uint32_t message, gui::WParam wp, gui::LParam lp, gui::LResult& result) override;

    bool HasSystemCaption() const;

private:
    // Paints everything into a bitmap and puts it on the window (the client
    // area left out when painting the non-client area).
    void PaintAll(bool clipClient);
    // The same, only inside `only` (window coordinates) when given.
    void PaintPart(bool clipClient, const gfx::Rect* only);
    gfx::Bitmap RenderWindow();
    void ApplyShape();
    void RebuildTips();
    void SetPointer(int hover, int drawnPressed);
    gfx::Point ToWindowPoint(gfx::Point screen) const;
    bool IsResizable() const;
    void ShowSystemMenu();

    ZBFrameSkin m_skin;
    gui::ToolTip m_tips;
    gui::CursorRef m_cursor;
    bool m_trackClient = false;
    bool m_trackNonClient = false;
    gfx::Brush m_staticBrush;
    int m_alpha = 255;
};

} // namespace vel
