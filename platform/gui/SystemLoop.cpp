// The window system: dispatch to a window, message retrieval (sent, posted,
// input, paint and timer messages in their order), the message loops and
// idle detection.

#include "System.h"

#include "Backend.h"
#include "Clock.h"
#include "SystemState.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace vel::gui {

namespace detail {

// --- Dispatch --------------------------------------------------------------------

LResult System::Dispatch(Window* w, uint32_t message, WParam wParam, LParam lParam)
{
    // The handler may run a nested loop during which the object dies: after
    // it returns, the object is touched only if it still stands.
    WindowGuard alive(*w);
    // Observers see the message before the window procedure does. One of them can destroy the
    // window, in which case the procedure is skipped and 0 is returned.
    if (!w->m_observers.empty()) {
        Msg m{w->m_handle, message, wParam, lParam, MessageTime(), CursorSnapshot()};
        auto observers = w->m_observers; // an observer may remove itself
        for (MessageObserver* o : observers)
            o->ObserveMessage(*w, m);
        if (!alive)
            return 0;
    }
    // The depth counts nested dispatches to this window. OnFinalMessage is held back until the
    // outermost one returns, so it never runs while an outer handler is still on the stack.
    ++w->m_dispatchDepth;
    LResult r = 0;
    // An exception from a handler is logged to stderr and not passed on; the message then yields 0
    // and the loop carries on.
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

// Keeps the queue's dirty count in step with this window. m_dirtyCounted records whether the
// window is already counted, so repeated calls change the count only when the state actually
// flips. A window without a handle counts as clean, and becoming dirty wakes the queue's reader.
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

// Searches depth-first from a top-level window, parent before children. A hidden window hides its
// whole subtree, and only windows belonging to q are returned.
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
    // The count lets a queue with nothing to paint skip walking every window tree.
    if (q->dirty <= 0)
        return nullptr;
    for (Window* top : S().topLevels)
        if (Window* d = FindDirty(top, q))
            return d;
    return nullptr;
}

// Among timers already due, the earliest due time wins, and a tie goes to the lower seq. At now
// 150, timers due 100 with seq 5 and seq 3 yield the seq 3 one.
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
    // Zero stands for no timers at all.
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

// Timers of the handle are removed from every thread's queue, not only the caller's.
void System::KillTimersOfLocked(WindowHandle h)
{
    for (auto& q : S().queues)
        q->timers.erase(
            std::remove_if(q->timers.begin(), q->timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
            q->timers.end());
}

// Checks the same sources FetchNext serves, so waiting and fetching agree on whether there is
// anything to take. Input is settled first so pending raw input has a target to compare against.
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

// Serves one item in a fixed order: sent messages, posted messages and tasks, quit, input,
// painting (non-client first), then timers. Sent messages are handled here, posted tasks run and
// posted messages to vanished windows are dropped even when only peeking. Otherwise a peek leaves
// the item in place, and a paint message is never removed by this function.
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
        // Messages posted to a window this thread no longer owns are dropped, not delivered.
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
            // front refers into drained and is read before TakeDrained moves the item out.
            PostedItem& front = q->drained[q->drainedHead];
            bool gone = !front.task && front.msg.hwnd && !Lookup(front.msg.hwnd);
            if (!remove && !gone) {
                out = front.msg;
                return Fetch::kMessage;
            }
            PostedItem item = TakeDrained(q);
            if (item.task) {
                // The lock is released while a task runs or a message is dropped, so that code can
                // call back into the window system.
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
        // Quit is reported only after every posted message has been taken. A peek leaves the flag
        // set, so the next GetMessage still ends the loop.
        if (q->quit) {
            out = Msg{0, kWmQuit, WParam(q->quitCode), 0, MessageTime(), Input().cursor};
            if (remove)
                q->quit = false;
            return Fetch::kQuit;
        }
        SettleInputLocked();
        WindowHandle target = 0;
        // A peek reports pending input as an empty kWmNull for its target, without routing it.
        if (!Input().raw.empty() && InputTargetLocked(&target) == q) {
            if (!remove) {
                out = Msg{target, kWmNull, 0, 0, MessageTime(), Input().cursor};
                return Fetch::kMessage;
            }
            lock.unlock();
            // Routing can consume input without producing a message; the search then starts over.
            bool routed = RouteInput(out);
            lock.lock();
            if (routed)
                return Fetch::kMessage;
            continue;
        }
        if (Window* w = FindPaintableLocked(q)) {
            // Non-client painting is sent synchronously and first, and the loop continues so the
            // same window can then get kWmPaint for its client. A window whose client covers the
            // whole window has no frame to paint and only loses the flag.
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
            // The paint message is handed out without being removed: the window stays dirty until
            // it is validated, which DispatchMessage ensures.
            out = Msg{w->m_handle, kWmPaint, 0, 0, MessageTime(), Input().cursor};
            return Fetch::kMessage;
        }
        uint64_t now = ClockNow();
        if (Timer* t = DueTimerLocked(q, now)) {
            out = Msg{t->hwnd, kWmTimer, WParam(t->id), 0, uint32_t(now), Input().cursor};
            // The timer is rescheduled from now rather than from its old due time, so a late timer
            // fires once instead of once per missed period. With period 100 and due 1000, a fetch
            // at 1250 sets the next due to 1350.
            if (remove)
                t->due = now + t->period;
            return Fetch::kMessage;
        }
        return Fetch::kNothing;
    }
}

} // namespace detail

using detail::System;

// --- Loops ------------------------------------------------------------------------------

bool WaitMessage(uint64_t deadline)
{
    detail::ThreadQueue* q = System::CurrentQueue();
    System::Lock lock;
    // readers marks this thread as one that reads messages, which IdleLocked uses to tell a
    // sleeping UI thread from a worker.
    ++q->readers;
    bool ok = true;
    // A deadline of 0 means no limit. The result is false only when the deadline passes with no
    // work.
    while (!System::HasWorkLocked(q)) {
        uint64_t now = ClockNow();
        if (deadline && now >= deadline) {
            ok = false;
            break;
        }
        uint64_t realDeadline = 0;
        // With a manual clock no real-time deadline is set, so the wait lasts until something
        // wakes the queue.
        if (!IsManualClock()) {
            uint64_t next = System::NextDueLocked(q);
            if (deadline && (next == 0 || deadline < next))
                next = deadline;
            // The wait is moved onto the steady clock and lengthened by 1 ms so it ends after the
            // due time, not just before it. At now 1000, with the next timer at 1040 and SteadyMs
            // 5000, the result is 5041.
            if (next)
                realDeadline = detail::SteadyMs() + (next > now ? next - now : 0) + 1;
        }
        const uint32_t seen = System::WakeSeq(q); // before the last look at the posted messages
        {
            // Posted messages are checked again under postMu after seen is read, so a post made
            // before this check is found here and the loop goes round instead of sleeping.
            detail::MutexLock g(q->postMu);
            if (!q->posted.empty())
                continue;
            q->sleeping = true;
        }
        // waiting, together with the notification, tells idle watchers that this thread has gone
        // to sleep.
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

// Returns false only for quit. When nothing is there it waits without a limit and tries again.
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

// Quit also returns true, with kWmQuit in msg, so callers must test the message themselves, as
// HandlePumped does.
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

// Only a flag and a code are stored: a second call before the first is seen replaces the code, and
// a single kWmQuit results.
void PostQuitMessage(int code)
{
    detail::ThreadQueue* q = System::CurrentQueue();
    System::Lock lock;
    q->quit = true;
    q->quitCode = code;
    System::Wake(q);
}

// Offers the message to its window and then up the parent chain while windows are children, ending
// at stopAt or at the first non-child. True means it was consumed and must not be dispatched.
// Paint and timer messages, and messages without a window, skip this.
bool PreTranslate(Msg& msg, WindowHandle stopAt)
{
    if (msg.hwnd == 0 || msg.message == kWmPaint || msg.message == kWmTimer)
        return false;
    Window* w = System::LookupOwn(msg.hwnd);
    // Falls back to Window::FromHandle when the handle is not in this thread's own table.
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
    // The loop ends on quit, whose wParam carries the code given to PostQuitMessage.
    return int(msg.wParam);
}

namespace {

// One message a pump took: the thread's quit ends the pump (false) and is
// posted again, so that the loop it is meant for still ends; anything else
// goes to its window.
bool HandlePumped(Msg& msg)
{
    if (msg.message == kWmQuit && msg.hwnd == 0) {
        PostQuitMessage(int(msg.wParam));
        return false;
    }
    if (!PreTranslate(msg)) {
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    return true;
}

} // namespace

// Drains everything available right now. False means a quit was met and posted again for the
// enclosing loop.
bool PumpMessages()
{
    Msg msg;
    while (PeekMessage(msg, true))
        if (!HandlePumped(msg))
            return false;
    return true;
}

// Returns true once done() holds, false if a quit arrives, and the value of done() when the
// deadline passes.
bool PumpUntil(const std::function<bool()>& done, uint64_t deadline)
{
    while (!done()) {
        Msg msg;
        if (PeekMessage(msg, true)) {
            if (!HandlePumped(msg))
                return false;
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
        // The region is captured before the handler so that a handler which left it unchanged can
        // be detected.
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

// Produces character messages for key-downs only, posting them after the key message with the same
// lParam; a system key-down yields kWmSysChar. For letters, 'A' gives 'a', Shift gives 'A' and
// Ctrl gives control code 1. Ctrl with a digit or with Tab yields nothing.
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
        // Shifted digits come from this fixed table indexed by the digit, whatever the keyboard
        // layout.
        static const char16_t shifted[] = u")!@#$%^&*(";
        ch = shift ? shifted[vk - '0'] : char16_t(vk);
    } else if (vk == kVkSpace) {
        ch = u' ';
    } else if (vk == kVkReturn) {
        // Ctrl turns Return into a line feed and Backspace into 0x7F.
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

// The system counts as idle only when no raw input waits and every open queue is quiet: the
// caller's own queue has no work, the others have nothing sent or posted, and each reading thread
// is asleep with nothing to fetch. A queue that never reads is ignored unless it has windows, is
// sending, or has started a loop.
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

// Builds a diagnostic dump under the lock: the global input state, then one line per queue. Closed
// queues report work 0 without being asked.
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

// Waits in steps on the idle condition. It first pumps the calling thread's own messages when that
// thread has windows or pending messages, since its own queue could otherwise never go quiet.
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
        // The timeout is checked only after an idle test, so a system that is already idle returns
        // true even with a zero timeout.
        if (now >= deadline)
            return false;
        // While pumping itself the thread waits only 2 ms, so its own messages are pumped again
        // soon; otherwise it waits at most 50 ms or the remaining time.
        uint64_t step = pumpSelf ? 2 : std::min<uint64_t>(deadline - now, 50);
        detail::S().idle.wait_for(lock, std::chrono::milliseconds(step));
    }
}

} // namespace vel::gui
