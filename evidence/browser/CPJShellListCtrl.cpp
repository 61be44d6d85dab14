/*
 * Lists one folder's entries as report rows. ShowFolder fetches the children through the folder
 * model with the current filter and drops the shell's virtual places. It then inserts one row per
 * kept entry with its icon, size, type and time. Each row's item data is its index in m_entries,
 * and Entry uses that index to map a row back to its folder item.
 */
#include "CPJShellListCtrl.h"

#include "CPJShellTreeCtrl.h"

namespace vel::evd {

using namespace gui;

bool CPJShellListCtrl::Create(Window& parent, const Rect& rect)
{
    if (!Control::Create(parent, rect, kWsVisible | kWsVScroll | kWsHScroll | kWsTabStop, kId))
        return false;
    SetExtendedStyle(kLvsExFullRowSelect | kLvsExGridLines);
    SetBackColor(gfx::Rgb(0xFC, 0xFC, 0xFC));
    InsertColumn(0, u"名称", 250);
    InsertColumn(1, u"大小", 80, kLvcfmtRight);
    InsertColumn(2, u"类型", 80);
    InsertColumn(3, u"修改时间", 120);
    return true;
}

bool CPJShellListCtrl::ShowFolder(std::u16string_view folder)
{
    // Rows, images and entries are cleared before the listing is tried. A folder that cannot be
    // listed therefore leaves an empty list, with m_folder still naming it.
    DeleteAllItems();
    SetImageList(nullptr);
    m_entries.clear();
    m_folder = folder;
    auto children = shell::FolderModel::Children(folder, m_filter);
    if (!children)
        return false;
    // Each listing gets a new image list; the old one was detached above before it is replaced
    // here.
    m_icons = std::make_unique<ImageList>(16, 16);
    for (auto& e : *children) {
        if (IsShellVirtualName(e.name, false))
            continue;
        m_entries.push_back(std::move(e));
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const auto& e = m_entries[i];
        int row = InsertItem(int(i), e.name, m_icons->Add(shell::FolderModel::Icon(e, 16)), uintptr_t(i));
        SetItemText(row, 1, shell::FolderModel::SizeText(e));
        SetItemText(row, 2, shell::FolderModel::TypeName(e));
        SetItemText(row, 3, shell::FolderModel::TimeText(e));
    }
    SetImageList(m_icons.get());
    return true;
}

const shell::FolderItem* CPJShellListCtrl::Entry(int row) const
{
    if (row < 0 || row >= ItemCount())
        return nullptr;
    // The row's stored index is checked against m_entries as well as the row range, so a stale
    // index gives null.
    size_t i = size_t(GetItemData(row));
    return i < m_entries.size() ? &m_entries[i] : nullptr;
}

} // namespace vel::evd
