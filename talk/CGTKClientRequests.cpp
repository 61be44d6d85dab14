// What the server sends a session: group and individual voice, and the
// requests of commands 49-73. Each request is checked, reported to the host
// (notify XML or a data callback) and answered: 200 when handled, 410 when
// items are missing or not meant for this user, 413 for a refused call or
// invitation; a call or invitation the host defers gets no answer now.
//
// Records handed to the host are checked for their full size first: a GPS
// report shorter than its 32 bytes or an alarm shorter than 28 + 32 bytes is
// answered 410 instead of letting the host read past the received bytes.

#include "CGTKClient.h"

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

namespace {

// The host's GPS callback reads a fixed 32-byte record, so OnGpsData answers 410 to any shorter
// GPS item instead of handing the host a pointer into fewer bytes.
constexpr size_t kGpsRecordSize = 32;
// An alarm item holds this 28-byte alarm record followed by a 32-byte GPS record, so at least 28 +
// 32 = 60 bytes must arrive: 59 bytes are answered 410, while 60 or more are passed on.
constexpr size_t kAlarmRecordSize = 28;

// Server text arrives as UTF-8 and host notify text is ANSI, so the conversion goes through UTF-16
// as the intermediate form.
std::string Utf8ToAnsi(const std::string& utf8)
{
    return Utf16ToAnsi(Utf8ToUtf16(utf8));
}

// A notify text in the lined layout, children in order.
std::string MarkupNotify(int command, const std::vector<std::pair<const char*, std::string>>& children)
{
    NotifyXml x(command, NotifyXml::Layout::Lined);
    // Children are added in the order of the vector, so the caller's list fixes the element order
    // the host sees in the XML.
    for (auto& [name, data] : children)
        x.Add(name, data);
    return x.Text();
}

// True only when the tag is present and holds an integer; a bytes item under the same tag counts
// as missing, and the handlers answer that with 410.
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

// Gives `otherwise` (0 by default) when the tag is absent or not an integer, so optional items
// such as ClientKind or VideoCall read as 0 instead of failing the message.
uint32_t IntOf(const TLVItems& items, uint16_t t, uint32_t otherwise = 0)
{
    const TLVGroup* g = FindItem(items, t);
    return g && g->value.IsInteger() ? g->value.AsU32() : otherwise;
}

} // namespace

// --- voice ---

void CGTKClient::OnGroupVoice(const uint8_t* data, size_t length, const char* ip, uint16_t port)
{
    VoiceHead vh;
    // Voice is never answered: a head that does not decode, is not a group head or names no
    // speaker is only logged and dropped.
    if (!DecodeVoiceHead(data, length, vh) || vh.kind != VoiceKind::Group ||
        ItemText(vh.items, tag::UserId).empty()) {
        TalkLog("Invalid VoiceData stParam from %s:%d\r\n", ip, int(port));
        return;
    }
    const TLVItems& items = vh.items;
    // The payload starts right after the decoded head; a 200-byte datagram with a 40-byte head
    // hands the host 160 bytes starting at data + 40.
    const size_t head = vh.length;
    const uint16_t channel = vh.channel;
    GTK_GROUP_VOICE_CALLBACK cb;
    void* user;
    {
        // The channel check and the callback copy happen under one lock, so voice for a channel
        // this session has left is dropped and the callback cannot change between check and use; a
        // negative channel means no group is joined.
        std::lock_guard lock(m_stateLock);
        if (m_group.channel < 0 || uint16_t(m_group.channel) != channel) {
            TalkLog("User is not in channel:%d\r\n", int(channel));
            return;
        }
        cb = m_group.voiceCallback;
        user = m_group.voiceUser;
    }
    std::string speaker = ItemText(items, tag::UserId);
    // The callback runs after the lock is released, so a host that calls back into the session
    // from inside it does not block on m_stateLock.
    if (cb)
        cb(Handle(), channel, speaker.c_str(), data + head, int32_t(length - head),
           uint16_t(IntOf(items, tag::ClientKind)), user);
}

void CGTKClient::OnIndivVoice(const uint8_t* data, size_t length, const char* ip, uint16_t port)
{
    VoiceHead vh;
    // This refers to vh's own item list, which DecodeVoiceHead fills on the next line before
    // anything reads it.
    const TLVItems& items = vh.items;
    if (!DecodeVoiceHead(data, length, vh) || vh.kind != VoiceKind::Indiv || !HasInt(items, tag::VoiceRole) ||
        !HasInt(items, tag::CallSession)) {
        TalkLog("Invalid OnIndivCall stParam from %s:%d\r\n", ip, int(port));
        return;
    }
    const size_t head = vh.length;
    uint32_t role = IntOf(items, tag::VoiceRole), session = IntOf(items, tag::CallSession);
    GTK_INDIV_VOICE_CALLBACK cb;
    void* user;
    std::string peer;
    {
        std::lock_guard lock(m_stateLock);
        // AcceptVoice judges, given the current time, whether the datagram's role and session
        // match the ongoing call; mismatched voice is logged with both sides' values and dropped.
        if (!m_call.AcceptVoice(role, session, TalkNowSeconds())) {
            TalkLog("Indiv VoiceData Dest user role: %d(session %d), regUser role: %d(session %d)\r\n",
                    int(role), int(session), int(m_call.isCaller), int(m_call.callSession));
            return;
        }
        cb = m_call.voiceCallback;
        user = m_call.voiceUser;
        // The peer name is copied while locked, so the callback gets a stable string even if the
        // call state changes once the lock is released.
        peer = m_call.peerUser;
    }
    if (cb)
        cb(Handle(), peer.c_str(), data + head, int32_t(length - head),
           uint16_t(IntOf(items, tag::ClientKind)), user);
}

// --- calls and invitations ---

void CGTKClient::OnIndivCall(const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                             uint16_t port)
{
    const char* fail = "OnIndivCall SendMsg failed!\n";
    // A call with no caller, callee or call session is answered 410 before the host is asked
    // anything.
    if (!ok || !HasBytes(items, tag::FromUser) || !HasBytes(items, tag::ToUser) ||
        !HasInt(items, tag::CallSession)) {
        TalkLog("Invalid OnIndivCall stParam from %s:%d\r\n", ip, int(port));
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    std::string own = UserId(), dest = ItemText(items, tag::ToUser), caller = ItemText(items, tag::FromUser);
    // A call addressed to another user id is refused with 410 instead of being offered to this
    // host.
    if (dest != own) {
        TalkLog("Indiv Voice Data Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    // The transaction id is stored in the call state before the host is asked, so the id in the
    // notify matches the one the session keeps for this call.
    uint32_t transaction = m_sequence.Next();
    {
        std::lock_guard lock(m_stateLock);
        m_call.transactionId = transaction;
    }
    std::string xml = NotifyXml(49)
                          .Add("transacid", int(transaction))
                          .Add("userfromid", caller)
                          .Add("videocall", int(IntOf(items, tag::VideoCall)))
                          .Text();
    bool had;
    // The host's notify callback receives the XML and returns a decision; `had` is false when no
    // callback is installed.
    uint16_t decision = NotifyDecision(49, xml, had);
    // With no host callback installed the call is refused (decision 1) instead of being left
    // unanswered.
    if (!had)
        decision = 1;
    // Decision 0 accepts: the call is set up as incoming with the caller, its session and the
    // current time before the 200 goes out, so voice that follows the answer finds the call in
    // place. A decision other than 0 or 1 sends nothing now, which leaves the host to answer
    // later.
    if (decision == 0) {
        {
            std::lock_guard lock(m_stateLock);
            m_call.EstablishIncoming(caller, IntOf(items, tag::CallSession), TalkNowSeconds());
        }
        Answer(h, kStatusIdxOk, ip, port, fail);
    } else if (decision == 1) {
        // A refusal is answered 413.
        Answer(h, kStatusIdxRejected, ip, port, fail);
    }
}

void CGTKClient::OnCallInvite(const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                              uint16_t port)
{
    const char* fail = "OnCallInvite SendMsg failed!\n";
    if (!ok || !HasBytes(items, tag::FromUser) || !HasBytes(items, tag::ToUser) ||
        !HasInt(items, tag::Channel)) {
        TalkLog("Invalid OnCallInvite stParam from %s:%d\r\n", ip, int(port));
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    std::string own = UserId(), dest = ItemText(items, tag::ToUser);
    if (dest != own) {
        TalkLog("Indiv CallInvite Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    uint16_t channel = uint16_t(IntOf(items, tag::Channel));
    if (Channel() == int32_t(channel)) {
        Answer(h, kStatusIdxOk, ip, port, fail); // already there: nothing to ask
        return;
    }
    uint32_t transaction = m_sequence.Next();
    // The invitation's text is handed to the host as ANSI, converted from the UTF-8 the server
    // sends.
    std::string xml = MarkupNotify(69, {{"transacid", std::to_string(transaction)},
                                        {"userid", ItemText(items, tag::FromUser)},
                                        {"channel", std::to_string(channel)},
                                        {"info", Utf8ToAnsi(ItemText(items, tag::Text))}});
    bool had;
    uint16_t decision = NotifyDecision(69, xml, had);
    // As with calls, no host callback means the invitation is refused, and a decision other than 0
    // or 1 defers the answer.
    if (!had)
        decision = 1;
    if (decision == 0) {
        TalkLog("OnCallInvite user accept\r\n");
        Answer(h, kStatusIdxOk, ip, port, fail);
    } else if (decision == 1) {
        TalkLog("OnCallInvite user reject\r\n");
        Answer(h, kStatusIdxRejected, ip, port, fail);
    }
}

// --- messages, video, data, reports ---

void CGTKClient::OnMessage(const MsgHeader& h, const TLVItems& items, bool ok, const char* ip, uint16_t port)
{
    // One handler serves individual (65) and group (66) messages; the command picks the required
    // items, the log texts and the notify number.
    bool group = h.command == cmd::GroupInfo;
    const char* fail = group ? "OnGroupInfo SendMsg failed!\n" : "OnIndivInfo SendMsg failed!\n";
    // A group message needs sender, channel and text; an individual one also needs a recipient and
    // a message type. A group message's type is read with IntOf and is 0 when absent.
    bool complete =
        group ? HasBytes(items, tag::UserId) && HasInt(items, tag::Channel) && HasBytes(items, tag::Text)
              : HasBytes(items, tag::FromUser) && HasBytes(items, tag::ToUser) &&
                    HasBytes(items, tag::Text) && HasInt(items, tag::MsgType);
    if (!ok || !complete) {
        TalkLog(group ? "Invalid OnGroupInfo stParam from %s:%d\r\n"
                      : "Invalid OnIndivInfo stParam from %s:%d\r\n",
                ip, int(port));
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    // Only individual messages carry a recipient to check against this user; a group message is
    // taken as it comes.
    if (!group) {
        std::string own = UserId(), dest = ItemText(items, tag::ToUser);
        if (dest != own) {
            TalkLog("Indiv Voice Data Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
            Answer(h, kStatusIdxInvalidParam, ip, port, fail);
            return;
        }
    }
    uint32_t type = IntOf(items, tag::MsgType);
    std::string text = ItemText(items, tag::Text), info, fileName;
    // Type 1 carries a file reference: text with no slash or no bracketed segment is answered 410;
    // otherwise the host gets an http URL made of the file server, its port and the text
    // unchanged, plus the decoded file name.
    if (type == 1) {
        std::string segment;
        switch (DecodeFileReference(text, fileName, segment)) {
        case FileRefResult::NoSlash:
            TalkLog("Invalid Group filename from %s:%d\r\n", ip, int(port));
            Answer(h, kStatusIdxInvalidParam, ip, port, fail);
            return;
        case FileRefResult::NoBrackets:
            TalkLog("Invalid Group filename %s from %s:%d\r\n", segment.c_str(), ip, int(port));
            Answer(h, kStatusIdxInvalidParam, ip, port, fail);
            return;
        case FileRefResult::Ok:
            break;
        }
        info = TalkFormat("http://%s:%d%s", FileServer().c_str(), int(FilePort()), text.c_str());
    } else {
        // Any other type is plain text converted to ANSI, and the file name stays empty.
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
    // The host is notified before the 200 answer goes out.
    Notify(group ? 66 : 65, xml);
    Answer(h, kStatusIdxOk, ip, port, fail);
}

void CGTKClient::OnPushVideo(const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                             uint16_t port)
{
    const char* fail = "OnPushVideo SendMsg failed!\n";
    if (!ok || !HasBytes(items, tag::FromUser) || !HasBytes(items, tag::ToUser) ||
        !HasBytes(items, tag::VideoUrl)) {
        TalkLog("Invalid OnPushVideo stParam from %s:%d\r\n", ip, int(port));
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    std::string own = UserId(), dest = ItemText(items, tag::ToUser);
    if (dest != own) {
        TalkLog("Indiv PushVideo Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    Notify(68, MarkupNotify(68, {{"userid", ItemText(items, tag::FromUser)},
                                 {"url", ItemText(items, tag::VideoUrl)},
                                 {"info", Utf8ToAnsi(ItemText(items, tag::Text))}}));
    Answer(h, kStatusIdxOk, ip, port, fail);
}

void CGTKClient::OnSwitchVideoChan(const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                                   uint16_t port)
{
    const char* fail = "OnSwitchVideoChan SendMsg failed!\n";
    if (!ok || !HasBytes(items, tag::UserId) || !HasInt(items, tag::CallSession) ||
        !HasInt(items, tag::VideoChannel)) {
        TalkLog("Invalid OnSwitchVideoChan stParam from %s:%d\r\n", ip, int(port));
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    // This command names its target in the UserId item rather than ToUser.
    std::string own = UserId(), dest = ItemText(items, tag::UserId);
    if (dest != own) {
        TalkLog("Invalid SwitchVideoChan Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    // A switch for a session other than the current call's is refused with 410; CallSession()
    // takes the state lock for its snapshot.
    uint32_t session = IntOf(items, tag::CallSession), known = CallSession();
    if (session != known) {
        TalkLog("Invalid SwitchVideoChan session: %d(session %d)\r\n", int(session), int(known));
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    // Only the low 16 bits of the video channel reach the host; 0x12345 is reported as 0x2345
    // (9029).
    Notify(53, NotifyXml(53)
                   .Add("userid", ItemText(items, tag::FromUser))
                   .Add("session", int(session))
                   .Add("vediochan", int(IntOf(items, tag::VideoChannel) & 0xFFFF))
                   .Text());
    Answer(h, kStatusIdxOk, ip, port, fail);
}

void CGTKClient::OnTransData(const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                             uint16_t port)
{
    // As with messages, the command splits group data (sender, channel, data) from individual data
    // (sender, recipient, data).
    bool group = h.command == cmd::GroupTransData;
    const char* fail = group ? "OnGroupTransData SendMsg failed!\n" : "OnIndivTransData SendMsg failed!\n";
    bool complete =
        group ? HasBytes(items, tag::UserId) && HasInt(items, tag::Channel) && HasBytes(items, tag::Data)
              : HasBytes(items, tag::FromUser) && HasBytes(items, tag::ToUser) && HasBytes(items, tag::Data);
    if (!ok || !complete) {
        TalkLog(group ? "Invalid OnGroupTransData stParam from %s:%d\r\n"
                      : "Invalid OnIndivTransData stParam from %s:%d\r\n",
                ip, int(port));
        Answer(h, kStatusIdxInvalidParam, ip, port, fail);
        return;
    }
    std::string sender = group ? ItemText(items, tag::UserId) : ItemText(items, tag::FromUser);
    if (!group) {
        std::string own = UserId(), dest = ItemText(items, tag::ToUser);
        if (dest != own) {
            TalkLog("Indiv trans Data Dest user: %s, reguser: %s\r\n", dest.c_str(), own.c_str());
            Answer(h, kStatusIdxInvalidParam, ip, port, fail);
            return;
        }
    }
    GTK_DATA_CALLBACK cb;
    void* user;
    {
        std::lock_guard lock(m_stateLock);
        cb = m_dataCallback;
        user = m_dataUser;
    }
    // FindItem cannot return null here, because `complete` already required Data to be present as
    // bytes.
    const std::string& data = FindItem(items, tag::Data)->value.bytes;
    // Individual data reaches the host with channel 0; the answer is 200 whether or not a data
    // callback is installed.
    if (cb)
        cb(Handle(), group ? uint16_t(IntOf(items, tag::Channel)) : 0, sender.c_str(),
           reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size()), user);
    Answer(h, kStatusIdxOk, ip, port, fail);
}

void CGTKClient::OnGpsData(const MsgHeader& h, const TLVItems& items, bool ok, const char* ip, uint16_t port)
{
    // The GPS item must be bytes of at least kGpsRecordSize; longer items pass, and the host reads
    // the first 32 bytes.
    const TLVGroup* gps = FindItem(items, tag::Gps);
    if (!ok || !HasBytes(items, tag::UserId) || !gps || !gps->value.IsBytes() ||
        gps->value.bytes.size() < kGpsRecordSize) {
        TalkLog("Invalid OnGPSData stParam from %s:%d\r\n", ip, int(port));
        Answer(h, kStatusIdxInvalidParam, ip, port, "OnGPSData SendMsg failed!\n");
        return;
    }
    GTK_GPS_CALLBACK cb;
    void* user;
    {
        std::lock_guard lock(m_stateLock);
        cb = m_gpsCallback;
        user = m_gpsUser;
    }
    std::string who = ItemText(items, tag::UserId);
    if (cb)
        cb(Handle(), who.c_str(), reinterpret_cast<const uint8_t*>(gps->value.bytes.data()), user);
    Answer(h, kStatusIdxOk, ip, port, "OnGPSData SendMsg failed!\n");
}

void CGTKClient::OnAlarmData(const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                             uint16_t port)
{
    const TLVGroup* alarm = FindItem(items, tag::Alarm);
    if (!ok || !HasBytes(items, tag::UserId) || !alarm || !alarm->value.IsBytes() ||
        alarm->value.bytes.size() < kAlarmRecordSize + kGpsRecordSize) {
        TalkLog("Invalid OnAlarmData stParam from %s:%d\r\n", ip, int(port));
        Answer(h, kStatusIdxInvalidParam, ip, port, "OnAlarmData SendMsg failed!\n");
        return;
    }
    GTK_ALARM_CALLBACK cb;
    void* user;
    {
        std::lock_guard lock(m_stateLock);
        cb = m_alarmCallback;
        user = m_alarmUser;
    }
    std::string who = ItemText(items, tag::UserId);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(alarm->value.bytes.data());
    if (cb)
        cb(Handle(), who.c_str(), bytes + kAlarmRecordSize, bytes, user);
    Answer(h, kStatusIdxOk, ip, port, "OnAlarmData SendMsg failed!\n");
}

} // namespace vel
