#pragma once
// CRunTask: one copy, move or delete task of the library, without a window.
// The task window (CDlgRun) shows its rows; anything else (a test, a tool)
// can drive it the same way.
//
// Operation codes:
//   11 disk paths -> library node      21 move, as 11
//   12 disk paths -> disk folder       22 move, as 12
//   13 local entries -> library node   23 move, as 13
//   14 local entries -> disk folder    24 move, as 14
//   15 library nodes -> library node   25 move, as 15
//   16 library nodes -> disk folder    26 move, as 16
//   31 delete library nodes            32 delete local entries
// A target node id of 0 is the library top: directories and folders put
// there become cases.
//
// States:
//
//   0 created --StartPrepare--> 1 preparing --(worker)--> 2 prepared
//   2 --StartExecute--> 3 executing --(worker)--> 4 finished | 5 failed/cancelled
//   5 --StartExecute--> 3 (a retry: rows already "OK" are skipped)
//
// Rows: the preparation adds one row per source item. A row's status is ""
// (pending), "ING" (running), "OK", or the message it failed with. Each row
// keeps a retry map: the library node or disk path already made for each
// source below it, so a retry reuses folders and skips finished files.
//
// Threads: one worker at a time (preparation or execution). The run lock
// guards the worker and the state; the row lock guards the rows (the
// worker writes them, any thread reads copies). The observer is called on
// the worker thread, without either lock held. A folder copied into a
// disk folder has its small files copied by a helper thread too (and the
// preparation asks a big folder's sizes on two threads); the helper only
// copies files the worker named, and the worker takes its results in the
// folder's order (CopyLane.h), so rows, the retry map and the observer
// stay the worker's.

#include "evidence/copy/EvdCopyRoutine.h"
#include "evidence/core/EvdRecords.h"
#include "platform/fs/FileSystem.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vel::evd {

enum : int32_t
{
    kRunAddPathsToNode = 11,
    kRunAddPathsToFolder = 12,
    kRunAddLocalToNode = 13,
    kRunAddLocalToFolder = 14,
    kRunAddNodesToNode = 15,
    kRunAddNodesToFolder = 16,
    kRunMovePathsToNode = 21,
    kRunMovePathsToFolder = 22,
    kRunMoveLocalToNode = 23,
    kRunMoveLocalToFolder = 24,
    kRunMoveNodesToNode = 25,
    kRunMoveNodesToFolder = 26,
    kRunDeleteNodes = 31,
    kRunDeleteLocal = 32,
};

enum : int32_t
{
    kRunCreated = 0,
    kRunPreparing = 1,
    kRunPrepared = 2,
    kRunExecuting = 3,
    kRunFinished = 4,
    kRunFailed = 5,
};

bool IsRunCode(int32_t code);
inline bool IsMoveCode(int32_t code)
{
    return code / 10 == 2;
}
inline bool IsDeleteCode(int32_t code)
{
    return code == kRunDeleteNodes || code == kRunDeleteLocal;
}
// "添加", "移动" or "删除".
std::u16string RunCaption(int32_t code);

// The messages a row can end with (besides the system error texts).
inline constexpr char16_t kRunStatusOk[] = u"OK";
inline constexpr char16_t kRunStatusBusy[] = u"ING";
inline constexpr char16_t kRunCancelled[] = u"用户取消！";
inline constexpr char16_t kRunDiskFull[] = u"磁盘空间不足！";
inline constexpr char16_t kRunLibraryFull[] = u"档案库空间不足，请配置！";
inline constexpr char16_t kRunTargetGone[] = u"目标目录已不存在！";
inline constexpr char16_t kRunLinkFailed[] = u"关联档案文件失败!";
inline constexpr char16_t kRunIntoItself[] = u"不可复制父目录到子目录";
inline constexpr char16_t kRunNoResources[] = u"资源不足，请关闭冗余程序！";

// A disk entry picked in the local browser.
struct RUN_LOCAL_ENTRY
{
    std::u16string path;
    std::u16string name; // "" : the last component of the path
    int32_t kind = 0;    // 0: by the path
};

struct RUN_ROW
{
    // What the list shows.
    int32_t kind = 0;
    std::u16string name;
    std::u16string path; // the source's disk path
    std::u16string sizeText;
    std::u16string location;
    // Progress.
    std::u16string status;
    int64_t filesDone = 0;
    int64_t filesAll = 0;
    int64_t bytesDone = 0; // of the current file
    int64_t bytesAll = 0;
    // The source (an index into the task's source list of its kind).
    size_t source = 0;
    // Retry map: source key -> the node id or disk path made for it.
    std::unordered_map<std::u16string, int32_t> madeNodes;
    std::unordered_map<std::u16string, std::u16string> madePaths;
};

// What a row shows of its progress (a row without its retry map, which
// grows with every file).
struct RUN_PROGRESS
{
    std::u16string status;
    int64_t filesDone = 0;
    int64_t filesAll = 0;
    int64_t bytesDone = 0;
    int64_t bytesAll = 0;
};

class CRunObserver
{
public:
    virtual ~CRunObserver() = default;
    virtual void OnRowAdded(size_t row) {}
    virtual void OnRowChanged(size_t row) {}
    // The worker starts (busy) or has ended (WorkerRunning() is false by
    // then); the start button follows it.
    virtual void OnWorkerBusy(bool busy) {}
    // Preparation ended (state 2) or execution ended (state 4 or 5).
    virtual void OnPhaseEnded(int32_t state) {}
};

class CRunTask
{
public:
    class DirIndex; // names of the folders a row works in

    explicit CRunTask(int32_t code);
    ~CRunTask(); // cancels and waits for a running worker
    CRunTask(const CRunTask&) = delete;
    CRunTask& operator=(const CRunTask&) = delete;

    int32_t Code() const { return m_code; }

    // Sources and target, filled before the preparation starts.
    void AddPath(std::u16string path) { m_paths.push_back(std::move(path)); }
    void AddNode(EVD_FILE_INFO node) { m_nodes.push_back(std::move(node)); }
    void AddLocal(RUN_LOCAL_ENTRY entry) { m_locals.push_back(std::move(entry)); }
    void SetTargetNode(int32_t id) { m_targetNode = id; }
    void SetTargetFolder(std::u16string folder) { m_targetFolder = std::move(folder); }
    int32_t TargetNode() const { return m_targetNode; }
    const std::u16string& TargetFolder() const { return m_targetFolder; }

    void SetObserver(CRunObserver* observer) { m_observer = observer; }
    // The worker's pauses: before the preparation lists rows (100 ms) and
    // before each row (1 ms); tests make them 0.
    void SetPauses(uint32_t prepareMs, uint32_t rowMs)
    {
        m_prepareMs = prepareMs;
        m_rowMs = rowMs;
    }

    // Each starts a worker; false when one runs, the state does not allow
    // it, or the thread cannot be made.
    bool StartPrepare();
    bool StartExecute();
    // Sets the cancel flag (every loop checks it; the copy stops within a
    // block).
    void Cancel() { m_cancel = true; }
    // After a cancelled worker has ended: the task counts as failed (5), so
    // the start button runs it (again) and cancel closes the window.
    void MarkCancelled();
    bool Cancelled() const { return m_cancel; }
    // Blocks until no worker runs.
    void Wait();
    bool WorkerRunning() const;

    int32_t State() const;
    int32_t FailureCount() const;
    size_t RowCount() const;
    RUN_ROW Row(size_t row) const;
    RUN_PROGRESS Progress(size_t row) const;
    std::vector<RUN_ROW> Rows() const;

private:
    struct Context;
    // Runs body on a new worker: the worker's busy signals and the phase's
    // end (the state body returns) around it.
    bool StartWorker(int32_t state, int32_t (CRunTask::*body)());
    int32_t PrepareBody();
    int32_t ExecuteBody();
    size_t AddRow(RUN_ROW row);
    void SetRowStatus(size_t row, std::u16string_view status);
    std::u16string ProcessRow(size_t row);

    // Work by operation (each returns "" or the row's message).
    // `info`: what the listing of its folder said about the source (none: ask the disk).
    std::u16string ItemToNode(Context& c, const std::u16string& src, int32_t parent, int32_t kind,
                              const fs::FileInfo* info = nullptr);
    std::u16string ItemToFolder(Context& c, const std::u16string& src, const std::u16string& dir,
                                const fs::FileInfo* info = nullptr);
    std::u16string NodeToNode(Context& c, const EVD_FILE_INFO& node, int32_t target);
    std::u16string NodeToFolder(Context& c, const EVD_FILE_INFO& node, const std::u16string& dir);
    std::u16string DeleteNodeTree(Context& c, const EVD_FILE_INFO& node);
    std::u16string DeleteLocalEntry(Context& c, const std::u16string& path);

    // Node creation for a disk item (or a node) under library node `parent`.
    std::u16string MakeNode(Context& c, const std::u16string& key, std::u16string name, bool directory,
                            uint64_t size, int32_t parent, std::u16string_view suffix, EVD_FILE_INFO& out,
                            std::u16string& targetPath);
    // A directory for the source `key` in the disk folder `dir` under the
    // first free name (reusing `made` when it still stands); "" or the
    // row's message.
    std::u16string MakeDiskFolder(Context& c, const std::u16string& key, const std::u16string& dir,
                                  const std::u16string& name, std::u16string& made);
    // One file with progress, then its companions; "" or the row's message.
    // `ready`: asked with the source's size before a copy writes anything.
    std::u16string TransferFile(Context& c, const std::u16string& from, const std::u16string& to, bool move,
                                int64_t tag = 0, const CopyReadyFn& ready = {});
    // The free-space check of a copy into the disk folder `dir`, made once
    // the source's size is known; `full` tells that it refused.
    CopyReadyFn RoomCheck(Context& c, const std::u16string& dir, bool& full);
    // A file copied into a disk folder: into the retry map, and counted.
    void CopiedToFolder(Context& c, const std::u16string& key, const std::u16string& target);
    // The entries of the folder `src` copied into the disk folder `dir`,
    // runs of small files with the copy lane's help; "" or the row's message.
    std::u16string CopyEntriesToFolder(Context& c, const std::u16string& src, const std::u16string& dir);
    // One file of such a run named and handed to the lane; "" or the row's message.
    std::u16string HandOver(Context& c, const std::u16string& from, std::u16string_view name,
                            const std::u16string& dir);
    // The results of handed-over files, in their order, as far as they are
    // done (`wait`: all); "" or the first failure.
    std::u16string TakeLaneResults(Context& c, bool wait);
    // Verifies the pending moves of the row; "" or the first failure.
    std::u16string FlushMoves(Context& c);
    std::u16string FlushIfFull(Context& c);
    std::vector<EVD_FILE_INFO> ChildNodes(int32_t parent);
    // A moved file's old node goes now, or after its batch is verified.
    void RetireMovedNode(Context& c, int64_t tag, int32_t node);
    // A moved folder's old node and directories go once its files are verified.
    std::u16string RetireMovedFolder(Context& c, int32_t node);
    // More free space in MB on the folder's drive than the file's size in MB plus 10.
    bool FreeSpaceFor(Context& c, const std::u16string& dir, uint64_t size);
    std::u16string RemoveMovedDirectory(Context& c, const std::u16string& dir);
    void FileDone(Context& c);

    const int32_t m_code;
    std::vector<std::u16string> m_paths;
    std::vector<EVD_FILE_INFO> m_nodes;
    std::vector<RUN_LOCAL_ENTRY> m_locals;
    int32_t m_targetNode = 0;
    std::u16string m_targetFolder;
    CRunObserver* m_observer = nullptr;
    uint32_t m_prepareMs = 100;
    uint32_t m_rowMs = 1;

    // Run lock: the worker and the state.
    mutable std::mutex m_runMutex;
    std::condition_variable m_runCond;
    std::thread m_worker;
    bool m_workerRunning = false;
    int32_t m_state = kRunCreated;
    std::atomic<bool> m_cancel{false};
    std::atomic<int32_t> m_failures{0};
    std::atomic<int32_t> m_rowCounter{0};
    std::atomic<int32_t> m_busy{0};

    // Row lock.
    mutable std::mutex m_rowMutex;
    std::vector<RUN_ROW> m_rows;
};

// Companions of a file (first-frame picture of a video; description and
// source copy of a picture) copied or moved beside its new name. False at
// the first companion that fails (logged at error level).
// With an index, the names are looked up there (and the new ones added).
bool CopyCacheFile(std::u16string_view from, std::u16string_view to, CRunTask::DirIndex* index = nullptr);
bool MoveCacheFile(std::u16string_view from, std::u16string_view to, CMoveBatch* batch = nullptr,
                   CRunTask::DirIndex* index = nullptr);

// A size as the task list writes it ("512 B", "1.5 KB", "3.2 MB", "1.1 GB").
std::u16string RunSizeText(uint64_t bytes);

} // namespace vel::evd
