#pragma once
// The one clock every time-out of the suite reads: steady milliseconds that
// never go back and do not follow changes of the wall clock. The 32-bit tick
// count, the window system's clock, the talk transport's one-second waits,
// the talk session's timer and the logger's re-read all read it, so a test
// can replace the process clock by a manual one and step time instead of
// sleeping through it.
//
//   RealClock    steady time of the machine; waits end by themselves.
//   ManualClock  stands still until Advance; Advance wakes every thread
//                blocked in WaitUntil on it, so a wait ends exactly when the
//                test has moved time to (or past) its deadline.
//
// Waits go through Clock::WaitUntil with the caller's own mutex and
// condition variable, so a notify by the waiting code's peers still wakes
// the waiter at once, whichever clock runs.
//
// Locks of ManualClock: waiters hold their own mutex, then take the clock's
// lock; Advance takes the clock's lock and only try-locks a waiter's mutex
// (releasing its own lock when that fails), so the two orders never meet.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vel {

class ManualClock;

class Clock
{
public:
    virtual ~Clock() = default;

    // Milliseconds of steady time.
    virtual uint64_t NowMs() const = 0;

    // Waits on `cond` (`lock` held on entry and on return) until `done()`
    // holds or the clock reaches `deadlineMs`; returns done(). `name` (a
    // string literal) tells a test stepping a manual clock which wait a
    // thread is blocked in.
    template <class Pred>
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, uint64_t deadlineMs,
                   Pred done, const char* name = "")
    {
        while (!done()) {
            if (NowMs() >= deadlineMs)
                return done();
            BlockUntil(lock, cond, deadlineMs, name);
        }
        return true;
    }
    template <class Pred>
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, uint64_t ms, Pred done,
                 const char* name = "")
    {
        return WaitUntil(lock, cond, NowMs() + ms, std::move(done), name);
    }

    // This clock as a manual one, or null for the real clock.
    virtual ManualClock* AsManual() { return nullptr; }

protected:
    // Blocks once: returns when notified, spuriously, or once the clock may
    // have reached the deadline. `lock` is held again on return.
    virtual void BlockUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond,
                            uint64_t deadlineMs, const char* name) = 0;
};

class RealClock final : public Clock
{
public:
    uint64_t NowMs() const override;

protected:
    void BlockUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, uint64_t deadlineMs,
                    const char* name) override;
};

class ManualClock final : public Clock
{
public:
    explicit ManualClock(uint64_t startMs = 1) : m_now(startMs) {}
    ~ManualClock() override;

    uint64_t NowMs() const override;
    ManualClock* AsManual() override { return this; }

    // Moves time forward by `ms` and wakes every waiter, then calls the
    // listeners (with no lock held).
    void Advance(uint64_t ms);
    // Moves time forward to `ms` (never back).
    void AdvanceTo(uint64_t ms);

    // Threads blocked in WaitUntil on this clock now.
    size_t Waiters() const;
    // The earliest deadline a blocked thread waits for (0 when none waits).
    uint64_t NextDeadline() const;
    // Blocks the caller until at least `count` threads wait on this clock
    // (the code under test has settled into its waits). A guard of real time
    // turns a hang into a failure: false when it runs out.
    bool AwaitWaiters(size_t count, std::chrono::milliseconds guard = std::chrono::seconds(20)) const;
    // Blocks the caller until a thread waits in a wait whose name begins
    // with `name` and that it entered at the current time, i.e. after the
    // latest step: the code under test has done what the step made due and
    // settled again. False when the guard of real time runs out.
    bool AwaitWaiter(const std::string& name,
                     std::chrono::milliseconds guard = std::chrono::seconds(20)) const;
    // Names of the waits threads are blocked in now (for failure messages).
    std::string DescribeWaiters() const;

    // Called after each Advance, e.g. to wake threads that wait on queues of
    // their own rather than through WaitUntil.
    void AddListener(std::function<void()> listener);

protected:
    void BlockUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, uint64_t deadlineMs,
                    const char* name) override;

private:
    struct Entry
    {
        std::mutex* mutex;
        std::condition_variable* cond;
        uint64_t deadline;
        const char* name;
        uint64_t since; // the clock's time when the wait began
    };
    void WakeAllLocked(std::unique_lock<std::mutex>& self);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_waitersChanged;
    uint64_t m_now;
    std::vector<Entry*> m_entries;
    std::vector<std::function<void()>> m_listeners;
};

// The process's clock: the real clock unless a test installed another.
Clock& ProcessClock();
// Installs `clock` (null: the real clock again). The clock must outlive
// every reader; waits already blocked keep the clock they started on.
void SetProcessClock(Clock* clock);

// Installs a manual clock as the process clock for the lifetime of a scope
// (a test), then puts the earlier clock back.
class ScopedManualClock
{
public:
    explicit ScopedManualClock(uint64_t startMs = 1000);
    ~ScopedManualClock();
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;
    ManualClock& operator*() { return m_clock; }
    ManualClock* operator->() { return &m_clock; }

private:
    ManualClock m_clock;
    Clock* m_previous;
};

} // namespace vel
