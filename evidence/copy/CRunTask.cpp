#include "CRunTask.h"

#include "evidence/core/CDbgPrint.h"
#include "evidence/core/CEVDSqliteDb.h"
#include "evidence/core/EvdCaseFiles.h"
#include "evidence/core/EvdFileKinds.h"
#include "evidence/core/EvdTree.h"
#include "platform/base/LastError.h"
#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace vel::evd {

namespace {

constexpr char16_t kCopySuffix[] = u" - 副本";

CEVDSqliteDb& Db()
{
    return CEVDSqliteDb::Instance();
}

void Pause(uint32_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::u16string Stem(std::u16string_view path)
{
    std::u16string ext = fs::Extension(path);
    return std::u16string(path.substr(0, path.size() - ext.size()));
}

std::u16string SourceCopyName(std::u16string_view path)
{
    std::u16string name = Stem(path) + u"_src" + fs::Extension(path);
    if (name.size() > 259)
        name.resize(259);
    return name;
}

std::u16string DescriptionName(std::u16string_view path)
{
    if (EndsWithIgnoreCase(path, u".xml"))
        return std::u16string(path);
    return std::u16string(path) + u".xml";
}

// One folder as the task reads it: each entry with its kind, size and time
// (one stat each, relative to the folder; the library's attributes are not
// needed to copy and are not read). Temporary files of killed copies are
// removed on the way.
std::vector<fs::DirEntry> ReadFolder(const std::string& host)
{
    std::vector<fs::DirEntry> out;
    DIR* d = host.empty() ? nullptr : opendir(host.c_str());
    if (!d)
        return out;
    int fd = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // What a killed copy left here goes now.
        if (e->d_name[0] == '.' && e->d_name[1] == '~' && RemoveStaleCopyTemp(fd, e->d_name))
            continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, 0) != 0)
            continue; // vanished, or a dangling link
        fs::DirEntry entry;
        entry.name = Utf8ToUtf16(e->d_name);
        entry.info.isDirectory = S_ISDIR(st.st_mode);
        entry.info.size = entry.info.isDirectory ? 0 : uint64_t(st.st_size);
        entry.info.attributes = entry.info.isDirectory ? fs::kAttrDirectory : fs::kAttrNormal;
        out.push_back(std::move(entry));
    }
    closedir(d);
    return out;
}

// Files and bytes below a folder, companions left out.
void CountTree(const std::u16string& dir, const std::string& host, uint64_t& files, uint64_t& bytes)
{
    for (auto& e : ReadFolder(host)) {
        std::u16string path = fs::Join(dir, e.name);
        if (IsCopyTempName(e.name) || IsHiddenCompanion(path))
            continue;
        if (e.info.isDirectory) {
            CountTree(path, host + "/" + Utf16ToUtf8(e.name), files, bytes);
        } else {
            ++files;
            bytes += e.info.size;
        }
    }
}

} // namespace

// The names in folders the task works in, read once per folder: the disk is
// case-insensitive for the library, and asking it whether a name that is
// not there exists means reading the whole folder, which for a folder of
// thousands of files is the most expensive thing a copy could do per file.
class CRunTask::DirIndex
{
public:
    bool Has(std::u16string_view path)
    {
        return Get(fs::RemoveLastComponent(path)).names.count(ToLower(fs::LastComponent(path))) > 0;
    }
    void Add(std::u16string_view path)
    {
        std::u16string name = fs::LastComponent(path);
        Get(fs::RemoveLastComponent(path)).names.emplace(ToLower(name), name);
    }
    // The host path: the folder resolved once, the name as it is stored.
    std::string HostOf(std::u16string_view path)
    {
        Dir& d = Get(fs::RemoveLastComponent(path));
        std::u16string name = fs::LastComponent(path);
        if (d.host.empty() || name.empty())
            return fs::ToHost(path);
        if (auto it = d.names.find(ToLower(name)); it != d.names.end())
            name = it->second;
        return (d.host == "/" ? d.host : d.host + "/") + Utf16ToUtf8(name);
    }

private:
    struct Dir
    {
        std::string host;
        std::unordered_map<std::u16string, std::u16string> names; // lower case -> as stored
        std::vector<fs::DirEntry> entries;                        // as first read
    };

public:
    // The entries of a folder (as ReadFolder gives them).
    const std::vector<fs::DirEntry>& Entries(const std::u16string& dir) { return Get(dir).entries; }

private:
    Dir& Get(const std::u16string& dir)
    {
        std::u16string key = ToLower(dir);
        auto it = m_dirs.find(key);
        if (it != m_dirs.end())
            return it->second;
        if (m_dirs.size() > 64)
            m_dirs.clear(); // a deep tree: keep only the folders of late
        Dir& d = m_dirs[key];
        d.host = fs::ToHost(dir);
        d.entries = ReadFolder(d.host);
        for (auto& e : d.entries)
            d.names.emplace(ToLower(e.name), e.name);
        return d;
    }
    std::unordered_map<std::u16string, Dir> m_dirs;
};

namespace {

// The companions of a file that exist, each with the name it gets beside `to`.
std::vector<std::pair<std::u16string, std::u16string>>
Companions(std::u16string_view from, std::u16string_view to, CRunTask::DirIndex* index = nullptr)
{
    std::vector<std::pair<std::u16string, std::u16string>> out;
    auto add = [&](std::u16string a, std::u16string b) {
        if (a != from && (index ? index->Has(a) : fs::Exists(a)))
            out.emplace_back(std::move(a), std::move(b));
    };
    if (IsVideoPath(from)) {
        add(std::u16string(from) + u"_first.jpg", std::u16string(to) + u"_first.jpg");
    } else if (IsPicturePath(from)) {
        add(DescriptionName(from), DescriptionName(to));
        add(SourceCopyName(from), SourceCopyName(to));
    }
    return out;
}

// The first free name in `dir` for a file ("%s(%d)%s") or a directory ("%s(%d)").
std::u16string FreeDiskName(const std::u16string& dir, const std::u16string& name, bool directory,
                            CRunTask::DirIndex& index)
{
    if (!index.Has(fs::Join(dir, name)))
        return name;
    std::u16string ext = directory ? std::u16string() : fs::Extension(name);
    std::u16string stem = name.substr(0, name.size() - ext.size());
    for (int n = 1; n < 100000; ++n) {
        std::u16string candidate = directory ? Format16(u"%s(%d)", stem.c_str(), n)
                                             : Format16(u"%s(%d)%s", stem.c_str(), n, ext.c_str());
        if (!index.Has(fs::Join(dir, candidate)))
            return candidate;
    }
    return {};
}

// A file name free among a node's children and in its folder: the proposal,
// then with the suffix, then numbered before the extension ("%s(%d)%s").
std::u16string UniqueNodeFileName(int32_t parent, const std::u16string& folder,
                                  const std::u16string& proposal, std::u16string_view suffix,
                                  CRunTask::DirIndex& index)
{
    CEVDSqliteDb& db = CEVDSqliteDb::Instance();
    auto taken = [&](const std::u16string& n) {
        return index.Has(folder + u"\\" + n) || db.NameTaken(parent, n, true);
    };
    if (folder.empty() || proposal.empty())
        return {};
    if (!taken(proposal))
        return proposal;
    std::u16string ext = fs::Extension(proposal);
    std::u16string stem = proposal.substr(0, proposal.size() - ext.size());
    if (!suffix.empty()) {
        stem += std::u16string(suffix);
        if (!taken(stem + ext))
            return stem + ext;
    }
    for (int n = 1; n < 100000; ++n) {
        std::u16string candidate = Format16(u"%s(%d)%s", stem.c_str(), n, ext.c_str());
        if (!taken(candidate))
            return candidate;
    }
    return {};
}

// Entries of a directory the task carries (companions travel with their
// main file, the routine's own temporary files not at all), in name order.
std::vector<fs::DirEntry> TaskEntries(const std::u16string& dir, CRunTask::DirIndex& index)
{
    std::vector<fs::DirEntry> out;
    for (const auto& e : index.Entries(dir)) {
        if (IsCopyTempName(e.name) || IsHiddenCompanion(fs::Join(dir, e.name)))
            continue;
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(),
              [](const fs::DirEntry& a, const fs::DirEntry& b) { return a.name < b.name; });
    return out;
}

// True when `inner` is `outer` or lies below it (ignoring case and separators).
bool IsSameOrBelow(std::u16string_view outer, std::u16string_view inner)
{
    std::u16string rest;
    if (!PathStartsWith(outer, inner, &rest))
        return false;
    return rest.empty() || fs::IsSeparator(rest.front());
}

bool RoomFor(uint64_t free, uint64_t size)
{
    return int64_t(free >> 20) > int64_t(size >> 20) + 10;
}

bool DeleteDiskFile(const std::u16string& path)
{
    uint32_t attrs = fs::GetAttributes(path);
    if (attrs != fs::kInvalidAttributes && (attrs & fs::kAttrReadOnly))
        fs::SetAttributes(path, attrs & ~fs::kAttrReadOnly);
    return fs::DeleteFile(path);
}

} // namespace

// --- Codes ------------------------------------------------------------------------------

bool IsRunCode(int32_t code)
{
    return (code >= 11 && code <= 16) || (code >= 21 && code <= 26) || code == 31 || code == 32;
}

std::u16string RunCaption(int32_t code)
{
    if (code / 10 == 1)
        return u"添加";
    if (code / 10 == 2)
        return u"移动";
    return u"删除";
}

std::u16string RunSizeText(uint64_t bytes)
{
    auto trim = [](std::u16string s) {
        if (s.find(u'.') != std::u16string::npos) {
            while (!s.empty() && s.back() == u'0')
                s.pop_back();
            if (!s.empty() && s.back() == u'.')
                s.pop_back();
        }
        return s;
    };
    if (bytes < 1024)
        return Format16(u"%llu B", (unsigned long long)bytes);
    if (bytes < (1u << 20))
        return trim(Format16(u"%.1f", double(bytes) / 1024.0)) + u" KB";
    if (bytes < (1u << 30))
        return trim(Format16(u"%.1f", double(bytes) / 1048576.0)) + u" MB";
    return trim(Format16(u"%.1f", double(bytes) / 1073741824.0)) + u" GB";
}

// --- Companions ------------------------------------------------------------------------

bool CopyCacheFile(std::u16string_view from, std::u16string_view to, CRunTask::DirIndex* index)
{
    for (auto& [a, b] : Companions(from, to, index)) {
        if (index)
            index->Add(b);
        if (!CopyFileWhole(a, b, true, {})) {
            EVD_LOG_ERROR(u"CopyFile %s failed", a.c_str());
            return false;
        }
    }
    return true;
}

bool MoveCacheFile(std::u16string_view from, std::u16string_view to, CMoveBatch* batch,
                   CRunTask::DirIndex* index)
{
    for (auto& [a, b] : Companions(from, to, index)) {
        if (index)
            index->Add(b);
        // Companions replace what stands under their new name.
        if (fs::Exists(b))
            DeleteDiskFile(b);
        if (!MoveFileWhole(a, b, {}, batch)) {
            EVD_LOG_ERROR(u"MoveFile %s failed", a.c_str());
            return false;
        }
    }
    return true;
}

// --- Task ----------------------------------------------------------------------------------

// What the worker keeps while it processes one row.
struct CRunTask::Context
{
    size_t row = 0;
    CMoveBatch batch;
    // Nodes to delete once the moves of the row are verified, and nodes to
    // drop (with their copy) when a move fails verification, by move tag.
    std::map<int64_t, int32_t> deleteAfter;
    std::map<int64_t, int32_t> undoNode;
    int64_t nextTag = 1;
    DirIndex names;
    // Targets of moves waiting for verification, by tag.
    std::map<int64_t, std::u16string> pendingTargets;
    // Folders known to exist (made or found) in this row.
    std::unordered_set<std::u16string> folders;
    // Free space of target drives as last asked, by root.
    struct Free
    {
        bool asked = false;
        uint64_t bytes = 0;
        uint64_t written = 0; // by this task since
        int since = 0;        // files since
    };
    std::unordered_map<std::u16string, Free> free;
};

CRunTask::CRunTask(int32_t code) : m_code(code) {}

CRunTask::~CRunTask()
{
    Cancel();
    Wait();
}

void CRunTask::MarkCancelled()
{
    std::lock_guard lock(m_runMutex);
    if (!m_workerRunning && m_state != kRunCreated)
        m_state = kRunFailed;
}

bool CRunTask::WorkerRunning() const
{
    std::lock_guard lock(m_runMutex);
    return m_workerRunning;
}

int32_t CRunTask::State() const
{
    std::lock_guard lock(m_runMutex);
    return m_state;
}

int32_t CRunTask::FailureCount() const
{
    return m_failures.load();
}

size_t CRunTask::RowCount() const
{
    std::lock_guard lock(m_rowMutex);
    return m_rows.size();
}

RUN_ROW CRunTask::Row(size_t row) const
{
    std::lock_guard lock(m_rowMutex);
    return row < m_rows.size() ? m_rows[row] : RUN_ROW{};
}

std::vector<RUN_ROW> CRunTask::Rows() const
{
    std::lock_guard lock(m_rowMutex);
    return m_rows;
}

void CRunTask::Wait()
{
    std::thread worker;
    {
        std::unique_lock lock(m_runMutex);
        m_runCond.wait(lock, [&] { return !m_workerRunning; });
        worker = std::move(m_worker);
    }
    if (worker.joinable())
        worker.join();
}

bool CRunTask::StartWorker(int32_t state, void (CRunTask::*body)())
{
    std::thread old;
    {
        std::lock_guard lock(m_runMutex);
        if (m_workerRunning)
            return false;
        old = std::move(m_worker);
    }
    if (old.joinable())
        old.join();
    std::lock_guard lock(m_runMutex);
    m_state = state;
    m_workerRunning = true;
    try {
        m_worker = std::thread([this, body] {
            // A full library fails the rows; the settings dialog is not
            // opened from here.
            NoLibraryRootPrompt noPrompt;
            (this->*body)();
            {
                std::lock_guard done(m_runMutex);
                m_workerRunning = false;
                m_runCond.notify_all();
            }
            if (m_observer)
                m_observer->OnWorkerBusy(false);
        });
    } catch (const std::system_error&) {
        m_workerRunning = false;
        return false;
    }
    return true;
}

bool CRunTask::StartPrepare()
{
    if (!IsRunCode(m_code) || State() != kRunCreated)
        return false;
    return StartWorker(kRunPreparing, &CRunTask::PrepareBody);
}

bool CRunTask::StartExecute()
{
    int32_t state = State();
    if (state != kRunPrepared && state != kRunFailed)
        return false;
    m_cancel = false;
    return StartWorker(kRunExecuting, &CRunTask::ExecuteBody);
}

size_t CRunTask::AddRow(RUN_ROW row)
{
    size_t index;
    {
        std::lock_guard lock(m_rowMutex);
        m_rows.push_back(std::move(row));
        index = m_rows.size() - 1;
    }
    m_rowCounter.fetch_add(1);
    if (m_observer)
        m_observer->OnRowAdded(index);
    return index;
}

void CRunTask::SetRowStatus(size_t row, std::u16string_view status)
{
    {
        std::lock_guard lock(m_rowMutex);
        m_rows[row].status = status;
        if (status == kRunStatusBusy) {
            m_rows[row].filesDone = 0;
            m_rows[row].bytesDone = m_rows[row].bytesAll = 0;
        }
    }
    if (m_observer)
        m_observer->OnRowChanged(row);
}

// --- Preparation --------------------------------------------------------------------------

void CRunTask::PrepareBody()
{
    if (m_observer)
        m_observer->OnWorkerBusy(true);
    m_busy.exchange(1);
    Pause(m_prepareMs);
    const int32_t base = m_code % 10;
    auto diskRow = [&](const std::u16string& path, std::u16string name, int32_t kind, size_t source) {
        auto st = fs::Stat(path);
        if (!st)
            return; // gone since it was picked
        RUN_ROW r;
        r.source = source;
        r.path = path;
        r.name = name.empty() ? fs::LastComponent(path) : std::move(name);
        r.kind = kind > 0 ? kind : st->isDirectory ? kKindFolder : KindOfExtension(path);
        r.location = ParentDirectory(path);
        if (st->isDirectory) {
            uint64_t files = 0, size = 0;
            CountTree(path, fs::ToHost(path), files, size);
            r.filesAll = int64_t(files);
            r.sizeText = RunSizeText(size);
        } else {
            r.filesAll = 1;
            r.sizeText = RunSizeText(st->size);
        }
        AddRow(std::move(r));
    };
    if (m_code == kRunDeleteNodes || base == 5 || base == 6) {
        for (size_t i = 0; i < m_nodes.size() && !m_cancel; ++i) {
            const EVD_FILE_INFO& n = m_nodes[i];
            RUN_ROW r;
            r.source = i;
            r.kind = n.EVDFILETYPE;
            r.name = n.NAME;
            if (IsFileKind(n.EVDFILETYPE)) {
                r.path = NodePath(n.ID, false, true);
                r.filesAll = 1;
                r.sizeText = RunSizeText(uint64_t(std::max<int64_t>(n.FILESIZE, 0)));
            } else {
                r.path = NodePath(n.ID, false, true);
                // The node itself and everything below it.
                r.filesAll = Db().CountSubtree(n.ID, true) + 1;
                r.sizeText = Format16(u"%lld项", (long long)(r.filesAll - 1));
            }
            r.location = IsFileKind(n.EVDFILETYPE) ? ParentDirectory(r.path) : r.path;
            AddRow(std::move(r));
        }
    } else if (m_code == kRunDeleteLocal || base == 3 || base == 4) {
        for (size_t i = 0; i < m_locals.size() && !m_cancel; ++i)
            diskRow(m_locals[i].path, m_locals[i].name, m_locals[i].kind, i);
    } else {
        for (size_t i = 0; i < m_paths.size() && !m_cancel; ++i)
            diskRow(m_paths[i], {}, 0, i);
    }
    {
        std::lock_guard lock(m_runMutex);
        m_state = kRunPrepared;
    }
    m_busy.exchange(-1);
    if (m_observer)
        m_observer->OnPhaseEnded(kRunPrepared);
}

// --- Execution ------------------------------------------------------------------------------

void CRunTask::ExecuteBody()
{
    if (m_observer)
        m_observer->OnWorkerBusy(true);
    m_busy.exchange(1);
    int32_t failures = 0;
    size_t count = RowCount();
    for (size_t row = 0; row < count; ++row) {
        if (m_cancel) {
            // Rows never reached stay pending; they count as not done.
            if (Row(row).status != kRunStatusOk)
                ++failures;
            continue;
        }
        Pause(m_rowMs);
        if (Row(row).status == kRunStatusOk)
            continue;
        SetRowStatus(row, kRunStatusBusy);
        std::u16string result = ProcessRow(row);
        if (result.empty() && m_cancel)
            result = kRunCancelled;
        {
            std::lock_guard lock(m_rowMutex);
            RUN_ROW& r = m_rows[row];
            r.status = result.empty() ? std::u16string(kRunStatusOk) : result;
            if (result.empty())
                r.filesDone = std::max(r.filesDone, r.filesAll);
        }
        if (m_observer)
            m_observer->OnRowChanged(row);
        if (!result.empty())
            ++failures;
    }
    m_failures = failures;
    {
        std::lock_guard lock(m_runMutex);
        m_state = failures > 0 || m_cancel ? kRunFailed : kRunFinished;
    }
    m_busy.exchange(-1);
    if (m_observer)
        m_observer->OnPhaseEnded(State());
}

std::u16string CRunTask::ProcessRow(size_t row)
{
    Context c;
    c.row = row;
    RUN_ROW r = Row(row);
    const int32_t base = IsDeleteCode(m_code) ? 0 : m_code % 10;
    std::u16string result;
    switch (base) {
    case 1:
    case 3: {
        int32_t kind = base == 3 ? m_locals[r.source].kind : 0;
        result = ItemToNode(c, r.path, m_targetNode, kind);
        break;
    }
    case 2:
    case 4:
        result = ItemToFolder(c, r.path, m_targetFolder);
        break;
    case 5:
        result = NodeToNode(c, m_nodes[r.source], m_targetNode);
        break;
    case 6:
        result = NodeToFolder(c, m_nodes[r.source], m_targetFolder);
        break;
    default:
        result =
            m_code == kRunDeleteNodes ? DeleteNodeTree(c, m_nodes[r.source]) : DeleteLocalEntry(c, r.path);
        break;
    }
    // Moves across volumes end with their verification, whatever happened
    // after them: a source goes only once its copy is known good.
    std::u16string verified = FlushMoves(c);
    return result.empty() ? verified : result;
}

void CRunTask::FileDone(Context& c)
{
    {
        std::lock_guard lock(m_rowMutex);
        RUN_ROW& r = m_rows[c.row];
        ++r.filesDone;
        r.bytesDone = r.bytesAll = 0;
    }
    if (m_observer)
        m_observer->OnRowChanged(c.row);
}

std::u16string CRunTask::FlushMoves(Context& c)
{
    if (c.batch.Empty())
        return {};
    std::u16string first;
    for (auto& res : c.batch.Verify()) {
        int64_t tag = res.move.tag;
        if (res.error == 0) {
            if (auto it = c.deleteAfter.find(tag); it != c.deleteAfter.end())
                Db().DeleteNode(it->second, true);
            continue;
        }
        EVD_LOG_ERROR(u"verifying the move of %S failed: %u", res.move.from.c_str(), res.error);
        if (auto it = c.undoNode.find(tag); it != c.undoNode.end()) {
            Db().DeleteNode(it->second, true);
            std::lock_guard lock(m_rowMutex);
            auto& made = m_rows[c.row].madeNodes;
            for (auto m = made.begin(); m != made.end();)
                m = m->second == it->second ? made.erase(m) : std::next(m);
        }
        {
            std::lock_guard lock(m_rowMutex);
            auto& made = m_rows[c.row].madePaths;
            const std::u16string& target = c.pendingTargets[tag];
            for (auto m = made.begin(); m != made.end();)
                m = m->second == target ? made.erase(m) : std::next(m);
        }
        if (first.empty() && tag != 0)
            first = Format16(u"移动文件失败，错误号：%d！", int(res.error));
    }
    c.deleteAfter.clear();
    c.undoNode.clear();
    c.pendingTargets.clear();
    return first;
}

std::u16string CRunTask::RemoveMovedDirectory(Context& c, const std::u16string& dir)
{
    // Its files' sources go only once their copies are verified; then the
    // directory is empty unless something the task does not carry is left.
    std::u16string err = FlushMoves(c);
    if (err.empty())
        fs::RemoveDirectory(dir);
    return err;
}

bool CRunTask::FreeSpaceFor(Context& c, const std::u16string& dir, uint64_t size)
{
    // Every file is checked; the drive is asked again for every 64 files or
    // every 64 MB written (what this task wrote is counted meanwhile), and
    // always before a file is refused.
    std::u16string root = fs::RootOf(dir);
    auto& known = c.free[ToLower(root)];
    if (known.asked && known.since < 64 && known.written < (uint64_t(64) << 20) &&
        RoomFor(known.bytes > known.written ? known.bytes - known.written : 0, size)) {
        ++known.since;
        known.written += size;
        return true;
    }
    known = {};
    known.asked = true;
    known.bytes = fs::FreeBytes(dir).value_or(0);
    if (!RoomFor(known.bytes, size))
        return false;
    known.written = size;
    return true;
}

std::u16string CRunTask::FlushIfFull(Context& c)
{
    return c.batch.Full() ? FlushMoves(c) : std::u16string();
}

std::u16string CRunTask::TransferFile(Context& c, const std::u16string& from, const std::u16string& to,
                                      bool move, int64_t tag)
{
    auto progress = [this, &c](uint64_t total, uint64_t done) {
        if (m_cancel)
            return false;
        {
            std::lock_guard lock(m_rowMutex);
            m_rows[c.row].bytesAll = int64_t(total);
            m_rows[c.row].bytesDone = int64_t(done);
        }
        if (m_observer)
            m_observer->OnRowChanged(c.row);
        return true;
    };
    std::string src = c.names.HostOf(from), dst = c.names.HostOf(to);
    bool ok =
        move ? MoveFileHost(src, dst, progress, &c.batch, tag) : CopyFileHost(src, dst, false, progress);
    if (ok) {
        c.names.Add(to);
        if (c.batch.Holds(tag))
            c.pendingTargets[tag] = to;
        return {};
    }
    uint32_t err = GetLastError();
    if (m_cancel || err == kErrorCancelled)
        return kRunCancelled;
    return Format16(move ? u"移动文件失败，错误号：%d！" : u"复制文件失败，错误号：%d！", int(err));
}

std::u16string CRunTask::MakeNode(Context& c, const std::u16string& key, std::u16string name, bool directory,
                                  uint64_t size, int32_t parent, std::u16string_view suffix,
                                  EVD_FILE_INFO& out, std::u16string& targetPath)
{
    if (m_cancel)
        return kRunCancelled;
    CEVDSqliteDb& db = Db();
    int32_t madeId = 0;
    {
        std::lock_guard lock(m_rowMutex);
        auto& made = m_rows[c.row].madeNodes;
        if (auto it = made.find(key); it != made.end())
            madeId = it->second;
    }
    if (madeId > 0 && db.GetNode(madeId, out, true)) {
        int32_t root = -1;
        targetPath = directory ? FolderPath(out.ID, 0, root, true) : NodePath(out.ID, false, true);
        return {};
    }
    out = EVD_FILE_INFO{};
    int32_t rootId = -1;
    if (!directory) {
        EVD_FILE_INFO parentNode;
        bool inMy = parent > 0 && db.GetNode(parent, parentNode, true) && db.IsInMyResources(parentNode);
        int64_t reserve = int64_t(size >> 20) + 10;
        if (!inMy && CurrentLibraryRoot(reserve, rootId).empty())
            return kRunLibraryFull;
        std::u16string folder = parent > 0 ? FolderPath(parent, inMy ? 0 : reserve, rootId, true) : u"";
        name = UniqueNodeFileName(parent, folder, name, suffix, c.names);
        if (name.empty() || folder.empty())
            return kRunTargetGone;
        out.PARENTID = parent;
        out.NAME = name;
        out.EVDFILETYPE = KindOfExtension(name);
        targetPath = folder + u"\\" + name;
        return {};
    }
    if (parent > 0) {
        EVD_FILE_INFO parentNode;
        if (!db.GetNode(parent, parentNode, true))
            return kRunTargetGone;
        name = UniqueFolderName(parent, name, suffix);
        out.EVDFILETYPE = kKindFolder;
        out.PARENTID = parent;
    } else {
        name = UniqueCaseName(0, name, suffix);
        out.EVDFILETYPE = kKindCase;
    }
    if (name.empty())
        return kRunTargetGone;
    out.NAME = name;
    if (!db.AddNode(out, nullptr, true))
        return kRunLinkFailed;
    {
        std::lock_guard lock(m_rowMutex);
        m_rows[c.row].madeNodes[key] = out.ID;
    }
    targetPath = FolderPath(out.ID, -1, rootId, true);
    if (targetPath.empty())
        targetPath = FolderPath(out.ID, 0, rootId, true);
    if (targetPath.empty())
        return kRunTargetGone;
    uint32_t rc = fs::CreateDirectoryChain(targetPath);
    if (!fs::DirectoryChainOk(rc))
        return Format16(u"创建文件夹失败，系统错误码（%ld）", long(rc));
    return {};
}

std::u16string CRunTask::ItemToNode(Context& c, const std::u16string& src, int32_t parent, int32_t kind,
                                    const fs::FileInfo* info)
{
    if (m_cancel)
        return kRunCancelled;
    const bool move = IsMoveCode(m_code);
    auto st = info ? std::optional<fs::FileInfo>(*info) : fs::Stat(src);
    if (!st)
        return Format16(move ? u"移动文件失败，错误号：%d！" : u"复制文件失败，错误号：%d！", 2);
    if (st->isDirectory) {
        EVD_FILE_INFO node;
        std::u16string dir;
        std::u16string err = MakeNode(c, src, fs::LastComponent(src), true, 0, parent, {}, node, dir);
        if (!err.empty())
            return err;
        for (auto& e : TaskEntries(src, c.names)) {
            err = ItemToNode(c, fs::Join(src, e.name), node.ID, 0, &e.info);
            if (!err.empty())
                return err;
        }
        return move ? RemoveMovedDirectory(c, src) : std::u16string();
    }
    {
        std::lock_guard lock(m_rowMutex);
        if (m_rows[c.row].madeNodes.count(src)) {
            // Done in an earlier run.
            ++m_rows[c.row].filesDone;
            return {};
        }
    }
    EVD_FILE_INFO node;
    std::u16string target;
    std::u16string err = MakeNode(c, src, fs::LastComponent(src), false, st->size, parent, {}, node, target);
    if (!err.empty())
        return err;
    if (kind > 0 && IsFileKind(kind))
        node.EVDFILETYPE = kind;
    std::u16string folder = fs::RemoveLastComponent(target);
    if (!c.folders.count(folder)) {
        uint32_t rc = fs::CreateDirectoryChain(folder);
        if (!fs::DirectoryChainOk(rc))
            return Format16(u"创建文件夹失败，系统错误码（%ld）", long(rc));
        c.folders.insert(folder);
    }
    int64_t tag = c.nextTag++;
    err = TransferFile(c, src, target, move, tag);
    if (!err.empty())
        return err;
    if (move)
        MoveCacheFile(src, target, &c.batch, &c.names);
    else
        CopyCacheFile(src, target, &c.names);
    node.SRCPATH = target;
    if (!Db().AddNode(node, nullptr, true)) {
        // A copy nobody can find in the library goes again; a moved file
        // stays where it is, so nothing is lost.
        if (!move)
            fs::DeleteFile(target);
        return kRunLinkFailed;
    }
    c.undoNode[tag] = node.ID;
    {
        std::lock_guard lock(m_rowMutex);
        m_rows[c.row].madeNodes[src] = node.ID;
    }
    FileDone(c);
    return FlushIfFull(c);
}

std::u16string CRunTask::ItemToFolder(Context& c, const std::u16string& src, const std::u16string& dir,
                                      const fs::FileInfo* info)
{
    if (m_cancel)
        return kRunCancelled;
    const bool move = IsMoveCode(m_code);
    // Entries of a folder come with what its listing said; the folder
    // they go to was made (or checked) by the caller.
    auto st = info ? std::optional<fs::FileInfo>(*info) : fs::Stat(src);
    if (!st)
        return Format16(move ? u"移动文件失败，错误号：%d！" : u"复制文件失败，错误号：%d！", 2);
    if (!info && !fs::IsDirectory(dir))
        return kRunTargetGone;
    std::u16string made;
    {
        std::lock_guard lock(m_rowMutex);
        if (auto it = m_rows[c.row].madePaths.find(src); it != m_rows[c.row].madePaths.end())
            made = it->second;
    }
    if (st->isDirectory) {
        if (IsSameOrBelow(src, dir))
            return kRunIntoItself;
        if (made.empty() || !fs::IsDirectory(made)) {
            std::u16string name = FreeDiskName(dir, fs::LastComponent(src), true, c.names);
            if (name.empty())
                return kRunTargetGone;
            made = fs::Join(dir, name);
            uint32_t rc = fs::CreateDirectory(made);
            if (rc != 0)
                return Format16(u"创建文件夹失败，系统错误码（%ld）", long(rc));
            c.names.Add(made);
            std::lock_guard lock(m_rowMutex);
            m_rows[c.row].madePaths[src] = made;
        }
        for (auto& e : TaskEntries(src, c.names)) {
            std::u16string err = ItemToFolder(c, fs::Join(src, e.name), made, &e.info);
            if (!err.empty())
                return err;
        }
        return move ? RemoveMovedDirectory(c, src) : std::u16string();
    }
    if (!made.empty()) {
        std::lock_guard lock(m_rowMutex);
        ++m_rows[c.row].filesDone;
        return {};
    }
    if (!FreeSpaceFor(c, dir, st->size))
        return kRunDiskFull;
    std::u16string name = FreeDiskName(dir, fs::LastComponent(src), false, c.names);
    if (name.empty())
        return kRunTargetGone;
    std::u16string target = fs::Join(dir, name);
    std::u16string err = TransferFile(c, src, target, move);
    if (!err.empty())
        return err;
    if (move)
        MoveCacheFile(src, target, &c.batch, &c.names);
    else
        CopyCacheFile(src, target, &c.names);
    {
        std::lock_guard lock(m_rowMutex);
        m_rows[c.row].madePaths[src] = target;
    }
    FileDone(c);
    return FlushIfFull(c);
}

std::u16string CRunTask::NodeToNode(Context& c, const EVD_FILE_INFO& node, int32_t target)
{
    if (m_cancel)
        return kRunCancelled;
    const bool move = IsMoveCode(m_code);
    CEVDSqliteDb& db = Db();
    if (move && node.PARENTID == target && target > 0)
        return {};
    if (target > 0) {
        EVD_FILE_INFO t;
        if (!db.GetNode(target, t, true))
            return kRunTargetGone;
        // A node into itself or below itself would copy what it is making.
        if (t.ID == node.ID || t.PARENTTREE.find(u"(" + ToString16(node.ID) + u")") != std::u16string::npos)
            return kRunIntoItself;
    }
    std::u16string suffix = (target == node.PARENTID || target == 0) ? kCopySuffix : u"";
    const std::u16string key = u"node:" + ToString16(node.ID);
    if (IsFileKind(node.EVDFILETYPE)) {
        {
            std::lock_guard lock(m_rowMutex);
            if (m_rows[c.row].madeNodes.count(key)) {
                ++m_rows[c.row].filesDone;
                return {};
            }
        }
        std::u16string src = NodePath(node.ID, false, true);
        auto size = fs::FileSize(src);
        if (!size)
            return Format16(move ? u"移动文件失败，错误号：%d！" : u"复制文件失败，错误号：%d！", 2);
        EVD_FILE_INFO made;
        std::u16string path;
        std::u16string err = MakeNode(c, key, node.NAME, false, *size, target, suffix, made, path);
        if (!err.empty())
            return err;
        made.EVDFILETYPE = node.EVDFILETYPE;
        made.CASEURL = node.CASEURL;
        uint32_t rc = fs::CreateDirectoryChain(fs::RemoveLastComponent(path));
        if (!fs::DirectoryChainOk(rc))
            return Format16(u"创建文件夹失败，系统错误码（%ld）", long(rc));
        int64_t tag = c.nextTag++;
        err = TransferFile(c, src, path, move, tag);
        if (!err.empty())
            return err;
        if (move)
            MoveCacheFile(src, path, &c.batch, &c.names);
        else
            CopyCacheFile(src, path, &c.names);
        made.SRCPATH = path;
        if (!db.AddNode(made, nullptr, true)) {
            if (!move)
                fs::DeleteFile(path);
            return kRunLinkFailed;
        }
        c.undoNode[tag] = made.ID;
        {
            std::lock_guard lock(m_rowMutex);
            m_rows[c.row].madeNodes[key] = made.ID;
        }
        if (move) {
            // The old node goes once the file is known to be at its new place.
            if (c.batch.Holds(tag))
                c.deleteAfter[tag] = node.ID;
            else
                db.DeleteNode(node.ID, true);
        }
        FileDone(c);
        return FlushIfFull(c);
    }
    EVD_FILE_INFO made;
    std::u16string dir;
    std::u16string err = MakeNode(c, key, node.NAME, true, 0, target, suffix, made, dir);
    if (!err.empty())
        return err;
    FileDone(c);
    EVD_SEARCH_FILTER filter;
    filter.parentId = node.ID;
    std::vector<EVD_FILE_INFO> children;
    db.QueryNodes(filter, children, true);
    for (const auto& child : children) {
        err = NodeToNode(c, child, made.ID);
        if (!err.empty())
            return err;
    }
    if (move) {
        // Moved files of this folder may still wait for their verification:
        // verify them now, so the old folder goes only when all is well.
        err = FlushMoves(c);
        if (!err.empty())
            return err;
        db.DeleteNode(node.ID, true);
        for (auto& p : AllDiskPaths(node.ID))
            fs::RemoveDirectory(p);
    }
    return {};
}

std::u16string CRunTask::NodeToFolder(Context& c, const EVD_FILE_INFO& node, const std::u16string& dir)
{
    if (m_cancel)
        return kRunCancelled;
    const bool move = IsMoveCode(m_code);
    CEVDSqliteDb& db = Db();
    if (!fs::IsDirectory(dir))
        return kRunTargetGone;
    const std::u16string key = u"node:" + ToString16(node.ID);
    std::u16string made;
    {
        std::lock_guard lock(m_rowMutex);
        if (auto it = m_rows[c.row].madePaths.find(key); it != m_rows[c.row].madePaths.end())
            made = it->second;
    }
    if (IsFileKind(node.EVDFILETYPE)) {
        if (!made.empty()) {
            std::lock_guard lock(m_rowMutex);
            ++m_rows[c.row].filesDone;
            return {};
        }
        std::u16string src = NodePath(node.ID, false, true);
        auto size = fs::FileSize(src);
        if (!size)
            return Format16(move ? u"移动文件失败，错误号：%d！" : u"复制文件失败，错误号：%d！", 2);
        if (!FreeSpaceFor(c, dir, *size))
            return kRunDiskFull;
        std::u16string name = FreeDiskName(dir, node.NAME, false, c.names);
        if (name.empty())
            return kRunTargetGone;
        std::u16string target = fs::Join(dir, name);
        int64_t tag = c.nextTag++;
        std::u16string err = TransferFile(c, src, target, move, tag);
        if (!err.empty())
            return err;
        if (move)
            MoveCacheFile(src, target, &c.batch, &c.names);
        else
            CopyCacheFile(src, target, &c.names);
        {
            std::lock_guard lock(m_rowMutex);
            m_rows[c.row].madePaths[key] = target;
        }
        if (move) {
            if (c.batch.Holds(tag))
                c.deleteAfter[tag] = node.ID;
            else
                db.DeleteNode(node.ID, true);
        }
        FileDone(c);
        return FlushIfFull(c);
    }
    if (made.empty() || !fs::IsDirectory(made)) {
        std::u16string name = FreeDiskName(dir, node.NAME, true, c.names);
        if (name.empty())
            return kRunTargetGone;
        made = fs::Join(dir, name);
        uint32_t rc = fs::CreateDirectory(made);
        if (rc != 0)
            return Format16(u"创建文件夹失败，系统错误码（%ld）", long(rc));
        c.names.Add(made);
        std::lock_guard lock(m_rowMutex);
        m_rows[c.row].madePaths[key] = made;
    }
    FileDone(c);
    EVD_SEARCH_FILTER filter;
    filter.parentId = node.ID;
    std::vector<EVD_FILE_INFO> children;
    db.QueryNodes(filter, children, true);
    for (const auto& child : children) {
        std::u16string err = NodeToFolder(c, child, made);
        if (!err.empty())
            return err;
    }
    if (move) {
        std::u16string err = FlushMoves(c);
        if (!err.empty())
            return err;
        db.DeleteNode(node.ID, true);
        for (auto& p : AllDiskPaths(node.ID))
            fs::RemoveDirectory(p);
    }
    return {};
}

std::u16string CRunTask::DeleteNodeTree(Context& c, const EVD_FILE_INFO& node)
{
    if (m_cancel)
        return kRunCancelled;
    CEVDSqliteDb& db = Db();
    if (IsFileKind(node.EVDFILETYPE)) {
        std::u16string path = NodePath(node.ID, false, true);
        if (!path.empty() && fs::Exists(path)) {
            if (!DeleteDiskFile(path))
                return Format16(u"%s删除失败，可能只读或被其他程序使用。", node.NAME.c_str());
            for (auto& [companion, unused] : Companions(path, path, &c.names))
                DeleteDiskFile(companion);
        }
        db.DeleteNode(node.ID, true);
        FileDone(c);
        return {};
    }
    EVD_SEARCH_FILTER filter;
    filter.parentId = node.ID;
    std::vector<EVD_FILE_INFO> children;
    db.QueryNodes(filter, children, true);
    for (const auto& child : children) {
        std::u16string err = DeleteNodeTree(c, child);
        if (!err.empty())
            return err;
    }
    for (auto& p : AllDiskPaths(node.ID)) {
        if (!fs::IsDirectory(p))
            continue;
        // The case's own companion directory goes with it.
        std::u16string companions = fs::Join(p, u".evd");
        if (fs::IsDirectory(companions))
            fs::RemoveTree(companions);
        if (!fs::RemoveDirectory(p))
            return Format16(u"%s删除失败,可能包含其他文件。", node.NAME.c_str());
    }
    db.DeleteNode(node.ID, true);
    FileDone(c);
    return {};
}

std::u16string CRunTask::DeleteLocalEntry(Context& c, const std::u16string& path)
{
    if (m_cancel)
        return kRunCancelled;
    auto st = fs::Stat(path);
    if (!st)
        return {};
    std::u16string name = fs::LastComponent(path);
    if (!st->isDirectory) {
        if (!DeleteDiskFile(path))
            return Format16(u"%s删除失败，可能只读或被其他程序使用。", name.c_str());
        for (auto& [companion, unused] : Companions(path, path, &c.names))
            DeleteDiskFile(companion);
        FileDone(c);
        return {};
    }
    for (auto& e : fs::List(fs::Join(path, u"*.*"))) {
        std::u16string err = DeleteLocalEntry(c, fs::Join(path, e.name));
        if (!err.empty())
            return err;
    }
    if (!fs::RemoveDirectory(path))
        return Format16(u"%s删除失败,可能包含其他文件。", name.c_str());
    return {};
}

} // namespace vel::evd
