#pragma once
// CListCtrlLocalFile: a directory of the disk in the browser: mapped local
// directories, the platform client's capture folders and the NAS areas of
// online cases, where the store keeps only sync bookkeeping.
//
// The loader lists the directory ("*.*"): sub-directories are folders (or,
// at the top of an online area, cases with the priority their description
// file gives), files get their kind from their extension, and the library's
// companion files and ".evd" directories are left out. At the level of the
// NAS areas the pane hands the area rows in itself (SetAreaRows). Rows are
// keyed by path; the list keeps a pending list of sync records by path.

#include "CListCtrlBase.h"
#include "evidence/core/EvdRecords.h"

#include <optional>

namespace vel::evd {

inline constexpr int32_t kKindNasArea = 32;

struct LOCAL_FILE_INFO
{
    int32_t nodeId = 0; // 0: only on disk
    std::u16string path;
    std::u16string name;
    int32_t kind = 0;      // node kinds, or kKindNasArea
    int32_t area = 0;      // 2 public, 3 personal (NAS areas)
    int32_t priority = 90; // 90 folders, 100 cases, 300 cases on top
    int64_t size = 0;
    std::u16string modified;
    int32_t syncCfgId = 0; // 0 or less: no sync configuration covers it
    int32_t syncExtra = 0;
    int32_t syncState = 0;
    std::u16string syncError;
    bool editable = true;
    bool storageRoot = false; // a folder the pane shows as a storage root
};

struct LOCAL_FILE_RECORD : LIST_LOADED_RECORD
{
    LOCAL_FILE_INFO info;
    int64_t rowId = -1; // given by the window, names the row to the detail thread
    bool loadEnd = false;
};

class CListCtrlLocalFile : public CListCtrlBase
{
public:
    CListCtrlLocalFile();
    ~CListCtrlLocalFile() override;

    // The directory the next loads list; `cases` lists its sub-directories
    // as cases (the top of an online area). Empty: no directory (area rows).
    void SetDirectory(std::u16string_view dir, bool cases = false);
    const std::u16string& Directory() const { return m_dir; }
    // Rows the pane gives instead of a listing (the NAS areas).
    void SetAreaRows(std::vector<LOCAL_FILE_INFO> rows);
    void Load(const std::vector<std::u16string>& keep = {}, std::u16string_view select = {});
    void Reload() override;
    // The work case is drawn bold and sorted first (by path); a new one
    // moves to the top at once, the one before back to its place.
    void SetWorkCasePath(std::u16string_view path);
    const std::u16string& WorkCasePath() const { return m_workCasePath; }
    // A search instead of the listing: every entry below the directory
    // whose name holds each word of `keywords` ("*" and "?" as wildcards),
    // of `kind` (-1 any) and modified within [modifyFrom, modifyTo] (each
    // bound only when set). nullopt lists the directory again.
    void SetSearch(std::optional<EVD_SEARCH_FILTER> filter);
    bool Searching() const { return m_search.has_value(); }
    // Only folders, cases and areas are listed (the next load on).
    void SetFoldersOnly(bool only) { m_foldersOnly = only; }
    // Whether a disk entry passes a search filter (name, kind, local time
    // stamp of its last write).
    static bool MatchesSearch(const EVD_SEARCH_FILTER& filter, std::u16string_view name, int32_t kind,
                              std::u16string_view modified);

    const LOCAL_FILE_INFO* Info(int row) const;
    // A row takes a changed entry (after a rename); its cells are filled
    // again where it stands.
    void UpdateRow(int row, const LOCAL_FILE_INFO& info);
    int FindRowByPath(std::u16string_view path) const;
    // A new folder ("新建档案" in the work case's directory) renamed at once;
    // the error text when it cannot be made ("" on success).
    std::u16string NewFolder(bool inWorkCaseSet = false);
    // Removes a row and its pending sync record.
    void RemoveRowByPath(std::u16string_view path);
    // The entries of the rows collected at the last drag, copy or cut.
    const std::vector<LOCAL_FILE_INFO>& CollectedInfos() const { return m_collectedInfos; }
    // Sync records waiting for the sync machinery (by path).
    void AddPendingSync(const LOCAL_FILE_INFO& info);
    size_t PendingSyncCount();
    // True once the rows of the latest load are all in (its closing marker
    // was taken).
    bool LoadFinished() const { return m_loadFinished; }
    bool DetailBusy() { return m_detailPending > 0; }

    int CompareInfos(const LOCAL_FILE_INFO& a, const LOCAL_FILE_INFO& b) const;
    // The free name for a new entry in `dir` (the disk naming rule).
    static std::u16string FreeName(std::u16string_view dir, std::u16string_view name,
                                   std::u16string_view ext = {});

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

private:
    void FillCells(int row);
    LOCAL_FILE_INFO EntryInfo(const std::u16string& path, const std::u16string& name, bool isDirectory,
                              uint64_t size, std::u16string modified, bool asCase,
                              const std::u16string& user) const;

    std::u16string m_dir;
    std::vector<LOCAL_FILE_INFO> m_collectedInfos;
    bool m_listCases = false;
    std::vector<LOCAL_FILE_INFO> m_areaRows;
    std::optional<EVD_SEARCH_FILTER> m_search; // under m_loadMutex
    bool m_foldersOnly = false;
    std::u16string m_workCasePath;
    std::u16string m_selectAfterLoad;
    std::vector<std::u16string> m_keep;         // under m_loadMutex
    std::vector<LOCAL_FILE_INFO> m_pendingSync; // under m_loadMutex
    std::mutex m_detailMutex;
    std::deque<std::pair<int64_t, std::u16string>> m_detailQueue; // row id, path
    std::atomic<int> m_detailPending{0};
    std::atomic<bool> m_loadFinished{false};
    int64_t m_nextRowId = 1;
};

} // namespace vel::evd
