#include "platform/base/Clock.h"
#include "platform/base/Time.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace vel;

namespace {

// A waiter on its own thread: waits until `deadline` or until told to stop.
struct Waiter
{
    std::mutex lock;
    std::condition_variable cond;
    bool stop = false;
    std::future<bool> result;

    void Start(Clock& clock, uint64_t deadline)
    {
        result = std::async(std::launch::async, [this, &clock, deadline] {
            std::unique_lock lk(lock);
            return clock.WaitUntil(
                lk, cond, deadline, [&] { return stop; }, "test wait");
        });
    }
    bool Done() { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

} // namespace

TEST(ManualClock, WaitEndsExactlyAtItsDeadline)
{
    // (steps before the deadline, in ms) -> the wait still blocks after them
    // and ends on the step that reaches the deadline, or passes it.
    struct Case
    {
        std::vector<uint64_t> stepsBefore;
        uint64_t last;
    } cases[] = {
        {{}, 1000}, {{999}, 1}, {{500, 499}, 1}, {{1}, 999}, {{999}, 5000}, // a step far past the deadline
    };
    for (const auto& c : cases) {
        ManualClock clock(100);
        Waiter w;
        w.Start(clock, 1100);
        ASSERT_TRUE(clock.AwaitWaiters(1));
        EXPECT_EQ(clock.NextDeadline(), 1100u);
        for (uint64_t step : c.stepsBefore) {
            clock.Advance(step);
            // The waiter woke, saw it is early and blocks again.
            ASSERT_TRUE(clock.AwaitWaiter("test wait")) << clock.DescribeWaiters();
            EXPECT_FALSE(w.Done());
        }
        clock.Advance(c.last);
        EXPECT_FALSE(w.result.get()) << "a time-out, not the condition";
        EXPECT_EQ(clock.Waiters(), 0u);
    }
}

TEST(ManualClock, NotifyEndsWaitBeforeDeadlineAndLaterWaitersStayBlocked)
{
    ManualClock clock(0);
    Waiter early, late;
    early.Start(clock, 10);
    late.Start(clock, 20);
    ASSERT_TRUE(clock.AwaitWaiters(2));
    EXPECT_EQ(clock.NextDeadline(), 10u);

    clock.Advance(10);
    EXPECT_FALSE(early.result.get());
    ASSERT_TRUE(clock.AwaitWaiters(1));
    EXPECT_EQ(clock.NextDeadline(), 20u);
    EXPECT_FALSE(late.Done());

    {
        std::lock_guard g(late.lock);
        late.stop = true;
    }
    late.cond.notify_all();
    EXPECT_TRUE(late.result.get()) << "the condition, with time standing still";
    EXPECT_EQ(clock.NowMs(), 10u);
}

TEST(ManualClock, AwaitWaiterSeesOnlyWaitsEnteredSinceTheLatestStep)
{
    ManualClock clock(0);
    std::mutex lock;
    std::condition_variable cond;
    int handled = 0; // steps the worker has acted on
    bool quit = false;
    // A worker that acts on each step of 10 ms, then waits for the next one.
    std::thread worker([&] {
        std::unique_lock lk(lock);
        while (!quit) {
            uint64_t next = clock.NowMs() + 10;
            if (!clock.WaitUntil(
                    lk, cond, next, [&] { return quit; }, "worker"))
                ++handled;
        }
    });
    ASSERT_TRUE(clock.AwaitWaiter("worker"));
    EXPECT_FALSE(clock.AwaitWaiter("someone else", std::chrono::milliseconds(1)));
    for (int step = 1; step <= 5; ++step) {
        clock.Advance(10);
        ASSERT_TRUE(clock.AwaitWaiter("worker")) << clock.DescribeWaiters();
        std::lock_guard g(lock);
        EXPECT_EQ(handled, step) << "settled only after acting on the step";
    }
    {
        std::lock_guard g(lock);
        quit = true;
    }
    cond.notify_all();
    worker.join();
}

TEST(ManualClock, AdvanceRacingAWaiterNeverLosesTheWake)
{
    // The step may land between the waiter's time check and its sleep; it
    // must still end the wait (a lost wake hangs this loop).
    ManualClock clock(0);
    for (int i = 0; i < 2000; ++i) {
        Waiter w;
        w.Start(clock, clock.NowMs() + 1);
        if (i % 2)
            std::this_thread::yield();
        clock.Advance(1);
        ASSERT_EQ(w.result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "round " << i;
        EXPECT_FALSE(w.result.get());
    }
}

TEST(ManualClock, ListenersRunOnEveryStepAndAdvanceToNeverGoesBack)
{
    ManualClock clock(50);
    int calls = 0;
    clock.AddListener([&] { ++calls; });
    clock.Advance(5);
    clock.AdvanceTo(40); // in the past: no step
    EXPECT_EQ(clock.NowMs(), 55u);
    clock.AdvanceTo(70);
    EXPECT_EQ(clock.NowMs(), 70u);
    EXPECT_EQ(calls, 2);
}

TEST(RealClock, WaitsEndByConditionOrAtOnceWhenDue)
{
    RealClock clock;
    std::mutex lock;
    std::condition_variable cond;
    std::unique_lock lk(lock);
    uint64_t before = clock.NowMs();
    EXPECT_FALSE(clock.WaitUntil(lk, cond, before, [] { return false; })) << "a deadline already reached";
    EXPECT_TRUE(clock.WaitFor(lk, cond, 0, [] { return true; }));

    bool flag = false;
    std::thread t([&] {
        std::lock_guard g(lock);
        flag = true;
        cond.notify_all();
    });
    // Far deadline: only the notify can end this wait.
    EXPECT_TRUE(clock.WaitFor(lk, cond, 600000, [&] { return flag; }));
    lk.unlock();
    t.join();
    EXPECT_GE(clock.NowMs(), before);
}

TEST(ProcessClock, TickCountIsAViewThatWrapsAt32Bits)
{
    EXPECT_EQ(ProcessClock().AsManual(), nullptr);
    {
        ScopedManualClock manual(0xFFFFFFF0ull);
        EXPECT_EQ(&ProcessClock(), &*manual);
        EXPECT_EQ(TickCount32(), 0xFFFFFFF0u);
        uint32_t before = TickCount32();
        manual->Advance(0x20);
        EXPECT_EQ(TickCount32(), 0x10u);
        EXPECT_EQ(uint32_t(TickCount32() - before), 0x20u) << "differences survive the wrap";
        {
            ScopedManualClock inner(5);
            EXPECT_EQ(TickCount32(), 5u);
        }
        EXPECT_EQ(&ProcessClock(), &*manual) << "the inner scope put the outer clock back";
    }
    EXPECT_EQ(ProcessClock().AsManual(), nullptr);
}
