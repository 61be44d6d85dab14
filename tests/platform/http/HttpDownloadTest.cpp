// The download client against a scripted HTTP peer on loopback: ordinary
// replies in their three framings, error statuses and redirects, and hostile
// peers (truncated, garbage, endless heads, silent, closing at once). Every
// case must end within its stated wait with a clear result; only a 2xx final
// response may hand bytes to the caller.

#include "HttpPeer.h"

#include "platform/http/HttpDownload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vel;
using namespace vel::test;
using namespace std::chrono_literals;
using Conn = HttpPeer::Conn;

namespace {

// Builds a binary test body: byte i is (i*131 + i/7) masked to 8 bits, so i=0 gives 0, i=1 gives
// 131 and i=7 gives 918&0xFF = 150. The i/7 term keeps the sequence from repeating every 256
// bytes, so a shifted, dropped or repeated piece shows up as a mismatch. It also includes zero
// bytes and bytes above 0x7F.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + i / 7) & 0xFF);
    return s;
}

// Frames body in HTTP chunked encoding: each chunk is a hex size line, up to `piece` bytes and
// CRLF, and a zero-size chunk ends it. For example, 10 bytes with piece 4 give chunks of 4, 4 and
// 2. An empty body yields only "0\r\n\r\n".
std::string Chunked(const std::string& body, size_t piece)
{
    std::string out;
    char size[32];
    for (size_t off = 0; off < body.size(); off += piece) {
        std::string part = body.substr(off, piece);
        // Lowercase hex without leading zeros: a 7777-byte piece is announced as "1e61". kBody's
        // 100000 bytes become 12 full pieces and a last one of 6676.
        snprintf(size, sizeof size, "%zx\r\n", part.size());
        // The char array decays to a pointer, and adding a std::string to it yields a std::string,
        // so the three parts concatenate.
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Everything one Get exposed to its callbacks. announced keeps its -2 unless the header callback
// runs, blocks holds each delivered block's size for the block-size checks, and took is the wall
// time of the whole Get.
struct Outcome
{
    http::DownloadResult result;
    std::string body;
    int headerCalls = 0;
    int64_t announced = -2;
    std::vector<size_t> blocks;
    std::chrono::milliseconds took{0};
};

// Runs a single Get, counts header calls, and appends every block while noting its size. The body
// callback always returns true, so only the client, the peer or a timeout can end the transfer.
Outcome Fetch(const std::string& url, http::DownloadOptions options = {})
{
    Outcome o;
    http::HttpDownload d(options);
    auto start = std::chrono::steady_clock::now();
    o.result = d.Get(
        url,
        [&](int64_t total) {
            ++o.headerCalls;
            o.announced = total;
        },
        [&](const uint8_t* data, size_t n) {
            o.body.append(reinterpret_cast<const char*>(data), n);
            o.blocks.push_back(n);
            return true;
        });
    o.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return o;
}

// A 300 ms stall limit instead of the 10 s default, so the silent-peer cases end well inside their
// 2 s wait.
http::DownloadOptions ShortStall()
{
    http::DownloadOptions o;
    o.stallTimeoutMs = 300;
    return o;
}

// The shared 100000-byte body. Cases that cut it short are checked as prefixes of it.
const std::string kBody = Pattern(100000);

// One scripted reply and what Fetch must report. within bounds the duration. When checkBody is
// false, only a prefix of kBody is required, because a cut transfer may already have delivered
// part of it.
struct Case
{
    const char* name;
    HttpPeer::Reply reply;
    bool ok;
    long status;      // expected final status (0: no response)
    std::string body; // what the caller must have received (when checkBody)
    bool checkBody;
    bool stalled;
    std::chrono::milliseconds within;
};

} // namespace

TEST(HttpDownload, RepliesEndWithTheRightResultWithinTheirWait)
{
    // Larger than the 1000 bytes announced in the over-long case, so the client must stop at the
    // announced length.
    const std::string big = Pattern(300000);
    const std::vector<Case> cases = {
        {"content-length",
         [&](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("200 OK", "Content-Length: 100000\r\n", kBody));
         },
         true, 200, kBody, true, false, 3s},
        {"chunked",
         [&](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("200 OK", "Transfer-Encoding: chunked\r\n", Chunked(kBody, 7777)));
         },
         true, 200, kBody, true, false, 3s},
        {"close-delimited",
         [&](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("200 OK", "Connection: close\r\n", kBody));
         },
         true, 200, kBody, true, false, 3s},
        {"no content",
         [&](Conn& c, const std::string&) { c.Send(HttpPeer::Response("204 No Content", "", "")); }, true,
         204, "", true, false, 3s},
        {"empty body with a zero length",
         [&](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("200 OK", "Content-Length: 0\r\n", ""));
         },
         true, 200, "", true, false, 3s},
        {"a trickle slower than the stall limit in total but never silent for it",
         [&](Conn& c, const std::string&) {
             // Ten 100 ms gaps make about 1 s in total, well over the 300 ms stall limit. Each
             // single silence stays under it, so the stall timer must restart on every byte rather
             // than bound the whole transfer.
             c.Send(HttpPeer::Response("200 OK", "Content-Length: 10\r\n", ""));
             for (int i = 0; i < 10; ++i) {
                 c.Hold(100);
                 c.Send(std::string(1, char('0' + i)));
             }
         },
         true, 200, "0123456789", true, false, 4s},
        {"not found with a body",
         [&](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("404 Not Found", "Content-Length: 9\r\n", "not found"));
         },
         false, 404, "", true, false, 3s},
        {"server error",
         [&](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("500 Internal Server Error", "Content-Length: 5\r\n", "oops!"));
         },
         false, 500, "", true, false, 3s},
        {"a redirect is followed to the file",
         [&](Conn& c, const std::string& req) {
             // rfind at position 0 is a starts-with test. Only the first request, for /file, is
             // redirected; the follow-up to /moved gets the body.
             if (req.rfind("GET /file ", 0) == 0)
                 c.Send(
                     HttpPeer::Response("302 Found", "Location: /moved\r\nContent-Length: 5\r\n", "moved"));
             else
                 c.Send(HttpPeer::Response("200 OK", "Content-Length: 100000\r\n", kBody));
         },
         true, 200, kBody, true, false, 3s},
        {"a redirect loop fails",
         [&](Conn& c, const std::string&) {
             // Every request is sent back to /file, so following never ends. The reported status
             // is the 301 of the last response.
             c.Send(
                 HttpPeer::Response("301 Moved Permanently", "Location: /file\r\nContent-Length: 0\r\n", ""));
         },
         false, 301, "", true, false, 3s},
        {"a redirect without a location delivers nothing",
         [&](Conn& c, const std::string&) {
             // A 3xx with no Location is final but not a 2xx, so its small HTML body must not
             // reach the caller.
             c.Send(HttpPeer::Response("302 Found", "Content-Length: 12\r\n", "<html></html"));
         },
         false, 302, "", true, false, 3s},
        {"not modified without a body is no success",
         [&](Conn& c, const std::string&) { c.Send(HttpPeer::Response("304 Not Modified", "", "")); }, false,
         304, "", true, false, 3s},
        {"truncated: less than announced, then close",
         [&](Conn& c, const std::string&) {
             // Sends 40000 of the 100000 announced bytes. Whatever was delivered before the
             // shortfall is noticed need only be a prefix of kBody.
             c.Send(HttpPeer::Response("200 OK", "Content-Length: 100000\r\n", kBody.substr(0, 40000)));
         },
         false, 200, "", false, false, 3s},
        {"truncated chunked body",
         [&](Conn& c, const std::string&) {
             // Half of the encoded stream ends inside a chunk's data or its size line, never at
             // the terminating zero chunk.
             std::string all = Chunked(kBody, 10000);
             c.Send(HttpPeer::Response("200 OK", "Transfer-Encoding: chunked\r\n",
                                       all.substr(0, all.size() / 2)));
         },
         false, 200, "", false, false, 3s},
        {"garbage instead of a status line",
         [&](Conn& c, const std::string&) { c.Send("\x01\x02garbage\xff\xfe not http at all\r\n\r\nmore"); },
         false, 0, "", true, false, 3s},
        {"a bad status code",
         [&](Conn& c, const std::string&) { c.Send("HTTP/1.1 2x0 OK\r\nContent-Length: 3\r\n\r\nabc"); },
         false, 0, "", true, false, 3s},
        {"1 MiB of header lines",
         [&](Conn& c, const std::string&) {
             // Each filler line is 10 + 100 + 2 = 112 bytes, so about 9360 lines pass before the
             // head reaches 1 MiB. The status line has been read, which is why 200 is the expected
             // status of this failure.
             std::string head = "HTTP/1.1 200 OK\r\n";
             while (head.size() < (1 << 20))
                 head += "X-Filler: " + std::string(100, 'f') + "\r\n";
             c.Send(head + "Content-Length: 3\r\n\r\nabc");
         },
         false, 200, "", true, false, 3s},
        {"one header line of 1 MiB",
         [&](Conn& c, const std::string&) {
             // A single header line of 1 MiB: a bounded head must fail on one line as well as on
             // many.
             c.Send("HTTP/1.1 200 OK\r\nX-Long: " + std::string(1 << 20, 'x') +
                    "\r\nContent-Length: 3\r\n\r\nabc");
         },
         false, 200, "", true, false, 3s},
        {"a body far larger than announced is cut at the announced length",
         [&](Conn& c, const std::string&) {
             c.Send(HttpPeer::Response("200 OK", "Content-Length: 1000\r\n", big));
         },
         true, 200, big.substr(0, 1000), true, false, 3s},
        {"accepts and never answers", [&](Conn& c, const std::string&) { c.Hold(); }, false, 0, "", true,
         true, 2s},
        {"falls silent in the middle of the body",
         [&](Conn& c, const std::string&) {
             // 5000 bytes arrive and then nothing, so the 300 ms stall limit must fire. The body
             // is checked only as a prefix.
             c.Send(HttpPeer::Response("200 OK", "Content-Length: 100000\r\n", kBody.substr(0, 5000)));
             c.Hold();
         },
         false, 200, "", false, true, 2s},
        {"falls silent in the middle of the head",
         [&](Conn& c, const std::string&) {
             // The head is cut inside a header name. The status line was complete, so 200 is still
             // reported, together with the stall.
             c.Send("HTTP/1.1 200 OK\r\nContent-Le");
             c.Hold();
         },
         false, 200, "", true, true, 2s},
        {"closes at once", [&](Conn&, const std::string&) {}, false, 0, "", true, false, 3s},
    };
    // Each case gets its own peer, so one case's connection state cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpPeer peer(c.reply);
        Outcome o = Fetch(peer.Url(), ShortStall());
        EXPECT_EQ(o.result.ok, c.ok) << o.result.error;
        EXPECT_EQ(o.result.httpStatus, c.status);
        EXPECT_EQ(o.result.stalled, c.stalled);
        EXPECT_FALSE(o.result.stopped);
        EXPECT_LT(o.took, c.within);
        // The result's byte count must equal exactly what the caller was handed, including on
        // failure.
        EXPECT_EQ(o.result.received, o.body.size());
        if (c.checkBody) {
            EXPECT_EQ(o.body, c.body);
        } else {
            // What arrived of a cut body is a prefix of what was sent.
            EXPECT_EQ(o.body, kBody.substr(0, o.body.size()));
        }
        // An error message is present exactly when the result is a failure.
        EXPECT_EQ(o.result.error.empty(), c.ok) << o.result.error;
        // Only a non-negative total is checked against the bytes received.
        if (c.ok && o.result.total >= 0) {
            EXPECT_EQ(uint64_t(o.result.total), o.result.received);
        }
        // Failures with a 200 status (cut or stalled bodies) may have delivered a prefix. Any
        // other failed status must have delivered nothing.
        if (!c.ok && c.status != 200) {
            EXPECT_TRUE(o.body.empty()) << "a failed status handed bytes to the caller";
        }
    }
}

TEST(HttpDownload, AnnouncesTheLengthOnceAndDeliversBlocksOfAtMostTheBlockSize)
{
    // 196731 bytes at 65536 per block need at least four blocks: three full ones and 123 bytes.
    const std::string body = Pattern(3 * 65536 + 123);
    HttpPeer peer([&](Conn& c, const std::string&) {
        c.Send(HttpPeer::Response("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n", body));
    });
    http::DownloadOptions options;
    options.blockSize = 65536;
    Outcome o = Fetch(peer.Url(), options);
    ASSERT_TRUE(o.result.ok) << o.result.error;
    EXPECT_EQ(o.headerCalls, 1);
    EXPECT_EQ(o.announced, int64_t(body.size()));
    EXPECT_EQ(o.result.total, int64_t(body.size()));
    EXPECT_EQ(o.body, body);
    ASSERT_GE(o.blocks.size(), 4u);
    for (size_t b : o.blocks)
        EXPECT_LE(b, 65536u);
}

TEST(HttpDownload, BlocksArriveAsTheBytesDoNotWhenABlockIsFull)
{
    // 1000 bytes, then silence: a reader waiting for a full block would
    // hand over nothing before the transfer ends.
    std::atomic<bool> seen{false};
    // Half the body goes out, then the peer waits up to 100 × 20 ms = 2 s for the receiver to
    // report data before sending the remaining 1000 bytes.
    HttpPeer peer([&](Conn& c, const std::string&) {
        c.Send(HttpPeer::Response("200 OK", "Content-Length: 2000\r\n", Pattern(1000)));
        for (int i = 0; i < 100 && !seen; ++i)
            c.Hold(20);
        c.Send(Pattern(2000).substr(1000));
    });
    http::HttpDownload d;
    bool firstBeforeRest = false;
    std::string body;
    http::DownloadResult r = d.Get(peer.Url(), {}, [&](const uint8_t* p, size_t n) {
        // True only if the first delivered block is exactly the 1000 bytes sent before the pause.
        if (body.empty())
            firstBeforeRest = n == 1000;
        body.append(reinterpret_cast<const char*>(p), n);
        seen = true;
        return true;
    });
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(firstBeforeRest);
    EXPECT_EQ(body, Pattern(2000));
}

TEST(HttpDownload, SendsAGetWithTheAgentAndNoCache)
{
    HttpPeer peer([](Conn& c, const std::string&) {
        c.Send(HttpPeer::Response("200 OK", "Content-Length: 2\r\n", "hi"));
    });
    // The query string and the percent-escaped space must reach the request line unchanged.
    Outcome o = Fetch(peer.Url("/service/download_file.php?type=1&filename=a%20b"));
    ASSERT_TRUE(o.result.ok) << o.result.error;
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& r = requests[0];
    EXPECT_EQ(r.rfind("GET /service/download_file.php?type=1&filename=a%20b HTTP/1.1\r\n", 0), 0u) << r;
    EXPECT_NE(r.find("\r\nUser-Agent: Http\r\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << r;
}

TEST(HttpDownload, StopEndsATransferPromptlyFromAnotherThreadOrTheCallback)
{
    // The peer announces 10 MB, sends 70 kB, then goes quiet: only Stop
    // can end this before the (default, 10 s) stall limit.
    HttpPeer peer([](Conn& c, const std::string&) {
        // A 10 MB announcement with only 70 kB sent, then silence, keeps Get blocked on the
        // socket.
        c.Send(HttpPeer::Response("200 OK", "Content-Length: 10000000\r\n", Pattern(70000)));
        c.Hold();
    });
    {
        http::DownloadOptions small;
        small.blockSize = 4096;
        http::HttpDownload d(small);
        std::atomic<bool> gotData{false};
        // Waits for the first block, then 200 ms more, so Stop arrives while Get is waiting on the
        // silent peer rather than delivering data.
        std::thread stopper([&] {
            while (!gotData)
                std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(200ms);
            d.Stop();
        });
        auto start = std::chrono::steady_clock::now();
        http::DownloadResult r = d.Get(peer.Url(), {}, [&](const uint8_t*, size_t) {
            gotData = true;
            return true;
        });
        auto took = std::chrono::steady_clock::now() - start;
        stopper.join();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.stopped);
        EXPECT_FALSE(r.stalled);
        EXPECT_EQ(r.error, "stopped");
        // Far under the 10 s default stall limit, so the stop is what ended the transfer.
        EXPECT_LT(took, 2s);
    }
    {
        http::DownloadOptions options;
        options.blockSize = 1000;
        http::HttpDownload d(options);
        int calls = 0;
        // At 1000 bytes per block, 70 kB allows 70 calls. Calling Stop inside the third must leave
        // the count at 3.
        http::DownloadResult r = d.Get(peer.Url(), {}, [&](const uint8_t*, size_t) {
            if (++calls == 3)
                d.Stop();
            return true;
        });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(calls, 3) << "no block is delivered after Stop";
    }
    {
        // Stopped before it starts: no request is made to wait for.
        http::HttpDownload d;
        // Stop before Get starts is kept: Get returns stopped at once. Empty callbacks are passed
        // because nothing should be delivered.
        d.Stop();
        auto start = std::chrono::steady_clock::now();
        http::DownloadResult r = d.Get(peer.Url(), {}, {});
        EXPECT_TRUE(r.stopped);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
}

TEST(HttpDownload, AReceiverThatRefusesOrThrowsEndsTheTransfer)
{
    HttpPeer peer([](Conn& c, const std::string&) {
        c.Send(HttpPeer::Response("200 OK", "Content-Length: 500000\r\n", Pattern(500000)));
    });
    http::DownloadOptions options;
    options.blockSize = 4096;
    // Refusing by returning false and throwing on the second block must both end the transfer as a
    // plain failure. Neither counts as stopped, and the exception must not escape Get.
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "refuses");
        http::HttpDownload d(options);
        int calls = 0;
        http::DownloadResult r = d.Get(peer.Url(), {}, [&](const uint8_t*, size_t) -> bool {
            if (++calls == 2) {
                if (throws)
                    throw std::runtime_error("disk full");
                return false;
            }
            return true;
        });
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.stopped);
        EXPECT_EQ(calls, 2);
        EXPECT_FALSE(r.error.empty());
    }
    // A throwing header callback too.
    http::HttpDownload d(options);
    // A throwing header callback must also fail the transfer, before any body callback is needed.
    http::DownloadResult r = d.Get(peer.Url(), [](int64_t) { throw std::runtime_error("no"); }, {});
    EXPECT_FALSE(r.ok);
}

TEST(HttpDownload, NoServerOrABadUrlFailsAtOnce)
{
    // A port nobody listens on: bind one, note it, close it.
    uint16_t port;
    {
        // The peer is destroyed at the end of the block, so the port noted here no longer has a
        // listener and connecting to it should be refused.
        HttpPeer gone([](Conn&, const std::string&) {});
        port = gone.Port();
    }
    // The list covers a dead port, text that is not a URL, the non-HTTP schemes ftp and file, and
    // an empty string. Each must fail with a message, deliver no bytes and end within 3 s.
    for (std::string url :
         {"http://127.0.0.1:" + std::to_string(port) + "/x", std::string("not a url"),
          std::string("ftp://127.0.0.1/x"), std::string("file:///etc/passwd"), std::string()}) {
        SCOPED_TRACE(url);
        Outcome o = Fetch(url);
        EXPECT_FALSE(o.result.ok);
        EXPECT_FALSE(o.result.error.empty());
        EXPECT_TRUE(o.body.empty());
        EXPECT_LT(o.took, 3s);
    }
}

TEST(HttpDownload, TheDefaultStallLimitIsTenSeconds)
{
    EXPECT_EQ(http::DownloadOptions{}.stallTimeoutMs, 10000);
    EXPECT_EQ(http::DownloadOptions{}.connectTimeoutMs, 10000);
}
