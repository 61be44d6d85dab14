/*
 * Shows the library window's panes as a flat tree. Each pane gets one root-level item, whose item
 * data is the pane id. Each item's skin image is kept in a side map and drawn by PaintItem beside
 * the label. The time of the last left press is recorded before the tree handles the click.
 */
#include "CLocalOptionTree.h"

#include "CListCtrlRun.h"
#include "PJFonts.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "evidence/skin/ZBSkinTypes.h"
#include "platform/gui/Clock.h"

namespace vel::evd {

using namespace gui;

namespace {

const gfx::Color kSelectedFill = gfx::Rgb(0xC5, 0xE0, 0xF8);
const gfx::Color kFill = gfx::Rgb(0xEB, 0xF3, 0xFA);
const gfx::Color kText = gfx::Rgb(0x33, 0x33, 0x33);
constexpr int kImageLeft = 4;
constexpr int kLabelGap = 6;

} // namespace

CLocalOptionTree::CLocalOptionTree() = default;

CLocalOptionTree::~CLocalOptionTree()
{
    if (IsWindow())
        Window::Destroy();
}

bool CLocalOptionTree::Create(Window& parent, const Rect& rect)
{
    if (!CreateChild(parent, rect, kWsChild | kWsVisible | kWsTabStop | kTvsFullRowSelect | kTvsShowSelAlways,
                     kId))
        return false;
    SetItemHeight(kItemHeight);
    SetIndent(0);
    SetBkColor(kFill);
    SetFont(PJFont(false), false);
    return true;
}

TreeItem CLocalOptionTree::AddPaneItem(std::u16string_view label, std::u16string_view image, int paneId,
                                       TreeItem after)
{
    // Items have no images of their own; FindPaneItem finds them again by the pane id stored as
    // item data.
    TreeItem item = InsertItem(label, -1, -1, kTviRoot, after, uintptr_t(paneId));
    // The image is looked up when drawing; its name rides in a side table.
    _ZB_IMAGEEX* img = nullptr;
    // img starts null, so an image the loader does not set is stored as null, and PaintItem then
    // draws the label alone.
    ZBSkinLoader::Shared().GetImage(image, img);
    m_images[item] = img;
    return item;
}

TreeItem CLocalOptionTree::FindPaneItem(int paneId) const
{
    // Only root-level siblings are searched; 0 means no item carries that pane id.
    for (TreeItem i = GetRootItem(); i; i = GetNextSiblingItem(i))
        if (GetItemData(i) == uintptr_t(paneId))
            return i;
    return 0;
}

void CLocalOptionTree::OnLButtonDown(uint32_t keys, Point pt)
{
    m_lastPress = ClockNow();
    TreeCtrl::OnLButtonDown(keys, pt);
}

void CLocalOptionTree::PaintItem(gfx::Canvas& canvas, const TreeItemState& state)
{
    const TreeItem item = state.item;
    const Rect& row = state.row;
    const bool selected = state.selected;
    // The fill runs from x 0 to the client's right edge, not just across the item's own rectangle.
    Rect full{0, row.top, ClientRect().right, row.bottom};
    canvas.FillRect(full, selected ? kSelectedFill : kFill);
    int x = kImageLeft;
    auto it = m_images.find(item);
    if (it != m_images.end() && it->second) {
        const _ZB_IMAGEEX* img = it->second;
        int h = img->rect.Height();
        // The image is centred vertically: a 32-high row with a 16-high image draws at row.top +
        // 8. The label then starts after the image width plus kLabelGap.
        DrawSkinImage(canvas, img, x, row.top + (row.Height() - h) / 2);
        x += img->rect.Width() + kLabelGap;
    }
    // The label stops 2 pixels short of the right edge and ends in an ellipsis when it does not
    // fit.
    canvas.DrawText(state.label, {x, row.top, full.right - 2, row.bottom}, *PJFont(false), kText,
                    gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextEndEllipsis | gfx::kTextNoPrefix);
}

} // namespace vel::evd
