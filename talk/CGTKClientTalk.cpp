// Group and individual talk: the host's requests on a registered session,
// the voice it sends, and the threads that wait for the answer of an
// asynchronous call or invitation. What each request carries and what its
// reply means is the session core's; this file sends, waits and reports.

#include "CGTKClient.h"

#include "talk/TalkLog.h"

namespace vel {

// The build step runs under the state lock, and a nonzero code returns before anything is sent.
// The exchange runs with no lock held, so voice, timer and handler threads go on while this thread
// waits. The finish step takes the lock again and sees whatever state other threads left during
// the wait.
template <class Build, class Finish> uint32_t CGTKClient::Transact(Build build, Finish finish)
{
    SessionRequest request;
    {
        std::lock_guard lock(m_stateLock);
        if (uint32_t r = build(request))
            return r;
    }
    SessionReply reply = Exchange(request);
    std::lock_guard lock(m_stateLock);
    return finish(request, reply);
}

template <class Build> uint32_t CGTKClient::SimpleRequest(Build build, const char* noReplyLog)
{
    // The lambda captures noReplyLog by reference; Transact calls it before SimpleRequest returns,
    // so the pointer it reads is still the caller's.
    return Transact(build, [&](const SessionRequest&, const SessionReply& reply) {
        return TalkSessionCore::StatusResult(reply, noReplyLog);
    });
}

// --- group ---

uint32_t CGTKClient::JoinGroup(uint16_t channel, GTK_GROUP_VOICE_CALLBACK callback, void* user)
{
    // The voice callback and its user reach the core only in the reply step, so they take effect
    // only once the server has answered the join.
    return Transact([&](SessionRequest& r) { return m_core.JoinGroupRequest(channel, r); },
                    [&](const SessionRequest&, const SessionReply& reply) {
                        return m_core.OnJoinGroupReply(channel, callback, user, reply);
                    });
}

uint32_t CGTKClient::QuitGroup()
{
    return Transact(
        [&](SessionRequest& r) { return m_core.QuitGroupRequest(r); },
        [&](const SessionRequest&, const SessionReply& reply) { return m_core.OnQuitGroupReply(reply); });
}

uint32_t CGTKClient::ReleaseFloor()
{
    return SimpleRequest([&](SessionRequest& r) { return m_core.ReleaseFloorRequest(r); }, nullptr);
}

uint32_t CGTKClient::SendGroupVoice(uint16_t channel, const uint8_t* bytes, size_t length)
{
    // Voice gets no reply: the core builds the datagram under the lock, and it is sent after the
    // lock is released; a failed send is reported as GTK_ERR_NO_REPLY.
    SessionDatagram d;
    {
        std::lock_guard lock(m_stateLock);
        if (uint32_t r = m_core.GroupVoiceDatagram(channel, bytes, length, d))
            return r;
    }
    if (m_udp.SendTo(d.ip.c_str(), d.port, d.bytes.data(), d.bytes.size()) != 0) {
        TalkLog("%s", d.failLog);
        return GTK_ERR_NO_REPLY;
    }
    return 0;
}

uint32_t CGTKClient::BreakSpeak(uint16_t channel, const std::string& user)
{
    return SimpleRequest([&](SessionRequest& r) { return m_core.BreakSpeakRequest(channel, user, r); },
                         "CGTKClient::BreakSpeak SendMsgWaitReply failed\r\n");
}

// --- invitations ---

uint32_t CGTKClient::TalkInvite(uint16_t channel, const std::string& invitee, const std::string& ansiText)
{
    return SimpleRequest(
        [&](SessionRequest& r) { return m_core.TalkInviteRequest(channel, invitee, ansiText, r); },
        "CGTKClient::TalkInvite SendMsgWaitReply failed\r\n");
}

uint32_t CGTKClient::TalkInviteEx(uint16_t channel, const std::string& invitee, const std::string& ansiText,
                                  bool forced, uint32_t& callId)
{
    SessionRequest request;
    {
        std::lock_guard lock(m_stateLock);
        // The request is built synchronously, so a refusal by the core is returned at once; the
        // sending and the waiting happen on the waiting thread.
        if (uint32_t r = m_core.TalkInviteExRequest(channel, invitee, ansiText, forced, request))
            return r;
    }
    // The call id is the request's sequence, the same value the later result notify reports.
    callId = request.sequence;
    uint32_t seq = request.sequence;
    // The thread owns the moved request and a copy of the invitee, so it does not depend on the
    // caller's arguments once TalkInviteEx returns.
    return StartWaitingThread(seq, [this, request = std::move(request), invitee]() mutable {
        AsyncInviteThread(std::move(request), invitee);
    });
}

void CGTKClient::AsyncInviteThread(SessionRequest request, std::string invitee)
{
    // This blocks until the reply arrives or JoinWaitingThreads wakes this sequence during Stop.
    SessionReply reply = Exchange(request);
    {
        std::lock_guard lock(m_waitLock);
        // Checked after the exchange: once Stop has begun, the reply is dropped instead of
        // reaching the core and the host.
        if (m_stopping)
            return; // the session is closing: nobody to tell
    }
    SessionOutput out;
    {
        std::lock_guard lock(m_stateLock);
        out = m_core.OnTalkInviteExReply(request, invitee, reply);
    }
    // The host's callbacks and notifications run on this waiting thread, with no lock held.
    Carry(std::move(out));
}

// --- individual calls ---

uint32_t CGTKClient::IndivCall(const std::string& callee, uint8_t video, GTK_INDIV_VOICE_CALLBACK callback,
                               void* user)
{
    // The synchronous form passes no `forced` value and blocks the host's thread until the callee
    // answers; the callback is bound only when the reply is handled.
    return Transact(
        [&](SessionRequest& r) { return m_core.IndivCallRequest(callee, video, std::nullopt, r); },
        [&](const SessionRequest& request, const SessionReply& reply) {
            return m_core.OnIndivCallReply(request, callee, callback, user, reply, TalkNowSeconds());
        });
}

uint32_t CGTKClient::IndivCallEx(const std::string& callee, uint8_t video, GTK_INDIV_VOICE_CALLBACK callback,
                                 void* user, bool forced, uint32_t& callId)
{
    SessionRequest request;
    {
        // The call waits from here on, so a second call made before the
        // waiting thread runs is refused.
        std::lock_guard lock(m_stateLock);
        if (uint32_t r = m_core.IndivCallRequest(callee, video, forced, request))
            return r;
    }
    uint32_t seq = request.sequence;
    uint32_t r =
        StartWaitingThread(seq, [this, request = std::move(request), callee, callback, user]() mutable {
            AsyncCallThread(std::move(request), callee, callback, user);
        });
    // If the waiting thread cannot start, AbandonCall(seq) undoes the call state that
    // IndivCallRequest set, so later calls are not refused because of a call that never went out.
    if (r != 0) {
        std::lock_guard lock(m_stateLock);
        m_core.AbandonCall(seq);
        return r;
    }
    // callId is written only once the waiting thread is running.
    callId = seq;
    return 0;
}

void CGTKClient::AsyncCallThread(SessionRequest request, std::string callee,
                                 GTK_INDIV_VOICE_CALLBACK callback, void* user)
{
    TalkLog("CALLSTATUS_WAIT!");
    SessionReply reply = Exchange(request);
    {
        std::lock_guard lock(m_waitLock);
        if (m_stopping)
            return;
    }
    SessionOutput out;
    {
        std::lock_guard lock(m_stateLock);
        out = m_core.OnIndivCallExReply(request, callee, callback, user, reply, TalkNowSeconds());
    }
    Carry(std::move(out));
}

uint32_t CGTKClient::StartWaitingThread(uint32_t seq, std::function<void()> body)
{
    // The stopping check and the push happen under one hold of m_waitLock, so once
    // JoinWaitingThreads sets m_stopping no new waiting thread can slip past it.
    std::lock_guard lock(m_waitLock);
    if (m_stopping)
        return GTK_ERR_INVALID_STATE;
    // Threads that ended are joined here, so the list stays short.
    for (auto it = m_waitThreads.begin(); it != m_waitThreads.end();) {
        // done is set as the thread's last step, so this join returns promptly.
        if (it->done->load()) {
            it->thread.join();
            it = m_waitThreads.erase(it);
        } else {
            ++it;
        }
    }
    try {
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The flag is shared between the thread, which sets it after body returns, and the list
        // that reads it, so it outlives both.
        std::thread t([body = std::move(body), done] {
            body();
            done->store(true);
        });
        m_waitThreads.push_back({std::move(t), done, seq});
    } catch (const std::bad_alloc&) {
        return GTK_ERR_NO_MEMORY;
    } catch (...) {
        TalkLog("启动线程失败!");
        return GTK_ERR_WAIT_THREAD;
    }
    return 0;
}

void CGTKClient::JoinWaitingThreads()
{
    // The list is swapped out under the lock and joined with the lock released, because each
    // waiting thread takes m_waitLock after its exchange and would block forever on a lock held by
    // the joiner.
    std::vector<WaitThread> threads;
    {
        std::lock_guard lock(m_waitLock);
        m_stopping = true;
        threads.swap(m_waitThreads);
    }
    for (auto& t : threads) {
        // Its request may not be waiting yet: the wake is remembered then.
        if (!t.done->load())
            m_udp.WakeWaiter(t.seq, true);
        t.thread.join();
    }
    // m_stopping is cleared only after every thread has been joined, so later StartWaitingThread
    // calls succeed again.
    std::lock_guard lock(m_waitLock);
    m_stopping = false;
}

uint32_t CGTKClient::HangUp()
{
    // HangUpRequest sets this to the sequence of an outgoing call still waiting for the callee, or
    // leaves it 0 when there is none.
    uint32_t ringing = 0;
    return SimpleRequest(
        [&](SessionRequest& r) {
            uint32_t result = m_core.HangUpRequest(r, ringing);
            // The request still waiting for the callee ends its wait now
            // (remembered if it has not begun to wait).
            if (ringing)
                m_udp.WakeWaiter(ringing, true);
            return result;
        },
        "CGTKClient::Hangup SendMsgWaitReply failed\r\n");
}

uint32_t CGTKClient::BreakUpIndivCall(uint32_t session)
{
    return SimpleRequest([&](SessionRequest& r) { return m_core.BreakUpIndivCallRequest(session, r); },
                         "CGTKClient::BreakUpIndivCall SendMsgWaitReply failed\r\n");
}

uint32_t CGTKClient::SendIndivVoice(const std::string& dest, const uint8_t* bytes, size_t length)
{
    // As with group voice, the datagram is built under the lock and sent after it is released; a
    // failed send is reported as GTK_ERR_NO_REPLY.
    SessionDatagram d;
    {
        std::lock_guard lock(m_stateLock);
        if (uint32_t r = m_core.IndivVoiceDatagram(dest, bytes, length, d))
            return r;
    }
    if (m_udp.SendTo(d.ip.c_str(), d.port, d.bytes.data(), d.bytes.size()) != 0) {
        TalkLog("%s", d.failLog);
        return GTK_ERR_NO_REPLY;
    }
    return 0;
}

// --- video, messages and data ---

uint32_t CGTKClient::PushVideo(const std::string& user, const std::string& url, const std::string& ansiText)
{
    return SimpleRequest([&](SessionRequest& r) { return m_core.PushVideoRequest(user, url, ansiText, r); },
                         "CGTKClient::PushVideo SendMsgWaitReply failed\r\n");
}

uint32_t CGTKClient::IndivInfo(const std::string& user, const std::string& ansiText)
{
    return SimpleRequest([&](SessionRequest& r) { return m_core.IndivInfoRequest(user, ansiText, r); },
                         "CGTKClient::IndivInfo SendMsgWaitReply failed\r\n");
}

uint32_t CGTKClient::GroupInfo(uint16_t channel, const std::string& ansiText)
{
    return SimpleRequest([&](SessionRequest& r) { return m_core.GroupInfoRequest(channel, ansiText, r); },
                         "CGTKClient::GroupInfo SendMsgWaitReply failed\r\n");
}

uint32_t CGTKClient::TransData(const std::string& user, const uint8_t* bytes, size_t length)
{
    return SimpleRequest([&](SessionRequest& r) { return m_core.TransDataRequest(user, bytes, length, r); },
                         "CGTKClient::TransData SendMsgWaitReply failed\r\n");
}

uint32_t CGTKClient::TransGroupData(uint16_t channel, const uint8_t* bytes, size_t length)
{
    return SimpleRequest(
        [&](SessionRequest& r) { return m_core.TransGroupDataRequest(channel, bytes, length, r); },
        "CGTKClient::TransGroupData SendMsgWaitReply failed\r\n");
}

// --- callbacks and snapshots ---

void CGTKClient::SetIndivCallCallback(GTK_INDIV_VOICE_CALLBACK callback, void* user)
{
    // The setters take the state lock because handler threads copy these callbacks under it before
    // calling them.
    std::lock_guard lock(m_stateLock);
    m_core.SetIndivCallCallback(callback, user);
}

void CGTKClient::SetTransDataCallback(GTK_DATA_CALLBACK callback, void* user)
{
    std::lock_guard lock(m_stateLock);
    m_core.SetTransDataCallback(callback, user);
}

void CGTKClient::SetGpsCallback(GTK_GPS_CALLBACK callback, void* user)
{
    std::lock_guard lock(m_stateLock);
    m_core.SetGpsCallback(callback, user);
}

void CGTKClient::SetAlarmCallback(GTK_ALARM_CALLBACK callback, void* user)
{
    std::lock_guard lock(m_stateLock);
    m_core.SetAlarmCallback(callback, user);
}

// Each snapshot holds the state lock only for the copy, so the value may already be out of date
// when the caller uses it.
int32_t CGTKClient::Channel() const
{
    std::lock_guard lock(m_stateLock);
    return m_core.Channel();
}

CallPhase CGTKClient::Phase() const
{
    std::lock_guard lock(m_stateLock);
    return m_core.Call().Phase();
}

uint32_t CGTKClient::CallSession() const
{
    std::lock_guard lock(m_stateLock);
    return m_core.Call().callSession;
}

std::string CGTKClient::PeerUser() const
{
    std::lock_guard lock(m_stateLock);
    return m_core.Call().peerUser;
}

} // namespace vel
