// The session's timer rules and call phases with time passed in: exact
// boundaries, no sockets, no threads.

#include "talk/TalkSessionCore.h"

#include <gtest/gtest.h>

using namespace vel;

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
    EXPECT_FALSE(call.EstablishOwn(6, "bob", 77, nullptr, nullptr, 100));
    EXPECT_EQ(call.Phase(), CallPhase::Waiting);
    int marker = 0;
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
