/*
 * Shows the computer's folders as a tree that is filled as it is expanded. An item's data is one
 * plus its index in m_items, which owns a copy of its folder. The root has 0, and the top bit
 * marks an item whose children are already listed. Create adds the roots, FillChildren adds an
 * item's child folders once, and SelectPath walks down from the root, filling and expanding each
 * level.
 */
#include "CPJShellTreeCtrl.h"

#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"

namespace vel::evd {

using namespace gui;

namespace {

// The tree's items hold an index into m_items plus one; 0 is the root.
constexpr uintptr_t kRootData = 0;
// The highest bit of uintptr_t. Item indexes stay far below it, so it can be OR'd into the data
// and masked off again in PathOf.
constexpr uintptr_t kFilled = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);

} // namespace

// In the tree the network place is hidden as well; the list passes `false` and hides only the
// other two.
bool IsShellVirtualName(std::u16string_view name, bool tree)
{
    return name == u"回收站" || name == u"控制面板" || (tree && name == u"网络");
}

bool CPJShellTreeCtrl::Create(Window& parent, const Rect& rect)
{
    if (!CreateChild(parent, rect,
                     kWsChild | kWsVisible | kWsVScroll | kTvsHasButtons | kTvsHasLines | kTvsLinesAtRoot |
                         kTvsShowSelAlways,
                     kId))
        return false;
    SetBkColor(gfx::Rgb(0xE7, 0xF1, 0xF8));
    m_icons = std::make_shared<ImageList>(16, 16);
    SetImageList(m_icons);
    shell::FolderItem computer;
    computer.kind = shell::FolderItemKind::KnownFolder;
    // The root's data is kRootData, so PathOf gives "" for it and FillChildren never fills it; its
    // children are added just below.
    TreeItem root = InsertItem(u"计算机", -1, -1, kTviRoot, kTviLast, kRootData);
    for (const auto& r : shell::FolderModel::Roots())
        if (!IsShellVirtualName(r.name, true))
            AddFolder(r, root);
    Expand(root, kTveExpand);
    return true;
}

TreeItem CPJShellTreeCtrl::AddFolder(const shell::FolderItem& folder, TreeItem parent)
{
    m_items.push_back(std::make_unique<shell::FolderItem>(folder));
    int icon = m_icons->Add(shell::FolderModel::Icon(folder, 16));
    // The data is m_items.size() after the push, which is the new index plus one. The first folder
    // gets 1, and 0 stays free for the root.
    TreeItem item = InsertItem(folder.name, icon, icon, parent, kTviLast, uintptr_t(m_items.size()));
    // Whether it holds folders is found when it is expanded.
    SetHasChildren(item, true);
    return item;
}

std::u16string CPJShellTreeCtrl::PathOf(TreeItem item) const
{
    // The filled bit is masked off first. The root, or a value past the end of m_items, gives an
    // empty path.
    uintptr_t data = GetItemData(item) & ~kFilled;
    if (data == kRootData || data > m_items.size())
        return {};
    return m_items[data - 1]->path;
}

void CPJShellTreeCtrl::FillChildren(TreeItem item)
{
    uintptr_t data = GetItemData(item);
    // The bit is set before the listing, so an item whose listing failed or came back empty is not
    // listed again.
    if ((data & kFilled) || data == kRootData)
        return;
    SetItemData(item, data | kFilled);
    std::u16string path = PathOf(item);
    shell::FolderFilter filter;
    filter.foldersOnly = true;
    auto children = shell::FolderModel::Children(path, filter);
    bool any = false;
    if (children) {
        for (const auto& c : *children) {
            if (IsShellVirtualName(c.name, true))
                continue;
            AddFolder(c, item);
            any = true;
        }
    }
    // With no child folder, or a failed listing, the item loses its expand button.
    if (!any)
        SetHasChildren(item, false);
}

bool CPJShellTreeCtrl::SelectPath(std::u16string_view path)
{
    // Walk down from the root, at each level taking the child whose folder
    // the path lies in (compared without regard to case, as the disk is).
    TreeItem at = GetRootItem();
    std::u16string want = ToLower(path);
    // Trailing backslashes are dropped, but a drive root keeps its own: "c:\" stays three
    // characters, while "c:\a\" becomes "c:\a".
    while (!want.empty() && want.back() == u'\\' && want.size() > 3)
        want.pop_back();
    for (;;) {
        FillChildren(at);
        Expand(at, kTveExpand);
        TreeItem next = 0;
        for (TreeItem c = GetChildItem(at); c; c = GetNextSiblingItem(c)) {
            std::u16string p = ToLower(PathOf(c));
            while (!p.empty() && p.back() == u'\\' && p.size() > 3)
                p.pop_back();
            if (p == want) {
                SelectItem(c);
                EnsureVisible(c);
                return true;
            }
            // For p = "c:\a" the prefix is "c:\a\", which matches a wanted "c:\a\b" but not
            // "c:\ab". For p = "c:\" the separator is already there.
            std::u16string prefix = p.ends_with(u'\\') ? p : p + u'\\';
            if (want.starts_with(prefix)) {
                next = c;
                break;
            }
        }
        // No child leads toward the path, so the walk fails; the levels already passed stay
        // expanded.
        if (!next)
            return false;
        at = next;
    }
}

} // namespace vel::evd
