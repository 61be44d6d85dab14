#pragma once
// CLocalOptionTree: the navigation tree of the library window, one item per
// pane, 32 pixels high, drawn by itself: the whole row filled #C5E0F8 when
// selected and #EBF3FA otherwise, the pane's skin image 4 pixels from the
// left and vertically centred, the label after it in SimSun 12 pixels.
//
// It remembers when the left button last went down on it, so the library
// window can tell a selection that follows a click (the pane then returns
// to its root level) from one made by the keyboard or by the program.

#include "platform/gui/TreeCtrl.h"

#include <map>
#include <string>

namespace vel {
struct _ZB_IMAGEEX;
}

namespace vel::evd {

class CLocalOptionTree : public gui::TreeCtrl
{
public:
    static constexpr int kId = 11005;
    static constexpr int kItemHeight = 32;

    CLocalOptionTree();
    ~CLocalOptionTree() override;

    bool Create(gui::Window& parent, const gui::Rect& rect);
    // An item for a pane (its id as the item's data) with its skin image.
    gui::TreeItem AddPaneItem(std::u16string_view label, std::u16string_view image, int paneId,
                              gui::TreeItem after = gui::kTviLast);
    gui::TreeItem FindPaneItem(int paneId) const;
    // The clock time of the last button press on the tree (0 none).
    uint64_t LastPressTime() const { return m_lastPress; }

protected:
    void PaintItem(gfx::Canvas& canvas, const gui::TreeItemState& state) override;
    void OnLButtonDown(uint32_t keys, gui::Point pt) override;

private:
    uint64_t m_lastPress = 0;
    std::map<gui::TreeItem, const _ZB_IMAGEEX*> m_images;
};

} // namespace vel::evd
