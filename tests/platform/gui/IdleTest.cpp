// What "idle" means to the robot's waits while work posted to a UI thread
// runs: a posted task that is running keeps the UI busy until it returns,
// wherever it runs (the thread's own loop, the first message it ever reads,
// a nested loop it is waiting in), and whatever it blocks on; only a task
// that itself waits for messages (a modal loop) leaves the UI idle, so that
// the robot can drive what it shows. Every step is ordered by the test
// (latches), never by time.

#include "GuiTest.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// A task's two moments, stepped by the test: it says that it runs, then
// holds until let go.
struct Latch
{
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> finished{false};

    std::function<void()> Task(std::function<void()> hold = {})
    {
        return [this, hold] {
            entered = true;
            if (hold)
                hold();
            else
                while (!released)
                    std::this_thread::yield();
            finished = true;
        };
    }
    void WaitEntered() const
    {
        while (!entered)
            std::this_thread::yield();
    }
};

} // namespace

class Idle : public GuiTest
{
};

TEST_F(Idle, APostedTaskKeepsTheUiBusyUntilItReturns)
{
    UiThread ui;
    ASSERT_TRUE(robot.WaitIdle());
    Latch task;
    ui.Post(task.Task());
    task.WaitEntered();
    EXPECT_FALSE(IsIdle()) << "running";
    EXPECT_FALSE(IsIdle()) << "still running";
    task.released = true;
    EXPECT_TRUE(robot.WaitIdle());
    EXPECT_TRUE(task.finished);
}

TEST_F(Idle, TheFirstTaskAFreshUiThreadRunsCountsAsWork)
{
    // Posted before the thread ever read a message.
    Latch task;
    UiThread ui;
    ui.Post(task.Task());
    task.WaitEntered();
    EXPECT_FALSE(IsIdle());
    task.released = true;
    EXPECT_TRUE(robot.WaitIdle());
    EXPECT_TRUE(task.finished);
}

TEST_F(Idle, ATaskBlockedOnALockIsBusyNotIdle)
{
    // As a library's initialisation waits for a lock another thread (or
    // process) holds.
    UiThread ui;
    std::mutex initLock;
    std::unique_lock held(initLock);
    Latch task;
    ui.Post(task.Task([&] { std::lock_guard g(initLock); }));
    task.WaitEntered();
    EXPECT_FALSE(IsIdle());
    held.unlock();
    EXPECT_TRUE(robot.WaitIdle());
    EXPECT_TRUE(task.finished);
}

// A modal wait inside a task: PumpUntil on a flag the test sets through
// the UI thread.
struct NestedWait
{
    std::atomic<bool> done{false}, entered{false}, left{false};

    void Start(UiThread& ui)
    {
        ui.Post([this] {
            entered = true;
            PumpUntil([this] { return done.load(); });
            left = true;
        });
        while (!entered)
            std::this_thread::yield();
    }
};

TEST_F(Idle, ATaskThatWaitsForMessagesLeavesTheUiIdleAndOnePostedIntoItsLoopIsWork)
{
    UiThread ui;
    NestedWait modal;
    modal.Start(ui);
    // The robot must see the UI idle while a modal loop waits, or it could
    // never drive what the loop shows.
    EXPECT_TRUE(robot.WaitIdle()) << "waiting for messages inside a task";
    EXPECT_FALSE(modal.left);

    Latch inner;
    ui.Post(inner.Task());
    inner.WaitEntered();
    EXPECT_FALSE(IsIdle()) << "a task running inside the nested loop";
    inner.released = true;
    EXPECT_TRUE(robot.WaitIdle());
    EXPECT_TRUE(inner.finished);
    EXPECT_FALSE(modal.left) << "the nested wait goes on";

    ui.Post([&] { modal.done = true; });
    EXPECT_TRUE(robot.WaitIdle());
}

TEST_F(Idle, ANestedWaitThatATaskEndsIsOverWhenTheUiIsIdle)
{
    // The task runs while the loop looks for a message and finds none; the
    // loop must not go to sleep on a wait that is already over (the UI
    // would look idle with the wait's caller never resumed).
    struct Case
    {
        const char* how;
        std::function<void(UiThread&, std::function<void()>)> run;
    } cases[] = {
        {"posted", [](UiThread& ui, std::function<void()> f) { ui.Post(std::move(f)); }},
        {"sent", [](UiThread& ui, std::function<void()> f) { ui.Call(f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        UiThread ui;
        NestedWait modal;
        modal.Start(ui);
        ASSERT_TRUE(robot.WaitIdle());
        c.run(ui, [&] { modal.done = true; });
        EXPECT_TRUE(robot.WaitIdle());
        EXPECT_TRUE(modal.left);
    }
}
