/*
 * Turns the individual call and the invitations into state changes and outputs. TalkCall goes from
 * Idle to Waiting when the host starts a call, keyed by the request's sequence; a later reply can
 * establish or abandon it only while that same sequence is still pending. An incoming call goes
 * straight to InCall through Decide. Calls and invitations from the server are not answered at
 * once: they become a SessionQuestion, and the host's answer comes back through Decide, which
 * builds the reply datagram. Received voice is checked against the group channel or the call's
 * role and session before it becomes a delivery, and sent voice is encoded into a datagram for the
 * server.
 */
#include "TalkSessionCore.h"

#include "talk/NotifyXml.h"
#include "talk/StatusTable.h"
#include "talk/TalkLog.h"
#include "talk/TalkSessionShared.h"
#include "talk/TalkTags.h"
#include "talk/VoiceHead.h"

// The individual call's states, calls and invitations both ways, and the
// voice datagrams of the group and the call.

namespace vel {

using namespace sessioncore;

// Only an idle call can start waiting; the sequence recorded here decides which reply may later
// establish or abandon it.
bool TalkCall::BeginOwnCall(uint32_t seq)
{
    if (m_phase != CallPhase::Idle)
        return false;
    m_phase = CallPhase::Waiting;
    m_pendingSequence = seq;
    return true;
}

// Acts only while the call still waits for this sequence, so a reply to a request that was hung up
// or replaced returns false and changes nothing. isCaller 1 marks this side as the caller for
// voice role matching, and lastVoiceTime starts at now so the data timeout counts from
// establishment.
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

// Clears only the call still waiting for this sequence; false tells the reply handler that the
// call was already hung up.
bool TalkCall::Abandon(uint32_t seq)
{
    if (!IsWaitingFor(seq))
        return false;
    Clear();
    return true;
}

// Enters InCall whatever the current phase is, and leaves voiceCallback and voiceUser as
// SetIndivCallCallback stored them.
void TalkCall::EstablishIncoming(const std::string& caller, uint32_t session, int64_t nowSeconds)
{
    peerUser = caller;
    callSession = session;
    isCaller = 0;
    lastVoiceTime = nowSeconds;
    m_phase = CallPhase::InCall;
    m_pendingSequence = 0;
}

// The role in a datagram is the receiver's role, matched against isCaller. For example, the caller
// (isCaller 1) sends role 0, and the callee (isCaller 0) accepts it because 0 equals 0. Each
// accepted datagram pushes back the data timeout.
bool TalkCall::AcceptVoice(uint32_t role, uint32_t session, int64_t nowSeconds)
{
    if (m_phase != CallPhase::InCall || role != isCaller || session != callSession)
        return false;
    lastVoiceTime = nowSeconds;
    return true;
}

bool TalkCall::VoiceTimedOut(int64_t nowSeconds) const
{
    // The comparison is strict, so a call silent for exactly kCallDataTimeoutSeconds has not yet
    // timed out; a Waiting call never times out here.
    return m_phase == CallPhase::InCall && nowSeconds - lastVoiceTime > kCallDataTimeoutSeconds;
}

namespace {

// Result of an asynchronous call or invitation for the host.
int AsyncResult(const SessionReply& reply, bool invite, bool& hasSession, uint32_t& session)
{
    // Cleared first so callers see a defined value on every return path.
    hasSession = false;
    MsgHeader h;
    uint32_t r = ReplyHeader(reply, h);
    // A malformed reply counts as another error; any other header failure, such as no reply,
    // counts as no response.
    if (r == GTK_ERR_BAD_REPLY)
        return TalkSessionCore::kResultOther;
    if (r != 0)
        return TalkSessionCore::kResultNoResponse;
    // Only a call's reply carries a session; an OK call reply without an integer session becomes
    // kResultOther.
    if (!invite) {
        TLVItems got;
        if (ReplyItems(reply, h, got))
            if (const TLVGroup* s = FindItem(got, tag::CallSession); s && s->value.IsInteger()) {
                hasSession = true;
                session = s->value.AsU32();
            }
    }
    uint16_t status = NormalizeStatus(h.status);
    if (status == kStatusOk)
        return invite || hasSession ? 0 : TalkSessionCore::kResultOther;
    if (status == 413)
        return TalkSessionCore::kResultRejected;
    // The busy status differs by kind: 425 for an invitation, 416 for a call. So a 416 reply to an
    // invitation falls through to kResultOther.
    if (status == (invite ? 425 : 416))
        return TalkSessionCore::kResultBusy;
    if (status == 417)
        return TalkSessionCore::kResultNoResponse;
    return TalkSessionCore::kResultOther;
}

// The result of an asynchronous call or invitation, by its call id.
std::string ResultNotify(int command, uint32_t callId, int result, const std::string& user)
{
    // The callers pass the request's sequence as the call id, so the host can match the result to
    // the request it made.
    return NotifyXml(command).Add("callid", int(callId)).Add("result", result).Add("userid", user).Text();
}

TLVItems InviteItems(const std::string& own, uint16_t channel, const std::string& invitee,
                     const std::string& ansiText)
{
    TLVItems items = {{tag::FromUser, TLVValue::Str(own)}};
    // With an empty invitee no ToUser item is sent at all.
    if (!invitee.empty())
        items.push_back({tag::ToUser, TLVValue::Str(invitee)});
    items.push_back({tag::Channel, TLVValue::UI2(channel)});
    items.push_back({tag::Text, TLVValue::Str(AnsiToUtf8(ansiText))});
    return items;
}

} // namespace

// --- voice ---

void TalkSessionCore::OnGroupVoice(SessionOutput& out, const uint8_t* data, size_t length, const char* ip,
                                   uint16_t port)
{
    VoiceHead vh;
    // A datagram is dropped if its head does not decode, is not a group head, or names no user.
    if (!DecodeVoiceHead(data, length, vh) || vh.kind != VoiceKind::Group ||
        ItemText(vh.items, tag::UserId).empty()) {
        TalkLog("Invalid VoiceData stParam from %s:%d\r\n", ip, int(port));
        return;
    }
    // A negative channel means this session is in no group; only the 16-bit channel of the head is
    // compared.
    if (m_group.channel < 0 || uint16_t(m_group.channel) != vh.channel) {
        TalkLog("User is not in channel:%d\r\n", int(vh.channel));
        return;
    }
    // Without a group voice callback, valid voice is dropped silently.
    if (!m_group.voiceCallback)
        return;
    SessionDelivery d;
    d.kind = SessionDelivery::Kind::GroupVoice;
    d.groupVoice = m_group.voiceCallback;
    d.user = m_group.voiceUser;
    d.channel = vh.channel;
    d.from = ItemText(vh.items, tag::UserId);
    d.clientKind = uint16_t(IntOf(vh.items, tag::ClientKind));
    // The payload points into data just past the head rather than holding a copy, so it is valid
    // only as long as that buffer is.
    d.payload = data + vh.length;
    d.payloadLength = length - vh.length;
    out.deliveries.push_back(std::move(d));
}

void TalkSessionCore::OnIndivVoice(SessionOutput& out, const uint8_t* data, size_t length, const char* ip,
                                   uint16_t port, int64_t now)
{
    VoiceHead vh;
    // A reference to vh.items, bound before decoding; it sees what DecodeVoiceHead writes because
    // it refers to the same member.
    const TLVItems& items = vh.items;
    if (!DecodeVoiceHead(data, length, vh) || vh.kind != VoiceKind::Indiv || !HasInt(items, tag::VoiceRole) ||
        !HasInt(items, tag::CallSession)) {
        TalkLog("Invalid OnIndivCall stParam from %s:%d\r\n", ip, int(port));
        return;
    }
    uint32_t role = IntOf(items, tag::VoiceRole), session = IntOf(items, tag::CallSession);
    // Besides checking the role and the session, this refreshes the call's data timeout.
    if (!m_call.AcceptVoice(role, session, now)) {
        TalkLog("Indiv VoiceData Dest user role: %d(session %d), regUser role: %d(session %d)\r\n", int(role),
                int(session), int(m_call.isCaller), int(m_call.callSession));
        return;
    }
    if (!m_call.voiceCallback)
        return;
    SessionDelivery d;
    d.kind = SessionDelivery::Kind::IndivVoice;
    d.indivVoice = m_call.voiceCallback;
    d.user = m_call.voiceUser;
    // The sender is the stored peer, since the individual head carries no user id.
    d.from = m_call.peerUser;
    d.clientKind = uint16_t(IntOf(items, tag::ClientKind));
    d.payload = data + vh.length;
    d.payloadLength = length - vh.length;
    out.deliveries.push_back(std::move(d));
}

uint32_t TalkSessionCore::GroupVoiceDatagram(uint16_t channel, const uint8_t* bytes, size_t length,
                                             SessionDatagram& out)
{
    if (!bytes || length == 0)
        return GTK_ERR_INVALID_ARG;
    // Sends only while registered and in exactly this channel.
    if (!m_registered || m_group.channel < 0 || uint16_t(m_group.channel) != channel) {
        TalkLog("CGTKClient: Send GroupVoiceData order error\r\n");
        return GTK_ERR_INVALID_STATE;
    }
    // Reset first so that no fields from an earlier use of out remain.
    out = SessionDatagram{};
    // The group token is cut to its low 8 bits for the head.
    if (!EncodeVoice(GroupVoiceHead(channel, uint8_t(m_group.token), UserId(), m_params.usClientKind), bytes,
                     length, out.bytes))
        return GTK_ERR_PACK; // a user id too long for the 255-byte head
    ServerAddress(out.ip, out.port);
    out.failLog = "CGTKClient: Send GroupVoiceData failed\r\n";
    return 0;
}

uint32_t TalkSessionCore::IndivVoiceDatagram(const std::string& dest, const uint8_t* bytes, size_t length,
                                             SessionDatagram& out)
{
    if (!bytes || length == 0)
        return GTK_ERR_INVALID_ARG;
    // The destination must be the current call's peer, so voice cannot be sent to anyone else.
    if (!m_registered || m_call.Phase() != CallPhase::InCall || m_call.peerUser.empty() ||
        m_call.peerUser != dest)
        return GTK_ERR_INVALID_STATE;
    out = SessionDatagram{};
    // The role written is the peer's: 0 when this side is the caller, 1 when it is the callee,
    // matching AcceptVoice on the other end.
    if (!EncodeVoice(IndivVoiceHead(m_call.callSession, m_call.isCaller ? 0 : 1, m_params.usClientKind),
                     bytes, length, out.bytes))
        return GTK_ERR_PACK;
    ServerAddress(out.ip, out.port);
    out.failLog = "CGTKClient: Send IndivVoiceData failed\r\n";
    return 0;
}

// --- calls and invitations from the server ---

void TalkSessionCore::OnIndivCall(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok,
                                  const char* ip, uint16_t port)
{
    const char* fail = "OnIndivCall SendMsg failed!\n";
    // Bad parameters, and a call meant for another user, are answered at once with invalid-param;
    // a valid call is not answered here but becomes a question.
    if (!ok || !HasBytes(items, tag::FromUser) || !HasBytes(items, tag::ToUser) ||
        !HasInt(items, tag::CallSession)) {
        TalkLog("Invalid OnIndivCall stParam from %s:%d\r\n", ip, int(port));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    std::string own = UserId(), dest = ItemText(items, tag::ToUser), caller = ItemText(items, tag::FromUser);
    if (dest != own) {
        TalkLog("Indiv Voice Data Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    // The transaction id comes from the same counter as request sequences. It is kept on m_call
    // and given to the host as transacid.
    uint32_t transaction = m_sequence.Next();
    m_call.transactionId = transaction;
    SessionQuestion q;
    q.kind = SessionQuestion::Kind::Call;
    q.id = 49;
    q.xml = NotifyXml(49)
                .Add("transacid", int(transaction))
                .Add("userfromid", caller)
                .Add("videocall", int(IntOf(items, tag::VideoCall)))
                .Text();
    q.request = h;
    q.ip = ip ? ip : "";
    q.port = port;
    q.caller = caller;
    // The session is kept in the question so that Decide can establish the call if the host
    // accepts.
    q.callSession = IntOf(items, tag::CallSession);
    out.question = std::move(q);
}

void TalkSessionCore::OnCallInvite(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok,
                                   const char* ip, uint16_t port)
{
    const char* fail = "OnCallInvite SendMsg failed!\n";
    if (!ok || !HasBytes(items, tag::FromUser) || !HasBytes(items, tag::ToUser) ||
        !HasInt(items, tag::Channel)) {
        TalkLog("Invalid OnCallInvite stParam from %s:%d\r\n", ip, int(port));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    std::string own = UserId(), dest = ItemText(items, tag::ToUser);
    if (dest != own) {
        TalkLog("Indiv CallInvite Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    uint16_t channel = uint16_t(IntOf(items, tag::Channel));
    // Already in the invited channel: the invitation is acknowledged OK and the host is not asked.
    if (m_group.channel == int32_t(channel)) {
        Answer(out, h, kStatusIdxOk, ip, port, fail); // already there: nothing to ask
        return;
    }
    uint32_t transaction = m_sequence.Next();
    SessionQuestion q;
    q.kind = SessionQuestion::Kind::Invite;
    q.id = 69;
    // The invitation's text arrives as UTF-8 and is handed to the host in ANSI. Unlike a call, its
    // transaction is not stored on m_call.
    q.xml = MarkupNotify(69, {{"transacid", std::to_string(transaction)},
                              {"userid", ItemText(items, tag::FromUser)},
                              {"channel", std::to_string(channel)},
                              {"info", Utf8ToAnsi(ItemText(items, tag::Text))}});
    q.request = h;
    q.ip = ip ? ip : "";
    q.port = port;
    out.question = std::move(q);
}

SessionOutput TalkSessionCore::Decide(const SessionQuestion& q, bool asked, uint16_t answer,
                                      int64_t nowSeconds)
{
    SessionOutput out;
    // With nobody asked, the invitation or call is refused. Answer 0 accepts, 1 rejects.
    uint16_t decision = asked ? answer : 1; // nobody to ask: refused
    bool call = q.kind == SessionQuestion::Kind::Call;
    const char* fail = call ? "OnIndivCall SendMsg failed!\n" : "OnCallInvite SendMsg failed!\n";
    if (decision == 0) {
        if (call)
            m_call.EstablishIncoming(q.caller, q.callSession, nowSeconds);
        else
            TalkLog("OnCallInvite user accept\r\n");
        // The reply reuses the original request header, so it carries that command with the reply
        // flag and its sequence.
        Answer(out, q.request, kStatusIdxOk, q.ip.c_str(), q.port, fail);
    } else if (decision == 1) {
        if (!call)
            TalkLog("OnCallInvite user reject\r\n");
        Answer(out, q.request, kStatusIdxRejected, q.ip.c_str(), q.port, fail);
    }
    // Any other answer: the host replies later through the server, not here.
    return out;
}

// --- calls and invitations of the host ---

uint32_t TalkSessionCore::TalkInviteRequest(uint16_t channel, const std::string& invitee,
                                            const std::string& ansiText, SessionRequest& request)
{
    // A plain invitation sends no CallMode and waits kLongWaits.
    return BuildRegistered(cmd::TalkInvite, InviteItems(UserId(), channel, invitee, ansiText), kLongWaits,
                           request);
}

uint32_t TalkSessionCore::TalkInviteExRequest(uint16_t channel, const std::string& invitee,
                                              const std::string& ansiText, bool forced,
                                              SessionRequest& request)
{
    TLVItems items = InviteItems(UserId(), channel, invitee, ansiText);
    // CallMode 2 marks a forced invitation and 1 a normal one; this form waits kAnswerWaits.
    items.push_back({tag::CallMode, TLVValue::UI2(forced ? 2 : 1)});
    return BuildRegistered(cmd::TalkInvite, items, kAnswerWaits, request);
}

SessionOutput TalkSessionCore::OnTalkInviteExReply(const SessionRequest& request, const std::string& invitee,
                                                   const SessionReply& reply)
{
    SessionOutput out;
    bool hasSession;
    uint32_t session = 0;
    // Whatever the session outputs hold, an invitation always yields exactly one result
    // notification.
    int result = AsyncResult(reply, true, hasSession, session);
    out.notifications.push_back(
        {kNotifyInviteResult, ResultNotify(kNotifyInviteResult, request.sequence, result, invitee)});
    return out;
}

uint32_t TalkSessionCore::IndivCallRequest(const std::string& callee, uint8_t video,
                                           std::optional<bool> forced, SessionRequest& request)
{
    if (!m_registered)
        return GTK_ERR_INVALID_STATE;
    // CallMode is added only when forced has a value, and the wait follows the same choice:
    // kAnswerWaits with it, kLongWaits without.
    TLVItems items = {{tag::FromUser, TLVValue::Str(UserId())},
                      {tag::ToUser, TLVValue::Str(callee)},
                      {tag::VideoCall, TLVValue::UI2(video)}};
    if (forced)
        items.push_back({tag::CallMode, TLVValue::UI2(*forced ? 2 : 1)});
    // The sequence is drawn before the phase check, so a refused call still uses up a sequence
    // number.
    uint32_t seq = m_sequence.Next();
    // The call waits from the moment its sequence is known, so a second call
    // made before this one's request went out is refused.
    if (m_call.Phase() != CallPhase::Idle)
        return GTK_ERR_INVALID_STATE;
    // If building fails, the call stays Idle, because BeginOwnCall runs only after success.
    if (uint32_t r =
            BuildWithSequence(seq, cmd::IndivCall, items, forced ? kAnswerWaits : kLongWaits, request))
        return r;
    m_call.BeginOwnCall(seq);
    return 0;
}

uint32_t TalkSessionCore::OnIndivCallReply(const SessionRequest& request, const std::string& callee,
                                           GTK_INDIV_VOICE_CALLBACK callback, void* user,
                                           const SessionReply& reply, int64_t nowSeconds)
{
    // Success also needs an integer CallSession in the items; without one the call fails as
    // GTK_ERR_BAD_REPLY.
    uint32_t r = StatusResult(reply, "CGTKClient::IndivCall SendMsgWaitReply failed\r\n");
    uint32_t session = 0;
    if (r == 0) {
        MsgHeader h;
        // Its result can be ignored because StatusResult already read the same header
        // successfully.
        ReplyHeader(reply, h);
        TLVItems got;
        const TLVGroup* s = nullptr;
        if (ReplyItems(reply, h, got))
            s = FindItem(got, tag::CallSession);
        if (!s || !s->value.IsInteger())
            r = GTK_ERR_BAD_REPLY;
        else
            session = s->value.AsU32();
    }
    // Any failure returns the waiting call to idle, but only if it is still waiting for this
    // request.
    if (r != 0) {
        m_call.Abandon(request.sequence);
        return r;
    }
    if (!m_call.EstablishOwn(request.sequence, callee, session, callback, user, nowSeconds))
        return GTK_ERR_INVALID_STATE; // hung up while it rang
    return 0;
}

SessionOutput TalkSessionCore::OnIndivCallExReply(const SessionRequest& request, const std::string& callee,
                                                  GTK_INDIV_VOICE_CALLBACK callback, void* user,
                                                  const SessionReply& reply, int64_t nowSeconds)
{
    SessionOutput out;
    bool hasSession;
    uint32_t session = 0;
    int result = AsyncResult(reply, false, hasSession, session);
    // Either branch returns false when the call no longer waits for this sequence. A failed result
    // for a call still waiting is abandoned and still reported.
    bool stillWaiting =
        result == 0 ? m_call.EstablishOwn(request.sequence, callee, session, callback, user, nowSeconds)
                    : m_call.Abandon(request.sequence);
    if (!stillWaiting)
        return out; // hung up meanwhile: nothing to report
    out.notifications.push_back(
        {kNotifyCallResult, ResultNotify(kNotifyCallResult, request.sequence, result, callee)});
    return out;
}

uint32_t TalkSessionCore::HangUpRequest(SessionRequest& request, uint32_t& ringing)
{
    // ringing returns the sequence of a call that was still waiting, or 0, so the host can tell
    // which pending call this ends.
    ringing = 0;
    if (!m_registered)
        return GTK_ERR_INVALID_STATE;
    if (m_call.Phase() == CallPhase::Waiting)
        ringing = m_call.PendingSequence();
    // Taken before Clear so the request carries the session of the call being ended. The local
    // call is cleared even if the request cannot be built.
    uint32_t session = m_call.callSession;
    m_call.Clear();
    return Build(cmd::HangUp,
                 {{tag::UserId, TLVValue::Str(UserId())}, {tag::CallSession, TLVValue::UI4(session)}},
                 kShortWaits, request);
}

uint32_t TalkSessionCore::BreakUpIndivCallRequest(uint32_t session, SessionRequest& request)
{
    // The session comes from the host, and m_call is left untouched.
    return BuildRegistered(
        cmd::BreakUpIndivCall,
        {{tag::UserId, TLVValue::Str(UserId())}, {tag::CallSession, TLVValue::UI4(session)}}, kMediumWaits,
        request);
}

} // namespace vel
