/*
 * Turns one received datagram into a SessionOutput and serves the server's requests other than
 * calls and invitations. OnDatagram routes voice first, then drops anything that is not a control
 * request. A server notice goes to OnServerNotify with the raw body. Every other served command is
 * decoded once into TLV items and handed, together with the decode result, to a handler chosen by
 * command. The handlers check their required items and, for individual messages, that the
 * registered user is the addressee. They then queue a notification or a callback delivery and an
 * answer to the sender; nothing is sent or called directly.
 */
#include "TalkSessionCore.h"

#include "talk/CDataReader.h"
#include "talk/FileReference.h"
#include "talk/NotifyXml.h"
#include "talk/ServerNotice.h"
#include "talk/StatusTable.h"
#include "talk/TalkLog.h"
#include "talk/TalkSessionShared.h"
#include "talk/TalkTags.h"
#include "talk/VoiceHead.h"

// What the server sends: the dispatch of a received datagram, and the
// requests and notices it serves other than calls and invitations.

namespace vel {

using namespace sessioncore;

namespace {

// GPS records shorter than this are refused; longer ones are accepted and copied whole.
constexpr size_t kGpsRecordSize = 32;
// An alarm record is this many alarm bytes followed by a full GPS record, so OnAlarmData needs at
// least 28 + 32 = 60 bytes; the alarm delivery passes record + 28 as its GPS part.
constexpr size_t kAlarmRecordSize = 28;

} // namespace

// The result is empty for null data, anything under two bytes, non-control data, replies and
// unserved commands; otherwise it holds what the matching handler queued.
SessionOutput TalkSessionCore::OnDatagram(const uint8_t* data, size_t length, const char* ip, uint16_t port,
                                          int64_t nowSeconds)
{
    SessionOutput out;
    if (!data || length < 2)
        return out;
    // Voice is recognised before any header parsing, so a voice datagram never reaches the control
    // path below.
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
    // Only requests are served here; a datagram whose header marks it as a reply produces no
    // output.
    if (!ParseMsgHeader(data, length, h) || h.IsReply())
        return out;
    const uint8_t* body = data + kMsgHeaderSize;
    // The server notice decodes its own body because it judges the notice against the current call
    // before answering.
    if (h.command == cmd::ServerNotify) {
        OnServerNotify(out, h, body, ip, port);
        return out;
    }
    using Handler = void (TalkSessionCore::*)(SessionOutput&, const MsgHeader&, const TLVItems&, bool,
                                              const char*, uint16_t);
    // A member-function pointer lets the TLV decoding below run once for all commands that share
    // the handler signature.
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
    // The decode result is passed on rather than checked here, so a handler can still answer a
    // malformed request with the invalid-parameter status instead of ignoring it.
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
    // The call's session and transaction id are passed so the notice can be judged against the
    // call now held; a body that fails to decode is judged as a default-constructed notice.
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
        // Clearing here puts the call back to idle, so AcceptVoice refuses any further voice for
        // the ended session.
        if (n.clearsCall)
            m_call.Clear();
        // The notice's markup always goes out under notify id 33, whatever kind of notice it
        // reports.
        out.notifications.push_back({33, n.xml});
        Answer(out, h, kStatusIdxOk, ip, port, fail);
        return;
    }
}

// Serves both group and individual text messages. A group message needs user id, channel and text;
// an individual one needs from-user, to-user, text and message type.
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
    // An individual message addressed to anyone but the registered user is refused with the
    // invalid-parameter status and produces no notification.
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
    // The group notification (66) names the sender and channel; the individual one (65) names the
    // sender as userfromid.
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

// A pushed video link is accepted only when addressed to the registered user; it becomes
// notification 68 with its text converted to ANSI.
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

// Accepted only for the registered user and only when the request's session equals the session of
// the call now held.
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
    // The video channel is reported in its low 16 bits, so 0x10005 is reported as 5.
    out.notifications.push_back({53, NotifyXml(53)
                                         .Add("userid", ItemText(items, tag::FromUser))
                                         .Add("session", int(session))
                                         .Add("vediochan", int(IntOf(items, tag::VideoChannel) & 0xFFFF))
                                         .Text()});
    Answer(out, h, kStatusIdxOk, ip, port, fail);
}

// Serves group and individual data with the same checks as OnMessage, minus the message type.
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
    // Without a data callback the data is dropped, yet the sender still gets the OK answer.
    if (m_dataCallback) {
        SessionDelivery d;
        d.kind = SessionDelivery::Kind::Data;
        d.data = m_dataCallback;
        d.user = m_dataUser;
        // A group record keeps the channel truncated to 16 bits; an individual record reports
        // channel 0.
        d.channel = group ? uint16_t(IntOf(items, tag::Channel)) : 0;
        d.from = sender;
        // FindItem cannot return null here because HasBytes already found the data item above.
        d.record = FindItem(items, tag::Data)->value.bytes;
        out.deliveries.push_back(std::move(d));
    }
    Answer(out, h, kStatusIdxOk, ip, port, fail);
}

// The GPS item must hold raw bytes of at least 32; the whole record is copied into the delivery.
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
    // The same shape as OnGpsData, but the item must also hold the 28-byte alarm part ahead of the
    // GPS part.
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

} // namespace vel
