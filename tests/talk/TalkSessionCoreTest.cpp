// The session's timer rules and call phases with time passed in: exact
// boundaries, no sockets, no threads.

#include "talk/TalkSessionCore.h"
#include "talk/TalkTags.h"
#include "talk/VoiceHead.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

using namespace vel;

// For periods 1, 2, 3 and 10 over ticks 0 to 40, a heartbeat is due only when the period divides
// the tick, and the keep-alive check falls on even ticks whatever the period.
TEST(SessionTimer, HeartbeatsEveryPeriodAndKeepAliveOnEvenTicks)
{
    for (uint32_t period : {1u, 2u, 3u, 10u}) {
        for (uint32_t tick = 0; tick <= 40; ++tick) {
            TimerDuties d = DutiesOfTick(tick, period);
            EXPECT_EQ(d.heartbeat, tick % period == 0) << "period " << period << " tick " << tick;
            EXPECT_EQ(d.keepAliveCheck, tick % 2 == 0) << "tick " << tick;
        }
    }
    EXPECT_FALSE(DutiesOfTick(0, 0).heartbeat) << "a period of 0 never divides";
}

// Lost means now minus lastAlive exceeds six periods: with period 2 and last 0, 12 is kept and 13
// is lost. A now earlier than lastAlive gives a negative gap, which is never lost.
TEST(SessionTimer, LostOnlyAfterMoreThanSixPeriods)
{
    struct Case
    {
        uint32_t period;
        int64_t lastAlive, now;
        bool lost;
    } cases[] = {
        {10, 100, 160, false}, // exactly six periods: kept
        {10, 100, 161, true},  {1, 50, 56, false}, {1, 50, 57, true},
        {2, 0, 12, false},     {2, 0, 13, true},   {10, 100, 90, false}, // time before the last heartbeat
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepAliveLost(c.now, c.lastAlive, c.period), c.lost)
            << "period " << c.period << " last " << c.lastAlive << " now " << c.now;
}

// Walks one TalkCall through its phases: Idle, then Waiting on a sequence, then InCall, along with
// the refusals each phase gives.
TEST(TalkCall, PhasesFollowTheirTransitions)
{
    // An own call: only the request it waits for completes it.
    TalkCall call;
    EXPECT_EQ(call.Phase(), CallPhase::Idle);
    EXPECT_FALSE(call.Abandon(5));
    EXPECT_TRUE(call.BeginOwnCall(5));
    EXPECT_EQ(call.Phase(), CallPhase::Waiting);
    EXPECT_EQ(call.PendingSequence(), 5u);
    EXPECT_FALSE(call.BeginOwnCall(6)) << "one call at a time";
    // While the call waits for request 5, an answer carrying sequence 6 is refused and the phase
    // stays Waiting.
    EXPECT_FALSE(call.EstablishOwn(6, "bob", 77, nullptr, nullptr, 100));
    EXPECT_EQ(call.Phase(), CallPhase::Waiting);
    int marker = 0;
    // The marker address is used only to check which pointer ends up in voiceUser.
    EXPECT_TRUE(call.EstablishOwn(5, "bob", 77, nullptr, &marker, 100));
    EXPECT_EQ(call.Phase(), CallPhase::InCall);
    EXPECT_EQ(call.PendingSequence(), 0u);
    EXPECT_EQ(call.peerUser, "bob");
    EXPECT_EQ(call.callSession, 77u);
    EXPECT_EQ(call.isCaller, 1);
    EXPECT_EQ(call.voiceUser, &marker);
    EXPECT_FALSE(call.BeginOwnCall(7));
    EXPECT_FALSE(call.Abandon(5)) << "an established call is not abandoned by its old request";

    // A hang-up while it rings wins over the late answer.
    TalkCall rung;
    ASSERT_TRUE(rung.BeginOwnCall(9));
    // Clear drops the pending sequence, so the late answer to request 9 no longer matches
    // anything.
    rung.Clear();
    EXPECT_FALSE(rung.EstablishOwn(9, "bob", 1, nullptr, nullptr, 100));
    EXPECT_EQ(rung.Phase(), CallPhase::Idle);

    // A refused call returns to idle; a newer call is not abandoned by the
    // older request.
    TalkCall refused;
    ASSERT_TRUE(refused.BeginOwnCall(3));
    EXPECT_TRUE(refused.Abandon(3));
    EXPECT_EQ(refused.Phase(), CallPhase::Idle);
    ASSERT_TRUE(refused.BeginOwnCall(4));
    EXPECT_FALSE(refused.Abandon(3));
    EXPECT_TRUE(refused.IsWaitingFor(4));

    // An incoming call keeps the voice callback the host set before.
    TalkCall incoming;
    incoming.voiceUser = &marker;
    incoming.EstablishIncoming("carol", 12, 200);
    EXPECT_EQ(incoming.Phase(), CallPhase::InCall);
    EXPECT_EQ(incoming.isCaller, 0);
    EXPECT_EQ(incoming.voiceUser, &marker);
    incoming.Clear();
    EXPECT_EQ(incoming.voiceUser, nullptr) << "cleared as a whole";
}

// With isCaller 0 and session 12, only voice with role 0 and session 12 is accepted; role 1 or
// session 13 is refused. The timeout counts from the accepted voice at 105: 120 is 15 s and kept,
// 121 is 16 s and timed out.
TEST(TalkCall, VoiceKeepsTheCallAliveFor15Seconds)
{
    TalkCall call;
    EXPECT_FALSE(call.AcceptVoice(0, 0, 10)) << "no call, no voice";
    EXPECT_FALSE(call.VoiceTimedOut(1000)) << "idle never times out";
    call.EstablishIncoming("carol", 12, 100); // own role: callee (0 = isCaller)
    struct Case
    {
        uint32_t role, session;
        bool accepted;
    } voices[] = {{1, 12, false}, {0, 13, false}, {0, 12, true}};
    for (const auto& v : voices)
        EXPECT_EQ(call.AcceptVoice(v.role, v.session, 105), v.accepted) << v.role << "/" << v.session;
    EXPECT_EQ(call.lastVoiceTime, 105);
    EXPECT_FALSE(call.VoiceTimedOut(120)) << "exactly 15 s";
    EXPECT_TRUE(call.VoiceTimedOut(121));
}

// --- the session core: what goes in at a time, what comes out ---------------------

namespace {

// The server address and port every request from a Registered core must go to; Registered checks
// both.
constexpr const char* kServer = "10.0.0.9";
constexpr uint16_t kServerPort = 7000;

// The struct is zero-filled first, so strncpy, which copies at most the size minus one, always
// leaves the user ID terminated.
GTK_CONNECT_PARAM Params(const char* user)
{
    GTK_CONNECT_PARAM p;
    memset(&p, 0, sizeof p);
    strcpy(p.szServerIp, kServer);
    p.usServerPort = kServerPort;
    strncpy(p.szUserId, user, sizeof p.szUserId - 1);
    p.usClientKind = 1;
    return p;
}

// Packs a header and TLV items; a packing failure is flagged but the buffer, possibly empty, is
// still returned.
std::vector<uint8_t> Message(uint16_t command, uint16_t status, uint32_t seq, const TLVItems& items)
{
    std::vector<uint8_t> out;
    EXPECT_TRUE(PackMessage(command, status, seq, items, out));
    return out;
}

// Makes the reply to a request by setting kReplyFlag on its command and repeating its sequence;
// the leading 0 marks a received reply, and kNoReply's -1 marks none.
SessionReply ReplyFor(const SessionRequest& request, uint16_t status, const TLVItems& items = {})
{
    return {0, Message(request.command | kReplyFlag, status, request.sequence, items)};
}

const SessionReply kNoReply{-1, {}};

// A core registered as alice at `now` with the given heartbeat period.
struct Registered
{
    explicit Registered(int64_t now, uint16_t period = 10) : core(100)
    {
        SessionRequest r;
        EXPECT_EQ(core.RegisterRequest(Params("alice"), r), 0u);
        EXPECT_EQ(r.ip, kServer);
        EXPECT_EQ(r.port, kServerPort);
        EXPECT_EQ(r.waits, 4);
        EXPECT_EQ(core.OnRegisterReply(ReplyFor(r, 200,
                                                {{tag::HeartbeatPeriod, TLVValue::UI2(period)},
                                                 {tag::FilePort, TLVValue::UI2(8600)},
                                                 {tag::FileServer, TLVValue::Str("files.example")}}),
                                       now),
                  0u);
    }
    TalkSessionCore core;
};

// The status, command and sequence of the one datagram sent, and where to.
struct Answered
{
    uint16_t status = 0;
    uint16_t command = 0;
    uint32_t sequence = 0;
    std::string ip;
    uint16_t port = 0;
};
// Returns nothing when no datagram was sent; otherwise it expects exactly one, with an empty body,
// and returns its header fields and destination.
std::optional<Answered> AnswerOf(const SessionOutput& out)
{
    if (out.sends.empty())
        return std::nullopt;
    EXPECT_EQ(out.sends.size(), 1u);
    MsgHeader h;
    EXPECT_TRUE(ParseMsgHeader(out.sends[0].bytes.data(), out.sends[0].bytes.size(), h));
    EXPECT_EQ(h.bodyLength, 0u) << "answers carry no items";
    return Answered{h.status, h.command, h.sequence, out.sends[0].ip, out.sends[0].port};
}

SessionOutput Feed(TalkSessionCore& core, const std::vector<uint8_t>& d, int64_t now)
{
    return core.OnDatagram(d.data(), d.size(), "10.0.0.1", 5060, now);
}

// Drives the timer as the session's thread does: a tick a second from
// `from`, every heartbeat answered by `answer`, until `to`; returns the
// notifications with the time each was raised.
std::vector<std::pair<int64_t, SessionNotification>>
RunTimer(TalkSessionCore& core, int64_t from, int64_t to,
         const std::function<SessionReply(const SessionRequest&, int64_t)>& answer,
         std::vector<int64_t>* heartbeats = nullptr)
{
    std::vector<std::pair<int64_t, SessionNotification>> raised;
    // The heartbeat is handled before the tick at the same second, so a tick's heartbeat goes out
    // before its keep-alive check, as the silent case expects.
    for (int64_t now = from; now <= to; ++now) {
        if (auto hb = core.HeartbeatDue()) {
            if (heartbeats)
                heartbeats->push_back(now);
            EXPECT_EQ(hb->waits, 4);
            for (auto& n : core.OnHeartbeatReply(answer(*hb, now), now).notifications)
                raised.emplace_back(now, n);
        }
        for (auto& n : core.OnTick(now).notifications)
            raised.emplace_back(now, n);
    }
    return raised;
}

} // namespace

TEST(TalkSessionCore, HeartbeatsAndTheLostServerFollowTheTicks)
{
    // Answers every heartbeat sent at or before `last` with `status`, and none after that.
    auto answeredUntil = [](int64_t last, uint16_t status = 200) {
        return [last, status](const SessionRequest& r, int64_t now) {
            return now <= last ? ReplyFor(r, status) : kNoReply;
        };
    };
    // With period 3 and registration at 1000, the even tick at 1017 has a gap of 17, not above 18,
    // so it is kept. Tick 1019 has a gap of 19 and is lost, after its own heartbeat has gone out.
    struct Case
    {
        const char* name;
        uint16_t period;
        std::function<SessionReply(const SessionRequest&, int64_t)> answer;
        std::vector<int64_t> beats; // heartbeat times (the first tick comes at 1001)
        int64_t lostAt;             // 0: never
        std::string xml;            // of the command 0 notification
    } cases[] = {
        // A silent server: heartbeats at ticks 0, 10, 20 ...; lost at the
        // first even tick more than 60 s after registration. The tick's
        // heartbeat still goes out before its check.
        {"silent",
         10,
         answeredUntil(0),
         {1001, 1011, 1021, 1031, 1041, 1051, 1061},
         1061,
         "<Notify><command>0</command></Notify>"},
        // Answered at 1011, then silent: exactly six periods later (1071, an
        // even tick) it is kept; the next even tick (1073) loses it.
        {"silent after 1011",
         10,
         answeredUntil(1011),
         {1001, 1011, 1021, 1031, 1041, 1051, 1061, 1071},
         1073,
         "<Notify><command>0</command></Notify>"},
        // Period 3: lost after more than 18 s, at tick 18 (1019).
        {"silent, period 3",
         3,
         answeredUntil(0),
         {1001, 1004, 1007, 1010, 1013, 1016, 1019},
         1019,
         "<Notify><command>0</command></Notify>"},
        // A heartbeat refused unregisters at once and says why.
        {"refused",
         10,
         answeredUntil(2000, 403),
         {1001},
         1001,
         "<Notify><command>0</command><PARAM><retcode>403</retcode></PARAM></Notify>"},
        // Good answers keep the registration for ever.
        {"answered", 10, answeredUntil(2000), {1001, 1011, 1021, 1031, 1041, 1051, 1061, 1071}, 0, ""},
    };
    // Each case starts a fresh core registered at 1000 and runs ticks from 1001 to 1080, so the
    // first tick, at 1001, is tick 0.
    for (const auto& c : cases) {
        Registered s(1000, c.period);
        std::vector<int64_t> beats;
        auto raised = RunTimer(s.core, 1001, 1080, c.answer, &beats);
        if (c.lostAt) {
            ASSERT_EQ(raised.size(), 1u) << c.name;
            EXPECT_EQ(raised[0].first, c.lostAt) << c.name;
            EXPECT_EQ(raised[0].second, (SessionNotification{0, c.xml})) << c.name;
            EXPECT_FALSE(s.core.IsRegistered()) << c.name;
        } else {
            EXPECT_TRUE(raised.empty()) << c.name;
            EXPECT_TRUE(s.core.IsRegistered()) << c.name;
        }
        // Heartbeats stop once the registration is lost: the silent case ends at 1061, without
        // 1071.
        EXPECT_EQ(beats, c.beats) << c.name << ": none once the registration is lost";
    }
}

// Joins channel 6 and accepts an incoming call, then a heartbeat reply with status 500 must drop
// the registration together with the group and the call.
TEST(TalkSessionCore, ALostRegistrationForgetsGroupAndCall)
{
    Registered s(1000);
    SessionRequest join;
    ASSERT_EQ(s.core.JoinGroupRequest(6, join), 0u);
    ASSERT_EQ(s.core.OnJoinGroupReply(6, nullptr, nullptr,
                                      ReplyFor(join, 200, {{tag::GroupToken, TLVValue::UI2(9)}})),
              0u);
    ASSERT_EQ(s.core.Channel(), 6);
    auto call = Feed(s.core,
                     Message(cmd::IndivCall, 0, 77,
                             {{tag::FromUser, TLVValue::Str("bob")},
                              {tag::ToUser, TLVValue::Str("alice")},
                              {tag::CallSession, TLVValue::UI4(31)}}),
                     1005);
    ASSERT_TRUE(call.question);
    s.core.Decide(*call.question, true, 0, 1005);
    ASSERT_EQ(s.core.Call().Phase(), CallPhase::InCall);

    SessionRequest hb;
    // hb is only a request holder for the JoinGroupRequest below, which must fail with
    // GTK_ERR_INVALID_STATE.
    auto out = s.core.OnHeartbeatReply({0, Message(cmd::Heartbeat | kReplyFlag, 500, 1, {})}, 1006);
    EXPECT_FALSE(s.core.IsRegistered());
    EXPECT_EQ(s.core.Channel(), -1);
    EXPECT_EQ(s.core.Call().Phase(), CallPhase::Idle);
    EXPECT_EQ(s.core.JoinGroupRequest(6, hb), GTK_ERR_INVALID_STATE) << "requests need a registration";
    EXPECT_FALSE(s.core.HeartbeatDue()) << "no heartbeats once unregistered";
}

// Registering at 1090 keeps the keep-alive gap under 60 s up to the last step at 1126, so only the
// voice timeout can end the call.
TEST(TalkSessionCore, ACallWithoutVoiceEndsAfter15Seconds)
{
    Registered s(1090); // the registration stays good throughout
    s.core.RestartTicks();
    auto call = Feed(s.core,
                     Message(cmd::IndivCall, 0, 77,
                             {{tag::FromUser, TLVValue::Str("bob")},
                              {tag::ToUser, TLVValue::Str("alice")},
                              {tag::CallSession, TLVValue::UI4(31)}}),
                     1100);
    ASSERT_TRUE(call.question);
    EXPECT_EQ(call.question->xml, "<Notify><command>49</command><PARAM><transacid>102</transacid>"
                                  "<userfromid>bob</userfromid><videocall>0</videocall></PARAM></Notify>");
    auto accepted = s.core.Decide(*call.question, true, 0, 1100);
    ASSERT_TRUE(AnswerOf(accepted));
    EXPECT_EQ(AnswerOf(accepted)->status, 200);
    // Voice from the caller (role 0) keeps it alive; voice in our own role does not.
    std::vector<uint8_t> voice, own;
    // Both heads carry call session 31, the one the call was set up with, and differ only in the
    // role field.
    ASSERT_TRUE(EncodeVoice(IndivVoiceHead(31, 0, 1), (const uint8_t*)"pcm", 3, voice));
    ASSERT_TRUE(EncodeVoice(IndivVoiceHead(31, 1, 1), (const uint8_t*)"pcm", 3, own));
    // The voice at 1110 is accepted and the own-role voice at 1111 is ignored, so the timeout
    // counts from 1110: 1125 is 15 s and kept, 1126 is 16 s and ends the call.
    struct Step
    {
        int64_t at;
        const std::vector<uint8_t>* voice; // or a tick
        bool ends;
    } steps[] = {
        {1110, &voice, false},
        {1111, &own, false},
        {1125, nullptr, false}, // exactly 15 s after the voice
        {1126, nullptr, true},
    };
    for (const auto& st : steps) {
        if (st.voice) {
            Feed(s.core, *st.voice, st.at);
            continue;
        }
        auto out = s.core.OnTick(st.at);
        if (!st.ends) {
            EXPECT_TRUE(out.notifications.empty())
                << st.at << (out.notifications.empty() ? "" : out.notifications[0].xml);
            continue;
        }
        ASSERT_EQ(out.notifications.size(), 1u) << st.at;
        EXPECT_EQ(out.notifications[0],
                  (SessionNotification{33, "<Notify><command>33</command><PARAM><type>523</type>"
                                           "<userid>bob</userid><para>31</para></PARAM></Notify>"}));
        EXPECT_EQ(s.core.Call().Phase(), CallPhase::Idle);
    }
}

namespace {

// Counts calls to the group voice callback handed to OnJoinGroupReply.
int g_groupVoices = 0;
void GTK_CALL CountGroupVoice(void*, uint16_t, const char*, const uint8_t*, int32_t, uint16_t, void*)
{
    ++g_groupVoices;
}
// A GPS callback that does nothing, set on each core before the GPS cases run.
void GTK_CALL NoGps(void*, const char*, const uint8_t*, void*) {}

} // namespace

// Each row feeds one datagram to a fresh core that joined channel 6. It expects the answer's
// status (0 for none), the notifications, the question id (0 for none) and the number of voice or
// GPS deliveries.
TEST(TalkSessionCore, DatagramsInRepliesAndNotificationsOut)
{
    const TLVItems toAlice = {{tag::FromUser, TLVValue::Str("bob")}, {tag::ToUser, TLVValue::Str("alice")}};
    // Appends `more` to a copy of `base`, so toAlice itself stays unchanged across rows.
    auto with = [&](TLVItems base, const TLVItems& more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    // The two group voices differ only in channel; only the channel-6 one, the joined channel, is
    // expected to be delivered.
    std::vector<uint8_t> groupVoice6, groupVoice5;
    ASSERT_TRUE(EncodeVoice(GroupVoiceHead(6, 0, "bob", 1), (const uint8_t*)"pcm", 3, groupVoice6));
    ASSERT_TRUE(EncodeVoice(GroupVoiceHead(5, 0, "bob", 1), (const uint8_t*)"pcm", 3, groupVoice5));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> datagram;
        int status; // of the answer; 0: none sent
        std::vector<SessionNotification> notes;
        int questionId = 0;
        size_t deliveries = 0;
    } cases[] = {
        {"notice: 0x0206 wins over 0x0208",
         Message(cmd::ServerNotify, 0, 41,
                 {{tag::Notice0208, TLVValue::UI4(0x00020003)},
                  {tag::Notice0206, TLVValue::UI4(1)},
                  {tag::UserId, TLVValue::Str("carol")}}),
         200,
         {{33, "<Notify><command>33</command><PARAM><type>518</type><userid>carol</userid><para>0</para>"
               "</PARAM></Notify>"}}},
        {"notice without a type",
         Message(cmd::ServerNotify, 0, 42, {{tag::UserId, TLVValue::Str("carol")}}),
         410,
         {}},
        {"notice with undecodable items", Message(cmd::ServerNotify, 0, 43, {}), 410, {}},
        {"incoming call for someone else",
         Message(cmd::IndivCall, 0, 44,
                 {{tag::FromUser, TLVValue::Str("bob")},
                  {tag::ToUser, TLVValue::Str("dave")},
                  {tag::CallSession, TLVValue::UI4(5)}}),
         410,
         {}},
        {"incoming call without its session", Message(cmd::IndivCall, 0, 45, toAlice), 410, {}},
        {"incoming call",
         Message(cmd::IndivCall, 0, 46, with(toAlice, {{tag::CallSession, TLVValue::UI4(5)}})),
         0,
         {},
         49},
        {"invitation to the channel already joined",
         Message(cmd::TalkInvite, 0, 47, with(toAlice, {{tag::Channel, TLVValue::UI2(6)}})),
         200,
         {}},
        {"invitation to another channel",
         Message(cmd::TalkInvite, 0, 48, with(toAlice, {{tag::Channel, TLVValue::UI2(7)}})),
         0,
         {},
         69},
        {"file message",
         Message(cmd::GroupInfo, 0, 49,
                 {{tag::UserId, TLVValue::Str("bob")},
                  {tag::Channel, TLVValue::UI2(6)},
                  {tag::Text, TLVValue::Str("/f/a(%41%42).jpg")},
                  {tag::MsgType, TLVValue::UI2(1)}}),
         200,
         {{66,
           "<Notify>\r\n<command>66</command>\r\n<PARAM>\r\n<userid>bob</userid>\r\n<channel>6</channel>\r\n"
           "<type>1</type>\r\n<info>http://files.example:8600/f/a(%41%42).jpg</info>\r\n"
           "<filename>AB.jpg</filename>\r\n</PARAM>\r\n</Notify>"}}},
        {"file message without brackets",
         Message(cmd::GroupInfo, 0, 50,
                 {{tag::UserId, TLVValue::Str("bob")},
                  {tag::Channel, TLVValue::UI2(6)},
                  {tag::Text, TLVValue::Str("/f/a.jpg")},
                  {tag::MsgType, TLVValue::UI2(1)}}),
         410,
         {}},
        {"video switch for another call",
         Message(cmd::SwitchVideoChan, 0, 51,
                 {{tag::UserId, TLVValue::Str("alice")},
                  {tag::CallSession, TLVValue::UI4(99)},
                  {tag::VideoChannel, TLVValue::UI2(2)}}),
         410,
         {}},
        {"GPS record one byte short",
         Message(cmd::GpsData, 0, 52,
                 {{tag::UserId, TLVValue::Str("bob")}, {tag::Gps, TLVValue::Blob(std::string(31, 'g'))}}),
         410,
         {}},
        {"GPS record",
         Message(cmd::GpsData, 0, 53,
                 {{tag::UserId, TLVValue::Str("bob")}, {tag::Gps, TLVValue::Blob(std::string(32, 'g'))}}),
         200,
         {},
         0,
         1},
        {"a reply is never a request", Message(cmd::IndivCall | kReplyFlag, 200, 54, {}), 0, {}},
        {"an unknown command", Message(99, 0, 55, {}), 0, {}},
        {"group voice of the joined channel", groupVoice6, 0, {}, 0, 1},
        {"group voice of another channel", groupVoice5, 0, {}},
        {"one byte", {0x41}, 0, {}},
    };
    // Every row gets the same setup: registered at 1000, joined to channel 6 with group token 1,
    // GPS callback set, and the datagram fed at 1001.
    for (const auto& c : cases) {
        Registered s(1000);
        SessionRequest join;
        ASSERT_EQ(s.core.JoinGroupRequest(6, join), 0u);
        ASSERT_EQ(s.core.OnJoinGroupReply(6, CountGroupVoice, nullptr,
                                          ReplyFor(join, 200, {{tag::GroupToken, TLVValue::UI2(1)}})),
                  0u);
        s.core.SetGpsCallback(NoGps, nullptr);
        SessionOutput out = Feed(s.core, c.datagram, 1001);
        auto answer = AnswerOf(out);
        // Status 0 means the core must send nothing at all, not even an error answer.
        if (c.status == 0) {
            EXPECT_FALSE(answer) << c.name;
        } else if (!answer) {
            ADD_FAILURE() << c.name << ": no answer";
        } else {
            // An answer must repeat the request's command with kReplyFlag and its sequence, so the
            // request header is parsed to compare.
            MsgHeader request;
            ASSERT_TRUE(ParseMsgHeader(c.datagram.data(), c.datagram.size(), request));
            EXPECT_EQ(answer->status, c.status) << c.name;
            EXPECT_EQ(answer->command, request.command | kReplyFlag) << c.name;
            EXPECT_EQ(answer->sequence, request.sequence) << c.name;
            EXPECT_EQ(answer->ip, "10.0.0.1") << c.name << ": answered to its sender";
            EXPECT_EQ(answer->port, 5060) << c.name;
        }
        EXPECT_EQ(out.notifications, c.notes) << c.name;
        EXPECT_EQ(out.question ? out.question->id : 0, c.questionId) << c.name;
        EXPECT_EQ(out.deliveries.size(), c.deliveries) << c.name;
    }
    // A voice delivery points at the payload behind the head.
    Registered s(1000);
    SessionRequest join;
    ASSERT_EQ(s.core.JoinGroupRequest(6, join), 0u);
    ASSERT_EQ(s.core.OnJoinGroupReply(6, CountGroupVoice, nullptr,
                                      ReplyFor(join, 200, {{tag::GroupToken, TLVValue::UI2(1)}})),
              0u);
    // groupVoice6 is still alive here, so the delivery's payload pointer can be read as the three
    // bytes "pcm".
    SessionOutput out = Feed(s.core, groupVoice6, 1001);
    ASSERT_EQ(out.deliveries.size(), 1u);
    EXPECT_EQ(out.deliveries[0].from, "bob");
    EXPECT_EQ(std::string((const char*)out.deliveries[0].payload, out.deliveries[0].payloadLength), "pcm");
}

// For an incoming call, answer 0 accepts (200, InCall), 1 refuses (413) and 2 sends nothing yet.
// An invitation answers 200 or 413 the same way, and 7 sends nothing. Not asking the host always
// gives 413, and an invitation never starts a call.
TEST(TalkSessionCore, TheHostDecidesOnCallsAndInvitations)
{
    struct Case
    {
        uint16_t command;
        bool asked;
        uint16_t answer;
        int status; // 0: no answer now
        CallPhase phase;
    } cases[] = {
        {cmd::IndivCall, true, 0, 200, CallPhase::InCall}, {cmd::IndivCall, true, 1, 413, CallPhase::Idle},
        {cmd::IndivCall, true, 2, 0, CallPhase::Idle},     {cmd::IndivCall, false, 0, 413, CallPhase::Idle},
        {cmd::TalkInvite, true, 0, 200, CallPhase::Idle},  {cmd::TalkInvite, true, 1, 413, CallPhase::Idle},
        {cmd::TalkInvite, true, 7, 0, CallPhase::Idle},    {cmd::TalkInvite, false, 0, 413, CallPhase::Idle},
    };
    for (const auto& c : cases) {
        Registered s(1000);
        auto in = Feed(s.core,
                       Message(c.command, 0, 60,
                               {{tag::FromUser, TLVValue::Str("bob")},
                                {tag::ToUser, TLVValue::Str("alice")},
                                {tag::CallSession, TLVValue::UI4(8)},
                                {tag::Channel, TLVValue::UI2(3)}}),
                       1001);
        ASSERT_TRUE(in.question) << c.command;
        // Decide runs a second after the datagram, with the host's choice and whether the host was
        // asked at all.
        auto out = s.core.Decide(*in.question, c.asked, c.answer, 1002);
        auto answer = AnswerOf(out);
        EXPECT_EQ(answer ? answer->status : 0, c.status) << c.command << " answer " << c.answer;
        EXPECT_EQ(s.core.Call().Phase(), c.phase) << c.command << " answer " << c.answer;
        if (c.phase == CallPhase::InCall) {
            EXPECT_EQ(s.core.Call().peerUser, "bob");
            EXPECT_EQ(s.core.Call().callSession, 8u);
            EXPECT_EQ(s.core.Call().isCaller, 0);
        }
    }
}

// Each row answers the same outgoing call and checks the single notification's result. 200 with a
// session gives 0 and InCall, 413 gives 253, 416 gives 254, and 417 or no reply gives 252. 200
// without a session, any other status or unreadable bytes give 255.
TEST(TalkSessionCore, AsynchronousCallResults)
{
    struct Case
    {
        const char* name;
        std::function<SessionReply(const SessionRequest&)> answer;
        int result;
        CallPhase phase;
    } cases[] = {
        {"accepted",
         [](const SessionRequest& r) {
             return ReplyFor(r, 200, {{tag::CallSession, TLVValue::UI4(4)}});
         },
         0, CallPhase::InCall},
        {"200 without a session", [](const SessionRequest& r) { return ReplyFor(r, 200); }, 255,
         CallPhase::Idle},
        {"rejected", [](const SessionRequest& r) { return ReplyFor(r, 413); }, 253, CallPhase::Idle},
        {"busy", [](const SessionRequest& r) { return ReplyFor(r, 416); }, 254, CallPhase::Idle},
        {"no response", [](const SessionRequest& r) { return ReplyFor(r, 417); }, 252, CallPhase::Idle},
        {"no reply in 70 waits", [](const SessionRequest&) { return kNoReply; }, 252, CallPhase::Idle},
        {"other status", [](const SessionRequest& r) { return ReplyFor(r, 500); }, 255, CallPhase::Idle},
        {"unreadable reply",
         [](const SessionRequest&) {
             return SessionReply{0, {0xA5, 0xB5, 1}};
         },
         255, CallPhase::Idle},
    };
    for (const auto& c : cases) {
        Registered s(1000);
        SessionRequest call;
        ASSERT_EQ(s.core.IndivCallRequest("bob", 0, false, call), 0u) << c.name;
        // An outgoing call waits 70 times, against the 4 waits of register and heartbeat requests.
        EXPECT_EQ(call.waits, 70);
        SessionRequest second;
        // While the first call waits, a second request is refused and the first call stays
        // pending.
        EXPECT_EQ(s.core.IndivCallRequest("carol", 0, false, second), GTK_ERR_INVALID_STATE)
            << "one call at a time";
        auto out = s.core.OnIndivCallExReply(call, "bob", nullptr, nullptr, c.answer(call), 1010);
        ASSERT_EQ(out.notifications.size(), 1u) << c.name;
        EXPECT_EQ(out.notifications[0].id, 32817);
        EXPECT_EQ(out.notifications[0].xml, "<Notify><command>32817</command><PARAM><callid>" +
                                                std::to_string(call.sequence) + "</callid><result>" +
                                                std::to_string(c.result) +
                                                "</result><userid>bob</userid></PARAM></Notify>")
            << c.name;
        EXPECT_EQ(s.core.Call().Phase(), c.phase) << c.name;
    }

    // Hanging up while it rings: the ringing request is named for waking,
    // and its late answer reports nothing and establishes nothing.
    Registered s(1000);
    SessionRequest call, hangUp;
    ASSERT_EQ(s.core.IndivCallRequest("bob", 0, false, call), 0u);
    uint32_t ringing = 0;
    // HangUpRequest reports the sequence of the request still ringing, here the call's own,
    // through `ringing`.
    ASSERT_EQ(s.core.HangUpRequest(hangUp, ringing), 0u);
    EXPECT_EQ(ringing, call.sequence);
    auto late = s.core.OnIndivCallExReply(call, "bob", nullptr, nullptr,
                                          ReplyFor(call, 200, {{tag::CallSession, TLVValue::UI4(4)}}), 1010);
    // The late 200 after the hang-up yields no output at all and leaves the call Idle.
    EXPECT_TRUE(late.Empty());
    EXPECT_EQ(s.core.Call().Phase(), CallPhase::Idle);
}
