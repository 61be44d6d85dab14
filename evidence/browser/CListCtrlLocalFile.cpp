/*
 * Lists local files and folders, a searched tree or a set of area rows. The rows are loaded on a
 * background thread and inserted in sorted order on the UI thread. Load starts a new generation,
 * clears the rows and starts the loader. LoaderThreadBody copies its settings under m_loadMutex
 * and posts area rows and directory entries, each as a LOCAL_FILE_RECORD tagged with the
 * generation, followed by a loadEnd record. AddOrRefreshRow merges each record by path, inserts
 * new ones by binary search with CompareInfos, reselects kept paths and queues pictures and videos
 * for DetailThreadBody, which posts thumbnails keyed by row id.
 */
#include "CListCtrlLocalFile.h"

#include "CListCtrlCase.h"
#include "CListCtrlRun.h"
#include "LocalFileOps.h"
#include "evidence/core/CDbgPrint.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/CEVDSyncDb.h"
#include "evidence/core/CSyncXml.h"
#include "evidence/core/EvdCaseFiles.h"
#include "evidence/core/EvdFileKinds.h"
#include "evidence/core/EvdSyncResult.h"
#include "evidence/core/EvdThumbnail.h"
#include "evidence/skin/ZBSkinTypes.h"
#include "platform/base/Strings.h"
#include "platform/base/Time.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/ListView.h"
#include "platform/shell/ShellIcons.h"

#include <algorithm>
#include <utility>

namespace vel::evd {

using namespace gui;

namespace {

const gfx::Color kText = gfx::Rgb(0x33, 0x33, 0x33);
// The side of thumbnails and shell icons, and the width of the picture slot in column 0.
constexpr int kPictureSize = 48;
constexpr uint32_t kNameFlags =
    gfx::kTextVCenter | gfx::kTextSingleLine | gfx::kTextEndEllipsis | gfx::kTextNoPrefix;

// Deleter handed to SetItemData, so the list frees each row's record when the row goes.
void FreeRecord(void* p)
{
    delete static_cast<LOCAL_FILE_RECORD*>(p);
}

int Sign(int v)
{
    // Gives −1, 0 or 1; Sign(−7) is −1. Used to normalise CompareIgnoreCase.
    return (v > 0) - (v < 0);
}

std::u16string WithSlash(std::u16string_view dir)
{
    // Appends a backslash only when one is missing; an empty directory stays empty.
    std::u16string d(dir);
    if (!d.empty() && d.back() != u'\\')
        d += u'\\';
    return d;
}

// The sync state of the entries of one directory: the configuration whose
// source directory is the nearest at or above it is theirs, and its sync
// document in the directory lists the files it has taken up. A file it
// does not list is not synchronised (2); folders carry the configuration
// without a state of their own.
class DirectorySync
{
public:
    DirectorySync(const std::vector<EVD_SYNC_CONFIG>& configs, const std::u16string& dir)
    {
        for (const EVD_SYNC_CONFIG& c : configs)
            if (IsAtOrBelow(dir, c.SRC) && (!m_config || c.SRC.size() > m_config->SRC.size()))
                m_config = &c;
        if (!m_config)
            return;
        std::u16string doc = SyncDescriptionPath(dir, m_config->USER, m_config->ID);
        if (!doc.empty() && fs::Exists(doc)) {
            m_doc = std::make_unique<CSyncXml>();
            // If the document fails to load it is dropped, and every file then reads as not
            // synchronised.
            if (!m_doc->Load(doc))
                m_doc.reset();
        }
    }
    void Fill(LOCAL_FILE_INFO& info) const
    {
        // Without a configuration the info is left as it came.
        if (!m_config)
            return;
        info.syncCfgId = m_config->ID;
        // Folders get only the configuration id, not a sync state.
        if (!IsFileKind(info.kind))
            return;
        EVD_SYNC_ENTRY entry;
        if (m_doc && m_doc->ReadEntry(info.name, entry)) {
            info.syncState = entry.status;
            info.syncError = entry.err;
        } else {
            // State 2 is used both when no document exists and when the file has no entry in it.
            info.syncState = 2;
        }
    }

private:
    const EVD_SYNC_CONFIG* m_config = nullptr;
    std::unique_ptr<CSyncXml> m_doc;
};

} // namespace

CListCtrlLocalFile::CListCtrlLocalFile() = default;

CListCtrlLocalFile::~CListCtrlLocalFile()
{
    // The window is destroyed here rather than being left to the base.
    if (IsWindow())
        Destroy();
}

void CListCtrlLocalFile::SetDirectory(std::u16string_view dir, bool cases)
{
    // These fields are taken under m_loadMutex because the loader thread copies them under the
    // same lock; setting a directory clears the area rows, so the two modes exclude each other.
    std::lock_guard<std::mutex> g(m_loadMutex);
    m_dir = dir;
    m_listCases = cases;
    m_areaRows.clear();
}

void CListCtrlLocalFile::SetAreaRows(std::vector<LOCAL_FILE_INFO> rows)
{
    std::lock_guard<std::mutex> g(m_loadMutex);
    // Area mode clears the directory, so the loader posts only these rows unless a search walks
    // their trees.
    m_dir.clear();
    m_areaRows = std::move(rows);
}

const LOCAL_FILE_INFO* CListCtrlLocalFile::Info(int row) const
{
    // Null for a row without data.
    auto* r = static_cast<const LOCAL_FILE_RECORD*>(GetItemData(row));
    return r ? &r->info : nullptr;
}

int64_t CListCtrlLocalFile::RowId(int row) const
{
    auto* r = static_cast<const LOCAL_FILE_RECORD*>(GetItemData(row));
    return r ? r->rowId : -1;
}

int CListCtrlLocalFile::FindRowByPath(std::u16string_view path) const
{
    // Linear and case-insensitive; the first match wins.
    for (int i = 0; i < GetItemCount(); ++i)
        if (const LOCAL_FILE_INFO* info = Info(i); info && EqualsIgnoreCase(info->path, path))
            return i;
    return -1;
}

void CListCtrlLocalFile::Reload()
{
    // The selected paths are passed as the keep list, so the same entries are selected again as
    // they reload.
    std::vector<std::u16string> keep;
    for (int row : GetSelectedItems())
        if (const LOCAL_FILE_INFO* info = Info(row))
            keep.push_back(info->path);
    Load(keep);
}

void CListCtrlLocalFile::Load(const std::vector<std::u16string>& keep, std::u16string_view select)
{
    // NewGeneration makes records from earlier loads stale, because the loader compares against
    // the generation it captured, and m_stopping asks a running loader to quit.
    NewGeneration();
    m_loadFinished = false;
    m_stopping = true;
    m_selectAfterLoad = select;
    // The edit is ended before the rows go, so no edit box stays over a removed row.
    EndEditing(true);
    DeleteAllItems();
    Invalidate(false);
    {
        std::lock_guard<std::mutex> g(m_loadMutex);
        // Taken under the lock because AddOrRefreshRow reads m_keep under it.
        m_keep = keep;
    }
    StartLoader();
}

LOCAL_FILE_INFO CListCtrlLocalFile::EntryInfo(const std::u16string& path, const std::u16string& name,
                                              bool isDirectory, uint64_t size, std::u16string modified,
                                              bool asCase, const std::u16string& user) const
{
    LOCAL_FILE_INFO info;
    info.path = path;
    info.name = name;
    info.modified = std::move(modified);
    if (isDirectory) {
        // A directory at the top of a case listing becomes a case with its priority read from it;
        // only files get a size and a kind taken from the path.
        info.kind = asCase ? kKindCase : kKindFolder;
        info.priority = asCase ? ReadCasePriority(path, user) : kPriorityFolder;
    } else {
        info.kind = KindOfPath(path);
        info.priority = kPriorityFile;
        info.size = int64_t(size);
    }
    return info;
}

bool CListCtrlLocalFile::MatchesSearch(const EVD_SEARCH_FILTER& f, std::u16string_view name, int32_t kind,
                                       std::u16string_view modified)
{
    // A negative filter kind accepts every kind.
    if (f.kind >= 0 && f.kind != kind)
        return false;
    // The dates are compared as strings, so the bounds must use the same format as the timestamps.
    if (!f.modifyFrom.empty() && modified < std::u16string_view(f.modifyFrom))
        return false;
    if (!f.modifyTo.empty() && modified > std::u16string_view(f.modifyTo))
        return false;
    // Every space-separated word must match. A word with * or ? is a wildcard anywhere in the name
    // ("rep*x" becomes "*rep*x*"), and any other word is a case-insensitive substring.
    for (const auto& word : Split(f.keywords, u' ', false)) {
        if (word.find_first_of(u"*?") != std::u16string::npos) {
            if (!fs::MatchPattern(u"*" + word + u"*", name))
                return false;
        } else if (ToLower(name).find(ToLower(word)) == std::u16string::npos) {
            return false;
        }
    }
    return true;
}

void CListCtrlLocalFile::LoaderThreadBody()
{
    m_stopping = false;
    uint32_t generation = Generation();
    StartDetail();
    std::u16string dir;
    bool cases;
    std::vector<LOCAL_FILE_INFO> areas;
    std::optional<EVD_SEARCH_FILTER> search;
    {
        std::lock_guard<std::mutex> g(m_loadMutex);
        dir = m_dir;
        cases = m_listCases;
        areas = m_areaRows;
        search = m_search;
    }
    auto post = [&](LOCAL_FILE_INFO info) {
        auto r = std::make_unique<LOCAL_FILE_RECORD>();
        r->info = std::move(info);
        return PostLoaded(std::move(r), generation);
    };
    // Checked before each entry, so a newer Load or closing stops the walk between files; a stale
    // run returns without posting an end record.
    auto stale = [&] { return Closing() || m_stopping || generation != Generation(); };
    // Area rows are posted first, filtered only when a search is set.
    for (auto& a : areas)
        if (!search || MatchesSearch(*search, a.name, a.kind, a.modified))
            post(a);
    // The directory itself, or with a search its whole tree (directories
    // first met, first walked; companions never). A search at the level of
    // the areas covers every area's tree, the online areas' top directories
    // being cases.
    struct Walk
    {
        std::u16string dir;
        int depth;
        bool cases;
        int32_t area; // the area's number in a search over the areas
    };
    // A FIFO queue, so the tree is walked breadth first.
    std::deque<Walk> pending;
    // Directory mode walks just that directory. A search with no directory walks each area whose
    // path is an existing directory, and the tops of NAS areas are walked as cases.
    if (!dir.empty())
        pending.push_back({WithSlash(dir), 0, cases, 0});
    else if (search)
        for (auto& a : areas)
            if (!a.path.empty() && fs::IsDirectory(a.path))
                pending.push_back({WithSlash(a.path), 0, a.kind == kKindNasArea, a.area});
    if (!pending.empty()) {
        // The user and the sync configurations are read once per load, not once per directory.
        std::u16string user = CEVDSqliteDb::Instance().GetSetting(kSecNas, kKeyUserName, true);
        std::vector<EVD_SYNC_CONFIG> configs;
        CEVDSyncDb::Instance().AllConfigs(configs);
        while (!pending.empty()) {
            Walk walk = std::move(pending.front());
            pending.pop_front();
            DirectorySync sync(configs, walk.dir);
            for (const auto& e : fs::List(walk.dir + u"*.*")) {
                if (stale())
                    return;
                std::u16string path = walk.dir + e.name;
                // Folders named ".evd" and hidden companion files are skipped.
                if (e.info.isDirectory ? EqualsIgnoreCase(e.name, u".evd") : IsHiddenCompanion(path))
                    continue;
                std::u16string stamp = LocalTimestamp16(e.info.lastWrite);
                LOCAL_FILE_INFO info = EntryInfo(path, e.name, e.info.isDirectory, e.info.size,
                                                 stamp.substr(0, 19), walk.cases && walk.depth == 0, user);
                info.area = walk.area;
                sync.Fill(info);
                // Subdirectories are queued only during a search and only below depth 64, which
                // bounds the walk.
                if (search && e.info.isDirectory && walk.depth < 64)
                    pending.push_back({WithSlash(path), walk.depth + 1, false, walk.area});
                if (!search || MatchesSearch(*search, info.name, info.kind, stamp))
                    post(std::move(info));
            }
        }
    }
    // The end record tells AddOrRefreshRow to select the remembered row and mark loading finished.
    auto end = std::make_unique<LOCAL_FILE_RECORD>();
    end->loadEnd = true;
    PostLoaded(std::move(end), generation);
}

void CListCtrlLocalFile::SetWorkCasePath(std::u16string_view path)
{
    std::u16string before = std::exchange(m_workCasePath, std::u16string(path));
    // Nothing happens when the path is unchanged or there is no window.
    if (before == m_workCasePath || !IsWindow())
        return;
    // Only these two rows change their place; the one that becomes the
    // work case moves last, so the list ends showing it. An edit under way
    // would stay over the row that took the moved one's place: it ends.
    EndEditing(true);
    for (const std::u16string& moved : {before, m_workCasePath})
        if (int row = moved.empty() ? -1 : FindRowByPath(moved); row >= 0)
            MoveItemToSortedPlace(row);
    Invalidate(false);
}

void CListCtrlLocalFile::SetSearch(std::optional<EVD_SEARCH_FILTER> filter)
{
    std::lock_guard<std::mutex> g(m_loadMutex);
    // Taken under the lock and used only by the next load.
    m_search = std::move(filter);
}

void CListCtrlLocalFile::UpdateRow(int row, const LOCAL_FILE_INFO& info)
{
    auto* record = static_cast<LOCAL_FILE_RECORD*>(GetItemData(row));
    if (!record)
        return;
    // Replaces the whole info, refreshes the cell texts and repaints only a visible row.
    record->info = info;
    FillCells(row);
    if (const auto* item = GetItem(row); item && item->visible)
        InvalidateRect(item->rect, false);
}

void CListCtrlLocalFile::AddOrRefreshRow(std::unique_ptr<LIST_LOADED_RECORD> base)
{
    // Takes back ownership; the cast relies on this list posting only LOCAL_FILE_RECORDs.
    std::unique_ptr<LOCAL_FILE_RECORD> record(static_cast<LOCAL_FILE_RECORD*>(base.release()));
    if (record->loadEnd) {
        SelectRememberedRow();
        m_loadFinished = true;
        return;
    }
    LOCAL_FILE_INFO& info = record->info;
    // Records are matched to rows by path.
    int existing = FindRowByPath(info.path);
    // Two NAS areas that are not mounted both have no path: their numbers
    // tell them apart.
    if (existing >= 0 && info.path.empty() && Info(existing)->area != info.area) {
        existing = -1;
        for (int i = 0; i < GetItemCount() && existing < 0; ++i)
            if (Info(i)->path.empty() && Info(i)->area == info.area)
                existing = i;
    }
    if (existing >= 0) {
        auto* row = static_cast<LOCAL_FILE_RECORD*>(GetItemData(existing));
        // An existing row gets only its sync fields refreshed, and only when the state or
        // configuration id changed; the other fields stay as first loaded.
        if (row->info.syncState != info.syncState || row->info.syncCfgId != info.syncCfgId) {
            row->info.syncState = info.syncState;
            row->info.syncCfgId = info.syncCfgId;
            row->info.syncExtra = info.syncExtra;
            row->info.syncError = info.syncError;
            if (const auto* item = GetItem(existing); item && item->visible)
                InvalidateRect(item->rect, false);
        }
        return;
    }
    // The type filter and the folders-only filter are applied only to new rows.
    if (!PassesTypeFilter(info.kind, info.path) || (m_foldersOnly && IsFileKind(info.kind)))
        return;
    // An upper-bound search: the row goes after every row comparing ≤, so equal keys keep their
    // arrival order. Inserting a 2 into keys 1, 2, 2, 3 gives position 3.
    int lo = 0, hi = GetItemCount();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (CompareInfos(*Info(mid), info) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Thumbnails are matched by this id, because row indexes shift as rows are inserted.
    record->rowId = m_nextRowId++;
    int64_t id = record->rowId;
    // Path and kind are copied because the record is released to the list below.
    std::u16string path = info.path;
    int32_t kind = info.kind;
    int row = InsertItem(lo, 0, info.name);
    // If the insert fails, the unique_ptr still owns the record and frees it.
    if (row < 0)
        return;
    SetItemData(row, record.release(), FreeRecord);
    FillCells(row);
    {
        std::lock_guard<std::mutex> g(m_loadMutex);
        for (const auto& k : m_keep)
            if (EqualsIgnoreCase(k, path))
                SetItemState(row, GetItemState(row) | kPJStateSelected);
    }
    // Pictures and videos are queued for the detail thread with the pending count raised; other
    // files get their shell icon at once on this thread.
    if (kind == kKindVideo || kind == kKindPicture) {
        {
            std::lock_guard<std::mutex> g(m_detailMutex);
            m_detailQueue.push_back({id, path});
            ++m_detailPending;
        }
        WakeDetail();
    } else if (kind == kKindOther) {
        auto picture = std::make_unique<LIST_ROW_PICTURE>();
        picture->icon = std::make_shared<const gfx::Bitmap>(shell::FileIcon(path, false, kPictureSize));
        SetCellData(row, 0, picture.release(), [](void* p) { delete static_cast<LIST_ROW_PICTURE*>(p); });
    }
}

void CListCtrlLocalFile::FillCells(int row)
{
    const LOCAL_FILE_INFO& info = *Info(row);
    SetItemText(row, 0, info.name);
    SetItemText(row, 1, CListCtrlCase::KindName(info.kind));
    bool file = info.kind == kKindVideo || info.kind == kKindPicture || info.kind == kKindOther;
    // The size column is blank for folders, cases and areas.
    SetItemText(row, 2, file ? CListCtrlCase::SizeText(info.size) : std::u16string());
    SetItemText(row, 3, info.modified);
}

void CListCtrlLocalFile::SelectRememberedRow()
{
    // The remembered path is used once and then cleared.
    std::u16string path = std::move(m_selectAfterLoad);
    m_selectAfterLoad.clear();
    int row = path.empty() ? -1 : FindRowByPath(path);
    if (row < 0)
        return;
    SelectAndFocus(row);
    EnsureVisible(row);
    EnsureColumnVisible(0);
}

void CListCtrlLocalFile::DetailThreadBody()
{
    // The loop returns when the queue is empty or the list is closing.
    for (;;) {
        std::pair<int64_t, std::u16string> job;
        {
            std::lock_guard<std::mutex> g(m_detailMutex);
            if (m_detailQueue.empty() || Closing())
                return;
            job = std::move(m_detailQueue.front());
            m_detailQueue.pop_front();
        }
        auto picture = std::make_unique<LIST_ROW_PICTURE>();
        // If no thumbnail can be made, the file's shell icon is used instead.
        if (auto thumb = Thumbnail(job.second, kPictureSize))
            picture->icon = std::make_shared<const gfx::Bitmap>(std::move(*thumb));
        else
            picture->icon =
                std::make_shared<const gfx::Bitmap>(shell::FileIcon(job.second, false, kPictureSize));
        PostPicture(job.first, std::move(picture));
        // The pending count falls only after the result is posted.
        --m_detailPending;
    }
}

void CListCtrlLocalFile::ClearDetailQueue()
{
    std::lock_guard<std::mutex> g(m_detailMutex);
    // Dropped jobs are taken off the pending count, so it still matches the queued plus running
    // work.
    m_detailPending -= int(m_detailQueue.size());
    m_detailQueue.clear();
}

// --- Order, names, paths --------------------------------------------------------------------

int CListCtrlLocalFile::CompareInfos(const LOCAL_FILE_INFO& a, const LOCAL_FILE_INFO& b) const
{
    auto key = [&](const LOCAL_FILE_INFO& r) {
        bool workCase = !m_workCasePath.empty() && EqualsIgnoreCase(r.path, m_workCasePath);
        // The work-case flag is part of the key, so CompareOrderKeys can rank the work case apart
        // from its kind.
        return ORDER_KEY{workCase, r.kind, r.priority, r.size, r.name};
    };
    if (int c = CompareOrderKeys(key(a), key(b)))
        return c;
    // Only reached when CompareOrderKeys finds the keys equal.
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    // Areas of a pane's root keep their own order (public before personal,
    // snapshots, recordings, clips).
    bool areas = (a.kind == kKindNasArea || a.storageRoot) && (b.kind == kKindNasArea || b.storageRoot);
    if (areas && a.area != b.area)
        return a.area < b.area ? -1 : 1;
    // Finally a case-insensitive name order, normalised to −1, 0 or 1.
    return Sign(CompareIgnoreCase(a.name, b.name));
}

int CListCtrlLocalFile::CompareRows(const PJLISTCTRL_DATA_ITEM& a, const PJLISTCTRL_DATA_ITEM& b, int) const
{
    auto* ra = static_cast<const LOCAL_FILE_RECORD*>(a.data);
    auto* rb = static_cast<const LOCAL_FILE_RECORD*>(b.data);
    // Rows without data compare as equal.
    if (!ra || !rb)
        return 0;
    int c = CompareInfos(ra->info, rb->info);
    // A descending sort flips only the result, not CompareInfos itself.
    return SortAscending() ? c : -c;
}

std::u16string CListCtrlLocalFile::RowPath(int row)
{
    const LOCAL_FILE_INFO* info = Info(row);
    return info ? info->path : std::u16string();
}

std::vector<std::u16string> CListCtrlLocalFile::CollectSelectedPaths()
{
    std::vector<std::u16string> out;
    m_collectedInfos.clear();
    // Rows without a path, such as unmounted areas, are skipped; m_collectedInfos holds the infos
    // in the same order as the returned paths.
    for (int row : GetSelectedItems())
        if (const LOCAL_FILE_INFO* info = Info(row); info && !info->path.empty()) {
            out.push_back(info->path);
            m_collectedInfos.push_back(*info);
        }
    return out;
}

bool CListCtrlLocalFile::RowHasPreview(int row) const
{
    const LOCAL_FILE_INFO* info = Info(row);
    return info && (info->kind == kKindVideo || info->kind == kKindPicture);
}

bool CListCtrlLocalFile::CanRename(int row) const
{
    const LOCAL_FILE_INFO* info = Info(row);
    // Areas and storage roots are never renamed, whatever their editable flag says.
    return info && info->editable && info->kind != kKindNasArea && !info->storageRoot;
}

std::u16string CListCtrlLocalFile::FreeName(std::u16string_view dir, std::u16string_view name,
                                            std::u16string_view ext)
{
    // For name "x" and ext ".e": "x" if it is free, otherwise "x.e" if that is free, otherwise
    // "x(1)", "x(2)" and so on without the extension. The loop ends only on a free name.
    std::u16string base = WithSlash(dir);
    std::u16string plain(name);
    if (!fs::Exists(base + plain))
        return plain;
    if (!ext.empty() && !fs::Exists(base + plain + std::u16string(ext)))
        return plain + std::u16string(ext);
    for (int i = 1;; ++i) {
        std::u16string candidate = Format16(u"%s(%d)", plain.c_str(), i);
        if (!fs::Exists(base + candidate))
            return candidate;
    }
}

std::u16string CListCtrlLocalFile::NewFolder(bool inWorkCaseSet)
{
    // An empty string means success; any other return is a message for the user.
    if (m_dir.empty())
        return u"当前目录不允许新建文件夹！";
    bool asCase = inWorkCaseSet;
    std::u16string name = FreeName(m_dir, asCase ? u"新建档案" : u"新建文件夹");
    std::u16string path = WithSlash(m_dir) + name;
    // Paths of 256 or more characters are refused before creation.
    if (path.size() >= 256)
        return u"当前路径过长，无法继续创建文件夹！";
    // A non-zero system error code is put into the returned message.
    if (uint32_t err = fs::CreateDirectory(path))
        return Format16(u"创建文件夹失败，系统错误码（%ld）", long(err));
    auto record = std::make_unique<LOCAL_FILE_RECORD>();
    record->info.path = path;
    record->info.name = name;
    record->info.kind = asCase ? kKindCase : kKindFolder;
    record->info.priority = asCase ? kPriorityCase : kPriorityFolder;
    record->info.modified = LocalTimestamp16().substr(0, 19);
    record->rowId = m_nextRowId++;
    // The new row goes to row 0, not its sorted place, and opens straight into name editing.
    int row = InsertItem(0, 0, name);
    SetItemData(row, record.release(), FreeRecord);
    FillCells(row);
    BeginEdit(row, 0, true);
    return {};
}

void CListCtrlLocalFile::AddPendingSync(const LOCAL_FILE_INFO& info)
{
    std::lock_guard<std::mutex> g(m_loadMutex);
    m_pendingSync.push_back(info);
}

size_t CListCtrlLocalFile::PendingSyncCount()
{
    std::lock_guard<std::mutex> g(m_loadMutex);
    return m_pendingSync.size();
}

void CListCtrlLocalFile::RemoveRowByPath(std::u16string_view path)
{
    // Removes the row and the first pending sync entry with the same path, case-insensitively.
    int row = FindRowByPath(path);
    if (row >= 0)
        DeleteItem(row);
    std::lock_guard<std::mutex> g(m_loadMutex);
    auto it = std::find_if(m_pendingSync.begin(), m_pendingSync.end(),
                           [&](const LOCAL_FILE_INFO& i) { return EqualsIgnoreCase(i.path, path); });
    if (it != m_pendingSync.end()) {
        EVD_LOG_INFO(u"CListCtrlLocalFile::DeleteSyncID %s", std::u16string(path).c_str());
        m_pendingSync.erase(it);
    }
}

// --- Painting and input ------------------------------------------------------------------------

void CListCtrlLocalFile::PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect)
{
    const LOCAL_FILE_INFO* info = Info(row);
    if (!info)
        return;
    // The other columns are drawn 10 pixels in, using the column's format if it has one and the
    // name flags otherwise; the measured width feeds the automatic column width.
    if (col != 0) {
        gfx::Size whole;
        canvas.DrawText(GetItemText(row, col), {rect.left + 10, rect.top, rect.right - 4, rect.bottom},
                        *NormalFont(), kText,
                        (GetColumn(col)->format ? GetColumn(col)->format : kNameFlags) | gfx::kTextNoPrefix,
                        255, &whole);
        NoteColumnContentWidth(col, whole.cx);
        return;
    }
    auto* picture = static_cast<LIST_ROW_PICTURE*>(GetCellData(row, 0));
    int x = rect.left + 6;
    Rect icon;
    // A thumbnail or shell icon is centred in the kPictureSize slot; otherwise a skin image is
    // chosen by kind.
    if (picture && picture->icon && !picture->icon->Empty()) {
        const gfx::Bitmap& b = *picture->icon;
        icon = Rect::FromXYWH(x + (kPictureSize - b.Width()) / 2, rect.top + (rect.Height() - b.Height()) / 2,
                              b.Width(), b.Height());
        canvas.DrawBitmap(b, {0, 0, b.Width(), b.Height()}, icon.left, icon.top);
        x += kPictureSize + 10;
    } else {
        SkinImage which = kImgDoc;
        switch (info->kind) {
        case kKindCase:
            which = kImgCase;
            break;
        case kKindFolder:
            // A storage root folder with node 0 and area 0 gets the default image.
            which = info->storageRoot && info->nodeId == 0 && info->area == 0 ? kImgDefault : kImgFolder;
            break;
        case kKindVideo:
            which = kImgVideo;
            break;
        case kKindPicture:
            which = kImgPic;
            break;
        case kKindNasArea:
            which = info->area == 2 ? kImgNasPublic : kImgNasPerson;
            break;
        default:
            break;
        }
        const _ZB_IMAGEEX* img = Image(which);
        icon = Rect::FromXYWH(x, rect.top + (rect.Height() - img->rect.Height()) / 2, img->rect.Width(),
                              img->rect.Height());
        DrawSkinImage(canvas, img, icon.left, icon.top);
        x += img->rect.Width() + 10;
    }
    // The sync badge is drawn against the icon rectangle whichever icon was drawn.
    DrawSyncBadge(canvas, info->syncState, icon);
    if (info->kind == kKindNasArea) {
        bool mounted = !info->path.empty();
        // NAS areas get a mount overlay at the icon's bottom-right corner: an error mark when no
        // path is set.
        SkinImage mount = !mounted ? kImgNasErr : info->area == 2 ? kImgNasPublicOk : kImgNasPersonOk;
        const _ZB_IMAGEEX* img = Image(mount);
        DrawSkinImage(canvas, img, icon.right - img->rect.Width(), icon.bottom - img->rect.Height());
    }
    if (picture) {
        // The icon rectangle and the text start are kept in the cell's picture record for later
        // use.
        picture->iconRect = icon;
        picture->textStart = x;
    }
    bool bold = !m_workCasePath.empty() && EqualsIgnoreCase(info->path, m_workCasePath);
    const gfx::Font& font = bold ? *BoldFont() : *NormalFont();
    Rect box{x, rect.top, rect.right - 4, rect.bottom};
    gfx::Size whole;
    Rect drawn = canvas.DrawText(info->name, box, font, kText, kNameFlags, 255, &whole);
    int width = whole.cx;
    // A case with priority 300 gets an extra image just past the drawn name, and its width counts
    // in the column width.
    if (info->kind == kKindCase && info->priority == 300) {
        const _ZB_IMAGEEX* top = Image(kImgCaseTop);
        DrawSkinImage(canvas, top, std::min(drawn.right, box.right) + 4,
                      rect.top + (rect.Height() - top->rect.Height()) / 2);
        width += 4 + top->rect.Width();
    }
    // Reports the used width of column 0, from the left of the cell to the end of the name and any
    // image.
    NoteColumnContentWidth(0, x - rect.left + width - 10);
}

std::u16string CListCtrlLocalFile::GetCellToolTipText(int row, int col)
{
    const LOCAL_FILE_INFO* info = Info(row);
    if (!info || col != 0)
        return CListCtrlBase::GetCellToolTipText(row, col);
    // A sync state of 9 with an error text shows that error as the tooltip.
    if (info->syncState == 9 && !info->syncError.empty())
        return u"同步失败：" + info->syncError;
    // An unmounted area 2 or 3 shows the reason from the stored NAS error code.
    if (info->kind == kKindNasArea && (info->area == 2 || info->area == 3) && info->path.empty()) {
        int32_t code = CEVDSqliteDb::Instance().GetSettingInt(kSecNas, u"ERRCODE", true);
        const char16_t* reason = SyncResultText(code);
        return Format16(u"挂载失败，原因:%s", reason ? reason : u"");
    }
    return info->path;
}

void CListCtrlLocalFile::OnLButtonDblClk(uint32_t keys, Point pt)
{
    // The base runs first, then the parent is sent a double-click notification carrying the hit
    // row.
    CListCtrlBase::OnLButtonDblClk(keys, pt);
    PJHitInfo hit = HitTest(pt);
    if (hit.row < 0)
        return;
    ListViewNotify nm;
    nm.hdr = {Handle(), uintptr_t(Id()), kNmDblClk};
    nm.item = hit.row;
    NotifyParentMessage(kWmNotify, WParam(Id()), LParam(&nm.hdr));
}

} // namespace vel::evd
