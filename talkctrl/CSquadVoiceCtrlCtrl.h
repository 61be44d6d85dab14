#pragma once
// The talk control: one automation object per embedded control, owning at
// most one talk library session. Its methods wrap the GTK_CLIENT_ functions
// and the shared talk audio (TalkAudio.h); library callbacks reach the page
// as four events.
//
// Threads. The control has a window of its own on a thread of its own (its
// window thread). Every method call, both timers (20: speaker watch, 21:
// capture watch) and every event run there, so the page sees one thread.
// Library callbacks arrive on library threads: GPS (WM_USER+900), alarm
// (+901) and notify (+902) records are queued to the window and the library
// thread waits until the event has been fired; relayed data (+903) and a
// new speaker (+904) do not wait (the messages, their numbers and who waits
// are in TalkCtrlMessages.h). The window handler frees each record.
//
// A library thread waiting on the window must not wait forever while the
// window thread is itself waiting for the library (disconnecting waits for
// the session's threads): disconnecting first releases every waiting
// callback and every response waiter, and callbacks arriving meanwhile are
// dropped.
//
// States: not connected -> connected (session) -> joined (channel) <->
// speaking (capture in group mode) -> quit -> disconnected; calls: idle ->
// calling -> in call (capture in call mode, live playback) -> hung up.

#include "platform/automation/Dispatch.h"
#include "talk/SquadVoice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CtrlWindow;

class CSquadVoiceCtrlCtrl : public vel::automation::Object
{
public:
    static const vel::automation::DispatchTable<CSquadVoiceCtrlCtrl>& Table();

    CSquadVoiceCtrlCtrl();
    ~CSquadVoiceCtrlCtrl() override;

    // Automation.
    const vel::automation::ClassInfo& Class() const override;
    int32_t Invoke(vel::automation::DispId id, const std::vector<vel::automation::Variant>& args,
                   vel::automation::Variant& result) override;
    vel::automation::ConnectionPoint& Events() override { return m_events; }

    // How long an incoming call or invitation waits for the page's answer
    // (70 s; VEL_TALKCTRL_RESPONSE_WAIT_MS or this setter shortens it).
    static void SetResponseWaitMs(uint32_t ms);
    static uint32_t ResponseWaitMs();

    // --- Methods (the page's thread) ----------------------------------------------
    void AboutBox();
    int32_t GTKConnectTalkGroupSvr(const char* lpSvrIP, int32_t lPort, const char* lpUserID,
                                   const char* lpPwd, int32_t lLine);
    int32_t GTKDisConnectTalkGroupSvr();
    int32_t GTKJoinGroup(int32_t nChannelNo);
    int32_t GTKStartSpeek();
    int32_t GTKStopSpeek();
    int32_t GTKIndivCall(const char* lpToUser, bool bVideoCall);
    int32_t GTKHangUp();
    int32_t GTKSendMsg(const char* lpToUser, const char* lpMsg, int32_t ulLen);
    int32_t GTKBroadCastMsg(int32_t nChannelNo, const char* lpMsg, int32_t ulLen);
    int32_t GTKSendPic(const char* lpToUser, const char* lpFileLocalPath, int32_t ulPathLen);
    int32_t GTKBroadCastPic(int32_t nChannelNo, const char* lpFileLocalPath, int32_t ulPathLen);
    int32_t GTKGetSendPicPos(int32_t nSession);
    int32_t GTKStopSendPic(int32_t nSession);
    int32_t GTKTalkInvite(int32_t nChannelNo, const char* lpUserID, const char* lpMsg);
    int32_t GTKPushVideo(const char* lpToUser, const char* lpRealURL, const char* lpMsg);
    int32_t GTKBreakSpeak(int32_t nChannelNo, const char* lpUserID);
    int32_t GTKStartDownloadVoice(int32_t lType, const char* lpFileName, int32_t lPos,
                                  const char* lpStoreFilePath);
    int32_t GTKStartDownloadPic(int32_t lType, const char* lpFileName, const char* lpStoreFilePath);
    int32_t GTKGetDownloadPos(int32_t nSession);
    int32_t GTKStopDownload(int32_t nSession);
    int32_t GTKNotifyResponse(uint32_t ulTransacID, const char* lpXMLResponce, int32_t ulLen);
    int32_t GTKQuitGroup();
    int32_t GTKConnectTalkGroupSvrEx(const char* lpSvrIP, int32_t lPort, const char* lpUserID,
                                     const char* lpPwd, int32_t lLine, const char* lpPUID,
                                     const char* lpRemark);
    int32_t GTKIndivCallEx(const char* lpToUser, bool bVideoCall);
    int32_t GTKTalkInviteEx(int32_t nChannelNo, const char* lpUserID, const char* lpMsg);
    int32_t GTKStartPlayVoice(int32_t lType, const char* lpFileName, int32_t lPos);
    int32_t GTKStopPlayVoice(int32_t nSession);
    int32_t GTKGetPlayPos(int32_t nSession);
    int32_t GTKSendFile(const char* lpToUser, const char* lpFileLocalPath);
    int32_t GTKBroadCastFile(int32_t nChannelNo, const char* lpFileLocalPath);
    int32_t GTKGetSendFilePos(int32_t nSession);
    int32_t GTKStopSendFile(int32_t nSession);
    int32_t GTKStartDownloadFile(int32_t lType, const char* lpFileName, const char* lpStoreFilePath);
    int32_t GTKTransData(const char* lpToUser, const char* lpData, int32_t ulLen);
    int32_t GTKTransGroupData(int32_t nChannelNo, const char* lpData, int32_t ulLen);
    int32_t GTKTalkInviteForced(int32_t nChannelNo, const char* lpUserID, const char* lpMsg);
    int32_t GTKIndivCallForced(const char* lpToUser, bool bVideoCall);
    int32_t GTKBreakUpIndivCall(uint32_t nSession);

    // --- State (any thread) ----------------------------------------------------------
    void* Session() const { return m_session.load(); }
    int Channel() const { return m_channel.load(); }
    // The microphone delivered a block (the capture watch).
    void NoteCapture();
    uint64_t WindowHandle() const;

    // Playback position from the download's progress, the bytes received and
    // the player's free blocks (exposed for tests).
    static int32_t PlayPosition(int32_t progress, uint64_t received, int freeBlocks,
                                int32_t* played = nullptr, int32_t* total = nullptr);

private:
    friend class CtrlWindow;
    struct Record;
    struct Waiter;
    struct Download
    {
        std::string storePath; // as the page gave it (a Windows path)
        uint64_t written = 0;
        int voice = 0;
    };

    // Window thread.
    void OnRecord(uint32_t message);
    void OnTimer(uintptr_t id);
    void FireNotify(int32_t id, const std::string& xml);
    void Disconnect();
    int32_t Connect(const char* ip, int32_t port, const char* user, const std::string& password, int32_t line,
                    const char* puid, const char* remark);
    void EndCallAudio();
    void LeaveChannelWatches();
    int32_t Failed(const char* function, int32_t rc = -1);
    int32_t StartDownload(bool voice, int32_t type, const char* file, int32_t pos, const char* store,
                          const char* logName);
    int32_t SendFileTo(const char* user, const char* path, const char* logName);
    int32_t SendFileToChannel(int32_t channel, const char* path, const char* logName);
    int32_t SentFilePos(int32_t session, const char* logName);
    bool InCall();

    // Library threads.
    // Queues the record and posts R (TalkCtrlMessages.h) to the window,
    // waiting for the event to be fired when R says the sender waits.
    template <class R> bool Deliver(std::unique_ptr<Record> record);
    uint16_t OnNotify(int32_t id, std::string xml);
    void OnGroupVoice(uint16_t channel, const char* speaker, const uint8_t* payload, int32_t length);
    void OnDownload(int32_t id, const uint8_t* data, int32_t length);
    static uint16_t GTK_CALL NotifyThunk(void* h, int32_t id, const char* xml, int32_t len, void* user);
    static void GTK_CALL GroupVoiceThunk(void* h, uint16_t channel, const char* speaker,
                                         const uint8_t* payload, int32_t length, uint16_t kind, void* user);
    static void GTK_CALL IndivVoiceThunk(void* h, const char* peer, const uint8_t* payload, int32_t length,
                                         uint16_t kind, void* user);
    static void GTK_CALL DataThunk(void* h, uint16_t channel, const char* sender, const uint8_t* data,
                                   int32_t length, void* user);
    static void GTK_CALL GpsThunk(void* h, const char* user, const uint8_t* gps, void* self);
    static void GTK_CALL AlarmThunk(void* h, const char* user, const uint8_t* gps, const uint8_t* alarm,
                                    void* self);
    static void GTK_CALL DownloadThunk(int32_t id, const uint8_t* data, int32_t length, void* user);

    vel::automation::ConnectionPoint m_events;
    std::atomic<void*> m_session{nullptr};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_channel{-1};

    std::mutex m_downloadsLock;
    std::map<int32_t, Download> m_downloads;

    std::mutex m_responsesLock;
    std::map<uint32_t, std::shared_ptr<Waiter>> m_responses;

    // Speaker watch (timer 20) and capture watch (timer 21), on the window
    // clock (the window system's, which tests step).
    std::mutex m_watchLock;
    bool m_timer20 = false;
    std::string m_speaker;
    std::atomic<uint64_t> m_lastVoiceTime{0};
    bool m_timer21 = false;
    std::atomic<uint64_t> m_lastCaptureTime{0};

    // Records on their way to the window, and the waits for them.
    std::mutex m_inboxLock;
    std::condition_variable m_inboxDone;
    std::deque<std::unique_ptr<Record>> m_inbox;
    uint64_t m_delivered = 0; // number of the last record fired
    bool m_detaching = false; // callbacks are dropped, waits released

    std::unique_ptr<CtrlWindow> m_window;
    std::thread m_thread;
};
