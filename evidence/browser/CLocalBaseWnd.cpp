/*
 * Implements the behaviour every library pane shares: it lays out the path bar, toolbar band and
 * list, and routes notifications, toolbar anchors, menu commands, keys, drops, pastes and
 * WM_COPYDATA into the virtual operations of the concrete pane, refreshing toolbar states
 * afterwards. Dropped files wait in m_pendingDrops until a posted message handles them. Dropped or
 * pasted files are classified by which pane's list collected them, turned into an engine code by
 * DropCode and TaskCodeFor, and run through RunTask, which reloads the list. The context menu is
 * cut down from a menu resource by the selection counts, and the marking tool's XML reply copies a
 * picture into the shown directory.
 */
#include "CLocalBaseWnd.h"

#include "CLocalCaseTopToolbarWnd.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/skin/ZBXMLElement.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/CommonDialogs.h"
#include "platform/gui/Input.h"
#include "platform/gui/ListView.h"
#include "platform/gui/Templates.h"
#include "platform/res/Resources.h"
#include "platform/shell/Process.h"

#include <algorithm>
#include <set>

namespace vel::evd {

using namespace gui;

// --- Task codes ---------------------------------------------------------------------------------

int TaskCodeFor(LOCAL_DROP_SOURCE source, bool intoDiskFolder, bool move)
{
    // The code depends on where the rows come from and whether the target is a disk folder; a move
    // adds kTaskMoveOffset. For example, rows dragged from a disk list into a case node without
    // Ctrl give kTaskAddEntriesToNode + kTaskMoveOffset.
    int code = 0;
    switch (source) {
    case kDropFromOutside:
        code = intoDiskFolder ? kTaskAddPathsToFolder : kTaskAddPathsToNode;
        move = false; // files from outside the browser are always copied
        break;
    case kDropFromCaseList:
        code = intoDiskFolder ? kTaskAddNodesToFolder : kTaskAddNodesToNode;
        break;
    case kDropFromDiskList:
        code = intoDiskFolder ? kTaskAddEntriesToFolder : kTaskAddEntriesToNode;
        break;
    }
    return move ? code + kTaskMoveOffset : code;
}

// --- Pane --------------------------------------------------------------------------------------

CLocalBaseWnd::CLocalBaseWnd() = default;

CLocalBaseWnd::~CLocalBaseWnd()
{
    // The window may already be gone when the pane is destroyed after its parent, so Destroy is
    // called only while the handle is still a window.
    if (IsWindow())
        Window::Destroy();
}

bool CLocalBaseWnd::Create(Window& parent, const Rect& rect, int id, bool visible)
{
    // The class needs the double-click style so that double-clicks reach the pane.
    SetClassStyle(kCsDblClks);
    return CreateChild(parent, rect, kWsChild | kWsClipChildren | (visible ? kWsVisible : 0), id, ClassName(),
                       kWsExControlParent);
}

uint32_t CLocalBaseWnd::BandBars() const
{
    return CLocalCaseTopToolbarWnd::kCaseBar | CLocalCaseTopToolbarWnd::kFileBar;
}

CPJSearchCtrl& CLocalBaseWnd::SearchBox()
{
    return m_band->Search();
}

ZBToolBar* CLocalBaseWnd::CaseToolbar()
{
    return m_band ? m_band->CaseBar() : nullptr;
}

ZBToolBar* CLocalBaseWnd::FileToolbar()
{
    return m_band ? m_band->FileBar() : nullptr;
}

// Creation order matters: the list is placed below the path bar and the band, and GoRoot needs the
// list to exist. Returning -1 makes window creation fail.
int CLocalBaseWnd::OnCreate(const CreateStruct&)
{
    Rect c = ClientRect();
    if (!m_pathBar.Create(*this, {0, 0, c.right, kPathBarHeight}))
        return -1;
    m_band = std::make_unique<CLocalCaseTopToolbarWnd>();
    if (!m_band->Create(*this, {0, kPathBarHeight, c.right, kPathBarHeight + kBandHeight}, kIdBand,
                        BandBars()))
        return -1;
    if (!CreateList())
        return -1;
    GoRoot();
    Layout();
    SetTimer(kToolbarTimer, kToolbarMs);
    return 0;
}

bool CLocalBaseWnd::CreateList()
{
    CListCtrlBase* list = List();
    Rect c = ClientRect();
    const int top = kPathBarHeight + kBandHeight;
    // The max keeps the list at least one pixel high. A client area 40 pixels tall would otherwise
    // give a bottom of 40 above the top of 59.
    if (!list || !list->Create(*this, {0, top, c.right, std::max(c.bottom, top + 1)}, ListId(), true))
        return false;
    list->Show(kSwShow);
    return true;
}

void CLocalBaseWnd::OnDestroy()
{
    KillTimer(kToolbarTimer);
}

void CLocalBaseWnd::Layout()
{
    Rect c = ClientRect();
    if (m_pathBar.IsWindow())
        m_pathBar.Move({0, 0, c.right, kPathBarHeight});
    if (m_band && m_band->IsWindow())
        m_band->Move({0, kPathBarHeight, c.right, kPathBarHeight + kBandHeight});
    // Unlike CreateList, the list may be given zero height here when the client area is no taller
    // than the bars.
    if (CListCtrlBase* list = List(); list && list->IsWindow())
        list->Move(
            {0, kPathBarHeight + kBandHeight, c.right, std::max(c.bottom, kPathBarHeight + kBandHeight)});
}

void CLocalBaseWnd::OnSize(int, int, int)
{
    Layout();
}

bool CLocalBaseWnd::OnEraseBkgnd(gfx::Canvas& canvas)
{
    canvas.FillRect(ClientRect(), gfx::Rgb(0xFF, 0xFF, 0xFF));
    return true;
}

void CLocalBaseWnd::OnTimer(uintptr_t id)
{
    // The timer keeps running while the pane is hidden; hidden panes skip the refresh.
    if (id == kToolbarTimer && IsVisible())
        RefreshToolbarStates();
}

void CLocalBaseWnd::SetTypeFilter(std::u16string_view types)
{
    if (CListCtrlBase* list = List())
        list->SetTypeFilter(types);
}

void CLocalBaseWnd::Reload()
{
    if (CListCtrlBase* list = List())
        list->Reload();
    RefreshToolbarStates();
}

void CLocalBaseWnd::StopWork()
{
    // After this, toolbar states change only through the refresh that follows each operation.
    KillTimer(kToolbarTimer);
    if (CListCtrlBase* list = List())
        list->StopLoading();
}

void CLocalBaseWnd::ShowMessage(const std::u16string& text)
{
    AppMessageBox(kMbOk | kMbIconInfo, u"%s", text.c_str());
}

// --- Notifications -----------------------------------------------------------------------------

bool CLocalBaseWnd::OnNotify(WParam, NotifyHeader& header, LResult& result)
{
    result = 0;
    CListCtrlBase* list = List();
    // Every notification from the path bar is consumed, including codes other than a click.
    if (header.hwndFrom == m_pathBar.Handle()) {
        if (header.code == kNmClick) {
            auto& nm = reinterpret_cast<PJ_PATH_NOTIFY&>(header);
            if (nm.node) {
                PJ_PATH_NODE node = *nm.node; // the bar is rebuilt by the navigation
                OnPathClick(node);
                RefreshToolbarStates();
            }
        }
        return true;
    }
    if (list && header.hwndFrom == list->Handle()) {
        if (header.code == kNmRClick) {
            ShowContextMenu(CursorPos());
        } else if (header.code == kNmDblClk) {
            auto& nm = reinterpret_cast<ListViewNotify&>(header);
            // The double-clicked index is range-checked because it can be -1 when empty space is
            // clicked.
            if (nm.item >= 0 && nm.item < list->GetItemCount())
                OpenRow(nm.item);
            RefreshToolbarStates();
        }
        return true;
    }
    // Only the disk panes' location record is accepted, matched by both the notification type and
    // the sender id.
    if (auto* nm = NotificationAs<LOCAL_LOCATION_NOTIFY>(header);
        nm && header.idFrom == uintptr_t(LOCAL_LOCATION_NOTIFY::kSenderId)) {
        if (nm->location)
            OpenLocation(*nm->location);
        return true;
    }
    if (m_band) {
        ZBToolBar* caseBar = m_band->CaseBar();
        ZBToolBar* fileBar = m_band->FileBar();
        CLocalFileOprWnd* link = m_band->LinkBar();
        // A barId of 0 means the sender is none of the band's toolbars, so the notification falls
        // through and false is returned.
        int barId = 0;
        if (caseBar && header.hwndFrom == caseBar->Handle())
            barId = kIdCaseToolbar;
        else if (fileBar && header.hwndFrom == fileBar->Handle())
            barId = kIdFileToolbar;
        else if (link && header.hwndFrom == link->Bar().Handle())
            barId = kIdLinkToolbar;
        if (barId) {
            OnToolbar(barId, int(header.code));
            RefreshToolbarStates();
            return true;
        }
    }
    return false;
}

void CLocalBaseWnd::OnToolbar(int barId, int code)
{
    // The bar must be checked before the code because kAnchorTop and kAnchorAdd share the value 9.
    if (barId == kIdCaseToolbar) {
        switch (code) {
        case kAnchorCreate:
            NewEntry();
            break;
        case kAnchorDelete:
            DeleteSelection();
            break;
        case kAnchorTop:
            SetOnTop(true);
            break;
        case kAnchorUntop:
            SetOnTop(false);
            break;
        default:
            break;
        }
    } else if (barId == kIdFileToolbar) {
        switch (code) {
        case kAnchorCreate:
            NewFolder();
            break;
        case kAnchorDelete:
            DeleteSelection();
            break;
        case kAnchorAdd:
            AddFiles();
            break;
        default:
            break;
        }
    } else if (barId == kIdLinkToolbar) {
        OnLinkToolbar(code);
    }
}

void CLocalBaseWnd::ForwardDoubleClick(NotifyHeader& header)
{
    // Sent synchronously, so the parent handles the double-click before OpenFileRow returns and
    // while `header` is still alive.
    if (Window* p = Parent())
        p->Send(kWmNotify, WParam(header.idFrom), LParam(&header));
}

bool CLocalBaseWnd::OnMessage(uint32_t message, WParam wp, LParam lp, LResult& result)
{
    switch (message) {
    case ListRenameDoneMsg::kMessage:
        if (LIST_RENAME* rename = ListRenameDoneMsg::Unpack(wp, lp).rename)
            OnRenameDone(*rename);
        RefreshToolbarStates();
        result = 0;
        return true;
    case ListFilesDroppedMsg::kMessage: {
        // The files are valid during this call only, and the drag loop is
        // still running: the drop is carried out once it has ended.
        CListCtrlBase* list = List();
        const auto* files = ListFilesDroppedMsg::Unpack(wp, lp).files;
        if (files && list) {
            PendingDrop drop;
            drop.files = *files;
            // The Ctrl state and target row are read now, because the list's last-drop values can
            // change before the posted message arrives.
            drop.ctrl = (list->LastDropKeyState() & kMkControl) != 0;
            drop.row = list->LastDropRow();
            m_pendingDrops.push_back(std::move(drop));
            PostRecord(*this, LocalRunDropMsg{});
        }
        result = 0;
        return true;
    }
    case LocalRunDropMsg::kMessage: {
        // Drops are handled first in, first out, one per posted message. An empty queue still
        // consumes the message.
        if (m_pendingDrops.empty())
            return true;
        PendingDrop drop = std::move(m_pendingDrops.front());
        m_pendingDrops.erase(m_pendingDrops.begin());
        HandleFiles(drop.files, false, drop.ctrl, drop.row);
        result = 0;
        return true;
    }
    case ListPasteMsg::kMessage:
        Paste();
        result = 0;
        return true;
    case ListFocusChangedMsg::kMessage:
        result = 0; // the toolbar follows the timer
        return true;
    case SearchChangedMsg::kMessage: {
        // Statics give stable empty values when the message carries no tags or no text.
        static const std::vector<PJ_SEARCH_SETTING> kNone;
        static const std::u16string kEmpty;
        const auto m = SearchChangedMsg::Unpack(wp, lp);
        result = OnSearchChanged(m.tags ? *m.tags : kNone, m.text ? *m.text : kEmpty);
        RefreshToolbarStates();
        return true;
    }
    case SearchResetMsg::kMessage:
        OnSearchReset();
        RefreshToolbarStates();
        result = 0;
        return true;
    default:
        return false;
    }
}

bool CLocalBaseWnd::OnCommand(WParam wp, LParam lp)
{
    if (lp != 0)
        return false; // a control's notification, not a menu command
    // The low word of the parameter carries the menu command id.
    OnMenuCommand(LoWord(wp));
    RefreshToolbarStates();
    return true;
}

bool CLocalBaseWnd::OnCopyData(Window*, const CopyData& data)
{
    // Empty data is refused. The bytes are handed on as narrow (ANSI) XML text and are not
    // null-terminated.
    if (!data.bytes || data.size == 0)
        return false;
    return TakeMarkedPicture(std::string_view(static_cast<const char*>(data.bytes), data.size));
}

// --- Keys ----------------------------------------------------------------------------------------

bool CLocalBaseWnd::PreTranslateMessage(Msg& msg)
{
    if (msg.message != kWmKeyDown)
        return false;
    CListCtrlBase* list = List();
    // While a label edit is open, Backspace, Enter and Delete must reach the edit box instead of
    // navigating or deleting.
    if (!list || list->IsEditing())
        return false;
    // Keys typed into the search box stay there.
    if (msg.hwnd != list->Handle() && msg.hwnd != Handle())
        return false;
    return HandleKey(uint32_t(msg.wParam));
}

bool CLocalBaseWnd::HandleKey(uint32_t vk)
{
    // Other keys return false so normal translation and dispatch go on.
    switch (vk) {
    case kVkBack:
        GoUp();
        break;
    case kVkReturn:
        OpenSelection();
        break;
    case kVkDelete:
        DeleteSelection();
        break;
    default:
        return false;
    }
    RefreshToolbarStates();
    return true;
}

// --- Operations shared by the panes ---------------------------------------------------------------

void CLocalBaseWnd::BeginNavigation()
{
    if (CListCtrlBase* list = List())
        list->EndEditing(true);
    // SearchBox dereferences m_band, so the reset is skipped when the band was never created.
    if (m_band)
        SearchBox().Reset();
}

void CLocalBaseWnd::OpenFileRow(int row, const std::u16string& path)
{
    CListCtrlBase* list = List();
    if (!list)
        return;
    if (path.empty() || !fs::Exists(path)) {
        ShowMessage(u"源文件不存在！");
        return;
    }
    // In the Open dialog's mode, a synthetic list double-click carrying the list's handle, id and
    // row goes to the parent instead of opening the file.
    if (OpenMode()) {
        ListViewNotify nm;
        nm.hdr = {list->Handle(), uintptr_t(list->Id()), kNmDblClk};
        nm.item = row;
        ForwardDoubleClick(nm.hdr);
        return;
    }
    shell::OpenWithDesktop(path);
}

void CLocalBaseWnd::AddPickedFiles(LOCAL_COPY_TASK task)
{
    FileDialogOptions options;
    options.multiSelect = true;
    options.mustExist = true;
    // A cancelled dialog or an empty pick returns without running any task.
    auto files = ShowFileOpenDialog(this, options);
    if (!files || files->empty())
        return;
    // `task` is a copy, so the caller's code and target stay as set, and only its paths are
    // replaced by the picked files.
    task.paths = *files;
    RunTask(task);
}

void CLocalBaseWnd::EnableAnchor(ZBToolBar* bar, int anchor, bool enabled)
{
    if (!bar)
        return;
    bool now = (bar->AnchorState(anchor) & kZBAnchorEnabled) != 0;
    // The state is changed only when it differs. The add and remove masks either set or clear
    // kZBAnchorEnabled.
    if (now != enabled)
        bar->ModifyAnchorState(anchor, enabled ? uint32_t(kZBAnchorEnabled) : 0u,
                               enabled ? 0u : uint32_t(kZBAnchorEnabled));
}

void CLocalBaseWnd::OpenSelection()
{
    CListCtrlBase* list = List();
    if (!list)
        return;
    int row = list->GetFocusedItem();
    // A focused row that is not selected is ignored in favour of the first selected row. With no
    // selection nothing opens.
    if (row < 0 || !(list->GetItemState(row) & kPJStateSelected)) {
        auto sel = list->GetSelectedItems();
        row = sel.empty() ? -1 : sel.front();
    }
    if (row >= 0)
        OpenRow(row);
}

void CLocalBaseWnd::RenameFirstSelected()
{
    CListCtrlBase* list = List();
    if (!list)
        return;
    auto sel = list->GetSelectedItems();
    if (!sel.empty())
        list->BeginEdit(sel.front(), 0, true);
}

void CLocalBaseWnd::CopySelection()
{
    if (CListCtrlBase* list = List())
        list->CopyToClipboard();
}

void CLocalBaseWnd::Paste()
{
    std::optional<std::string> block;
    // The clipboard is closed before parsing, so it is held only while the file-drop block is
    // copied out.
    if (Clipboard::Open(Handle())) {
        block = Clipboard::GetData(kCfHDrop);
        Clipboard::Close();
    }
    if (!block)
        return;
    auto files = ParseFileList(*block);
    if (!files || files->empty())
        return;
    // A paste has no drop row and never counts Ctrl, so DropCode takes move or copy from the
    // source list's clipboard mode.
    HandleFiles(*files, true, false, -1);
}

std::vector<LOCAL_WND_ENTRY> CLocalBaseWnd::SelectedEntries() const
{
    std::vector<LOCAL_WND_ENTRY> out;
    const CListCtrlBase* list = List();
    if (!list)
        return out;
    // Rows for which EntryOfRow fails are left out, so the result can be shorter than the
    // selection.
    for (int row : list->GetSelectedItemsInSelectionOrder())
        if (LOCAL_WND_ENTRY e; EntryOfRow(row, e))
            out.push_back(std::move(e));
    return out;
}

void CLocalBaseWnd::StartToolOnSelection(ListTool tool)
{
    CListCtrlBase* list = List();
    if (!list)
        return;
    // The first selected row of the tool's kind, in row order.
    for (int row : list->GetSelectedItems()) {
        LOCAL_WND_ENTRY e;
        if (!EntryOfRow(row, e))
            continue;
        // The picture-marking tool looks for picture rows; every other tool looks for video rows.
        // Only the first matching row starts a tool.
        if (tool == kToolPicMark ? e.kind == kKindPicture : e.kind == kKindVideo) {
            list->StartTool(tool, row);
            return;
        }
    }
}

bool CLocalBaseWnd::OwnsFiles(const std::vector<std::u16string>& files) const
{
    const CListCtrlBase* list = List();
    if (!list || files.empty())
        return false;
    const auto& mine = list->CollectedPaths();
    // Sizes are compared first as a quick rejection. The multisets then compare the paths
    // case-insensitively, duplicates included. For example, {A.jpg, b.JPG} matches {a.jpg, B.jpg}.
    if (mine.size() != files.size())
        return false;
    std::multiset<std::u16string> a, b;
    for (auto& f : mine)
        a.insert(ToLower(f));
    for (auto& f : files)
        b.insert(ToLower(f));
    return a == b;
}

int CLocalBaseWnd::DropCode(const CLocalBaseWnd* source, bool paste, bool ctrl) const
{
    LOCAL_DROP_SOURCE kind = source ? source->DropSourceKind() : kDropFromOutside;
    bool move = false;
    if (source) {
        const CListCtrlBase* list = source->List();
        // A paste moves only when the source list's clipboard mode is 0. A drag moves unless Ctrl
        // was held. Files from outside are never moved.
        move = paste ? (list && list->ClipboardMode() == 0) : !ctrl;
    }
    // Any pane other than the case list counts as a disk-folder target. For example, case rows
    // dragged into a disk pane without Ctrl give kTaskAddNodesToFolder + kTaskMoveOffset.
    return TaskCodeFor(kind, DropSourceKind() != kDropFromCaseList, move);
}

void CLocalBaseWnd::HandleFiles(const std::vector<std::u16string>& files, bool paste, bool ctrl, int dropRow)
{
    if (files.empty())
        return;
    // Which pane's rows are these? The library window asks its panes in
    // order; a pane on its own answers for itself.
    CLocalBaseWnd* source = nullptr;
    // The library window is asked first, and the pane checks its own collected rows only when no
    // pane answers.
    if (Window* p = Parent())
        source = SendRecord(*p, LocalFindSourceMsg{&files});
    if (!source && OwnsFiles(files))
        source = this;
    // Rows dropped onto one of themselves stay where they are.
    if (!paste && source == this && dropRow >= 0 && List() &&
        (List()->GetItemState(dropRow) & kPJStateSelected))
        return;
    LOCAL_COPY_TASK task;
    task.code = DropCode(source, paste, ctrl);
    // A known source supplies its own nodes, entries or paths. `files` is used only for outside
    // files.
    if (source)
        source->FillOwnSources(task);
    else
        task.paths = files;
    if (task.paths.empty() && task.nodes.empty() && task.entries.empty())
        return;
    // FillTaskTarget shows its own message when it refuses, so this returns silently.
    if (!FillTaskTarget(task))
        return;
    RunTask(task);
}

int CLocalBaseWnd::RunTask(const LOCAL_COPY_TASK& task)
{
    int rc = RunLocalTask(this, task);
    // The list reloads whatever the engine returned, so partial work is shown as well.
    Reload();
    return rc;
}

// --- Context menu --------------------------------------------------------------------------------

namespace {

// Separators left at the ends or doubled by the removals go too.
void TidySeparators(Menu& menu)
{
    // Each removal shifts the indices, so the scan restarts after it and stops only after a pass
    // removes nothing. For example, [sep, A, sep, sep, B, sep] passes through [A, sep, sep, B,
    // sep] and [A, sep, B, sep] to [A, sep, B].
    bool changed = true;
    while (changed) {
        changed = false;
        for (int i = 0; i < menu.Count(); ++i) {
            const MenuItem* item = menu.ItemAt(i);
            if (!item->IsSeparator())
                continue;
            bool edge = i == 0 || i == menu.Count() - 1;
            bool doubled = i + 1 < menu.Count() && menu.ItemAt(i + 1)->IsSeparator();
            if (edge || doubled) {
                menu.Remove(uint32_t(i), kMfByPosition);
                changed = true;
                break;
            }
        }
    }
}

} // namespace

std::optional<Menu> CLocalBaseWnd::BuildContextMenu()
{
    if (!WantsMenu())
        return std::nullopt;
    auto resource = LoadMenuResource(VEL_RES_THIS_MODULE(), kMenuResource);
    if (!resource)
        return std::nullopt;
    LOCAL_SEL_COUNTS c = CountSelection();
    // The case menu is used when any case is selected. With nothing selected, the pane chooses
    // through CasesMenuWhenEmpty.
    bool cases = c.Cases() > 0 || (c.Total() == 0 && CasesMenuWhenEmpty());
    const char16_t* title = cases ? kCaseMenuTitle : kFileMenuTitle;
    Menu popup;
    bool found = false;
    // The loop does not break, so if several submenus carry the title, the last one is used.
    for (int i = 0; i < resource->Count(); ++i)
        if (resource->ItemAt(i)->text == title && resource->SubMenu(i)) {
            popup = *resource->SubMenu(i);
            found = true;
        }
    if (!found)
        return std::nullopt;
    if (cases) {
        // New and delete never appear in the case popup, whatever the selection.
        popup.Remove(kCmdCaseDelete);
        popup.Remove(kCmdCaseNew);
        if (c.Total() == 0) {
            for (uint32_t id : {kCmdCaseOpen, kCmdCaseRename, kCmdTop, kCmdUntop})
                popup.Enable(id, kMfGrayed);
            popup.Remove(kCmdWorkSet);
            popup.Remove(kCmdWorkCancel);
        } else {
            if (c.Cases() == 1) {
                // The command for the state the case already has is grayed: a work case grays
                // "set", any other case grays "cancel".
                popup.Enable(c.singleIsWorkCase ? kCmdWorkSet : kCmdWorkCancel, kMfGrayed);
            } else if (c.Cases() > 1) {
                popup.Remove(kCmdWorkSet);
                popup.Remove(kCmdWorkCancel);
            }
            // Top is grayed when no normal case is selected, and Untop when no case on top is
            // selected; a mixed selection keeps both enabled.
            if (c.casesNormal == 0)
                popup.Enable(kCmdTop, kMfGrayed);
            if (c.casesOnTop == 0)
                popup.Enable(kCmdUntop, kMfGrayed);
        }
    } else {
        for (uint32_t id : {kCmdNewFolder, kCmdFileDelete, kCmdAdd, kCmdPlay, kCmdEdit, kCmdConvert,
                            kCmdSizeMeasure, kCmdPicMark})
            popup.Remove(id);
        if (c.Total() == 0)
            for (uint32_t id : {kCmdFileOpen, kCmdFileRename, kCmdCopy})
                popup.Enable(id, kMfGrayed);
    }
    // AdjustMenu runs before the separators are tidied, so its removals are tidied too.
    AdjustMenu(popup, cases, c);
    TidySeparators(popup);
    return popup;
}

void CLocalBaseWnd::ShowContextMenu(Point screen)
{
    m_lastMenu = BuildContextMenu();
    if (!m_lastMenu)
        return;
    // m_lastMenu keeps the built popup for LastMenu(); a copy is tracked.
    Menu shown = *m_lastMenu;
    // The choice comes back as WM_COMMAND to this pane.
    TrackPopupMenu(shown, kTpmLeftAlign | kTpmRightButton, screen, this);
}

void CLocalBaseWnd::OnMenuCommand(uint32_t id)
{
    switch (id) {
    case kCmdCaseOpen:
    case kCmdFileOpen:
        OpenSelection();
        break;
    case kCmdCaseNew:
        NewEntry();
        break;
    case kCmdCaseRename:
    case kCmdFileRename:
        RenameFirstSelected();
        break;
    case kCmdRefresh:
        Reload();
        break;
    case kCmdCaseDelete:
    case kCmdFileDelete:
        DeleteSelection();
        break;
    case kCmdTop:
        SetOnTop(true);
        break;
    case kCmdUntop:
        SetOnTop(false);
        break;
    case kCmdWorkSet:
        SetWorkCase(true);
        break;
    case kCmdWorkCancel:
        SetWorkCase(false);
        break;
    case kCmdNewFolder:
        NewFolder();
        break;
    case kCmdAdd:
        AddFiles();
        break;
    case kCmdCopy:
        CopySelection();
        break;
    case kCmdPaste:
        Paste();
        break;
    case kCmdPlay:
        StartToolOnSelection(kToolPlayer);
        break;
    case kCmdEdit:
        StartToolOnSelection(kToolEditor);
        break;
    case kCmdConvert:
        StartToolOnSelection(kToolConverter);
        break;
    case kCmdSizeMeasure:
        StartToolOnSelection(kToolSize);
        break;
    case kCmdPicMark:
        StartToolOnSelection(kToolPicMark);
        break;
    // Ids not listed here, including commands the menu never offers, are ignored.
    default:
        break;
    }
}

// --- The marked picture ---------------------------------------------------------------------------

namespace {

const ZBXMLElement* FindElement(const ZBXMLElement* e, std::u16string_view name)
{
    // The search is depth first and includes `e` itself. Names match case-insensitively, and the
    // first match in document order is returned.
    if (!e)
        return nullptr;
    if (EqualsIgnoreCase(e->GetName(), name))
        return e;
    for (const ZBXMLElement* child : e->GetChildren())
        if (const ZBXMLElement* found = FindElement(child, name))
            return found;
    return nullptr;
}

} // namespace

bool CLocalBaseWnd::TakeMarkedPicture(std::string_view xmlAnsi)
{
    auto doc = ZBXMLElement::ParseBuffer(xmlAnsi.data(), xmlAnsi.size());
    if (!doc)
        return false;
    const ZBXMLElement* srcElement = FindElement(doc.get(), u"SrcFile");
    const ZBXMLElement* retElement = FindElement(doc.get(), u"Ret");
    if (!srcElement || !retElement)
        return false;
    // Quotes are stripped from the source path.
    std::u16string src = ReplaceAll(Trim(srcElement->GetText()), u"\"", u"");
    std::u16string retText = Trim(retElement->GetText());
    // Only a non-empty Ret that parses to 0 is accepted.
    if (retText.empty() || ParseInt(retText) != 0)
        return false;
    std::u16string normalised = ReplaceAll(src, u"/", u"\\");
    // The check uses the normalised, lower-cased path, so both slash styles and any letter case
    // match. The copy below still uses `src`.
    if (ToLower(normalised).find(ToLower(std::u16string_view(u"\\PicNoteTool\\MergeImage\\"))) ==
        std::u16string::npos)
        return false;
    if (!fs::Exists(src) || fs::IsDirectory(src))
        return false;
    std::u16string dir = ShownDirectory();
    if (dir.empty())
        return false;
    std::u16string name = fs::LastComponent(src);
    std::u16string target = fs::Join(dir, name);
    // The picture keeps its file name in the shown directory. If this copy fails, nothing is
    // recorded and the list is not reloaded.
    if (!fs::CopyFile(src, target, false))
        return false;
    // The mark file beside the picture travels with it.
    std::u16string ext = fs::Extension(src);
    // Both stems are their paths minus the text fs::Extension returned. If that is ".jpg" for
    // a.jpg, the mark file is copied from a.xml to a.xml in the target directory.
    std::u16string srcStem = src.substr(0, src.size() - ext.size());
    std::u16string targetStem = target.substr(0, target.size() - ext.size());
    if (fs::Exists(srcStem + u".xml"))
        fs::CopyFile(srcStem + u".xml", targetStem + u".xml", false);
    RecordTakenFile(target);
    Reload();
    return true;
}

} // namespace vel::evd
