// The window system's process-wide state: the lock, the handle table, the
// per-thread queues, sends and posts between threads, message retrieval,
// timers, the clock and idle detection.

#include "System.h"

#include "Backend.h"
#include "Clock.h"
#include "ThreadRole.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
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

constexpr uint32_t kErrorInvalidWindowHandle = 1400;

struct State
{
    RecursiveMutex mu;
    std::unordered_map<WindowHandle, Window*> windows VEL_GUARDED_BY(SystemMutex());
    std::vector<Window*> topLevels VEL_GUARDED_BY(SystemMutex()); // front to back
    WindowHandle nextHandle VEL_GUARDED_BY(SystemMutex()) = 0x10010;
    std::vector<std::shared_ptr<ThreadQueue>> queues VEL_GUARDED_BY(SystemMutex());
    ThreadId nextThreadId VEL_GUARDED_BY(SystemMutex()) = 1;
    InputState input VEL_GUARDED_BY(SystemMutex());
    std::condition_variable_any idle;
    std::shared_mutex targetsMu;
    std::unordered_map<WindowHandle, std::shared_ptr<ThreadQueue>> targets; // under targetsMu
    // Moves on before a target leaves the table, so that a poster's cached
    // look-up (PostTargetOf) is known to be still good while it stands.
    std::atomic<uint64_t> targetsEpoch{1};
    std::atomic<uint64_t> cursor{0}; // packed x, y
};

State& S()
{
    // Never destroyed: threads may still end after static destruction began.
    static State* s = new State;
    return *s;
}

thread_local int t_lockDepth = 0;

} // namespace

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

uint64_t SteadyMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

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

LResult System::Send(WindowHandle h, uint32_t message, WParam wParam, LParam lParam, int64_t timeoutMs,
                     bool* ok)
{
    if (ok)
        *ok = false;
    Lock lock;
    Window* w = Lookup(h);
    if (!w) {
        SetLastError(kErrorInvalidWindowHandle);
        return 0;
    }
    ThreadQueue* target = w->m_queue;
    ThreadQueue* me = ExistingCurrentQueue();
    if (target == me) {
        lock.unlock();
        if (ok)
            *ok = true;
        return Dispatch(w, message, wParam, lParam);
    }
    if (target->closed)
        return 0;
    lock.unlock();
    me = CurrentQueue();
    lock.lock();
    if (!Lookup(h) || target->closed)
        return 0;
    auto item = std::make_shared<SentItem>();
    item->hwnd = h;
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    item->sender = me;
    target->incoming.push_back(item);
    target->incomingCount.store(target->incoming.size(), std::memory_order_release);
    Wake(target);
    ++me->sending;
    uint64_t deadline = timeoutMs >= 0 ? SteadyMs() + uint64_t(timeoutMs) : 0;
    while (!item->done) {
        if (HandleOneIncoming(me, lock))
            continue;
        if (deadline && SteadyMs() >= deadline) {
            auto it = std::find(target->incoming.begin(), target->incoming.end(), item);
            if (it != target->incoming.end())
                target->incoming.erase(it);
            target->incomingCount.store(target->incoming.size(), std::memory_order_release);
            item->sender = nullptr; // the receiver may still be running it
            --me->sending;
            return 0;
        }
        WaitOn(me, lock, deadline);
    }
    --me->sending;
    if (ok)
        *ok = true;
    return item->result;
}

bool System::HandleOneIncoming(ThreadQueue* q, Lock& lock)
{
    if (q->incoming.empty())
        return false;
    std::shared_ptr<SentItem> item = q->incoming.front();
    q->incoming.pop_front();
    q->incomingCount.store(q->incoming.size(), std::memory_order_release);
    Window* w = item->task ? nullptr : Lookup(item->hwnd);
    lock.Suspend();
    LResult r = 0;
    if (item->task) {
        try {
            item->task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[gui] task threw: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[gui] task threw\n");
        }
        r = 1; // ran
    } else if (w) {
        r = Dispatch(w, item->message, item->wParam, item->lParam);
    }
    lock.Resume();
    item->result = r;
    item->done = true;
    if (item->sender)
        Wake(item->sender);
    return true;
}

void System::RunPostedTask(PostedItem& item)
{
    try {
        item.task();
    } catch (...) {
        std::fprintf(stderr, "[gui] posted task threw\n");
    }
}

void System::DropPosted(PostedItem& item)
{
    if (item.dropped)
        item.dropped(item.msg.message, item.msg.wParam, item.msg.lParam);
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

// --- Dispatch --------------------------------------------------------------------

LResult System::Dispatch(Window* w, uint32_t message, WParam wParam, LParam lParam)
{
    // The handler may run a nested loop during which the object dies: after
    // it returns, the object is touched only if it still stands.
    WindowGuard alive(*w);
    if (!w->m_observers.empty()) {
        Msg m{w->m_handle, message, wParam, lParam, MessageTime(), CursorSnapshot()};
        auto observers = w->m_observers; // an observer may remove itself
        for (MessageObserver* o : observers)
            o->ObserveMessage(*w, m);
        if (!alive)
            return 0;
    }
    ++w->m_dispatchDepth;
    LResult r = 0;
    try {
        r = w->WindowProc(message, wParam, lParam);
    } catch (const std::exception& e) {
        char name[32];
        std::fprintf(stderr, "[gui] handler of %s threw: %s\n", MessageName(message, name), e.what());
    } catch (...) {
        char name[32];
        std::fprintf(stderr, "[gui] handler of %s threw\n", MessageName(message, name));
    }
    if (!alive)
        return r;
    if (--w->m_dispatchDepth == 0 && w->m_finalPending) {
        w->m_finalPending = false;
        w->OnFinalMessage(); // may delete w
    }
    return r;
}

void System::MarkDirtyLocked(Window* w)
{
    bool dirty = w->m_handle && (w->m_ncDirty || !w->m_invalid.IsEmpty());
    if (dirty != w->m_dirtyCounted && w->m_queue) {
        w->m_dirtyCounted = dirty;
        w->m_queue->dirty += dirty ? 1 : -1;
        if (dirty)
            Wake(w->m_queue);
    }
}

// --- Retrieval -----------------------------------------------------------------------

namespace {

Window* FindDirty(Window* w, ThreadQueue* q)
{
    if (!(w->Style() & kWsVisible))
        return nullptr;
    if (System::QueueOf(w) == q && w->NeedsPaint())
        return w;
    for (Window* c : w->Children())
        if (Window* d = FindDirty(c, q))
            return d;
    return nullptr;
}

} // namespace

Window* System::FindPaintableLocked(ThreadQueue* q)
{
    if (q->dirty <= 0)
        return nullptr;
    for (Window* top : S().topLevels)
        if (Window* d = FindDirty(top, q))
            return d;
    return nullptr;
}

Timer* System::DueTimerLocked(ThreadQueue* q, uint64_t now)
{
    Timer* best = nullptr;
    for (Timer& t : q->timers)
        if (t.due <= now && (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)))
            best = &t;
    return best;
}

uint64_t System::NextDueLocked(ThreadQueue* q)
{
    uint64_t next = 0;
    for (const Timer& t : q->timers)
        if (next == 0 || t.due < next)
            next = t.due;
    return next;
}

bool System::TimerLiveLocked(ThreadQueue* q, WindowHandle h, uintptr_t id)
{
    for (const Timer& t : q->timers)
        if (t.hwnd == h && t.id == id)
            return true;
    return false;
}

void System::KillTimersOfLocked(WindowHandle h)
{
    for (auto& q : S().queues)
        q->timers.erase(
            std::remove_if(q->timers.begin(), q->timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
            q->timers.end());
}

bool System::HasWorkLocked(ThreadQueue* q)
{
    if (!q->incoming.empty() || q->quit || HasPosted(q))
        return true;
    SettleInputLocked();
    WindowHandle target = 0;
    if (!Input().raw.empty() && InputTargetLocked(&target) == q)
        return true;
    if (FindPaintableLocked(q))
        return true;
    return DueTimerLocked(q, ClockNow()) != nullptr;
}

System::Fetch System::FetchNext(Msg& out, bool remove)
{
    ThreadQueue* q = CurrentQueue();
    // Posted messages come right after sent ones: while nothing was sent,
    // the reader takes them without the window system's lock (its own
    // windows it finds in its own table).
    while (remove && q->loop && q->incomingCount.load(std::memory_order_acquire) == 0 && RefillDrained(q)) {
        PostedItem item = TakeDrained(q);
        if (item.task) {
            RunPostedTask(item);
            continue;
        }
        if (item.msg.hwnd && !LookupOwn(item.msg.hwnd)) {
            DropPosted(item);
            continue;
        }
        out = item.msg;
        return Fetch::kMessage;
    }
    Lock lock;
    q->loop = true;
    for (;;) {
        if (HandleOneIncoming(q, lock))
            continue;
        if (RefillDrained(q)) {
            PostedItem& front = q->drained[q->drainedHead];
            bool gone = !front.task && front.msg.hwnd && !Lookup(front.msg.hwnd);
            if (!remove && !gone) {
                out = front.msg;
                return Fetch::kMessage;
            }
            PostedItem item = TakeDrained(q);
            if (item.task) {
                lock.unlock();
                RunPostedTask(item);
                lock.lock();
                continue;
            }
            if (gone) {
                lock.unlock();
                DropPosted(item);
                lock.lock();
                continue;
            }
            out = item.msg;
            return Fetch::kMessage;
        }
        if (q->quit) {
            out = Msg{0, kWmQuit, WParam(q->quitCode), 0, MessageTime(), Input().cursor};
            if (remove)
                q->quit = false;
            return Fetch::kQuit;
        }
        SettleInputLocked();
        WindowHandle target = 0;
        if (!Input().raw.empty() && InputTargetLocked(&target) == q) {
            if (!remove) {
                out = Msg{target, kWmNull, 0, 0, MessageTime(), Input().cursor};
                return Fetch::kMessage;
            }
            lock.unlock();
            bool routed = RouteInput(out);
            lock.lock();
            if (routed)
                return Fetch::kMessage;
            continue;
        }
        if (Window* w = FindPaintableLocked(q)) {
            if (w->m_ncDirty) {
                w->m_ncDirty = false;
                MarkDirtyLocked(w);
                bool hasFrame = w->m_client != Rect{0, 0, w->m_rect.Width(), w->m_rect.Height()};
                if (hasFrame) {
                    WindowHandle h = w->m_handle;
                    lock.unlock();
                    SendMessageTo(h, kWmNcPaint, 1, 0);
                    lock.lock();
                }
                continue;
            }
            out = Msg{w->m_handle, kWmPaint, 0, 0, MessageTime(), Input().cursor};
            return Fetch::kMessage;
        }
        uint64_t now = ClockNow();
        if (Timer* t = DueTimerLocked(q, now)) {
            out = Msg{t->hwnd, kWmTimer, WParam(t->id), 0, uint32_t(now), Input().cursor};
            if (remove)
                t->due = now + t->period;
            return Fetch::kMessage;
        }
        return Fetch::kNothing;
    }
}

} // namespace detail

using detail::System;

// --- Clock ------------------------------------------------------------------------
// The window system's time is the process clock (platform/base/Clock.h) moved
// by an offset: it starts at 1 (0 stands for "no time"), and it runs on from
// where it stood when a test switches between real and manual time.

namespace {
std::mutex g_clockSwitch;
std::atomic<int64_t> g_clockOffset{1 - int64_t(ProcessClock().NowMs())};
Clock* g_realBeforeManual = nullptr;                      // the clock put back by UseManualClock(false)
std::vector<std::unique_ptr<ManualClock>> g_manualClocks; // kept: a reader may still hold one
std::vector<ManualClock*> g_listenedClocks;

void ListenTo(ManualClock* m)
{
    if (std::find(g_listenedClocks.begin(), g_listenedClocks.end(), m) != g_listenedClocks.end())
        return;
    g_listenedClocks.push_back(m);
    m->AddListener([] { System::WakeAll(); });
}
} // namespace

uint64_t ClockNow()
{
    return uint64_t(int64_t(ProcessClock().NowMs()) + g_clockOffset.load());
}
bool IsManualClock()
{
    return ProcessClock().AsManual() != nullptr;
}

void UseManualClock(bool manual)
{
    {
        std::lock_guard lock(g_clockSwitch);
        Clock& current = ProcessClock();
        ManualClock* m = current.AsManual();
        if (manual == (m != nullptr)) {
            if (m)
                ListenTo(m); // installed by someone else: wake the queues on its steps too
            return;
        }
        if (manual) {
            g_realBeforeManual = &current;
            g_manualClocks.push_back(std::make_unique<ManualClock>(current.NowMs()));
            ManualClock* fresh = g_manualClocks.back().get();
            ListenTo(fresh);
            SetProcessClock(fresh);
        } else {
            uint64_t stoodAt = m->NowMs();
            bool ours = std::any_of(g_manualClocks.begin(), g_manualClocks.end(),
                                    [m](const std::unique_ptr<ManualClock>& c) { return c.get() == m; });
            SetProcessClock(ours ? g_realBeforeManual : nullptr);
            g_clockOffset += int64_t(stoodAt) - int64_t(ProcessClock().NowMs());
        }
    }
    System::WakeAll();
}

void AdvanceClock(uint64_t ms)
{
    if (ManualClock* m = ProcessClock().AsManual()) {
        {
            std::lock_guard lock(g_clockSwitch);
            ListenTo(m);
        }
        m->Advance(ms); // its listener wakes every queue
    }
}

// --- Sends and posts ---------------------------------------------------------------

LResult SendMessageTo(WindowHandle handle, uint32_t message, WParam wParam, LParam lParam)
{
    return System::Send(handle, message, wParam, lParam, -1, nullptr);
}

bool SendMessageTimeout(WindowHandle handle, uint32_t message, WParam wParam, LParam lParam,
                        uint32_t timeoutMs, LResult* result)
{
    bool ok = false;
    LResult r = System::Send(handle, message, wParam, lParam, int64_t(timeoutMs), &ok);
    if (result)
        *result = r;
    return ok;
}

bool PostMessageTo(WindowHandle handle, uint32_t message, WParam wParam, LParam lParam, DropHandler dropped)
{
    // Without the window system's lock: see System.h. A window destroyed
    // after this look-up gets the message dropped (and `dropped` called) by
    // its thread, as one destroyed after the post does.
    detail::ThreadQueue* q = handle ? System::PostTargetOf(handle) : nullptr;
    detail::PostedItem item;
    item.msg = Msg{handle, message, wParam, lParam, MessageTime(), System::CursorSnapshot()};
    item.dropped = dropped;
    if (!q || !System::PushPosted(q, std::move(item))) {
        SetLastError(detail::kErrorInvalidWindowHandle);
        return false;
    }
    return true;
}

ThreadId CurrentThreadId()
{
    return System::CurrentQueue()->id;
}

bool IsUiThread()
{
    detail::ThreadQueue* q = System::ExistingCurrentQueue();
    if (!q)
        return false;
    System::Lock lock;
    return !q->closed && (q->loop || q->readers > 0 || q->windows > 0);
}

ThreadId WindowThread(WindowHandle window)
{
    System::Lock lock;
    Window* w = System::Lookup(window);
    return w && System::QueueOf(w) ? System::QueueOf(w)->id : 0;
}

bool InvokeOnThread(ThreadId thread, const std::function<void()>& task)
{
    detail::ThreadQueue* me = System::CurrentQueue();
    System::Lock lock;
    detail::ThreadQueue* target = System::QueueById(thread);
    if (!target || target->closed)
        return false;
    if (target == me) {
        lock.unlock();
        task();
        return true;
    }
    auto item = std::make_shared<detail::SentItem>();
    item->task = task;
    item->sender = me;
    target->incoming.push_back(item);
    target->incomingCount.store(target->incoming.size(), std::memory_order_release);
    System::Wake(target);
    ++me->sending;
    while (!item->done) {
        if (System::HandleOneIncoming(me, lock))
            continue;
        System::WaitOn(me, lock, 0);
    }
    --me->sending;
    return item->result == 1;
}

bool InvokeOnWindowThread(WindowHandle window, const std::function<void()>& task)
{
    ThreadId t = WindowThread(window);
    return t != 0 && InvokeOnThread(t, task);
}

bool PostTask(ThreadId thread, std::function<void()> task)
{
    System::Lock lock;
    detail::ThreadQueue* target = System::QueueById(thread);
    if (!target || target->closed)
        return false;
    detail::PostedItem item;
    item.msg = Msg{0, kWmRunTask, 0, 0, MessageTime(), System::Input().cursor};
    item.task = std::move(task);
    return System::PushPosted(target, std::move(item));
}

// --- Timers -------------------------------------------------------------------------

bool SetWindowTimer(WindowHandle window, uintptr_t id, uint32_t periodMs)
{
    System::Lock lock;
    Window* w = System::Lookup(window);
    if (!w || !System::QueueOf(w))
        return false;
    static uint64_t seq = 0;
    uint32_t period = std::max<uint32_t>(periodMs, 10);
    auto& timers = System::QueueOf(w)->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const detail::Timer& t) { return t.hwnd == window && t.id == id; });
    detail::Timer t{window, id, period, ClockNow() + period, ++seq};
    if (it != timers.end())
        *it = t;
    else
        timers.push_back(t);
    System::Wake(System::QueueOf(w));
    return true;
}

bool KillWindowTimer(WindowHandle window, uintptr_t id)
{
    System::Lock lock;
    Window* w = System::Lookup(window);
    if (!w || !System::QueueOf(w))
        return false;
    auto& timers = System::QueueOf(w)->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const detail::Timer& t) { return t.hwnd == window && t.id == id; });
    if (it == timers.end())
        return false;
    timers.erase(it);
    return true;
}

uint64_t NextTimerDue()
{
    System::Lock lock;
    uint64_t next = 0;
    for (auto& q : System::Queues()) {
        if (q->closed)
            continue;
        uint64_t d = System::NextDueLocked(q.get());
        if (d && (next == 0 || d < next))
            next = d;
    }
    return next;
}

// --- Loops ------------------------------------------------------------------------------

bool WaitMessage(uint64_t deadline)
{
    detail::ThreadQueue* q = System::CurrentQueue();
    System::Lock lock;
    ++q->readers;
    bool ok = true;
    while (!System::HasWorkLocked(q)) {
        uint64_t now = ClockNow();
        if (deadline && now >= deadline) {
            ok = false;
            break;
        }
        uint64_t realDeadline = 0;
        if (!IsManualClock()) {
            uint64_t next = System::NextDueLocked(q);
            if (deadline && (next == 0 || deadline < next))
                next = deadline;
            if (next)
                realDeadline = detail::SteadyMs() + (next > now ? next - now : 0) + 1;
        }
        const uint32_t seen = System::WakeSeq(q); // before the last look at the posted messages
        {
            detail::MutexLock g(q->postMu);
            if (!q->posted.empty())
                continue;
            q->sleeping = true;
        }
        q->waiting = true;
        System::NotifyIdleWatchers();
        System::WaitOn(q, lock, realDeadline, seen);
        q->waiting = false;
        {
            detail::MutexLock g(q->postMu);
            q->sleeping = false;
        }
    }
    --q->readers;
    return ok;
}

bool GetMessage(Msg& msg)
{
    for (;;) {
        switch (System::FetchNext(msg, true)) {
        case System::Fetch::kMessage:
            return true;
        case System::Fetch::kQuit:
            return false;
        case System::Fetch::kNothing:
            WaitMessage(0);
            break;
        }
    }
}

bool PeekMessage(Msg& msg, bool remove)
{
    switch (System::FetchNext(msg, remove)) {
    case System::Fetch::kMessage:
        return true;
    case System::Fetch::kQuit:
        return true;
    case System::Fetch::kNothing:
        return false;
    }
    return false;
}

void PostQuitMessage(int code)
{
    detail::ThreadQueue* q = System::CurrentQueue();
    System::Lock lock;
    q->quit = true;
    q->quitCode = code;
    System::Wake(q);
}

bool PreTranslate(Msg& msg, WindowHandle stopAt)
{
    if (msg.hwnd == 0 || msg.message == kWmPaint || msg.message == kWmTimer)
        return false;
    Window* w = System::LookupOwn(msg.hwnd);
    if (!w)
        w = Window::FromHandle(msg.hwnd);
    while (w) {
        WindowHandle h = w->Handle();
        if (w->PreTranslateMessage(msg))
            return true;
        if (System::LookupOwn(h) != w && !IsWindowHandle(h))
            return true; // destroyed while looking: nothing left to deliver to
        if (h == stopAt || !(w->Style() & kWsChild))
            break;
        w = w->Parent();
    }
    return false;
}

int RunMessageLoop()
{
    Msg msg;
    while (GetMessage(msg)) {
        if (!PreTranslate(msg)) {
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
    }
    return int(msg.wParam);
}

bool PumpMessages()
{
    Msg msg;
    while (PeekMessage(msg, true)) {
        if (msg.message == kWmQuit && msg.hwnd == 0) {
            PostQuitMessage(int(msg.wParam));
            return false;
        }
        if (!PreTranslate(msg)) {
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
    }
    return true;
}

bool PumpUntil(const std::function<bool()>& done, uint64_t deadline)
{
    while (!done()) {
        Msg msg;
        if (PeekMessage(msg, true)) {
            if (msg.message == kWmQuit && msg.hwnd == 0) {
                PostQuitMessage(int(msg.wParam));
                return false;
            }
            if (!PreTranslate(msg)) {
                TranslateMessage(msg);
                DispatchMessage(msg);
            }
            continue;
        }
        // Looking for a message runs the posted and sent tasks it meets, and
        // one of them may have ended the wait: asleep now, the thread would
        // look idle with the wait already over.
        if (done())
            break;
        if (!WaitMessage(deadline))
            return done();
    }
    return true;
}

LResult DispatchMessage(const Msg& msg)
{
    if (msg.hwnd == 0)
        return 0;
    Window* w = System::LookupOwn(msg.hwnd); // handlers run on the window's own thread only
    if (!w)
        return 0;
    if (msg.message == kWmPaint) {
        gfx::Region before = w->InvalidRegion();
        LResult r = System::Dispatch(w, msg.message, msg.wParam, msg.lParam);
        // A handler that neither painted nor asked for the default would be
        // asked again forever; what it left as it was counts as painted.
        if (IsWindowHandle(msg.hwnd) && w->NeedsPaint() && w->InvalidRegion() == before)
            w->Validate();
        return r;
    }
    if (msg.message == kWmTimer) {
        // A timer killed after it was handed out is not delivered.
        System::Lock lock;
        if (!System::TimerLiveLocked(System::QueueOf(w), msg.hwnd, msg.wParam))
            return 0;
    }
    return System::Dispatch(w, msg.message, msg.wParam, msg.lParam);
}

void TranslateMessage(const Msg& msg)
{
    if (msg.message != kWmKeyDown && msg.message != kWmSysKeyDown)
        return;
    if (uintptr_t(msg.lParam) & kKeyTextDelivered)
        return; // the display sends this key's text itself
    uint32_t vk = uint32_t(msg.wParam);
    bool shift = IsKeyDown(kVkShift), ctrl = IsKeyDown(kVkControl);
    char16_t ch = 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            ch = char16_t(vk - 'A' + 1);
        else
            ch = shift ? char16_t(vk) : char16_t(vk - 'A' + 'a');
    } else if (vk >= '0' && vk <= '9' && !ctrl) {
        static const char16_t shifted[] = u")!@#$%^&*(";
        ch = shift ? shifted[vk - '0'] : char16_t(vk);
    } else if (vk == kVkSpace) {
        ch = u' ';
    } else if (vk == kVkReturn) {
        ch = ctrl ? u'\n' : u'\r';
    } else if (vk == kVkEscape) {
        ch = 0x1B;
    } else if (vk == kVkBack) {
        ch = ctrl ? 0x7F : 0x08;
    } else if (vk == kVkTab && !ctrl) {
        ch = u'\t';
    }
    if (ch)
        PostMessageTo(msg.hwnd, msg.message == kWmSysKeyDown ? kWmSysChar : kWmChar, ch, msg.lParam);
}

// --- Idle ---------------------------------------------------------------------------------

namespace {

bool IdleLocked(detail::ThreadQueue* self) VEL_REQUIRES(detail::SystemMutex())
{
    System::SettleInputLocked();
    if (!System::Input().raw.empty())
        return false;
    for (auto& q : System::Queues()) {
        if (q->closed)
            continue;
        if (q.get() == self) {
            if (System::HasWorkLocked(q.get()))
                return false;
            continue;
        }
        if (q->incomingCount.load(std::memory_order_acquire) != 0 || System::HasPosted(q.get()))
            return false;
        if (q->readers == 0) {
            if (q->windows > 0 || q->sending > 0 || q->loop)
                return false; // a UI thread running code, or between loops
            continue;         // a worker that never reads messages
        }
        if (!q->waiting || System::HasWorkLocked(q.get()))
            return false;
    }
    return true;
}

} // namespace

std::string DescribeQueues()
{
    System::Lock lock;
    std::string out;
    char line[200];
    std::snprintf(line, sizeof line, "raw input %zu, focus %zx, active %zx, capture %zx\n",
                  System::Input().raw.size(), size_t(System::Input().focus), size_t(System::Input().active),
                  size_t(System::Input().capture));
    out += line;
    for (auto& q : System::Queues()) {
        std::snprintf(
            line, sizeof line,
            "thread %llu: %s%s readers %d windows %d sending %d sent %zu posted %zu timers %zu dirty %d "
            "quit %d work %d\n",
            (unsigned long long)q->id, q->closed ? "closed " : "", q->waiting ? "waiting" : "busy",
            q->readers, q->windows, q->sending, q->incoming.size(), System::PostedCount(q.get()),
            q->timers.size(), q->dirty, q->quit ? 1 : 0, q->closed ? 0 : int(System::HasWorkLocked(q.get())));
        out += line;
    }
    return out;
}

bool IsIdle()
{
    System::Lock lock;
    return IdleLocked(System::ExistingCurrentQueue());
}

bool WaitUntilIdle(uint32_t timeoutMs)
{
    uint64_t deadline = detail::SteadyMs() + timeoutMs;
    detail::ThreadQueue* self = System::ExistingCurrentQueue();
    bool pumpSelf = false;
    for (;;) {
        if (self) {
            System::Lock lock;
            pumpSelf = self->windows > 0 || !self->incoming.empty() || System::HasPosted(self);
        }
        if (pumpSelf)
            PumpMessages();
        System::Lock lock;
        if (IdleLocked(self))
            return true;
        uint64_t now = detail::SteadyMs();
        if (now >= deadline)
            return false;
        uint64_t step = pumpSelf ? 2 : std::min<uint64_t>(deadline - now, 50);
        detail::S().idle.wait_for(lock, std::chrono::milliseconds(step));
    }
}

} // namespace vel::gui
