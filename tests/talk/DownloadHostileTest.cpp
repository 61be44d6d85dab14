// Downloads against hostile HTTP peers: CDownLoadFile's progress stays in
// -1..100 and only climbs, a failure ends at -1 (never at 100), a failed
// status hands the callback nothing, a silent server is given up after the
// library's 10 s, and Stop ends a transfer at once, keeping the last
// percentage. The same peers are reached through the exports too, with the
// talk server announcing the peer as its file service.

#include "TalkServerProcess.h"
#include "TalkTestSupport.h"

#include "talk/CDownLoadFile.h"
#include "tests/platform/http/HttpPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

using namespace vel;
using namespace vel::test;
using namespace std::chrono_literals;
using Conn = HttpPeer::Conn;

namespace {

// Fills n bytes that vary with position, so a dropped, doubled or shifted piece shows up as a
// mismatch; byte 5, for example, is (5*97 + 5/5) & 0xFF = 486 & 255 = 230.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 97 + i / 5) & 0xFF);
    return s;
}

// Collects what a download hands its data callback; the mutex guards the fields because the
// callback runs on the transfer's thread while the test reads Bytes.
struct Sink
{
    static void GTK_CALL OnData(int32_t id, const uint8_t* d, int32_t n, void* user)
    {
        auto* self = static_cast<Sink*>(user);
        std::lock_guard l(self->lock);
        self->bytes.append(reinterpret_cast<const char*>(d), size_t(n));
        self->ids.push_back(id);
        // A zero or negative length is only recorded here, and the test checks the flag after the
        // transfer ends.
        if (n <= 0)
            self->badLength = true;
    }
    // Returns a copy taken under the lock, so the test thread can poll while bytes are still
    // arriving.
    std::string Bytes()
    {
        std::lock_guard l(lock);
        return bytes;
    }
    std::mutex lock;
    std::string bytes;
    std::vector<int32_t> ids;
    bool badLength = false;
};

// Samples progress every millisecond until the task finishes or the wait
// runs out; keeps what a host polling it would have seen.
struct Watch
{
    // Distinct progress values in the order they appeared; a repeat of the previous value is not
    // stored.
    std::vector<int32_t> seen;
    bool finished = false;
    // Real time from the first poll to the end of following.
    std::chrono::milliseconds took{0};
};

// Polls on the real steady clock, not the process clock, so wait is real time. Polls reading 0, 0,
// 17, 17, 100 give seen {0, 17, 100}; the read after the loop catches a value that changed after
// the last poll.
Watch Follow(CDownLoadFile& d, std::chrono::milliseconds wait)
{
    Watch w;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < wait) {
        int32_t p = d.Progress();
        if (w.seen.empty() || w.seen.back() != p)
            w.seen.push_back(p);
        if (d.Finished()) {
            w.finished = true;
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    int32_t p = d.Progress();
    if (w.seen.back() != p)
        w.seen.push_back(p);
    w.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return w;
}

// Each value must lie in -1..100 and not drop below the one before unless it is -1, and a -1 must
// be last: {0, 40, -1} passes, while {0, -1, 40} fails because -1 sits at index 1 of three.
void ExpectSaneProgress(const Watch& w)
{
    for (size_t i = 0; i < w.seen.size(); ++i) {
        EXPECT_GE(w.seen[i], -1);
        EXPECT_LE(w.seen[i], 100);
        if (i > 0 && w.seen[i] != -1) {
            EXPECT_GE(w.seen[i], w.seen[i - 1]) << "progress went backwards";
        }
        if (w.seen[i] == -1) {
            EXPECT_EQ(i + 1, w.seen.size()) << "progress moved on after a failure";
        }
    }
}

// 600000 bytes, built once; the length, redirect, truncation and silence cases all announce it or
// cut from it.
const std::string kBody = Pattern(600000);

// One peer behaviour and the outcome a download must reach against it.
struct Case
{
    const char* name;
    HttpPeer::Reply reply;
    int32_t progress; // at the end
    bool delivers;    // whether the callback may see bytes
    std::string body; // exact bytes when progress is 100
    // Real-time budget Follow is given to see the task finish.
    std::chrono::milliseconds within;
    // Bytes the peer sends before it falls silent for good: the case ends by
    // the stall limit, which the test steps on the manual clock.
    size_t silentAfter = kNeverSilent;
    // SIZE_MAX marks a case that ends without a stall, so it is followed in real time only.
    static constexpr size_t kNeverSilent = SIZE_MAX;
};

// Each reply lambda gets the connection and the raw request text; the length header is built once
// from kBody and copied into the lambdas that use it.
std::vector<Case> HostileCases()
{
    const std::string len = "Content-Length: " + std::to_string(kBody.size()) + "\r\n";
    return {
        {"200 with a length, sent in pieces",
         [len](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("200 OK", len, ""));
             // Six pieces of 100000 bytes with Hold(30) after each, so the body reaches the client
             // across several sends.
             for (size_t off = 0; off < kBody.size(); off += 100000) {
                 c.Send(kBody.substr(off, 100000));
                 c.Hold(30);
             }
         },
         100, true, kBody, 5s},
        {"chunked",
         [](Conn& c, const std::string&) {
             // Chunks of 5 and 6 bytes, "hello" and " world", then the zero chunk: the callback
             // must get the 11 bytes "hello world" with no chunk framing.
             c.Send(HttpPeer::Response("200 OK", "Transfer-Encoding: chunked\r\n",
                                       "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
         },
         100, true, "hello world", 5s},
        {"close-delimited",
         [](Conn& c, const std::string&) { c.Send(HttpPeer::Response("200 OK", "", kBody)); }, 100, true,
         kBody, 5s},
        {"404",
         [](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("404 Not Found", "Content-Length: 3\r\n", "no!"));
         },
         -1, false, "", 5s},
        {"500",
         [](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("500 Oops", "Content-Length: 3\r\n", "no!"));
         },
         -1, false, "", 5s},
        {"redirect without a location",
         [](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("302 Found", "Content-Length: 4\r\n", "here"));
         },
         -1, false, "", 5s},
        {"redirect to the file",
         [len](Conn& c, const std::string& r) {
             // The first request gets a 301 to /moved; the follow-up, whose path contains moved,
             // gets the whole body, so reaching 100 needs the Location to be followed.
             if (r.find("moved") == std::string::npos)
                 c.Send(HttpPeer::Response("301 Moved", "Location: /moved\r\nContent-Length: 0\r\n", ""));
             else
                 c.Send(HttpPeer::Response("200 OK", len, kBody));
         },
         100, true, kBody, 5s},
        {"truncated body",
         [len](Conn& c, const std::string&) {
             // 250000 of the 600000 announced bytes: the download must end at -1, and what reached
             // the callback must be a leading part of kBody.
             c.Send(HttpPeer::Response("200 OK", len, kBody.substr(0, 250000)));
         },
         -1, true, "", 5s},
        {"garbage", [](Conn& c, const std::string&) { c.Send("SSH-2.0-hello\r\n\r\n\x00\x01\x02"); }, -1,
         false, "", 5s},
        {"1 MiB of headers",
         [](Conn& c, const std::string&) {
             std::string head = "HTTP/1.1 200 OK\r\n";
             // Each Set-Cookie line is 216 bytes, added until the head reaches 1 << 20 = 1048576
             // bytes; the case expects -1 with nothing delivered.
             while (head.size() < (1 << 20))
                 head += "Set-Cookie: a=" + std::string(200, 'a') + "\r\n";
             c.Send(head + "Content-Length: 2\r\n\r\nhi");
         },
         -1, false, "", 5s},
        {"a body far larger than announced",
         [](Conn& c, const std::string&) {
             // 600000 bytes after Content-Length 1000: only the first 1000 may reach the callback,
             // and progress still ends at 100.
             c.Send(HttpPeer::Response("200 OK", "Content-Length: 1000\r\n", kBody));
         },
         100, true, kBody.substr(0, 1000), 5s},
        {"a length far larger than the body",
         [](Conn& c, const std::string&) {
             // The 600000 bytes fall far short of this announced length, so bytes may be delivered
             // but progress must end at -1.
             c.Send(HttpPeer::Response("200 OK", "Content-Length: 9000000000000000000\r\n", kBody));
         },
         -1, true, "", 5s},
        {"closes at once", [](Conn&, const std::string&) {}, -1, false, "", 5s},
        // The library's own stall limit, 10 s: given up after it, not before
        // and not much later.
        {"accepts and never answers", [](Conn& c, const std::string&) { c.Hold(); }, -1, false, "", 13s, 0},
        {"falls silent half-way",
         [len](Conn& c, const std::string&) {
             // 300000 bytes, half of kBody, then Hold without an argument keeps the connection
             // open while sending nothing; silentAfter holds the same count.
             c.Send(HttpPeer::Response("200 OK", len, kBody.substr(0, 300000)));
             c.Hold();
         },
         -1, true, "", 13s, 300000},
    };
}

} // namespace

// Each case gets its own peer, sink and task with id 7, so a stray id or bytes left from an
// earlier case show up as failures.
TEST(DownloadHostile, ProgressStaysInRangeAndFailuresEndAtMinusOne)
{
    // One manual process clock for the whole loop: the stall cases advance it by hand, the others
    // finish without it being stepped.
    ScopedManualClock clock;
    for (const Case& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        HttpPeer peer(c.reply);
        Sink sink;
        CDownLoadFile d;
        ASSERT_EQ(d.Start(7, peer.Url("/service/download_file.php?type=1&filename=x"), &Sink::OnData, &sink),
                  0);
        Watch w;
        if (c.silentAfter != Case::kNeverSilent) {
            // The library's own stall limit, 10 s on the process clock:
            // still running 1 ms before it, given up at it.
            auto settled = [&] { return !peer.Requests().empty() && sink.Bytes().size() == c.silentAfter; };
            // Up to about 5 s of real time for the peer to log the request and the sink to hold
            // exactly silentAfter bytes; with silentAfter 0 this waits only for the request.
            for (int i = 0; i < 5000 && !settled(); ++i)
                std::this_thread::sleep_for(1ms);
            ASSERT_TRUE(settled()) << sink.Bytes().size() << " bytes";
            // 9999 ms on the process clock, 1 ms short of the stall limit.
            clock->Advance(9999);
            std::this_thread::sleep_for(150ms); // three polls of the transfer loop
            EXPECT_FALSE(d.Finished()) << "gave up before the 10 s stall limit";
            // The last millisecond makes the silence exactly 10 s; Follow then gives the task up
            // to 5 s of real time to give up.
            clock->Advance(1);
            w = Follow(d, 5s);
        } else {
            w = Follow(d, c.within);
        }
        EXPECT_TRUE(w.finished) << "still running after " << c.within.count() << " ms";
        ExpectSaneProgress(w);
        EXPECT_EQ(d.Progress(), c.progress);
        std::string got = sink.Bytes();
        // Exact bytes are compared only on success: for the chunked case got must equal "hello
        // world", not merely start with it.
        if (c.progress == 100) {
            EXPECT_EQ(got, c.body);
        }
        // A failed status must deliver nothing; a failure after a good start may deliver, but only
        // a prefix of kBody, such as the first got.size() of the 250000 bytes the truncated case
        // sent.
        if (!c.delivers) {
            EXPECT_TRUE(got.empty()) << got.size() << " bytes of a failed response reached the callback";
        } else if (c.progress == -1) {
            EXPECT_EQ(got, kBody.substr(0, got.size()));
        }
        // No callback may carry a zero or negative length, and each must carry the id given to
        // Start.
        EXPECT_FALSE(sink.badLength);
        for (int32_t id : sink.ids)
            EXPECT_EQ(id, 7);
        // Stop on a task that has already finished, once per case.
        d.Stop();
    }
}

TEST(DownloadHostile, StopEndsAStuckTransferAtOnceAndKeepsTheLastPercentage)
{
    // 10 MB announced, 3 MB sent, then nothing: progress reaches 30 and
    // would stay there until the stall limit.
    HttpPeer peer([](Conn& c, const std::string&) {
        c.Send(HttpPeer::Response("200 OK", "Content-Length: 10000000\r\n", Pattern(3000000)));
        c.Hold();
    });
    Sink sink;
    CDownLoadFile d;
    ASSERT_EQ(d.Start(1, peer.Url(), &Sink::OnData, &sink), 0);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls every 5 ms for up to 5 s of real time until progress reaches 30.
    while (d.Progress() < 30 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(d.Progress(), 30);
    auto start = std::chrono::steady_clock::now();
    d.Stop();
    // Stop must return within a second although the peer still holds the connection open.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(d.Finished());
    EXPECT_EQ(d.Progress(), 30) << "a stopped download keeps its last percentage";
    // Exactly the 3000000 bytes sent reached the callback, and the count does not grow in the 100
    // ms after Stop.
    size_t after = sink.Bytes().size();
    EXPECT_EQ(after, 3000000u);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.Bytes().size(), after);
    d.Stop(); // twice is harmless
}

TEST(DownloadHostile, TheExportsReportTheSameThroughTheRegistry)
{
    // A peer that serves by file name: ok, missing, and a silent one.
    HttpPeer peer([](Conn& c, const std::string& r) {
        if (r.find("filename=ok") != std::string::npos)
            c.Send(HttpPeer::Response("200 OK", "Content-Length: 5\r\n", "bytes"));
        else if (r.find("filename=missing") != std::string::npos)
            c.Send(HttpPeer::Response("404 Not Found", "Content-Length: 3\r\n", "no!"));
        else
            c.Hold();
    });
    TalkServerProcess::Options o;
    // --file-port takes the peer's port, so the session's downloads go to this peer.
    o.extraArgs = {"--file-port", std::to_string(peer.Port())};
    TalkServerProcess server(o);
    GTK_CLIENT_Init();
    GTK_CONNECT_PARAM p = ConnectParams(server.Port(), "alice", "pw-a");
    void* h = GTK_CLIENT_Connect(&p);
    ASSERT_NE(h, nullptr);

    // Polls a transfer every 5 ms for up to 5 s of real time and returns the last position read:
    // 100 or -1 once it ended, otherwise wherever it stood at the deadline.
    auto waitEnd = [](int32_t id) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        int32_t pos = GTK_CLIENT_GetDownloadPos(id);
        while (pos != 100 && pos != -1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            pos = GTK_CLIENT_GetDownloadPos(id);
        }
        return pos;
    };
    Sink ok, missing, silent;
    // One after another: the peer serves one connection at a time, and the
    // silent one would hold it.
    int32_t a = GTK_CLIENT_StartDownloadFile(h, 1, "ok", &Sink::OnData, &ok);
    // The test takes a positive id as a started transfer.
    ASSERT_GT(a, 0);
    EXPECT_EQ(waitEnd(a), 100);
    EXPECT_EQ(ok.Bytes(), "bytes");
    int32_t b = GTK_CLIENT_StartDownloadFile(h, 1, "missing", &Sink::OnData, &missing);
    ASSERT_GT(b, 0);
    EXPECT_EQ(waitEnd(b), -1);
    EXPECT_TRUE(missing.Bytes().empty());
    // A voice download with type 3 and position 50; the peer answers it with Hold, so it stays at
    // 0 percent.
    int32_t c = GTK_CLIENT_StartDownloadVoice(h, 3, "silent", 50, &Sink::OnData, &silent);
    ASSERT_GT(c, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(GTK_CLIENT_GetDownloadPos(c), 0);
    auto start = std::chrono::steady_clock::now();
    // Stopping ends the held transfer within a second; afterwards the id is unknown, so
    // GetDownloadPos returns -1 and leaves GTK_ERR_UNKNOWN_TRANSFER as the last error.
    EXPECT_EQ(GTK_CLIENT_StopDownload(c), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(GTK_CLIENT_GetDownloadPos(c), -1);
    EXPECT_EQ(GTK_CLIENT_GetLastError(), GTK_ERR_UNKNOWN_TRANSFER);
    // Stopping transfers that already ended, at 100 and at -1, still returns 0.
    EXPECT_EQ(GTK_CLIENT_StopDownload(a), 0);
    EXPECT_EQ(GTK_CLIENT_StopDownload(b), 0);
    auto requests = peer.Requests();
    // One request per download, three in all.
    ASSERT_EQ(requests.size(), 3u);
    bool sawVoice = false;
    for (auto& r : requests)
        sawVoice |= r.rfind("GET /service/download_voice.php?type=3&pos=50&filename=silent HTTP/1.1", 0) == 0;
    EXPECT_TRUE(sawVoice);
    GTK_CLIENT_DisConnect(h);
    GTK_CLIENT_Release();
}

namespace {

// Counters are atomic because the callback runs on the transfer's thread while the test thread
// polls them; stopResult starts at 1 so the test can tell the callback has not yet stored
// StopDownload's result.
struct StopFromCallback
{
    static void GTK_CALL OnData(int32_t id, const uint8_t*, int32_t n, void* user)
    {
        auto* self = static_cast<StopFromCallback*>(user);
        self->bytes += size_t(n);
        ++self->calls;
        // The second block triggers the stop, from inside the callback on the transfer's thread.
        if (self->calls == 2)
            self->stopResult = GTK_CLIENT_StopDownload(id);
    }
    std::atomic<int> calls{0};
    std::atomic<size_t> bytes{0};
    std::atomic<int32_t> stopResult{1};
};

} // namespace

TEST(DownloadHostile, AHostMayStopADownloadFromItsOwnDataCallback)
{
    // A host that has what it wanted stops the download from inside the
    // callback, on the worker thread: this used to join the thread from
    // itself and bring the process down.
    HttpPeer peer([](Conn& c, const std::string&) {
        c.Send(HttpPeer::Response("200 OK", "Content-Length: 5000000\r\n", ""));
        // Up to 50 pieces of 100000 bytes, 5000000 in all to match the announced length, ending
        // early once Send reports failure.
        for (int i = 0; i < 50 && c.Send(Pattern(100000)); ++i)
            c.Hold(5);
    });
    TalkServerProcess::Options o;
    o.extraArgs = {"--file-port", std::to_string(peer.Port())};
    TalkServerProcess server(o);
    GTK_CLIENT_Init();
    GTK_CONNECT_PARAM p = ConnectParams(server.Port(), "alice", "pw-a");
    void* h = GTK_CLIENT_Connect(&p);
    ASSERT_NE(h, nullptr);
    StopFromCallback sink;
    int32_t id = GTK_CLIENT_StartDownloadFile(h, 1, "big", &StopFromCallback::OnData, &sink);
    ASSERT_GT(id, 0);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Waits up to 5 s of real time for the callback to store the result of its own StopDownload.
    while (sink.stopResult == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(sink.stopResult.load(), 0);
    std::this_thread::sleep_for(300ms);
    // 300 ms after the stop the count is still 2, and the id is no longer known.
    EXPECT_EQ(sink.calls.load(), 2) << "no block after the stop";
    EXPECT_EQ(GTK_CLIENT_GetDownloadPos(id), -1) << "the task is gone from the registry";
    GTK_CLIENT_DisConnect(h);
    GTK_CLIENT_Release();
}
