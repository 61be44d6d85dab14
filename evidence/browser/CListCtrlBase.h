#pragma once
// CListCtrlBase: what the two browser lists (cases, files on disk) share on
// top of the list control: the skin pictures of kinds, storage areas and
// sync states; the four standard columns; renaming in place (CXEditEx);
// the six tool buttons of the focused row that start the suite's viewers
// and editors; the file clipboard and the drag source; and two worker
// threads that load rows and make row pictures.
//
// Threads. The loader and the detail thread never touch rows: they post one
// record per message to the window (UM_LIST_ITEM_LOADED tagged with the load
// generation, UM_LIST_ITEM_INFO with the row id), and the window owns every
// record from then on. A record of an older generation, or one arriving
// while the list closes or a load is being stopped, is freed unused. Each
// thread is started once (under its own mutex) and woken through its own
// semaphore (count at most 1); it waits in rounds of one second so that the
// closing flag is seen even without a wake.
//
//   window:  Load() -> ++generation, stopping, wake loader
//   loader:  woken, stopping -> clear it, run the query, post records
//   window:  UM_LIST_ITEM_LOADED(record, generation) -> add or refresh a row
//   close:   closing flag, wake both, join both, then the rows go
//
// Lock order: the load mutex may be taken while holding nothing; the
// detail queue's mutex is never held while taking the load mutex.

#include "BrowserMessages.h"
#include "CListCtrlFileTip.h"
#include "CPJListCtrl.h"
#include "platform/gui/Edit.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vel {
struct _ZB_IMAGEEX;
}

namespace vel::evd {

// The registered clipboard format whose one-byte block marks a drag that
// started in one of these lists.
inline constexpr char16_t kListDragFormatName[] = u"VidevEvuza_3BCFE9D1_6D61_4cb6_9D0B_3BB3F643CA82";

// A record a worker thread hands to the window (owned by whoever holds it).
struct LIST_LOADED_RECORD
{
    virtual ~LIST_LOADED_RECORD() = default;
};

// The picture of a row (the name cell's data): a 48 x 48 icon or thumbnail.
struct LIST_ROW_PICTURE : LIST_LOADED_RECORD
{
    std::shared_ptr<const gfx::Bitmap> icon;
    Rect iconRect;     // at the last paint
    int textStart = 0; // at the last paint
};

// The rename record of UM_LIST_RENAME_DONE (wParam).
struct LIST_RENAME
{
    int row = -1;
    int col = -1;
    std::u16string text;
};

// The in-place editor: Enter or a click outside commits, Escape cancels
// (each told to the list), Ctrl+A/C/V/X work inside it.
class CXEditEx : public gui::Edit
{
public:
    static constexpr int kId = 11001;

protected:
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnChar(char16_t ch, uint32_t repeat, uint32_t flags) override;
    void OnKillFocus(gui::Window* next) override;
    uint32_t OnGetDlgCode() override;
};

// A wake-up with a count of at most one.
class ListSemaphore
{
public:
    explicit ListSemaphore(bool initial) : m_count(initial) {}
    void Release();
    // True when woken, false after `ms` without a wake.
    bool Wait(uint32_t ms);

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_count;
};

enum ListTool
{
    kToolPlayer,
    kToolConverter,
    kToolEditor,
    kToolSpeed,
    kToolSize,
    kToolPicMark,
    kToolCount
};

class CListCtrlBase : public CPJListCtrl
{
public:
    CListCtrlBase();
    ~CListCtrlBase() override;

    // Fails when a skin picture is missing.
    bool Create(gui::Window& parent, const Rect& rect, int id, bool dropTarget = false);

    // --- Type filter ---------------------------------------------------------------
    // "*.*" anywhere: no filter; else the list in lower case with a closing
    // ";". Reloads.
    virtual void SetTypeFilter(std::u16string_view types);
    const std::u16string& TypeFilter() const { return m_typeFilter; }
    // Whether a row of this kind and path passes the filter.
    bool PassesTypeFilter(int32_t kind, std::u16string_view path) const;

    // --- Clipboard and drag --------------------------------------------------------
    int ClipboardMode() const { return m_clipMode; } // 1 copy, 0 cut
    const std::vector<std::u16string>& CollectedPaths() const { return m_collected; }
    static uint32_t DragFormat();
    // Ctrl+C from outside the list (a menu command): the selected rows'
    // files on the clipboard, in copy mode.
    void CopyToClipboard() { Copy(); }
    // Drops what the threads are doing (the window is closing); the next
    // load starts them again.
    void StopLoading();

    // --- Tools ----------------------------------------------------------------------
    // Where a tool's program is looked for (the install folder from the
    // registry, else the host program's folder).
    static std::u16string ToolPath(ListTool tool);
    // The command line that starts a tool on a file (picture marking also
    // gets the window to answer to).
    static std::u16string ToolCommandLine(ListTool tool, std::u16string_view file, uint64_t answerWindow);
    // Starts a tool on a row's file: "文件已被删除！" when the file is gone,
    // the tool's own message when it is not installed. 0 or an error code.
    uint32_t StartTool(ListTool tool, int row);
    Rect ToolButtonRect(ListTool tool) const { return m_toolRects[tool]; }

    // --- Rename ---------------------------------------------------------------------
    virtual bool BeginEdit(int row, int col, bool defer);
    virtual bool IsEditing() const;
    // Ends the edit (false: gives the editor the focus again instead).
    virtual void EndEditing(bool end = true);
    const LIST_RENAME& Rename() const { return m_rename; }
    CXEditEx& Editor() { return m_editor; }
    CListCtrlFileTip& Preview() { return m_preview; }

    // --- Loading --------------------------------------------------------------------
    uint32_t Generation() const { return m_generation; }
    bool Closing() const { return m_closing; }
    // Whether the loader has yet to merge memory freed after a load.
    bool LoaderMergePending() const { return m_mergeOnLoader; }
    virtual void Reload() = 0;
    // Sort field of the store query for the clicked column ("" none).
    const std::u16string& SortField() const { return m_sortField; }

protected:
    // --- Operations a concrete list supplies -----------------------------------------
    virtual void DetailThreadBody() {}
    virtual void ClearDetailQueue() {}
    virtual void ClearLoadedRecords() {}
    virtual void LoaderThreadBody() {}
    virtual void SelectRememberedRow() {}
    // Takes a loaded record (owned from now on).
    virtual void AddOrRefreshRow(std::unique_ptr<LIST_LOADED_RECORD> record) = 0;
    virtual std::vector<std::u16string> CollectSelectedPaths() = 0;
    virtual std::u16string RowPath(int row) = 0;
    virtual int64_t RowId(int row) const = 0;
    virtual int FindRowById(int64_t id) const;
    virtual void ReleaseRowId(int64_t id) {}
    virtual bool CanRename(int row) const { return true; }
    // Whether resting on the row's picture shows the large preview (videos
    // and pictures).
    virtual bool RowHasPreview(int row) const { return false; }
    // The rectangle of the name text right of the icon (client coordinates).
    virtual Rect EditRect(int row, int col) const;

    // --- Threads (for the concrete lists) ---------------------------------------------
    void StartLoader();
    void StartDetail();
    void WakeDetail() { m_detailWake.Release(); }
    // Waits for a wake (true) or a second (false); the loop ends on closing.
    bool LoaderWait(uint32_t ms = 1000) { return m_loaderWake.Wait(ms); }
    bool DetailWait(uint32_t ms = 1000) { return m_detailWake.Wait(ms); }
    // Posts a loaded record of `generation` (freed if nobody takes it).
    bool PostLoaded(std::unique_ptr<LIST_LOADED_RECORD> record, uint32_t generation);
    bool PostPicture(int64_t rowId, std::unique_ptr<LIST_ROW_PICTURE> picture);
    // Starts a new generation: stale records are dropped from now on.
    uint32_t NewGeneration();
    // After the rows of a large load were freed (window thread): the
    // allocator keeps many small freed blocks apart and merges them all at
    // the next larger request of the thread that made them, which for a
    // loader's records is the next load's first query. This merges them
    // now, while the list is idle: the window thread's own at once, the
    // loader's on the loader thread as soon as it waits for work.
    void MergeFreedMemory();
    std::atomic<bool> m_stopping{false};
    std::mutex m_loadMutex;

    // --- Look -------------------------------------------------------------------------
    enum SkinImage
    {
        kImgCase,
        kImgFolder,
        kImgVideo,
        kImgPic,
        kImgDoc,
        kImgCaseTop,
        kImgOther,
        kImgPlayer,
        kImgConverter,
        kImgEditor,
        kImgSpeed,
        kImgSize,
        kImgPicMark,
        kImgDefault,
        kImgNasPublic,
        kImgNasPublicOk,
        kImgNasPerson,
        kImgNasPersonOk,
        kImgNasErr,
        kImgSyncNot,
        kImgSyncIng,
        kImgSyncOk,
        kImgSyncErr,
        kImgCount
    };
    const _ZB_IMAGEEX* Image(SkinImage which) const { return m_images[which]; }
    // The sync badge over a row picture's lower left corner (states 1, 2, 3
    // and 9 have one).
    void DrawSyncBadge(gfx::Canvas& canvas, int syncState, const Rect& icon) const;

    // What the row order of both lists looks at first.
    struct ORDER_KEY
    {
        bool first = false; // 我的资源 or the work case
        int32_t kind = 0;
        int32_t priority = 0;
        int64_t size = 0;
        std::u16string_view name;
    };
    // The shared rules: 我的资源 and the work case first, show priorities,
    // then the clicked column; 0 when they do not decide.
    int CompareOrderKeys(const ORDER_KEY& a, const ORDER_KEY& b) const;
    void SetToolButtonRect(ListTool tool, const Rect& r) { m_toolRects[tool] = r; }
    void ClearToolButtonRects();
    // Sends to the parent when it exists and is visible.
    gui::LResult NotifyParentMessage(uint32_t message, gui::WParam wParam, gui::LParam lParam);
    template <gui::PrivateMessage R> gui::LResult NotifyParent(const R& record)
    {
        const gui::MessageParams p = record.Pack();
        return NotifyParentMessage(R::kMessage, p.wParam, p.lParam);
    }

    // --- Overrides of the list control ------------------------------------------------
    void SetSortState(int col, bool ascending) override;
    bool FilterKeyDown(uint32_t vk) override;
    void BeforeDestroy() override;
    void OnFilesDropped(const std::vector<std::u16string>& files, Point client) override;
    void OnLButtonUp(uint32_t keys, Point pt) override;
    void OnLButtonDblClk(uint32_t keys, Point pt) override;
    void OnTimer(uintptr_t id) override;
    void OnRButtonUp(uint32_t keys, Point pt) override;
    void OnMouseMove(uint32_t keys, Point pt) override;
    void OnMouseLeave() override;
    bool OnSetCursor(gui::Window* window, int hit, uint32_t message) override;
    void BeginDrag() override;
    void SortByColumn(int col) override;
    void FocusRowChanged(int oldRow, int newRow) override;
    void PaintRowBackground(gfx::Canvas& canvas, int row, const Rect& rect) override;
    void PaintBackground(gfx::Canvas& canvas) override;
    void PaintHeader(gfx::Canvas& canvas) override;
    void EndEdit() override { EndEditing(true); }
    void DeferredBeginEdit() override;
    void Cut() override;
    void Copy() override;
    void Paste() override;
    void OnVScroll(int code, int pos, gui::Window* bar) override;
    bool OnMessage(uint32_t message, gui::WParam wParam, gui::LParam lParam, gui::LResult& result) override;

private:
    bool PutFilesOnClipboard();
    void CommitEdit();
    void StopThreads();

    const _ZB_IMAGEEX* m_images[kImgCount] = {};
    Rect m_toolRects[kToolCount];
    std::u16string m_typeFilter;
    std::u16string m_sortField;
    int m_clipMode = 1;
    std::vector<std::u16string> m_collected;

    CListCtrlFileTip m_preview;
    int m_previewRow = -1;

    CXEditEx m_editor;
    LIST_RENAME m_rename;
    bool m_pendingEdit = false;
    int m_lastClickRow = -1;
    int m_lastClickCol = -1;
    bool m_dblClickSeen = false;
    int m_renameRow = -1; // waiting for the rename timer
    int m_renameCol = -1;

    std::atomic<uint32_t> m_generation{0};
    std::atomic<bool> m_closing{false};
    std::mutex m_loaderStart;
    std::mutex m_detailStart;
    std::thread m_loader;
    std::thread m_detail;
    ListSemaphore m_loaderWake{true};
    std::atomic<bool> m_mergeOnLoader{false};
    ListSemaphore m_detailWake{true};
};

} // namespace vel::evd
