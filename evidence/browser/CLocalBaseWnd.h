#pragma once
// CLocalBaseWnd: one pane of the library window. A pane owns a path bar on
// top, a toolbar band with the search box below it and one list filling the
// rest, and turns what happens in them - list notifications, toolbar
// clicks, context-menu commands, keys, dropped and pasted files, the
// picture-marking tool's answer - into library operations. Every pane
// answers the same inputs; each input calls a virtual operation that the
// concrete pane (offline cases, local files, online cases, platform
// resources) overrides.
//
// State: the node shown (-1 none, 0 the root level), the case it lies in
// and its parent (where Backspace goes), the open mode (in the Open
// dialog's mode a double-click on a file tells the dialog instead of
// opening the file), and the filters of the search box.
//
// Toolbar states follow a 500 ms timer (1) that runs for the pane's life
// and acts while the pane is visible, and are refreshed after every
// operation. Long file work (add, move, delete) goes to the copy and move
// engine as one task (LocalCopyTask.h), which runs modally; the list
// reloads afterwards.
//
// Dropped and pasted files: the pane asks the library window which pane's
// list the files came from (a pane's own dragged, copied or cut rows); the
// answer and the pane's own kind give the engine's operation code. A drop
// is carried out after the drag loop has ended (posted to the pane), so the
// engine's dialog never runs inside a drag.

#include "CListCtrlBase.h"
#include "CPJPathCtrl.h"
#include "CPJSearchCtrl.h"
#include "DiskAreas.h"
#include "LocalCopyTask.h"
#include "platform/gui/Menu.h"

#include <optional>

namespace vel {
class ZBToolBar;
}

namespace vel::evd {

class CLocalCaseTopToolbarWnd;

// One selected entry as the Open/Save dialog sees it.
struct LOCAL_WND_ENTRY
{
    int32_t kind = 0;    // node kind (1 folder, 2/4/8 files, 16 case, 32 area)
    int32_t nodeId = -1; // library node, -1 for a plain disk entry
    std::u16string path; // full disk path
    std::u16string name;
    bool IsFolder() const { return kind == 1 || kind == 16 || kind == 32; }
};

// The selection of a list counted by kind, for the context menu.
struct LOCAL_SEL_COUNTS
{
    int casesOnTop = 0;
    int casesNormal = 0;
    int folders = 0;
    int videos = 0;
    int pictures = 0;
    int documents = 0;
    bool singleIsWorkCase = false; // exactly one case selected and it is the work case
    int Cases() const { return casesOnTop + casesNormal; }
    int Total() const { return Cases() + folders + videos + pictures + documents; }
};

class CLocalBaseWnd : public gui::Window
{
public:
    // Child ids.
    static constexpr int kIdCaseList = 10001;
    static constexpr int kIdFileList = 10002;
    static constexpr int kIdCaseToolbar = 10001;
    static constexpr int kIdFileToolbar = 10003;
    static constexpr int kIdLinkToolbar = 10010;
    static constexpr int kIdBand = 10020;
    // Toolbar anchors (custom anchors count from 7 in document order).
    static constexpr int kAnchorCreate = 7;
    static constexpr int kAnchorDelete = 8;
    static constexpr int kAnchorTop = 9; // case toolbar
    static constexpr int kAnchorAdd = 9; // file toolbar
    static constexpr int kAnchorUntop = 10;
    // Layout.
    static constexpr int kPathBarHeight = 26;
    static constexpr int kBandHeight = 33;
    // Timer 1 refreshes the toolbar states.
    static constexpr uintptr_t kToolbarTimer = 1;
    static constexpr uint32_t kToolbarMs = 500;
    // The location notification of the disk panes.
    static constexpr uint32_t kNmOpenLocation = LOCAL_LOCATION_NOTIFY::kCode;
    static constexpr int kLocationSenderId = LOCAL_LOCATION_NOTIFY::kSenderId;
    // Menu resource and its commands.
    static constexpr uint32_t kMenuResource = 3010;
    enum : uint32_t
    {
        kCmdCaseOpen = 32819,
        kCmdCaseNew = 32785,
        kCmdCaseRename = 32786,
        kCmdRefresh = 32839,
        kCmdCaseDelete = 32788,
        kCmdTop = 32790,
        kCmdUntop = 32792,
        kCmdWorkSet = 32772,
        kCmdWorkCancel = 32774,
        kCmdFileOpen = 32813,
        kCmdFileRename = 32796,
        kCmdFileDelete = 32798,
        kCmdNewFolder = 32794,
        kCmdAdd = 32800,
        kCmdCopy = 32802,
        kCmdPaste = 32805,
        kCmdPlay = 32807,
        kCmdEdit = 32809,
        kCmdConvert = 32811,
        kCmdSizeMeasure = 32815,
        kCmdPicMark = 32817,
    };
    static constexpr char16_t kCaseMenuTitle[] = u"操作档案";
    static constexpr char16_t kFileMenuTitle[] = u"操作文件";

    CLocalBaseWnd();
    ~CLocalBaseWnd() override;

    // A child of `parent` (the library window) with the pane's id; hidden
    // until the library window shows it.
    bool Create(gui::Window& parent, const Rect& rect, int id, bool visible = false);

    // --- The navigation tree ---------------------------------------------------------
    // The pane's tree label and the skin image of its tree item.
    virtual std::u16string_view TreeLabel() const = 0;
    virtual std::u16string_view TreeImage() const = 0;
    // Whether the tree lists the pane now (the online pane only while its
    // areas are configured or failed to connect).
    virtual bool ShowsInTree() const { return true; }

    // --- What the library window and the Open/Save dialog use --------------------
    virtual CListCtrlBase* List() = 0;
    const CListCtrlBase* List() const { return const_cast<CLocalBaseWnd*>(this)->List(); }
    CPJPathCtrl& PathBar() { return m_pathBar; }
    CPJSearchCtrl& SearchBox();
    CLocalCaseTopToolbarWnd* Band() { return m_band.get(); }
    // The toolbars the pane shows (may be null for a pane without one).
    ZBToolBar* CaseToolbar();
    ZBToolBar* FileToolbar();

    int32_t ShownNode() const { return m_node; }
    int32_t CurrentCase() const { return m_case; }
    int32_t ParentNode() const { return m_parent; }
    // The Open dialog's mode: double-clicking a file tells the parent.
    void SetOpenMode(bool open) { m_openMode = open; }
    bool OpenMode() const { return m_openMode; }
    // Only folders (and cases) are listed.
    virtual void SetFoldersOnly(bool only) { m_foldersOnly = only; }
    bool FoldersOnly() const { return m_foldersOnly; }
    virtual void SetTypeFilter(std::u16string_view types);
    // Back to the pane's root level.
    virtual void GoRoot() = 0;
    // Backspace: to the parent level (nothing at the root).
    virtual void GoUp() = 0;
    virtual void Reload();
    // Stops the list's background loading (the dialog is closing).
    virtual void StopWork();
    // The selected entries in the order the rows were selected.
    std::vector<LOCAL_WND_ENTRY> SelectedEntries() const;
    // A row as an entry; false for a row that stands for nothing the
    // dialog could take (an area that is not mounted).
    virtual bool EntryOfRow(int row, LOCAL_WND_ENTRY& out) const = 0;
    // Where a save would go: the one selected folder row, else the folder
    // shown; false when there is none.
    virtual bool TargetFolder(LOCAL_WND_ENTRY& out) const = 0;

    // --- Drop and paste ------------------------------------------------------------
    // Where this pane's rows come from when they are dropped or pasted.
    virtual LOCAL_DROP_SOURCE DropSourceKind() const = 0;
    // Whether `files` are the rows this pane's list collected at its last
    // drag, copy or cut.
    bool OwnsFiles(const std::vector<std::u16string>& files) const;
    // Puts the pane's place into a task as its target; false refuses (with
    // its message shown).
    virtual bool FillTaskTarget(LOCAL_COPY_TASK& task) = 0;
    // Puts the rows of the last collect into a task as its sources.
    virtual void FillOwnSources(LOCAL_COPY_TASK& task) const = 0;
    // The engine's operation code for files dropped (or pasted) here; 0
    // when nothing is to be done (the rows themselves were the target).
    // `source` is the pane that owns the files, null for outside files.
    int DropCode(const CLocalBaseWnd* source, bool paste, bool ctrl) const;
    // Handles a drop or paste: classifies, fills the task and runs it.
    void HandleFiles(const std::vector<std::u16string>& files, bool paste, bool ctrl, int dropRow);

    // --- Context menu (also for tests) -------------------------------------------------
    virtual LOCAL_SEL_COUNTS CountSelection() const = 0;
    // The popup as it would show now; nullopt when the pane shows none.
    std::optional<gui::Menu> BuildContextMenu();
    const std::optional<gui::Menu>& LastMenu() const { return m_lastMenu; }
    void ShowContextMenu(gui::Point screen);

    // --- Operations ------------------------------------------------------------------
    virtual void OpenRow(int row) = 0;
    virtual void OpenSelection();
    virtual void NewEntry() {}
    virtual void NewFolder() {}
    virtual void RenameFirstSelected();
    virtual void DeleteSelection() = 0;
    virtual void AddFiles() = 0;
    virtual void SetOnTop(bool top) {}
    virtual void SetWorkCase(bool set) {}
    virtual void Paste();
    virtual void CopySelection();
    void StartToolOnSelection(ListTool tool);
    virtual void RefreshToolbarStates() = 0;
    // A path bar element was clicked.
    virtual void OnPathClick(const PJ_PATH_NODE& node) = 0;
    virtual void OnRenameDone(LIST_RENAME& rename) = 0;
    // The filter of the search box changed: 1 when a search is shown now.
    virtual gui::LResult OnSearchChanged(const std::vector<PJ_SEARCH_SETTING>& tags,
                                         std::u16string_view text) = 0;
    virtual void OnSearchReset() = 0;
    // A location record from the 0x405 notification (disk panes).
    virtual void OpenLocation(const DISK_LOCATION& location) {}
    // The marked picture the marking tool sent back (WM_COPYDATA).
    bool TakeMarkedPicture(std::string_view xmlAnsi);
    // The directory the pane shows ("" none), where files are taken in.
    virtual std::u16string ShownDirectory() const = 0;
    // Records a file just placed in the shown directory (case pane: a node).
    virtual void RecordTakenFile(const std::u16string& path) {}
    // Runs a task of the copy engine and reloads the list.
    int RunTask(const LOCAL_COPY_TASK& task);

    // Shows a message in the skinned message box ("提示").
    static void ShowMessage(const std::u16string& text);

protected:
    // The id of the pane's list (kIdCaseList or kIdFileList). The pane
    // creates it below the path bar and the band, then goes to its root.
    virtual int ListId() const = 0;
    // What every navigation does first: the edit and the search end.
    void BeginNavigation();
    // A file row opened: "源文件不存在！" when it is gone; in the Open
    // dialog's mode the dialog hears of the double-click, else the system
    // opens the file.
    void OpenFileRow(int row, const std::u16string& path);
    // Asks for files to add (the system's file-open dialog, several at
    // once) and runs `task` with them as its sources.
    void AddPickedFiles(LOCAL_COPY_TASK task);
    // Sets an anchor's enabled state when it differs.
    static void EnableAnchor(ZBToolBar* bar, int anchor, bool enabled);
    virtual void Layout();
    // The toolbars of the band (CLocalCaseTopToolbarWnd::kCaseBar ...).
    virtual uint32_t BandBars() const;
    // A toolbar click: the case toolbar's create, delete, totop, untop; the
    // file toolbar's create, delete, add; the link toolbar's.
    virtual void OnToolbar(int barId, int code);
    virtual void OnLinkToolbar(int code) {}
    // Whether the context menu uses "操作档案" with nothing selected.
    virtual bool CasesMenuWhenEmpty() const = 0;
    // False where the pane shows no menu at all (disk panes at the root).
    virtual bool WantsMenu() const { return true; }
    // Last changes to the popup before it shows (the disk panes disable
    // "粘贴(&P)" without a directory).
    virtual void AdjustMenu(gui::Menu& popup, bool casesMenu, const LOCAL_SEL_COUNTS& counts) {}
    virtual void OnMenuCommand(uint32_t id);
    // Sets the pane's place; called by the navigation of the panes.
    void SetPlace(int32_t node, int32_t caseId, int32_t parent)
    {
        m_node = node;
        m_case = caseId;
        m_parent = parent;
    }
    // Tells the parent about a double-click on a file in the Open mode.
    void ForwardDoubleClick(gui::NotifyHeader& header);

    int OnCreate(const gui::CreateStruct& cs) override;
    void OnDestroy() override;
    void OnSize(int kind, int cx, int cy) override;
    bool OnEraseBkgnd(gfx::Canvas& canvas) override;
    void OnTimer(uintptr_t id) override;
    bool OnNotify(gui::WParam wp, gui::NotifyHeader& header, gui::LResult& result) override;
    bool OnCommand(gui::WParam wp, gui::LParam lp) override;
    bool OnCopyData(gui::Window* from, const gui::CopyData& data) override;
    bool OnMessage(uint32_t message, gui::WParam wp, gui::LParam lp, gui::LResult& result) override;
    bool PreTranslateMessage(gui::Msg& msg) override;

    CPJPathCtrl m_pathBar;
    std::unique_ptr<CLocalCaseTopToolbarWnd> m_band;

private:
    bool HandleKey(uint32_t vk);
    bool CreateList();

    int32_t m_node = -1;
    int32_t m_case = -1;
    int32_t m_parent = -1;
    bool m_openMode = false;
    bool m_foldersOnly = false;
    std::optional<gui::Menu> m_lastMenu;
    struct PendingDrop
    {
        std::vector<std::u16string> files;
        bool ctrl = false;
        int row = -1;
    };
    std::vector<PendingDrop> m_pendingDrops;
};

} // namespace vel::evd
