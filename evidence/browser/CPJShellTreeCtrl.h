#pragma once
// CPJShellTreeCtrl: the computer's folders as a tree: one root ("计算机")
// expanded at creation with the home folders and drives below it; a
// folder's children are listed when it is first expanded.

#include "platform/gui/TreeCtrl.h"
#include "platform/shell/FolderModel.h"

#include <memory>
#include <vector>

namespace vel::evd {

class CPJShellTreeCtrl : public gui::TreeCtrl
{
public:
    static constexpr int kId = 11007;

    bool Create(gui::Window& parent, const gui::Rect& rect);
    // Expands the way down to `path` and selects its folder; false when no
    // item leads there.
    bool SelectPath(std::u16string_view path);
    // The folder of an item ("" for the root).
    std::u16string PathOf(gui::TreeItem item) const;
    // Lists an item's child folders once (on its first expansion).
    void FillChildren(gui::TreeItem item);

private:
    gui::TreeItem AddFolder(const shell::FolderItem& folder, gui::TreeItem parent);

    std::vector<std::unique_ptr<shell::FolderItem>> m_items;
    std::shared_ptr<gui::ImageList> m_icons;
};

// Names of the shell's virtual places, never listed as folders.
bool IsShellVirtualName(std::u16string_view name, bool tree);

} // namespace vel::evd
