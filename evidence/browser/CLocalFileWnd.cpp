/*
 * Gives the local files pane its areas, its root rows, its band and its link commands. The link
 * bar and file bar always show, with their anchors enabled by place and selection. Linking and
 * unlinking each end with a return to the root, which reads the areas again.
 */
#include "CLocalFileWnd.h"

#include "CLocalCaseTopToolbarWnd.h"
#include "LocalFileOps.h"
#include "platform/gui/CommonDialogs.h"

namespace vel::evd {

using namespace gui;

CLocalFileWnd::CLocalFileWnd() = default;

CLocalFileWnd::~CLocalFileWnd()
{
    if (IsWindow())
        Window::Destroy();
}

uint32_t CLocalFileWnd::BandBars() const
{
    return CLocalCaseTopToolbarWnd::kLinkBar | CLocalCaseTopToolbarWnd::kFileBar;
}

std::vector<DISK_AREA> CLocalFileWnd::ReadAreas() const
{
    return LocalAreas();
}

LOCAL_FILE_INFO CLocalFileWnd::AreaRow(const DISK_AREA& area) const
{
    LOCAL_FILE_INFO row = CLocalFileBaseWnd::AreaRow(area);
    if (area.area == kAreaMyResources)
        row.priority = kPriorityMyResources; // always first
    return row;
}

void CLocalFileWnd::RefreshToolbarStates()
{
    CLocalCaseTopToolbarWnd* band = Band();
    if (!band)
        return;
    // Both bars always show; ShowBars runs only when the shown set differs.
    uint32_t want = CLocalCaseTopToolbarWnd::kLinkBar | CLocalCaseTopToolbarWnd::kFileBar;
    if (band->ShownBars() != want)
        band->ShowBars(want);
    bool linkSelected = false;
    // Only rows that are linked local folder roots count, and unlinking is enabled only when one
    // is selected at the root level.
    for (int row : m_list.GetSelectedItems())
        if (const LOCAL_FILE_INFO* info = m_list.Info(row);
            info && info->area == kAreaLocalDir && info->storageRoot)
            linkSelected = true;
    if (CLocalFileOprWnd* link = band->LinkBar()) {
        EnableAnchor(&link->Bar(), kAnchorCreate, true);
        EnableAnchor(&link->Bar(), kAnchorDelete, AtRoot() && linkSelected);
    }
    bool directory = !ShownDirectory().empty();
    ZBToolBar* bar = band->FileBar();
    EnableAnchor(bar, kAnchorCreate, directory);
    EnableAnchor(bar, kAnchorDelete, !SelectedFileInfos().empty());
    EnableAnchor(bar, kAnchorAdd, directory);
}

void CLocalFileWnd::OnLinkToolbar(int code)
{
    if (code == kAnchorCreate)
        LinkFolder();
    else if (code == kAnchorDelete)
        UnlinkSelected();
}

void CLocalFileWnd::LinkFolder()
{
    FolderDialogOptions options;
    options.title = kPickerTitle;
    auto dir = ShowFolderBrowseDialog(this, options);
    // A cancelled picker or an empty path does nothing.
    if (!dir || dir->empty())
        return;
    LinkFolder(*dir);
}

void CLocalFileWnd::LinkFolder(std::u16string_view dir)
{
    std::u16string message = LinkLocalFolder(dir);
    if (!message.empty()) {
        ShowMessage(message);
        return;
    }
    // Success returns to the root, which reads the areas again and so lists the new link.
    GoRoot();
}

void CLocalFileWnd::UnlinkSelected()
{
    if (!AtRoot())
        return;
    std::vector<DISK_AREA> links;
    // Each selected linked-folder row is matched by path to its area, which gives the historyId
    // for the unlink.
    for (int row : m_list.GetSelectedItems()) {
        const LOCAL_FILE_INFO* info = m_list.Info(row);
        if (!info || info->area != kAreaLocalDir || !info->storageRoot)
            continue;
        for (const DISK_AREA& a : Areas())
            if (a.area == kAreaLocalDir && a.path == info->path)
                links.push_back(a);
    }
    if (links.empty())
        return;
    for (const DISK_AREA& a : links)
        UnlinkLocalFolder(a.path, a.historyId);
    // Going to the root re-reads the areas, so the removed links drop out of the list.
    GoRoot();
}

} // namespace vel::evd
