#pragma once
// The protocol decisions of a talk session that need neither sockets nor
// threads, time passed in: the timer's duties per tick, the keep-alive and
// call-data rules, and the individual call with its named phases.
//
// Individual call phases (TalkCall, one record guarded by the session's
// state lock):
//
//   Idle --BeginOwnCall(seq)--> Waiting --EstablishOwn(seq, ...)--> InCall
//                                       --Abandon(seq)------------> Idle
//   Idle --EstablishIncoming (a call the host accepted)-----------> InCall
//   any  --Clear (hang-up, peer left, 15 s without voice, lost
//          registration)-------------------------------------------> Idle
//
// A waiting request completes its call only while the call still waits for
// that very request, so a hang-up or a newer call wins over a late answer.

#include "talk/SquadVoice.h"

#include <cstdint>
#include <string>

namespace vel {

// --- timer rules ------------------------------------------------------------------

inline constexpr int kKeepAlivePeriods = 6;
inline constexpr int64_t kCallDataTimeoutSeconds = 15;

// What one tick of the session timer does (ticks count from 0, one a second).
struct TimerDuties
{
    bool heartbeat;      // every `period` ticks, starting with tick 0
    bool keepAliveCheck; // on even ticks
};
TimerDuties DutiesOfTick(uint32_t tick, uint32_t heartbeatPeriod);

// The registration is lost once more than six heartbeat periods passed
// since the last good heartbeat (exactly six still keeps it).
bool KeepAliveLost(int64_t nowSeconds, int64_t lastAliveSeconds, uint32_t heartbeatPeriod);

// --- the individual call ----------------------------------------------------------

enum class CallPhase : int
{
    Idle = 0,
    Waiting = 1, // an own call request waits for the callee
    InCall = 2,
};

class TalkCall
{
public:
    CallPhase Phase() const { return m_phase; }
    uint32_t PendingSequence() const { return m_pendingSequence; }
    bool IsWaitingFor(uint32_t seq) const
    {
        return m_phase == CallPhase::Waiting && m_pendingSequence == seq;
    }

    // Idle -> Waiting for the request `seq`; false in any other phase.
    bool BeginOwnCall(uint32_t seq);
    // Waiting for `seq` -> InCall with the callee; false (nothing changes)
    // when the call no longer waits for this request.
    bool EstablishOwn(uint32_t seq, const std::string& callee, uint32_t session,
                      GTK_INDIV_VOICE_CALLBACK callback, void* user, int64_t nowSeconds);
    // Waiting for `seq` -> Idle; false when the call no longer waits for it.
    bool Abandon(uint32_t seq);
    // -> InCall as the callee of an accepted incoming call (the voice
    // callback set earlier by the host stays).
    void EstablishIncoming(const std::string& caller, uint32_t session, int64_t nowSeconds);
    // -> Idle, everything forgotten (callbacks included).
    void Clear() { *this = TalkCall{}; }

    // Voice of the call: accepted only in a call, from the other side's role
    // and with the call's session; refreshes the voice time.
    bool AcceptVoice(uint32_t role, uint32_t session, int64_t nowSeconds);
    // In a call without voice for more than 15 seconds.
    bool VoiceTimedOut(int64_t nowSeconds) const;

    std::string peerUser;
    GTK_INDIV_VOICE_CALLBACK voiceCallback = nullptr;
    void* voiceUser = nullptr;
    uint32_t callSession = 0;
    uint32_t transactionId = 0;
    uint8_t isCaller = 0;
    int64_t lastVoiceTime = 0;

private:
    CallPhase m_phase = CallPhase::Idle;
    uint32_t m_pendingSequence = 0;
};

} // namespace vel
