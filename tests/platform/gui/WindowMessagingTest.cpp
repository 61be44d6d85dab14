// Sends and posts, on one thread and across threads, and timers.

#include "GuiTest.h"

#include <atomic>
#include <future>
#include <thread>

using namespace vel::gui;
using namespace vel::gui::test;

namespace {

constexpr uint32_t kWmNotifyRecord = kWmUser + 902;

// A window that answers a user message and counts what it frees.
class Answering : public Recorder
{
public:
    std::atomic<int> freed{0};
    std::atomic<int> lastValue{0};
    std::thread::id handledOn;

protected:
    bool OnMessage(uint32_t message, WParam wp, LParam lp, LResult& result) override
    {
        if (message == kWmNotifyRecord) {
            handledOn = std::this_thread::get_id();
            auto* record = reinterpret_cast<int*>(lp);
            lastValue = *record;
            delete record; // records carried by messages are freed by the window
            ++freed;
            result = LResult(wp) * 2;
            return true;
        }
        return false;
    }
};

} // namespace

class Messaging : public GuiTest
{
};

TEST_F(Messaging, SendAnswersAtOncePostWaitsForTheLoop)
{
    Answering w;
    ASSERT_TRUE(w.Create(nullptr, R(0, 0, 50, 50), kWsPopup));
    EXPECT_EQ(w.Send(kWmNotifyRecord, 21, LParam(new int(5))), 42);
    EXPECT_EQ(w.lastValue, 5);
    ASSERT_TRUE(w.Post(kWmNotifyRecord, 1, LParam(new int(6))));
    ASSERT_TRUE(w.Post(kWmNotifyRecord, 1, LParam(new int(7))));
    EXPECT_EQ(w.freed, 1) << "a post is not handled before the queue is read";
    PumpMessages();
    EXPECT_EQ(w.freed, 3);
    EXPECT_EQ(w.lastValue, 7) << "posts arrive in order";
    w.Destroy();
}

TEST_F(Messaging, APumpThatMeetsTheQuitEndsAndLeavesItToTheLoopOutside)
{
    // A modal wait pumps inside the thread's own loop: the quit it meets must
    // end the wait and still be there, with its code, for the loop around it.
    auto quitLeftWith = [](WParam code) {
        Msg msg;
        return PeekMessage(msg, true) && msg.message == kWmQuit && msg.hwnd == 0 && msg.wParam == code;
    };
    Answering w;
    ASSERT_TRUE(w.Create(nullptr, R(0, 0, 50, 50), kWsPopup));
    ASSERT_TRUE(w.Post(kWmNotifyRecord, 1, LParam(new int(4))));
    PostQuitMessage(3);
    EXPECT_FALSE(PumpMessages());
    EXPECT_EQ(w.freed, 1) << "what was posted before the quit is handled";
    EXPECT_TRUE(quitLeftWith(3));

    ASSERT_TRUE(w.Post(kWmNotifyRecord, 1, LParam(new int(5))));
    PostQuitMessage(5);
    EXPECT_FALSE(PumpUntil([] { return false; }));
    EXPECT_EQ(w.freed, 2);
    EXPECT_TRUE(quitLeftWith(5));
    w.Destroy();
}

TEST_F(Messaging, PostsFromManyThreadsWhileTheWindowGoesAreEachHandledOrHandedBackOnce)
{
    // Posting does not take the window system's lock; whatever the
    // interleaving with the destruction, every accepted record is freed
    // exactly once, by the window or by the drop handler, and a refused
    // post keeps its record with the caller.
    static std::atomic<int> dropped;
    dropped = 0;
    auto freeRecord = [](uint32_t, WParam, LParam lp) {
        delete reinterpret_cast<int*>(lp);
        ++dropped;
    };
    for (int round = 0; round < 4; ++round) {
        dropped = 0;
        UiThread ui;
        Answering w;
        WindowHandle h = ui.Call([&] {
            w.Create(nullptr, R(0, 0, 50, 50), kWsPopup);
            return w.Handle();
        });
        std::atomic<int> accepted{0}, refused{0};
        std::vector<std::thread> posters;
        for (int t = 0; t < 3; ++t)
            posters.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    auto* record = new int(i);
                    if (PostMessageTo(h, kWmNotifyRecord, 0, LParam(record), freeRecord)) {
                        ++accepted;
                    } else {
                        delete record;
                        ++refused;
                    }
                }
            });
        // The task's own pump would also run the call below, which ends the
        // round while the task still uses the window: wait for the task.
        std::promise<void> destroyed;
        ui.Post([&] {
            while (w.freed < 100 * round)
                PumpMessages();
            w.Destroy();
            destroyed.set_value();
        });
        for (auto& p : posters)
            p.join();
        destroyed.get_future().wait();
        ui.Call([] { PumpMessages(); });
        EXPECT_EQ(w.freed + dropped, accepted.load()) << round;
        EXPECT_EQ(accepted + refused, 6000);
    }
}

TEST_F(Messaging, PostsKeepTheirOrderWhileSendsCutInAndASleepingReaderIsAlwaysWoken)
{
    // The reader takes posted messages without the window system's lock
    // while nothing is sent, and sleeps on a counter rather than a
    // condition: each poster's messages must still come in the order
    // posted, sends must still go first, and a post to a reader that has
    // just gone to sleep must wake it (else the bursts below never end).
    constexpr uint32_t kSeq = kWmUser + 70, kProbe = kWmUser + 71;
    struct Ordered : Window
    {
        std::atomic<int> next[2] = {0, 0};
        std::atomic<int> outOfOrder{0};
        std::atomic<int> probes{0};
        bool OnMessage(uint32_t m, WParam wp, LParam lp, LResult& r) override
        {
            if (m == kSeq) {
                if (int(lp) != next[wp])
                    ++outOfOrder;
                next[wp] = int(lp) + 1;
                return true;
            }
            if (m == kProbe) {
                ++probes;
                r = 7;
                return true;
            }
            return false;
        }
    };
    UiThread ui;
    Ordered w;
    WindowHandle h = ui.Call([&] {
        w.Create(nullptr, R(0, 0, 10, 10), kWsPopup);
        return w.Handle();
    });
    constexpr int kBursts = 40, kPerBurst = 500;
    std::thread other([&] {
        for (int i = 0; i < kBursts * kPerBurst; ++i)
            PostMessageTo(h, kSeq, 1, LParam(i));
    });
    int sendsAnswered = 0;
    for (int b = 0; b < kBursts; ++b) {
        for (int i = 0; i < kPerBurst; ++i) {
            PostMessageTo(h, kSeq, 0, LParam(b * kPerBurst + i));
            if (i % 100 == 0 && SendMessageTo(h, kProbe) == 7)
                ++sendsAnswered;
        }
        // The reader runs dry and falls asleep before the next burst (a
        // lost wake leaves it asleep with messages waiting: never idle).
        ASSERT_TRUE(WaitUntilIdle(10000)) << DescribeQueues();
        ASSERT_EQ(w.next[0], (b + 1) * kPerBurst);
    }
    other.join();
    ASSERT_TRUE(WaitUntilIdle(10000));
    EXPECT_EQ(w.outOfOrder, 0);
    EXPECT_EQ(w.next[0], kBursts * kPerBurst);
    EXPECT_EQ(w.next[1], kBursts * kPerBurst);
    EXPECT_EQ(sendsAnswered, kBursts * kPerBurst / 100);
    EXPECT_EQ(w.probes, sendsAnswered);
    ui.Call([&] { w.Destroy(); });
}

TEST_F(Messaging, MessagesToADestroyedWindowAreDroppedAndTheirRecordsCanBeFreed)
{
    static std::atomic<int> dropped;
    dropped = 0;
    auto freeRecord = [](uint32_t, WParam, LParam lp) {
        delete reinterpret_cast<int*>(lp);
        ++dropped;
    };
    Answering w;
    ASSERT_TRUE(w.Create(nullptr, R(0, 0, 50, 50), kWsPopup));
    WindowHandle h = w.Handle();
    ASSERT_TRUE(PostMessageTo(h, kWmNotifyRecord, 0, LParam(new int(1)), freeRecord));
    ASSERT_TRUE(PostMessageTo(h, kWmNotifyRecord, 0, LParam(new int(2)), freeRecord));
    w.Destroy();
    PumpMessages();
    EXPECT_EQ(dropped, 2) << "each queued record is handed back once";
    EXPECT_EQ(w.freed, 0);
    EXPECT_EQ(SendMessageTo(h, kWmNotifyRecord, 0, 0), 0);
    EXPECT_FALSE(PostMessageTo(h, kWmNotifyRecord, 0, 0));
    EXPECT_FALSE(SetWindowTimer(h, 1, 10));
    EXPECT_FALSE(IsWindowHandle(h));
}

TEST_F(Messaging, AWorkerSendsToTheWindowThreadAndWaitsForItsAnswer)
{
    UiThread ui;
    auto w = std::make_unique<Answering>();
    WindowHandle h = ui.Call([&] {
        w->Create(nullptr, R(0, 0, 50, 50), kWsPopup);
        return w->Handle();
    });
    std::thread::id uiThread = ui.Call([] { return std::this_thread::get_id(); });
    LResult answers[3] = {};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            answers[i] = SendMessageTo(h, kWmNotifyRecord, WParam(10 + i), LParam(new int(i)));
    });
    worker.join();
    EXPECT_EQ(answers[0], 20);
    EXPECT_EQ(answers[2], 24);
    EXPECT_EQ(w->freed, 3);
    EXPECT_EQ(w->handledOn, uiThread) << "the handler runs on the window's thread";
    ui.Call([&] { w->Destroy(); });
}

TEST_F(Messaging, TwoThreadsSendingToEachOtherDoNotDeadlock)
{
    // The UI thread's handler sends back to a window of the sender's
    // thread while the sender waits: the waiting sender handles it.
    struct Echo : Window
    {
        WindowHandle peer = 0;
        bool OnMessage(uint32_t m, WParam wp, LParam, LResult& r) override
        {
            if (m == kWmUser + 1) {
                r = SendMessageTo(peer, kWmUser + 2, wp) + 1;
                return true;
            }
            if (m == kWmUser + 2) {
                r = LResult(wp) * 10;
                return true;
            }
            return false;
        }
    };
    UiThread ui;
    Echo onUi, onTest;
    ASSERT_TRUE(onTest.Create(nullptr, R(0, 0, 10, 10), kWsPopup));
    ui.Call([&] { onUi.Create(nullptr, R(0, 0, 10, 10), kWsPopup); });
    onUi.peer = onTest.Handle();
    EXPECT_EQ(SendMessageTo(onUi.Handle(), kWmUser + 1, 4), 41);
    ui.Call([&] { onUi.Destroy(); });
    onTest.Destroy();
}

TEST_F(Messaging, SendsToAnEndedThreadOrABusyOneDoNotHang)
{
    auto w = std::make_unique<Answering>();
    WindowHandle h = 0;
    std::thread gone([&] {
        w->Create(nullptr, R(0, 0, 10, 10), kWsPopup);
        h = w->Handle();
    });
    gone.join();
    // The window outlives its thread: nobody will ever answer.
    EXPECT_EQ(SendMessageTo(h, kWmNotifyRecord, 1, 0), 0);
    EXPECT_FALSE(PostMessageTo(h, kWmNotifyRecord, 1, 0));
    w->Destroy();
    EXPECT_FALSE(IsWindowHandle(h));

    UiThread ui;
    Answering busy;
    ui.Call([&] { busy.Create(nullptr, R(0, 0, 10, 10), kWsPopup); });
    std::atomic<bool> release{false}, spinning{false};
    ui.Post([&] {
        spinning = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!spinning)
        std::this_thread::yield();
    LResult r = -1;
    int* record = new int(3);
    EXPECT_FALSE(SendMessageTimeout(busy.Handle(), kWmNotifyRecord, 1, LParam(record), 50, &r));
    release = true;
    robot.WaitIdle();
    EXPECT_EQ(busy.freed, 0) << "a send that timed out before it started is never delivered";
    delete record;
    ui.Call([&] { busy.Destroy(); });
}

TEST_F(Messaging, PreTranslationSeesAChildsMessagesFromTheParentUp)
{
    struct Filter : Window
    {
        std::vector<uint32_t> seen;
        bool PreTranslateMessage(Msg& m) override
        {
            seen.push_back(m.message);
            return m.message == kWmUser + 5; // consumed here
        }
    };
    Filter top;
    Recorder child;
    ASSERT_TRUE(top.Create(nullptr, R(0, 0, 100, 100), kWsPopup));
    ASSERT_TRUE(child.CreateChild(top, R(0, 0, 10, 10), kWsVisible, 1));
    child.Post(kWmUser + 5);
    child.Post(kWmUser + 6);
    PumpMessages();
    EXPECT_EQ(top.seen, (std::vector<uint32_t>{kWmUser + 5, kWmUser + 6}));
    EXPECT_EQ(child.Count(kWmUser + 5), 0);
    EXPECT_EQ(child.Count(kWmUser + 6), 1);
    top.Destroy();
}

class Timers : public GuiTest
{
};

TEST_F(Timers, FireInOrderOfDueTimeOnTheManualClock)
{
    struct Ticking : Window
    {
        std::vector<std::pair<uintptr_t, uint64_t>> fired;
        uint64_t start = 0;
        void OnTimer(uintptr_t id) override { fired.push_back({id, ClockNow() - start}); }
    };
    UiThread ui;
    Ticking w;
    ui.Call([&] {
        w.Create(nullptr, R(0, 0, 10, 10), kWsPopup);
        w.start = ClockNow();
        w.SetTimer(1, 30);
        w.SetTimer(2, 50);
    });
    robot.AdvanceTime(29);
    EXPECT_TRUE(w.fired.empty()) << "nothing is due yet";
    robot.AdvanceTime(121);
    using P = std::pair<uintptr_t, uint64_t>;
    EXPECT_EQ(w.fired,
              (std::vector<P>{{1, 30}, {2, 50}, {1, 60}, {1, 90}, {2, 100}, {1, 120}, {1, 150}, {2, 150}}));
    ui.Call([&] {
        w.KillTimer(1);
        w.SetTimer(2, 10); // a new period replaces the old
        w.fired.clear();
        w.start = ClockNow();
    });
    robot.AdvanceTime(35);
    EXPECT_EQ(w.fired, (std::vector<P>{{2, 10}, {2, 20}, {2, 30}}));
    ui.Call([&] { w.Destroy(); });
    robot.AdvanceTime(100);
    EXPECT_EQ(NextTimerDue(), 0u) << "a destroyed window's timers are gone";
}

TEST_F(Timers, RealClockTimersFireWithoutHelp)
{
    UseManualClock(false);
    struct Once : Window
    {
        std::atomic<int> n{0};
        void OnTimer(uintptr_t id) override
        {
            KillTimer(id);
            ++n;
            PostQuitMessage(0);
        }
    };
    Once w;
    ASSERT_TRUE(w.Create(nullptr, R(0, 0, 10, 10), kWsPopup));
    w.SetTimer(7, 20);
    RunMessageLoop();
    EXPECT_EQ(w.n, 1);
    w.Destroy();
    UseManualClock(true);
}
