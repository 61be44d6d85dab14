// The UDP transport: request/reply matching, time-outs, the handler pool,
// the 1,999-record queue with drop-oldest, and a restartable life cycle.

#include "UdpPeer.h"

#include "platform/base/Clock.h"
#include "talk/CUDPClient.h"
#include "talk/StatusTable.h"
#include "talk/TalkLog.h"
#include "talk/TalkMessage.h"
#include "talk/TalkTags.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vel;
using namespace vel::test;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Records every datagram the client hands to its message handler, together with the sender's port.
// The handler may run on pool threads, so access goes through the lock, and this object must
// outlive the client that holds the handler.
struct Received
{
    std::mutex lock;
    std::condition_variable cond;
    std::vector<std::vector<uint8_t>> datagrams;
    std::vector<uint16_t> ports;

    CUDPClient::MessageHandler Handler()
    {
        // The handler checks the sender address and wakes WaitCount after each datagram.
        return [this](const uint8_t* d, size_t n, const char* ip, uint16_t port) {
            std::lock_guard l(lock);
            EXPECT_STREQ(ip, "127.0.0.1");
            datagrams.emplace_back(d, d + n);
            ports.push_back(port);
            cond.notify_all();
        };
    }
    // Returns true once at least n datagrams have arrived, false on timeout.
    bool WaitCount(size_t n, milliseconds timeout)
    {
        std::unique_lock l(lock);
        return cond.wait_for(l, timeout, [&] { return datagrams.size() >= n; });
    }
    size_t Count()
    {
        std::lock_guard l(lock);
        return datagrams.size();
    }
};

// Packs a heartbeat request with the given sequence number. By default it carries a single user-id
// item.
std::vector<uint8_t> Request(uint32_t seq, const TLVItems& items = {{tag::UserId, TLVValue::Str("u")}})
{
    std::vector<uint8_t> out;
    PackRequest(cmd::Heartbeat, seq, items, out);
    return out;
}

// Builds the matching reply: the same command with the reply flag set, OK status, the same
// sequence number and the given items.
std::vector<uint8_t> ReplyTo(uint32_t seq, const TLVItems& items = {})
{
    std::vector<uint8_t> out;
    PackReply(cmd::Heartbeat | kReplyFlag, kStatusIdxOk, seq, items, out);
    return out;
}

// Counts log lines that contain a text while alive.
struct LogCounter
{
    // The hook sees every log line. The count is atomic because the lines come from client
    // threads.
    explicit LogCounter(std::string text) : needle(std::move(text))
    {
        SetTalkLogHook([this](const std::string& line) {
            if (line.find(needle) != std::string::npos)
                count++;
        });
    }
    // Clearing the hook on destruction keeps it from touching a destroyed counter.
    ~LogCounter() { SetTalkLogHook({}); }
    std::string needle;
    std::atomic<int> count{0};
};

} // namespace

TEST(UdpClient, AReplyReachesItsWaiterAndNeverTheHandler)
{
    Received got;
    CUDPClient udp;
    ASSERT_EQ(udp.Start(got.Handler()), 0u);
    UdpPeer server;
    std::thread peer([&] {
        uint16_t from = 0;
        auto req = server.Receive(3000, &from);
        // An ASSERT in the peer thread only leaves this lambda; the main thread then fails through
        // the wait's result.
        ASSERT_GE(req.size(), kMsgHeaderSize);
        MsgHeader h;
        ASSERT_TRUE(ParseMsgHeader(req.data(), req.size(), h));
        // A reply with a sequence nobody waits for arrives first. The waiter must ignore it and
        // keep waiting.
        server.SendTo(from, ReplyTo(h.sequence + 1)); // nobody waits for this one: dropped
        server.SendTo(from, ReplyTo(h.sequence, {{tag::HeartbeatPeriod, TLVValue::UI2(10)}}));
    });
    uint8_t reply[CUDPClient::kMaxDatagram];
    size_t len = sizeof reply;
    auto req = Request(4711);
    // len goes in as the buffer's capacity and comes back as the reply's length. The last
    // argument, 4, is the number of one-second waits.
    EXPECT_EQ(udp.SendMsgWaitReply("127.0.0.1", server.Port(), req.data(), req.size(), 4711, reply, len, 4),
              0);
    peer.join();
    auto expected = ReplyTo(4711, {{tag::HeartbeatPeriod, TLVValue::UI2(10)}});
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + len), expected);
    // Gives the pool time to deliver anything that was wrongly handed on, so a zero count is
    // meaningful.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(got.Count(), 0u) << "replies, matched or not, are not handed to the message handler";
    // Only the matched reply counts; the unmatched one is neither counted nor queued.
    EXPECT_EQ(udp.GetStats().replies, 1u);
    EXPECT_EQ(udp.GetStats().queued, 0u);
}

// A request waiting for its reply on a thread of its own, timed by the
// manual process clock.
struct PendingRequest
{
    // 99 marks a request that has not returned yet. length is the reply buffer's capacity on entry
    // and the reply's length afterwards.
    int result = 99;
    size_t length = 64;
    uint8_t reply[64];
    std::thread thread;
    std::atomic<bool> done{false};

    void Start(CUDPClient& udp, uint16_t port, uint32_t seq, int waits)
    {
        // The client is captured by reference, so it must outlive the thread, which Join ends.
        thread = std::thread([this, &udp, port, seq, waits] {
            auto req = Request(seq);
            result =
                udp.SendMsgWaitReply("127.0.0.1", port, req.data(), req.size(), seq, reply, length, waits);
            done = true;
        });
    }
    int Join()
    {
        thread.join();
        return result;
    }
};

TEST(UdpClient, ReplyWaitsEndExactlyAfterTheirWholeSeconds)
{
    // Each run starts a fresh manual clock at 5000 ms. With waits=2 the request ends at 7000 ms.
    for (int waits : {1, 2, 4}) {
        ScopedManualClock clock(5000);
        CUDPClient udp;
        Received got;
        ASSERT_EQ(udp.Start(got.Handler()), 0u);
        UdpPeer nobody; // bound, never answers
        LogCounter timeouts("wait for response 0x");
        PendingRequest r;
        r.Start(udp, nobody.Port(), 77, waits);
        for (int i = 0; i < waits; ++i) {
            // Each wait is checked at 999 ms, when it must still be pending with i time-out lines
            // logged. The wait ends with the 1000th millisecond.
            ASSERT_TRUE(clock->AwaitWaiter("talk reply")) << clock->DescribeWaiters();
            clock->Advance(999);
            ASSERT_TRUE(clock->AwaitWaiter("talk reply")) << "1 ms before wait " << i << " ends";
            EXPECT_FALSE(r.done.load());
            EXPECT_EQ(timeouts.count.load(), i);
            clock->Advance(1);
        }
        EXPECT_EQ(r.Join(), -1) << waits << " waits";
        EXPECT_EQ(clock->NowMs(), 5000u + 1000u * waits);
        EXPECT_EQ(timeouts.count.load(), waits) << "one line per wait that ran out";
    }
}

TEST(UdpClient, AReplyThatMissesTheFirstWaitIsTakenInTheNext)
{
    ScopedManualClock clock(5000);
    CUDPClient udp;
    Received got;
    ASSERT_EQ(udp.Start(got.Handler()), 0u);
    UdpPeer server;
    LogCounter timeouts("wait for response 0x");
    PendingRequest r;
    r.Start(udp, server.Port(), 9, 3);
    uint16_t from = 0;
    // Receiving the request proves it was sent before any time is advanced.
    ASSERT_FALSE(server.Receive(3000, &from).empty());
    ASSERT_TRUE(clock->AwaitWaiter("talk reply"));
    clock->Advance(1000); // the first wait runs out
    ASSERT_TRUE(clock->AwaitWaiter("talk reply")) << "the second wait began";
    // The reply arrives during the second of three waits.
    server.SendTo(from, ReplyTo(9));
    EXPECT_EQ(r.Join(), 0);
    // A reply with no items is just the header, so its length equals the header size.
    EXPECT_EQ(r.length, kMsgHeaderSize);
    EXPECT_EQ(timeouts.count.load(), 1);
    EXPECT_EQ(clock->NowMs(), 6000u) << "taken without further time";
}

TEST(UdpClient, RepliesTooLargeForTheBufferAreDropped)
{
    ScopedManualClock clock(5000);
    CUDPClient udp;
    Received got;
    ASSERT_EQ(udp.Start(got.Handler()), 0u);
    UdpPeer server;
    PendingRequest r;
    r.length = 32; // smaller than the reply below
    r.Start(udp, server.Port(), 5, 1);
    uint16_t from = 0;
    ASSERT_FALSE(server.Receive(3000, &from).empty());
    // A 40-character user id makes the reply longer than the 32-byte buffer.
    server.SendTo(from, ReplyTo(5, {{tag::UserId, TLVValue::Str(std::string(40, 'x'))}}));
    // Polls the received counter on the real clock, since the manual clock does not move here.
    for (int i = 0; i < 5000 && udp.GetStats().received == 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(udp.GetStats().received, 1u);
    // The oversized reply was received but neither ended the wait nor counted as a reply. The
    // single wait then runs out and returns -1.
    EXPECT_FALSE(r.done.load()) << "the reply did not end the wait";
    ASSERT_TRUE(clock->AwaitWaiter("talk reply"));
    clock->Advance(1000);
    EXPECT_EQ(r.Join(), -1);
    EXPECT_EQ(udp.GetStats().replies, 0u);
}

TEST(UdpClient, AWakeWithoutAReplyEndsTheWait)
{
    ScopedManualClock clock(5000);
    CUDPClient udp;
    Received got;
    ASSERT_EQ(udp.Start(got.Handler()), 0u);
    UdpPeer nobody;
    PendingRequest r;
    // 20 waits would last until 25000 ms; advancing 1500 ms puts the clock half-way through the
    // second wait.
    r.Start(udp, nobody.Port(), 31, 20);
    ASSERT_TRUE(clock->AwaitWaiter("talk reply"));
    clock->Advance(1500); // into the second of its 20 waits
    ASSERT_TRUE(clock->AwaitWaiter("talk reply"));
    // A wake ends the wait with -2 at once. A second wake for the same sequence then finds no
    // waiter.
    EXPECT_TRUE(udp.WakeWaiter(31));
    EXPECT_EQ(r.Join(), -2);
    EXPECT_EQ(clock->NowMs(), 6500u) << "ended by the wake, not by time";
    EXPECT_FALSE(udp.WakeWaiter(31)) << "the waiter is gone";
}

TEST(UdpClient, RequestsAndVoiceReachTheHandlerUnchanged)
{
    Received got;
    CUDPClient udp;
    ASSERT_EQ(udp.Start(got.Handler()), 0u);
    UdpPeer server;
    std::vector<std::vector<uint8_t>> sent = {
        {0x41, 0x00, 0x00, 0x05, 0x01, 0x06, 0xDE, 0xAD}, // group voice head, not parsed here
        {0x41, 0x01, 0x03, 0xBE, 0xEF},
        Request(12),
        {0x00},
    };
    // Sent to the client's own port, as a server's unsolicited datagrams would be.
    for (auto& d : sent)
        ASSERT_TRUE(server.SendTo(udp.Port(), d));
    // Malformed control messages are not handed on.
    ASSERT_TRUE(server.SendTo(udp.Port(), std::vector<uint8_t>{0xA5, 0xB5, 1, 1}));
    // Waiting for the expected count and then pausing lets a wrongly delivered malformed datagram
    // show up as a fifth entry.
    ASSERT_TRUE(got.WaitCount(sent.size(), 3s));
    std::this_thread::sleep_for(100ms);
    std::lock_guard l(got.lock);
    ASSERT_EQ(got.datagrams.size(), sent.size());
    // The handler pool may deliver in any order, so both lists are sorted before comparing.
    std::sort(got.datagrams.begin(), got.datagrams.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(got.datagrams, sent);
    for (uint16_t p : got.ports)
        EXPECT_EQ(p, server.Port());
}

TEST(UdpClient, LifeCycle)
{
    {
        // A client that never started has no threads to join and reports the default port.
        CUDPClient idle;
        auto start = steady_clock::now();
        idle.Stop();
        EXPECT_LT(steady_clock::now() - start, 50ms) << "stopping an endpoint that never ran returns at once";
        EXPECT_EQ(idle.Port(), CUDPClient::kDefaultPort);
    }
    Received got;
    CUDPClient udp;
    uint16_t port = 0;
    // Create refuses an empty handler and refuses a second socket. The first successful call
    // writes the bound port back.
    EXPECT_FALSE(udp.Create(port, nullptr)) << "no handler";
    ASSERT_TRUE(udp.Create(port, got.Handler()));
    EXPECT_NE(port, 0);
    EXPECT_EQ(udp.Port(), port);
    uint16_t again = 0;
    EXPECT_FALSE(udp.Create(again, got.Handler())) << "a socket exists already";
    udp.Stop();

    UdpPeer peer;
    // Three Start/Stop rounds on the same object show it can restart after Stop. Each round
    // delivers one datagram.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(udp.Start(got.Handler()), 0u);
        ASSERT_TRUE(udp.IsRunning());
        size_t before = got.Count();
        peer.SendTo(udp.Port(), std::vector<uint8_t>{0x41, 0x00, uint8_t(round)});
        EXPECT_TRUE(got.WaitCount(before + 1, 3s)) << round;
        auto start = steady_clock::now();
        udp.Stop();
        EXPECT_LT(steady_clock::now() - start, 500ms) << "stop does not wait for the 2 s poll";
        EXPECT_FALSE(udp.IsRunning());
    }
    // After the last Stop there is no socket, so sending fails with -1.
    EXPECT_EQ(udp.SendTo("127.0.0.1", peer.Port(), (const uint8_t*)"x", 1), -1) << "closed";
}

TEST(UdpClient, AFullQueueDropsTheOldestAndStaysBounded)
{
    std::mutex gate;
    std::condition_variable gateCond;
    bool open = false;
    std::atomic<uint64_t> handled{0};
    std::mutex seenLock;
    std::vector<uint32_t> seen; // numbers of the datagrams handled

    CUDPClient udp;
    // Every handler blocks on the gate until the test opens it. The pool's threads therefore stay
    // busy, and later datagrams can only be queued or dropped.
    ASSERT_EQ(udp.Start([&](const uint8_t* d, size_t n, const char*, uint16_t) {
        {
            std::unique_lock l(gate);
            gateCond.wait(l, [&] { return open; });
        }
        // The datagram number sits in bytes 2 to 5, most significant byte first.
        if (n >= 6) {
            std::lock_guard l(seenLock);
            seen.push_back(uint32_t(d[2]) << 24 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 8 | d[5]);
        }
        handled++;
    }),
              0u);
    UdpPeer peer;
    const uint32_t total = 5000;
    auto send = [&](uint32_t i) {
        // Each datagram is 64 bytes: two fixed leading bytes, the number in big-endian order, then
        // zeros.
        uint8_t d[64] = {0x41, 0x00, uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
        ASSERT_TRUE(peer.SendTo(udp.Port(), d, sizeof d));
    };
    // First occupy every handler the pool may start (it grows while its
    // handlers are stuck), so that what follows can only queue or drop.
    const uint32_t limit = CUDPClient::kDefaultHandlerLimit;
    uint32_t i = 0;
    for (; i < limit; ++i)
        send(i);
    // Waits up to 5 s for every handler to be busy.
    for (int w = 0; w < 1000 && udp.GetStats().busy < limit; ++w)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(udp.GetStats().busy, limit);
    while (i < total) {
        // In bursts, each taken from the socket before the next, so that the
        // socket's own buffer never overflows and every loss is the queue's.
        for (uint32_t end = std::min(total, i + 100); i < end; ++i)
            send(i);
        // Waits until the client has read this burst before sending the next.
        for (int w = 0; w < 500 && udp.GetStats().received < i; ++w)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(udp.GetStats().received, i);
    }
    CUDPClient::Stats s = udp.GetStats();
    // With the queue full and every handler busy, each further datagram pushes out the oldest
    // queued one. So the dropped count is the total minus the queue size minus the datagrams held
    // by handlers.
    EXPECT_EQ(s.queued, CUDPClient::kMaxQueued);
    EXPECT_EQ(s.handlers, limit);
    EXPECT_EQ(s.busy, limit);
    EXPECT_EQ(s.dropped, total - CUDPClient::kMaxQueued - limit);
    EXPECT_EQ(s.handled, 0u);
    // Memory is bounded: the queue, one record per handler, one read batch,
    // and the slots kept for reuse.
    EXPECT_LE(s.slots,
              CUDPClient::kMaxQueued + limit + CUDPClient::kReadsPerWake + CUDPClient::kKeptFreeSlots);

    {
        std::lock_guard l(gate);
        open = true;
    }
    gateCond.notify_all();
    // Opening the gate lets the blocked handlers finish and the queue drain, so the handled count
    // must reach the queue size plus the busy count. The extra sleep catches any datagram handled
    // beyond that.
    uint64_t expectHandled = CUDPClient::kMaxQueued + s.busy;
    for (int w = 0; w < 1000 && handled.load() < expectHandled; ++w)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(handled.load(), expectHandled);
    s = udp.GetStats();
    EXPECT_EQ(s.queued, 0u);
    EXPECT_EQ(s.handled, expectHandled);
    // The newest 1,999 survived: everything from total - 1999 on was handled.
    std::lock_guard l(seenLock);
    std::sort(seen.begin(), seen.end());
    // With a total of 5000 and a 1999-record queue, the datagrams numbered 3001 to 4999 are
    // exactly 1999, and every one of them must have been handled.
    size_t newest = std::count_if(seen.begin(), seen.end(), [&](uint32_t v) { return v >= total - 1999; });
    EXPECT_EQ(newest, 1999u);
    udp.Stop();
}

TEST(UdpClient, RepliesArriveWhileEveryHandlerIsBlocked)
{
    std::mutex gate;
    std::condition_variable gateCond;
    bool open = false;
    CUDPClient udp;
    // Two handlers are enough to block the pool; the ten datagrams below keep both stuck.
    udp.SetHandlerLimit(2);
    ASSERT_EQ(udp.Start([&](const uint8_t*, size_t, const char*, uint16_t) {
        std::unique_lock l(gate);
        gateCond.wait(l, [&] { return open; });
    }),
              0u);
    UdpPeer server;
    for (int i = 0; i < 10; ++i)
        server.SendTo(udp.Port(), std::vector<uint8_t>{0x41, 0x00, 1, 2});
    for (int w = 0; w < 200 && udp.GetStats().busy < 2; ++w)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(udp.GetStats().busy, 2u);
    std::thread peer([&] {
        uint16_t from = 0;
        server.Receive(3000, &from);
        server.SendTo(from, ReplyTo(3));
    });
    uint8_t reply[64];
    size_t len = sizeof reply;
    auto req = Request(3);
    // The reply arrives while no handler is free, so a reply has to reach its waiter without going
    // through the pool.
    EXPECT_EQ(udp.SendMsgWaitReply("127.0.0.1", server.Port(), req.data(), req.size(), 3, reply, len, 2), 0);
    peer.join();
    {
        std::lock_guard l(gate);
        // Opening the gate before Stop lets the blocked handlers return, so Stop can end them.
        open = true;
    }
    gateCond.notify_all();
    udp.Stop();
}

// On the real clock one waiter at a time receives on the socket itself
// instead of sleeping until the receive thread hands it its reply. Meanwhile
// it must serve everyone: other waiters' replies, requests and voice for the
// handler; and a hang-up or Stop must still end its receive at once.
TEST(UdpClient, AWaiterReceivingItselfServesEveryoneElse)
{
    Received got;
    CUDPClient udp;
    ASSERT_EQ(udp.Start(got.Handler()), 0u);
    UdpPeer server;
    PendingRequest first, second;
    // The first request is sent and its receipt confirmed before the second starts. This makes the
    // first waiter the one receiving on the socket.
    first.Start(udp, server.Port(), 100, 4);
    uint16_t from = 0;
    ASSERT_FALSE(server.Receive(3000, &from).empty());
    second.Start(udp, server.Port(), 200, 4);
    ASSERT_FALSE(server.Receive(3000).empty());
    // The first waiter is the one receiving: what arrives now reaches it.
    ASSERT_TRUE(server.SendTo(from, std::vector<uint8_t>{0x41, 0x00, 0x00, 0x07}));
    ASSERT_TRUE(server.SendTo(from, Request(55)));
    ASSERT_TRUE(server.SendTo(from, ReplyTo(200)));
    EXPECT_EQ(second.Join(), 0) << "a reply for another waiter is handed on";
    EXPECT_TRUE(got.WaitCount(2, 3s)) << "requests and voice reach the handler";
    EXPECT_FALSE(first.done.load());
    ASSERT_TRUE(server.SendTo(from, ReplyTo(100)));
    EXPECT_EQ(first.Join(), 0);
    // Both replies were matched, and at least the three datagrams sent above were read by the
    // first waiter rather than by the receive thread.
    EXPECT_EQ(udp.GetStats().replies, 2u);
    EXPECT_GE(udp.GetStats().byWaiter, 3u) << "the waiter itself received them";

    // A wake (a hang-up) ends its receive long before the wait's second.
    PendingRequest rung;
    // With 20 waits, only the wake can end this request within the 500 ms limit.
    rung.Start(udp, server.Port(), 300, 20);
    ASSERT_FALSE(server.Receive(3000).empty());
    auto start = steady_clock::now();
    EXPECT_TRUE(udp.WakeWaiter(300));
    EXPECT_EQ(rung.Join(), -2);
    EXPECT_LT(steady_clock::now() - start, 500ms);

    // So does Stop; the waiter then ends as any other waiter does.
    PendingRequest stopped;
    stopped.Start(udp, server.Port(), 400, 1);
    ASSERT_FALSE(server.Receive(3000).empty());
    start = steady_clock::now();
    udp.Stop();
    EXPECT_LT(steady_clock::now() - start, 500ms) << "stop does not wait for the reading waiter's second";
    // After Stop the waiter returns -1, the same result as a wait that ran out.
    EXPECT_EQ(stopped.Join(), -1);

    // Another run receives as before, through the receive thread again.
    ASSERT_EQ(udp.Start(got.Handler()), 0u);
    size_t before = got.Count();
    ASSERT_TRUE(server.SendTo(udp.Port(), std::vector<uint8_t>{0x41, 0x01, 0x03}));
    EXPECT_TRUE(got.WaitCount(before + 1, 3s));
    udp.Stop();
}
