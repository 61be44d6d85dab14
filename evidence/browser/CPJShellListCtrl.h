#pragma once
// CPJShellListCtrl: the files and folders of one folder of the computer,
// in the columns 名称, 大小, 类型 and 修改时间. In folder mode only folders
// are listed; otherwise files outside the type filter are left out.

#include "platform/gui/ListView.h"
#include "platform/shell/FolderModel.h"

#include <memory>

namespace vel::evd {

class CPJShellListCtrl : public gui::ListView
{
public:
    static constexpr int kId = 11008;

    bool Create(gui::Window& parent, const gui::Rect& rect);
    // Lists a folder; false when it cannot be listed (the list is emptied).
    bool ShowFolder(std::u16string_view folder);
    const std::u16string& Folder() const { return m_folder; }
    // The lower-case extension list (".jpg;.bmp;"), empty for every file.
    void SetTypeFilter(std::u16string_view extensions) { m_filter.extensions = extensions; }
    void SetFolderMode(bool foldersOnly) { m_filter.foldersOnly = foldersOnly; }
    const shell::FolderItem* Entry(int row) const;

private:
    std::u16string m_folder;
    shell::FolderFilter m_filter;
    std::vector<shell::FolderItem> m_entries;
    std::unique_ptr<gui::ImageList> m_icons;
};

} // namespace vel::evd
