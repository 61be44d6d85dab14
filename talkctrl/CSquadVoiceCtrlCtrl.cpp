// The talk control: its window, the method table, life, the helpers its
// methods share, and connecting and disconnecting. Group talk, calls and
// messages are in CSquadVoiceCtrlTalk.cpp, files and voice files in
// CSquadVoiceCtrlFiles.cpp, the library callbacks in
// CSquadVoiceCtrlCallbacks.cpp.

#include "CSquadVoiceCtrlInternal.h"

#include "CtrlLog.h"
#include "platform/gui/Clock.h"
#include "platform/gui/MessageLoop.h"
#include "talk/markup/XmlMarkup.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

using vel::XmlMarkup;

namespace {

// Process-wide answer wait shared by every control; zero means unset, so ResponseWaitMs falls back
// to the environment variable and then to 70000.
std::atomic<uint32_t> g_responseWaitMs{0};

// Gives the lowercase hex of the MD5 digest of text, two characters per digest byte (32 for MD5),
// or an empty string if the digest fails; GTKConnectTalkGroupSvr sends this in place of the plain
// password.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr))
        return {};
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char two[3];
        snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Copies at most size bytes and leaves dst untouched for a null src, so shorter text ends at a
// zero only because the caller zeroed dst first, as Connect does with p{}.
void CopyText(char* dst, size_t size, const char* src)
{
    // Fields need no terminator when the text fills them.
    if (src)
        memcpy(dst, src, std::min(size, strlen(src)));
}

} // namespace

namespace talkctrl {

// True for both a null pointer and an empty string, so callers treat the two alike.
bool Missing(const char* text)
{
    return !text || !*text;
}

// The text of PARAM/<name> (or of <name> under the root) of a notify or an answer.
std::string ParamOf(const std::string& xml, const char* name)
{
    XmlMarkup m;
    m.LoadText(xml);
    m.ResetPos();
    // A document without a root element yields an empty string.
    if (!m.FindNext())
        return {};
    if (m.FindChild("PARAM")) {
        m.Descend();
        if (m.FindChild(name))
            return m.ChildData();
        // Back at the root, the second lookup restarts from its first child, so a root-level
        // element with the same name is still found when PARAM lacks it.
        m.Ascend();
    }
    m.ResetChildPos();
    return m.FindChild(name) ? m.ChildData() : std::string();
}

int32_t IntParam(const std::string& xml, const char* name, int32_t fallback)
{
    // A missing or empty element gives the fallback; other text goes through strtol, so "12abc"
    // gives 12 and non-numeric text gives 0, not the fallback.
    std::string s = ParamOf(xml, name);
    if (s.empty())
        return fallback;
    return int32_t(strtol(s.c_str(), nullptr, 10));
}

} // namespace talkctrl

// ---- Table -------------------------------------------------------------------------

const DispatchTable<CSquadVoiceCtrlCtrl>& CSquadVoiceCtrlCtrl::Table()
{
    using C = CSquadVoiceCtrlCtrl;
    using T = DispatchTable<C>;
    // Built once on first use and shared by every control; methods map to dispatch ids 1 to 38
    // plus -552 for AboutBox, and the four events carry the listed parameter types in order.
    static const T table = [] {
        ClassInfo cls;
        cls.name = "SquadVoiceCtrl Control";
        cls.clsid = "{6A3F2C71-5E1D-4B8A-9C42-7D15E0B3A901}";
        cls.progId = "SQUADVOICECTRL.SquadVoiceCtrlCtrl.1";
        cls.typeLib = "SquadVoiceCtrlLib";
        cls.dispInterface = "_DSquadVoiceCtrl";
        cls.eventInterface = "_DSquadVoiceCtrlEvents";
        cls.safety = kSafeForScripting | kSafeForInitializing;
        using P = ParamType;
        return T(cls,
                 {
                     T::Method(-552, "AboutBox", &C::AboutBox),
                     T::Method(1, "GTKConnectTalkGroupSvr", &C::GTKConnectTalkGroupSvr),
                     T::Method(2, "GTKDisConnectTalkGroupSvr", &C::GTKDisConnectTalkGroupSvr),
                     T::Method(3, "GTKJoinGroup", &C::GTKJoinGroup),
                     T::Method(4, "GTKStartSpeek", &C::GTKStartSpeek),
                     T::Method(5, "GTKStopSpeek", &C::GTKStopSpeek),
                     T::Method(6, "GTKIndivCall", &C::GTKIndivCall),
                     T::Method(7, "GTKHangUp", &C::GTKHangUp),
                     T::Method(8, "GTKSendMsg", &C::GTKSendMsg),
                     T::Method(9, "GTKBroadCastMsg", &C::GTKBroadCastMsg),
                     T::Method(10, "GTKSendPic", &C::GTKSendPic),
                     T::Method(11, "GTKBroadCastPic", &C::GTKBroadCastPic),
                     T::Method(12, "GTKGetSendPicPos", &C::GTKGetSendPicPos),
                     T::Method(13, "GTKStopSendPic", &C::GTKStopSendPic),
                     T::Method(14, "GTKTalkInvite", &C::GTKTalkInvite),
                     T::Method(15, "GTKPushVideo", &C::GTKPushVideo),
                     T::Method(16, "GTKBreakSpeak", &C::GTKBreakSpeak),
                     T::Method(17, "GTKStartDownloadVoice", &C::GTKStartDownloadVoice),
                     T::Method(18, "GTKStartDownloadPic", &C::GTKStartDownloadPic),
                     T::Method(19, "GTKGetDownloadPos", &C::GTKGetDownloadPos),
                     T::Method(20, "GTKStopDownload", &C::GTKStopDownload),
                     T::Method(21, "GTKNotifyResponse", &C::GTKNotifyResponse),
                     T::Method(22, "GTKQuitGroup", &C::GTKQuitGroup),
                     T::Method(23, "GTKConnectTalkGroupSvrEx", &C::GTKConnectTalkGroupSvrEx),
                     T::Method(24, "GTKIndivCallEx", &C::GTKIndivCallEx),
                     T::Method(25, "GTKTalkInviteEx", &C::GTKTalkInviteEx),
                     T::Method(26, "GTKStartPlayVoice", &C::GTKStartPlayVoice),
                     T::Method(27, "GTKStopPlayVoice", &C::GTKStopPlayVoice),
                     T::Method(28, "GTKGetPlayPos", &C::GTKGetPlayPos),
                     T::Method(29, "GTKSendFile", &C::GTKSendFile),
                     T::Method(30, "GTKBroadCastFile", &C::GTKBroadCastFile),
                     T::Method(31, "GTKGetSendFilePos", &C::GTKGetSendFilePos),
                     T::Method(32, "GTKStopSendFile", &C::GTKStopSendFile),
                     T::Method(33, "GTKStartDownloadFile", &C::GTKStartDownloadFile),
                     T::Method(34, "GTKTransData", &C::GTKTransData),
                     T::Method(35, "GTKTransGroupData", &C::GTKTransGroupData),
                     T::Method(36, "GTKTalkInviteForced", &C::GTKTalkInviteForced),
                     T::Method(37, "GTKIndivCallForced", &C::GTKIndivCallForced),
                     T::Method(38, "GTKBreakUpIndivCall", &C::GTKBreakUpIndivCall),
                 },
                 {
                     T::Event(1, "FireGTKNotifyMsg", {P::Int, P::Str8, P::UInt, P::UInt}),
                     T::Event(2, "FireGTKGPSCome", {P::Str8, P::Str8, P::UInt}),
                     T::Event(3, "FireGTKAlarmCome", {P::Str8, P::Str8, P::UInt, P::Str8, P::UInt}),
                     T::Event(4, "FireGTKTransData", {P::Int, P::Str8, P::Str8, P::UInt}),
                 });
    }();
    return table;
}

// ---- Life ----------------------------------------------------------------------------

CSquadVoiceCtrlCtrl::CSquadVoiceCtrlCtrl() : m_events(Table().Class())
{
    // The window object exists before the thread starts because the thread creates the native
    // window and then runs the message loop that every method, timer and event uses.
    m_window = std::make_unique<CtrlWindow>(*this);
    std::promise<void> ready;
    // ready is captured by reference; this is only valid because the constructor waits on it below
    // before returning.
    m_thread = std::thread([this, &ready] {
        m_window->Create(nullptr, vel::gui::Rect{0, 0, 1, 1}, vel::gui::kWsPopup);
        ready.set_value();
        vel::gui::RunMessageLoop();
    });
    // Blocks until the native window exists, so Handle() is valid for Invoke and the destructor as
    // soon as construction ends.
    ready.get_future().wait();
}

CSquadVoiceCtrlCtrl::~CSquadVoiceCtrlCtrl()
{
    // Disconnect, window destruction and the quit message all run on the window thread; the quit
    // ends RunMessageLoop so the join below returns.
    vel::gui::InvokeOnWindowThread(m_window->Handle(), [this] {
        Disconnect();
        m_window->Destroy();
        vel::gui::PostQuitMessage(0);
    });
    m_thread.join();
}

uint64_t CSquadVoiceCtrlCtrl::WindowHandle() const
{
    return uint64_t(m_window->Handle());
}

const ClassInfo& CSquadVoiceCtrlCtrl::Class() const
{
    return Table().Class();
}

// Every automation call is carried to the window thread and waited for; if it cannot run there,
// kErrException is returned and result is left unchanged.
int32_t CSquadVoiceCtrlCtrl::Invoke(DispId id, const std::vector<Variant>& args, Variant& result)
{
    int32_t rc = kErrException;
    Variant out;
    bool ran = vel::gui::InvokeOnWindowThread(m_window->Handle(),
                                              [&] { rc = Table().Invoke(*this, id, args, out); });
    if (!ran)
        return kErrException;
    result = std::move(out);
    return rc;
}

void CSquadVoiceCtrlCtrl::SetResponseWaitMs(uint32_t ms)
{
    g_responseWaitMs = ms;
}

// The setter wins over the environment, which wins over 70000 ms; an unset, non-numeric, zero or
// negative variable gives 70000, and values above 32 bits are truncated.
uint32_t CSquadVoiceCtrlCtrl::ResponseWaitMs()
{
    if (uint32_t ms = g_responseWaitMs.load())
        return ms;
    if (const char* env = getenv("VEL_TALKCTRL_RESPONSE_WAIT_MS")) {
        long v = strtol(env, nullptr, 10);
        if (v > 0)
            return uint32_t(v);
    }
    return 70000;
}

void CSquadVoiceCtrlCtrl::NoteCapture()
{
    // Time of the last microphone block, read by the capture watch (timer 21) on the window clock.
    m_lastCaptureTime = vel::gui::ClockNow();
}

// ---- Helpers --------------------------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::Failed(const char* function, int32_t rc)
{
    // Logs the library's last error code; a negative rc is passed through, anything else becomes
    // -1, e.g. rc 0 gives -1 and rc -7 gives -7.
    CtrlLog("[DOROzoz]Error:%s failed! ErrorCode：0x%x\r\n", function, GTK_CLIENT_GetLastError());
    return rc < 0 ? rc : -1;
}

bool CSquadVoiceCtrlCtrl::InCall()
{
    // True only when the shared audio is open in individual-call mode and owned by this control's
    // session; a call held by another control does not count.
    talkaudio::Snapshot s = talkaudio::State();
    return s.speekOpen && s.tkType == kTalkIndiv && s.owner == Session();
}

void CSquadVoiceCtrlCtrl::EndCallAudio()
{
    // Capture is stopped only for this control's own call, while the peer is cleared and unused
    // live playback stopped in every case.
    if (InCall() && !talkaudio::StopCapture())
        CtrlLog("[DOROzoz]Error: VEL_AUDIO_StopAudioIn is lost!\r\n");
    talkaudio::SetCallPeer("");
    talkaudio::StopLivePlayIfUnused();
}

// The control is in no channel any more: the speaker watch stops, neither
// watch stays armed and no speaker is remembered.
void CSquadVoiceCtrlCtrl::LeaveChannelWatches()
{
    // Must run on the window thread, since the timer belongs to the window; the flags and speaker
    // are cleared under m_watchLock because library threads touch them too.
    vel::gui::KillWindowTimer(m_window->Handle(), kTimerSpeaker);
    {
        std::lock_guard lock(m_watchLock);
        m_timer20 = false;
        m_timer21 = false;
        m_speaker.clear();
    }
    // -1 marks that no channel is joined.
    m_channel = -1;
}

void CSquadVoiceCtrlCtrl::AboutBox()
{
    CtrlLog("[DOROzoz]AboutBox: SquadVoiceCtrl Control\r\n");
}

// ---- Connect and disconnect ---------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::Connect(const char* ip, int32_t port, const char* user,
                                     const std::string& password, int32_t line, const char* puid,
                                     const char* remark)
{
    // Connecting again first tears down the current session, so a control holds at most one.
    if (m_connected)
        Disconnect();
    // A missing server or user fails with -1 before the library is touched; port and line are cut
    // to 16 bits, so a port of 70000 becomes 4464.
    if (Missing(ip) || Missing(user))
        return -1;
    GTK_CONNECT_PARAM p{};
    CopyText(p.szServerIp, sizeof p.szServerIp, ip);
    p.usServerPort = uint16_t(port);
    CopyText(p.szUserId, sizeof p.szUserId, user);
    CopyText(p.szPassword, sizeof p.szPassword, password.c_str());
    CopyText(p.szPuid, sizeof p.szPuid, puid);
    CopyText(p.szRemark, sizeof p.szRemark, remark);
    p.usClientKind = 1;
    p.usLineNo = uint16_t(line);
    {
        std::lock_guard lock(m_inboxLock);
        // Disconnect left m_detaching set; clearing it before the library connects lets callbacks
        // for the new session reach the window again.
        m_detaching = false;
    }
    void* session = GTK_CLIENT_Connect(&p);
    if (!session)
        return Failed("GTK_CLIENT_Connect");
    GTK_CLIENT_SetTransDataCallBack(session, DataThunk, this);
    GTK_CLIENT_SetNotifyCallBack(session, NotifyThunk, this);
    GTK_CLIENT_SetGPSNotify(session, GpsThunk, this);
    GTK_CLIENT_SetAlarmNotify(session, AlarmThunk, this);
    // The session is published only after all four callbacks are registered, and Session() stays
    // null until then.
    m_session = session;
    m_connected = true;
    return 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKConnectTalkGroupSvr(const char* lpSvrIP, int32_t lPort, const char* lpUserID,
                                                    const char* lpPwd, int32_t lLine)
{
    // A null password is hashed as empty text; the Ex form below sends the password unchanged.
    return Connect(lpSvrIP, lPort, lpUserID, Md5Hex(lpPwd ? lpPwd : ""), lLine, nullptr, nullptr);
}

int32_t CSquadVoiceCtrlCtrl::GTKConnectTalkGroupSvrEx(const char* lpSvrIP, int32_t lPort,
                                                      const char* lpUserID, const char* lpPwd, int32_t lLine,
                                                      const char* lpPUID, const char* lpRemark)
{
    return Connect(lpSvrIP, lPort, lpUserID, lpPwd ? lpPwd : "", lLine, lpPUID, lpRemark);
}

int32_t CSquadVoiceCtrlCtrl::GTKDisConnectTalkGroupSvr()
{
    // Returns -1 when there is nothing to disconnect, unlike Disconnect, which silently returns.
    if (!m_connected)
        return -1;
    Disconnect();
    return 0;
}

void CSquadVoiceCtrlCtrl::Disconnect()
{
    // Without a session there are no waiters, audio or downloads of ours to release.
    void* session = Session();
    if (!session)
        return;
    // Release every library thread that waits on this window or on the
    // page's answer: the library waits for them below.
    {
        // The flag is set under the inbox lock before notifying, so a callback thread that checks
        // it and then waits cannot miss the wakeup; callbacks arriving after this are dropped.
        std::lock_guard lock(m_inboxLock);
        m_detaching = true;
    }
    m_inboxDone.notify_all();
    {
        std::lock_guard lock(m_responsesLock);
        // Each waiter's own mutex is taken before notifying for the same reason: a waiter between
        // its check and its wait still gets woken.
        for (auto& [id, waiter] : m_responses) {
            std::lock_guard wl(waiter->mutex);
            waiter->cond.notify_all();
        }
    }
    talkaudio::Snapshot s = talkaudio::State();
    // Shared audio is stopped only when this session owns it; group speaking also has its capture
    // watch timer killed.
    if (s.speekOpen && s.owner == session) {
        if (s.tkType == kTalkIndiv) {
            talkaudio::StopCapture();
            talkaudio::SetCallPeer("");
        } else if (s.tkType == kTalkGroup) {
            talkaudio::StopCapture();
            vel::gui::KillWindowTimer(m_window->Handle(), kTimerCapture);
        }
    }
    // Downloads are taken out under the lock and stopped after it is released, so the lock is not
    // held while the library stops them.
    std::map<int32_t, Download> downloads;
    {
        std::lock_guard lock(m_downloadsLock);
        downloads.swap(m_downloads);
    }
    for (auto& [id, d] : downloads)
        GTK_CLIENT_StopDownload(id);
    // -1 means no voice file is playing; otherwise that playback is stopped through the page
    // method before the session ends.
    int32_t playing = talkaudio::WithPlayback([](talkaudio::Playback& p) { return p.downloadId; });
    if (playing != -1)
        GTKStopPlayVoice(playing);
    // The library waits here for its callback threads, which is why every waiter was released
    // first.
    GTK_CLIENT_DisConnect(session);
    LeaveChannelWatches();
    talkaudio::RemoveConnected(session);
    m_session = nullptr;
    m_connected = false;
    talkaudio::StopLivePlayIfUnused();
    // Records queued before the session ended are dropped unfired.
    std::lock_guard lock(m_inboxLock);
    // Cleared last, once the library's threads have finished, so no record for the ended session
    // is fired later.
    m_inbox.clear();
}
