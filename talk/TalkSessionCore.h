#pragma once
// The protocol decisions of a talk session, with neither sockets nor threads
// and time passed in. CGTKClient owns the threads, the locks and the UDP
// endpoint and only drives this core: every datagram received goes through
// OnDatagram, every timer tick through HeartbeatDue / OnHeartbeatReply and
// OnTick, every host operation through a request builder and the matching
// reply handler. What the session then has to do comes back as a
// SessionOutput, which the driver carries out in its order with no lock
// held: the host's voice and data callbacks, the notifications, the
// datagrams to send. A server request whose answer is the host's to give (an
// incoming call or invitation) comes back as a question; the driver asks
// the notify callback and hands the answer to Decide.
//
// The core is not thread-safe: the driver calls it under one lock.
//
// Session:  started (unregistered) --OnRegisterReply 200--> registered
//           --heartbeat answered != 200, or no good heartbeat for more than
//             six periods--> unregistered (command 0 raised; heartbeats stop)
//           --Reset--> started
//
// Individual call phases (TalkCall):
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
#include "talk/TLVGroup.h"
#include "talk/TalkMessage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// --- the session core ---------------------------------------------------------------

// A datagram to send; `failLog` is written when it cannot be sent.
struct SessionDatagram
{
    std::string ip;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
    const char* failLog = "";
};

// A text for the host's notify callback.
struct SessionNotification
{
    int32_t id = 0;
    std::string xml;

    bool operator==(const SessionNotification&) const = default;
};

// A call of one of the host's voice or data callbacks. Voice payloads point
// into the datagram given to OnDatagram (valid while the driver still holds
// it); data, GPS and alarm records are copied.
struct SessionDelivery
{
    enum class Kind
    {
        GroupVoice, // groupVoice(handle, channel, from, payload, clientKind, user)
        IndivVoice, // indivVoice(handle, from, payload, clientKind, user)
        Data,       // data(handle, channel, from, record, user)
        Gps,        // gps(handle, from, record, user)
        Alarm,      // alarm(handle, from, record + 28 (its GPS part), record, user)
    };
    Kind kind = Kind::Data;
    GTK_GROUP_VOICE_CALLBACK groupVoice = nullptr;
    GTK_INDIV_VOICE_CALLBACK indivVoice = nullptr;
    GTK_DATA_CALLBACK data = nullptr;
    GTK_GPS_CALLBACK gps = nullptr;
    GTK_ALARM_CALLBACK alarm = nullptr;
    void* user = nullptr;
    std::string from; // speaker, peer, sender or reporting user
    uint16_t channel = 0;
    uint16_t clientKind = 0;
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
    std::string record;
};

// A server request the host decides on: the notify callback gets `id` and
// `xml`, its return value goes to Decide together with this question.
struct SessionQuestion
{
    enum class Kind
    {
        Call,   // an incoming individual call (49)
        Invite, // a talk invitation (69)
    };
    Kind kind = Kind::Call;
    int32_t id = 0;
    std::string xml;
    MsgHeader request;
    std::string ip;
    uint16_t port = 0;
    std::string caller;       // Call: who calls
    uint32_t callSession = 0; // Call: the call's session number
};

struct SessionOutput
{
    std::vector<SessionDelivery> deliveries;
    std::vector<SessionNotification> notifications;
    std::vector<SessionDatagram> sends;
    std::optional<SessionQuestion> question;

    bool Empty() const { return deliveries.empty() && notifications.empty() && sends.empty() && !question; }
};

// A request the driver sends to the server and waits for: `waits` one-second
// waits for the reply with `sequence`.
struct SessionRequest
{
    uint32_t sequence = 0;
    uint16_t command = 0;
    std::vector<uint8_t> bytes;
    std::string ip;
    uint16_t port = 0;
    int waits = 0;
};

// What the transport made of a request: its result (0 with the reply, -1 no
// reply, -2 woken without a reply) and the reply's bytes.
struct SessionReply
{
    int transport = -1;
    std::vector<uint8_t> bytes;
};

class TalkSessionCore
{
public:
    static constexpr uint16_t kDefaultFilePort = 8500;
    static constexpr uint32_t kDefaultHeartbeatPeriod = 10;
    static constexpr int kRegisterWaits = 4;
    static constexpr int kHeartbeatWaits = 4;
    static constexpr int kShortWaits = 4;
    static constexpr int kMediumWaits = 8;
    static constexpr int kLongWaits = 20;
    static constexpr int kAnswerWaits = 70;
    static constexpr int kNoticeTypeCallDataTimeout = 523;
    static constexpr int kResultRejected = 253;
    static constexpr int kResultBusy = 254;
    static constexpr int kResultNoResponse = 252;
    static constexpr int kResultOther = 255;
    static constexpr int32_t kNotifyCallResult = 32817;
    static constexpr int32_t kNotifyInviteResult = 32837;

    TalkSessionCore();
    // With a chosen first sequence number (tests).
    explicit TalkSessionCore(int32_t firstSequence);

    // --- what arrives -------------------------------------------------------------

    // One received datagram from ip:port at `now` (seconds).
    SessionOutput OnDatagram(const uint8_t* data, size_t length, const char* ip, uint16_t port,
                             int64_t nowSeconds);
    // The host's answer to a question (`asked`: a notify callback was there
    // to ask; without one the call or invitation is refused).
    SessionOutput Decide(const SessionQuestion& question, bool asked, uint16_t answer, int64_t nowSeconds);

    // --- the timer, once a second -------------------------------------------------

    // The heartbeat this tick sends, if any (registered, its tick due).
    std::optional<SessionRequest> HeartbeatDue();
    SessionOutput OnHeartbeatReply(const SessionReply& reply, int64_t nowSeconds);
    // The keep-alive and call-data checks of this tick; then the next tick.
    SessionOutput OnTick(int64_t nowSeconds);
    uint32_t Tick() const { return m_tick; }
    // A timer that starts counts its ticks from 0 again.
    void RestartTicks() { m_tick = 0; }

    // --- registration ---------------------------------------------------------------

    // Keeps the parameters and builds the registration (command 1).
    uint32_t RegisterRequest(const GTK_CONNECT_PARAM& params, SessionRequest& request);
    // 0 (registered from `now`) or the result code.
    uint32_t OnRegisterReply(const SessionReply& reply, int64_t nowSeconds);
    // The unregister message when registered (nothing is awaited).
    std::optional<SessionDatagram> UnregisterDatagram();
    // Forgets parameters, group and call: started and unregistered again
    // (the tick counter starts over).
    void Reset();

    // --- the host's operations ------------------------------------------------------
    // Builders return 0 with the request, or the result code (nothing to send).

    uint32_t JoinGroupRequest(uint16_t channel, SessionRequest& request);
    uint32_t OnJoinGroupReply(uint16_t channel, GTK_GROUP_VOICE_CALLBACK callback, void* user,
                              const SessionReply& reply);
    uint32_t QuitGroupRequest(SessionRequest& request);
    uint32_t OnQuitGroupReply(const SessionReply& reply);
    uint32_t ReleaseFloorRequest(SessionRequest& request);
    uint32_t BreakSpeakRequest(uint16_t channel, const std::string& user, SessionRequest& request);
    uint32_t TalkInviteRequest(uint16_t channel, const std::string& invitee, const std::string& ansiText,
                               SessionRequest& request);
    // The asynchronous form: the call id is the request's sequence.
    uint32_t TalkInviteExRequest(uint16_t channel, const std::string& invitee, const std::string& ansiText,
                                 bool forced, SessionRequest& request);
    // The result notification (32837) of an asynchronous invitation.
    SessionOutput OnTalkInviteExReply(const SessionRequest& request, const std::string& invitee,
                                      const SessionReply& reply);
    // Both forms of the individual call: the call waits for the request from
    // here on (refused while a call exists).
    uint32_t IndivCallRequest(const std::string& callee, uint8_t video, std::optional<bool> forced,
                              SessionRequest& request);
    // The synchronous form's result; the call stands or is back to idle.
    uint32_t OnIndivCallReply(const SessionRequest& request, const std::string& callee,
                              GTK_INDIV_VOICE_CALLBACK callback, void* user, const SessionReply& reply,
                              int64_t nowSeconds);
    // The asynchronous form's result notification (32817); nothing when the
    // call was hung up meanwhile.
    SessionOutput OnIndivCallExReply(const SessionRequest& request, const std::string& callee,
                                     GTK_INDIV_VOICE_CALLBACK callback, void* user, const SessionReply& reply,
                                     int64_t nowSeconds);
    // The call that was still ringing gives up its request (the start of an
    // asynchronous call could not be carried out).
    void AbandonCall(uint32_t sequence) { m_call.Abandon(sequence); }
    // Ends the call at once; `ringing` gets the sequence of a request still
    // waiting for the callee (0 when none), whose wait the driver ends.
    uint32_t HangUpRequest(SessionRequest& request, uint32_t& ringing);
    uint32_t BreakUpIndivCallRequest(uint32_t session, SessionRequest& request);
    uint32_t PushVideoRequest(const std::string& user, const std::string& url, const std::string& ansiText,
                              SessionRequest& request);
    uint32_t IndivInfoRequest(const std::string& user, const std::string& ansiText, SessionRequest& request);
    uint32_t GroupInfoRequest(uint16_t channel, const std::string& ansiText, SessionRequest& request);
    uint32_t TransDataRequest(const std::string& user, const uint8_t* bytes, size_t length,
                              SessionRequest& request);
    uint32_t TransGroupDataRequest(uint16_t channel, const uint8_t* bytes, size_t length,
                                   SessionRequest& request);
    // The result of a request answered by its status alone: 0 on 200,
    // 0xE0000000 + status, 0xE009000A without a reply (logging `noReplyLog`
    // when given), 0xE0090006 for a reply that cannot be read.
    static uint32_t StatusResult(const SessionReply& reply, const char* noReplyLog = nullptr);

    uint32_t GroupVoiceDatagram(uint16_t channel, const uint8_t* bytes, size_t length, SessionDatagram& out);
    uint32_t IndivVoiceDatagram(const std::string& dest, const uint8_t* bytes, size_t length,
                                SessionDatagram& out);

    // --- callbacks and snapshots ----------------------------------------------------

    void SetIndivCallCallback(GTK_INDIV_VOICE_CALLBACK callback, void* user);
    void SetTransDataCallback(GTK_DATA_CALLBACK callback, void* user);
    void SetGpsCallback(GTK_GPS_CALLBACK callback, void* user);
    void SetAlarmCallback(GTK_ALARM_CALLBACK callback, void* user);

    bool IsRegistered() const { return m_registered; }
    uint32_t HeartbeatPeriod() const { return m_heartbeatPeriod; }
    uint16_t FilePort() const { return m_filePort; }
    const std::string& FileServer() const { return m_fileServer; }
    std::string UserId() const;
    int64_t LastAlive() const { return m_lastAlive; }
    int32_t Channel() const { return m_group.channel; }
    uint16_t GroupToken() const { return m_group.token; }
    const TalkCall& Call() const { return m_call; }
    // The heartbeat waiting for its reply now (0 when none), so a stop can
    // end its wait.
    uint32_t PendingHeartbeat() const { return m_heartbeatSeq; }

private:
    struct GroupState
    {
        int32_t channel = -1;
        GTK_GROUP_VOICE_CALLBACK voiceCallback = nullptr;
        void* voiceUser = nullptr;
        uint16_t token = 0;
    };

    uint32_t Build(uint16_t command, const TLVItems& items, int waits, SessionRequest& request);
    uint32_t BuildWithSequence(uint32_t sequence, uint16_t command, const TLVItems& items, int waits,
                               SessionRequest& request);
    // Registered, then Build.
    uint32_t BuildRegistered(uint16_t command, const TLVItems& items, int waits, SessionRequest& request);
    void ServerAddress(std::string& ip, uint16_t& port) const;
    void Lose(SessionOutput& out, const std::string& xml);
    void Answer(SessionOutput& out, const MsgHeader& request, uint16_t statusIndex, const char* ip,
                uint16_t port, const char* failLog);

    void OnGroupVoice(SessionOutput& out, const uint8_t* data, size_t length, const char* ip, uint16_t port);
    void OnIndivVoice(SessionOutput& out, const uint8_t* data, size_t length, const char* ip, uint16_t port,
                      int64_t now);
    void OnServerNotify(SessionOutput& out, const MsgHeader& h, const uint8_t* body, const char* ip,
                        uint16_t port);
    void OnIndivCall(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                     uint16_t port);
    void OnCallInvite(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                      uint16_t port);
    void OnMessage(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                   uint16_t port);
    void OnPushVideo(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                     uint16_t port);
    void OnSwitchVideoChan(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok,
                           const char* ip, uint16_t port);
    void OnTransData(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                     uint16_t port);
    void OnGpsData(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                   uint16_t port);
    void OnAlarmData(SessionOutput& out, const MsgHeader& h, const TLVItems& items, bool ok, const char* ip,
                     uint16_t port);

    SequenceCounter m_sequence;
    bool m_registered = false;
    GTK_CONNECT_PARAM m_params{};
    std::string m_fileServer;
    uint16_t m_filePort = kDefaultFilePort;
    uint32_t m_heartbeatPeriod = kDefaultHeartbeatPeriod;
    int64_t m_lastAlive = 0;
    uint32_t m_tick = 0;
    uint32_t m_heartbeatSeq = 0;
    GroupState m_group;
    TalkCall m_call;
    GTK_DATA_CALLBACK m_dataCallback = nullptr;
    void* m_dataUser = nullptr;
    GTK_GPS_CALLBACK m_gpsCallback = nullptr;
    void* m_gpsUser = nullptr;
    GTK_ALARM_CALLBACK m_alarmCallback = nullptr;
    void* m_alarmUser = nullptr;
};

} // namespace vel
