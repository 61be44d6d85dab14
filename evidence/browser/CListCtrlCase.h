#pragma once
// CListCtrlCase: one level of the library tree as the store records it:
// cases, folders and the video, picture and document files under the node a
// pane shows (or, while searching, the rows a search filter finds).
//
// Loading runs on the loader thread: it runs the store query (reading the
// work case when the first case comes) and posts the rows in batches, the
// first a window of rows, after which it waits (briefly at most) until the
// window has painted them; year groups and the "我的资源" root are never
// rows. The window inserts each row at its sorted place,
// checks video, picture and document files on disk (a changed file updates
// its node, a missing one shows "已删除"), and queues pictures for the
// detail thread, which makes 48-pixel thumbnails (or takes the file's shell
// icon) and posts them back by node id. A load ends with a marker record,
// after which the row to select is selected and scrolled into view.

#include "CListCtrlBase.h"
#include "evidence/core/EvdRecords.h"
#include "platform/fs/FileSystem.h"

#include <array>
#include <condition_variable>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vel::evd {

// A row's record (the row data) and what the loader posts.
struct CASE_LIST_RECORD : LIST_LOADED_RECORD
{
    EVD_FILE_INFO info;
    // A file row's disk state, looked at by the loader so the window
    // thread only applies it: the path ("" when the node has none) and
    // what the disk holds there (nothing: the file is gone).
    bool diskKnown = false;
    std::u16string diskPath;
    std::optional<fs::FileInfo> disk;
};

// Rows the loader hands over together, in the order read: the first
// window of rows as soon as it is read, then larger and larger batches, so
// the window takes a large folder in a few messages. Each row comes with
// its cell texts, made on the loader thread.
struct CASE_LIST_BATCH : LIST_LOADED_RECORD
{
    struct Row
    {
        std::unique_ptr<CASE_LIST_RECORD> record;
        std::array<std::u16string, 4> texts; // name, kind, size, modification time
    };
    std::vector<Row> rows;
    bool loadEnd = false; // the last batch of a load
};

class CListCtrlCase : public CListCtrlBase
{
public:
    CListCtrlCase();
    ~CListCtrlCase() override;

    // The query the next loads run (the pane's normal or search filter).
    void SetQueryFilter(const EVD_SEARCH_FILTER& filter);
    const EVD_SEARCH_FILTER& QueryFilter() const { return m_filter; }
    // Starts a load; `keep` are node ids to select again, `select` the one
    // to focus (-1 none).
    void Load(const std::vector<int32_t>& keep = {}, int32_t select = -1);
    void Reload() override { Load(SelectedIds(), -1); }
    std::vector<int32_t> SelectedIds() const;
    int32_t WorkCaseId() const { return m_workCase; }
    // A new work case (-1 none): drawn bold and moved to the top at once,
    // the one before back to its place.
    void SetWorkCaseId(int32_t id);

    const EVD_FILE_INFO* Record(int row) const;
    int FindRowByNodeId(int32_t id) const { return FindRowById(id); }
    // Adds a new case under `parent` (0: the library top) and starts renaming
    // it; the error text when it cannot ("" on success).
    std::u16string NewCase(int32_t parent);
    // Adds a folder under a case or folder and starts renaming it; the
    // error text when it cannot ("" on success).
    std::u16string NewFolder(int32_t parent);
    void RemoveRowById(int32_t id);
    // The records of the rows collected at the last drag, copy or cut.
    const std::vector<EVD_FILE_INFO>& CollectedRecords() const { return m_collectedRecords; }

    // Size text of the lists: exact bytes with " B", then KB, MB, GB with
    // two decimals whose trailing zeros (and point) are dropped.
    static std::u16string SizeText(int64_t bytes);
    static std::u16string KindName(int32_t kind);
    // The row order (negative: a before b).
    int CompareRecords(const EVD_FILE_INFO& a, const EVD_FILE_INFO& b) const;
    // Whether the detail thread still has work (for tests and the demo).
    // True once the rows of the latest load are all in (its closing marker
    // was taken).
    bool LoadFinished() const { return m_loadFinished; }
    // Rows of earlier loads still waiting to be freed.
    size_t RetiredRowCount() const { return m_retired.size(); }
    bool DetailBusy();

protected:
    void LoaderThreadBody() override;
    void DetailThreadBody() override;
    void ClearDetailQueue() override;
    void AddOrRefreshRow(std::unique_ptr<LIST_LOADED_RECORD> record) override;
    void SelectRememberedRow() override;
    std::vector<std::u16string> CollectSelectedPaths() override;
    std::u16string RowPath(int row) override;
    int64_t RowId(int row) const override;
    bool CanRename(int row) const override;
    bool RowHasPreview(int row) const override;
    int CompareRows(const PJLISTCTRL_DATA_ITEM& a, const PJLISTCTRL_DATA_ITEM& b, int col) const override;
    void PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect) override;
    std::u16string GetCellToolTipText(int row, int col) override;
    void OnLButtonDblClk(uint32_t keys, Point pt) override;
    void OnTimer(uintptr_t id) override;
    bool OnMessage(uint32_t message, gui::WParam wParam, gui::LParam lParam, gui::LResult& result) override;

private:
    // The cell texts of a loaded row ("已删除" as its size when the loader
    // found the file gone).
    static std::array<std::u16string, 4> RowTexts(const CASE_LIST_RECORD& record);
    void AddBatch(CASE_LIST_BATCH& batch);
    // Adds one loaded row without painting; the index it took, or -1 when
    // it only refreshed a listed row or was filtered out.
    int AddLoadedRow(CASE_LIST_BATCH::Row& row);
    void EndOfLoad();
    // The window thread tells the loader that a batch of the current load
    // is in and, when it fell on screen, painted; the loader waits for that
    // after its first batch (a short while at most) before reading on.
    void BatchShown();
    void WaitBatchShown(uint32_t generation);
    std::mutex m_shownMutex;
    std::condition_variable m_shownCv;
    uint32_t m_shownGeneration = 0; // under m_shownMutex
    // Whether this load has painted rows yet (until then the earlier rows'
    // picture stays, so the list is not painted empty just before its
    // first rows).
    bool m_rowsShown = false;
    std::atomic<int> m_firstBatchRows{16};
    std::vector<int32_t> m_detailBatch;         // ids queued by one batch
    std::vector<EVD_FILE_INFO> m_changedOnDisk; // records of a batch to write back
    // Rows of an earlier load, freed a part at a time.
    std::vector<std::unique_ptr<PJLISTCTRL_DATA_ITEM>> m_retired;
    bool m_freePosted = false;
    void FreeRetiredLater();
    class DiskLookup;
    void CheckOnDisk(int row);
    // The disk path of a file row: the rows of one folder share their
    // folder's path, which is looked up once per load.
    std::u16string DiskPathOf(const EVD_FILE_INFO& info);
    std::map<std::pair<int32_t, int32_t>, std::u16string> m_folderPaths;
    // Node ids listed by this load, so a new row is told from a refresh
    // without walking the rows: one bit per id (ids are small positive
    // numbers; the few beyond the bits go to a set).
    class ListedIds
    {
    public:
        void insert(int32_t id)
        {
            if (id >= 0 && id < kBitIds) {
                size_t word = size_t(id) / 64;
                if (word >= m_bits.size())
                    m_bits.resize(std::max(word + 1, m_bits.size() * 2));
                m_bits[word] |= uint64_t(1) << (id % 64);
            } else {
                m_others.insert(id);
            }
        }
        bool contains(int32_t id) const
        {
            if (id >= 0 && id < kBitIds) {
                size_t word = size_t(id) / 64;
                return word < m_bits.size() && (m_bits[word] >> (id % 64)) & 1;
            }
            return m_others.count(id) > 0;
        }
        void erase(int32_t id)
        {
            if (id >= 0 && id < kBitIds) {
                size_t word = size_t(id) / 64;
                if (word < m_bits.size())
                    m_bits[word] &= ~(uint64_t(1) << (id % 64));
            } else {
                m_others.erase(id);
            }
        }
        void clear()
        {
            std::fill(m_bits.begin(), m_bits.end(), 0);
            m_others.clear();
        }

    private:
        static constexpr int32_t kBitIds = 1 << 24;
        std::vector<uint64_t> m_bits;
        std::unordered_set<int32_t> m_others;
    };
    ListedIds m_listedIds;
    void FillCells(int row);

    EVD_SEARCH_FILTER m_filter;
    std::vector<EVD_FILE_INFO> m_collectedRecords;
    std::atomic<int32_t> m_workCase{-1};
    std::unordered_map<int32_t, int> m_keepSelected; // under m_loadMutex
    int32_t m_selectAfterLoad = -1;
    std::mutex m_detailMutex;
    std::deque<int32_t> m_detailQueue; // node ids, under m_detailMutex
    std::atomic<int> m_detailPending{0};
    std::atomic<bool> m_loadFinished{false};
    std::unordered_map<std::u16string, std::shared_ptr<const gfx::Bitmap>> m_iconCache; // detail thread only
};

} // namespace vel::evd
