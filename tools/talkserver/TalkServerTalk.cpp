// The talk side of the server: channels with members and a floor, group
// voice relayed to the other members, individual calls (ring the callee with
// command 49, answer the caller when it decides or after the ring time-out),
// invitations, messages, pushed video and data relay.
//
// A request counts only from the address its user registered from, so one
// client cannot speak, call or send in another's name (403 otherwise).

#include "TalkServer.h"

#include "talk/CDataReader.h"
#include "talk/TalkLog.h"
#include "talk/TalkTags.h"
#include "talk/VoiceHead.h"

namespace vel::talkserver {

namespace {

// Falls back to `otherwise` when the tag is missing or not an integer. Callers narrow the 32-bit
// value to 16 bits for channels, so 65541 becomes channel 5.
uint32_t IntOf(const TLVItems& items, uint16_t t, uint32_t otherwise = 0)
{
    const TLVGroup* g = FindItem(items, t);
    return g && g->value.IsInteger() ? g->value.AsU32() : otherwise;
}

bool HasInt(const TLVItems& items, uint16_t t)
{
    const TLVGroup* g = FindItem(items, t);
    return g && g->value.IsInteger();
}

} // namespace

// An empty result means the name is missing, unregistered, or sent from an address other than the
// one it registered from. Every handler answers that case with 403.
std::string TalkServer::Sender(const Request& r, uint16_t userTag) const
{
    std::string user = ItemText(r.items, userTag);
    auto it = m_clients.find(user);
    if (user.empty() || it == m_clients.end() || !(it->second.endpoint == r.from))
        return {};
    return user;
}

// Used when the answer comes after the request's handler has returned: a decided or timed-out call
// or invitation. It uses the stored header and address, and it checks silence at the moment of
// sending.
void TalkServer::ReplyLater(const MsgHeader& request, const Endpoint& to, uint16_t status,
                            const TLVItems& items)
{
    if (m_silent)
        return;
    std::vector<uint8_t> out;
    if (PackMessage(request.command | kReplyFlag, status, request.sequence, items, out))
        m_transport.Send(to, out);
}

// --- channels ---

void TalkServer::LeaveChannel(const std::string& user)
{
    // Keeps m_memberOf and m_channels consistent: a channel exists while it has members and is
    // erased with its last one. A later join therefore starts it afresh with a new token.
    auto it = m_memberOf.find(user);
    if (it == m_memberOf.end())
        return;
    auto ch = m_channels.find(it->second);
    if (ch != m_channels.end()) {
        ch->second.members.erase(user);
        if (ch->second.floor == user)
            ch->second.floor.clear();
        if (ch->second.members.empty())
            m_channels.erase(ch);
    }
    m_memberOf.erase(it);
}

void TalkServer::ForgetUser(const std::string& user)
{
    LeaveChannel(user);
    // Sessions are collected first because EndCall erases entries from m_calls, which would break
    // the loop over it.
    std::vector<uint32_t> sessions;
    for (auto& [session, call] : m_calls)
        if (call.caller == user || call.callee == user)
            sessions.push_back(session);
    for (uint32_t s : sessions) {
        const CallInfo& c = m_calls.at(s);
        // The other party of each call is notified with reason 0.
        EndCall(s, c.caller == user ? c.callee : c.caller, 0);
    }
    // Invitations involving the user are dropped without any answer to the inviter. A later reply
    // to them finds nothing in OnPeerDecision.
    for (auto it = m_invites.begin(); it != m_invites.end();)
        it = it->second.invitee == user || it->second.inviter == user ? m_invites.erase(it) : std::next(it);
}

void TalkServer::SendToMembers(uint16_t channel, const std::string& except, uint16_t command,
                               const TLVItems& items)
{
    auto ch = m_channels.find(channel);
    if (ch == m_channels.end())
        return;
    // Each member gets a separate request with its own sequence in m_pending. Members no longer
    // registered are skipped inside SendRequest.
    for (const std::string& member : ch->second.members)
        if (member != except)
            SendRequest(member, command, items);
}

void TalkServer::OnJoin(const Request& r)
{
    std::string user = Sender(r, tag::UserId);
    if (user.empty())
        return Reply(r, 403);
    if (!HasInt(r.items, tag::Channel))
        return Reply(r, 410);
    uint16_t channel = uint16_t(IntOf(r.items, tag::Channel));
    // The user leaves its current channel first, even when rejoining the same one. If alice is
    // alone in channel 5 with token 11 and joins 5 again, the channel is erased and rebuilt with
    // token 12, and any floor is lost.
    LeaveChannel(user);
    ChannelInfo& ch = m_channels[channel];
    if (ch.members.empty()) {
        ch.number = channel;
        // Tokens count up from 11 and wrap at 16 bits.
        ch.token = m_nextToken++;
    }
    ch.members.insert(user);
    m_memberOf[user] = channel;
    Emit(TalkFormat("event join user=%s channel=%u members=%zu", user.c_str(), channel, ch.members.size()));
    Reply(r, 200, {{tag::GroupToken, TLVValue::UI2(ch.token)}});
}

void TalkServer::OnQuit(const Request& r)
{
    std::string user = Sender(r, tag::UserId);
    if (user.empty())
        return Reply(r, 403);
    // m_memberOf[user] below cannot insert an entry, because membership is checked here.
    if (!m_memberOf.count(user))
        return Reply(r, 422);
    Emit(TalkFormat("event quit user=%s channel=%u", user.c_str(), m_memberOf[user]));
    LeaveChannel(user);
    Reply(r, 200);
}

void TalkServer::OnReleaseFloor(const Request& r)
{
    std::string user = Sender(r, tag::UserId);
    if (user.empty())
        return Reply(r, 403);
    auto it = m_memberOf.find(user);
    // 421 covers both a user in no channel and a channel number that differs from the user's own.
    if (it == m_memberOf.end() || !HasInt(r.items, tag::Channel) ||
        it->second != IntOf(r.items, tag::Channel))
        return Reply(r, 421);
    // Membership implies the channel exists, so this lookup does not create one.
    ChannelInfo& ch = m_channels[it->second];
    bool held = ch.floor == user;
    // Releasing a floor held by someone else, or by nobody, still gets 200 and is logged as idle.
    if (held)
        ch.floor.clear();
    Emit(TalkFormat("event release user=%s channel=%u%s", user.c_str(), it->second, held ? "" : " idle"));
    Reply(r, 200);
}

void TalkServer::OnBreakSpeak(const Request& r)
{
    std::string user = Sender(r, tag::UserId);
    if (user.empty())
        return Reply(r, 403);
    std::string speaker = ItemText(r.items, tag::BreakUser);
    // The requester's own channel is not checked. Only the named speaker must belong to the named
    // channel (415 otherwise).
    if (!HasInt(r.items, tag::Channel) || speaker.empty())
        return Reply(r, 410);
    uint16_t channel = uint16_t(IntOf(r.items, tag::Channel));
    auto ch = m_channels.find(channel);
    if (ch == m_channels.end() || !ch->second.members.count(speaker))
        return Reply(r, 415);
    bool speaking = ch->second.floor == speaker;
    if (speaking) {
        // The floor is left empty rather than given to the requester. The next member to send
        // voice takes it.
        ch->second.floor.clear();
        // The interrupted speaker learns who took the floor from it.
        SendRequest(speaker, cmd::ServerNotify,
                    {{tag::UserId, TLVValue::Str(user)}, {tag::Notice0308, TLVValue::I4(channel)}});
    }
    Emit(TalkFormat("event breakspeak user=%s speaker=%s channel=%u%s", user.c_str(), speaker.c_str(),
                    channel, speaking ? "" : " idle"));
    Reply(r, 200);
}

void TalkServer::OnGroupVoice(const uint8_t* data, size_t length, const Endpoint& from, int64_t nowMs)
{
    ++m_stats.groupVoiceIn;
    VoiceHead vh;
    std::string user;
    if (DecodeVoiceHead(data, length, vh))
        user = ItemText(vh.items, tag::UserId);
    // The head length is used only after the sender check, which passes only if the head decoded,
    // because user stays empty otherwise.
    const size_t head = vh.length;
    auto client = m_clients.find(user);
    const uint16_t channel = vh.channel; // read even from a malformed head, for the event line
    auto refuse = [&](const char* why) {
        // Refusal events are reported for the first 20 refusals, then only at 1000, 2000 and so
        // on, to keep a flood of voice out of the log.
        if (++m_stats.groupVoiceRefused <= 20 || m_stats.groupVoiceRefused % 1000 == 0)
            Emit(TalkFormat("event voicerefused user=%s channel=%u reason=%s count=%llu", user.c_str(),
                            channel, why, (unsigned long long)m_stats.groupVoiceRefused));
    };
    if (user.empty() || client == m_clients.end() || !(client->second.endpoint == from))
        return refuse("sender");
    auto member = m_memberOf.find(user);
    if (member == m_memberOf.end() || member->second != channel)
        return refuse("channel");
    ChannelInfo& ch = m_channels[channel];
    // Another speaker is refused while the holder has been silent for at most floorIdleMs. With
    // 3000 and bob last heard at 10000, alice is refused at 12500 but takes the floor at 13001.
    if (!ch.floor.empty() && ch.floor != user && nowMs - ch.floorMs <= m_config.floorIdleMs)
        return refuse("floor");
    if (ch.floor != user)
        Emit(TalkFormat("event floor user=%s channel=%u", user.c_str(), channel));
    ch.floor = user;
    // Every accepted packet renews the holder's time, so the floor stays taken while voice keeps
    // coming.
    ch.floorMs = nowMs;
    // The observer gets only the payload after the head, and only when one is present.
    if (m_voiceObserver && head < length)
        m_voiceObserver->Voice(channel, user, data + head, length - head, nowMs);
    std::vector<uint8_t> out(data, data + length);
    for (const std::string& m : ch.members) {
        if (m == user)
            continue;
        auto c = m_clients.find(m);
        if (c == m_clients.end())
            continue;
        // Each copy carries the channel's token at its fixed offset, whatever the sender wrote
        // there.
        out[kGroupVoiceTokenOffset] = uint8_t(ch.token);
        m_transport.Send(c->second.endpoint, out);
        ++m_stats.groupVoiceOut;
    }
}

// --- individual calls ---

void TalkServer::OnIndivCall(const Request& r)
{
    std::string caller = Sender(r, tag::FromUser);
    if (caller.empty())
        return Reply(r, 403);
    std::string callee = ItemText(r.items, tag::ToUser);
    // A caller cannot call itself, and an empty callee is refused too.
    if (callee.empty() || callee == caller)
        return Reply(r, 410);
    if (!m_clients.count(callee))
        return Reply(r, 414);
    // 416 when either party is already in any call, ringing or standing.
    for (auto& [session, call] : m_calls)
        if (call.caller == callee || call.callee == callee || call.caller == caller || call.callee == caller)
            return Reply(r, 416);
    CallInfo c;
    c.session = m_nextSession++;
    c.caller = caller;
    c.callee = callee;
    // A missing CallMode counts as 1, so only an explicit 2 makes the call forced.
    c.forced = IntOf(r.items, tag::CallMode, 1) == 2;
    c.callerRequest = r.header;
    c.callerEndpoint = r.from;
    c.deadlineMs = r.nowMs + m_config.ringTimeoutMs;
    // The callee is rung with the session number included. The sequence of this ring is how
    // OnPeerDecision later finds the call.
    auto seq = SendRequest(callee, cmd::IndivCall,
                           {{tag::FromUser, TLVValue::Str(caller)},
                            {tag::ToUser, TLVValue::Str(callee)},
                            {tag::CallSession, TLVValue::UI4(c.session)},
                            {tag::VideoCall, TLVValue::UI2(uint16_t(IntOf(r.items, tag::VideoCall)))}});
    // 414 also covers a ring that fails to pack, and the call is not stored.
    if (!seq)
        return Reply(r, 414);
    c.ringSeq = *seq;
    Emit(TalkFormat("event call caller=%s callee=%s session=%u%s", caller.c_str(), callee.c_str(), c.session,
                    c.forced ? " forced" : ""));
    if (c.forced) {
        // A forced call needs no consent: it stands at once; a callee that
        // refuses all the same ends it again.
        c.ringing = false;
        Reply(r, 200, {{tag::CallSession, TLVValue::UI4(c.session)}});
    }
    // A normal call leaves the caller's request unanswered here. It is answered in OnPeerDecision
    // or with 417 by TalkTick. A forced call is stored in m_ringing too, so a refusal from the
    // callee can still end it.
    m_ringing[c.ringSeq] = c.session;
    m_calls[c.session] = c;
}

void TalkServer::OnPeerDecision(uint32_t sequence, uint16_t status, int64_t nowMs)
{
    // Rings are looked up before invitations. Both are keyed by sequences from the same counter.
    if (auto ring = m_ringing.find(sequence); ring != m_ringing.end()) {
        uint32_t session = ring->second;
        m_ringing.erase(ring);
        auto it = m_calls.find(session);
        if (it == m_calls.end())
            return; // hung up or broken up while it rang
        CallInfo& c = it->second;
        if (!c.ringing) { // forced: already standing
            // For a forced call that is refused, the caller learns it as an end-of-call notice
            // whose reason is the callee's status.
            if (status != 200)
                EndCall(session, c.caller, int(status));
            return;
        }
        if (status == 200) {
            c.ringing = false;
            Emit(TalkFormat("event callup session=%u", session));
            ReplyLater(c.callerRequest, c.callerEndpoint, 200, {{tag::CallSession, TLVValue::UI4(session)}});
        } else {
            Emit(TalkFormat("event callrefused session=%u status=%u", session, status));
            // The callee's status is passed to the caller, and the call is forgotten. Its ring
            // entry was erased above.
            ReplyLater(c.callerRequest, c.callerEndpoint, status == 413 ? 413 : status);
            m_calls.erase(it);
        }
        return;
    }
    if (auto inv = m_invites.find(sequence); inv != m_invites.end()) {
        // The invitation is copied before erasing, because its header and address are still needed
        // for the reply.
        InviteInfo i = inv->second;
        m_invites.erase(inv);
        Emit(TalkFormat("event invitedecided inviter=%s invitee=%s status=%u", i.inviter.c_str(),
                        i.invitee.c_str(), status));
        ReplyLater(i.request, i.from, status);
    }
}

void TalkServer::EndCall(uint32_t session, std::string notifyUser, int reason)
{
    auto it = m_calls.find(session);
    if (it == m_calls.end())
        return;
    Emit(TalkFormat("event callend session=%u reason=%d", session, reason));
    // Erasing the ring entry makes a late answer from the callee find no call.
    m_ringing.erase(it->second.ringSeq);
    m_calls.erase(it);
    // Passing an empty name ends the call with no notice to anyone.
    if (!notifyUser.empty())
        SendRequest(notifyUser, cmd::ServerNotify,
                    {{tag::UserId, TLVValue::Str(notifyUser)},
                     {tag::QuitIndivCall, TLVValue::UI4(session)},
                     {tag::Reason, TLVValue::I4(reason)}});
}

void TalkServer::OnHangUp(const Request& r)
{
    std::string user = Sender(r, tag::UserId);
    if (user.empty())
        return Reply(r, 403);
    uint32_t session = IntOf(r.items, tag::CallSession);
    auto it = m_calls.find(session);
    if (it == m_calls.end() && session == 0) {
        // A caller that hangs up while it still rings knows no session yet.
        for (auto c = m_calls.begin(); c != m_calls.end(); ++c)
            if (c->second.ringing && c->second.caller == user) {
                it = c;
                break;
            }
    }
    // Only a party to the call may hang it up (424 otherwise).
    if (it == m_calls.end() || (it->second.caller != user && it->second.callee != user))
        return Reply(r, 424);
    // Copied because EndCall erases the entry that `it` refers to.
    CallInfo c = it->second;
    Emit(TalkFormat("event hangup user=%s session=%u%s", user.c_str(), c.session,
                    c.ringing ? " ringing" : ""));
    // The peer hears of it unless the call never stood (a ringing callee
    // only sees its request go unanswered).
    EndCall(c.session, c.ringing ? std::string() : (c.caller == user ? c.callee : c.caller), 0);
    Reply(r, 200);
}

void TalkServer::OnBreakUp(const Request& r)
{
    // Any user sending from its registered address may break up a standing call. Being a party is
    // not checked.
    std::string user = Sender(r, tag::UserId);
    if (user.empty())
        return Reply(r, 403);
    uint32_t session = IntOf(r.items, tag::CallSession);
    auto it = m_calls.find(session);
    if (it == m_calls.end())
        return Reply(r, 424);
    if (it->second.ringing)
        return Reply(r, 431);
    CallInfo c = it->second;
    Emit(TalkFormat("event breakup user=%s session=%u", user.c_str(), session));
    // Both parties are told, with reason 1: the caller through EndCall and the callee through the
    // notice below.
    EndCall(session, c.caller, 1);
    SendRequest(c.callee, cmd::ServerNotify,
                {{tag::UserId, TLVValue::Str(c.callee)},
                 {tag::QuitIndivCall, TLVValue::UI4(session)},
                 {tag::Reason, TLVValue::I4(1)}});
    Reply(r, 200);
}

void TalkServer::OnIndivVoice(const uint8_t* data, size_t length, const Endpoint& from, int64_t)
{
    ++m_stats.indivVoiceIn;
    VoiceHead vh;
    const TLVItems& items = vh.items;
    bool ok =
        DecodeVoiceHead(data, length, vh) && HasInt(items, tag::CallSession) && HasInt(items, tag::VoiceRole);
    auto it = ok ? m_calls.find(IntOf(items, tag::CallSession)) : m_calls.end();
    // No voice passes while the call still rings, so a forced call relays from the start.
    if (it == m_calls.end() || it->second.ringing) {
        ++m_stats.indivVoiceRefused;
        return;
    }
    // Role 0 means the caller speaks. Any other value is taken as the callee.
    bool fromCaller = IntOf(items, tag::VoiceRole) == 0;
    const std::string& speaker = fromCaller ? it->second.caller : it->second.callee;
    const std::string& listener = fromCaller ? it->second.callee : it->second.caller;
    auto s = m_clients.find(speaker);
    auto l = m_clients.find(listener);
    // The speaker must send from its registered address, and the listener must still be
    // registered.
    if (s == m_clients.end() || !(s->second.endpoint == from) || l == m_clients.end()) {
        ++m_stats.indivVoiceRefused;
        return;
    }
    // Relayed byte for byte, unlike group voice, and counted only in the stats, with no event
    // line.
    m_transport.Send(l->second.endpoint, std::vector<uint8_t>(data, data + length));
    ++m_stats.indivVoiceOut;
}

// --- invitations ---

void TalkServer::OnInvite(const Request& r)
{
    std::string inviter = Sender(r, tag::FromUser);
    if (inviter.empty())
        return Reply(r, 403);
    if (!HasInt(r.items, tag::Channel))
        return Reply(r, 410);
    uint16_t channel = uint16_t(IntOf(r.items, tag::Channel));
    std::string invitee = ItemText(r.items, tag::ToUser), text = ItemText(r.items, tag::Text);
    auto itemsFor = [&](const std::string& who) {
        return TLVItems{{tag::FromUser, TLVValue::Str(inviter)},
                        {tag::ToUser, TLVValue::Str(who)},
                        {tag::Channel, TLVValue::UI2(channel)},
                        {tag::Text, TLVValue::Str(text)}};
    };
    // A broadcast invitation skips the inviter and users already in the channel. It is not stored
    // in m_invites, so the answers to it are only logged by OnReply.
    if (invitee.empty()) {
        // Everyone registered and not yet in the channel is asked; the
        // inviter does not wait for their answers.
        int asked = 0;
        for (auto& [user, info] : m_clients) {
            auto m = m_memberOf.find(user);
            if (user == inviter || (m != m_memberOf.end() && m->second == channel))
                continue;
            SendRequest(user, cmd::TalkInvite, itemsFor(user));
            ++asked;
        }
        Emit(TalkFormat("event invite inviter=%s channel=%u all=%d", inviter.c_str(), channel, asked));
        return Reply(r, 200);
    }
    // The channel does not need to exist yet. It is only named in the invitation.
    if (!m_clients.count(invitee))
        return Reply(r, 414);
    // 425 while the invitee still has an undecided invitation from anyone.
    for (auto& [seq, inv] : m_invites)
        if (inv.invitee == invitee)
            return Reply(r, 425);
    auto seq = SendRequest(invitee, cmd::TalkInvite, itemsFor(invitee));
    if (!seq)
        return Reply(r, 414);
    // The inviter gets no reply now. It comes from OnPeerDecision with the invitee's status, or as
    // 417 once ringTimeoutMs passes.
    m_invites[*seq] =
        InviteInfo{inviter, invitee, channel, r.header, r.from, r.nowMs + m_config.ringTimeoutMs};
    Emit(TalkFormat("event invite inviter=%s invitee=%s channel=%u", inviter.c_str(), invitee.c_str(),
                    channel));
}

void TalkServer::TalkTick(int64_t nowMs)
{
    if (m_voiceObserver)
        m_voiceObserver->Tick(nowMs);
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        // Only ringing calls time out, so a forced call, which stands at once, never gets 417
        // here.
        if (it->second.ringing && nowMs > it->second.deadlineMs) {
            Emit(TalkFormat("event callnoanswer session=%u", it->first));
            ReplyLater(it->second.callerRequest, it->second.callerEndpoint, 417);
            m_ringing.erase(it->second.ringSeq);
            it = m_calls.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_invites.begin(); it != m_invites.end();) {
        if (nowMs > it->second.deadlineMs) {
            Emit(TalkFormat("event invitenoanswer invitee=%s", it->second.invitee.c_str()));
            // An invitation with no answer by its deadline gets 417 for the inviter and is
            // forgotten.
            ReplyLater(it->second.request, it->second.from, 417);
            it = m_invites.erase(it);
        } else {
            ++it;
        }
    }
    // Frees floors idle longer than floorIdleMs. This matches OnGroupVoice, which refuses other
    // speakers up to and including that limit.
    for (auto& [number, ch] : m_channels)
        if (!ch.floor.empty() && nowMs - ch.floorMs > m_config.floorIdleMs)
            ch.floor.clear();
}

// --- messages, video, data ---

void TalkServer::OnPushVideo(const Request& r)
{
    std::string from = Sender(r, tag::FromUser);
    if (from.empty())
        return Reply(r, 403);
    std::string to = ItemText(r.items, tag::ToUser);
    if (to.empty() || ItemText(r.items, tag::VideoUrl).empty())
        return Reply(r, 410);
    // The request's items are forwarded unchanged as a new request to the target. 414 means the
    // target is not registered or packing failed.
    if (!SendRequest(to, cmd::PushVideo, r.items))
        return Reply(r, 414);
    Emit(TalkFormat("event pushvideo from=%s to=%s url=%s", from.c_str(), to.c_str(),
                    ItemText(r.items, tag::VideoUrl).c_str()));
    Reply(r, 200);
}

void TalkServer::OnIndivInfo(const Request& r)
{
    std::string from = Sender(r, tag::FromUser);
    if (from.empty())
        return Reply(r, 403);
    std::string to = ItemText(r.items, tag::ToUser);
    // The Text item must be present but may be empty.
    if (to.empty() || !FindItem(r.items, tag::Text))
        return Reply(r, 410);
    if (!SendRequest(to, cmd::IndivInfo, r.items))
        return Reply(r, 414);
    Emit(TalkFormat("event message from=%s to=%s type=%u text=%s", from.c_str(), to.c_str(),
                    IntOf(r.items, tag::MsgType), ItemText(r.items, tag::Text).c_str()));
    Reply(r, 200);
}

void TalkServer::OnGroupInfo(const Request& r)
{
    std::string from = Sender(r, tag::UserId);
    if (from.empty())
        return Reply(r, 403);
    if (!HasInt(r.items, tag::Channel) || !FindItem(r.items, tag::Text))
        return Reply(r, 410);
    uint16_t channel = uint16_t(IntOf(r.items, tag::Channel));
    auto m = m_memberOf.find(from);
    // A group message is accepted only from a member of that same channel (421 otherwise).
    if (m == m_memberOf.end() || m->second != channel)
        return Reply(r, 421);
    // The sender gets 200 even when no other member is there to receive it.
    SendToMembers(channel, from, cmd::GroupInfo, r.items);
    Emit(TalkFormat("event groupmessage from=%s channel=%u type=%u text=%s", from.c_str(), channel,
                    IntOf(r.items, tag::MsgType), ItemText(r.items, tag::Text).c_str()));
    Reply(r, 200);
}

void TalkServer::OnIndivData(const Request& r)
{
    std::string from = Sender(r, tag::FromUser);
    if (from.empty())
        return Reply(r, 403);
    std::string to = ItemText(r.items, tag::ToUser);
    const TLVGroup* data = FindItem(r.items, tag::Data);
    // Only the Data item's presence is checked. Its length is what the event reports.
    if (to.empty() || !data)
        return Reply(r, 410);
    if (!SendRequest(to, cmd::IndivTransData, r.items))
        return Reply(r, 414);
    Emit(
        TalkFormat("event data from=%s to=%s bytes=%zu", from.c_str(), to.c_str(), data->value.bytes.size()));
    Reply(r, 200);
}

void TalkServer::OnGroupData(const Request& r)
{
    std::string from = Sender(r, tag::UserId);
    if (from.empty())
        return Reply(r, 403);
    const TLVGroup* data = FindItem(r.items, tag::Data);
    if (!HasInt(r.items, tag::Channel) || !data)
        return Reply(r, 410);
    uint16_t channel = uint16_t(IntOf(r.items, tag::Channel));
    auto m = m_memberOf.find(from);
    // Same membership rule as group messages.
    if (m == m_memberOf.end() || m->second != channel)
        return Reply(r, 421);
    SendToMembers(channel, from, cmd::GroupTransData, r.items);
    Emit(TalkFormat("event groupdata from=%s channel=%u bytes=%zu", from.c_str(), channel,
                    data->value.bytes.size()));
    Reply(r, 200);
}

int TalkServer::AnnounceFile(const std::string& sender, int kind, const std::string& to,
                             const std::string& serverPath)
{
    // Kind 2 sends one individual message with MsgType 1 and the stored path as its text. The
    // result is 1 or 0.
    if (kind == 2) {
        bool sent = SendRequest(to, cmd::IndivInfo,
                                {{tag::FromUser, TLVValue::Str(sender)},
                                 {tag::ToUser, TLVValue::Str(to)},
                                 {tag::Text, TLVValue::Str(serverPath)},
                                 {tag::MsgType, TLVValue::UI2(1)}})
                        .has_value();
        return sent ? 1 : 0;
    }
    char* end = nullptr;
    // Any other kind reads `to` as a decimal channel number. "12" names channel 12, while "0x0C"
    // fails because parsing stops at the 'x'.
    unsigned long channel = strtoul(to.c_str(), &end, 10);
    if (to.empty() || *end || channel > 0xFFFF)
        return 0;
    auto ch = m_channels.find(uint16_t(channel));
    if (ch == m_channels.end())
        return 0;
    int n = 0;
    // Only members other than the sender whose request was actually sent are counted.
    for (const std::string& member : ch->second.members)
        if (member != sender && SendRequest(member, cmd::GroupInfo,
                                            {{tag::UserId, TLVValue::Str(sender)},
                                             {tag::Channel, TLVValue::UI2(uint16_t(channel))},
                                             {tag::Text, TLVValue::Str(serverPath)},
                                             {tag::MsgType, TLVValue::UI2(1)}}))
            ++n;
    return n;
}

} // namespace vel::talkserver
