#pragma once
// ZBOptionCtrl: the settings navigator. A skinned tree (ZBOptionList) on
// the left holds a group "设置" with one item per page; the pages
// (ZBOptionPage, frames with the skin "optionpage") stand to its right, one
// shown at a time. The first page added is shown at once; later ones when
// their item is selected. ApplyAll asks every page in item order to apply
// its settings and stops at the first that refuses.
//
// The tree's parts come from the skin "optionctrl", off screen: group rows
// with the expand or collapse picture, page rows normal or highlighted,
// and a one-pixel border around.

#include "ZBDialogFrame.h"
#include "ZBSkinBase.h"
#include "platform/gui/TreeCtrl.h"

#include <map>

namespace vel {

class ZBOptionCtrlSkin : public ZBSkinBase
{
public:
    ZBOptionCtrlSkin();
    ~ZBOptionCtrlSkin() override;
    bool ParseSkin(const ZBXMLElement& windowSkin, std::u16string_view name) override;
    void Reset() override;

    gfx::Color borderColor = gfx::kNoColor;
    gfx::Rect expandRect, collapseRect; // in the skin image
    gfx::Color groupBack = gfx::kNoColor, groupText = gfx::kNoColor;
    const gfx::Font* groupFont = nullptr;
    gfx::Color itemBack = gfx::kNoColor, itemBackHilite = gfx::kNoColor;
    gfx::Color itemText = gfx::kNoColor, itemTextHilite = gfx::kNoColor;
    const gfx::Font* itemFont = nullptr;

private:
    bool ReadFont(const ZBXMLElement& e, const gfx::Font*& out, gfx::Font*& owned);
    gfx::Font* m_ownedGroupFont = nullptr;
    gfx::Font* m_ownedItemFont = nullptr;
};

// A page of the navigator: a frame with the skin "optionpage", made as a
// child of the navigator.
class ZBOptionPage : public ZBDialogFrame
{
public:
    // Called before the page is shown.
    virtual void OnShowPage() {}
    // Called after the page is hidden.
    virtual void OnHidePage() {}
    // Validates and stores the page's settings; false keeps the dialog open.
    virtual bool ApplyPage() { return true; }

    // Makes the page as a hidden child window of `parent`, from its dialog
    // template when it has one (LoadTemplate before AddPage).
    bool CreatePage(gui::Window& parent, const gfx::Rect& rect);
};

class ZBOptionList : public gui::TreeCtrl
{
public:
    explicit ZBOptionList(const ZBOptionCtrlSkin& skin) : m_skin(skin) {}
    // A picture drawn before an item's text (not owned).
    void SetItemPicture(gui::TreeItem item, const _ZB_IMAGEEX* picture) { m_pictures[item] = picture; }

protected:
    void PaintTreeBackground(gfx::Canvas& canvas, const gfx::Rect& client) override;
    void PaintItem(gfx::Canvas& canvas, const gui::TreeItemState& state) override;
    void PaintTreeBorder(gfx::Canvas& canvas, const gfx::Rect& client) override;

private:
    const ZBOptionCtrlSkin& m_skin;
    std::map<gui::TreeItem, const _ZB_IMAGEEX*> m_pictures;
};

class ZBOptionCtrl : public gui::Window
{
public:
    // Loads the skin "optionctrl".
    explicit ZBOptionCtrl(ZBSkinLoader* loader);
    ~ZBOptionCtrl() override;

    std::u16string_view ClassName() const override { return u"ZBOptionCtrl"; }
    bool Create(const gfx::Rect& rect, gui::Window* parent, int id);
    // Adds a page under the group "设置" (made when missing) and returns its
    // item; the page loads "optionpage" and is made here.
    gui::TreeItem AddPage(std::u16string_view title, ZBOptionPage* page);
    bool ApplyAll();

    ZBOptionList& List() { return m_list; }
    ZBOptionCtrlSkin& Skin() { return m_skin; }
    ZBOptionPage* CurrentPage() const;
    gfx::Rect PageRect() const;

    static constexpr int kTreeWidth = 160;

protected:
    int OnCreate(const gui::CreateStruct& cs) override;
    void OnPaint() override;
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    bool OnNotify(gui::WParam wp, gui::NotifyHeader& header, gui::LResult& result) override;

private:
    void ShowPageOf(gui::TreeItem item);

    ZBSkinLoader* m_loader;
    ZBOptionCtrlSkin m_skin;
    ZBOptionList m_list{m_skin};
    std::map<gui::TreeItem, ZBOptionPage*> m_pages;
    gui::TreeItem m_current = 0;
};

} // namespace vel
