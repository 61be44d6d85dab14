#pragma once
// One talk session: a registered presence of a user on the talk server.
//
//   created --Start--> started (UDP running, unregistered)
//           --Register--> registered (timer thread: heartbeats, checks)
//           --heartbeat answered != 200, or no good heartbeat for more than
//             6 periods--> unregistered (host told with command 0; the timer
//             keeps running, heartbeats stop; no automatic re-registration)
//           --Stop--> stopped (unregister sent if registered, timer joined)
//
// Threads: the host's thread registers and runs operations; the timer thread
// sends heartbeats and runs the checks once a second; the UDP handler
// threads run the dispatcher. Notify callbacks therefore arrive on handler
// or timer threads, possibly concurrently.
//
// Every protocol decision is the session core's (TalkSessionCore.h): this
// class feeds it what arrives (datagrams, timer ticks, the host's calls and
// the replies their requests got) and carries out what it returns: host
// callbacks, notifications and datagrams, in that order, with no lock held.
//
// Locks: m_stateLock guards the core (every call into it); m_notifyLock
// guards the notify callback pair (copied out, then called with no lock
// held); m_timerLock the timer's quit flag; m_waitLock the waiting threads.
// None is held while another is taken, except m_timerLock alone.

#include "talk/CUDPClient.h"
#include "talk/SquadVoice.h"
#include "talk/TLVGroup.h"
#include "talk/TalkMessage.h"
#include "talk/TalkSessionCore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace vel {

class CGTKClient
{
public:
    static constexpr uint16_t kDefaultFilePort = TalkSessionCore::kDefaultFilePort;
    static constexpr uint32_t kDefaultHeartbeatPeriod = TalkSessionCore::kDefaultHeartbeatPeriod;
    static constexpr int kRegisterWaits = TalkSessionCore::kRegisterWaits;
    static constexpr int kHeartbeatWaits = TalkSessionCore::kHeartbeatWaits;
    static constexpr int kKeepAlivePeriods = vel::kKeepAlivePeriods;
    static constexpr int64_t kCallDataTimeout = kCallDataTimeoutSeconds;
    static constexpr int kNoticeTypeCallDataTimeout = TalkSessionCore::kNoticeTypeCallDataTimeout;

    CGTKClient();
    ~CGTKClient();
    CGTKClient(const CGTKClient&) = delete;
    CGTKClient& operator=(const CGTKClient&) = delete;

    // Starts the UDP endpoint on an ephemeral port: 0, 0xE0090003, 0xE0090007.
    uint32_t Start();
    // Registers (command 1, 4 waits). 0 or a result code.
    uint32_t Register(const GTK_CONNECT_PARAM& params);
    // Clears the notify callback, unregisters when registered, ends the timer
    // thread and forgets the parameters. The caller stops Udp() afterwards.
    void Stop();
    void TimerStart();

    void SetNotifyCallback(GTK_NOTIFY_CALLBACK callback, void* user);

    // The host's handle of this session: an id never given to another
    // session of the process, so a stale handle cannot name a later session
    // that happens to live at the same address.
    void* Handle() const { return reinterpret_cast<void*>(m_handle); }
    bool IsRegistered() const;
    // True on this session's timer or UDP handler threads.
    bool IsOwnThread() const;
    CUDPClient& Udp() { return m_udp; }

    uint32_t HeartbeatPeriod() const;
    uint16_t FilePort() const;
    std::string FileServer() const;
    std::string UserId() const;

    // The message handler installed in the UDP endpoint.
    void Dispatch(const uint8_t* data, size_t length, const char* ip, uint16_t port);

    // --- group and individual talk (each 0 or a result code) ---
    static constexpr int kShortWaits = TalkSessionCore::kShortWaits;
    static constexpr int kMediumWaits = TalkSessionCore::kMediumWaits;
    static constexpr int kLongWaits = TalkSessionCore::kLongWaits;
    static constexpr int kAnswerWaits = TalkSessionCore::kAnswerWaits;
    static constexpr int kResultRejected = TalkSessionCore::kResultRejected;
    static constexpr int kResultBusy = TalkSessionCore::kResultBusy;
    static constexpr int kResultNoResponse = TalkSessionCore::kResultNoResponse;
    static constexpr int kResultOther = TalkSessionCore::kResultOther;
    static constexpr int32_t kNotifyCallResult = TalkSessionCore::kNotifyCallResult;
    static constexpr int32_t kNotifyInviteResult = TalkSessionCore::kNotifyInviteResult;

    uint32_t JoinGroup(uint16_t channel, GTK_GROUP_VOICE_CALLBACK callback, void* user);
    uint32_t QuitGroup();
    uint32_t ReleaseFloor();
    uint32_t SendGroupVoice(uint16_t channel, const uint8_t* bytes, size_t length);
    uint32_t BreakSpeak(uint16_t channel, const std::string& user);
    uint32_t TalkInvite(uint16_t channel, const std::string& invitee, const std::string& ansiText);
    // Asynchronous forms: the call id (the request's sequence) in `callId`;
    // the result arrives later as notify 32837 / 32817.
    uint32_t TalkInviteEx(uint16_t channel, const std::string& invitee, const std::string& ansiText,
                          bool forced, uint32_t& callId);
    uint32_t IndivCall(const std::string& callee, uint8_t video, GTK_INDIV_VOICE_CALLBACK callback,
                       void* user);
    uint32_t IndivCallEx(const std::string& callee, uint8_t video, GTK_INDIV_VOICE_CALLBACK callback,
                         void* user, bool forced, uint32_t& callId);
    uint32_t HangUp();
    uint32_t BreakUpIndivCall(uint32_t session);
    uint32_t SendIndivVoice(const std::string& dest, const uint8_t* bytes, size_t length);
    uint32_t PushVideo(const std::string& user, const std::string& url, const std::string& ansiText);
    uint32_t IndivInfo(const std::string& user, const std::string& ansiText);
    uint32_t GroupInfo(uint16_t channel, const std::string& ansiText);
    uint32_t TransData(const std::string& user, const uint8_t* bytes, size_t length);
    uint32_t TransGroupData(uint16_t channel, const uint8_t* bytes, size_t length);

    void SetIndivCallCallback(GTK_INDIV_VOICE_CALLBACK callback, void* user);
    void SetTransDataCallback(GTK_DATA_CALLBACK callback, void* user);
    void SetGpsCallback(GTK_GPS_CALLBACK callback, void* user);
    void SetAlarmCallback(GTK_ALARM_CALLBACK callback, void* user);

    // Snapshots for hosts and tests.
    int32_t Channel() const;
    CallPhase Phase() const;
    int CallStateValue() const { return int(Phase()); }
    uint32_t CallSession() const;
    std::string PeerUser() const;

private:
    // Sends the request and waits for its reply (no lock held).
    SessionReply Exchange(const SessionRequest& request);
    // A request built by `build` under the state lock, then sent; the reply
    // goes to `finish` under the lock again. Returns build's or finish's code.
    template <class Build, class Finish> uint32_t Transact(Build build, Finish finish);
    // A request whose result is its reply's status.
    template <class Build> uint32_t SimpleRequest(Build build, const char* noReplyLog);
    // Carries out what the core returned, with no lock held.
    void Carry(SessionOutput out);
    void SendDatagram(const SessionDatagram& d);
    uint16_t NotifyDecision(int32_t id, const std::string& xml, bool& had);
    void TimerThread();
    uint32_t StartWaitingThread(uint32_t seq, std::function<void()> body);
    void AsyncCallThread(SessionRequest request, std::string callee, GTK_INDIV_VOICE_CALLBACK callback,
                         void* user);
    void AsyncInviteThread(SessionRequest request, std::string invitee);
    void JoinWaitingThreads();
    bool Stopping();

    const uintptr_t m_handle;
    CUDPClient m_udp;

    mutable std::mutex m_stateLock;
    TalkSessionCore m_core;

    // Waiting threads of asynchronous calls and invitations, and the
    // sequences they wait for (woken at Stop).
    std::mutex m_waitLock;
    struct WaitThread
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        uint32_t seq;
    };
    std::vector<WaitThread> m_waitThreads;
    bool m_stopping = false;

    std::mutex m_notifyLock;
    GTK_NOTIFY_CALLBACK m_notifyCallback = nullptr;
    void* m_notifyUser = nullptr;

    std::mutex m_timerLock;
    std::condition_variable m_timerCond;
    bool m_timerQuit = false;
    std::thread m_timerThread;
};

// Seconds of the process clock (the session's "now"; a manual clock in tests).
int64_t TalkNowSeconds();

} // namespace vel
