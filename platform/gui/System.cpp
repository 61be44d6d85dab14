// The window system's process-wide state: the lock, the handle table and the
// per-thread queues. Sends, posts, timers and the clock are in
// SystemSend.cpp; dispatch, message retrieval, the loops and idle detection
// in SystemLoop.cpp.

#include "System.h"

#include "SystemState.h"
#include "ThreadRole.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace vel::gui {

namespace detail {

namespace {

thread_local int t_lockDepth = 0;

} // namespace

State& S()
{
    // Never destroyed: threads may still end after static destruction began.
    static State* s = new State;
    return *s;
}

RecursiveMutex& SystemMutex()
{
    return S().mu;
}

namespace {

struct QueueHolder
{
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder()
    {
        if (queue)
            System::CloseQueue(queue.get());
    }
};
thread_local QueueHolder t_queue;

} // namespace

// --- Lock -----------------------------------------------------------------------

System::Lock::Lock()
{
    lock();
}
System::Lock::~Lock()
{
    // A Lock is always held at destruction unless unlock() was the last call.
    if (m_held)
        unlock();
}
void System::Lock::lock()
{
    SystemMutex().lock();
    ++t_lockDepth;
    m_held = true;
}
void System::Lock::unlock()
{
    m_held = false;
    --t_lockDepth;
    SystemMutex().unlock();
}
void System::Lock::Suspend()
{
    m_held = false;
    --t_lockDepth;
    SystemMutex().unlock();
}
void System::Lock::Resume()
{
    SystemMutex().lock();
    ++t_lockDepth;
    m_held = true;
}
int System::LockDepth()
{
    return t_lockDepth;
}

namespace {

constexpr int kWakeSpins = 64;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

uint32_t System::WakeSeq(ThreadQueue* q)
{
    return q->wakeSeq.load(std::memory_order_seq_cst);
}

bool System::WaitOn(ThreadQueue* q, Lock& lock, uint64_t realDeadlineMs)
{
    return WaitOn(q, lock, realDeadlineMs, WakeSeq(q));
}

bool System::WaitOn(ThreadQueue* q, Lock& lock, uint64_t realDeadlineMs, uint32_t seen)
{
    assert(t_lockDepth == 1 && "waiting with the window system's lock held twice");
    timespec ts{};
    if (realDeadlineMs != 0) {
        uint64_t now = SteadyMs();
        if (now >= realDeadlineMs)
            return false;
        uint64_t left = realDeadlineMs - now;
        ts.tv_sec = time_t(left / 1000);
        ts.tv_nsec = long(left % 1000) * 1000000L;
    }
    // A waker moves the counter on and then looks for waiters; a waiter
    // counts itself and then sleeps only while the counter still reads
    // `seen` (the kernel compares): one of the two always sees the other.
    lock.Suspend();
    // A wake that comes within a moment (a poster in the middle of a
    // stream) is caught without going to sleep: sleeping costs the waker a
    // system call and the reader a trip through the scheduler.
    for (int i = 0; i < kWakeSpins; ++i) {
        if (q->wakeSeq.load(std::memory_order_acquire) != seen) {
            lock.Resume();
            return true;
        }
        if (i < kWakeSpins / 4)
            CpuRelax();
        else
            std::this_thread::yield();
    }
    q->wakeWaiters.fetch_add(1, std::memory_order_seq_cst);
    long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&q->wakeSeq), FUTEX_WAIT_PRIVATE, seen,
                     realDeadlineMs ? &ts : nullptr, nullptr, 0);
    int err = r == 0 ? 0 : errno;
    q->wakeWaiters.fetch_sub(1, std::memory_order_seq_cst);
    lock.Resume();
    return err != ETIMEDOUT;
}

// --- Windows -------------------------------------------------------------------

Window* System::Lookup(WindowHandle h)
{
    if (h == 0)
        return nullptr;
    auto& w = S().windows;
    auto it = w.find(h);
    return it == w.end() ? nullptr : it->second;
}

Window* System::LookupOwn(WindowHandle h)
{
    ThreadQueue* q = t_queue.queue.get();
    if (!q || h == 0)
        return nullptr;
    auto it = q->own.find(h);
    return it == q->own.end() ? nullptr : it->second;
}

WindowHandle System::NewHandle()
{
    WindowHandle h = S().nextHandle;
    S().nextHandle += 2;
    return h;
}

std::vector<Window*>& System::TopLevels()
{
    return S().topLevels;
}
std::unordered_map<WindowHandle, Window*>& System::Windows()
{
    return S().windows;
}
InputState& System::Input()
{
    return S().input;
}

// --- Queues --------------------------------------------------------------------

ThreadQueue* System::ExistingCurrentQueue()
{
    return t_queue.queue.get();
}

ThreadQueue* System::CurrentQueue()
{
    if (!t_queue.queue) {
        auto q = std::make_shared<ThreadQueue>();
        Lock lock;
        q->id = S().nextThreadId++;
        auto& all = S().queues;
        // Forget ended threads that left nothing behind.
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [](const std::shared_ptr<ThreadQueue>& e)
                                     VEL_REQUIRES(SystemMutex()) { return e->closed && e->windows == 0; }),
                  all.end());
        all.push_back(q);
        t_queue.queue = q;
    }
    return t_queue.queue.get();
}

ThreadQueue* System::QueueById(ThreadId id)
{
    for (auto& q : S().queues)
        if (q->id == id)
            return q.get();
    return nullptr;
}

std::shared_ptr<ThreadQueue> System::CurrentQueueShared()
{
    CurrentQueue();
    return t_queue.queue;
}

void System::AddPostTarget(WindowHandle h, std::shared_ptr<ThreadQueue> q)
{
    std::unique_lock<std::shared_mutex> g(S().targetsMu);
    S().targets[h] = std::move(q);
}

void System::RemovePostTarget(WindowHandle h)
{
    std::shared_ptr<ThreadQueue> gone; // released outside the table's lock
    S().targetsEpoch.fetch_add(1, std::memory_order_acq_rel);
    std::unique_lock<std::shared_mutex> g(S().targetsMu);
    auto it = S().targets.find(h);
    if (it != S().targets.end()) {
        gone = std::move(it->second);
        S().targets.erase(it);
    }
}

std::shared_ptr<ThreadQueue> System::PostTarget(WindowHandle h)
{
    std::shared_lock<std::shared_mutex> g(S().targetsMu);
    auto it = S().targets.find(h);
    return it == S().targets.end() ? nullptr : it->second;
}

ThreadQueue* System::PostTargetOf(WindowHandle h)
{
    // The last target this thread posted to, kept with the table's epoch:
    // while no target has left the table since, the handle still names a
    // live window of that queue, and posting needs no shared lock.
    thread_local struct
    {
        WindowHandle h = 0;
        uint64_t epoch = 0;
        std::shared_ptr<ThreadQueue> q;
    } last;
    const uint64_t epoch = S().targetsEpoch.load(std::memory_order_acquire);
    if (h != 0 && last.h == h && last.epoch == epoch)
        return last.q.get();
    last.q = PostTarget(h);
    last.h = last.q ? h : 0;
    last.epoch = epoch;
    return last.q.get();
}

bool System::PushPosted(ThreadQueue* q, PostedItem item)
{
    bool wake;
    {
        MutexLock g(q->postMu);
        if (q->closed)
            return false;
        q->posted.push_back(std::move(item));
        // The first post that finds the reader asleep wakes it; later ones
        // until it looks again need not.
        wake = q->sleeping;
        q->sleeping = false;
    }
    if (wake)
        Wake(q); // no lock: the reader read the wake counter before it said it sleeps
    return true;
}

bool System::HasPosted(ThreadQueue* q)
{
    if (q->drainedCount.load(std::memory_order_acquire) != 0)
        return true;
    MutexLock g(q->postMu);
    return !q->posted.empty();
}

size_t System::PostedCount(ThreadQueue* q)
{
    MutexLock g(q->postMu);
    return q->drainedCount.load(std::memory_order_acquire) + q->posted.size();
}

bool System::RefillDrained(ThreadQueue* q)
{
    if (q->drainedHead == q->drained.size()) {
        q->drained.clear();
        q->drainedHead = 0;
        // Everything posted so far in one go, so posters and the reader
        // meet on postMu once per batch rather than once per message.
        MutexLock g(q->postMu);
        q->drained.swap(q->posted);
    }
    q->drainedCount.store(q->drained.size() - q->drainedHead, std::memory_order_release);
    return q->drainedHead < q->drained.size();
}

PostedItem System::TakeDrained(ThreadQueue* q)
{
    PostedItem item = std::move(q->drained[q->drainedHead++]);
    q->drainedCount.store(q->drained.size() - q->drainedHead, std::memory_order_release);
    return item;
}

Point System::CursorSnapshot()
{
    uint64_t v = S().cursor.load(std::memory_order_relaxed);
    return {int32_t(uint32_t(v)), int32_t(uint32_t(v >> 32))};
}

void System::SetCursorLocked(Point p)
{
    S().input.cursor = p;
    S().cursor.store(uint64_t(uint32_t(p.x)) | uint64_t(uint32_t(p.y)) << 32, std::memory_order_relaxed);
}

std::vector<std::shared_ptr<ThreadQueue>>& System::Queues()
{
    return S().queues;
}

bool System::OnOwnerThread(const Window* w)
{
    return w->m_queue == ExistingCurrentQueue();
}

void System::Wake(ThreadQueue* q)
{
    if (!q)
        return;
    q->wakeSeq.fetch_add(1, std::memory_order_seq_cst);
    if (q->wakeWaiters.load(std::memory_order_seq_cst) != 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&q->wakeSeq), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
                nullptr, 0);
}

void System::WakeAll()
{
    Lock lock;
    for (auto& q : S().queues)
        Wake(q.get());
    S().idle.notify_all();
}

void System::NotifyIdleWatchers()
{
    S().idle.notify_all();
}

bool System::RunOnOwner(const Window* w, const std::function<void()>& fn)
{
    ThreadQueue* owner;
    {
        Lock lock;
        owner = w->m_queue;
        if (!owner)
            return false;
        if (owner == ExistingCurrentQueue()) {
            lock.unlock();
            fn();
            return true;
        }
        if (owner->closed) {
            // Nobody else can run the window's handlers any more.
            lock.unlock();
            fn();
            return true;
        }
    }
    return InvokeOnThread(owner->id, fn);
}

void System::CloseQueue(ThreadQueue* q)
{
    std::deque<PostedItem> dropped;
    {
        Lock lock;
        {
            MutexLock g(q->postMu);
            q->closed = true;
            for (size_t i = q->drainedHead; i < q->drained.size(); ++i)
                dropped.push_back(std::move(q->drained[i]));
            q->drained.clear();
            q->drainedHead = 0;
            q->drainedCount.store(0, std::memory_order_release);
            for (auto& item : q->posted)
                dropped.push_back(std::move(item));
            q->posted.clear();
        }
        for (auto& item : q->incoming) {
            item->done = true;
            if (item->sender)
                Wake(item->sender);
        }
        q->incoming.clear();
        q->incomingCount.store(0, std::memory_order_release);
        q->timers.clear();
        S().idle.notify_all();
    }
    for (auto& item : dropped)
        DropPosted(item);
}

} // namespace detail

} // namespace vel::gui
