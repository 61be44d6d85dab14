/*
 * Builds a task's rows and runs its worker threads. StartPrepare and StartExecute check the state,
 * then StartWorker joins any ended worker and starts a thread that runs PrepareBody or ExecuteBody
 * and stores the state that body returns. The run mutex guards the worker, the running flag and
 * the state, and its condition variable serves Wait. The row mutex guards the rows, which readers
 * only get as copies. PrepareBody adds one row per source, with its file count and size text,
 * through AddRow, which tells the observer; the code checks, captions and size text used by the
 * rows live here too.
 */
#include "RunTaskParts.h"

#include "evidence/core/EvdCaseFiles.h"
#include "evidence/core/EvdFileKinds.h"
#include "evidence/core/EvdTree.h"

#include <algorithm>

namespace vel::evd {

using namespace runtask;

namespace {

// Files and bytes below a folder, companions left out.
void CountTree(const std::u16string& dir, const std::string& host, uint64_t& files, uint64_t& bytes)
{
    // One path buffer for the folder's entries (a big folder has thousands).
    std::u16string path = fs::Join(dir, u"");
    // stem marks where the entry names start; each pass cuts the buffer back to it before
    // appending the next name, so the folder's prefix is built only once.
    const size_t stem = path.size();
    // The listing is read through the host path; the UTF-16 path only serves the companion check
    // and the recursion.
    for (auto& e : ReadFolder(host)) {
        path.resize(stem);
        path += e.name;
        // Copy temporaries and hidden companions are skipped whether they are files or folders, so
        // a skipped folder's contents are never counted.
        if (IsCopyTempName(e.name) || IsHiddenCompanion(path))
            continue;
        if (e.info.isDirectory) {
            // The host path grows by the UTF-8 name in step with the UTF-16 path; files and bytes
            // accumulate across the whole recursion.
            CountTree(path, host + "/" + Utf16ToUtf8(e.name), files, bytes);
        } else {
            ++files;
            bytes += e.info.size;
        }
    }
}

} // namespace

// --- Codes ------------------------------------------------------------------------------

bool IsRunCode(int32_t code)
{
    // Accepts 11 to 16, 21 to 26, 31 and 32; for example 17, 27 and 30 are rejected.
    return (code >= 11 && code <= 16) || (code >= 21 && code <= 26) || code == 31 || code == 32;
}

std::u16string RunCaption(int32_t code)
{
    // The tens digit picks the caption: 1x adds, 2x moves, and every other code, 31 and 32
    // included, gets the delete caption.
    if (code / 10 == 1)
        return u"添加";
    if (code / 10 == 2)
        return u"移动";
    return u"删除";
}

std::u16string RunSizeText(uint64_t bytes)
{
    // Only a text with a point is trimmed: trailing zeros go, then a bare point, so "1.0" becomes
    // "1", "1.5" stays and "10" is untouched.
    auto trim = [](std::u16string s) {
        if (s.find(u'.') != std::u16string::npos) {
            while (!s.empty() && s.back() == u'0')
                s.pop_back();
            if (!s.empty() && s.back() == u'.')
                s.pop_back();
        }
        return s;
    };
    // Below 1024 the exact byte count is shown; above, one decimal in KB, MB or GB, e.g. 1536
    // bytes gives "1.5 KB" and 2048 gives "2 KB".
    if (bytes < 1024)
        return Format16(u"%llu B", (unsigned long long)bytes);
    // The unit is chosen before rounding: 1048575 bytes is 1023.999 KB, which %.1f rounds to
    // "1024.0", shown as "1024 KB".
    if (bytes < (1u << 20))
        return trim(Format16(u"%.1f", double(bytes) / 1024.0)) + u" KB";
    if (bytes < (1u << 30))
        return trim(Format16(u"%.1f", double(bytes) / 1048576.0)) + u" MB";
    // Everything from 1 GiB up stays in GB, so 5 TiB shows as "5120 GB".
    return trim(Format16(u"%.1f", double(bytes) / 1073741824.0)) + u" GB";
}

// --- Task ----------------------------------------------------------------------------------

CRunTask::CRunTask(int32_t code) : m_code(code) {}

CRunTask::~CRunTask()
{
    // Cancel first so a running body's loops stop, then Wait joins the thread; the worker uses
    // this, so it must end before the members are destroyed.
    Cancel();
    Wait();
}

void CRunTask::MarkCancelled()
{
    std::lock_guard lock(m_runMutex);
    // Acts only once no worker runs and the task has left the created state; e.g. a preparation
    // cancelled part way ends in state 2 and becomes 5 here.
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
    // ExecuteBody stores it when it ends; before the first execution it reads 0.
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
    // An index past the end gives an empty row instead of throwing; the copy includes both retry
    // maps.
    return row < m_rows.size() ? m_rows[row] : RUN_ROW{};
}

RUN_PROGRESS CRunTask::Progress(size_t row) const
{
    std::lock_guard lock(m_rowMutex);
    if (row >= m_rows.size())
        return {};
    const RUN_ROW& r = m_rows[row];
    // The same progress fields as the row, without its retry maps, so polling progress does not
    // copy them.
    return {r.status, r.filesDone, r.filesAll, r.bytesDone, r.bytesAll};
}

std::vector<RUN_ROW> CRunTask::Rows() const
{
    std::lock_guard lock(m_rowMutex);
    // A full copy under the row lock, retry maps included.
    return m_rows;
}

void CRunTask::Wait()
{
    std::thread worker;
    {
        std::unique_lock lock(m_runMutex);
        // The worker clears the running flag under this lock and notifies; the thread object is
        // taken out under the lock and joined outside it, so the worker can still make its final
        // observer call.
        m_runCond.wait(lock, [&] { return !m_workerRunning; });
        worker = std::move(m_worker);
    }
    if (worker.joinable())
        worker.join();
}

bool CRunTask::StartWorker(int32_t state, int32_t (CRunTask::*body)())
{
    std::thread old;
    {
        std::lock_guard lock(m_runMutex);
        if (m_workerRunning)
            return false;
        // An ended worker's thread stays joinable until joined; it is moved out and joined outside
        // the lock before a new one takes its place.
        old = std::move(m_worker);
    }
    if (old.joinable())
        old.join();
    std::lock_guard lock(m_runMutex);
    m_state = state;
    m_workerRunning = true;
    try {
        // The thread captures this and the member function pointer and runs the body with neither
        // lock held.
        m_worker = std::thread([this, body] {
            // A full library fails the rows; the settings dialog is not
            // opened from here.
            NoLibraryRootPrompt noPrompt;
            if (m_observer)
                m_observer->OnWorkerBusy(true);
            // m_busy starts at 0, is 1 while the body runs and -1 after it returns.
            m_busy.exchange(1);
            const int32_t end = (this->*body)();
            {
                std::lock_guard ended(m_runMutex);
                // The returned state is stored before OnPhaseEnded, so the observer reads the new
                // state there; the running flag stays true until after that call.
                m_state = end;
            }
            m_busy.exchange(-1);
            if (m_observer)
                m_observer->OnPhaseEnded(end);
            {
                std::lock_guard done(m_runMutex);
                // Only from here can Wait return and a new StartWorker proceed;
                // OnWorkerBusy(false) comes after, so WorkerRunning() is already false inside it.
                m_workerRunning = false;
                m_runCond.notify_all();
            }
            if (m_observer)
                m_observer->OnWorkerBusy(false);
        });
    } catch (const std::system_error&) {
        // The thread could not be made: no worker runs, and the state keeps the phase value set
        // just above.
        m_workerRunning = false;
        return false;
    }
    return true;
}

bool CRunTask::StartPrepare()
{
    // Preparation runs only from the created state and only for a known code, so at most once per
    // task.
    if (!IsRunCode(m_code) || State() != kRunCreated)
        return false;
    return StartWorker(kRunPreparing, &CRunTask::PrepareBody);
}

bool CRunTask::StartExecute()
{
    int32_t state = State();
    // Execution follows preparation, or runs again after a failed or cancelled run as a retry; the
    // cancel flag is reset first so the new run is not stopped at once.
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
        // The index is taken under the same lock as the push, so it is valid for any reader; the
        // observer is told outside the lock.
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
        // Marking a row busy resets its counters, so a retry counts files again from zero; any
        // other status keeps them.
        if (status == kRunStatusBusy) {
            m_rows[row].filesDone = 0;
            m_rows[row].bytesDone = m_rows[row].bytesAll = 0;
        }
    }
    if (m_observer)
        m_observer->OnRowChanged(row);
}

// --- Preparation --------------------------------------------------------------------------

int32_t CRunTask::PrepareBody()
{
    // Waits m_prepareMs first, 100 ms unless SetPauses changed it.
    Pause(m_prepareMs);
    const int32_t base = m_code % 10;
    // Adds a row only for a disk path that still exists; a vanished one gets none, so row and
    // source indexes can differ and each row keeps its source index.
    auto diskRow = [&](const std::u16string& path, std::u16string name, int32_t kind, size_t source) {
        auto st = fs::Stat(path);
        if (!st)
            return; // gone since it was picked
        RUN_ROW r;
        r.source = source;
        r.path = path;
        r.name = name.empty() ? fs::LastComponent(path) : std::move(name);
        // A given kind wins; otherwise a folder gets kKindFolder and a file the kind of its
        // extension.
        r.kind = kind > 0 ? kind : st->isDirectory ? kKindFolder : KindOfExtension(path);
        r.location = ParentDirectory(path);
        if (st->isDirectory) {
            uint64_t files = 0, size = 0;
            // A folder's row counts every file below it, and its size text is their total.
            CountTree(path, fs::ToHost(path), files, size);
            r.filesAll = int64_t(files);
            r.sizeText = RunSizeText(size);
        } else {
            r.filesAll = 1;
            r.sizeText = RunSizeText(st->size);
        }
        AddRow(std::move(r));
    };
    // Codes 31 and 32 are tested by name first because their last digits 1 and 2 would otherwise
    // pick the plain-path branch; 5 and 6 read library nodes, 3 and 4 local entries.
    if (m_code == kRunDeleteNodes || base == 5 || base == 6) {
        // Each loop stops early once cancelled; the rows made so far stay.
        for (size_t i = 0; i < m_nodes.size() && !m_cancel; ++i) {
            const EVD_FILE_INFO& n = m_nodes[i];
            RUN_ROW r;
            r.source = i;
            r.kind = n.EVDFILETYPE;
            r.name = n.NAME;
            r.path = NodePath(n.ID, false, true);
            if (IsFileKind(n.EVDFILETYPE)) {
                r.filesAll = 1;
                // A negative stored size is shown as 0 B.
                r.sizeText = RunSizeText(uint64_t(std::max<int64_t>(n.FILESIZE, 0)));
            } else {
                // The node itself and everything below it.
                r.filesAll = Db().CountSubtree(n.ID, true) + 1;
                // The file count includes the node itself while the text shows only what lies
                // below, e.g. 4 descendants give filesAll 5 and "4项".
                r.sizeText = Format16(u"%lld项", (long long)(r.filesAll - 1));
            }
            // A file row is located at its parent directory, a folder node at its own path.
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
    // Preparation returns prepared even when cancelled part way; MarkCancelled then turns that
    // into the failed state.
    return kRunPrepared;
}

} // namespace vel::evd
