#include "TalkSessionCore.h"

#include "platform/base/Strings.h"
#include "talk/CDataReader.h"
#include "talk/FileReference.h"
#include "talk/NotifyXml.h"
#include "talk/ServerNotice.h"
#include "talk/StatusTable.h"
#include "talk/TalkLog.h"
#include "talk/TalkTags.h"
#include "talk/VoiceHead.h"

#include <cstring>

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

// --- the session core ---------------------------------------------------------------

namespace {

constexpr size_t kGpsRecordSize = 32;
constexpr size_t kAlarmRecordSize = 28;

// Text of a fixed-size field of the connect record: it need not be
// terminated when it fills the field, so never read past the field.
template <size_t N> std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

std::string AnsiToUtf8(const std::string& ansi)
{
    return Utf16ToUtf8(AnsiToUtf16(ansi));
}

std::string Utf8ToAnsi(const std::string& utf8)
{
    return Utf16ToAnsi(Utf8ToUtf16(utf8));
}

// A notify text in the lined layout, children in order.
std::string MarkupNotify(int command, const std::vector<std::pair<const char*, std::string>>& children)
{
    NotifyXml x(command, NotifyXml::Layout::Lined);
    for (auto& [name, data] : children)
        x.Add(name, data);
    return x.Text();
}

bool HasInt(const TLVItems& items, uint16_t t)
{
    const TLVGroup* g = FindItem(items, t);
    return g && g->value.IsInteger();
}

bool HasBytes(const TLVItems& items, uint16_t t)
{
    const TLVGroup* g = FindItem(items, t);
    return g && g->value.IsBytes();
}

uint32_t IntOf(const TLVItems& items, uint16_t t, uint32_t otherwise = 0)
{
    const TLVGroup* g = FindItem(items, t);
    return g && g->value.IsInteger() ? g->value.AsU32() : otherwise;
}

// 0 with the reply's header, 0xE009000A without a reply, 0xE0090006 when
// its header cannot be read.
uint32_t ReplyHeader(const SessionReply& reply, MsgHeader& h)
{
    if (reply.transport != 0)
        return GTK_ERR_NO_REPLY;
    return ParseMsgHeader(reply.bytes.data(), reply.bytes.size(), h) ? 0 : GTK_ERR_BAD_REPLY;
}

// The reply's items (false when they cannot be decoded).
bool ReplyItems(const SessionReply& reply, const MsgHeader& h, TLVItems& items)
{
    return DecodeItems(reply.bytes.data() + kMsgHeaderSize, h.bodyLength, items);
}

uint32_t StatusOf(const MsgHeader& h)
{
    uint16_t status = NormalizeStatus(h.status);
    return status == kStatusOk ? 0 : GTK_ERR_SERVER_BASE + status;
}

// Result of an asynchronous call or invitation for the host.
int AsyncResult(const SessionReply& reply, bool invite, bool& hasSession, uint32_t& session)
{
    hasSession = false;
    MsgHeader h;
    uint32_t r = ReplyHeader(reply, h);
    if (r == GTK_ERR_BAD_REPLY)
        return TalkSessionCore::kResultOther;
    if (r != 0)
        return TalkSessionCore::kResultNoResponse;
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
    if (status == (invite ? 425 : 416))
        return TalkSessionCore::kResultBusy;
    if (status == 417)
        return TalkSessionCore::kResultNoResponse;
    return TalkSessionCore::kResultOther;
}

// The result of an asynchronous call or invitation, by its call id.
std::string ResultNotify(int command, uint32_t callId, int result, const std::string& user)
{
    return NotifyXml(command).Add("callid", int(callId)).Add("result", result).Add("userid", user).Text();
}

TLVItems InviteItems(const std::string& own, uint16_t channel, const std::string& invitee,
                     const std::string& ansiText)
{
    TLVItems items = {{tag::FromUser, TLVValue::Str(own)}};
    if (!invitee.empty())
        items.push_back({tag::ToUser, TLVValue::Str(invitee)});
    items.push_back({tag::Channel, TLVValue::UI2(channel)});
    items.push_back({tag::Text, TLVValue::Str(AnsiToUtf8(ansiText))});
    return items;
}

} // namespace

TalkSessionCore::TalkSessionCore() = default;

TalkSessionCore::TalkSessionCore(int32_t firstSequence) : m_sequence(firstSequence) {}

std::string TalkSessionCore::UserId() const
{
    return FieldText(m_params.szUserId);
}

void TalkSessionCore::ServerAddress(std::string& ip, uint16_t& port) const
{
    ip = FieldText(m_params.szServerIp);
    port = m_params.usServerPort;
}

uint32_t TalkSessionCore::BuildWithSequence(uint32_t sequence, uint16_t command, const TLVItems& items,
                                            int waits, SessionRequest& request)
{
    request = SessionRequest{};
    if (!PackRequest(command, sequence, items, request.bytes))
        return GTK_ERR_PACK;
    request.sequence = sequence;
    request.command = command;
    request.waits = waits;
    ServerAddress(request.ip, request.port);
    return 0;
}

uint32_t TalkSessionCore::Build(uint16_t command, const TLVItems& items, int waits, SessionRequest& request)
{
    return BuildWithSequence(m_sequence.Next(), command, items, waits, request);
}

uint32_t TalkSessionCore::BuildRegistered(uint16_t command, const TLVItems& items, int waits,
                                          SessionRequest& request)
{
    if (!m_registered)
        return GTK_ERR_INVALID_STATE;
    return Build(command, items, waits, request);
}

uint32_t TalkSessionCore::StatusResult(const SessionReply& reply, const char* noReplyLog)
{
    MsgHeader h;
    uint32_t r = ReplyHeader(reply, h);
    if (r == GTK_ERR_NO_REPLY && noReplyLog)
        TalkLog("%s", noReplyLog);
    return r ? r : StatusOf(h);
}

void TalkSessionCore::Answer(SessionOutput& out, const MsgHeader& request, uint16_t statusIndex,
                             const char* ip, uint16_t port, const char* failLog)
{
    SessionDatagram d;
    d.ip = ip ? ip : "";
    d.port = port;
    d.failLog = failLog;
    if (!PackReply(request.command | kReplyFlag, statusIndex, request.sequence, {}, d.bytes)) {
        TalkLog("%s", failLog);
        return;
    }
    out.sends.push_back(std::move(d));
}

void TalkSessionCore::Lose(SessionOutput& out, const std::string& xml)
{
    m_registered = false;
    m_group = GroupState{};
    m_call.Clear();
    out.notifications.push_back({0, xml});
}

// --- registration and the timer ---

uint32_t TalkSessionCore::RegisterRequest(const GTK_CONNECT_PARAM& params, SessionRequest& request)
{
    m_params = params;
    std::string remark = AnsiToUtf8(FieldText(params.szRemark));
    TLVItems items = {
        {tag::Puid, TLVValue::Str(FieldText(params.szPuid))},
        {tag::UserId, TLVValue::Str(FieldText(params.szUserId))},
        {tag::Password, TLVValue::Str(FieldText(params.szPassword))},
        {tag::RegisterFlag, TLVValue::UI2(1)},
        {tag::ClientKind, TLVValue::UI2(params.usClientKind)},
        {tag::LineNo, TLVValue::UI2(params.usLineNo)},
        {tag::Remark, TLVValue::Str(remark)},
    };
    return Build(cmd::Register, items, kRegisterWaits, request);
}

uint32_t TalkSessionCore::OnRegisterReply(const SessionReply& reply, int64_t nowSeconds)
{
    MsgHeader h;
    if (uint32_t r = ReplyHeader(reply, h))
        return r;
    uint16_t status = NormalizeStatus(h.status);
    if (status != kStatusOk) {
        m_registered = false;
        TalkLog("CGTKClient: Register failed\r\n");
        return GTK_ERR_SERVER_BASE + status;
    }
    TLVItems got;
    if (!ReplyItems(reply, h, got))
        return GTK_ERR_BAD_REPLY;
    const TLVGroup* period = FindItem(got, tag::HeartbeatPeriod);
    const TLVGroup* filePort = FindItem(got, tag::FilePort);
    if (!period || !filePort || !period->value.IsInteger() || !filePort->value.IsInteger())
        return GTK_ERR_BAD_REPLY;
    int32_t seconds = period->value.AsI32();
    if (seconds <= 0) {
        // A period of 0 would stop the timer arithmetic; keep the default.
        TalkLog("CGTKClient: heartbeat period %d ignored, using %u\r\n", seconds, kDefaultHeartbeatPeriod);
        seconds = kDefaultHeartbeatPeriod;
    }
    m_heartbeatPeriod = uint32_t(seconds);
    m_filePort = uint16_t(filePort->value.AsU32());
    m_lastAlive = nowSeconds;
    m_registered = true;
    std::string fileServer = ItemText(got, tag::FileServer);
    m_fileServer = fileServer.empty() ? FieldText(m_params.szServerIp) : fileServer;
    return 0;
}

std::optional<SessionDatagram> TalkSessionCore::UnregisterDatagram()
{
    if (!m_registered)
        return std::nullopt;
    SessionDatagram d;
    ServerAddress(d.ip, d.port);
    d.failLog = "CGTKClient: Send Unregister failed\r\n";
    if (!PackRequest(cmd::Unregister, m_sequence.Next(), {{tag::UserId, TLVValue::Str(UserId())}}, d.bytes)) {
        TalkLog("CGTKClient: Pack Unregister failed\r\n");
        return std::nullopt;
    }
    return d;
}

void TalkSessionCore::Reset()
{
    m_group = GroupState{};
    m_call.Clear();
    memset(&m_params, 0, sizeof m_params);
    m_fileServer.clear();
    m_registered = false;
    m_tick = 0;
    m_heartbeatSeq = 0;
}

std::optional<SessionRequest> TalkSessionCore::HeartbeatDue()
{
    if (!DutiesOfTick(m_tick, m_heartbeatPeriod).heartbeat)
        return std::nullopt;
    if (!m_registered) {
        TalkLog("CGTKClient: SendHeartbeat m_bRegister = false\r\n");
        return std::nullopt;
    }
    SessionRequest request;
    if (Build(cmd::Heartbeat, {{tag::UserId, TLVValue::Str(UserId())}}, kHeartbeatWaits, request) != 0) {
        TalkLog("CGTKClient: Pack SendHeartbeat failed\r\n");
        return std::nullopt;
    }
    m_heartbeatSeq = request.sequence;
    return request;
}

SessionOutput TalkSessionCore::OnHeartbeatReply(const SessionReply& reply, int64_t nowSeconds)
{
    SessionOutput out;
    m_heartbeatSeq = 0;
    MsgHeader h;
    uint32_t r = ReplyHeader(reply, h);
    if (r == GTK_ERR_NO_REPLY) {
        TalkLog("CGTKClient: Send Heartbeat failed\r\n");
        return out;
    }
    if (r != 0) {
        TalkLog("Invalid KeepVoiceAlive pack\r\n");
        return out;
    }
    uint16_t status = NormalizeStatus(h.status);
    if (status == kStatusOk) {
        m_lastAlive = nowSeconds;
        return out;
    }
    Lose(out, NotifyXml(0).Add("retcode", int(status)).Text());
    TalkLog("CGTKClient: KeepVoiceAlive return failed%d\r\n", int(status));
    return out;
}

SessionOutput TalkSessionCore::OnTick(int64_t nowSeconds)
{
    SessionOutput out;
    if (DutiesOfTick(m_tick, m_heartbeatPeriod).keepAliveCheck && m_registered &&
        KeepAliveLost(nowSeconds, m_lastAlive, m_heartbeatPeriod)) {
        Lose(out, NotifyXml(0).Text());
        TalkLog("CGTKClient: KeepAlive TimeOut!\r\n");
    }
    if (m_call.VoiceTimedOut(nowSeconds)) {
        std::string peer = m_call.peerUser;
        uint32_t session = m_call.callSession;
        m_call.Clear();
        out.notifications.push_back({33, NotifyXml(33)
                                             .Add("type", kNoticeTypeCallDataTimeout)
                                             .Add("userid", peer)
                                             .Add("para", int(session))
                                             .Text()});
        TalkLog("CGTKClient: User %s IndivData TimeOut!\r\n", peer.c_str());
    }
    ++m_tick;
    return out;
}

// --- what the server sends ---

SessionOutput TalkSessionCore::OnDatagram(const uint8_t* data, size_t length, const char* ip, uint16_t port,
                                          int64_t nowSeconds)
{
    SessionOutput out;
    if (!data || length < 2)
        return out;
    switch (VoiceKindOf(data, length)) {
    case VoiceKind::Group:
        OnGroupVoice(out, data, length, ip, port);
        return out;
    case VoiceKind::Indiv:
        OnIndivVoice(out, data, length, ip, port, nowSeconds);
        return out;
    case VoiceKind::None:
        break;
    }
    if (!IsControlMessage(data, length))
        return out;
    MsgHeader h;
    if (!ParseMsgHeader(data, length, h) || h.IsReply())
        return out;
    const uint8_t* body = data + kMsgHeaderSize;
    if (h.command == cmd::ServerNotify) {
        OnServerNotify(out, h, body, ip, port);
        return out;
    }
    using Handler = void (TalkSessionCore::*)(SessionOutput&, const MsgHeader&, const TLVItems&, bool,
                                              const char*, uint16_t);
    Handler handler = nullptr;
    switch (h.command) {
    case cmd::IndivCall:
        handler = &TalkSessionCore::OnIndivCall;
        break;
    case cmd::SwitchVideoChan:
        handler = &TalkSessionCore::OnSwitchVideoChan;
        break;
    case cmd::IndivInfo:
    case cmd::GroupInfo:
        handler = &TalkSessionCore::OnMessage;
        break;
    case cmd::GpsData:
        handler = &TalkSessionCore::OnGpsData;
        break;
    case cmd::PushVideo:
        handler = &TalkSessionCore::OnPushVideo;
        break;
    case cmd::TalkInvite:
        handler = &TalkSessionCore::OnCallInvite;
        break;
    case cmd::AlarmData:
        handler = &TalkSessionCore::OnAlarmData;
        break;
    case cmd::GroupTransData:
    case cmd::IndivTransData:
        handler = &TalkSessionCore::OnTransData;
        break;
    default:
        return out; // not a request this session serves
    }
    TLVItems items;
    bool ok = DecodeItems(body, h.bodyLength, items);
    (this->*handler)(out, h, items, ok, ip, port);
    return out;
}

void TalkSessionCore::OnServerNotify(SessionOutput& out, const MsgHeader& h, const uint8_t* body,
                                     const char* ip, uint16_t port)
{
    const char* fail = "OnServerNotify SendMsg failed!\n";
    TLVItems items;
    bool decoded = DecodeItems(body, h.bodyLength, items);
    ServerNotice n =
        decoded ? BuildServerNotice(items, m_call.callSession, m_call.transactionId) : ServerNotice{};
    switch (n.outcome) {
    case ServerNotice::NoType:
        TalkLog("Invalid OnServerNotify stParam from %s:%d\r\n", ip, int(port));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    case ServerNotice::BadSession:
        TalkLog("Invalid uiSession of QuitIndivcall Notify from %s:%d\r\n", ip, int(port));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    case ServerNotice::Report:
        if (n.clearsCall)
            m_call.Clear();
        out.notifications.push_back({33, n.xml});
        Answer(out, h, kStatusIdxOk, ip, port, fail);
        return;
    }
}

void TalkSessionCore::OnGroupVoice(SessionOutput& out, const uint8_t* data, size_t length, const char* ip,
                                   uint16_t port)
{
    VoiceHead vh;
    if (!DecodeVoiceHead(data, length, vh) || vh.kind != VoiceKind::Group ||
        ItemText(vh.items, tag::UserId).empty()) {
        TalkLog("Invalid VoiceData stParam from %s:%d\r\n", ip, int(port));
        return;
    }
    if (m_group.channel < 0 || uint16_t(m_group.channel) != vh.channel) {
        TalkLog("User is not in channel:%d\r\n", int(vh.channel));
        return;
    }
    if (!m_group.voiceCallback)
        return;
    SessionDelivery d;
    d.kind = SessionDelivery::Kind::GroupVoice;
    d.groupVoice = m_group.voiceCallback;
    d.user = m_group.voiceUser;
    d.channel = vh.channel;
    d.from = ItemText(vh.items, tag::UserId);
    d.clientKind = uint16_t(IntOf(vh.items, tag::ClientKind));
    d.payload = data + vh.length;
    d.payloadLength = length - vh.length;
    out.deliveries.push_back(std::move(d));
}

void TalkSessionCore::OnIndivVoice(SessionOutput& out, const uint8_t* data, size_t length, const char* ip,
                                   uint16_t port, int64_t now)
{
    VoiceHead vh;
    const TLVItems& items = vh.items;
    if (!DecodeVoiceHead(data, length, vh) || vh.kind != VoiceKind::Indiv || !HasInt(items, tag::VoiceRole) ||
        !HasInt(items, tag::CallSession)) {
        TalkLog("Invalid OnIndivCall stParam from %s:%d\r\n", ip, int(port));
        return;
    }
    uint32_t role = IntOf(items, tag::VoiceRole), session = IntOf(items, tag::CallSession);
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
    d.from = m_call.peerUser;
    d.clientKind = uint16_t(IntOf(items, tag::ClientKind));
    d.payload = data + vh.length;
    d.payloadLength = length - vh.length;
    out.deliveries.push_back(std::move(d));
}

void TalkSessionCore::OnIndivCall(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok,
                                  const char* ip, uint16_t port)
{
    const char* fail = "OnIndivCall SendMsg failed!\n";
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
    if (m_group.channel == int32_t(channel)) {
        Answer(out, h, kStatusIdxOk, ip, port, fail); // already there: nothing to ask
        return;
    }
    uint32_t transaction = m_sequence.Next();
    SessionQuestion q;
    q.kind = SessionQuestion::Kind::Invite;
    q.id = 69;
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
    uint16_t decision = asked ? answer : 1; // nobody to ask: refused
    bool call = q.kind == SessionQuestion::Kind::Call;
    const char* fail = call ? "OnIndivCall SendMsg failed!\n" : "OnCallInvite SendMsg failed!\n";
    if (decision == 0) {
        if (call)
            m_call.EstablishIncoming(q.caller, q.callSession, nowSeconds);
        else
            TalkLog("OnCallInvite user accept\r\n");
        Answer(out, q.request, kStatusIdxOk, q.ip.c_str(), q.port, fail);
    } else if (decision == 1) {
        if (!call)
            TalkLog("OnCallInvite user reject\r\n");
        Answer(out, q.request, kStatusIdxRejected, q.ip.c_str(), q.port, fail);
    }
    // Any other answer: the host replies later through the server, not here.
    return out;
}

void TalkSessionCore::OnMessage(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok,
                                const char* ip, uint16_t port)
{
    bool group = h.command == cmd::GroupInfo;
    const char* fail = group ? "OnGroupInfo SendMsg failed!\n" : "OnIndivInfo SendMsg failed!\n";
    bool complete =
        group ? HasBytes(items, tag::UserId) && HasInt(items, tag::Channel) && HasBytes(items, tag::Text)
              : HasBytes(items, tag::FromUser) && HasBytes(items, tag::ToUser) &&
                    HasBytes(items, tag::Text) && HasInt(items, tag::MsgType);
    if (!ok || !complete) {
        TalkLog(group ? "Invalid OnGroupInfo stParam from %s:%d\r\n"
                      : "Invalid OnIndivInfo stParam from %s:%d\r\n",
                ip, int(port));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    if (!group) {
        std::string own = UserId(), dest = ItemText(items, tag::ToUser);
        if (dest != own) {
            TalkLog("Indiv Voice Data Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
            Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
            return;
        }
    }
    uint32_t type = IntOf(items, tag::MsgType);
    std::string text = ItemText(items, tag::Text), info, fileName;
    if (type == 1) {
        std::string segment;
        switch (DecodeFileReference(text, fileName, segment)) {
        case FileRefResult::NoSlash:
            TalkLog("Invalid Group filename from %s:%d\r\n", ip, int(port));
            Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
            return;
        case FileRefResult::NoBrackets:
            TalkLog("Invalid Group filename %s from %s:%d\r\n", segment.c_str(), ip, int(port));
            Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
            return;
        case FileRefResult::Ok:
            break;
        }
        info = TalkFormat("http://%s:%d%s", m_fileServer.c_str(), int(m_filePort), text.c_str());
    } else {
        info = Utf8ToAnsi(text);
    }
    std::string xml;
    if (group)
        xml = MarkupNotify(66, {{"userid", ItemText(items, tag::UserId)},
                                {"channel", std::to_string(IntOf(items, tag::Channel))},
                                {"type", std::to_string(type)},
                                {"info", info},
                                {"filename", fileName}});
    else
        xml = MarkupNotify(65, {{"userfromid", ItemText(items, tag::FromUser)},
                                {"type", std::to_string(type)},
                                {"info", info},
                                {"filename", fileName}});
    out.notifications.push_back({group ? 66 : 65, std::move(xml)});
    Answer(out, h, kStatusIdxOk, ip, port, fail);
}

void TalkSessionCore::OnPushVideo(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok,
                                  const char* ip, uint16_t port)
{
    const char* fail = "OnPushVideo SendMsg failed!\n";
    if (!ok || !HasBytes(items, tag::FromUser) || !HasBytes(items, tag::ToUser) ||
        !HasBytes(items, tag::VideoUrl)) {
        TalkLog("Invalid OnPushVideo stParam from %s:%d\r\n", ip, int(port));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    std::string own = UserId(), dest = ItemText(items, tag::ToUser);
    if (dest != own) {
        TalkLog("Indiv PushVideo Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    out.notifications.push_back({68, MarkupNotify(68, {{"userid", ItemText(items, tag::FromUser)},
                                                       {"url", ItemText(items, tag::VideoUrl)},
                                                       {"info", Utf8ToAnsi(ItemText(items, tag::Text))}})});
    Answer(out, h, kStatusIdxOk, ip, port, fail);
}

void TalkSessionCore::OnSwitchVideoChan(SessionOutput& out, const MsgHeader& h, const TLVItems& items,
                                        bool ok, const char* ip, uint16_t port)
{
    const char* fail = "OnSwitchVideoChan SendMsg failed!\n";
    if (!ok || !HasBytes(items, tag::UserId) || !HasInt(items, tag::CallSession) ||
        !HasInt(items, tag::VideoChannel)) {
        TalkLog("Invalid OnSwitchVideoChan stParam from %s:%d\r\n", ip, int(port));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    std::string own = UserId(), dest = ItemText(items, tag::UserId);
    if (dest != own) {
        TalkLog("Invalid SwitchVideoChan Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    uint32_t session = IntOf(items, tag::CallSession), known = m_call.callSession;
    if (session != known) {
        TalkLog("Invalid SwitchVideoChan session: %d(session %d)\r\n", int(session), int(known));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    out.notifications.push_back({53, NotifyXml(53)
                                         .Add("userid", ItemText(items, tag::FromUser))
                                         .Add("session", int(session))
                                         .Add("vediochan", int(IntOf(items, tag::VideoChannel) & 0xFFFF))
                                         .Text()});
    Answer(out, h, kStatusIdxOk, ip, port, fail);
}

void TalkSessionCore::OnTransData(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok,
                                  const char* ip, uint16_t port)
{
    bool group = h.command == cmd::GroupTransData;
    const char* fail = group ? "OnGroupTransData SendMsg failed!\n" : "OnIndivTransData SendMsg failed!\n";
    bool complete =
        group ? HasBytes(items, tag::UserId) && HasInt(items, tag::Channel) && HasBytes(items, tag::Data)
              : HasBytes(items, tag::FromUser) && HasBytes(items, tag::ToUser) && HasBytes(items, tag::Data);
    if (!ok || !complete) {
        TalkLog(group ? "Invalid OnGroupTransData stParam from %s:%d\r\n"
                      : "Invalid OnIndivTransData stParam from %s:%d\r\n",
                ip, int(port));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    std::string sender = group ? ItemText(items, tag::UserId) : ItemText(items, tag::FromUser);
    if (!group) {
        std::string own = UserId(), dest = ItemText(items, tag::ToUser);
        if (dest != own) {
            TalkLog("Indiv trans Data Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
            Answer(out, h, kStatusIdxInvalidParam, ip, port, fail);
            return;
        }
    }
    if (m_dataCallback) {
        SessionDelivery d;
        d.kind = SessionDelivery::Kind::Data;
        d.data = m_dataCallback;
        d.user = m_dataUser;
        d.channel = group ? uint16_t(IntOf(items, tag::Channel)) : 0;
        d.from = sender;
        d.record = FindItem(items, tag::Data)->value.bytes;
        out.deliveries.push_back(std::move(d));
    }
    Answer(out, h, kStatusIdxOk, ip, port, fail);
}

void TalkSessionCore::OnGpsData(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok,
                                const char* ip, uint16_t port)
{
    const TLVGroup* gps = FindItem(items, tag::Gps);
    if (!ok || !HasBytes(items, tag::UserId) || !gps || !gps->value.IsBytes() ||
        gps->value.bytes.size() < kGpsRecordSize) {
        TalkLog("Invalid OnGPSData stParam from %s:%d\r\n", ip, int(port));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, "OnGPSData SendMsg failed!\n");
        return;
    }
    if (m_gpsCallback) {
        SessionDelivery d;
        d.kind = SessionDelivery::Kind::Gps;
        d.gps = m_gpsCallback;
        d.user = m_gpsUser;
        d.from = ItemText(items, tag::UserId);
        d.record = gps->value.bytes;
        out.deliveries.push_back(std::move(d));
    }
    Answer(out, h, kStatusIdxOk, ip, port, "OnGPSData SendMsg failed!\n");
}

void TalkSessionCore::OnAlarmData(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok,
                                  const char* ip, uint16_t port)
{
    const TLVGroup* alarm = FindItem(items, tag::Alarm);
    if (!ok || !HasBytes(items, tag::UserId) || !alarm || !alarm->value.IsBytes() ||
        alarm->value.bytes.size() < kAlarmRecordSize + kGpsRecordSize) {
        TalkLog("Invalid OnAlarmData stParam from %s:%d\r\n", ip, int(port));
        Answer(out, h, kStatusIdxInvalidParam, ip, port, "OnAlarmData SendMsg failed!\n");
        return;
    }
    if (m_alarmCallback) {
        SessionDelivery d;
        d.kind = SessionDelivery::Kind::Alarm;
        d.alarm = m_alarmCallback;
        d.user = m_alarmUser;
        d.from = ItemText(items, tag::UserId);
        d.record = alarm->value.bytes;
        out.deliveries.push_back(std::move(d));
    }
    Answer(out, h, kStatusIdxOk, ip, port, "OnAlarmData SendMsg failed!\n");
}

// --- the host's operations ---

uint32_t TalkSessionCore::JoinGroupRequest(uint16_t channel, SessionRequest& request)
{
    return BuildRegistered(cmd::JoinGroup,
                           {{tag::UserId, TLVValue::Str(UserId())}, {tag::Channel, TLVValue::UI2(channel)}},
                           kShortWaits, request);
}

uint32_t TalkSessionCore::OnJoinGroupReply(uint16_t channel, GTK_GROUP_VOICE_CALLBACK callback, void* user,
                                           const SessionReply& reply)
{
    MsgHeader h;
    if (uint32_t r = ReplyHeader(reply, h))
        return r;
    if (uint32_t r = StatusOf(h))
        return r;
    TLVItems got;
    if (!ReplyItems(reply, h, got))
        return GTK_ERR_BAD_REPLY;
    const TLVGroup* token = FindItem(got, tag::GroupToken);
    if (!token || !token->value.IsInteger())
        return GTK_ERR_BAD_REPLY;
    m_group.channel = channel;
    m_group.voiceCallback = callback;
    m_group.voiceUser = user;
    m_group.token = uint16_t(token->value.AsU32());
    return 0;
}

uint32_t TalkSessionCore::QuitGroupRequest(SessionRequest& request)
{
    return BuildRegistered(cmd::QuitGroup, {{tag::UserId, TLVValue::Str(UserId())}}, kShortWaits, request);
}

uint32_t TalkSessionCore::OnQuitGroupReply(const SessionReply& reply)
{
    uint32_t r = StatusResult(reply);
    if (r == 0)
        m_group = GroupState{};
    return r;
}

uint32_t TalkSessionCore::ReleaseFloorRequest(SessionRequest& request)
{
    if (!m_registered || m_group.channel < 0)
        return GTK_ERR_INVALID_STATE;
    return Build(
        cmd::ReleaseFloor,
        {{tag::UserId, TLVValue::Str(UserId())}, {tag::Channel, TLVValue::UI2(uint16_t(m_group.channel))}},
        kShortWaits, request);
}

uint32_t TalkSessionCore::BreakSpeakRequest(uint16_t channel, const std::string& user,
                                            SessionRequest& request)
{
    return BuildRegistered(cmd::BreakSpeak,
                           {{tag::UserId, TLVValue::Str(UserId())},
                            {tag::Channel, TLVValue::UI2(channel)},
                            {tag::BreakUser, TLVValue::Str(user)}},
                           kMediumWaits, request);
}

uint32_t TalkSessionCore::TalkInviteRequest(uint16_t channel, const std::string& invitee,
                                            const std::string& ansiText, SessionRequest& request)
{
    return BuildRegistered(cmd::TalkInvite, InviteItems(UserId(), channel, invitee, ansiText), kLongWaits,
                           request);
}

uint32_t TalkSessionCore::TalkInviteExRequest(uint16_t channel, const std::string& invitee,
                                              const std::string& ansiText, bool forced,
                                              SessionRequest& request)
{
    TLVItems items = InviteItems(UserId(), channel, invitee, ansiText);
    items.push_back({tag::CallMode, TLVValue::UI2(forced ? 2 : 1)});
    return BuildRegistered(cmd::TalkInvite, items, kAnswerWaits, request);
}

SessionOutput TalkSessionCore::OnTalkInviteExReply(const SessionRequest& request, const std::string& invitee,
                                                   const SessionReply& reply)
{
    SessionOutput out;
    bool hasSession;
    uint32_t session = 0;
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
    TLVItems items = {{tag::FromUser, TLVValue::Str(UserId())},
                      {tag::ToUser, TLVValue::Str(callee)},
                      {tag::VideoCall, TLVValue::UI2(video)}};
    if (forced)
        items.push_back({tag::CallMode, TLVValue::UI2(*forced ? 2 : 1)});
    uint32_t seq = m_sequence.Next();
    // The call waits from the moment its sequence is known, so a second call
    // made before this one's request went out is refused.
    if (m_call.Phase() != CallPhase::Idle)
        return GTK_ERR_INVALID_STATE;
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
    uint32_t r = StatusResult(reply, "CGTKClient::IndivCall SendMsgWaitReply failed\r\n");
    uint32_t session = 0;
    if (r == 0) {
        MsgHeader h;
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
    ringing = 0;
    if (!m_registered)
        return GTK_ERR_INVALID_STATE;
    if (m_call.Phase() == CallPhase::Waiting)
        ringing = m_call.PendingSequence();
    uint32_t session = m_call.callSession;
    m_call.Clear();
    return Build(cmd::HangUp,
                 {{tag::UserId, TLVValue::Str(UserId())}, {tag::CallSession, TLVValue::UI4(session)}},
                 kShortWaits, request);
}

uint32_t TalkSessionCore::BreakUpIndivCallRequest(uint32_t session, SessionRequest& request)
{
    return BuildRegistered(
        cmd::BreakUpIndivCall,
        {{tag::UserId, TLVValue::Str(UserId())}, {tag::CallSession, TLVValue::UI4(session)}}, kMediumWaits,
        request);
}

uint32_t TalkSessionCore::PushVideoRequest(const std::string& user, const std::string& url,
                                           const std::string& ansiText, SessionRequest& request)
{
    return BuildRegistered(cmd::PushVideo,
                           {{tag::FromUser, TLVValue::Str(UserId())},
                            {tag::ToUser, TLVValue::Str(user)},
                            {tag::VideoUrl, TLVValue::Str(url)},
                            {tag::Text, TLVValue::Str(AnsiToUtf8(ansiText))}},
                           kMediumWaits, request);
}

uint32_t TalkSessionCore::IndivInfoRequest(const std::string& user, const std::string& ansiText,
                                           SessionRequest& request)
{
    return BuildRegistered(cmd::IndivInfo,
                           {{tag::FromUser, TLVValue::Str(UserId())},
                            {tag::ToUser, TLVValue::Str(user)},
                            {tag::Text, TLVValue::Str(AnsiToUtf8(ansiText))},
                            {tag::MsgType, TLVValue::UI2(0)}},
                           kShortWaits, request);
}

uint32_t TalkSessionCore::GroupInfoRequest(uint16_t channel, const std::string& ansiText,
                                           SessionRequest& request)
{
    return BuildRegistered(cmd::GroupInfo,
                           {{tag::UserId, TLVValue::Str(UserId())},
                            {tag::Channel, TLVValue::UI2(channel)},
                            {tag::Text, TLVValue::Str(AnsiToUtf8(ansiText))},
                            {tag::MsgType, TLVValue::UI2(0)}},
                           kShortWaits, request);
}

uint32_t TalkSessionCore::TransDataRequest(const std::string& user, const uint8_t* bytes, size_t length,
                                           SessionRequest& request)
{
    if (!bytes || length == 0 || length > 0xFFFF)
        return GTK_ERR_INVALID_ARG;
    return BuildRegistered(
        cmd::IndivTransData,
        {{tag::FromUser, TLVValue::Str(UserId())},
         {tag::ToUser, TLVValue::Str(user)},
         {tag::Data, TLVValue::Blob(std::string(reinterpret_cast<const char*>(bytes), length))}},
        kShortWaits, request);
}

uint32_t TalkSessionCore::TransGroupDataRequest(uint16_t channel, const uint8_t* bytes, size_t length,
                                                SessionRequest& request)
{
    if (!bytes || length == 0 || length > 0xFFFF)
        return GTK_ERR_INVALID_ARG;
    return BuildRegistered(
        cmd::GroupTransData,
        {{tag::UserId, TLVValue::Str(UserId())},
         {tag::Channel, TLVValue::UI2(channel)},
         {tag::Data, TLVValue::Blob(std::string(reinterpret_cast<const char*>(bytes), length))}},
        kShortWaits, request);
}

uint32_t TalkSessionCore::GroupVoiceDatagram(uint16_t channel, const uint8_t* bytes, size_t length,
                                             SessionDatagram& out)
{
    if (!bytes || length == 0)
        return GTK_ERR_INVALID_ARG;
    if (!m_registered || m_group.channel < 0 || uint16_t(m_group.channel) != channel) {
        TalkLog("CGTKClient: Send GroupVoiceData order error\r\n");
        return GTK_ERR_INVALID_STATE;
    }
    out = SessionDatagram{};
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
    if (!m_registered || m_call.Phase() != CallPhase::InCall || m_call.peerUser.empty() ||
        m_call.peerUser != dest)
        return GTK_ERR_INVALID_STATE;
    out = SessionDatagram{};
    if (!EncodeVoice(IndivVoiceHead(m_call.callSession, m_call.isCaller ? 0 : 1, m_params.usClientKind),
                     bytes, length, out.bytes))
        return GTK_ERR_PACK;
    ServerAddress(out.ip, out.port);
    out.failLog = "CGTKClient: Send IndivVoiceData failed\r\n";
    return 0;
}

void TalkSessionCore::SetIndivCallCallback(GTK_INDIV_VOICE_CALLBACK callback, void* user)
{
    m_call.voiceCallback = callback;
    m_call.voiceUser = user;
}

void TalkSessionCore::SetTransDataCallback(GTK_DATA_CALLBACK callback, void* user)
{
    m_dataCallback = callback;
    m_dataUser = user;
}

void TalkSessionCore::SetGpsCallback(GTK_GPS_CALLBACK callback, void* user)
{
    m_gpsCallback = callback;
    m_gpsUser = user;
}

void TalkSessionCore::SetAlarmCallback(GTK_ALARM_CALLBACK callback, void* user)
{
    m_alarmCallback = callback;
    m_alarmUser = user;
}

} // namespace vel
