// The window system: sends and posts between threads (the sender's side and
// the receiver's handling of what was sent to it), posted tasks, window
// timers and the clock.

#include "System.h"

#include "Clock.h"
#include "PrivateMessages.h"
#include "SystemState.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace vel::gui {

namespace detail {

// Runs the window's procedure directly when the window belongs to the calling thread. Otherwise it
// queues a SentItem on the owner's incoming list and waits until the item is done. While waiting,
// it handles sends and invokes addressed to its own queue, so a thread that is sent to in return
// can still be answered. A negative timeoutMs waits without limit.
LResult System::Send(WindowHandle h, uint32_t message, WParam wParam, LParam lParam, int64_t timeoutMs,
                     bool* ok)
{
    // Cleared first so that every early return reports failure; only a delivered reply sets it to
    // true.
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
    // Same thread: the system lock is released before dispatching, so the window procedure runs
    // without it, as it does on the receiving side.
    if (target == me) {
        lock.unlock();
        if (ok)
            *ok = true;
        return Dispatch(w, message, wParam, lParam);
    }
    // A closed target fails without setting the last error, unlike an unknown handle.
    if (target->closed)
        return 0;
    // The lock is dropped around CurrentQueue, which may have to give this thread a queue. The
    // window or its queue may change meanwhile, so both are checked again after relocking.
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
    // The published count is kept equal to incoming.size() after each change to the list.
    target->incomingCount.store(target->incoming.size(), std::memory_order_release);
    Wake(target);
    // Counts this thread's outstanding sends; nested sends made while serving incoming items raise
    // it further.
    ++me->sending;
    // Example: timeoutMs 500 at SteadyMs 10000 gives a deadline of 10500. A deadline of 0 means no
    // limit. With timeoutMs 0 the deadline is already reached at the first check, unless an
    // incoming item is handled first.
    uint64_t deadline = timeoutMs >= 0 ? SteadyMs() + uint64_t(timeoutMs) : 0;
    // Incoming items are served before the deadline is checked, and `continue` re-reads done after
    // each one, because a handled item may have been this send's own reply path.
    while (!item->done) {
        if (HandleOneIncoming(me, lock))
            continue;
        if (deadline && SteadyMs() >= deadline) {
            // The item is removed only if the receiver has not taken it yet. The shared_ptr keeps
            // a taken item alive for the receiver even after this frame returns.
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
    // Written by the receiver before it set done.
    return item->result;
}

// Pops the oldest incoming item. It runs the item without the system lock, then records the
// result, marks the item done and wakes the sender. It returns false only when nothing was queued.
// A send whose window has gone still completes, with result 0.
bool System::HandleOneIncoming(ThreadQueue* q, Lock& lock)
{
    if (q->incoming.empty())
        return false;
    std::shared_ptr<SentItem> item = q->incoming.front();
    q->incoming.pop_front();
    q->incomingCount.store(q->incoming.size(), std::memory_order_release);
    // The window is resolved while still locked; task items carry no window.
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
        // 1 is reported even when the task threw, so the invoker learns only that it ran.
        r = 1; // ran
    } else if (w) {
        r = Dispatch(w, item->message, item->wParam, item->lParam);
    }
    lock.Resume();
    // Result and done are set after the lock is taken back.
    item->result = r;
    item->done = true;
    // A sender that timed out cleared this pointer, so nobody is woken.
    if (item->sender)
        Wake(item->sender);
    return true;
}

// Any exception from a posted task is reported on stderr and goes no further.
void System::RunPostedTask(PostedItem& item)
{
    try {
        item.task();
    } catch (...) {
        std::fprintf(stderr, "[gui] posted task threw\n");
    }
}

// Calls the poster's drop handler, if any, with the message's own values.
void System::DropPosted(PostedItem& item)
{
    if (item.dropped)
        item.dropped(item.msg.message, item.msg.wParam, item.msg.lParam);
}

} // namespace detail

using detail::System;

// --- Clock ------------------------------------------------------------------------
// The window system's time is the process clock (platform/base/Clock.h) moved
// by an offset: it starts at 1 (0 stands for "no time"), and it runs on from
// where it stood when a test switches between real and manual time.

namespace {
std::mutex g_clockSwitch;
// Chosen so ClockNow starts at 1. Example: process clock at 5000 gives an offset of -4999.
std::atomic<int64_t> g_clockOffset{1 - int64_t(ProcessClock().NowMs())};
Clock* g_realBeforeManual = nullptr;                      // the clock put back by UseManualClock(false)
std::vector<std::unique_ptr<ManualClock>> g_manualClocks; // kept: a reader may still hold one
// Manual clocks that already carry a WakeAll listener, so that each clock gets only one. Read and
// written under g_clockSwitch.
std::vector<ManualClock*> g_listenedClocks;

// Adds one listener per clock. Both callers hold g_clockSwitch.
void ListenTo(ManualClock* m)
{
    if (std::find(g_listenedClocks.begin(), g_listenedClocks.end(), m) != g_listenedClocks.end())
        return;
    g_listenedClocks.push_back(m);
    m->AddListener([] { System::WakeAll(); });
}
} // namespace

// Example: NowMs 8000 with offset -4999 gives 3001.
uint64_t ClockNow()
{
    return uint64_t(int64_t(ProcessClock().NowMs()) + g_clockOffset.load());
}
bool IsManualClock()
{
    return ProcessClock().AsManual() != nullptr;
}

// The manual clock starts at the current clock's reading, so turning manual on needs no offset
// change. Turning it off moves the offset by the gap between the manual reading and the restored
// clock. Example: offset -4999, manual at 20000, real clock at 15000 gives an offset of 1; the
// time stays 15001 across the switch.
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
            // A manual clock this code did not create puts back nullptr rather than the remembered
            // clock.
            SetProcessClock(ours ? g_realBeforeManual : nullptr);
            g_clockOffset += int64_t(stoodAt) - int64_t(ProcessClock().NowMs());
        }
    }
    // Done after the switch lock is released, so that queues waiting on the old clock re-read the
    // time.
    System::WakeAll();
}

void AdvanceClock(uint64_t ms)
{
    // Does nothing while the real clock is in use.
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
    // -1 means no timeout; the caller gets no success flag.
    return System::Send(handle, message, wParam, lParam, -1, nullptr);
}

// Returns true only when the reply arrived. *result is written either way, and is 0 on failure.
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
    // Handle 0 has no target queue, so it fails here with the invalid-handle error. The same error
    // is set when the queue refuses the item.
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

// A thread without a queue, or with a closed one, is not a UI thread. Otherwise it counts as one
// if it has a loop, readers or windows.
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
    // 0 for an unknown window or one without a queue; InvokeOnWindowThread treats 0 as failure.
    return w && System::QueueOf(w) ? System::QueueOf(w)->id : 0;
}

// Runs task on the given thread and waits without a time limit. On the caller's own thread it runs
// inline, so an exception reaches the caller. On another thread, HandleOneIncoming catches the
// exception.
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
    // No hwnd is set; the task field sends HandleOneIncoming down its task branch.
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
    // 1 is what HandleOneIncoming stores for a task it ran.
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
    // The posted message carries window 0 and RunTaskMsg's packed parameters; the task travels in
    // the item beside it.
    const MessageParams p = RunTaskMsg{}.Pack();
    item.msg = Msg{0, RunTaskMsg::kMessage, p.wParam, p.lParam, MessageTime(), System::Input().cursor};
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
    // Only changed under the system lock; gives each set a new, increasing number.
    static uint64_t seq = 0;
    // Periods under 10 ms are raised to 10: 0 becomes 10, 250 stays 250.
    uint32_t period = std::max<uint32_t>(periodMs, 10);
    auto& timers = System::QueueOf(w)->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const detail::Timer& t) { return t.hwnd == window && t.id == id; });
    // The first expiry is one period after now on the window system's clock. Setting an existing
    // window/id pair replaces it, which restarts its schedule.
    detail::Timer t{window, id, period, ClockNow() + period, ++seq};
    if (it != timers.end())
        *it = t;
    else
        timers.push_back(t);
    System::Wake(System::QueueOf(w));
    return true;
}

// Fails for an unknown window or a timer that was never set.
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

// Returns the earliest non-zero due time over the open queues, or 0 if there is none. Example:
// dues 0, 1500 and 1200 give 1200.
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

} // namespace vel::gui
