#pragma once
// CopyLane: a second pair of hands for the small files of a folder copy.
//
// Copying a small file is almost all system calls (open the source, an
// unnamed file, the copy, the time, the link, two closes), and one thread
// makes them one after the other. The task's worker keeps everything that
// decides something: it picks each file's free name, reserves it in its
// folder index and hands the file over as a job; a helper thread copies
// queued jobs, and the worker copies some itself when it is ahead. The
// worker takes the results in the order it handed the files over, so the
// row learns of its files, and of its first failure, in the folder's order.
//
// A job only copies a file that fits in one block (a larger one is handed
// back untouched, for the worker to copy with progress), and only after
// the free-space check (`room`, called under the lane's own lock, so the
// task's free-space bookkeeping is never entered by two threads) agreed.
// A job that starts after a cancel, or after the worker dropped the queue,
// touches nothing.
//
// Threads and locks: the lane lock guards the queue and every job's state;
// a job's results are written by the thread that runs it before it is
// marked done under the lock, and read by the worker only after that. The
// room lock is taken inside a running job, never together with the lane
// lock. Everything but the helper's own loop is called on the worker.

#include "evidence/copy/EvdCopyRoutine.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vel::evd {

class CopyLane
{
public:
    struct Job
    {
        // The caller's names of the file and its copy, and the folder the
        // copy goes to (for the free-space check; the caller keeps it).
        std::u16string from, to;
        const std::u16string* dir = nullptr;
        // The source and the target relative to their open folders, as
        // the copy routine takes them (HOST_AT).
        int srcFd = -1, dstFd = -1;
        std::string srcDir, dstDir, srcName, dstName;

        // Results, valid once the job is done.
        bool done = false;
        bool skipped = false; // dropped or cancelled before it started: nothing touched
        bool tooBig = false;  // more than one block: handed back untouched
        bool full = false;    // refused by the free-space check, untouched
        uint32_t error = 0;   // 0: copied under its final name

    private:
        friend class CopyLane;
        bool started = false;
    };

    // `cancel`: the task's cancel flag. `room`: whether the folder's drive
    // has room for a file of the size.
    CopyLane(const std::atomic<bool>& cancel,
             std::function<bool(const std::u16string& dir, uint64_t size)> room);
    ~CopyLane(); // stops the helper (it finishes the job it runs)
    CopyLane(const CopyLane&) = delete;
    CopyLane& operator=(const CopyLane&) = delete;

    // Whether a second thread is worth it and could be made; false: the
    // caller copies alone.
    bool Start();

    // A job to fill, then to hand over with Push (jobs are used again once
    // taken: their strings keep their room, a run of files allocates little).
    Job& NewJob();
    void Push(Job& job);
    // A job from NewJob that is not handed over after all.
    void Recycle(Job& job);
    // Copies one queued job on this thread while more than `ahead` wait.
    void Help(size_t ahead);
    // The oldest job handed over, when it is done (null otherwise or when
    // there is none); `wait`: until it is done, copying queued jobs meanwhile.
    Job* Front(bool wait);
    void PopFront();
    bool Empty() const;
    // Queued jobs end skipped (untouched).
    void DropQueued();
    // Until no job waits or runs (this thread copies what waits).
    void Settle();

private:
    // Takes the oldest queued job (with the lock held); null when none.
    Job* TakeQueued();
    // Runs the next queued job, if there is one, letting the lock go
    // meanwhile; false when none was queued.
    bool RunNextQueued(std::unique_lock<std::mutex>& lock);
    void Run(Job& job);
    void Finish(Job& job);
    void HelperLoop();

    const std::atomic<bool>& m_cancel;
    std::function<bool(const std::u16string&, uint64_t)> m_room;
    std::mutex m_roomMutex;

    mutable std::mutex m_mutex;
    std::condition_variable m_work; // the helper waits for a job
    std::condition_variable m_done; // the worker waits for a job to end
    std::deque<Job*> m_jobs;        // handed over, oldest first
    std::vector<std::unique_ptr<Job>> m_made;
    std::vector<Job*> m_spare; // taken, to be used again
    size_t m_queued = 0;       // index of the first job not started
    size_t m_running = 0;
    bool m_stop = false;
    bool m_helperAsleep = false;
    static constexpr size_t kWakeAt = 4;
    std::thread m_helper;
};

} // namespace vel::evd
