/*
 * Implements the file list behind the browser's lists: an in-place rename editor, tool buttons
 * that start helper programs on a row's file, clipboard and drag support, hover previews, and its
 * own row order and painting. A loader thread and a detail thread each sleep on a ListSemaphore
 * and run LoaderThreadBody or DetailThreadBody. They hand results back only by posting
 * ListItemLoadedMsg and ListItemInfoMsg to the window, and OnMessage takes ownership of what those
 * messages carry. A generation counter lets OnMessage discard records of an earlier load. Renames
 * run from a slow second click or F2 through BeginEdit, DeferredBeginEdit and the CXEditEx editor,
 * whose commit and cancel come back as posted messages and end in ListRenameDoneMsg to the parent.
 * StopThreads must run before the rows are freed, and BeforeDestroy keeps that order.
 */
#include "CListCtrlBase.h"

#include "CListCtrlRun.h"
#include "evidence/core/EvdMessageBox.h"
#include "evidence/core/EvdThumbnail.h"
#include "evidence/skin/ZBSkinTypes.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/Clock.h"
#include "platform/gui/CopyData.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/Input.h"
#include "platform/gui/MessageLoop.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Process.h"
#include "platform/shell/Shell.h"

#include <algorithm>
#include <cstdlib>

namespace vel::evd {

using namespace gui;

namespace {

// glibc holds small freed blocks in quick lists of the arena they came
// from and merges all of them at that arena's next request for a larger
// block; one such request, made here, does the merge now.
void MergeThreadFreedBlocks()
{
    // The block is only requested and returned. 4096 bytes lies above the small-block sizes the
    // quick lists hold, so the request takes the allocator path that merges them.
    void* block = std::malloc(4096);
    asm volatile("" : : "r"(block) : "memory"); // the pair must not be optimised away
    std::free(block);
}

// Every column uses this format: vertically centred, a single line, cut with an ellipsis when the
// text is too long.
constexpr uint32_t kCellFormat =
    gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextWordEllipsis | gfx::kTextEndEllipsis;
// Delay between a second slow click on a cell and the rename, so the second click of a
// double-click can still cancel it in OnLButtonDblClk.
constexpr uint32_t kRenameWaitMs = 200;
// Height of the in-place editor, which EditRect centres on the row's middle; with the 60-pixel
// rows this leaves 17 pixels above and 17 below.
constexpr int kEditHeight = 26;
// OnTimer passes every id except these two to the base list, so both must differ from each other
// and from the base's own timer ids.
constexpr uintptr_t kRenameTimer = 0x3A1;
constexpr uintptr_t kPreviewTimer = 100;
// How long the pointer must rest on a row's picture before the large preview appears.
constexpr uint32_t kPreviewRestMs = 400;

// Each tool's executable path relative to the install folder, and the message shown when that file
// is missing.
struct ToolInfo
{
    const char16_t* relative;
    const char16_t* missing;
};

// In the order the buttons are laid out and tested.
constexpr ToolInfo kTools[kToolCount] = {
    {u"VelVideoPlayer.exe", u"未安装视频播放工具！"}, {u"VelVideoConverter.exe", u"未安装视频转码工具！"},
    {u"VelVideoEditor.exe", u"未安装视频编辑工具！"}, {u"VelSpeedMeasure.exe", u"未安装速度测量工具！"},
    {u"VelSizeMeasure.exe", u"未安装尺寸测量工具！"}, {u"PicNote\\PicNote.exe", u"未安装图片标注工具！"},
};

// Deleter handed to SetCellData together with each picture; the pointer is cast back to its type
// first so the right destructor runs.
void FreePictureData(void* p)
{
    delete static_cast<LIST_ROW_PICTURE*>(p);
}

// Gives the path of the marking file kept beside a picture. Everything from the extension onward
// is replaced by .xml, and a path with no extension just gets .xml appended. A path already ending
// in .xml, in any letter case, comes back unchanged.
std::u16string MarkFileOf(std::u16string_view picture)
{
    std::u16string p(picture);
    if (EndsWithIgnoreCase(p, u".xml"))
        return p;
    std::u16string ext = fs::Extension(p);
    return p.substr(0, p.size() - ext.size()) + u".xml";
}

} // namespace

// --- Editor ---------------------------------------------------------------------------------

void CXEditEx::OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags)
{
    // The parent is the list. Enter and Escape are posted rather than sent, so the list handles
    // them after this key handler has returned and may then destroy the editor safely.
    Window* list = Parent();
    if (vk == kVkReturn && list) {
        PostRecord(*list, EditCommitMsg{Handle(), kId});
        return;
    }
    if (vk == kVkEscape && list) {
        PostRecord(*list, EditCancelMsg{Handle(), kId});
        return;
    }
    // With Control held, the four editing shortcuts are done here instead of in the base editor;
    // any other key falls through to it.
    if (IsKeyDown(kVkControl)) {
        switch (vk) {
        case 'A':
            SelectAll();
            return;
        case 'C':
            Copy();
            return;
        case 'V':
            Paste();
            return;
        case 'X':
            Cut();
            return;
        default:
            break;
        }
    }
    Edit::OnKeyDown(vk, repeat, flags);
}

void CXEditEx::OnChar(char16_t ch, uint32_t repeat, uint32_t flags)
{
    if (ch == u'\r' || ch == 0x1B || ch < 0x20)
        return; // Enter, Escape and the control shortcuts were handled as keys
    Edit::OnChar(ch, repeat, flags);
}

void CXEditEx::OnKillFocus(Window* next)
{
    // A commit posted while the editor is being destroyed does no harm, because CommitEdit returns
    // at once when no editor is showing.
    Edit::OnKillFocus(next);
    // A click outside the editor commits what was typed.
    if (Window* list = Parent(); list && IsWindow())
        PostRecord(*list, EditCommitMsg{Handle(), kId});
}

uint32_t CXEditEx::OnGetDlgCode()
{
    // Asks for every key, so Enter and Escape reach OnKeyDown instead of being taken by dialog
    // navigation.
    return Edit::OnGetDlgCode() | kDlgcWantAllKeys;
}

// --- Semaphore --------------------------------------------------------------------------------

void ListSemaphore::Release()
{
    {
        std::lock_guard<std::mutex> g(m_mu);
        // A single flag, not a count: several Release calls before one Wait wake it only once.
        m_count = true;
    }
    m_cv.notify_one();
}

bool ListSemaphore::Wait(uint32_t ms)
{
    std::unique_lock<std::mutex> g(m_mu);
    // Returns false on timeout and leaves the flag as it is. On success it clears the flag, so the
    // next Wait blocks again.
    if (!m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_count; }))
        return false;
    m_count = false;
    return true;
}

// --- Creation ------------------------------------------------------------------------------

CListCtrlBase::CListCtrlBase()
{
    // Appearance defaults; Create sets the row height again.
    SetHeaderHeight(22);
    SetDefaultRowHeight(60);
    SetGridLines(false, true, true);
    Colors().selectedFill = gfx::Rgb(0xFF, 0xF5, 0xD9);
}

CListCtrlBase::~CListCtrlBase()
{
    // Joins both threads so that neither keeps running against a destroyed list.
    StopThreads();
}

bool CListCtrlBase::Create(Window& parent, const Rect& rect, int id, bool dropTarget)
{
    SetDefaultRowHeight(60);
    // Every image is looked up before the window exists. If any one is missing, Create fails and
    // no window is made.
    if (!FindSkinImages({u"img_list_case",
                         u"img_list_folder",
                         u"img_list_video",
                         u"img_list_pic",
                         u"img_list_doc",
                         u"img_list_case_top",
                         u"img_list_other",
                         u"img_list_videoplayer_high",
                         u"img_list_videoconverter_high",
                         u"img_list_videoeditor_high",
                         u"img_list_speedmeasure",
                         u"img_list_sizemeasure_high",
                         u"img_list_picmark_high",
                         u"img_list_default",
                         u"img_list_nas_public",
                         u"img_list_nas_public_ok",
                         u"img_list_nas_person",
                         u"img_list_nas_person_ok",
                         u"img_list_nas_err",
                         u"img_sync_not",
                         u"img_sync_ing",
                         u"img_sync_ok",
                         u"img_sync_err"},
                        m_images))
        return false;
    if (!CPJListCtrl::Create(parent, rect, id, dropTarget))
        return false;
    SetFont(NormalFont(), false);
    // The four columns line up by index with the sort fields NAME, EVDFILETYPE, FILESIZE and
    // MODIFYTIME in SetSortState, and with the cases in CompareOrderKeys.
    InsertColumn(0, u"名称", kCellFormat, 140, 212);
    InsertColumn(1, u"类型", kCellFormat, 40, 60);
    InsertColumn(2, u"大小", kCellFormat, 40, 100);
    InsertColumn(3, u"修改时间", kCellFormat, 40, 170);
    return true;
}

LResult CListCtrlBase::NotifyParentMessage(uint32_t message, WParam wParam, LParam lParam)
{
    Window* parent = Parent();
    // Returns 0 without sending when there is no parent or the parent is hidden, so a hidden
    // parent never receives the list's notifications.
    if (!parent || !parent->IsVisible())
        return 0;
    return parent->Send(message, wParam, lParam);
}

// --- Type filter ------------------------------------------------------------------------------

void CListCtrlBase::SetTypeFilter(std::u16string_view types)
{
    std::u16string t(types);
    // Ensures the list ends in ';' so every entry, the last one too, can be found as extension
    // plus ';'. For example, "*.MP4;*.jpg" becomes "*.mp4;*.jpg;". Any "*.*" entry clears the
    // filter entirely.
    if (!t.empty() && t.back() != u';')
        t += u';';
    m_typeFilter = t.find(u"*.*") != std::u16string::npos ? std::u16string() : ToLower(t);
    Reload();
}

bool CListCtrlBase::PassesTypeFilter(int32_t kind, std::u16string_view path) const
{
    // Only rows of kind 2, 4 or 8 are filtered. Every other kind always passes, and so does every
    // row while the filter is empty.
    if (m_typeFilter.empty() || (kind != 2 && kind != 4 && kind != 8))
        return true;
    std::u16string ext = ToLower(fs::Extension(path));
    // A file with no extension never matches a non-empty filter.
    if (ext.empty())
        return false;
    return m_typeFilter.find(ext + u";") != std::u16string::npos;
}

// --- Tools ------------------------------------------------------------------------------------

std::u16string CListCtrlBase::ToolPath(ListTool tool)
{
    // Tools are looked for beside this program unless a machine-wide registry value InstallPath
    // names a non-empty folder, which then takes precedence.
    std::u16string folder = shell::ExecutableDirectory();
    registry::Key key;
    if (key.Open(registry::Hive::LocalMachine, u"SOFTWARE\\Velmora\\VelMediaKit") == 0) {
        registry::Value v;
        if (key.QueryValue(u"InstallPath", v) == 0 && !v.Text().empty())
            folder = v.Text();
    }
    return Format16(u"%s\\%s", folder.c_str(), kTools[tool].relative);
}

std::u16string CListCtrlBase::ToolCommandLine(ListTool tool, std::u16string_view file, uint64_t answerWindow)
{
    std::u16string f(file);
    std::u16string args;
    // Each tool gets its own argument form; a tool not listed here gets only its quoted program
    // path.
    switch (tool) {
    case kToolPlayer:
        args = Format16(u"\"%s\"", f.c_str());
        break;
    case kToolEditor:
        args = Format16(u"-a:\"%s\"", f.c_str());
        break;
    case kToolConverter:
    case kToolSpeed:
    case kToolSize:
        args = Format16(u"\"%s\" -a", f.c_str());
        break;
    // The marking tool receives the answer window value in hex after -h. It gets the .xml path
    // after -dx, and also after -sx when that file already exists.
    case kToolPicMark: {
        std::u16string mark = MarkFileOf(f);
        std::u16string handle = Format16(u"0x%I64x", int64_t(answerWindow));
        if (fs::Exists(mark))
            args = Format16(u"-T -sf \"%s\" -sx \"%s\" -dx \"%s\" -h %s", f.c_str(), mark.c_str(),
                            mark.c_str(), handle.c_str());
        else
            args = Format16(u"-T -sf \"%s\" -dx \"%s\"  -h %s", f.c_str(), mark.c_str(), handle.c_str());
        break;
    }
    default:
        break;
    }
    return u"\"" + ToolPath(tool) + u"\" " + args;
}

uint32_t CListCtrlBase::StartTool(ListTool tool, int row)
{
    // Returns 2 after an error box when either the row's file or the tool's program is missing.
    // Otherwise it returns StartProgram's result.
    std::u16string file = RowPath(row);
    if (file.empty() || !fs::Exists(file)) {
        AppMessageBox(kMbOk | kMbIconError | kMbTopMost, u"%s", u"文件已被删除！");
        return 2;
    }
    if (!fs::Exists(ToolPath(tool))) {
        AppMessageBox(kMbOk | kMbIconError | kMbTopMost, u"%s", kTools[tool].missing);
        return 2;
    }
    uint64_t answer = 0;
    if (tool == kToolPicMark) {
        // The marking tool answers the window that shows the list.
        Window* owner = Parent() ? Parent() : this;
        answer = ProcessHandleOf(owner->Handle());
    }
    CursorRef previous;
    // Only the player shows the wait cursor while starting, and the previous cursor is restored
    // afterwards.
    if (tool == kToolPlayer)
        previous = SetCursor(Cursor::System(SystemCursor::kWait));
    uint32_t result = shell::StartProgram(ToolCommandLine(tool, file, answer));
    if (previous)
        SetCursor(previous);
    return result;
}

void CListCtrlBase::ClearToolButtonRects()
{
    // Empty rects contain no point, so OnLButtonUp and OnSetCursor find no button until the rects
    // are set again.
    for (auto& r : m_toolRects)
        r = {};
}

// --- Sorting --------------------------------------------------------------------------------

void CListCtrlBase::SetSortState(int col, bool ascending)
{
    // Field names indexed by column; any column outside 0..3 leaves the sort field empty.
    static const char16_t* const kFields[] = {u"NAME", u"EVDFILETYPE", u"FILESIZE", u"MODIFYTIME"};
    m_sortField = col >= 0 && col < 4 ? kFields[col] : u"";
    CPJListCtrl::SetSortState(col, ascending);
}

void CListCtrlBase::SortByColumn(int col)
{
    // An open rename is closed without commit before the rows move.
    EndEditing(true);
    CPJListCtrl::SortByColumn(col);
}

// --- Clipboard and drag ------------------------------------------------------------------------

uint32_t CListCtrlBase::DragFormat()
{
    // Registering the same name returns the same format each time, so this can be called as often
    // as needed.
    return Clipboard::RegisterFormat(kListDragFormatName);
}

bool CListCtrlBase::PutFilesOnClipboard()
{
    m_collected = CollectSelectedPaths();
    m_clipMode = 1;
    // If nothing is selected or the clipboard cannot be opened, this returns false and leaves the
    // clipboard untouched.
    if (m_collected.empty() || !Clipboard::Open(Handle()))
        return false;
    Clipboard::Empty();
    bool ok = Clipboard::SetData(kCfHDrop, PackFileList(m_collected));
    Clipboard::Close();
    return ok;
}

void CListCtrlBase::Copy()
{
    PutFilesOnClipboard();
}

void CListCtrlBase::Cut()
{
    // Copy leaves m_clipMode at 1. Cut changes it to 0, but only once the clipboard was actually
    // filled.
    if (PutFilesOnClipboard())
        m_clipMode = 0;
}

void CListCtrlBase::StopLoading()
{
    // The new generation marks records already posted by the loader as stale, and m_stopping makes
    // OnMessage drop even records of the current generation.
    NewGeneration();
    m_stopping = true;
}

void CListCtrlBase::Paste()
{
    NotifyParent(ListPasteMsg{Id()});
}

void CListCtrlBase::BeginDrag()
{
    m_collected = CollectSelectedPaths();
    m_clipMode = 1;
    if (m_collected.empty())
        return;
    auto data = std::make_shared<DataObject>();
    data->SetFiles(m_collected);
    // A one-byte payload in the private format, alongside the ordinary file list, marks the drag
    // as coming from one of these lists.
    data->Set(DragFormat(), std::string(1, '\1'));
    DoDragDrop(Handle(), std::move(data), kDropEffectCopy | kDropEffectMove);
}

void CListCtrlBase::OnFilesDropped(const std::vector<std::u16string>& files, Point)
{
    NotifyParent(ListFilesDroppedMsg{&files, Id()});
}

// --- Keys, clicks and rename ------------------------------------------------------------------

bool CListCtrlBase::FilterKeyDown(uint32_t vk)
{
    if (IsEditing())
        return false; // the editor has the keys
    // F5 reloads. F2 renames the focused row after the next paint, and counts as handled even when
    // no row is focused.
    if (vk == kVkF5) {
        Reload();
        return true;
    }
    if (vk == kVkF2) {
        int row = GetFocusedItem();
        if (row >= 0)
            BeginEdit(row, 0, true);
        return true;
    }
    return CPJListCtrl::FilterKeyDown(vk);
}

void CListCtrlBase::OnLButtonUp(uint32_t keys, Point pt)
{
    // The pressed row is read before the base handler runs, since that handler may change it.
    int pressed = PressedRow();
    CPJListCtrl::OnLButtonUp(keys, pt);
    // The button release that ends a double-click does nothing more.
    if (m_dblClickSeen) {
        m_dblClickSeen = false;
        return;
    }
    PJHitInfo hit = HitTest(pt);
    // A Shift click, a click off any row, or a release on a different row than the one pressed
    // resets slow-click tracking.
    if ((keys & kMkShift) || hit.row < 0 || hit.row != pressed) {
        m_lastClickRow = -1;
        return;
    }
    int focused = GetFocusedItem();
    // A click on a tool button starts that tool on the focused row, not on the hit row.
    for (int t = 0; t < kToolCount; ++t) {
        if (focused >= 0 && m_toolRects[t].Contains(pt.x, pt.y)) {
            StartTool(ListTool(t), focused);
            m_lastClickRow = -1;
            return;
        }
    }
    if (hit.row == m_lastClickRow && hit.col == m_lastClickCol) {
        // A second, slow click on the same cell renames it 200 ms later,
        // unless it turns out to be the first half of a double-click. A
        // timer waits instead of a nested loop, so nothing runs re-entered.
        m_lastClickRow = -1;
        m_renameRow = hit.row;
        m_renameCol = hit.col;
        SetTimer(kRenameTimer, kRenameWaitMs);
        return;
    }
    // A first click remembers its cell. For example, clicks on cell (3,0) then (3,0) arm a rename
    // of row 3's name, while (3,0) then (4,0) only moves the remembered cell.
    m_lastClickRow = hit.row;
    m_lastClickCol = hit.col;
}

void CListCtrlBase::OnMouseMove(uint32_t keys, Point pt)
{
    CPJListCtrl::OnMouseMove(keys, pt);
    int row = -1;
    PJHitInfo hit = HitTest(pt);
    // A row counts only if it has a preview, its picture has already been made, and the pointer is
    // on that picture's icon. Holding the left button never starts a preview.
    if (hit.row >= 0 && !(keys & kMkLButton) && RowHasPreview(hit.row)) {
        auto* picture = static_cast<const LIST_ROW_PICTURE*>(GetCellData(hit.row, 0));
        if (picture && picture->iconRect.Contains(pt.x, pt.y))
            row = hit.row;
    }
    // Moving within the same picture, or within no picture at all, leaves the running timer alone.
    if (row == m_previewRow)
        return;
    // Leaving the picture hides the preview; resting on another starts over.
    m_preview.HidePreview();
    KillTimer(kPreviewTimer);
    m_previewRow = row;
    if (row >= 0)
        SetTimer(kPreviewTimer, kPreviewRestMs);
}

void CListCtrlBase::OnMouseLeave()
{
    CPJListCtrl::OnMouseLeave();
    m_preview.HidePreview();
    KillTimer(kPreviewTimer);
    m_previewRow = -1;
}

void CListCtrlBase::OnTimer(uintptr_t id)
{
    if (id == kPreviewTimer) {
        // The preview timer fires once. If the row's picture is gone by then, nothing is shown.
        KillTimer(kPreviewTimer);
        int row = m_previewRow;
        auto* picture = row >= 0 ? static_cast<const LIST_ROW_PICTURE*>(GetCellData(row, 0)) : nullptr;
        if (!picture)
            return;
        // The large thumbnail is made on this thread, at the moment the timer fires. A file that
        // yields no thumbnail shows no preview.
        if (auto big = Thumbnail(RowPath(row), CListCtrlFileTip::kFit)) {
            m_preview.ShowPreview(*this, *big, ClientToScreen(picture->iconRect));
            SetFocus(); // the list keeps the keys
        }
        return;
    }
    if (id != kRenameTimer) {
        CPJListCtrl::OnTimer(id);
        return;
    }
    // The row is checked again because the rows may have changed during the wait.
    KillTimer(kRenameTimer);
    int row = m_renameRow;
    m_renameRow = -1;
    if (row >= 0 && row < GetItemCount() && CanRename(row))
        BeginEdit(row, m_renameCol, false);
}

void CListCtrlBase::OnLButtonDblClk(uint32_t keys, Point pt)
{
    // Cancels any armed rename and tells the coming button release to do nothing.
    m_dblClickSeen = true;
    m_lastClickRow = -1;
    m_renameRow = -1;
    KillTimer(kRenameTimer);
    CPJListCtrl::OnLButtonDblClk(keys, pt);
}

void CListCtrlBase::OnRButtonUp(uint32_t keys, Point pt)
{
    // A right-button release becomes a right-click notification, which only a visible parent
    // receives.
    NotifyHeader nm{Handle(), uintptr_t(Id()), kNmRClick};
    NotifyParentMessage(kWmNotify, WParam(Id()), LParam(&nm));
}

bool CListCtrlBase::OnSetCursor(Window* window, int hit, uint32_t message)
{
    if (window == this && hit == kHtClient) {
        Point pt = ScreenToClient(CursorPos());
        for (const auto& r : m_toolRects)
            if (r.Contains(pt.x, pt.y)) {
                SetCursor(Cursor::System(SystemCursor::kHand));
                return true;
            }
    }
    return CPJListCtrl::OnSetCursor(window, hit, message);
}

void CListCtrlBase::FocusRowChanged(int oldRow, int newRow)
{
    // The tool buttons belonged to the previously focused row, so their rects are dropped. The
    // parent gets the message with no window and id 0.
    ClearToolButtonRects();
    NotifyParent(ListFocusChangedMsg{});
}

Rect CListCtrlBase::EditRect(int row, int col) const
{
    const PJLISTCTRL_DATA_ITEM* item = GetItem(row);
    const PJLISTCTRL_DATA_COL* c = GetColumn(col);
    // An unknown row or column, or a row that is not visible, gives an empty rect, which
    // DeferredBeginEdit treats as no edit.
    if (!item || !c || !item->visible)
        return {};
    int right = c->right;
    // The cell spans leftward from its right edge by its width, with a minimum of 2 pixels.
    int left = right - std::max(2, c->width);
    if (col == 0) {
        // Right of the row's picture when one was drawn.
        auto it = item->cells.find(c->key);
        if (it != item->cells.end() && it->second.data)
            left = std::max(left, static_cast<const LIST_ROW_PICTURE*>(it->second.data)->textStart - 2);
        else
            left += 58;
    }
    // For example, a row from 100 to 160 has its middle at 130, so the editor spans 117 to 143 and
    // stops 4 pixels short of the cell's right edge.
    int mid = (item->rect.top + item->rect.bottom) / 2;
    return {left, mid - kEditHeight / 2, right - 4, mid + kEditHeight / 2};
}

bool CListCtrlBase::BeginEdit(int row, int col, bool defer)
{
    // Fails for a row or column out of range, and for a row CanRename refuses.
    if (!GetItem(row) || !GetColumn(col) || !CanRename(row))
        return false;
    // Any open editor is destroyed first, without commit.
    EndEditing(true);
    // m_rename keeps the row and column until commit; only CommitEdit fills in its text.
    m_rename = {row, col, {}};
    SelectAndFocus(row);
    EnsureVisible(row);
    // With defer, the editor opens only after RequestDeferredEdit leads to the next paint, which
    // is how F2 uses it. The rename timer opens it at once.
    if (defer) {
        m_pendingEdit = true;
        RequestDeferredEdit();
        return true;
    }
    DeferredBeginEdit();
    return true;
}

void CListCtrlBase::DeferredBeginEdit()
{
    m_pendingEdit = false;
    if (!GetItem(m_rename.row))
        return;
    Update(); // the picture's place is known after a paint
    Rect r = EditRect(m_rename.row, m_rename.col);
    if (r.IsEmpty())
        return;
    // The editor window is created once and reused. If creation fails, the rename does not start
    // and nothing is reported.
    if (!m_editor.IsWindow() &&
        !m_editor.Create(*this, r, kWsVisible | kWsBorder | kEsAutoHScroll | kEsLeft, CXEditEx::kId))
        return;
    m_editor.Move(r);
    FontRef font = NormalFont();
    // Falls back to a size-15 font when the list has none.
    if (!font)
        font = std::make_shared<const gfx::Font>(gfx::FontSpec{u"宋体", 15});
    m_editor.SetFont(font, false);
    m_editor.SetText(GetItemText(m_rename.row, m_rename.col));
    m_editor.Show(kSwShow);
    m_editor.SetFocus();
    m_editor.SelectAll();
}

bool CListCtrlBase::IsEditing() const
{
    // An editor that exists but is hidden counts as not editing.
    return m_editor.IsWindow() && m_editor.IsVisible();
}

void CListCtrlBase::EndEditing(bool end)
{
    if (!IsEditing())
        return;
    // Passing false only returns focus to the editor and keeps it open.
    if (!end) {
        m_editor.SetFocus();
        return;
    }
    // Destroying the editor takes its focus away; that is no commit.
    WindowHandle editor = m_editor.Handle();
    m_editor.Destroy();
    (void)editor;
    // Focus goes back to the list once the editor is gone.
    SetFocus();
}

void CListCtrlBase::CommitEdit()
{
    if (!IsEditing())
        return;
    // The parent receives a pointer to m_rename, valid only during this synchronous send. Without
    // a visible parent, the edit closes and the typed name is discarded.
    m_rename.text = m_editor.Text();
    Window* parent = Parent();
    if (parent && parent->IsVisible()) {
        // The parent validates the name and ends the edit.
        SendRecord(*parent, ListRenameDoneMsg{&m_rename, Id()});
    } else {
        EndEditing(true);
    }
}

void CListCtrlBase::OnVScroll(int code, int pos, Window* bar)
{
    // Scrolling would leave the preview over the wrong row, so it is hidden first.
    m_preview.HidePreview();
    CPJListCtrl::OnVScroll(code, pos, bar);
}

// --- Threads and loaded records --------------------------------------------------------------------

uint32_t CListCtrlBase::NewGeneration()
{
    // Pre-increment: the returned value is the generation that records of the new load must carry.
    return ++m_generation;
}

void CListCtrlBase::MergeFreedMemory()
{
    // The calling thread merges its own freed blocks now. The loader is then woken to do the same,
    // unless it is not running or the list is closing.
    MergeThreadFreedBlocks();
    std::lock_guard<std::mutex> g(m_loaderStart);
    if (m_loader.joinable() && !m_closing) {
        m_mergeOnLoader = true;
        m_loaderWake.Release();
    }
}

void CListCtrlBase::StartLoader()
{
    {
        // The mutex prevents two loaders from starting, and prevents a start after StopThreads has
        // set m_closing. Every call wakes the loader for one more pass.
        std::lock_guard<std::mutex> g(m_loaderStart);
        if (!m_loader.joinable() && !m_closing)
            m_loader = std::thread([this] {
                while (!m_closing) {
                    // A false return from the wait loops back to the m_closing check, so a closing
                    // list is noticed even without a wake.
                    if (!LoaderWait())
                        continue;
                    if (m_closing)
                        break;
                    // A wake that asks for no load (a load sets the
                    // stopping flag first) only merges freed memory.
                    if (m_mergeOnLoader && !m_stopping) {
                        MergeThreadFreedBlocks();
                        m_mergeOnLoader = false;
                        continue;
                    }
                    m_mergeOnLoader = false; // the load merges them anyway
                    LoaderThreadBody();
                }
            });
    }
    m_loaderWake.Release();
}

void CListCtrlBase::StartDetail()
{
    std::lock_guard<std::mutex> g(m_detailStart);
    // This only starts the thread; unlike StartLoader, it does not release the thread's wake.
    if (!m_detail.joinable() && !m_closing)
        m_detail = std::thread([this] {
            while (!m_closing) {
                if (!DetailWait())
                    continue;
                if (m_closing)
                    break;
                DetailThreadBody();
            }
        });
}

bool CListCtrlBase::PostLoaded(std::unique_ptr<LIST_LOADED_RECORD> record, uint32_t generation)
{
    // When the list is closing or its window is gone, the record stays in the unique_ptr and is
    // freed on return.
    if (m_closing || !IsWindowHandle(Handle()))
        return false;
    return PostRecordTo(Handle(), ListItemLoadedMsg{record.release(), generation});
}

bool CListCtrlBase::PostPicture(int64_t rowId, std::unique_ptr<LIST_ROW_PICTURE> picture)
{
    if (m_closing)
        return false;
    return PostRecordTo(Handle(), ListItemInfoMsg{rowId, picture.release()});
}

int CListCtrlBase::FindRowById(int64_t id) const
{
    // A linear search; returns -1 when the row has gone since its picture was requested.
    for (int i = 0; i < GetItemCount(); ++i)
        if (RowId(i) == id)
            return i;
    return -1;
}

bool CListCtrlBase::OnMessage(uint32_t message, WParam wParam, LParam lParam, LResult& result)
{
    switch (message) {
    case ListItemLoadedMsg::kMessage: {
        const auto m = ListItemLoadedMsg::Unpack(wParam, lParam);
        // Ownership is taken at once, so every early return frees the record.
        std::unique_ptr<LIST_LOADED_RECORD> record(m.record);
        result = 0;
        // For example, after StopLoading raises m_generation from 5 to 6, a record tagged 5 that
        // is still queued is freed, and while m_stopping is set, records tagged 6 are freed too.
        if (m.generation != m_generation || m_closing || m_stopping)
            return true; // an earlier load's record: freed here
        AddOrRefreshRow(std::move(record));
        return true;
    }
    case ListItemInfoMsg::kMessage: {
        const auto m = ListItemInfoMsg::Unpack(wParam, lParam);
        std::unique_ptr<LIST_ROW_PICTURE> picture(m.picture);
        const int64_t id = m.rowId;
        int row = FindRowById(id);
        // The id is released whether or not its row still exists.
        ReleaseRowId(id);
        // Only here does the cell take the picture, with FreePictureData as its deleter; in every
        // other case the unique_ptr frees it.
        if (row >= 0 && !m_closing) {
            SetCellData(row, 0, picture.release(), FreePictureData);
            if (const auto* item = GetItem(row); item && item->visible)
                InvalidateRect(item->rect, false);
        }
        result = 0;
        return true;
    }
    case EditCommitMsg::kMessage:
        CommitEdit();
        result = 0;
        return true;
    case EditCancelMsg::kMessage:
        EndEditing(true);
        result = 0;
        return true;
    default:
        return CPJListCtrl::OnMessage(message, wParam, lParam, result);
    }
}

void CListCtrlBase::StopThreads()
{
    // m_closing is set before the wakes, so each thread leaves its loop once woken. Joining under
    // the start mutexes keeps a new thread from being started in the meantime.
    m_closing = true;
    m_loaderWake.Release();
    m_detailWake.Release();
    {
        std::lock_guard<std::mutex> g(m_loaderStart);
        if (m_loader.joinable())
            m_loader.join();
    }
    {
        std::lock_guard<std::mutex> g(m_detailStart);
        if (m_detail.joinable())
            m_detail.join();
    }
}

void CListCtrlBase::BeforeDestroy()
{
    // The threads stop before the rows go; a record still queued for the
    // window is freed by its drop handler.
    EndEditing(true);
    m_preview.HidePreview();
    if (m_preview.IsWindow())
        m_preview.Destroy();
    StopThreads();
    ClearDetailQueue();
    // Records still held by the list are freed only after the threads have stopped, so no new ones
    // can arrive.
    ClearLoadedRecords();
}

// --- Row order ------------------------------------------------------------------------------------

int CListCtrlBase::CompareOrderKeys(const ORDER_KEY& a, const ORDER_KEY& b) const
{
    // Returns negative, zero or positive. Keys marked first always lead, whatever the sort
    // direction.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    if (a.first != b.first)
        return a.first ? -1 : 1;
    bool ascending = SortAscending();
    if (a.priority != b.priority) {
        // Between two cases the higher priority always leads.
        bool higherFirst = (a.kind == 16 && b.kind == 16) || ascending;
        int c = a.priority > b.priority ? -1 : 1;
        return higherFirst ? c : -c;
    }
    // Column 3 and any other column leave otherwise equal keys at 0.
    switch (SortColumn()) {
    case 1:
        if (a.kind != b.kind)
            return (a.kind < b.kind) == ascending ? -1 : 1;
        break;
    case 2:
        if (a.size != b.size)
            return (a.size < b.size) == ascending ? -1 : 1;
        break;
    case 0:
        // The comparison result is reduced to its sign before the direction is applied.
        if (int c = sign(CompareIgnoreCase(a.name, b.name)))
            return ascending ? c : -c;
        break;
    default:
        break;
    }
    return 0;
}

void CListCtrlBase::DrawSyncBadge(gfx::Canvas& canvas, int syncState, const Rect& icon) const
{
    SkinImage badge;
    // States 1, 2, 3 and 9 map to the four sync badges; any other state draws no badge.
    switch (syncState) {
    case 1:
        badge = kImgSyncOk;
        break;
    case 2:
        badge = kImgSyncNot;
        break;
    case 3:
        badge = kImgSyncIng;
        break;
    case 9:
        badge = kImgSyncErr;
        break;
    default:
        return;
    }
    const _ZB_IMAGEEX* img = Image(badge);
    // The badge is drawn with its bottom edge on the icon's bottom and its left edge on the icon's
    // left.
    DrawSkinImage(canvas, img, icon.left, icon.bottom - img->rect.Height());
}

// --- Look ------------------------------------------------------------------------------------------

void CListCtrlBase::PaintRowBackground(gfx::Canvas& canvas, int row, const Rect& rect)
{
    CPJListCtrl::PaintRowBackground(canvas, row, rect);
}

void CListCtrlBase::PaintBackground(gfx::Canvas& canvas)
{
    Rect client = ClientRect();
    canvas.FillRect(client, gfx::Rgb(255, 255, 255));
    DrawFrame(canvas, client, 1, Colors().frame, 0);
}

void CListCtrlBase::PaintHeader(gfx::Canvas& canvas)
{
    // The header colour is set again on every paint, overriding whatever the colour set held
    // before.
    Colors().headerFill = gfx::Rgb(0xE8, 0xEF, 0xF6);
    CPJListCtrl::PaintHeader(canvas);
    Rect inner = InnerRect();
    int bottom = inner.top + HeaderHeight();
    // Two light lines are drawn over the base header: one on its top edge and one on its last
    // pixel row.
    canvas.Line({inner.left, inner.top}, {inner.right, inner.top}, gfx::Rgb(0xD1, 0xE2, 0xF6));
    canvas.Line({inner.left, bottom - 1}, {inner.right, bottom - 1}, gfx::Rgb(0xDD, 0xEA, 0xF8));
}

} // namespace vel::evd
