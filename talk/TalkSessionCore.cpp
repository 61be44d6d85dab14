#include "TalkSessionCore.h"

namespace vel {

TimerDuties DutiesOfTick(uint32_t tick, uint32_t heartbeatPeriod)
{
    return {heartbeatPeriod != 0 && tick % heartbeatPeriod == 0, tick % 2 == 0};
}

bool KeepAliveLost(int64_t nowSeconds, int64_t lastAliveSeconds, uint32_t heartbeatPeriod)
{
    return nowSeconds - lastAliveSeconds > int64_t(kKeepAlivePeriods) * heartbeatPeriod;
}

bool TalkCall::BeginOwnCall(uint32_t seq)
{
    if (m_phase != CallPhase::Idle)
        return false;
    m_phase = CallPhase::Waiting;
    m_pendingSequence = seq;
    return true;
}

bool TalkCall::EstablishOwn(uint32_t seq, const std::string& callee, uint32_t session,
                            GTK_INDIV_VOICE_CALLBACK callback, void* user, int64_t nowSeconds)
{
    if (!IsWaitingFor(seq))
        return false;
    peerUser = callee;
    voiceCallback = callback;
    voiceUser = user;
    callSession = session;
    isCaller = 1;
    lastVoiceTime = nowSeconds;
    m_phase = CallPhase::InCall;
    m_pendingSequence = 0;
    return true;
}

bool TalkCall::Abandon(uint32_t seq)
{
    if (!IsWaitingFor(seq))
        return false;
    Clear();
    return true;
}

void TalkCall::EstablishIncoming(const std::string& caller, uint32_t session, int64_t nowSeconds)
{
    peerUser = caller;
    callSession = session;
    isCaller = 0;
    lastVoiceTime = nowSeconds;
    m_phase = CallPhase::InCall;
    m_pendingSequence = 0;
}

bool TalkCall::AcceptVoice(uint32_t role, uint32_t session, int64_t nowSeconds)
{
    if (m_phase != CallPhase::InCall || role != isCaller || session != callSession)
        return false;
    lastVoiceTime = nowSeconds;
    return true;
}

bool TalkCall::VoiceTimedOut(int64_t nowSeconds) const
{
    return m_phase == CallPhase::InCall && nowSeconds - lastVoiceTime > kCallDataTimeoutSeconds;
}

} // namespace vel
