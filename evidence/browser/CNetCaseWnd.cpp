/*
 * Adds the online cases pane's NAS behaviour on top of CLocalFileBaseWnd. ReadAreas reloads the
 * NAS settings into m_nas, and AreaRow, LocationChanged, SetOnTop and SetWorkCase then use the NAS
 * user name kept there. LocationChanged lets the library window redo its tree when it is called at
 * the root, and it puts the list's work-case mark in step with the SEC_EVD setting.
 * RefreshToolbarStates picks the case or file toolbar by depth and enables buttons from the
 * selection.
 */
#include "CNetCaseWnd.h"

#include "CLocalCaseTopToolbarWnd.h"
#include "CLocalWnd.h"
#include "LocalFileOps.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdCaseFiles.h"

namespace vel::evd {

using namespace gui;

namespace {

constexpr int32_t kPriorityTop = 300;
// This value is written to SEC_EVD/WORK_CASE_SET when a work case is set here; LocationChanged
// marks a work case only while the setting holds this value.
constexpr char16_t kWorkCaseNet[] = u"net";

} // namespace

CNetCaseWnd::CNetCaseWnd() = default;

CNetCaseWnd::~CNetCaseWnd()
{
    if (IsWindow())
        Window::Destroy();
}

bool CNetCaseWnd::ShowsInTree() const
{
    // Reads the settings afresh on each call, so the library window's one-second check sees a
    // change at once.
    return OnlineCasesShown(ReadNasSettings());
}

std::vector<DISK_AREA> CNetCaseWnd::ReadAreas() const
{
    // m_nas is mutable so this const read can keep the settings; later case operations take the
    // NAS user name from it.
    m_nas = ReadNasSettings();
    return NasAreas(m_nas);
}

LOCAL_FILE_INFO CNetCaseWnd::AreaRow(const DISK_AREA& area) const
{
    LOCAL_FILE_INFO row = CLocalFileBaseWnd::AreaRow(area);
    // Area rows of this pane are NAS areas and never storage roots, whatever the base row says.
    row.kind = kKindNasArea;
    row.storageRoot = false;
    return row;
}

void CNetCaseWnd::LocationChanged()
{
    // The settings were read again at the root: the library window's tree
    // follows them at once (the pane may be withdrawn from it).
    if (AtRoot())
        if (auto* library = dynamic_cast<CLocalWnd*>(Parent()))
            library->UpdateTreeItems();
    // The work case of the NAS user in the area shown, when the work case
    // the operator chose is a NAS one.
    std::u16string workCase;
    const DISK_AREA* area = CurrentArea();
    // The NAS user's work case is looked up only when an area is shown and the setting reads
    // "net"; otherwise the list is given an empty path.
    if (area && CEVDSqliteDb::Instance().GetSetting(kSecEvd, kKeyWorkCaseSet, true) == kWorkCaseNet)
        workCase = FindWorkCaseIn(area->path, m_nas.user);
    m_list.SetWorkCasePath(workCase);
}

void CNetCaseWnd::RefreshToolbarStates()
{
    CLocalCaseTopToolbarWnd* band = Band();
    if (!band)
        return;
    // Deeper means inside an area below its top level; the file toolbar shows there and the case
    // toolbar shows elsewhere.
    bool deeper = !AtRoot() && !AtAreaTop();
    uint32_t want = deeper ? CLocalCaseTopToolbarWnd::kFileBar : CLocalCaseTopToolbarWnd::kCaseBar;
    if (band->ShownBars() != want)
        band->ShowBars(want);
    LOCAL_SEL_COUNTS c = CountSelection();
    bool any = !SelectedFileInfos().empty();
    if (ZBToolBar* bar = band->CaseBar()) {
        bool top = AtAreaTop();
        // Top and untop need at least one case or folder selected at the top of an area.
        bool caseOrFolder = top && c.Cases() + c.folders > 0;
        EnableAnchor(bar, kAnchorCreate, top);
        EnableAnchor(bar, kAnchorDelete, top && any);
        EnableAnchor(bar, kAnchorTop, caseOrFolder);
        EnableAnchor(bar, kAnchorUntop, caseOrFolder);
    }
    if (ZBToolBar* bar = band->FileBar()) {
        EnableAnchor(bar, kAnchorCreate, deeper);
        EnableAnchor(bar, kAnchorDelete, deeper && any);
        EnableAnchor(bar, kAnchorAdd, deeper);
    }
}

void CNetCaseWnd::NewEntry()
{
    // Nothing is created at the root, where only the area rows are; anywhere else a folder is
    // made.
    if (AtRoot())
        return;
    NewFolder();
}

void CNetCaseWnd::SetOnTop(bool top)
{
    bool any = false, failed = false;
    for (const LOCAL_FILE_INFO& info : SelectedFileInfos()) {
        // Only case rows take a priority; other rows are passed over.
        if (info.kind != kKindCase)
            continue;
        any = true;
        if (!WriteCasePriority(info.path, m_nas.user, top ? kPriorityTop : kPriorityCase))
            failed = true;
    }
    // The list reloads only when at least one case was written to, and a failure shows one message
    // however many cases failed.
    if (any)
        m_list.Reload();
    // A priority that could not be written is said once, as for the work case.
    if (failed)
        ShowMessage(kWorkCaseFailed);
}

void CNetCaseWnd::SetWorkCase(bool set)
{
    // The first case in the selection is the one acted on; with none, nothing happens.
    const LOCAL_FILE_INFO* chosen = nullptr;
    std::vector<LOCAL_FILE_INFO> selected = SelectedFileInfos();
    for (const LOCAL_FILE_INFO& info : selected)
        if (info.kind == kKindCase) {
            chosen = &info;
            break;
        }
    if (!chosen)
        return;
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    if (set) {
        // The setting and the list's mark change only after the companion file was written.
        if (!evd::SetWorkCase(chosen->path, m_nas.user)) {
            ShowMessage(kWorkCaseFailed);
            return;
        }
        db.SetSetting(kSecEvd, kKeyWorkCaseSet, kWorkCaseNet, false, true);
        m_list.SetWorkCasePath(chosen->path);
        return;
    }
    const std::u16string& current = m_list.WorkCasePath();
    // Clearing goes ahead only when a work case is marked and each of the two paths is at or below
    // the other. Then the setting, the companion file in the case's parent directory and the
    // list's mark are all cleared.
    if (current.empty() || !IsAtOrBelow(chosen->path, current) || !IsAtOrBelow(current, chosen->path))
        return;
    db.SetSetting(kSecEvd, kKeyWorkCaseSet, u"", false, true);
    ClearWorkCase(ParentDirectory(chosen->path), m_nas.user);
    m_list.SetWorkCasePath(u"");
}

} // namespace vel::evd
