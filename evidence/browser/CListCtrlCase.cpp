#include "CListCtrlCase.h"

#include "CListCtrlRun.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdFileKinds.h"
#include "evidence/core/EvdThumbnail.h"
#include "evidence/core/EvdTree.h"
#include "evidence/skin/ZBSkinTypes.h"
#include "platform/base/Strings.h"
#include "platform/base/Time.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/ListView.h"
#include "platform/shell/ShellIcons.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace vel::evd {

using namespace gui;

namespace {

// Posted by the list to itself while rows of an earlier load wait to be
// freed; each one frees a part of them.
constexpr size_t kFreeRowsAtOnce = 256;

const gfx::Color kText = gfx::Rgb(0x33, 0x33, 0x33);
constexpr int kIconInset = 6;
// A load paints nothing until its first rows are in, so the list is not
// painted empty just before them; a query that finds no row for this long
// shows the empty list meanwhile.
constexpr uintptr_t kBlankTimer = 0x3A2;
constexpr uint32_t kBlankMs = 100;
// Batches of loaded rows: the first holds the first row alone, the second
// the rest of a window of rows, each next one twice as many as the one
// before, up to this many; rows read slowly go out at least this often.
constexpr size_t kLargestBatch = 2048;
constexpr auto kBatchAtLeastEvery = std::chrono::milliseconds(10);
// How long the loader waits at most for its first rows to be painted (the
// window thread may be busy elsewhere).
constexpr auto kFirstRowsWait = std::chrono::milliseconds(10);
constexpr int kPictureSize = 48;
constexpr uint32_t kNameFlags =
    gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextEndEllipsis | gfx::kTextNoPrefix;

void FreeRecord(void* p)
{
    delete static_cast<CASE_LIST_RECORD*>(p);
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

CListCtrlCase::CListCtrlCase()
{
    m_filter.parentId = 0;
}

CListCtrlCase::~CListCtrlCase()
{
    if (IsWindow())
        Destroy(); // while this class is whole, so its threads stop first
}

std::u16string CListCtrlCase::SizeText(int64_t bytes)
{
    auto trim = [](std::u16string n) {
        if (n.find(u'.') != std::u16string::npos) {
            while (!n.empty() && n.back() == u'0')
                n.pop_back();
            if (!n.empty() && n.back() == u'.')
                n.pop_back();
        }
        return n;
    };
    constexpr int64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (bytes < kKiB)
        return Format16(u"%I64d", bytes) + u" B";
    if (bytes < kMiB)
        return trim(Format16(u"%.2f", double(bytes) / double(kKiB))) + u" KB";
    if (bytes < kGiB)
        return trim(Format16(u"%.2f", double(bytes) / double(kMiB))) + u" MB";
    return trim(Format16(u"%.2f", double(bytes) / double(kGiB))) + u" GB";
}

std::u16string CListCtrlCase::KindName(int32_t kind)
{
    switch (kind) {
    case kKindFolder:
        return u"文件夹";
    case kKindVideo:
        return u"视频";
    case kKindPicture:
        return u"图片";
    case kKindOther:
        return u"文档";
    case kKindCase:
        return u"档案";
    default:
        return {};
    }
}

void CListCtrlCase::SetQueryFilter(const EVD_SEARCH_FILTER& filter)
{
    // A loader thread of a load under way copies the filter; it takes the
    // copy under this mutex.
    std::lock_guard<std::mutex> g(m_loadMutex);
    m_filter = filter;
}

const EVD_FILE_INFO* CListCtrlCase::Record(int row) const
{
    auto* r = static_cast<const CASE_LIST_RECORD*>(GetItemData(row));
    return r ? &r->info : nullptr;
}

int64_t CListCtrlCase::RowId(int row) const
{
    const EVD_FILE_INFO* r = Record(row);
    return r ? r->ID : -1;
}

std::vector<int32_t> CListCtrlCase::SelectedIds() const
{
    std::vector<int32_t> out;
    for (int row : GetSelectedItems())
        if (const EVD_FILE_INFO* r = Record(row))
            out.push_back(r->ID);
    return out;
}

// --- Loading --------------------------------------------------------------------------------

void CListCtrlCase::Load(const std::vector<int32_t>& keep, int32_t select)
{
    {
        // A loader waiting for its first rows to be shown stops waiting.
        std::lock_guard<std::mutex> g(m_shownMutex);
        NewGeneration();
    }
    m_shownCv.notify_all();
    m_loadFinished = false;
    m_stopping = true;
    m_selectAfterLoad = select;
    EndEditing(true);
    // Nothing is laid out or painted until the new rows' first row is in
    // (or the load ends, or kBlankMs pass): the earlier picture stays until
    // then instead of an empty list painted just before the rows.
    FreezeLayout();
    HoldRowsHeight();
    m_rowsShown = false;
    SetTimer(kBlankTimer, kBlankMs);
    const Rect inner = InnerRect();
    m_firstBatchRows = std::max(1, (inner.Height() - HeaderHeight()) / std::max(1, DefaultRowHeight()) + 1);
    {
        std::lock_guard<std::mutex> g(m_loadMutex);
        m_keepSelected.clear();
        for (int32_t id : keep)
            m_keepSelected[id] = -1;
        if (select >= 0)
            m_keepSelected[select] = -1;
    }
    // The query starts now; what is left here only concerns this thread,
    // which takes the loaded rows once this returns.
    StartLoader();
    // The rows of the last load are freed a part at a time once the new
    // load's rows are all in, so a reload of a large folder lists its rows
    // at once instead of after (or between) freeing every old one.
    auto old = DetachAllItems();
    m_retired.reserve(m_retired.size() + old.size());
    for (auto& r : old)
        m_retired.push_back(std::move(r));
    m_folderPaths.clear();
    m_listedIds.clear();
    PrepareReplacedRows();
}

// The loader's view of the disk during one load. Files of one folder share
// the folder's path (looked up once). Their state is asked with a stat each
// at first; once a folder has given many rows its listing is read once and
// the rest are looked up in it, so a large folder costs one directory read
// instead of a path resolution per file. A folder that is not there holds
// no file.
class CListCtrlCase::DiskLookup
{
public:
    std::u16string PathOf(const EVD_FILE_INFO& info)
    {
        Folder& f = FolderOf(info);
        return f.dir.empty() ? std::u16string() : f.dir + u"\\" + info.NAME;
    }

    std::optional<fs::FileInfo> Stat(const EVD_FILE_INFO& info)
    {
        Folder& f = FolderOf(info);
        if (!f.exists)
            return std::nullopt;
        if (!f.listed && ++f.rows > kStatsBeforeListing) {
            for (auto& e : fs::List(f.dir + u"\\*")) {
                f.folded.emplace(ToLower(e.name), e.info);
                f.exact.emplace(std::move(e.name), e.info);
            }
            f.listed = true;
        }
        if (!f.listed)
            return fs::Stat(f.dir + u"\\" + info.NAME);
        if (auto it = f.exact.find(info.NAME); it != f.exact.end())
            return it->second;
        if (auto it = f.folded.find(ToLower(info.NAME)); it != f.folded.end())
            return it->second;
        return std::nullopt;
    }

private:
    static constexpr int kStatsBeforeListing = 32;
    struct Folder
    {
        std::u16string dir;
        bool exists = false;
        bool listed = false;
        int rows = 0;
        std::unordered_map<std::u16string, fs::FileInfo> exact, folded;
    };
    Folder& FolderOf(const EVD_FILE_INFO& info)
    {
        auto key = std::make_pair(info.PARENTID, info.LIBPATHID);
        auto it = m_folders.find(key);
        if (it != m_folders.end())
            return it->second;
        Folder& f = m_folders[key];
        std::u16string path = NodePath(info.ID, false, true);
        size_t cut = path.rfind(u'\\');
        if (cut != std::u16string::npos)
            f.dir = path.substr(0, cut);
        f.exists = !f.dir.empty() && fs::IsDirectory(f.dir);
        return f;
    }
    std::map<std::pair<int32_t, int32_t>, Folder> m_folders;
};

void CListCtrlCase::LoaderThreadBody()
{
    m_stopping = false;
    uint32_t generation = Generation();
    StartDetail();
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    EVD_SEARCH_FILTER filter;
    {
        // The filter belongs to the window; a copy is taken under the load
        // mutex the window changes it under.
        std::lock_guard<std::mutex> g(m_loadMutex);
        filter = m_filter;
    }
    // Rows go to the window as they are read, in batches: the first row
    // on its own, as soon as it is read, then the rest of the first
    // screenful, then ever larger batches, so the first window of rows is
    // on screen long before a large folder is read to its end. The store
    // gives them in the list's order (ties by name), so the window appends
    // them. Whether a file is still on disk, and the cell texts, are found
    // here too, off the window thread.
    DiskLookup disk;
    bool stopped = false;
    bool workCaseRead = false;
    size_t limit = 1;
    auto batch = std::make_unique<CASE_LIST_BATCH>();
    auto lastPost = std::chrono::steady_clock::now();
    bool firstPosted = false;
    auto post = [&] {
        if (!PostLoaded(std::move(batch), generation))
            return false;
        if (!firstPosted) {
            // The first row goes on screen before the loader reads on: on a
            // busy machine the window thread would otherwise wait for a core
            // while this thread keeps both.
            firstPosted = true;
            WaitBatchShown(generation);
            limit = size_t(std::max(1, m_firstBatchRows.load() - 1));
        } else {
            limit = std::min(kLargestBatch, std::max<size_t>(64, limit * 2));
        }
        batch = std::make_unique<CASE_LIST_BATCH>();
        batch->rows.reserve(limit);
        lastPost = std::chrono::steady_clock::now();
        return true;
    };
    db.QueryNodesEach(
        filter,
        [&](EVD_FILE_INFO&& info) {
            if (Closing() || m_stopping || generation != Generation()) {
                stopped = true;
                return false;
            }
            if (info.EVDFILETYPE == kKindYear || info.IsMyResourcesRoot())
                return true;
            if (info.EVDFILETYPE == kKindCase && !workCaseRead) {
                // Only a case can be the work case, so it is read when the
                // first case comes (the query holds the store already): a
                // folder of files lists without it.
                m_workCase = db.GetSettingInt(kSecEvd, kKeyWorkCase, false);
                workCaseRead = true;
            }
            auto record = std::make_unique<CASE_LIST_RECORD>();
            if (IsFileKind(info.EVDFILETYPE)) {
                // The path is only kept for a file that is there.
                record->diskKnown = true;
                record->disk = disk.Stat(info);
                if (record->disk)
                    record->diskPath = disk.PathOf(info);
            }
            record->info = std::move(info);
            auto texts = RowTexts(*record);
            batch->rows.push_back({std::move(record), std::move(texts)});
            if (batch->rows.size() >= limit ||
                std::chrono::steady_clock::now() - lastPost >= kBatchAtLeastEvery) {
                if (!post()) {
                    stopped = true;
                    return false;
                }
            }
            return true;
        },
        true, CEVDSqliteDb::RowTies::kByNameThenId);
    if (stopped)
        return;
    batch->loadEnd = true;
    PostLoaded(std::move(batch), generation);
}

std::array<std::u16string, 4> CListCtrlCase::RowTexts(const CASE_LIST_RECORD& record)
{
    const EVD_FILE_INFO& info = record.info;
    std::u16string size;
    if (IsFileKind(info.EVDFILETYPE))
        size = record.diskKnown && !record.disk ? std::u16string(u"已删除") : SizeText(info.FILESIZE);
    return {info.NAME, KindName(info.EVDFILETYPE), std::move(size), info.MODIFYTIME.substr(0, 19)};
}

void CListCtrlCase::AddOrRefreshRow(std::unique_ptr<LIST_LOADED_RECORD> base)
{
    if (auto* batch = dynamic_cast<CASE_LIST_BATCH*>(base.get())) {
        AddBatch(*batch);
        return;
    }
    // One record on its own: a batch of one.
    auto* single = dynamic_cast<CASE_LIST_RECORD*>(base.get());
    if (!single)
        return;
    base.release();
    CASE_LIST_BATCH one;
    one.rows.push_back({std::unique_ptr<CASE_LIST_RECORD>(single), RowTexts(*single)});
    AddBatch(one);
}

void CListCtrlCase::AddBatch(CASE_LIST_BATCH& batch)
{
    FreezeLayout();
    int firstAdded = INT_MAX;
    for (auto& row : batch.rows) {
        int at = AddLoadedRow(row);
        if (at >= 0)
            firstAdded = std::min(firstAdded, at);
    }
    if (!m_rowsShown && (GetItemCount() > 0 || batch.loadEnd)) {
        // The load's first rows: laid out and painted at once.
        m_rowsShown = true;
        KillTimer(kBlankTimer);
        UnfreezeLayoutRowsReplaced();
        Update();
    } else if (m_rowsShown) {
        // Rows that land on screen are painted at once too: the batches
        // behind them would keep the queue from running dry, which is when
        // a paint would otherwise come.
        if (UnfreezeLayoutAfterAdding(firstAdded == INT_MAX ? GetItemCount() : firstAdded))
            Update();
    }
    BatchShown();
    // The store is written only now: the loader holds the store while it
    // waits for its first batch to be painted.
    for (auto& info : m_changedOnDisk)
        CEVDSqliteDb::Instance().UpdateNode(info, nullptr, true);
    m_changedOnDisk.clear();
    if (!m_detailBatch.empty()) {
        {
            std::lock_guard<std::mutex> g(m_detailMutex);
            m_detailQueue.insert(m_detailQueue.end(), m_detailBatch.begin(), m_detailBatch.end());
            m_detailPending += int(m_detailBatch.size());
        }
        m_detailBatch.clear();
        WakeDetail();
    }
    if (batch.loadEnd)
        EndOfLoad();
}

void CListCtrlCase::BatchShown()
{
    {
        std::lock_guard<std::mutex> g(m_shownMutex);
        m_shownGeneration = Generation();
    }
    m_shownCv.notify_all();
}

void CListCtrlCase::WaitBatchShown(uint32_t generation)
{
    std::unique_lock<std::mutex> g(m_shownMutex);
    m_shownCv.wait_for(g, kFirstRowsWait, [&] {
        return m_shownGeneration == generation || generation != Generation() || Closing();
    });
}

void CListCtrlCase::EndOfLoad()
{
    ReleaseRowsHeight();
    FreeRetiredLater();
    SelectRememberedRow();
    m_loadFinished = true;
}

int CListCtrlCase::AddLoadedRow(CASE_LIST_BATCH::Row& loaded)
{
    EVD_FILE_INFO& info = loaded.record->info;
    int existing = m_listedIds.contains(info.ID) ? FindRowById(info.ID) : -1;
    if (existing >= 0) {
        auto* row = static_cast<CASE_LIST_RECORD*>(GetItemData(existing));
        if (row->info.syncState != info.syncState || row->info.syncCfgId != info.syncCfgId) {
            row->info.syncState = info.syncState;
            row->info.syncCfgId = info.syncCfgId;
            row->info.extra1 = info.extra1;
            row->info.syncError = info.syncError;
            if (const auto* item = GetItem(existing); item && item->visible)
                InvalidateRect(item->rect, false);
        }
        return -1;
    }
    if (!PassesTypeFilter(info.EVDFILETYPE, info.NAME))
        return -1;
    // Sorted insertion compares whole records, so the row is placed by a
    // binary search over the records themselves; a row that sorts after the
    // last (the store gives rows in list order) goes to the end at once.
    int lo = 0, hi = GetItemCount();
    if (hi > 0 && CompareRecords(*Record(hi - 1), info) <= 0)
        lo = hi;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = CompareRecords(*Record(mid), info);
        if (c <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    int32_t id = info.ID;
    int row = InsertItemTexts(lo, 0, loaded.texts, loaded.record.get(), FreeRecord);
    if (row < 0)
        return -1;
    loaded.record.release(); // the row's data now
    m_listedIds.insert(id);
    // The keep-selected map is only written by Load on this thread.
    if (!m_keepSelected.empty()) {
        std::lock_guard<std::mutex> g(m_loadMutex);
        auto it = m_keepSelected.find(id);
        if (it != m_keepSelected.end()) {
            it->second = row;
            SetItemState(row, GetItemState(row) | kPJStateSelected);
        }
    }
    CheckOnDisk(row);
    return row;
}

void CListCtrlCase::FillCells(int row)
{
    const EVD_FILE_INFO& info = *Record(row);
    SetItemText(row, 0, info.NAME);
    SetItemText(row, 1, KindName(info.EVDFILETYPE));
    SetItemText(row, 2, IsFileKind(info.EVDFILETYPE) ? SizeText(info.FILESIZE) : std::u16string());
    SetItemText(row, 3, info.MODIFYTIME.substr(0, 19));
}

void CListCtrlCase::CheckOnDisk(int row)
{
    auto* record = static_cast<CASE_LIST_RECORD*>(GetItemData(row));
    EVD_FILE_INFO& info = record->info;
    if (!IsFileKind(info.EVDFILETYPE))
        return;
    std::u16string path;
    std::optional<fs::FileInfo> st;
    if (record->diskKnown) {
        path = std::move(record->diskPath);
        st = record->disk;
        record->diskKnown = false;
        record->diskPath.clear();
        record->disk.reset();
    } else {
        path = DiskPathOf(info);
        st = path.empty() ? std::nullopt : fs::Stat(path);
    }
    if (!st) {
        SetItemText(row, 2, u"已删除");
        return;
    }
    std::u16string modified = LocalTimestamp16(st->lastWrite);
    if (modified.substr(0, 19) != info.MODIFYTIME.substr(0, 19) || int64_t(st->size) != info.FILESIZE) {
        info.MODIFYTIME = modified;
        info.FILESIZE = int64_t(st->size);
        m_changedOnDisk.push_back(info); // written once the batch is on screen
        if (info.EVDFILETYPE == kKindVideo)
            fs::DeleteFile(path + u"_first.jpg"); // made again for the changed video
        SetItemText(row, 2, SizeText(info.FILESIZE));
        SetItemText(row, 3, info.MODIFYTIME.substr(0, 19));
    }
    if (info.EVDFILETYPE == kKindOther) {
        auto picture = std::make_unique<LIST_ROW_PICTURE>();
        picture->icon = std::make_shared<const gfx::Bitmap>(shell::FileIcon(path, false, kPictureSize));
        SetCellData(row, 0, picture.release(), [](void* p) { delete static_cast<LIST_ROW_PICTURE*>(p); });
        return;
    }
    m_detailBatch.push_back(info.ID); // queued once the batch is in
}

std::u16string CListCtrlCase::DiskPathOf(const EVD_FILE_INFO& info)
{
    auto key = std::make_pair(info.PARENTID, info.LIBPATHID);
    auto it = m_folderPaths.find(key);
    if (it != m_folderPaths.end())
        return it->second.empty() ? std::u16string() : it->second + u"\\" + info.NAME;
    std::u16string path = NodePath(info.ID, false, true);
    size_t cut = path.rfind(u'\\');
    m_folderPaths[key] = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
    return path;
}

bool CListCtrlCase::OnMessage(uint32_t message, WParam wParam, LParam lParam, LResult& result)
{
    if (message == ListWorkPendingMsg::kMessage) {
        result = ListWorkPendingMsg::PackAnswer(DetailBusy() || !m_loadFinished);
        return true;
    }
    if (message != ListFreeRetiredMsg::kMessage)
        return CListCtrlBase::OnMessage(message, wParam, lParam, result);
    m_freePosted = false;
    result = 0;
    if (!m_loadFinished)
        return true; // a load is coming in; its end goes on with this
    size_t n = std::min(m_retired.size(), kFreeRowsAtOnce);
    m_retired.erase(m_retired.end() - ptrdiff_t(n), m_retired.end());
    if (m_retired.empty())
        MergeFreedMemory();
    FreeRetiredLater();
    result = 0;
    return true;
}

void CListCtrlCase::FreeRetiredLater()
{
    if (!m_retired.empty() && !m_freePosted)
        m_freePosted = PostRecord(*this, ListFreeRetiredMsg{});
}

void CListCtrlCase::OnTimer(uintptr_t id)
{
    if (id != kBlankTimer) {
        CListCtrlBase::OnTimer(id);
        return;
    }
    // No row yet: the list shows empty while the query goes on.
    KillTimer(kBlankTimer);
    if (!m_rowsShown && IsLayoutFrozen())
        UnfreezeLayout();
}

void CListCtrlCase::SelectRememberedRow()
{
    int32_t id = m_selectAfterLoad;
    m_selectAfterLoad = -1;
    int row = id >= 0 ? FindRowById(id) : -1;
    if (row < 0)
        return;
    SelectAndFocus(row);
    EnsureVisible(row);
    EnsureColumnVisible(0);
}

void CListCtrlCase::DetailThreadBody()
{
    for (;;) {
        int32_t id;
        {
            std::lock_guard<std::mutex> g(m_detailMutex);
            if (m_detailQueue.empty() || Closing())
                return;
            id = m_detailQueue.front();
            m_detailQueue.pop_front();
        }
        std::u16string path = NodePath(id, false, true);
        auto picture = std::make_unique<LIST_ROW_PICTURE>();
        if (!path.empty() && fs::Exists(path)) {
            if (auto thumb = Thumbnail(path, kPictureSize))
                picture->icon = std::make_shared<const gfx::Bitmap>(std::move(*thumb));
        }
        if (!picture->icon) {
            // Shell icons are the same for every file of an extension.
            std::u16string ext = ToLower(fs::Extension(path));
            auto& cached = m_iconCache[ext];
            if (!cached)
                cached = std::make_shared<const gfx::Bitmap>(shell::FileIcon(path, false, kPictureSize));
            picture->icon = cached;
        }
        PostPicture(id, std::move(picture));
        --m_detailPending;
    }
}

bool CListCtrlCase::DetailBusy()
{
    return m_detailPending > 0;
}

void CListCtrlCase::ClearDetailQueue()
{
    std::lock_guard<std::mutex> g(m_detailMutex);
    m_detailPending -= int(m_detailQueue.size());
    m_detailQueue.clear();
}

// --- Order ---------------------------------------------------------------------------------

void CListCtrlCase::SetWorkCaseId(int32_t id)
{
    int32_t before = m_workCase.exchange(id);
    if (before == id || !IsWindow())
        return;
    // Only these two rows change their place; the one that becomes the
    // work case moves last, so the list ends showing it. An edit under way
    // would stay over the row that took the moved one's place: it ends.
    EndEditing(true);
    for (int32_t moved : {before, id})
        if (int row = moved >= 1 ? FindRowByNodeId(moved) : -1; row >= 0)
            MoveItemToSortedPlace(row);
    Invalidate(false);
}

int CListCtrlCase::CompareRecords(const EVD_FILE_INFO& a, const EVD_FILE_INFO& b) const
{
    // 1.-3. 我的资源 and the work case, show priorities, the clicked column.
    auto key = [&](const EVD_FILE_INFO& r) {
        return ORDER_KEY{r.IsMyResourcesRoot() || (m_workCase >= 1 && r.ID == m_workCase), r.EVDFILETYPE,
                         r.SHOWPRIORITY, r.FILESIZE, r.NAME};
    };
    if (int c = CompareOrderKeys(key(a), key(b)))
        return c;
    // 4. The query's order.
    for (const auto& o : m_filter.order) {
        int c = 0;
        if (o.column == u"SHOWPRIORITY")
            c = a.SHOWPRIORITY == b.SHOWPRIORITY ? 0 : a.SHOWPRIORITY > b.SHOWPRIORITY ? -1 : 1;
        else if (o.column == u"EVDFILETYPE")
            c = Sign(a.EVDFILETYPE - b.EVDFILETYPE);
        else if (o.column == u"NAME")
            c = Sign(CompareIgnoreCase(a.NAME, b.NAME));
        else if (o.column == u"FILESIZE")
            c = a.FILESIZE == b.FILESIZE ? 0 : a.FILESIZE < b.FILESIZE ? -1 : 1;
        else if (o.column == u"MODIFYTIME")
            c = Sign(a.MODIFYTIME.compare(b.MODIFYTIME));
        if (o.column == u"SHOWPRIORITY" && a.EVDFILETYPE == kKindCase && b.EVDFILETYPE == kKindCase && c)
            return c;
        if (c)
            return o.ascending ? c : -c;
    }
    // 5. Names.
    return Sign(CompareIgnoreCase(a.NAME, b.NAME));
}

int CListCtrlCase::CompareRows(const PJLISTCTRL_DATA_ITEM& a, const PJLISTCTRL_DATA_ITEM& b, int) const
{
    auto* ra = static_cast<const CASE_LIST_RECORD*>(a.data);
    auto* rb = static_cast<const CASE_LIST_RECORD*>(b.data);
    if (!ra || !rb)
        return 0;
    // The quicksort flips its comparison for a descending sort; the row
    // order already holds the direction, so it is undone here.
    int c = CompareRecords(ra->info, rb->info);
    return SortAscending() ? c : -c;
}

// --- Paths and names -------------------------------------------------------------------------

std::u16string CListCtrlCase::RowPath(int row)
{
    const EVD_FILE_INFO* r = Record(row);
    return r ? NodePath(r->ID, false, true) : std::u16string();
}

std::vector<std::u16string> CListCtrlCase::CollectSelectedPaths()
{
    std::vector<std::u16string> out;
    m_collectedRecords.clear();
    for (int row : GetSelectedItems()) {
        const EVD_FILE_INFO* r = Record(row);
        if (!r)
            continue;
        m_collectedRecords.push_back(*r);
        if (IsFileKind(r->EVDFILETYPE)) {
            std::u16string p = NodePath(r->ID, false, true);
            if (!p.empty())
                out.push_back(p);
        } else {
            for (auto& p : AllDiskPaths(r->ID))
                out.push_back(p);
        }
    }
    return out;
}

bool CListCtrlCase::RowHasPreview(int row) const
{
    const EVD_FILE_INFO* r = Record(row);
    return r && (r->EVDFILETYPE == kKindVideo || r->EVDFILETYPE == kKindPicture);
}

bool CListCtrlCase::CanRename(int row) const
{
    const EVD_FILE_INFO* r = Record(row);
    return r && !r->IsMyResourcesRoot();
}

std::u16string CListCtrlCase::NewCase(int32_t parent)
{
    EVD_FILE_INFO info;
    info.NAME = UniqueCaseName(parent > 0 ? parent : -1, u"新建档案");
    info.PARENTID = parent > 0 ? parent : 0;
    info.EVDFILETYPE = kKindCase;
    info.SHOWPRIORITY = kPriorityCase;
    info.CREATETIME = LocalTimestamp16();
    info.MODIFYTIME = info.CREATETIME;
    int32_t rootId = -1;
    std::u16string root = CurrentLibraryRoot(-1, rootId);
    if ((root + u"\\" + info.NAME).size() >= 256)
        return u"当前目录过长，无法继续创建档案！";
    std::u16string error;
    if (!CEVDSqliteDb::Instance().AddNode(info, &error, true))
        return error.empty() ? u"写入数据库失败！" : error;
    auto record = std::make_unique<CASE_LIST_RECORD>();
    record->info = info;
    m_listedIds.insert(info.ID);
    int row = InsertItem(0, 0, info.NAME);
    SetItemData(row, record.release(), FreeRecord);
    FillCells(row);
    BeginEdit(row, 0, true);
    return {};
}

std::u16string CListCtrlCase::NewFolder(int32_t parent)
{
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    EVD_FILE_INFO owner;
    if (parent <= 0 || !db.GetNode(parent, owner, true) ||
        (owner.EVDFILETYPE != kKindCase && owner.EVDFILETYPE != kKindFolder))
        return u"目录结构错误！";
    EVD_FILE_INFO info;
    info.NAME = UniqueFolderName(parent, u"新建文件夹");
    info.PARENTID = parent;
    info.EVDFILETYPE = kKindFolder;
    info.SHOWPRIORITY = kPriorityFolder;
    info.CREATETIME = LocalTimestamp16();
    info.MODIFYTIME = info.CREATETIME;
    std::u16string dir = NodePath(parent, false, true);
    if (dir.empty())
        return u"目录结构错误！";
    std::u16string path = dir + u"\\" + info.NAME;
    if (path.size() >= 256)
        return u"当前路径过长，无法继续创建文件夹！";
    std::u16string error;
    if (!db.AddNode(info, &error, true))
        return error.empty() ? u"写入数据库失败！" : error;
    fs::CreateDirectoryChain(path);
    auto record = std::make_unique<CASE_LIST_RECORD>();
    record->info = info;
    m_listedIds.insert(info.ID);
    int row = InsertItem(0, 0, info.NAME);
    SetItemData(row, record.release(), FreeRecord);
    FillCells(row);
    BeginEdit(row, 0, true);
    return {};
}

void CListCtrlCase::RemoveRowById(int32_t id)
{
    m_listedIds.erase(id);
    int row = FindRowById(id);
    if (row >= 0)
        DeleteItem(row);
}

// --- Painting and input -----------------------------------------------------------------------

void CListCtrlCase::PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect)
{
    const EVD_FILE_INFO* r = Record(row);
    if (!r)
        return;
    const PJLISTCTRL_DATA_COL& c = *GetColumn(col);
    if (col != 0) {
        gfx::Size whole;
        canvas.DrawText(GetItemText(row, col), {rect.left + 10, rect.top, rect.right - 4, rect.bottom},
                        *NormalFont(), kText, (c.format ? c.format : kNameFlags) | gfx::kTextNoPrefix, 255,
                        &whole);
        NoteColumnContentWidth(col, whole.cx);
        return;
    }
    auto* picture = static_cast<LIST_ROW_PICTURE*>(GetCellData(row, 0));
    int x = rect.left + kIconInset;
    Rect icon;
    if (picture && picture->icon && !picture->icon->Empty()) {
        const gfx::Bitmap& b = *picture->icon;
        int y = rect.top + (rect.Height() - b.Height()) / 2;
        icon = Rect::FromXYWH(x + (kPictureSize - b.Width()) / 2, y, b.Width(), b.Height());
        canvas.DrawBitmap(b, {0, 0, b.Width(), b.Height()}, icon.left, icon.top);
        x += kPictureSize + 10;
    } else {
        SkinImage which = kImgDoc;
        switch (r->EVDFILETYPE) {
        case kKindCase:
            which = kImgCase;
            break;
        case kKindFolder:
            which = kImgFolder;
            break;
        case kKindVideo:
            which = kImgVideo;
            break;
        case kKindPicture:
            which = kImgPic;
            break;
        default:
            break;
        }
        const _ZB_IMAGEEX* img = Image(which);
        int w = img->rect.Width(), h = img->rect.Height();
        icon = Rect::FromXYWH(x, rect.top + (rect.Height() - h) / 2, w, h);
        DrawSkinImage(canvas, img, icon.left, icon.top);
        x += w + 10;
    }
    // The sync badge over the picture's lower left corner.
    DrawSyncBadge(canvas, r->syncState, icon);
    if (picture) {
        picture->iconRect = icon;
        picture->textStart = x;
    }
    bool bold = m_workCase >= 1 && r->ID == m_workCase;
    const gfx::Font& font = bold ? *BoldFont() : *NormalFont();
    int textRight = rect.right - 4;
    bool focused = (GetItemState(row) & kPJStateFocused) != 0;
    // The focused row of a video or picture carries its tool buttons at the
    // cell's right end.
    if (focused) {
        ClearToolButtonRects();
        std::vector<std::pair<ListTool, SkinImage>> tools;
        if (r->EVDFILETYPE == kKindVideo)
            tools = {{kToolPlayer, kImgPlayer},
                     {kToolConverter, kImgConverter},
                     {kToolEditor, kImgEditor},
                     {kToolSpeed, kImgSpeed},
                     {kToolSize, kImgSize}};
        else if (r->EVDFILETYPE == kKindPicture)
            tools = {{kToolPicMark, kImgPicMark}};
        int bx = rect.right - 6;
        for (auto it = tools.rbegin(); it != tools.rend(); ++it) {
            const _ZB_IMAGEEX* img = Image(it->second);
            int w = img->rect.Width(), h = img->rect.Height();
            bx -= w;
            Rect b = Rect::FromXYWH(bx, rect.top + (rect.Height() - h) / 2, w, h);
            DrawSkinImage(canvas, img, b.left, b.top);
            SetToolButtonRect(it->first, b);
            bx -= 4;
        }
        if (!tools.empty())
            textRight = bx;
    }
    Rect textBox{x, rect.top, textRight, rect.bottom};
    gfx::Size whole;
    Rect drawn = canvas.DrawText(r->NAME, textBox, font, kText, kNameFlags, 255, &whole);
    int textWidth = whole.cx;
    if (r->EVDFILETYPE == kKindCase && (r->SHOWPRIORITY == 200 || r->SHOWPRIORITY == 300)) {
        const _ZB_IMAGEEX* top = Image(kImgCaseTop);
        int tx = std::min(drawn.right, textBox.right) + 4;
        DrawSkinImage(canvas, top, tx, rect.top + (rect.Height() - top->rect.Height()) / 2);
        textWidth += 4 + top->rect.Width();
    }
    NoteColumnContentWidth(0, x - rect.left + textWidth - 10);
}

std::u16string CListCtrlCase::GetCellToolTipText(int row, int col)
{
    const EVD_FILE_INFO* r = Record(row);
    if (!r || col != 0)
        return CListCtrlBase::GetCellToolTipText(row, col);
    if (r->syncState == 9 && !r->syncError.empty())
        return u"同步失败：" + r->syncError;
    return RowPath(row);
}

void CListCtrlCase::OnLButtonDblClk(uint32_t keys, Point pt)
{
    CListCtrlBase::OnLButtonDblClk(keys, pt);
    PJHitInfo hit = HitTest(pt);
    if (hit.row < 0)
        return;
    ListViewNotify nm;
    nm.hdr = {Handle(), uintptr_t(Id()), kNmDblClk};
    nm.item = hit.row;
    nm.subItem = 0;
    NotifyParentMessage(kWmNotify, WParam(Id()), LParam(&nm.hdr));
}

} // namespace vel::evd
