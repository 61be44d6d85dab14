/*
 * Turns one line of the text control protocol into an action on a TalkServer and a one-line
 * answer. RunControlCommand splits the line on whitespace and picks a branch by the first word and
 * the argument count. A branch either reads server state (clients, channels, calls, stats),
 * changes server settings and overrides, or builds TLV items and hands them to SendRequest or
 * SendRaw. Every answer starts with "ok" or "error", and requests sent to a user answer with the
 * sequence number SendRequest returns.
 */
#include "ControlCommands.h"

#include "talk/TalkLog.h"
#include "talk/TalkTags.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace vel::talkserver {

namespace {

// Accepts only a whole number string: strtoll with base 0 reads decimal, 0x-prefixed hex or
// 0-prefixed octal, and any trailing character fails, so "12" and "0x1F" pass but "12ms" does not.
// The empty check is needed because strtoll leaves end at the start of an empty string, which
// would otherwise pass. Signs are accepted, so callers do their own range checks.
bool ParseNumber(const std::string& text, long long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = strtoll(text.c_str(), &end, 0);
    return *end == 0;
}

// Maps a command name or a number in 0..0xFFFF to a command code, e.g. "heartbeat" to
// cmd::Heartbeat and "0x20" to 32; negative and larger values fail.
bool ParseCommand(const std::string& text, uint16_t& command)
{
    if (text == "register")
        command = cmd::Register;
    else if (text == "unregister")
        command = cmd::Unregister;
    else if (text == "heartbeat")
        command = cmd::Heartbeat;
    else {
        long long n;
        if (!ParseNumber(text, n) || n < 0 || n > 0xFFFF)
            return false;
        command = uint16_t(n);
    }
    return true;
}

// Empty text yields a bare "ok", otherwise "ok " followed by the text.
ControlResult Ok(const std::string& text = "")
{
    return {text.empty() ? "ok" : "ok " + text};
}

ControlResult Error(const std::string& text)
{
    return {"error " + text};
}

// An empty seq is reported as the user not being registered; a value answers e.g. "ok seq=5".
ControlResult SeqAnswer(const std::optional<uint32_t>& seq, const std::string& user)
{
    if (!seq)
        return Error("user " + user + " is not registered");
    return Ok("seq=" + std::to_string(*seq));
}

} // namespace

ControlResult RunControlCommand(TalkServer& server, const std::string& line)
{
    // Words are split on any run of whitespace, so extra spaces between arguments do no harm.
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (w.empty())
        return Error("empty command");
    const std::string& verb = w[0];

    // quit, clients, channels, calls, stats and clear ignore extra words; the other verbs check
    // their word count, and a wrong count falls through to the final error.
    if (verb == "quit") {
        ControlResult r = Ok("bye");
        r.quit = true;
        return r;
    }
    if (verb == "clients") {
        std::string list;
        // Pairs are space separated; with no clients the answer is a bare "ok".
        for (const ClientInfo& c : server.Clients())
            list += (list.empty() ? "" : " ") + c.user + "@" + c.endpoint.Text();
        return Ok(list);
    }
    if (verb == "channels") {
        std::string list;
        // Each channel reads NUMBER:MEMBERS with members comma separated, plus " floor=USER" only
        // when floor is non-empty, e.g. "7:alice,bob floor=alice".
        for (auto& [number, ch] : server.Channels()) {
            std::string members;
            for (auto& m : ch.members)
                members += (members.empty() ? "" : ",") + m;
            list += TalkFormat("%s%u:%s%s%s", list.empty() ? "" : " ", number, members.c_str(),
                               ch.floor.empty() ? "" : " floor=", ch.floor.c_str());
        }
        return Ok(list);
    }
    if (verb == "calls") {
        std::string list;
        // Each call reads SESSION:CALLER>CALLEE, with " ringing" appended while c.ringing is set,
        // e.g. "12:alice>bob ringing".
        for (auto& [session, c] : server.Calls())
            list += TalkFormat("%s%u:%s>%s%s", list.empty() ? "" : " ", session, c.caller.c_str(),
                               c.callee.c_str(), c.ringing ? " ringing" : "");
        return Ok(list);
    }
    if (verb == "stats") {
        const RelayStats& st = server.Stats();
        return Ok(TalkFormat("groupin=%llu groupout=%llu grouprefused=%llu indivin=%llu indivout=%llu "
                             "indivrefused=%llu",
                             (unsigned long long)st.groupVoiceIn, (unsigned long long)st.groupVoiceOut,
                             (unsigned long long)st.groupVoiceRefused, (unsigned long long)st.indivVoiceIn,
                             (unsigned long long)st.indivVoiceOut, (unsigned long long)st.indivVoiceRefused));
    }
    if (verb == "ring" && w.size() == 2) {
        long long ms;
        // Any non-negative count is accepted; there is no upper bound here.
        if (!ParseNumber(w[1], ms) || ms < 0)
            return Error("bad ring time-out");
        server.SetRingTimeout(ms);
        return Ok();
    }
    if (verb == "gps" && (w.size() == 3 || w.size() == 4)) {
        // gps USER SUBJECT [HEX]: a position report about SUBJECT
        std::vector<uint8_t> record(32, 0);
        // Without HEX the record is 32 zero bytes. The request goes to USER (w[1]) while the
        // UserId item names SUBJECT (w[2]).
        if (w.size() == 4 && !ParseHex(w[3], record))
            return Error("bad hex");
        TLVItems items = {{tag::UserId, TLVValue::Str(w[2])},
                          {tag::Gps, TLVValue::Blob(std::string(record.begin(), record.end()))}};
        return SeqAnswer(server.SendRequest(w[1], cmd::GpsData, items), w[1]);
    }
    if (verb == "alarm" && (w.size() == 3 || w.size() == 4)) {
        // alarm USER SUBJECT [HEX]: 28 alarm bytes then a 32-byte GPS record
        std::vector<uint8_t> record(60, 0);
        // Without HEX all 60 bytes stay zero; as with gps, USER receives the request and SUBJECT
        // travels in UserId.
        if (w.size() == 4 && !ParseHex(w[3], record))
            return Error("bad hex");
        TLVItems items = {{tag::UserId, TLVValue::Str(w[2])},
                          {tag::Alarm, TLVValue::Blob(std::string(record.begin(), record.end()))}};
        return SeqAnswer(server.SendRequest(w[1], cmd::AlarmData, items), w[1]);
    }
    if (verb == "videochan" && w.size() == 3) {
        // videochan USER CHANNEL: switch the video channel of USER's call
        long long chan;
        if (!ParseNumber(w[2], chan) || chan < 0 || chan > 0xFFFF)
            return Error("bad channel");
        // Only the first call that involves USER is used, whether USER is caller or callee; the
        // other party goes into FromUser and the call's session number into CallSession.
        for (auto& [session, c] : server.Calls())
            if (c.caller == w[1] || c.callee == w[1]) {
                const std::string& other = c.caller == w[1] ? c.callee : c.caller;
                TLVItems items = {{tag::UserId, TLVValue::Str(w[1])},
                                  {tag::FromUser, TLVValue::Str(other)},
                                  {tag::CallSession, TLVValue::UI4(session)},
                                  {tag::VideoChannel, TLVValue::UI2(uint16_t(chan))}};
                return SeqAnswer(server.SendRequest(w[1], cmd::SwitchVideoChan, items), w[1]);
            }
        return Error("user " + w[1] + " is in no call");
    }
    if (verb == "clear") {
        server.ClearOverrides();
        return Ok();
    }
    if (verb == "silent" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        server.SetSilent(w[1] == "on");
        return Ok();
    }
    if (verb == "period" && w.size() == 2) {
        long long s;
        // The period must fit in 16 bits even though SetHeartbeatPeriod takes a 32-bit value.
        if (!ParseNumber(w[1], s) || s < 0 || s > 0xFFFF)
            return Error("bad period");
        server.SetHeartbeatPeriod(uint32_t(s));
        return Ok();
    }
    // status COMMAND clear|STATUS [COUNT]: "clear" passes status 0 and count 0 to ForceStatus;
    // otherwise an omitted COUNT passes -1, and an explicit COUNT must be positive.
    if (verb == "status" && (w.size() == 3 || w.size() == 4)) {
        uint16_t command;
        if (!ParseCommand(w[1], command))
            return Error("bad command " + w[1]);
        if (w[2] == "clear") {
            server.ForceStatus(command, 0, 0);
            return Ok();
        }
        long long status, count = -1;
        if (!ParseNumber(w[2], status) || status < 0 || status > 0xFFFF)
            return Error("bad status " + w[2]);
        if (w.size() == 4 && (!ParseNumber(w[3], count) || count <= 0))
            return Error("bad count " + w[3]);
        server.ForceStatus(command, uint16_t(status), int(count));
        return Ok();
    }
    // omit TAG on|off: passes TAG and true for on, false for off, to OmitRegistrationItem.
    if (verb == "omit" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
        long long t;
        if (!ParseNumber(w[1], t) || t < 0 || t > 0xFFFF)
            return Error("bad tag " + w[1]);
        server.OmitRegistrationItem(uint16_t(t), w[2] == "on");
        return Ok();
    }
    // notice USER TYPE [VALUE] [subject=NAME] [reason=N] [ITEM...]: a fourth word without '=' is
    // VALUE, which defaults to 0. Example: "notice alice 5 3 subject=bob reason=2" sends
    // ServerNotify to alice with UserId=bob, tag 5 = 3 and Reason=2 in that order, followed by any
    // extra items.
    if (verb == "notice" && w.size() >= 3) {
        long long type, value = 0;
        if (!ParseNumber(w[2], type) || type < 0 || type > 0xFFFF)
            return Error("bad notice type " + w[2]);
        size_t next = 3;
        if (w.size() > 3 && w[3].find('=') == std::string::npos) {
            if (!ParseNumber(w[3], value))
                return Error("bad value " + w[3]);
            next = 4;
        }
        std::string subject = w[1];
        std::optional<long long> reason;
        TLVItems extra;
        // Words are matched by prefix; a later subject= or reason= replaces an earlier one, and
        // any other word must be a valid item spec or the whole command fails.
        for (size_t i = next; i < w.size(); ++i) {
            if (w[i].rfind("subject=", 0) == 0) {
                subject = w[i].substr(8);
            } else if (w[i].rfind("reason=", 0) == 0) {
                long long n;
                if (!ParseNumber(w[i].substr(7), n))
                    return Error("bad reason");
                reason = n;
            } else {
                TLVGroup item;
                std::string err;
                if (!ParseItemSpec(w[i], item, err))
                    return Error(err);
                extra.push_back(item);
            }
        }
        TLVItems items = {{tag::UserId, TLVValue::Str(subject)},
                          {uint16_t(type), TLVValue::I4(int32_t(value))}};
        if (reason)
            items.push_back({tag::Reason, TLVValue::I4(int32_t(*reason))});
        items.insert(items.end(), extra.begin(), extra.end());
        // The request is addressed to w[1] even when subject= changed the UserId item.
        return SeqAnswer(server.SendRequest(w[1], cmd::ServerNotify, items), w[1]);
    }
    // send USER COMMAND [ITEM...]: COMMAND is a name or number and each further word an item spec;
    // the first bad spec aborts the command with nothing sent.
    if (verb == "send" && w.size() >= 3) {
        uint16_t command;
        if (!ParseCommand(w[2], command))
            return Error("bad command " + w[2]);
        TLVItems items;
        for (size_t i = 3; i < w.size(); ++i) {
            TLVGroup item;
            std::string err;
            if (!ParseItemSpec(w[i], item, err))
                return Error(err);
            items.push_back(item);
        }
        return SeqAnswer(server.SendRequest(w[1], command, items), w[1]);
    }
    // raw USER HEX: hands the parsed bytes to SendRaw without building any items; empty hex is
    // refused and the answer reports the byte count.
    if (verb == "raw" && w.size() == 3) {
        std::vector<uint8_t> bytes;
        if (!ParseHex(w[2], bytes) || bytes.empty())
            return Error("bad hex");
        if (!server.SendRaw(w[1], bytes))
            return Error("user " + w[1] + " is not registered");
        return Ok(TalkFormat("%zu bytes", bytes.size()));
    }
    // Echoes the whole original line, verb included.
    return Error("unknown or malformed command: " + line);
}

} // namespace vel::talkserver
