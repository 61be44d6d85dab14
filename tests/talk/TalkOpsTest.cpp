// Group and individual talk against the real talk server: channels and
// group voice, messages and data relay, synchronous and asynchronous calls
// with their results, hang-up and break-up, invitations, and the server
// requests a session answers (destination checks, file references, reports).

#include "TalkServerProcess.h"
#include "TalkTestSupport.h"

#include "platform/base/Strings.h"
#include "talk/CGTKClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vel;
using namespace vel::test;
using namespace std::chrono_literals;

namespace {

// A user: a session plus everything its callbacks were told.
struct Peer
{
    // One recorded delivery. Voice from an individual call is stored with channel -1, because
    // OnIndivVoice has no channel to give. Data frames reuse this struct, and individual data
    // arrives with channel 0.
    struct Voice
    {
        std::string from;
        std::string payload;
        int channel;
    };

    // Failures are reported with EXPECT rather than ASSERT, so the Peer is still built when
    // registration fails. Group and individual voice callbacks are not installed here. Each test
    // passes them to JoinGroup or IndivCall, or sets them later with SetIndivCallCallback.
    explicit Peer(uint16_t port, const char* user, const char* password)
    {
        EXPECT_EQ(session.Start(), 0u);
        EXPECT_EQ(session.Register(ConnectParams(port, user, password)), 0u) << user;
        session.SetNotifyCallback(&OnNotify, this);
        session.SetTransDataCallback(&OnData, this);
        session.SetGpsCallback(&OnGps, this);
        session.SetAlarmCallback(&OnAlarm, this);
    }
    ~Peer()
    {
        // Stops the talk session first, then the UDP side reached through Udp().
        session.Stop();
        session.Udp().Stop();
    }

    // Records the notice, then returns the current decision as the host's answer to it. In these
    // tests 0 accepts, 1 refuses (the server then reports 413), and 7 leaves the request
    // unanswered. decision is atomic because the test thread changes it while the session's
    // callback thread reads it.
    static uint16_t GTK_CALL OnNotify(void* s, int32_t id, const char* xml, int32_t len, void* user)
    {
        auto* self = static_cast<Peer*>(user);
        NotifyRecorder::Callback(s, id, xml, len, &self->notices);
        return self->decision.load();
    }
    static void GTK_CALL OnGroupVoice(void*, uint16_t channel, const char* speaker, const uint8_t* p,
                                      int32_t n, uint16_t, void* user)
    {
        // The payload is copied with its explicit length, not as a C string, so the zero bytes
        // inside kPayload survive.
        static_cast<Peer*>(user)->AddVoice(
            {speaker, std::string(reinterpret_cast<const char*>(p), size_t(n)), channel});
    }
    static void GTK_CALL OnIndivVoice(void*, const char* peer, const uint8_t* p, int32_t n, uint16_t,
                                      void* user)
    {
        // Marks individual-call voice with channel -1, so it can be told apart from group voice in
        // the same vector.
        static_cast<Peer*>(user)->AddVoice(
            {peer, std::string(reinterpret_cast<const char*>(p), size_t(n)), -1});
    }
    static void GTK_CALL OnData(void*, uint16_t channel, const char* sender, const uint8_t* d, int32_t n,
                                void* user)
    {
        auto* self = static_cast<Peer*>(user);
        // Appends under the same lock that WaitUntil waits on. The notify then wakes a waiting
        // predicate such as data.size() == 2.
        std::lock_guard l(self->lock);
        self->data.push_back({sender, std::string(reinterpret_cast<const char*>(d), size_t(n)), channel});
        self->cond.notify_all();
    }
    static void GTK_CALL OnGps(void*, const char* who, const uint8_t* gps, void* user)
    {
        auto* self = static_cast<Peer*>(user);
        std::lock_guard l(self->lock);
        // Only byte 31 of the GPS record is kept. The server's gps command yields "gps bob 0", as
        // checked at the end of the server-request test.
        self->reports.push_back(std::string("gps ") + who + " " + std::to_string(gps[31]));
        self->cond.notify_all();
    }
    static void GTK_CALL OnAlarm(void*, const char* who, const uint8_t* gps, const uint8_t* alarm, void* user)
    {
        auto* self = static_cast<Peer*>(user);
        std::lock_guard l(self->lock);
        // Keeps the first alarm byte and the first GPS byte. The server's alarm command gives
        // "alarm bob 0 0".
        self->reports.push_back(std::string("alarm ") + who + " " + std::to_string(alarm[0]) + " " +
                                std::to_string(gps[0]));
        self->cond.notify_all();
    }

    // Shared by both voice callbacks, so group and individual voice land in one vector in arrival
    // order.
    void AddVoice(Voice v)
    {
        std::lock_guard l(lock);
        voice.push_back(std::move(v));
        cond.notify_all();
    }
    // The predicate runs with the lock held, so it may read voice, data or reports directly. It is
    // checked at the start, on each notify from a callback, and once more when the timeout ends. A
    // predicate on session state that no callback signals, such as CallStateValue(), is therefore
    // seen true either at once, after an unrelated notify, or at the final check. The method
    // returns false only if the predicate is still false after the timeout.
    template <class Pred> bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = 3s)
    {
        std::unique_lock l(lock);
        return cond.wait_for(l, timeout, pred);
    }
    size_t VoiceCount()
    {
        std::lock_guard l(lock);
        return voice.size();
    }
    // Copies taken under the lock: the callbacks may still be appending.
    std::vector<Voice> Voices()
    {
        std::lock_guard l(lock);
        return voice;
    }
    std::vector<Voice> Data()
    {
        std::lock_guard l(lock);
        return data;
    }
    std::vector<std::string> Reports()
    {
        std::lock_guard l(lock);
        return reports;
    }

    CGTKClient session;
    NotifyRecorder notices;
    // Starts at 1, so by default the host refuses calls and invitations it is asked about.
    std::atomic<uint16_t> decision{1};
    // Guards voice, data and reports. cond is signalled after every append to any of them.
    std::mutex lock;
    std::condition_variable cond;
    std::vector<Voice> voice, data;
    std::vector<std::string> reports;
};

// Holds zero bytes in the middle and at the end, plus 0xFF, so every payload check proves that
// lengths are honoured. kPayload + 3 with length 4 sends {0, 0xFF, 0x41, 0}.
const uint8_t kPayload[] = {1, 2, 3, 0, 0xFF, 0x41, 0x00};

class TalkOps : public ::testing::Test
{
protected:
    // A fresh talk server process for each test, so marks, counts and call state never leak
    // between tests.
    TalkServerProcess server;
};

std::string Reply(TalkServerProcess& server, const std::string& answer, size_t from)
{
    // A server-side command answers "ok seq=N". This finds the session's reply line for that
    // sequence number in the transcript, looking only after mark `from` and waiting up to 3 s.
    // Callers search the returned line for "status=…".
    return server.WaitFor("seq=" + std::to_string(TalkServerProcess::SeqOf(answer)) + " status=", 3s, from);
}

} // namespace

TEST_F(TalkOps, GroupVoiceReachesTheOtherMembersOfTheChannelOnly)
{
    Peer alice(server.Port(), "alice", "pw-a"), bob(server.Port(), "bob", "pw-b"),
        carol(server.Port(), "carol", "pw-c");
    // Refused locally before any group is joined: the session has no channel.
    EXPECT_EQ(alice.session.SendGroupVoice(5, kPayload, sizeof kPayload), GTK_ERR_INVALID_STATE)
        << "in no group";
    ASSERT_EQ(alice.session.JoinGroup(5, &Peer::OnGroupVoice, &alice), 0u);
    ASSERT_EQ(bob.session.JoinGroup(5, &Peer::OnGroupVoice, &bob), 0u);
    ASSERT_EQ(carol.session.JoinGroup(6, &Peer::OnGroupVoice, &carol), 0u);
    EXPECT_EQ(alice.session.Channel(), 5);

    EXPECT_EQ(alice.session.SendGroupVoice(5, kPayload, sizeof kPayload), 0u);
    // Bob shares channel 5 with alice, so her voice reaches him. Carol is checked later because
    // she is on channel 6.
    ASSERT_TRUE(bob.WaitUntil([&] { return !bob.voice.empty(); }));
    EXPECT_EQ(bob.Voices()[0].from, "alice");
    EXPECT_EQ(bob.Voices()[0].channel, 5);
    EXPECT_EQ(bob.Voices()[0].payload, std::string(reinterpret_cast<const char*>(kPayload), sizeof kPayload));

    // The wrong channel is refused before anything is sent; so is no payload.
    EXPECT_EQ(alice.session.SendGroupVoice(6, kPayload, sizeof kPayload), GTK_ERR_INVALID_STATE);
    // A null, zero-length payload fails argument checking, which is a different error from the
    // wrong-channel state error above.
    EXPECT_EQ(alice.session.SendGroupVoice(5, nullptr, 0), GTK_ERR_INVALID_ARG);
    // Bob cannot speak while alice holds the floor; after she releases it he can.
    EXPECT_EQ(bob.session.SendGroupVoice(5, kPayload, 3), 0u);
    // Bob's send still returns 0. The server's floor refusal shows only in its transcript, because
    // alice still holds the floor from her send.
    EXPECT_NE(server.WaitFor("event voicerefused user=bob channel=5 reason=floor", 3s), "");
    EXPECT_EQ(alice.session.ReleaseFloor(), 0u);
    // After ReleaseFloor the same three-byte send from bob is relayed, and alice receives it.
    EXPECT_EQ(bob.session.SendGroupVoice(5, kPayload, 3), 0u);
    ASSERT_TRUE(alice.WaitUntil([&] { return !alice.voice.empty(); }));
    EXPECT_EQ(alice.Voices()[0].from, "bob");
    // Gives stray datagrams time to arrive before the absence checks below. An immediate check
    // could pass only because nothing had arrived yet.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(carol.VoiceCount(), 0u) << "another channel hears nothing";
    // Bob has exactly one entry, alice's first voice. His own sends were not echoed back to him.
    EXPECT_EQ(bob.VoiceCount(), 1u) << "a speaker does not hear itself";

    // A voice datagram for a channel the session has not joined is dropped.
    server.Command("raw carol 41000005000f01030005616c696365aabb");
    // Waits as above, so the zero count shows the datagram was dropped rather than not yet
    // delivered.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(carol.VoiceCount(), 0u);

    // Break speak frees the floor of a speaker and tells it.
    EXPECT_EQ(bob.session.SendGroupVoice(5, kPayload, 3), 0u);
    // Waits until the server has given bob the floor, so the break-speak below has a speaker to
    // break.
    EXPECT_NE(server.WaitFor("event floor user=bob", 3s), "");
    EXPECT_EQ(alice.session.BreakSpeak(5, "bob"), 0u);
    NotifyRecorder::Entry e;
    ASSERT_TRUE(bob.notices.WaitFor(33, e, 3s));
    // The break-speak notice uses the compact layout. It names the breaker alice, type 776, and
    // channel 5 as para.
    EXPECT_EQ(e.xml,
              "<Notify><command>33</command><PARAM><type>776</type><userid>alice</userid><para>5</para>"
              "</PARAM></Notify>");
    // Breaking a user who is not speaking is refused by the server, which returns status 415
    // offset by GTK_ERR_SERVER_BASE.
    EXPECT_EQ(alice.session.BreakSpeak(5, "nobody"), GTK_ERR_SERVER_BASE + 415);

    EXPECT_EQ(alice.session.QuitGroup(), 0u);
    // Quitting resets the channel to -1. A second quit is then refused by the server with 422,
    // while floor release and voice fail locally with an invalid-state error.
    EXPECT_EQ(alice.session.Channel(), -1);
    EXPECT_EQ(alice.session.QuitGroup(), GTK_ERR_SERVER_BASE + 422);
    EXPECT_EQ(alice.session.ReleaseFloor(), GTK_ERR_INVALID_STATE);
    EXPECT_EQ(alice.session.SendGroupVoice(5, kPayload, 3), GTK_ERR_INVALID_STATE);
}

TEST_F(TalkOps, MessagesAndDataAreRelayed)
{
    Peer alice(server.Port(), "alice", "pw-a"), bob(server.Port(), "bob", "pw-b");
    ASSERT_EQ(alice.session.JoinGroup(9, &Peer::OnGroupVoice, &alice), 0u);
    ASSERT_EQ(bob.session.JoinGroup(9, &Peer::OnGroupVoice, &bob), 0u);

    // The text is in the local ANSI code page and contains '<', '>' and '&'. This checks both the
    // code-page conversion and the escaping.
    std::string gbk = Utf16ToAnsi(u"你好 <b>&");
    EXPECT_EQ(alice.session.IndivInfo("bob", gbk), 0u);
    NotifyRecorder::Entry e;
    ASSERT_TRUE(bob.notices.WaitFor(65, e, 3s));
    // The message notice uses the lined layout. The text is escaped, and an empty filename becomes
    // a self-closing element.
    EXPECT_EQ(
        e.xml,
        "<Notify>\r\n<command>65</command>\r\n<PARAM>\r\n<userfromid>alice</userfromid>\r\n<type>0</type>"
        "\r\n<info>" +
            Utf16ToAnsi(u"你好") + " &lt;b&gt;&amp;</info>\r\n<filename/>\r\n</PARAM>\r\n</Notify>");
    // The server's transcript shows the same text as UTF-8 and unescaped, which is its form on the
    // wire.
    EXPECT_NE(server.WaitFor("event message from=alice to=bob type=0 text=你好 <b>&", 3s), "")
        << "UTF-8 on the wire";

    EXPECT_EQ(alice.session.GroupInfo(9, "hello all"), 0u);
    ASSERT_TRUE(bob.notices.WaitFor(66, e, 3s));
    // Only this fragment is matched, because the group notice carries more elements around it.
    EXPECT_NE(
        e.xml.find(
            "<userid>alice</userid>\r\n<channel>9</channel>\r\n<type>0</type>\r\n<info>hello all</info>"),
        std::string::npos)
        << e.xml;
    // Server errors come back as GTK_ERR_SERVER_BASE plus the status: 421 for a channel the sender
    // is not in, 414 for an unknown user.
    EXPECT_EQ(alice.session.GroupInfo(10, "not a member"), GTK_ERR_SERVER_BASE + 421);
    EXPECT_EQ(alice.session.IndivInfo("nobody", "x"), GTK_ERR_SERVER_BASE + 414);

    const uint8_t blob[] = {0, 1, 2, 0xFE};
    EXPECT_EQ(alice.session.TransData("bob", blob, sizeof blob), 0u);
    EXPECT_EQ(alice.session.TransGroupData(9, blob, 2), 0u);
    // Individual and group data may arrive in either order. The copy is sorted by channel so that
    // individual data (channel 0) comes before group data (channel 9). Only 2 of the 4 blob bytes
    // were sent to the group.
    ASSERT_TRUE(bob.WaitUntil([&] { return bob.data.size() == 2; }));
    auto bobData = bob.Data();
    std::sort(bobData.begin(), bobData.end(), [](auto& a, auto& b) { return a.channel < b.channel; });
    EXPECT_EQ(bobData[0].channel, 0);
    EXPECT_EQ(bobData[0].payload, std::string("\0\1\2\xFE", 4));
    EXPECT_EQ(bobData[1].channel, 9);
    EXPECT_EQ(bobData[1].from, "alice");
    // Zero-length data is refused before sending, as for voice.
    EXPECT_EQ(alice.session.TransData("bob", nullptr, 0), GTK_ERR_INVALID_ARG);

    EXPECT_EQ(alice.session.PushVideo("bob", "rtsp://cam/1", "look"), 0u);
    // The pushed-video notice carries the sender, the URL and the text in the lined layout.
    ASSERT_TRUE(bob.notices.WaitFor(68, e, 3s));
    EXPECT_EQ(
        e.xml,
        "<Notify>\r\n<command>68</command>\r\n<PARAM>\r\n<userid>alice</userid>\r\n<url>rtsp://cam/1</url>"
        "\r\n<info>look</info>\r\n</PARAM>\r\n</Notify>");
}

TEST_F(TalkOps, SynchronousCallCarriesVoiceBothWaysUntilHangUp)
{
    Peer alice(server.Port(), "alice", "pw-a"), bob(server.Port(), "bob", "pw-b");
    // Bob accepts, so IndivCall returns 0 only once the call stands.
    bob.decision = 0;
    ASSERT_EQ(alice.session.IndivCall("bob", 1, &Peer::OnIndivVoice, &alice), 0u);
    NotifyRecorder::Entry e;
    ASSERT_TRUE(bob.notices.WaitFor(49, e, 3s));
    // The video flag 1 given to IndivCall reaches the callee as <videocall>1</videocall>.
    EXPECT_NE(e.xml.find("<userfromid>alice</userfromid><videocall>1</videocall>"), std::string::npos)
        << e.xml;
    // State 2 is an established call. The caller reaches it before IndivCall returns. The callee's
    // state changes on its own thread, hence the wait on bob.
    EXPECT_EQ(alice.session.CallStateValue(), 2);
    ASSERT_TRUE(bob.WaitUntil([&] { return bob.session.CallStateValue() == 2; }));
    // Both ends hold the same call session number, which the server's video switch and a
    // third-party break-up use later.
    EXPECT_EQ(alice.session.CallSession(), bob.session.CallSession());
    // The callee got no voice callback from a call of its own, so one is installed after
    // answering. Without it bob's voice would not be recorded.
    bob.session.SetIndivCallCallback(&Peer::OnIndivVoice, &bob);

    // Only one individual call at a time: a second call is refused locally.
    EXPECT_EQ(alice.session.IndivCall("bob", 0, &Peer::OnIndivVoice, &alice), GTK_ERR_INVALID_STATE)
        << "one call";
    // The peer id must match the call's peer exactly. "Bob" is not "bob".
    EXPECT_EQ(alice.session.SendIndivVoice("Bob", kPayload, 3), GTK_ERR_INVALID_STATE) << "exact peer id";
    EXPECT_EQ(alice.session.SendIndivVoice("bob", kPayload, 3), 0u);
    EXPECT_EQ(bob.session.SendIndivVoice("alice", kPayload + 3, 4), 0u);
    ASSERT_TRUE(bob.WaitUntil([&] { return !bob.voice.empty(); }));
    ASSERT_TRUE(alice.WaitUntil([&] { return !alice.voice.empty(); }));
    EXPECT_EQ(bob.Voices()[0].from, "alice");
    EXPECT_EQ(bob.Voices()[0].payload, std::string("\1\2\3", 3));
    EXPECT_EQ(alice.Voices()[0].from, "bob");
    EXPECT_EQ(alice.Voices()[0].payload.size(), 4u);

    // The server switches the video channel of the call.
    EXPECT_EQ(server.Command("videochan bob 3").rfind("ok seq=", 0), 0u);
    // The video switch notice echoes the caller, the call session and the new channel. The element
    // name vediochan is part of the expected text.
    ASSERT_TRUE(bob.notices.WaitFor(53, e, 3s));
    EXPECT_EQ(e.xml, "<Notify><command>53</command><PARAM><userid>alice</userid><session>" +
                         std::to_string(bob.session.CallSession()) +
                         "</session><vediochan>3</vediochan></PARAM></Notify>");

    // Only notices after this mark count, so the hang-up notice is not confused with earlier
    // notices.
    size_t mark = bob.notices.Size();
    EXPECT_EQ(alice.session.HangUp(), 0u);
    EXPECT_EQ(alice.session.CallStateValue(), 0);
    ASSERT_TRUE(bob.notices.WaitFor(33, e, 3s, mark));
    // The peer's hang-up reaches the callee as notice 33 with type 523, and its call state drops
    // to 0.
    EXPECT_NE(e.xml.find("<type>523</type>"), std::string::npos) << e.xml;
    EXPECT_EQ(bob.session.CallStateValue(), 0);
    EXPECT_EQ(bob.session.SendIndivVoice("alice", kPayload, 3), GTK_ERR_INVALID_STATE);
}

TEST_F(TalkOps, CallResultsFollowTheCalleesAnswer)
{
    Peer alice(server.Port(), "alice", "pw-a"), bob(server.Port(), "bob", "pw-b"),
        carol(server.Port(), "carol", "pw-c");
    // Synchronous: refused, busy, no answer.
    bob.decision = 1;
    // With bob refusing, a synchronous call fails with server status 413 and leaves the caller
    // free (state 0).
    EXPECT_EQ(alice.session.IndivCall("bob", 0, nullptr, nullptr), GTK_ERR_SERVER_BASE + 413);
    EXPECT_EQ(alice.session.CallStateValue(), 0);
    EXPECT_EQ(alice.session.IndivCall("nobody", 0, nullptr, nullptr), GTK_ERR_SERVER_BASE + 414);

    // Asynchronous: each answer becomes a result code in notify 32817.
    struct Case
    {
        // When set, this server command is sent before the call. The rows pair status 416 with
        // busy, 417 with no response and 500 with other, and bob's own refusal (413) with
        // rejected.
        const char* control;
        uint16_t decision;
        int result;
    } cases[] = {
        {nullptr, 1, CGTKClient::kResultRejected},       // 413
        {"status 49 416 1", 1, CGTKClient::kResultBusy}, // 416
        {"status 49 417 1", 1, CGTKClient::kResultNoResponse},
        {"status 49 500 1", 1, CGTKClient::kResultOther},
        {nullptr, 0, 0},
    };
    for (auto& c : cases) {
        if (c.control) {
            ASSERT_EQ(server.Command(c.control), "ok");
        }
        // The last row accepts (decision 0), so the loop ends with a standing call, which the
        // checks after the loop rely on.
        bob.decision = c.decision;
        // The mark is taken per row, so the previous row's 32817 notice cannot satisfy this row's
        // wait.
        size_t mark = alice.notices.Size();
        uint32_t callId = 0;
        // The asynchronous call returns 0 at once and fills callId. The outcome arrives later as
        // notice 32817 carrying that same callid.
        ASSERT_EQ(alice.session.IndivCallEx("bob", 0, nullptr, nullptr, false, callId), 0u);
        NotifyRecorder::Entry e;
        ASSERT_TRUE(alice.notices.WaitFor(CGTKClient::kNotifyCallResult, e, 5s, mark)) << c.result;
        EXPECT_EQ(e.xml, "<Notify><command>32817</command><PARAM><callid>" + std::to_string(callId) +
                             "</callid><result>" + std::to_string(c.result) +
                             "</result><userid>bob</userid></PARAM></Notify>");
    }
    EXPECT_EQ(alice.session.CallStateValue(), 2);
    // Carol calling bob, who is in a call, hears 416 from the server itself.
    EXPECT_EQ(carol.session.IndivCall("bob", 0, nullptr, nullptr), GTK_ERR_SERVER_BASE + 416);
    // A third party breaks the call up: both ends are told.
    uint32_t session = alice.session.CallSession();
    // Carol is not in the call but ends it by its session number. Both ends' states drop to 0
    // asynchronously, and a second break-up of the now unknown session gets 424.
    EXPECT_EQ(carol.session.BreakUpIndivCall(session), 0u);
    ASSERT_TRUE(alice.WaitUntil([&] { return alice.session.CallStateValue() == 0; }));
    ASSERT_TRUE(bob.WaitUntil([&] { return bob.session.CallStateValue() == 0; }));
    EXPECT_EQ(carol.session.BreakUpIndivCall(session), GTK_ERR_SERVER_BASE + 424);
}

TEST_F(TalkOps, NoAnswerGives252AndHangUpSuppressesTheResult)
{
    // The server's ring time-out runs on its manual clock, stepped here.
    TalkServerProcess::Options o;
    // The server runs on a clock that moves only through Advance, so the ring time-out is exact
    // rather than timing-dependent.
    o.manualClock = true;
    TalkServerProcess stepped(o);
    Peer alice(stepped.Port(), "alice", "pw-a"), bob(stepped.Port(), "bob", "pw-b");
    ASSERT_EQ(stepped.Command("ring 1500"), "ok");
    // Bob's notice is recorded but never answered, so only the time-out can end the ringing.
    bob.decision = 7; // answer later: never
    uint32_t callId = 0;
    // Transcript checks for this first call look only after this mark.
    size_t rang = stepped.Mark();
    ASSERT_EQ(alice.session.IndivCallEx("bob", 0, nullptr, nullptr, false, callId), 0u);
    // While the first call is ringing, another asynchronous call is refused locally.
    EXPECT_EQ(alice.session.IndivCallEx("bob", 0, nullptr, nullptr, false, callId), GTK_ERR_INVALID_STATE);
    ASSERT_NE(stepped.WaitFor("event call caller=alice callee=bob", 3s, rang), "");
    // The boundary is strict: after exactly 1500 ms the call still rings, and one more millisecond
    // (1501) triggers the no-answer event.
    ASSERT_TRUE(stepped.Advance(1500));
    EXPECT_EQ(stepped.Count("event callnoanswer", rang), 0u) << "still ringing after exactly 1500 ms";
    ASSERT_TRUE(stepped.Advance(1));
    EXPECT_EQ(stepped.Count("event callnoanswer", rang), 1u);
    NotifyRecorder::Entry e;
    ASSERT_TRUE(alice.notices.WaitFor(CGTKClient::kNotifyCallResult, e, 6s));
    // The no-answer outcome reaches the caller as result 252 in notice 32817.
    EXPECT_NE(e.xml.find("<result>252</result>"), std::string::npos) << e.xml;

    // Ringing, then the caller hangs up: no result at all, the server
    // forgets the call.
    ASSERT_EQ(stepped.Command("ring 60000"), "ok");
    size_t mark = alice.notices.Size(), from = stepped.Mark();
    ASSERT_EQ(alice.session.IndivCallEx("bob", 0, nullptr, nullptr, false, callId), 0u);
    ASSERT_NE(stepped.WaitFor("event call caller=alice callee=bob", 3s, from), "");
    // Measures that hanging up a ringing call does not wait for the ring time to pass.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(alice.session.HangUp(), 0u);
    // The server's hang-up event mentions that the call was still ringing.
    EXPECT_NE(stepped.WaitFor("event hangup user=alice", 3s, from).find("ringing"), std::string::npos);
    // Leaves time for a late result to appear, so the empty check below means none was sent.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(alice.notices.WaitFor(CGTKClient::kNotifyCallResult, e, 10ms, mark));
    // The server's call list is answered with a bare "ok", meaning it holds no call any more.
    EXPECT_EQ(stepped.Command("calls"), "ok");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // The session is free for a new call at once.
    bob.decision = 0;
    // Bob now accepts, and a new synchronous call succeeds immediately after the hang-up.
    EXPECT_EQ(alice.session.IndivCall("bob", 0, nullptr, nullptr), 0u);
}

TEST_F(TalkOps, ForcedCallStandsWithoutWaitingForTheCallee)
{
    Peer alice(server.Port(), "alice", "pw-a"), bob(server.Port(), "bob", "pw-b");
    bob.decision = 7; // would never answer a normal call
    uint32_t callId = 0;
    // The true argument forces the call. Result 0 arrives even though bob's decision 7 would never
    // answer, and the server logs the call as forced.
    ASSERT_EQ(alice.session.IndivCallEx("bob", 0, nullptr, nullptr, true, callId), 0u);
    NotifyRecorder::Entry e;
    ASSERT_TRUE(alice.notices.WaitFor(CGTKClient::kNotifyCallResult, e, 3s));
    EXPECT_NE(e.xml.find("<result>0</result>"), std::string::npos) << e.xml;
    EXPECT_NE(server.WaitFor("forced", 1s), "");
}

TEST_F(TalkOps, InvitationsAskTheInviteeUnlessItIsThereAlready)
{
    Peer alice(server.Port(), "alice", "pw-a"), bob(server.Port(), "bob", "pw-b");
    // Alice joins channel 5 without a voice callback. Only invitations are exercised here.
    ASSERT_EQ(alice.session.JoinGroup(5, nullptr, nullptr), 0u);
    // Through the server: bob accepts, then refuses.
    bob.decision = 0;
    EXPECT_EQ(alice.session.TalkInvite(5, "bob", Utf16ToAnsi(u"来")), 0u);
    NotifyRecorder::Entry e;
    ASSERT_TRUE(bob.notices.WaitFor(69, e, 3s));
    // The invitation notice carries the inviter, the channel and the ANSI text in the lined
    // layout.
    EXPECT_NE(e.xml.find("<userid>alice</userid>\r\n<channel>5</channel>\r\n<info>" + Utf16ToAnsi(u"来") +
                         "</info>"),
              std::string::npos)
        << e.xml;
    bob.decision = 1;
    // Bob's refusal makes the synchronous invitation fail with server status 413.
    EXPECT_EQ(alice.session.TalkInvite(5, "bob", ""), GTK_ERR_SERVER_BASE + 413);
    bob.decision = 0;
    uint32_t callId = 0;
    size_t mark = alice.notices.Size();
    ASSERT_EQ(alice.session.TalkInviteEx(5, "bob", "", false, callId), 0u);
    ASSERT_TRUE(alice.notices.WaitFor(CGTKClient::kNotifyInviteResult, e, 3s, mark));
    // The asynchronous invitation's outcome comes as notice 32837, keyed by the same callid as the
    // call results.
    EXPECT_EQ(e.xml, "<Notify><command>32837</command><PARAM><callid>" + std::to_string(callId) +
                         "</callid><result>0</result><userid>bob</userid></PARAM></Notify>");
    // With this server command sent first, the asynchronous invitation's result is 254.
    ASSERT_EQ(server.Command("status 69 425 1"), "ok");
    mark = alice.notices.Size();
    ASSERT_EQ(alice.session.TalkInviteEx(5, "bob", "", false, callId), 0u);
    ASSERT_TRUE(alice.notices.WaitFor(CGTKClient::kNotifyInviteResult, e, 3s, mark));
    EXPECT_NE(e.xml.find("<result>254</result>"), std::string::npos);

    // An invitation for the channel the session is in is accepted without
    // asking the host.
    size_t asked = alice.notices.Size();
    // The server itself sends alice an invitation for channel 5, which she is already in. She
    // replies 200, and her notice count stays at `asked`, so the host was not asked.
    size_t from = server.Mark();
    std::string a = server.Command("send alice 69 0x0209=s:bob 0x020A=s:alice 0x0200=i2:5");
    EXPECT_NE(Reply(server, a, from).find("status=200"), std::string::npos);
    EXPECT_EQ(alice.notices.Size(), asked);
    // For another channel it asks; without an answer yet (decision 7) nothing is replied.
    alice.decision = 7;
    from = server.Mark();
    a = server.Command("send alice 69 0x0209=s:bob 0x020A=s:alice 0x0200=i2:6");
    ASSERT_TRUE(alice.notices.WaitFor(69, e, 3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.Count("seq=" + std::to_string(TalkServerProcess::SeqOf(a)) + " status=", from), 0u);
}

TEST_F(TalkOps, ServerRequestsAreCheckedBeforeTheHostHearsOfThem)
{
    Peer alice(server.Port(), "alice", "pw-a");
    // Alice would accept anything she is asked about. A 410 status with no new notice therefore
    // shows the session rejected the request before asking the host.
    alice.decision = 0;
    struct Case
    {
        const char* what;
        std::string command;
        const char* status;
        int notify; // expected notify id, or 0 for none
    } cases[] = {
        {"a call for another user", "send alice 49 0x0209=s:bob 0x020A=s:carol 0x0302=i4:5", "410", 0},
        {"a call without a session", "send alice 49 0x0209=s:bob 0x020A=s:alice", "410", 0},
        {"a message for another user", "send alice 65 0x0209=s:bob 0x020A=s:carol 0x020C=s:x 0x020D=i2:0",
         "410", 0},
        {"a file reference without brackets",
         "send alice 65 0x0209=s:bob 0x020A=s:alice 0x020C=s:/up/a.jpg 0x020D=i2:1", "410", 0},
        {"a file reference without a slash",
         "send alice 66 0x0103=s:bob 0x0200=i2:1 0x020C=s:a(b).jpg 0x020D=i2:1", "410", 0},
        {"pushed video for another user", "send alice 68 0x0209=s:bob 0x020A=s:carol 0x0306=s:u", "410", 0},
        {"a video switch for another call",
         "send alice 53 0x0103=s:alice 0x0209=s:bob 0x0302=i4:99 0x030A=i2:1", "410", 0},
        {"data for another user", "send alice 73 0x0209=s:bob 0x020A=s:carol 0x0404=b:00", "410", 0},
        {"a short GPS record", "send alice 67 0x0103=s:bob 0x0305=b:0001", "410", 0},
        {"a short alarm record", "send alice 71 0x0103=s:bob 0x0309=b:" + std::string(118, '0'), "410", 0},
        {"an undecodable item", "send alice 65 0x0209=i4:1", "410", 0},
        {"a group message", "send alice 66 0x0103=s:bob 0x0200=i2:1 0x020C=s:hi", "200", 66},
        {"a GPS report", "gps alice bob", "200", 0},
        {"an alarm report", "alarm alice bob", "200", 0},
        {"an accepted call", "send alice 49 0x0209=s:bob 0x020A=s:alice 0x0302=i4:77", "200", 49},
    };
    for (auto& c : cases) {
        // Marks are taken per case, so each row sees only its own reply and notices.
        size_t from = server.Mark(), notes = alice.notices.Size();
        std::string a = server.Command(c.command);
        // Every server command here must be accepted and given a sequence number. Without one,
        // Reply cannot find the session's answer.
        ASSERT_EQ(a.rfind("ok seq=", 0), 0u) << c.what << ": " << a;
        EXPECT_NE(Reply(server, a, from).find(std::string("status=") + c.status), std::string::npos)
            << c.what;
        NotifyRecorder::Entry e;
        if (c.notify) {
            // Only the group message and the accepted call reach the host as notices. GPS and
            // alarm reports go to their own callbacks instead, hence notify 0 in those rows.
            EXPECT_TRUE(alice.notices.WaitFor(c.notify, e, 1s, notes)) << c.what;
        } else {
            EXPECT_EQ(alice.notices.Size(), notes) << c.what;
        }
    }
    // The two reports come from the gps and alarm rows, in that order.
    ASSERT_TRUE(alice.WaitUntil([&] { return alice.reports.size() == 2; }));
    EXPECT_EQ(alice.Reports()[0], "gps bob 0");
    EXPECT_EQ(alice.Reports()[1], "alarm bob 0 0");
    // The accepted call from the server's last row sets the session's call number to 77 and its
    // peer to bob.
    EXPECT_EQ(alice.session.CallSession(), 77u);
    EXPECT_EQ(alice.session.PeerUser(), "bob");
}

TEST_F(TalkOps, FileReferencesNameTheFileInTheLocalCodePage)
{
    Peer alice(server.Port(), "alice", "pw-a");
    size_t from = server.Mark();
    // A message of type 1 whose text is a file path with a percent-encoded UTF-8 name in brackets.
    std::string a = server.Command(
        "send alice 65 0x0209=s:bob 0x020A=s:alice 0x020C=s:/upload/a(%E4%BD%A0).jpg 0x020D=i2:1");
    NotifyRecorder::Entry e;
    ASSERT_TRUE(alice.notices.WaitFor(65, e, 3s));
    EXPECT_NE(Reply(server, a, from).find("status=200"), std::string::npos);
    EXPECT_EQ(e.xml,
              "<Notify>\r\n<command>65</command>\r\n<PARAM>\r\n<userfromid>bob</userfromid>\r\n<type>1</type>"
              "\r\n<info>http://127.0.0.1:8500/upload/a(%E4%BD%A0).jpg</info>\r\n<filename>" +
                  Utf16ToAnsi(u"你") + ".jpg</filename>\r\n</PARAM>\r\n</Notify>");
}
