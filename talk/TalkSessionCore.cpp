/*
 * Holds the state every session file shares: the connect parameters, the registration flag, the
 * sequence counter, the group and the call. Its methods do no input or output of their own; they
 * take replies and the current time and return requests, datagrams or a SessionOutput for the host
 * to send and deliver. RegisterRequest stores the parameters, and OnRegisterReply sets the
 * heartbeat period, the file server and the registered flag. Each OnTick call advances m_tick; on
 * the ticks chosen by DutiesOfTick, HeartbeatDue builds a heartbeat and OnTick checks the
 * keep-alive. Lose drops the registration, the group and the call, and reports notification 0.
 */
#include "TalkSessionCore.h"

#include "talk/NotifyXml.h"
#include "talk/StatusTable.h"
#include "talk/TalkLog.h"
#include "talk/TalkSessionShared.h"
#include "talk/TalkTags.h"

#include <cstring>

// The core's construction, request building, registration and timer. What
// the server sends lives in TalkSessionNotices.cpp, the individual call,
// invitations and voice in TalkSessionCall.cpp, the other host requests in
// TalkSessionRequests.cpp, the helpers they share in TalkSessionShared.cpp.

namespace vel {

TimerDuties DutiesOfTick(uint32_t tick, uint32_t heartbeatPeriod)
{
    // With period 30, heartbeats fall on ticks 0, 30, 60 and so on, and keep-alive checks on every
    // even tick. A period of 0 turns heartbeats off instead of dividing by zero.
    return {heartbeatPeriod != 0 && tick % heartbeatPeriod == 0, tick % 2 == 0};
}

bool KeepAliveLost(int64_t nowSeconds, int64_t lastAliveSeconds, uint32_t heartbeatPeriod)
{
    // Alive is lost after more than kKeepAlivePeriods heartbeat periods without an OK heartbeat
    // reply; the product is taken in 64 bits.
    return nowSeconds - lastAliveSeconds > int64_t(kKeepAlivePeriods) * heartbeatPeriod;
}

using namespace sessioncore;

namespace {

// Text of a fixed-size field of the connect record: it need not be
// terminated when it fills the field, so never read past the field.
template <size_t N> std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

} // namespace

TalkSessionCore::TalkSessionCore() = default;

// Seeds the sequence counter, so the first request uses a sequence derived from firstSequence.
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
    // Reset first, so on a pack failure the request is left empty and GTK_ERR_PACK is returned.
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
    // A sequence is used up even when packing then fails.
    return BuildWithSequence(m_sequence.Next(), command, items, waits, request);
}

uint32_t TalkSessionCore::BuildRegistered(uint16_t command, const TLVItems& items, int waits,
                                          SessionRequest& request)
{
    // An unregistered session is refused before a sequence number is drawn.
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
    // A header failure is passed through unchanged and only a missing reply is logged; otherwise
    // the server status is converted by StatusOf.
    return r ? r : StatusOf(h);
}

void TalkSessionCore::Answer(SessionOutput& out, const MsgHeader& request, uint16_t statusIndex,
                             const char* ip, uint16_t port, const char* failLog)
{
    SessionDatagram d;
    d.ip = ip ? ip : "";
    d.port = port;
    d.failLog = failLog;
    // The reply has no items. If it cannot be packed, only the log is written and nothing is sent.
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
    // Notification 0 is how the host learns that the session is lost.
    out.notifications.push_back({0, xml});
}

// --- registration and the timer ---

uint32_t TalkSessionCore::RegisterRequest(const GTK_CONNECT_PARAM& params, SessionRequest& request)
{
    // Stored before building, because UserId and ServerAddress, which Build uses, read m_params.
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
    // A transport or header failure returns without touching m_registered.
    if (uint32_t r = ReplyHeader(reply, h))
        return r;
    uint16_t status = NormalizeStatus(h.status);
    if (status != kStatusOk) {
        m_registered = false;
        TalkLog("CGTKClient: Register failed\r\n");
        // For example, a normalized status of 413 returns GTK_ERR_SERVER_BASE + 413.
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
    // The file port keeps only its low 16 bits.
    m_filePort = uint16_t(filePort->value.AsU32());
    m_lastAlive = nowSeconds;
    m_registered = true;
    std::string fileServer = ItemText(got, tag::FileServer);
    // Without a file server in the reply, files go to the talk server's own address.
    m_fileServer = fileServer.empty() ? FieldText(m_params.szServerIp) : fileServer;
    return 0;
}

std::optional<SessionDatagram> TalkSessionCore::UnregisterDatagram()
{
    // Built as a datagram with no reply awaited; m_registered is not cleared here.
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
    // The sequence counter, heartbeat period, last-alive time, file port and the data, GPS and
    // alarm callbacks keep their values; m_tick set to 0 makes the next tick a heartbeat tick.
    memset(&m_params, 0, sizeof m_params);
    m_fileServer.clear();
    m_registered = false;
    m_tick = 0;
    m_heartbeatSeq = 0;
}

std::optional<SessionRequest> TalkSessionCore::HeartbeatDue()
{
    // Reads m_tick without advancing it; only OnTick moves it on.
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
    // Records the heartbeat now outstanding; its reply clears it.
    m_heartbeatSeq = request.sequence;
    return request;
}

SessionOutput TalkSessionCore::OnHeartbeatReply(const SessionReply& reply, int64_t nowSeconds)
{
    SessionOutput out;
    // Cleared on any reply, whatever its outcome.
    m_heartbeatSeq = 0;
    MsgHeader h;
    uint32_t r = ReplyHeader(reply, h);
    // A lost heartbeat is only logged; the loss itself is left to OnTick's keep-alive check.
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
    // Checked only on even ticks and only while registered.
    if (DutiesOfTick(m_tick, m_heartbeatPeriod).keepAliveCheck && m_registered &&
        KeepAliveLost(nowSeconds, m_lastAlive, m_heartbeatPeriod)) {
        Lose(out, NotifyXml(0).Text());
        TalkLog("CGTKClient: KeepAlive TimeOut!\r\n");
    }
    // Checked on every tick; the peer and the session are copied before Clear so notification 33
    // can still report them.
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
    // Advanced last, so the first OnTick works on tick 0.
    ++m_tick;
    return out;
}

void TalkSessionCore::SetIndivCallCallback(GTK_INDIV_VOICE_CALLBACK callback, void* user)
{
    // EstablishOwn overwrites these with the callback given to the call's reply.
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
