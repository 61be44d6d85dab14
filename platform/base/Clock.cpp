/*
 * Implements the real and manual clocks and the process-wide clock pointer. A ManualClock keeps
 * pointers to entries that live on the stacks of threads blocked in BlockUntil. Advance raises the
 * time and wakes each listed waiter through that waiter's own condition variable. Test helpers
 * wait on m_waitersChanged, which is notified whenever an entry is added or removed, and
 * ProcessClock falls back to a RealClock built on first use.
 */
#include "Clock.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <thread>

namespace vel {

// --- RealClock ---------------------------------------------------------------------

uint64_t RealClock::NowMs() const
{
    using namespace std::chrono;
    // Returns steady_clock milliseconds since its epoch. BlockUntil converts a deadline back on
    // that same epoch, so the two agree.
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::BlockUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond,
                           uint64_t deadlineMs, const char*)
{
    using namespace std::chrono;
    cond.wait_until(
        lock, steady_clock::time_point(duration_cast<steady_clock::duration>(milliseconds(deadlineMs))));
}

// --- ManualClock -------------------------------------------------------------------

ManualClock::~ManualClock() = default;

uint64_t ManualClock::NowMs() const
{
    std::lock_guard g(m_lock);
    return m_now;
}

void ManualClock::BlockUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond,
                             uint64_t deadlineMs, const char* name)
{
    // The entry lives on this thread's stack, so it must leave m_entries before this function
    // returns, which the erase below does.
    Entry self{lock.mutex(), &cond, deadlineMs, name ? name : "", 0};
    {
        std::lock_guard g(m_lock);
        self.since = m_now;
        // Checked again under the clock's lock: an Advance that came after
        // the caller's check either sees this entry or was seen here.
        if (m_now >= deadlineMs)
            return;
        m_entries.push_back(&self);
    }
    m_waitersChanged.notify_all();
    // There is no timeout here: the wait ends on a notify from the caller's peers, a notify from
    // Advance, or spuriously. WaitUntil then checks the time and its predicate again.
    cond.wait(lock);
    {
        std::lock_guard g(m_lock);
        m_entries.erase(std::find(m_entries.begin(), m_entries.end(), &self));
    }
    m_waitersChanged.notify_all();
}

void ManualClock::WakeAllLocked(std::unique_lock<std::mutex>& self)
{
    // A waiter holds its mutex from its time check until it sleeps in its
    // condition variable, so once its mutex can be taken it either sleeps
    // (the notify wakes it) or has not checked yet (it will see the new
    // time). A mutex that is busy is tried again after letting its holder
    // run; an entry that left meanwhile needs no wake.
    std::vector<Entry*> pending = m_entries;
    while (!pending.empty()) {
        for (auto it = pending.begin(); it != pending.end();) {
            Entry* e = *it;
            // An entry that has left m_entries may already be gone from its thread's stack, so it
            // is checked before its mutex is touched.
            if (std::find(m_entries.begin(), m_entries.end(), e) == m_entries.end()) {
                it = pending.erase(it);
            } else if (e->mutex->try_lock()) {
                e->cond->notify_all();
                e->mutex->unlock();
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        if (!pending.empty()) {
            // Releasing the clock's lock lets a waiter that holds its own mutex and wants this
            // lock register or leave, instead of both threads blocking.
            self.unlock();
            std::this_thread::yield();
            self.lock();
        }
    }
}

void ManualClock::Advance(uint64_t ms)
{
    std::vector<std::function<void()>> listeners;
    {
        std::unique_lock g(m_lock);
        m_now += ms;
        WakeAllLocked(g);
        // Listeners are copied under the lock and called only after it is released and every
        // waiter has been woken, so a listener may call back into the clock.
        listeners = m_listeners;
    }
    for (auto& l : listeners)
        l();
}

void ManualClock::AdvanceTo(uint64_t ms)
{
    // Time only moves forward: with the clock at 1000, AdvanceTo(1500) advances by 500 and
    // AdvanceTo(900) does nothing.
    uint64_t now = NowMs();
    if (ms > now)
        Advance(ms - now);
}

size_t ManualClock::Waiters() const
{
    std::lock_guard g(m_lock);
    return m_entries.size();
}

uint64_t ManualClock::NextDeadline() const
{
    std::lock_guard g(m_lock);
    uint64_t next = 0;
    for (const Entry* e : m_entries)
        if (next == 0 || e->deadline < next)
            next = e->deadline;
    return next;
}

bool ManualClock::AwaitWaiters(size_t count, std::chrono::milliseconds guard) const
{
    std::unique_lock g(m_lock);
    return m_waitersChanged.wait_for(g, guard, [&] { return m_entries.size() >= count; });
}

bool ManualClock::AwaitWaiter(const std::string& name, std::chrono::milliseconds guard) const
{
    std::unique_lock g(m_lock);
    return m_waitersChanged.wait_for(g, guard, [&] {
        return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry* e) {
            // A since equal to now means the wait began after the latest step; an empty name
            // matches any wait.
            return e->since == m_now && std::string_view(e->name).starts_with(name);
        });
    });
}

std::string ManualClock::DescribeWaiters() const
{
    std::lock_guard g(m_lock);
    // The result reads like "at 1000: 'poll' since 1000 until 2000;".
    std::string text = "at " + std::to_string(m_now) + ":";
    for (const Entry* e : m_entries)
        text += std::string(" '") + e->name + "' since " + std::to_string(e->since) + " until " +
                std::to_string(e->deadline) + ";";
    return text;
}

void ManualClock::AddListener(std::function<void()> listener)
{
    std::lock_guard g(m_lock);
    m_listeners.push_back(std::move(listener));
}

// --- process clock -----------------------------------------------------------------

namespace {

std::atomic<Clock*> g_processClock{nullptr};

RealClock& TheRealClock()
{
    static RealClock real;
    return real;
}

} // namespace

Clock& ProcessClock()
{
    // The acquire load pairs with the release store in SetProcessClock, so a reader sees the
    // installed clock fully built.
    Clock* c = g_processClock.load(std::memory_order_acquire);
    return c ? *c : TheRealClock();
}

void SetProcessClock(Clock* clock)
{
    g_processClock.store(clock, std::memory_order_release);
}

// Keeps the earlier pointer (null meaning the real clock) and restores it in the destructor, so
// nested scopes unwind in reverse order.
ScopedManualClock::ScopedManualClock(uint64_t startMs)
    : m_clock(startMs), m_previous(g_processClock.load(std::memory_order_acquire))
{
    SetProcessClock(&m_clock);
}

ScopedManualClock::~ScopedManualClock()
{
    SetProcessClock(m_previous);
}

} // namespace vel
