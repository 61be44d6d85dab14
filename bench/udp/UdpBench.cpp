// Baselines in the same run: BM_BarePingPong (two blocking sockets, no
// framing) for BM_SendMsgWaitReply, and BM_BareReceive (one blocking
// recvfrom loop) for BM_ReceivePath. Compare items_per_second pairwise.
// BM_RoundTripsInterleaved alternates a bare round trip and a request/reply
// round trip in every iteration, so both see the same load of a shared
// machine, and reports the ratios of their means, medians and 99th
// percentiles itself.

#include "talk/CUDPClient.h"
#include "talk/TalkMessage.h"
#include "talk/TalkTags.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vel;

namespace {

int BoundSocket(uint16_t& port)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int buf = 1 << 22;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // bind chose the port, so getsockname is the only way to learn it.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Answers every datagram to its sender; as a talk server when `asReply`
// (command bit 15 set), else byte for byte.
class EchoPeer
{
public:
    // The socket and port are set before the thread starts, so Run and Port always see a ready
    // socket.
    explicit EchoPeer(bool asReply) : m_asReply(asReply)
    {
        m_socket = BoundSocket(m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~EchoPeer()
    {
        // Run wakes from poll at least every 100 ms, so the join waits about that long at most
        // once m_stop is set.
        m_stop = true;
        m_thread.join();
        close(m_socket);
    }
    uint16_t Port() const { return m_port; }

private:
    void Run()
    {
        uint8_t buf[8192];
        while (!m_stop) {
            pollfd p = {m_socket, POLLIN, 0};
            // A timeout or a poll error goes back to recheck m_stop.
            if (poll(&p, 1, 100) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(m_socket, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            // In reply mode only datagrams of 16 bytes or more are altered: byte 8 gets its top
            // bit set and bytes 10 and 11 become 0 and 200. Shorter datagrams are echoed
            // unchanged.
            if (m_asReply && n >= 16)
                buf[8] |= 0x80, buf[10] = 0, buf[11] = 200;
            // Answers the address recvfrom reported, so each sender gets its own datagram back.
            sendto(m_socket, buf, size_t(n), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    bool m_asReply;
    int m_socket;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The sequence number is packed into the request, so callers that match replies must pass the same
// value.
std::vector<uint8_t> HeartbeatRequest(uint32_t seq)
{
    std::vector<uint8_t> out;
    PackRequest(cmd::Heartbeat, seq, {{tag::UserId, TLVValue::Str("benchmark-user")}}, out);
    return out;
}

// Round-trip times of one run, reported as p50 and p99 in microseconds.
class Latencies
{
public:
    // Sorts in place, then takes index size * p / 100, capped at the last element: with 200
    // samples and p = 99 that is index 198, with one sample it is index 0. Returns 0 with no
    // samples.
    double Percentile(int p)
    {
        std::sort(m_us.begin(), m_us.end());
        return m_us.empty() ? 0 : m_us[std::min(m_us.size() - 1, m_us.size() * size_t(p) / 100)];
    }
    double Mean() const
    {
        double sum = 0;
        for (double v : m_us)
            sum += v;
        return m_us.empty() ? 0 : sum / double(m_us.size());
    }
    // Reserving 1 << 20 samples keeps push_back from reallocating inside the timed loop; Stop
    // drops samples once capacity is reached, so only the earliest iterations of a very long run
    // are recorded.
    Latencies() { m_us.reserve(1 << 20); }
    void Start() { m_start = std::chrono::steady_clock::now(); }
    void Stop()
    {
        if (m_us.size() < m_us.capacity())
            m_us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - m_start)
                    .count());
    }
    // p50 is the element at size / 2 after sorting; p99 uses the same capped index as Percentile.
    void Report(benchmark::State& state)
    {
        if (m_us.empty())
            return;
        std::sort(m_us.begin(), m_us.end());
        state.counters["p50_us"] = m_us[m_us.size() / 2];
        state.counters["p99_us"] = m_us[std::min(m_us.size() - 1, m_us.size() * 99 / 100)];
    }

private:
    std::vector<double> m_us;
    std::chrono::steady_clock::time_point m_start;
};

// Baseline for BM_SendMsgWaitReply: one heartbeat datagram to a byte-for-byte echo peer, then a
// blocking recv of the echo, timed per iteration.
void BM_BarePingPong(benchmark::State& state)
{
    EchoPeer peer(false);
    uint16_t port;
    int s = BoundSocket(port);
    sockaddr_in to = Loopback(peer.Port());
    auto msg = HeartbeatRequest(1);
    uint8_t buf[8192];
    Latencies lat;
    for (auto _ : state) {
        lat.Start();
        sendto(s, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        benchmark::DoNotOptimize(recv(s, buf, sizeof buf, 0));
        lat.Stop();
    }
    state.SetItemsProcessed(state.iterations());
    lat.Report(state);
    close(s);
}
// Real time, because the round trip is spent waiting on the kernel and the peer thread, not on
// this thread's CPU.
BENCHMARK(BM_BarePingPong)->UseRealTime();

void BM_SendMsgWaitReply(benchmark::State& state)
{
    EchoPeer peer(true);
    CUDPClient udp;
    // The handler given to Start ignores every datagram it is handed; only the replies returned by
    // SendMsgWaitReply are measured.
    udp.Start([](const uint8_t*, size_t, const char*, uint16_t) {});
    uint32_t seq = 1;
    uint8_t reply[CUDPClient::kMaxDatagram];
    int failures = 0;
    Latencies lat;
    for (auto _ : state) {
        // ++seq runs first, so the first request carries 2, and the same value is passed to
        // SendMsgWaitReply to match the reply.
        auto msg = HeartbeatRequest(++seq);
        // Reset to the full buffer size before each call, since the call receives it as the buffer
        // length.
        size_t len = sizeof reply;
        lat.Start();
        // Any non-zero result counts as one failure; the iteration is still timed.
        failures +=
            udp.SendMsgWaitReply("127.0.0.1", peer.Port(), msg.data(), msg.size(), seq, reply, len, 4) != 0;
        lat.Stop();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failures"] = failures;
    lat.Report(state);
    udp.Stop();
}
BENCHMARK(BM_SendMsgWaitReply)->UseRealTime();

void BM_RoundTripsInterleaved(benchmark::State& state)
{
    // Two peers, one echoing bytes and one answering in reply form, so both round trips run side
    // by side in each iteration.
    EchoPeer barePeer(false), talkPeer(true);
    uint16_t port;
    int s = BoundSocket(port);
    sockaddr_in to = Loopback(barePeer.Port());
    auto bareMsg = HeartbeatRequest(1);
    uint8_t buf[8192];
    CUDPClient udp;
    udp.Start([](const uint8_t*, size_t, const char*, uint16_t) {});
    uint32_t seq = 1;
    uint8_t reply[CUDPClient::kMaxDatagram];
    int failures = 0;
    Latencies bare, talk;
    for (auto _ : state) {
        bare.Start();
        sendto(s, bareMsg.data(), bareMsg.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        benchmark::DoNotOptimize(recv(s, buf, sizeof buf, 0));
        bare.Stop();
        // A fresh request with a new sequence number each time, as in BM_SendMsgWaitReply; the
        // bare message is reused because its echo needs no matching.
        auto msg = HeartbeatRequest(++seq);
        size_t len = sizeof reply;
        talk.Start();
        failures += udp.SendMsgWaitReply("127.0.0.1", talkPeer.Port(), msg.data(), msg.size(), seq, reply,
                                         len, 4) != 0;
        talk.Stop();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failures"] = failures;
    // Throughput ratio (mean round trip of the bare ping-pong over that of
    // request/reply) and latency ratios (request/reply over bare).
    state.counters["mean_ratio"] = bare.Mean() / talk.Mean();
    state.counters["p50_ratio"] = talk.Percentile(50) / bare.Percentile(50);
    state.counters["p99_ratio"] = talk.Percentile(99) / bare.Percentile(99);
    state.counters["bare_p50_us"] = bare.Percentile(50);
    state.counters["bare_p99_us"] = bare.Percentile(99);
    state.counters["talk_p50_us"] = talk.Percentile(50);
    state.counters["talk_p99_us"] = talk.Percentile(99);
    udp.Stop();
    close(s);
}
BENCHMARK(BM_RoundTripsInterleaved)->UseRealTime();

constexpr int kBurst = 1000; // below the queue limit of 1,999

// Sends `count` 64-byte datagrams from `s` to the loopback port; the first four bytes are fixed
// and the rest are zero.
void Blast(int s, uint16_t port, int count)
{
    sockaddr_in to = Loopback(port);
    uint8_t d[64] = {0x41, 0x00, 0x00, 0x05};
    for (int i = 0; i < count; ++i)
        sendto(s, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void BM_BareReceive(benchmark::State& state)
{
    uint16_t rport, sport;
    int r = BoundSocket(rport);
    int s = BoundSocket(sport);
    uint8_t buf[8192];
    for (auto _ : state) {
        // A fresh sender thread per iteration blasts kBurst datagrams while this thread does
        // kBurst blocking receives; the 4 MiB receive buffer lets the burst queue.
        std::thread sender([&] { Blast(s, rport, kBurst); });
        for (int i = 0; i < kBurst; ++i)
            recv(r, buf, sizeof buf, 0);
        sender.join();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    close(r);
    close(s);
}
BENCHMARK(BM_BareReceive)->UseRealTime();

void BM_ReceivePath(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable cond;
    uint64_t handled = 0;
    CUDPClient udp;
    // The handler runs for each datagram CUDPClient hands over and counts it under the lock shared
    // with the waiting loop.
    udp.Start([&](const uint8_t*, size_t, const char*, uint16_t) {
        std::lock_guard l(lock);
        // target grows by kBurst per iteration and handled by one per datagram, so the wait
        // predicate can only turn true at a multiple of kBurst; notifying there alone is enough.
        if (++handled % kBurst == 0)
            cond.notify_all();
    });
    uint16_t sport;
    int s = BoundSocket(sport);
    uint64_t target = 0;
    for (auto _ : state) {
        target += kBurst;
        std::thread sender([&] { Blast(s, udp.Port(), kBurst); });
        std::unique_lock l(lock);
        // Waits up to 5 s for the whole burst; on timeout the run is marked as an error and the
        // loop ends.
        if (!cond.wait_for(l, std::chrono::seconds(5), [&] { return handled >= target; })) {
            state.SkipWithError("datagrams were lost");
            // Released before the join so the handler can still take the lock while the sender
            // finishes.
            l.unlock();
            sender.join();
            break;
        }
        l.unlock();
        sender.join();
    }
    // Read before Stop; dropped and handlers are reported as counters next to the throughput.
    CUDPClient::Stats st = udp.GetStats();
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["dropped"] = double(st.dropped);
    state.counters["handlers"] = double(st.handlers);
    udp.Stop();
    close(s);
}
BENCHMARK(BM_ReceivePath)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
