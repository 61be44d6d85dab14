/*
 * Runs small-file copies on a helper thread and on the calling worker, handing results back in the
 * order they were pushed. The worker fills a job from NewJob, hands it over with Push, then reads
 * it through Front and returns it to the spare list with PopFront. m_jobs holds every handed-over
 * job, oldest first, and m_queued splits the started ones from those still waiting. Either thread
 * takes a waiting job under the lane lock, copies it unlocked in Run, and Finish marks it done and
 * wakes m_done.
 */
#include "CopyLane.h"

#include "platform/base/LastError.h"

#include <system_error>

namespace vel::evd {

CopyLane::CopyLane(const std::atomic<bool>& cancel,
                   std::function<bool(const std::u16string& dir, uint64_t size)> room)
    : m_cancel(cancel), m_room(std::move(room))
{
}

// Stop is set under the lock so the helper's wait predicate cannot miss it; a job the helper is
// running ends before join returns.
CopyLane::~CopyLane()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    if (m_helper.joinable())
        m_helper.join();
}

bool CopyLane::Start()
{
    if (m_helper.joinable())
        return true;
    // One core: two threads would only take turns.
    if (std::thread::hardware_concurrency() < 2)
        return false;
    try {
        m_helper = std::thread([this] { HelperLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

CopyLane::Job& CopyLane::NewJob()
{
    std::lock_guard lock(m_mutex);
    if (m_spare.empty()) {
        m_made.push_back(std::make_unique<Job>());
        return *m_made.back();
    }
    // A reused job keeps its input strings from its last use; only dir and the result fields are
    // reset.
    Job& job = *m_spare.back();
    m_spare.pop_back();
    job.dir = nullptr;
    job.done = job.skipped = job.tooBig = job.full = job.started = false;
    job.error = 0;
    return job;
}

void CopyLane::Recycle(Job& job)
{
    std::lock_guard lock(m_mutex);
    m_spare.push_back(&job);
}

void CopyLane::Push(Job& job)
{
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(&job);
        // A sleeping helper is woken for a few jobs at once, not for each
        // (waking costs both threads more than a small copy); what waits
        // meanwhile the worker copies itself when it needs the results.
        wake = m_helperAsleep && m_jobs.size() - m_queued >= kWakeAt;
    }
    // With kWakeAt 4, six handed-over jobs of which two started leave four waiting, enough to wake
    // a sleeping helper.
    if (wake)
        m_work.notify_one();
}

CopyLane::Job* CopyLane::TakeQueued()
{
    if (m_queued >= m_jobs.size())
        return nullptr;
    Job& job = *m_jobs[m_queued++];
    job.started = true;
    ++m_running;
    return &job;
}

bool CopyLane::RunNextQueued(std::unique_lock<std::mutex>& lock)
{
    Job* job = TakeQueued();
    if (!job)
        return false;
    // The lock is let go during the copy so Push and the other thread are not held up; the caller
    // gets it back held.
    lock.unlock();
    Run(*job);
    Finish(*job);
    lock.lock();
    return true;
}

void CopyLane::Finish(Job& job)
{
    {
        std::lock_guard lock(m_mutex);
        job.done = true;
        --m_running;
    }
    m_done.notify_all();
}

void CopyLane::Help(size_t ahead)
{
    Job* job = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.size() - m_queued > ahead)
            job = TakeQueued();
    }
    if (job) {
        Run(*job);
        Finish(*job);
    }
}

CopyLane::Job* CopyLane::Front(bool wait)
{
    std::unique_lock lock(m_mutex);
    while (!m_jobs.empty()) {
        if (m_jobs.front()->done)
            return m_jobs.front();
        if (!wait)
            return nullptr;
        // With nothing left to start, the front job is running on the other thread, so this waits
        // for its Finish.
        if (!RunNextQueued(lock))
            m_done.wait(lock);
    }
    return nullptr;
}

void CopyLane::PopFront()
{
    std::lock_guard lock(m_mutex);
    if (m_jobs.empty())
        return;
    m_spare.push_back(m_jobs.front());
    m_jobs.pop_front();
    // Removing the front shifts every index down by one: with m_queued 3, the first waiting job
    // now sits at index 2.
    if (m_queued > 0)
        --m_queued;
}

bool CopyLane::Empty() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.empty();
}

void CopyLane::DropQueued()
{
    std::lock_guard lock(m_mutex);
    for (; m_queued < m_jobs.size(); ++m_queued) {
        Job& job = *m_jobs[m_queued];
        // Dropped jobs never pass through TakeQueued, so m_running is unchanged and Settle waits
        // only for jobs already running.
        job.started = job.skipped = job.done = true;
    }
}

void CopyLane::Settle()
{
    std::unique_lock lock(m_mutex);
    while (m_queued < m_jobs.size() || m_running > 0) {
        if (!RunNextQueued(lock))
            m_done.wait(lock);
    }
}

void CopyLane::Run(Job& job)
{
    if (m_cancel) {
        job.skipped = true;
        job.error = kErrorCancelled;
        return;
    }
    auto progress = [this](uint64_t, uint64_t) { return !m_cancel; };
    auto ready = [this, &job](uint64_t size) -> uint32_t {
        // A job over one block is refused before any target is opened; tooBig tells it apart from
        // a cancel with the same code.
        if (size > kCopyBlock) {
            job.tooBig = true;
            return kErrorCancelled;
        }
        std::lock_guard lock(m_roomMutex);
        if (!m_room(*job.dir, size)) {
            job.full = true;
            return kErrorDiskFull;
        }
        return 0;
    };
    const HOST_AT src{job.srcFd, job.srcDir, job.srcName.c_str()};
    const HOST_AT dst{job.dstFd, job.dstDir, job.dstName.c_str()};
    job.error = CopyFileAt(src, dst, false, progress, nullptr, ready) ? 0 : GetLastError();
}

void CopyLane::HelperLoop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_helperAsleep = true;
        // m_helperAsleep is true only inside this wait, so Push skips the notify while the helper
        // is copying.
        m_work.wait(lock, [&] { return m_stop || m_queued < m_jobs.size(); });
        m_helperAsleep = false;
        if (m_stop)
            return;
        Job* job = TakeQueued();
        lock.unlock();
        Run(*job);
        Finish(*job);
        lock.lock();
    }
}

} // namespace vel::evd
