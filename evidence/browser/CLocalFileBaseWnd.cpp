/*
 * Implements the navigation, selection and entry operations the disk panes share. A location is
 * either the pane root, which lists one row per area from ReadAreas, or a directory matched to the
 * innermost area that holds it. Navigate is the single path for every move: root, up, path-bar
 * click, row open and location notification. It checks the location, points the file list at the
 * area rows or the directory, stores m_location, rebuilds the path bar, calls LocationChanged,
 * loads, and refreshes the toolbars, in that order. Area rows are kept out of delete, rename and
 * copy sources, and the shown directory is empty at the root, which blocks adds and pastes there.
 */
#include "CLocalFileBaseWnd.h"

#include "CLocalCaseTopToolbarWnd.h"
#include "LocalFileOps.h"
#include "evidence/core/EvdSearchFilter.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

#include <algorithm>

namespace vel::evd {

using namespace gui;

namespace {

// AreaRow gives area rows kind folder, so storageRoot is what tells them apart from real folders
// here.
bool IsArea(const LOCAL_FILE_INFO& info)
{
    return info.kind == kKindNasArea || info.storageRoot;
}

// Kinds that open by navigating into them rather than as a file; OpenRow and TargetFolder both
// test this.
bool IsContainer(int32_t kind)
{
    return kind == kKindFolder || kind == kKindCase || kind == kKindNasArea;
}

} // namespace

CLocalFileBaseWnd::CLocalFileBaseWnd() = default;

CLocalFileBaseWnd::~CLocalFileBaseWnd()
{
    if (IsWindow())
        Window::Destroy();
}

// Area rows are never editable and sort with folders. The modified time is read only for a
// non-empty path and is cut to its first 19 characters; a path that fails to stat leaves it empty.
LOCAL_FILE_INFO CLocalFileBaseWnd::AreaRow(const DISK_AREA& area) const
{
    LOCAL_FILE_INFO row;
    row.kind = kKindFolder;
    row.area = area.area;
    row.path = area.path;
    row.name = area.name;
    row.priority = kPriorityFolder;
    row.editable = false;
    row.storageRoot = true;
    if (auto st = area.path.empty() ? std::nullopt : fs::Stat(area.path))
        row.modified = LocalTimestamp16(st->lastWrite).substr(0, 19);
    return row;
}

// --- Navigation ---------------------------------------------------------------------------------

const DISK_AREA* CLocalFileBaseWnd::AreaFor(const DISK_LOCATION& location) const
{
    // The area of that number holding the path; of two linked folders one
    // inside the other, the inner one.
    const DISK_AREA* best = nullptr;
    // Areas with an empty path never match. Example: area 1 at C:\a and area 1 at C:\a\b, location
    // C:\a\b\c in area 1: both hold it, and the longer path C:\a\b is kept.
    for (const DISK_AREA& a : m_areas) {
        if (a.area != location.area || a.path.empty() || !IsAtOrBelow(location.path, a.path))
            continue;
        if (!best || a.path.size() > best->path.size())
            best = &a;
    }
    return best;
}

const DISK_AREA* CLocalFileBaseWnd::CurrentArea() const
{
    return AtRoot() ? nullptr : AreaFor(m_location);
}

bool CLocalFileBaseWnd::AtAreaTop() const
{
    const DISK_AREA* area = CurrentArea();
    // True when no directory parts lie between the area's path and the location, as when the
    // location is the area's own path.
    return area && PartsBelow(area->path, m_location.path).empty();
}

void CLocalFileBaseWnd::GoRoot()
{
    DISK_LOCATION root;
    root.name = RootText();
    Navigate(root);
}

void CLocalFileBaseWnd::OpenLocation(const DISK_LOCATION& location)
{
    Navigate(location);
}

void CLocalFileBaseWnd::Navigate(const DISK_LOCATION& wanted, std::u16string_view select)
{
    BeginNavigation();
    m_list.SetSearch(std::nullopt);
    DISK_LOCATION location = wanted;
    const DISK_AREA* area = nullptr;
    // Any location but the root must lie in a known area and still exist as a directory.
    if (location.kind != kKindPaneRoot) {
        area = AreaFor(location);
        if (!area) {
            // Areas change outside the pane (links, mounts): ask again once.
            m_areas = ReadAreas();
            area = AreaFor(location);
        }
        // A location that fails either check falls back to the root with no path.
        if (!area || !fs::IsDirectory(location.path))
            location = DISK_LOCATION{kKindPaneRoot, kAreaNone, {}, RootText()};
    }
    if (location.kind == kKindPaneRoot) {
        location.name = RootText();
        ReadAreaRows();
        SetPlace(0, -1, -1);
    } else {
        // Only the top of an area can hold cases, and only in panes whose CasesAtAreaTop is true.
        bool top = PartsBelow(area->path, location.path).empty();
        m_list.SetDirectory(location.path, top && CasesAtAreaTop());
        SetPlace(-1, -1, 0);
    }
    // m_location is stored after the list has been pointed at its place, and before the path bar
    // and LocationChanged, which both read it.
    m_location = location;
    RebuildPathBar();
    LocationChanged();
    // select names the entry to select after the load; GoUp passes the directory it came from, so
    // that directory stays selected in the parent.
    m_list.Load({}, select);
    RefreshToolbarStates();
}

void CLocalFileBaseWnd::ReadAreaRows()
{
    m_areas = ReadAreas();
    std::vector<LOCAL_FILE_INFO> rows;
    for (const DISK_AREA& a : m_areas)
        rows.push_back(AreaRow(a));
    m_list.SetAreaRows(std::move(rows));
}

void CLocalFileBaseWnd::Reload()
{
    if (AtRoot()) {
        // Links and mounts change outside the pane: a refresh of the root
        // reads the areas again.
        ReadAreaRows();
        LocationChanged();
    }
    CLocalBaseWnd::Reload();
}

void CLocalFileBaseWnd::RebuildPathBar()
{
    m_pathBar.Reset();
    // PathBarChain gives the root text, the area's name and one element per directory below;
    // OnPathClick and GoUp parse each element's data back with ParseLocation.
    for (const PJ_PATH_NODE& n : PathBarChain(RootText(), CurrentArea(), m_location, CasesAtAreaTop()))
        m_pathBar.AppendNode(n.text, n.data);
    m_pathBar.Invalidate(false);
}

void CLocalFileBaseWnd::GoUp()
{
    if (AtRoot())
        return; // nothing above the root level
    auto chain = PathBarChain(RootText(), CurrentArea(), m_location, CasesAtAreaTop());
    std::u16string from = m_location.path;
    // The parent is the second-to-last element. With fewer than two elements, or data that does
    // not parse, a default DISK_LOCATION goes to Navigate instead.
    auto up = chain.size() >= 2 ? ParseLocation(chain[chain.size() - 2].data) : std::nullopt;
    Navigate(up ? *up : DISK_LOCATION{}, from);
}

void CLocalFileBaseWnd::OnPathClick(const PJ_PATH_NODE& node)
{
    auto location = ParseLocation(node.data);
    // An element whose data does not parse is ignored.
    if (!location)
        return;
    Navigate(*location);
}

void CLocalFileBaseWnd::SetFoldersOnly(bool only)
{
    CLocalBaseWnd::SetFoldersOnly(only);
    m_list.SetFoldersOnly(only);
    // Reloads only once the list window exists, so a call before creation just stores the flag.
    if (m_list.IsWindow())
        m_list.Load();
}

// --- Selection ------------------------------------------------------------------------------------

std::vector<LOCAL_FILE_INFO> CLocalFileBaseWnd::SelectedFileInfos() const
{
    std::vector<LOCAL_FILE_INFO> out;
    // Rows without info and area rows are skipped.
    for (int row : m_list.GetSelectedItems())
        if (const LOCAL_FILE_INFO* info = m_list.Info(row); info && !IsArea(*info))
            out.push_back(*info);
    return out;
}

bool CLocalFileBaseWnd::EntryOfRow(int row, LOCAL_WND_ENTRY& out) const
{
    const LOCAL_FILE_INFO* info = m_list.Info(row);
    // A row with no path, such as an unmounted NAS area, gives no entry.
    if (!info || info->path.empty())
        return false;
    out.kind = info->kind;
    out.path = info->path;
    out.name = info->name;
    return true;
}

bool CLocalFileBaseWnd::TargetFolder(LOCAL_WND_ENTRY& out) const
{
    auto selected = m_list.GetSelectedItems();
    // A single selected container with a path is the target. Otherwise the location shown is used,
    // and at the root there is none.
    if (selected.size() == 1) {
        const LOCAL_FILE_INFO* info = m_list.Info(selected.front());
        if (info && IsContainer(info->kind) && !info->path.empty()) {
            out.kind = info->kind;
            out.path = info->path;
            out.name = info->name;
            return true;
        }
    }
    if (AtRoot())
        return false;
    out.kind = m_location.kind;
    out.path = m_location.path;
    out.name = m_location.name;
    return true;
}

LOCAL_SEL_COUNTS CLocalFileBaseWnd::CountSelection() const
{
    LOCAL_SEL_COUNTS c;
    std::u16string lastCase;
    for (int row : m_list.GetSelectedItems()) {
        const LOCAL_FILE_INFO* info = m_list.Info(row);
        if (!info)
            continue;
        switch (info->kind) {
        case kKindCase:
            if (info->priority == 300)
                ++c.casesOnTop;
            else
                ++c.casesNormal;
            lastCase = info->path;
            break;
        case kKindVideo:
            ++c.videos;
            break;
        case kKindPicture:
            ++c.pictures;
            break;
        case kKindOther:
            ++c.documents;
            break;
        default: // folders and areas
            ++c.folders;
            break;
        }
    }
    // lastCase holds the one case path because Cases() is 1. Each path lying at or below the other
    // means both name the same directory.
    c.singleIsWorkCase = c.Cases() == 1 && !m_list.WorkCasePath().empty() &&
                         IsAtOrBelow(lastCase, m_list.WorkCasePath()) &&
                         IsAtOrBelow(m_list.WorkCasePath(), lastCase);
    return c;
}

void CLocalFileBaseWnd::FillOwnSources(LOCAL_COPY_TASK& task) const
{
    // Every info the list collects becomes a source, except area rows.
    for (const LOCAL_FILE_INFO& info : m_list.CollectedInfos())
        if (!IsArea(info))
            task.entries.push_back(info);
}

bool CLocalFileBaseWnd::FillTaskTarget(LOCAL_COPY_TASK& task)
{
    std::u16string dir = ShownDirectory();
    // At the root ShownDirectory is empty, so nothing can be added or pasted there.
    if (dir.empty()) {
        ShowMessage(u"当前目录不允许添加文件");
        return false;
    }
    task.targetFolder = dir;
    return true;
}

std::u16string CLocalFileBaseWnd::ShownDirectory() const
{
    return AtRoot() ? std::u16string() : m_location.path;
}

bool CLocalFileBaseWnd::CasesMenuWhenEmpty() const
{
    // Only at the top of an area, and only in panes whose area tops hold cases.
    return CasesAtAreaTop() && AtAreaTop();
}

void CLocalFileBaseWnd::AdjustMenu(Menu& popup, bool, const LOCAL_SEL_COUNTS&)
{
    // Paste is greyed wherever no directory is shown, matching the refusal in FillTaskTarget.
    if (ShownDirectory().empty())
        popup.Enable(kCmdPaste, kMfGrayed);
}

// --- Operations -------------------------------------------------------------------------------------

void CLocalFileBaseWnd::OpenRow(int row)
{
    const LOCAL_FILE_INFO* info = m_list.Info(row);
    if (!info)
        return;
    if (IsContainer(info->kind)) {
        if (info->path.empty())
            return; // a NAS area that is not mounted: its tooltip says why
        // From the root the row's own area number is used. Deeper down the current area's number
        // is kept, because children of a directory stay in its area.
        DISK_LOCATION to{info->kind, AtRoot() ? info->area : m_location.area, info->path, info->name};
        Navigate(to);
        return;
    }
    OpenFileRow(row, info->path);
}

void CLocalFileBaseWnd::NewFolder()
{
    // The flag tells the list whether the new folder lands at an area top that holds cases.
    std::u16string error = m_list.NewFolder(CasesAtAreaTop() && AtAreaTop());
    if (!error.empty())
        ShowMessage(error);
}

void CLocalFileBaseWnd::DeleteSelection()
{
    LOCAL_COPY_TASK task;
    task.code = kTaskDeleteEntries;
    task.entries = SelectedFileInfos();
    if (task.entries.empty())
        return; // areas are never deleted from here
    RunTask(task);
}

void CLocalFileBaseWnd::AddFiles()
{
    std::u16string dir = ShownDirectory();
    if (dir.empty()) {
        ShowMessage(u"当前目录不允许添加文件");
        return;
    }
    LOCAL_COPY_TASK task;
    task.code = kTaskAddPathsToFolder;
    task.targetFolder = dir;
    AddPickedFiles(task);
}

void CLocalFileBaseWnd::OnRenameDone(LIST_RENAME& rename)
{
    const LOCAL_FILE_INFO* row = m_list.Info(rename.row);
    // A vanished row or an area row ends editing with no rename.
    if (!row || IsArea(*row)) {
        m_list.EndEditing(true);
        return;
    }
    LOCAL_FILE_INFO info = *row;
    std::u16string oldPath = info.path;
    bool renamed = false;
    // RenameDiskEntry updates info in place and sets renamed; a message can come with or without a
    // rename.
    std::u16string message = RenameDiskEntry(info, rename.text, renamed);
    if (renamed) {
        m_list.UpdateRow(rename.row, info);
        // The path bar follows when it shows the entry or a place inside it.
        if (!AtRoot() && IsAtOrBelow(m_location.path, oldPath)) {
            // Example: old path D:\x, location D:\x\y, new path D:\z. rest is \y, so the location
            // becomes D:\z\y. An empty rest means the location is the renamed entry itself, so its
            // name changes too.
            std::u16string rest = m_location.path.substr(std::min(oldPath.size(), m_location.path.size()));
            bool self = rest.empty();
            m_location.path = info.path + rest;
            if (self)
                m_location.name = info.name;
            RebuildPathBar();
        }
    }
    // Editing ends in every case before any message is shown.
    m_list.EndEditing(true);
    if (!message.empty())
        ShowMessage(message);
}

LResult CLocalFileBaseWnd::OnSearchChanged(const std::vector<PJ_SEARCH_SETTING>& tags,
                                           std::u16string_view text)
{
    auto filter = BuildSearchFilter(EVD_SEARCH_FILTER{}, -1, tags, text, WallClock::now());
    // When no filter can be built from the tags and text, the search is reset instead.
    if (!filter) {
        OnSearchReset();
        return 0;
    }
    // Names on disk are matched against the text as typed.
    filter->keywords = std::u16string(text);
    m_list.SetSearch(*filter);
    m_list.Load();
    return 1;
}

void CLocalFileBaseWnd::OnSearchReset()
{
    m_list.SetSearch(std::nullopt);
    m_list.Load();
}

} // namespace vel::evd
