/*
 * Implements a tree of items held as Node objects owned by m_items, a map from the handle given to
 * callers to its node. Parents and m_roots hold raw pointers in display order. The visible rows
 * are recomputed on demand by walking the expanded branches (VisibleRows), and row lookup, hit
 * testing, scrolling and painting all derive from that list, m_top and m_itemHeight. Selection and
 * expansion go through SelectImpl and ExpandImpl. These ask the parent first with notifications
 * that can refuse, check again that the item still exists, then change state, rescroll and
 * repaint. Painting offers the parent custom draw for the whole control and, when asked, for each
 * row.
 */
#include "TreeCtrl.h"

#include "Input.h"
#include "Paint.h"
#include "SystemLook.h"
#include "platform/base/Strings.h"

#include <algorithm>

namespace vel::gui {

TreeCtrl::TreeCtrl()
{
    // Double clicks must reach OnLButtonDblClk, which toggles or reports them.
    SetClassStyle(kCsDblClks);
}

// The window goes in ~Window, where no handler of this class (and no
// notification to a parent that may be half destroyed) runs any more.
TreeCtrl::~TreeCtrl() = default;

int TreeCtrl::OnCreate(const CreateStruct&)
{
    // Unless SetItemHeight fixed it, the row height is the font height plus 4, or the image height
    // plus 2 when that is larger.
    if (!m_heightSet)
        m_itemHeight = std::max(Font()->Metrics().height + 4, m_images ? m_images->ImageSize().cy + 2 : 0);
    UpdateScroll();
    return 0;
}

// Null for any handle not in the map; the public methods return 0, false or empty on that.
TreeCtrl::Node* TreeCtrl::NodeOf(TreeItem item) const
{
    auto it = m_items.find(item);
    return it == m_items.end() ? nullptr : it->second.get();
}

int TreeCtrl::LevelOf(const Node* n) const
{
    // Depth by parent links: a root is 0 and its child is 1.
    int level = 0;
    for (const Node* p = n->parent; p; p = p->parent)
        ++level;
    return level;
}

TreeItem TreeCtrl::InsertItem(std::u16string_view text, int image, int selectedImage, TreeItem parent,
                              TreeItem after, uintptr_t data)
{
    Node* p = nullptr;
    // kTviRoot or 0 inserts at the top level; any other parent handle must exist, or 0 is returned
    // and nothing is inserted.
    if (parent != kTviRoot && parent != 0) {
        p = NodeOf(parent);
        if (!p)
            return 0;
    }
    auto node = std::make_unique<Node>();
    // Handles come from a counter that only grows, so a deleted handle is not given out again by
    // this code.
    node->handle = m_nextHandle++;
    node->parent = p;
    node->text = std::u16string(text);
    node->image = image;
    // A negative selected image falls back to the normal image.
    node->selectedImage = selectedImage < 0 ? image : selectedImage;
    node->data = data;
    std::vector<Node*>& list = p ? p->children : m_roots;
    auto at = list.end();
    // kTviFirst puts the item first and kTviLast last; another handle inserts after that sibling.
    // A handle that is not in this list ends up last.
    if (after == kTviFirst) {
        at = list.begin();
    } else if (after != kTviLast) {
        Node* a = NodeOf(after);
        auto found = std::find(list.begin(), list.end(), a);
        if (found != list.end())
            at = found + 1;
    }
    Node* raw = node.get();
    // The list holds the raw pointer, while the map entry keeps ownership.
    list.insert(at, raw);
    m_items[raw->handle] = std::move(node);
    UpdateScroll();
    Invalidate();
    return raw->handle;
}

void TreeCtrl::DeleteNode(Node* n)
{
    // Children go first, over a copy because each recursive call erases itself from n->children;
    // every node gets its own delete notification, deepest first.
    for (Node* c : std::vector<Node*>(n->children))
        DeleteNode(c);
    TreeNotify tn;
    tn.itemOld = n->handle;
    tn.dataOld = n->data;
    NotifyParent(kTvnDeleteItem, &tn.hdr);
    std::vector<Node*>& list = n->parent ? n->parent->children : m_roots;
    list.erase(std::remove(list.begin(), list.end(), n), list.end());
    // The selection is dropped without SelChanging; DeleteItem reports the change afterwards.
    if (m_selected == n->handle)
        m_selected = 0;
    if (m_pressed == n->handle)
        m_pressed = 0;
    // Erasing the map entry frees the node, so n must not be touched after this.
    m_items.erase(n->handle);
}

bool TreeCtrl::DeleteItem(TreeItem item)
{
    if (item == kTviRoot) {
        DeleteAllItems();
        return true;
    }
    Node* n = NodeOf(item);
    if (!n)
        return false;
    TreeItem wasSelected = m_selected;
    DeleteNode(n);
    // Only when the deleted branch held the selection does the parent hear kTvnSelChanged, with
    // the gone handle as itemOld and no new item.
    if (wasSelected && !m_selected) {
        TreeNotify tn;
        tn.action = kTvcUnknown;
        tn.itemOld = wasSelected;
        NotifyParent(kTvnSelChanged, &tn.hdr);
    }
    UpdateScroll();
    Invalidate();
    return true;
}

void TreeCtrl::DeleteAllItems()
{
    // Copied because DeleteNode erases each root from m_roots; no selection-change notification is
    // sent on this path.
    for (Node* r : std::vector<Node*>(m_roots))
        DeleteNode(r);
    m_top = 0;
    UpdateScroll();
    Invalidate();
}

// A button needs children or the hint and kTvsHasButtons; roots get one only with kTvsLinesAtRoot.
bool TreeCtrl::HasButton(const Node* n) const
{
    if (n->children.empty() && !n->hasChildrenHint)
        return false;
    uint32_t style = Style();
    if (!(style & kTvsHasButtons))
        return false;
    return n->parent || (style & kTvsLinesAtRoot);
}

bool TreeCtrl::ExpandImpl(Node* n, uint32_t code, uint32_t action)
{
    bool expanded = (n->state & kTvisExpanded) != 0;
    // kTveToggle inverts the state, kTveExpand expands, and any other code collapses.
    bool want = code == kTveToggle ? !expanded : code == kTveExpand;
    // No change counts as success and sends no notification.
    if (want == expanded)
        return true;
    if (want && n->children.empty() && !n->hasChildrenHint)
        return false;
    TreeNotify tn;
    tn.action = want ? kTveExpand : kTveCollapse;
    tn.itemNew = n->handle;
    tn.dataNew = n->data;
    // A nonzero answer from the parent refuses the change.
    if (NotifyParent(kTvnItemExpanding, &tn.hdr) != 0)
        return false; // refused
    // The parent may have deleted the item while handling the notification, which would leave n
    // dangling, so the handle is looked up again.
    if (!NodeOf(tn.itemNew))
        return false;
    if (want)
        n->state |= kTvisExpanded;
    else
        n->state &= ~kTvisExpanded;
    n->expandedOnce = true;
    // Walks up from the selection: if some ancestor's parent is n, the selection lay inside n and
    // moves to n with the caller's action. A selection on n itself stays.
    if (!want && m_selected) {
        // A selection inside a collapsed branch moves to the branch.
        for (Node* s = NodeOf(m_selected); s; s = s->parent)
            if (s->parent == n) {
                SelectImpl(n->handle, action);
                break;
            }
    }
    // Sent after the state changed, with the same request as the expanding notification.
    NotifyParent(kTvnItemExpanded, &tn.hdr);
    UpdateScroll();
    Invalidate();
    return true;
}

bool TreeCtrl::Expand(TreeItem item, uint32_t code)
{
    Node* n = NodeOf(item);
    return n && ExpandImpl(n, code, kTvcUnknown);
}

bool TreeCtrl::IsExpanded(TreeItem item) const
{
    Node* n = NodeOf(item);
    return n && (n->state & kTvisExpanded);
}

uint32_t TreeCtrl::GetItemState(TreeItem item) const
{
    Node* n = NodeOf(item);
    if (!n)
        return 0;
    // kTvisSelected is never stored in n->state; it is derived from m_selected.
    return n->state | (item == m_selected ? kTvisSelected : 0u);
}

bool TreeCtrl::SetItemState(TreeItem item, uint32_t state, uint32_t mask)
{
    Node* n = NodeOf(item);
    if (!n)
        return false;
    // Setting the selected bit goes through SelectItem with its notifications; clearing it this
    // way does nothing. The bit is removed from mask, so it never lands in n->state.
    if (mask & kTvisSelected) {
        if (state & kTvisSelected)
            SelectItem(item);
        mask &= ~kTvisSelected;
    }
    n->state = (n->state & ~mask) | (state & mask);
    // The expanded bit may change here without expand notifications, so the rows and the scroll
    // range are recomputed.
    UpdateScroll();
    Invalidate();
    return true;
}

bool TreeCtrl::SelectImpl(TreeItem item, uint32_t action)
{
    // Reselecting the current item sends nothing; item 0 clears the selection.
    if (item == m_selected)
        return true;
    Node* n = item ? NodeOf(item) : nullptr;
    if (item && !n)
        return false;
    Node* old = NodeOf(m_selected);
    TreeNotify tn;
    tn.action = action;
    tn.itemOld = m_selected;
    tn.dataOld = old ? old->data : 0;
    tn.itemNew = item;
    tn.dataNew = n ? n->data : 0;
    // A nonzero answer refuses; the parent may also delete the item, which the next check catches.
    if (NotifyParent(kTvnSelChanging, &tn.hdr) != 0)
        return false;
    if (item && !NodeOf(item))
        return false;
    m_selected = item;
    // Ancestors are opened directly, with no expand notifications.
    if (n)
        for (Node* p = n->parent; p; p = p->parent)
            p->state |= kTvisExpanded; // the selected item is shown
    UpdateScroll();
    // For item 0, EnsureVisible finds no node and does nothing.
    EnsureVisible(item);
    Invalidate();
    NotifyParent(kTvnSelChanged, &tn.hdr);
    return true;
}

bool TreeCtrl::SelectItem(TreeItem item)
{
    return SelectImpl(item, kTvcUnknown);
}

std::u16string TreeCtrl::GetItemText(TreeItem item) const
{
    Node* n = NodeOf(item);
    return n ? n->text : std::u16string();
}

bool TreeCtrl::SetItemText(TreeItem item, std::u16string_view text)
{
    Node* n = NodeOf(item);
    if (!n)
        return false;
    n->text = std::u16string(text);
    Invalidate();
    return true;
}

uintptr_t TreeCtrl::GetItemData(TreeItem item) const
{
    Node* n = NodeOf(item);
    return n ? n->data : 0;
}

bool TreeCtrl::SetItemData(TreeItem item, uintptr_t data)
{
    Node* n = NodeOf(item);
    if (!n)
        return false;
    n->data = data;
    return true;
}

bool TreeCtrl::SetItemImage(TreeItem item, int image, int selectedImage)
{
    Node* n = NodeOf(item);
    if (!n)
        return false;
    n->image = image;
    // Stored as given, so unlike InsertItem a negative selected image means none is drawn when
    // selected.
    n->selectedImage = selectedImage;
    Invalidate();
    return true;
}

bool TreeCtrl::SetHasChildren(TreeItem item, bool has)
{
    Node* n = NodeOf(item);
    if (!n)
        return false;
    // The hint lets an item with no children show a button and be expanded.
    n->hasChildrenHint = has;
    Invalidate();
    return true;
}

bool TreeCtrl::ItemHasChildren(TreeItem item) const
{
    Node* n = NodeOf(item);
    return n && (!n->children.empty() || n->hasChildrenHint);
}

TreeItem TreeCtrl::GetParentItem(TreeItem item) const
{
    Node* n = NodeOf(item);
    return n && n->parent ? n->parent->handle : 0;
}

TreeItem TreeCtrl::GetChildItem(TreeItem item) const
{
    // kTviRoot or 0 as the item gives the first root.
    if (item == kTviRoot || item == 0)
        return GetRootItem();
    Node* n = NodeOf(item);
    return n && !n->children.empty() ? n->children.front()->handle : 0;
}

TreeItem TreeCtrl::GetNextSiblingItem(TreeItem item) const
{
    Node* n = NodeOf(item);
    if (!n)
        return 0;
    const std::vector<Node*>& list = n->parent ? n->parent->children : m_roots;
    auto it = std::find(list.begin(), list.end(), n);
    return it + 1 < list.end() ? (*(it + 1))->handle : 0;
}

TreeItem TreeCtrl::GetPrevSiblingItem(TreeItem item) const
{
    Node* n = NodeOf(item);
    if (!n)
        return 0;
    const std::vector<Node*>& list = n->parent ? n->parent->children : m_roots;
    auto it = std::find(list.begin(), list.end(), n);
    return it != list.begin() ? (*(it - 1))->handle : 0;
}

TreeItem TreeCtrl::GetRootItem() const
{
    return m_roots.empty() ? 0 : m_roots.front()->handle;
}

// Depth first in display order, descending only into expanded nodes, so a collapsed node hides its
// whole subtree. The list is rebuilt on every call.
std::vector<TreeCtrl::Node*> TreeCtrl::VisibleRows() const
{
    std::vector<Node*> rows;
    std::function<void(const std::vector<Node*>&)> walk = [&](const std::vector<Node*>& list) {
        for (Node* n : list) {
            rows.push_back(n);
            if (n->state & kTvisExpanded)
                walk(n->children);
        }
    };
    walk(m_roots);
    return rows;
}

// -1 for an item that is hidden under a collapsed ancestor or unknown.
int TreeCtrl::RowOf(TreeItem item) const
{
    auto rows = VisibleRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->handle == item)
            return int(i);
    return -1;
}

TreeItem TreeCtrl::GetFirstVisibleItem() const
{
    auto rows = VisibleRows();
    return m_top < int(rows.size()) ? rows[size_t(m_top)]->handle : 0;
}

TreeItem TreeCtrl::GetNextVisibleItem(TreeItem item) const
{
    auto rows = VisibleRows();
    int r = RowOf(item);
    return r >= 0 && r + 1 < int(rows.size()) ? rows[size_t(r + 1)]->handle : 0;
}

TreeItem TreeCtrl::GetPrevVisibleItem(TreeItem item) const
{
    auto rows = VisibleRows();
    int r = RowOf(item);
    // r > 0 also rejects -1, an item that is not visible.
    return r > 0 ? rows[size_t(r - 1)]->handle : 0;
}

int TreeCtrl::GetVisibleCount() const
{
    return RowsThatFit();
}

// A partial row does not count, and the result is at least 1: height 100 with 18-pixel rows gives
// 5.
int TreeCtrl::RowsThatFit() const
{
    return std::max(1, ClientRect().Height() / std::max(1, m_itemHeight));
}

Rect TreeCtrl::GetItemRect(TreeItem item, bool textOnly) const
{
    int r = RowOf(item);
    if (r < 0)
        return {};
    Node* n = NodeOf(item);
    // y is relative to m_top, so rows scrolled above the top get a negative y.
    int y = (r - m_top) * m_itemHeight;
    Rect row{0, y, ClientRect().Width(), y + m_itemHeight};
    if (!textOnly)
        return row;
    // The label starts at level times the indent plus 2, then past the icon: indent 19 at level 1
    // gives 21, and 16-pixel images move it to 40.
    int level = LevelOf(n) + ((Style() & (kTvsLinesAtRoot)) ? 1 : 0);
    int x = level * m_indent + 2;
    if (m_images && n->image >= 0)
        x += m_images->ImageSize().cx + 3;
    int w = gfx::Canvas::MeasureText(n->text, *Font(), gfx::kTextSingleLine | gfx::kTextNoPrefix).cx + 4;
    return {x, y, x + w, y + m_itemHeight};
}

TreeItem TreeCtrl::HitTest(Point pt, uint32_t* flags) const
{
    if (flags)
        *flags = kTvhtNowhere;
    if (!ClientRect().Contains(pt.x, pt.y))
        return 0;
    auto rows = VisibleRows();
    // pt is inside the client area, so the row index grows from m_top downwards.
    int r = m_top + pt.y / std::max(1, m_itemHeight);
    if (r < 0 || r >= int(rows.size()))
        return 0;
    Node* n = rows[size_t(r)];
    if (flags) {
        int level = LevelOf(n) + ((Style() & kTvsLinesAtRoot) ? 1 : 0);
        // The button column is one indent left of the icon. For a root without kTvsLinesAtRoot
        // this is negative, but HasButton is false there.
        int buttonLeft = (level - 1) * m_indent;
        Rect text = GetItemRect(n->handle, true);
        int iconLeft = level * m_indent + 2;
        // The checks run left to right, so the button wins over the indent column it lies in.
        if (HasButton(n) && pt.x >= buttonLeft && pt.x < buttonLeft + m_indent)
            *flags = kTvhtOnItemButton;
        else if (pt.x < iconLeft)
            *flags = kTvhtOnItemIndent;
        else if (pt.x < text.left)
            *flags = kTvhtOnItemIcon;
        else if (pt.x < text.right)
            *flags = kTvhtOnItemLabel;
        else
            *flags = kTvhtOnItemRight;
    }
    return n->handle;
}

void TreeCtrl::SetItemHeight(int height)
{
    // A fixed height stops the automatic sizing in OnCreate and SetImageList.
    m_itemHeight = std::max(1, height);
    m_heightSet = true;
    UpdateScroll();
    Invalidate();
}

void TreeCtrl::SetIndent(int indent)
{
    m_indent = std::max(4, indent);
    Invalidate();
}

void TreeCtrl::SetImageList(std::shared_ptr<ImageList> images)
{
    m_images = std::move(images);
    // A new image list can only raise the automatic height, never lower it.
    if (!m_heightSet && m_images)
        m_itemHeight = std::max(m_itemHeight, m_images->ImageSize().cy + 2);
    UpdateScroll();
    Invalidate();
}

void TreeCtrl::SetBkColor(gfx::Color c)
{
    m_back = c;
    Invalidate();
}

void TreeCtrl::SetTextColor(gfx::Color c)
{
    m_text = c;
    Invalidate();
}

void TreeCtrl::UpdateScroll()
{
    // Before the window exists nothing is scrolled; OnCreate calls this again.
    if (!IsWindow())
        return;
    int total = int(VisibleRows().size());
    int fit = RowsThatFit();
    // m_top is clamped so the last page stays full: 30 rows with 10 fitting allow m_top up to 20.
    m_top = std::clamp(m_top, 0, std::max(0, total - fit));
    SetScrollInfo(kSbVert, {0, std::max(0, total - 1), unsigned(fit), m_top, m_top}, true);
}

void TreeCtrl::SetTop(int row)
{
    int total = int(VisibleRows().size());
    // The same clamp as UpdateScroll, so SetTop(1 << 30) lands on the last page.
    int t = std::clamp(row, 0, std::max(0, total - RowsThatFit()));
    if (t != m_top) {
        m_top = t;
        SetScrollPos(kSbVert, m_top);
        Invalidate();
    }
}

bool TreeCtrl::EnsureVisible(TreeItem item)
{
    Node* n = NodeOf(item);
    if (!n)
        return false;
    // Collapsed ancestors are expanded with notifications. If one is refused, RowOf gives -1, and
    // SetTop(-1) scrolls to the top.
    for (Node* p = n->parent; p; p = p->parent)
        if (!(p->state & kTvisExpanded))
            ExpandImpl(p, kTveExpand, kTvcUnknown);
    int r = RowOf(item);
    int fit = RowsThatFit();
    // Scrolls as little as needed, putting the item on the first or the last fitting row.
    if (r < m_top)
        SetTop(r);
    else if (r >= m_top + fit)
        SetTop(r - fit + 1);
    return true;
}

void TreeCtrl::OnLButtonDown(uint32_t, Point pt)
{
    SetFocus();
    uint32_t where = 0;
    TreeItem item = HitTest(pt, &where);
    // Cleared on every press, so a press that selects nothing produces no click on release.
    m_pressed = 0;
    if (!item)
        return;
    if (where == kTvhtOnItemButton) {
        ExpandImpl(NodeOf(item), kTveToggle, kTvcByMouse);
        return;
    }
    // Selects on the parts in kTvhtOnItem, right of the label, or anywhere in the row with
    // full-row select.
    if ((where & kTvhtOnItem) || (Style() & kTvsFullRowSelect) || where == kTvhtOnItemRight) {
        SelectImpl(item, kTvcByMouse);
        m_pressed = item;
    }
}

void TreeCtrl::OnLButtonUp(uint32_t, Point)
{
    if (m_pressed) {
        m_pressed = 0;
        // NM_CLICK is sent only after a press that selected an item.
        NotifyParent(kNmClick);
    }
}

void TreeCtrl::OnLButtonDblClk(uint32_t keys, Point pt)
{
    uint32_t where = 0;
    TreeItem item = HitTest(pt, &where);
    if (!item)
        return;
    if (where == kTvhtOnItemButton) {
        ExpandImpl(NodeOf(item), kTveToggle, kTvcByMouse);
        return;
    }
    SelectImpl(item, kTvcByMouse);
    // A zero answer lets the double click toggle the item, checked again because the parent may
    // have deleted it.
    if (NotifyParent(kNmDblClk) == 0 && NodeOf(item))
        ExpandImpl(NodeOf(item), kTveToggle, kTvcByMouse);
}

void TreeCtrl::OnRButtonDown(uint32_t, Point)
{
    SetFocus();
}

void TreeCtrl::OnRButtonUp(uint32_t keys, Point pt)
{
    // A nonzero answer means the parent handled the right click; otherwise the base class makes
    // the context menu request.
    if (NotifyParent(kNmRClick) == 0)
        Control::OnRButtonUp(keys, pt); // the context menu request
}

bool TreeCtrl::OnMouseWheel(uint32_t, int delta, Point)
{
    // Three rows per notch, and a positive delta scrolls up: a delta of 120 moves m_top by -3.
    SetTop(m_top - delta / kWheelDelta * 3);
    return true;
}

void TreeCtrl::OnVScroll(int code, int, Window*)
{
    int fit = RowsThatFit();
    switch (code) {
    case kSbLineUp:
        SetTop(m_top - 1);
        break;
    case kSbLineDown:
        SetTop(m_top + 1);
        break;
    case kSbPageUp:
        SetTop(m_top - fit);
        break;
    case kSbPageDown:
        SetTop(m_top + fit);
        break;
    case kSbThumbTrack:
    case kSbThumbPosition:
        SetTop(GetScrollInfo(kSbVert).trackPos);
        break;
    case kSbTop:
        SetTop(0);
        break;
    case kSbBottom:
        // A number far past the end, clamped by SetTop to the last page.
        SetTop(1 << 30);
        break;
    default:
        break;
    }
}

void TreeCtrl::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    auto rows = VisibleRows();
    if (rows.empty())
        return;
    // r is -1 without a selection: Up and Down then select row 0, and the page keys clamp to the
    // first row.
    int r = RowOf(m_selected);
    Node* cur = NodeOf(m_selected);
    auto selectRow = [&](int row) {
        row = std::clamp(row, 0, int(rows.size()) - 1);
        SelectImpl(rows[size_t(row)]->handle, kTvcByKeyboard);
    };
    switch (vk) {
    case kVkUp:
        selectRow(r < 0 ? 0 : r - 1);
        break;
    case kVkDown:
        selectRow(r < 0 ? 0 : r + 1);
        break;
    case kVkHome:
        selectRow(0);
        break;
    case kVkEnd:
        selectRow(int(rows.size()) - 1);
        break;
    case kVkPrior:
        // A page moves one row less than fits, keeping one row of context.
        selectRow(r - (RowsThatFit() - 1));
        break;
    case kVkNext:
        selectRow(r + (RowsThatFit() - 1));
        break;
    // Left collapses an expanded item; otherwise it moves to the parent.
    case kVkLeft:
        if (cur && (cur->state & kTvisExpanded))
            ExpandImpl(cur, kTveCollapse, kTvcByKeyboard);
        else if (cur && cur->parent)
            SelectImpl(cur->parent->handle, kTvcByKeyboard);
        break;
    // Right expands a collapsed item, which fails for one with no children or hint; an expanded
    // item moves to its first child.
    case kVkRight:
        if (cur && !(cur->state & kTvisExpanded))
            ExpandImpl(cur, kTveExpand, kTvcByKeyboard);
        else if (cur && !cur->children.empty())
            SelectImpl(cur->children.front()->handle, kTvcByKeyboard);
        break;
    case kVkAdd:
        if (cur)
            ExpandImpl(cur, kTveExpand, kTvcByKeyboard);
        break;
    case kVkSubtract:
        if (cur)
            ExpandImpl(cur, kTveCollapse, kTvcByKeyboard);
        break;
    case kVkReturn:
        NotifyParent(kNmReturn);
        break;
    default:
        break;
    }
}

void TreeCtrl::OnChar(char16_t ch, uint32_t, uint32_t)
{
    // Control characters and + or - do nothing here.
    if (ch < 0x20 || ch == u'+' || ch == u'-')
        return;
    auto rows = VisibleRows();
    int r = RowOf(m_selected);
    // Checks each row once, starting after the selection and wrapping, matching first letters
    // without case: with 5 rows and row 3 selected, it checks 4, 0, 1, 2, 3.
    for (size_t k = 1; k <= rows.size(); ++k) {
        Node* n = rows[(size_t(r + 1) + k - 1) % rows.size()];
        if (!n->text.empty() && ToLower(n->text[0]) == ToLower(ch)) {
            SelectImpl(n->handle, kTvcByKeyboard);
            return;
        }
    }
}

void TreeCtrl::OnSetFocus(Window*)
{
    Invalidate();
    NotifyParent(kNmSetFocus);
}

void TreeCtrl::OnKillFocus(Window*)
{
    Invalidate();
    NotifyParent(kNmKillFocus);
}

TreeItemState TreeCtrl::ItemState(TreeItem item, const Rect& row) const
{
    TreeItemState s;
    const Node* n = NodeOf(item);
    s.item = item;
    s.row = row;
    s.text = GetItemRect(item, true);
    s.label = n->text;
    s.level = LevelOf(n);
    s.hasChildren = ItemHasChildren(item);
    s.expanded = (n->state & kTvisExpanded) != 0;
    s.selected = item == m_selected;
    s.focused = HasFocus();
    s.enabled = IsEnabled();
    s.data = n->data;
    return s;
}

void TreeCtrl::PaintTreeBackground(gfx::Canvas& c, const Rect& client)
{
    c.FillRect(client, m_back != gfx::kNoColor ? m_back : GetSysColor(SysColor::kWindow));
}

void TreeCtrl::PaintItem(gfx::Canvas& c, const TreeItemState& s)
{
    const TreeItem item = s.item;
    const Rect& row = s.row;
    Node* n = NodeOf(item);
    const uint32_t style = Style();
    const bool selected = s.selected;
    const bool focused = s.focused;
    int level = s.level + ((style & kTvsLinesAtRoot) ? 1 : 0);
    gfx::Color lines = GetSysColor(SysColor::kBtnShadow);
    if (style & kTvsHasLines) {
        // The line runs down the middle of the parent's indent column, with a dotted stub to the
        // right. It goes the full row height if a sibling follows and stops at the middle
        // otherwise.
        int x = (level - 1) * m_indent + m_indent / 2;
        int mid = (row.top + row.bottom) / 2;
        if (level > 0) {
            for (int xx = x; xx < x + m_indent / 2; xx += 2)
                c.FillRect({xx, mid, xx + 1, mid + 1}, lines);
            bool hasNext = GetNextSiblingItem(item) != 0;
            for (int yy = row.top; yy < (hasNext ? row.bottom : mid); yy += 2)
                c.FillRect({x, yy, x + 1, yy + 1}, lines);
        }
        // The ancestors' lines that pass this row.
        int l = level - 1;
        // l is the column of each ancestor in turn. An ancestor with a later sibling carries its
        // vertical line through this row.
        for (Node* p = n->parent; p && l > 0; p = p->parent, --l) {
            if (GetNextSiblingItem(p->handle)) {
                int px = (l - 1) * m_indent + m_indent / 2;
                for (int yy = row.top; yy < row.bottom; yy += 2)
                    c.FillRect({px, yy, px + 1, yy + 1}, lines);
            }
        }
    }
    if (HasButton(n)) {
        // A 9 by 9 box centred on the line, with a minus always and the vertical bar of a plus
        // only while collapsed.
        int cx = (level - 1) * m_indent + m_indent / 2, cy = (row.top + row.bottom) / 2;
        Rect box{cx - 4, cy - 4, cx + 5, cy + 5};
        c.FillRect(box, GetSysColor(SysColor::kWindow));
        c.FrameRect(box, lines);
        c.FillRect({box.left + 2, cy, box.right - 2, cy + 1}, GetSysColor(SysColor::kWindowText));
        if (!s.expanded)
            c.FillRect({cx, box.top + 2, cx + 1, box.bottom - 2}, GetSysColor(SysColor::kWindowText));
    }
    const Rect& text = s.text;
    if (m_images) {
        // The icon sits just left of the label rectangle, vertically centred in the row.
        int img = selected ? n->selectedImage : n->image;
        if (img >= 0)
            m_images->Draw(c, img, text.left - m_images->ImageSize().cx - 3,
                           row.top + (row.Height() - m_images->ImageSize().cy) / 2);
    }
    gfx::Color ink = m_text != gfx::kNoColor ? m_text : GetSysColor(SysColor::kWindowText);
    if (!s.enabled)
        ink = GetSysColor(SysColor::kGrayText);
    // The highlight shows only with focus or kTvsShowSelAlways; without focus it uses the button
    // face and keeps the normal ink.
    if (selected && (focused || (style & kTvsShowSelAlways))) {
        Rect hl = (style & kTvsFullRowSelect) ? row : text;
        c.FillRect(hl, focused ? GetSysColor(SysColor::kHighlight) : GetSysColor(SysColor::kBtnFace));
        if (focused)
            ink = GetSysColor(SysColor::kHighlightText);
    }
    const gfx::Font& font = (n->state & kTvisBold) ? *DefaultBoldFont() : *Font();
    c.DrawText(s.label, text.Offset(2, 0), font, ink,
               gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoPrefix);
}

void TreeCtrl::OnPaint()
{
    PaintContext pc(*this);
    gfx::Canvas& c = pc.Canvas();
    Rect client = ClientRect();
    CustomDrawInfo cd;
    cd.canvas = &c;
    cd.rc = client;
    cd.drawStage = kCddsPrePaint;
    // The pre-paint answer is passed on so that PaintRows knows whether to offer each row as well.
    LResult pre = NotifyParent(kNmCustomDraw, &cd.hdr);
    if (pre & kCdrfSkipDefault)
        return;
    PaintOffscreen(c, client, [&](gfx::Canvas& target) { PaintRows(target, client, pre); });
}

void TreeCtrl::PaintRows(gfx::Canvas& c, const Rect& client, LResult pre)
{
    PaintTreeBackground(c, client);
    auto rows = VisibleRows();
    for (int r = m_top; r < int(rows.size()); ++r) {
        // Rows are laid out from m_top, and drawing stops at the first row that starts below the
        // client area.
        Rect row{0, (r - m_top) * m_itemHeight, client.right, (r - m_top + 1) * m_itemHeight};
        if (row.top >= client.bottom)
            break;
        Node* n = rows[size_t(r)];
        if (pre & kCdrfNotifyItemDraw) {
            CustomDrawInfo item;
            item.canvas = &c;
            item.rc = row;
            item.drawStage = kCddsItemPrePaint;
            item.itemSpec = n->handle;
            item.itemState = (n->handle == m_selected ? kCdisSelected : 0u) |
                             (n->handle == m_selected && HasFocus() ? kCdisFocus : 0u);
            item.itemParam = intptr_t(n->data);
            // The clip keeps the parent's drawing inside its row.
            c.Save();
            c.ClipRect(row);
            LResult answer = NotifyParent(kNmCustomDraw, &item.hdr);
            c.Restore();
            if (answer & kCdrfSkipDefault)
                continue;
            if (!NodeOf(n->handle))
                break; // the parent changed the tree while drawing
        }
        PaintItem(c, ItemState(n->handle, row));
    }
    // The border is drawn last, over the rows.
    PaintTreeBorder(c, client);
}

} // namespace vel::gui
