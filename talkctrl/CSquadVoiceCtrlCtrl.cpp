#include "CSquadVoiceCtrlCtrl.h"

#include "CtrlLog.h"
#include "TalkAudio.h"
#include "TalkCtrlMessages.h"
#include "platform/audio/LiveAudio.h"
#include "platform/base/Strings.h"
#include "platform/fs/WinPath.h"
#include "platform/gui/Clock.h"
#include "platform/gui/MessageLoop.h"
#include "platform/gui/Window.h"
#include "talk/markup/XmlMarkup.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

using namespace vel::automation;
using talkaudio::kTalkGroup;
using talkaudio::kTalkIndiv;
using vel::XmlMarkup;

namespace {

using talkctrl::TalkAlarmMsg;
using talkctrl::TalkCtrlMessages;
using talkctrl::TalkDataMsg;
using talkctrl::TalkGpsMsg;
using talkctrl::TalkNotifyMsg;
using talkctrl::TalkSpeakerMsg;

constexpr uintptr_t kTimerSpeaker = 20;
constexpr uintptr_t kTimerCapture = 21;
constexpr uint64_t kSilenceMs = 4000;
constexpr int32_t kNotifySpeaker = 4097;
constexpr int32_t kNotifyCaptureSilent = 4098;

std::atomic<uint32_t> g_responseWaitMs{0};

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

bool Missing(const char* text)
{
    return !text || !*text;
}

void CopyText(char* dst, size_t size, const char* src)
{
    // Fields need no terminator when the text fills them.
    if (src)
        memcpy(dst, src, std::min(size, strlen(src)));
}

int32_t Be32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}
int16_t Be16(const uint8_t* p)
{
    return int16_t(p[0] << 8 | p[1]);
}

std::string GpsText(const uint8_t* g)
{
    return CtrlFormat(
        "<GPS><longitude>%d</longitude><latitude>%d</latitude><direction>%d</direction><speed>%d"
        "</speed ><height>%d</height><timeZone>%d</timeZone><precision>%d</precision><satellites>%d"
        "</satellites><GPSTime>%02d%02d%02d%02d%02d%02d</GPSTime></GPS>",
        Be32(g), Be32(g + 4), Be32(g + 8), Be32(g + 12), Be32(g + 16), Be16(g + 20), Be16(g + 22),
        Be16(g + 24), g[26], g[27], g[28], g[29], g[30], g[31]);
}

std::string AlarmText(const uint8_t* a)
{
    std::string time = CtrlFormat("%02d%02d%02d%02d%02d%02d", a[0], a[1], a[2], a[3], a[4], a[5]);
    return CtrlFormat("<ALARM><alarmtime>%s</alarmtime><type>%d</type><action>%d</action><videoChannel >%d"
                      "</videoChannel><alarmInChannel>%d</alarmInChannel><diskNumber>%d</diskNumber></ALARM>",
                      time.c_str(), Be32(a + 8), Be32(a + 12), Be32(a + 16), Be32(a + 20), Be32(a + 24));
}

// The text of PARAM/<name> (or of <name> under the root) of a notify or an answer.
std::string ParamOf(const std::string& xml, const char* name)
{
    XmlMarkup m;
    m.LoadText(xml);
    m.ResetPos();
    if (!m.FindNext())
        return {};
    if (m.FindChild("PARAM")) {
        m.Descend();
        if (m.FindChild(name))
            return m.ChildData();
        m.Ascend();
    }
    m.ResetChildPos();
    return m.FindChild(name) ? m.ChildData() : std::string();
}

int32_t IntParam(const std::string& xml, const char* name, int32_t fallback)
{
    std::string s = ParamOf(xml, name);
    if (s.empty())
        return fallback;
    return int32_t(strtol(s.c_str(), nullptr, 10));
}

} // namespace

// ---- The control's window --------------------------------------------------------

class CtrlWindow : public vel::gui::Window
{
public:
    explicit CtrlWindow(CSquadVoiceCtrlCtrl& ctrl) : m_ctrl(ctrl) {}
    std::u16string_view ClassName() const override { return u"SquadVoiceCtrl"; }

protected:
    void OnTimer(uintptr_t id) override { m_ctrl.OnTimer(id); }
    bool OnMessage(uint32_t message, vel::gui::WParam, vel::gui::LParam, vel::gui::LResult& result) override
    {
        if (!TalkCtrlMessages::Has(message))
            return false;
        m_ctrl.OnRecord(message);
        result = 0;
        return true;
    }

private:
    CSquadVoiceCtrlCtrl& m_ctrl;
};

struct CSquadVoiceCtrlCtrl::Record
{
    uint32_t message = 0;
    uint64_t number = 0;
    vel::automation::DispId event = 0;
    std::vector<Variant> args;
    std::string notifyXml; // notify records: also logged
    int32_t notifyId = 0;
};

struct CSquadVoiceCtrlCtrl::Waiter
{
    std::mutex mutex;
    std::condition_variable cond;
    bool signalled = false;
    std::string response; // up to 1,024 bytes
};

// ---- Table -------------------------------------------------------------------------

const DispatchTable<CSquadVoiceCtrlCtrl>& CSquadVoiceCtrlCtrl::Table()
{
    using C = CSquadVoiceCtrlCtrl;
    using T = DispatchTable<C>;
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
    m_window = std::make_unique<CtrlWindow>(*this);
    std::promise<void> ready;
    m_thread = std::thread([this, &ready] {
        m_window->Create(nullptr, vel::gui::Rect{0, 0, 1, 1}, vel::gui::kWsPopup);
        ready.set_value();
        vel::gui::RunMessageLoop();
    });
    ready.get_future().wait();
}

CSquadVoiceCtrlCtrl::~CSquadVoiceCtrlCtrl()
{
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
    m_lastCaptureTime = vel::gui::ClockNow();
}

// ---- Helpers --------------------------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::Failed(const char* function, int32_t rc)
{
    CtrlLog("[DOROzoz]Error:%s failed! ErrorCode：0x%x\r\n", function, GTK_CLIENT_GetLastError());
    return rc < 0 ? rc : -1;
}

bool CSquadVoiceCtrlCtrl::InCall()
{
    talkaudio::Snapshot s = talkaudio::State();
    return s.speekOpen && s.tkType == kTalkIndiv && s.owner == Session();
}

void CSquadVoiceCtrlCtrl::EndCallAudio()
{
    if (InCall() && !talkaudio::StopCapture())
        CtrlLog("[DOROzoz]Error: VEL_AUDIO_StopAudioIn is lost!\r\n");
    talkaudio::SetCallPeer("");
    talkaudio::StopLivePlayIfUnused();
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
    if (m_connected)
        Disconnect();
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
        m_detaching = false;
    }
    void* session = GTK_CLIENT_Connect(&p);
    if (!session)
        return Failed("GTK_CLIENT_Connect");
    GTK_CLIENT_SetTransDataCallBack(session, DataThunk, this);
    GTK_CLIENT_SetNotifyCallBack(session, NotifyThunk, this);
    GTK_CLIENT_SetGPSNotify(session, GpsThunk, this);
    GTK_CLIENT_SetAlarmNotify(session, AlarmThunk, this);
    m_session = session;
    m_connected = true;
    return 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKConnectTalkGroupSvr(const char* lpSvrIP, int32_t lPort, const char* lpUserID,
                                                    const char* lpPwd, int32_t lLine)
{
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
    if (!m_connected)
        return -1;
    Disconnect();
    return 0;
}

void CSquadVoiceCtrlCtrl::Disconnect()
{
    void* session = Session();
    if (!session)
        return;
    // Release every library thread that waits on this window or on the
    // page's answer: the library waits for them below.
    {
        std::lock_guard lock(m_inboxLock);
        m_detaching = true;
    }
    m_inboxDone.notify_all();
    {
        std::lock_guard lock(m_responsesLock);
        for (auto& [id, waiter] : m_responses) {
            std::lock_guard wl(waiter->mutex);
            waiter->cond.notify_all();
        }
    }
    talkaudio::Snapshot s = talkaudio::State();
    if (s.speekOpen && s.owner == session) {
        if (s.tkType == kTalkIndiv) {
            talkaudio::StopCapture();
            talkaudio::SetCallPeer("");
        } else if (s.tkType == kTalkGroup) {
            talkaudio::StopCapture();
            vel::gui::KillWindowTimer(m_window->Handle(), kTimerCapture);
        }
    }
    std::map<int32_t, Download> downloads;
    {
        std::lock_guard lock(m_downloadsLock);
        downloads.swap(m_downloads);
    }
    for (auto& [id, d] : downloads)
        GTK_CLIENT_StopDownload(id);
    int32_t playing = talkaudio::WithPlayback([](talkaudio::Playback& p) { return p.downloadId; });
    if (playing != -1)
        GTKStopPlayVoice(playing);
    GTK_CLIENT_DisConnect(session);
    vel::gui::KillWindowTimer(m_window->Handle(), kTimerSpeaker);
    {
        std::lock_guard lock(m_watchLock);
        m_timer20 = false;
        m_timer21 = false;
        m_speaker.clear();
    }
    m_channel = -1;
    talkaudio::RemoveConnected(session);
    m_session = nullptr;
    m_connected = false;
    talkaudio::StopLivePlayIfUnused();
    // Records queued before the session ended are dropped unfired.
    std::lock_guard lock(m_inboxLock);
    m_inbox.clear();
}

// ---- Group talk ------------------------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::GTKJoinGroup(int32_t nChannelNo)
{
    if (!m_connected)
        return -1;
    if (m_channel != -1)
        GTKQuitGroup();
    if (GTK_CLIENT_JoinGroup(Session(), uint16_t(nChannelNo), GroupVoiceThunk, this) != 0)
        return Failed("GTK_CLIENT_JoinGroup");
    talkaudio::StartLivePlay();
    m_channel = nChannelNo;
    talkaudio::AddConnected(Session());
    return 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKQuitGroup()
{
    if (!m_connected)
        return -1;
    if (m_channel == -1)
        return 0;
    if (GTK_CLIENT_QuitGroup(Session()) != 0)
        return Failed("GTK_CLIENT_QuitGroup");
    talkaudio::RemoveConnected(Session());
    talkaudio::StopLivePlayIfUnused();
    talkaudio::Snapshot s = talkaudio::State();
    if (s.speekOpen && s.tkType == kTalkGroup) {
        if (!talkaudio::StopCapture())
            CtrlLog("[DOROzoz]Error: VEL_AUDIO_StopAudioIn is lost!\r\n");
    } else {
        CtrlLog("[DOROzoz]g_bSpeekOpen: %d, g_tkType: %d", int(s.speekOpen), s.tkType);
    }
    vel::gui::KillWindowTimer(m_window->Handle(), kTimerCapture);
    vel::gui::KillWindowTimer(m_window->Handle(), kTimerSpeaker);
    {
        std::lock_guard lock(m_watchLock);
        m_timer20 = false;
        m_timer21 = false;
        m_speaker.clear();
    }
    m_channel = -1;
    return 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKStartSpeek()
{
    if (!m_connected || m_channel == -1)
        return -1;
    talkaudio::Snapshot s = talkaudio::State();
    if (s.speekOpen) {
        CtrlLog("[DOROzoz]：Other types of talking is opening. g_tkType: %d\r\n", s.tkType);
        return -1;
    }
    talkaudio::StartCapture(this, kTalkGroup);
    m_lastCaptureTime = vel::gui::ClockNow();
    {
        std::lock_guard lock(m_watchLock);
        m_timer21 = true;
    }
    vel::gui::SetWindowTimer(m_window->Handle(), kTimerCapture, 1000);
    return 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKStopSpeek()
{
    if (!m_connected)
        return -1;
    talkaudio::Snapshot s = talkaudio::State();
    if (!s.speekOpen || s.tkType != kTalkGroup || s.owner != Session())
        return -1;
    if (!talkaudio::StopCapture())
        CtrlLog("[DOROzoz]Error: VEL_AUDIO_StopAudioIn is lost!\r\n");
    vel::gui::KillWindowTimer(m_window->Handle(), kTimerCapture);
    {
        std::lock_guard lock(m_watchLock);
        m_timer21 = false;
    }
    GTK_CLIENT_SendGroupVoiceData(Session(), uint16_t(s.talkChannel), nullptr, 0);
    return 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKBreakSpeak(int32_t nChannelNo, const char* lpUserID)
{
    if (!m_connected || Missing(lpUserID))
        return -1;
    int32_t rc = GTK_CLIENT_BreakSpeak(Session(), uint16_t(nChannelNo), lpUserID);
    return rc != 0 ? Failed("GTK_CLIENT_BreakSpeak", rc) : 0;
}

// ---- Calls -----------------------------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::GTKIndivCall(const char* lpToUser, bool bVideoCall)
{
    if (!m_connected || Missing(lpToUser))
        return -1;
    talkaudio::Snapshot s = talkaudio::State();
    if (s.speekOpen) {
        CtrlLog("[DOROzoz]Other types of talking is opening. g_tkType: %d\r\n", s.tkType);
        return -1;
    }
    if (s.playDownloadId != -1) {
        CtrlLog("[DOROzoz]Stop remote playing first\r\n");
        return -1;
    }
    int32_t rc = GTK_CLIENT_IndivCall(Session(), lpToUser, uint8_t(bVideoCall), IndivVoiceThunk, this);
    if (rc != 0)
        return Failed("GTK_CLIENT_IndivCall", rc);
    talkaudio::SetCallPeer(lpToUser);
    talkaudio::StartCapture(this, kTalkIndiv);
    talkaudio::StartLivePlay();
    return rc;
}

int32_t CSquadVoiceCtrlCtrl::GTKHangUp()
{
    if (!m_connected)
        return -1;
    if (InCall() && !talkaudio::StopCapture())
        CtrlLog("[DOROzoz]Error: VEL_AUDIO_StopAudioIn is lost!\r\n");
    talkaudio::SetCallPeer("");
    GTK_CLIENT_HangUp(Session());
    talkaudio::StopLivePlayIfUnused();
    return 0;
}

static int32_t CallEx(CSquadVoiceCtrlCtrl& c, void* session, const char* to, bool video, bool forced,
                      GTK_INDIV_VOICE_CALLBACK cb)
{
    talkaudio::Snapshot s = talkaudio::State();
    if (s.speekOpen) {
        CtrlLog("[DOROzoz]Other types of talking is opening. g_tkType: %d\r\n", s.tkType);
        return -1;
    }
    int32_t rc = GTK_CLIENT_IndivCallEx(session, to, uint8_t(video), cb, &c, uint8_t(forced));
    if (rc < 0)
        CtrlLog("[DOROzoz]Error:%s failed! ErrorCode：0x%x\r\n", "GTK_CLIENT_IndivCallEx",
                GTK_CLIENT_GetLastError());
    return rc;
}

int32_t CSquadVoiceCtrlCtrl::GTKIndivCallEx(const char* lpToUser, bool bVideoCall)
{
    if (!m_connected || Missing(lpToUser))
        return -1;
    return CallEx(*this, Session(), lpToUser, bVideoCall, false, IndivVoiceThunk);
}

int32_t CSquadVoiceCtrlCtrl::GTKIndivCallForced(const char* lpToUser, bool bVideoCall)
{
    if (!m_connected || Missing(lpToUser))
        return -1;
    return CallEx(*this, Session(), lpToUser, bVideoCall, true, IndivVoiceThunk);
}

int32_t CSquadVoiceCtrlCtrl::GTKBreakUpIndivCall(uint32_t nSession)
{
    if (!m_connected)
        return -1;
    int32_t rc = GTK_CLIENT_BreakUpIndivCall(Session(), nSession);
    return rc != 0 ? Failed("GTK_CLIENT_BreakUpIndivCall", rc) : 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKTalkInvite(int32_t nChannelNo, const char* lpUserID, const char* lpMsg)
{
    if (!m_connected || Missing(lpUserID))
        return -1;
    int32_t rc = GTK_CLIENT_TalkInvite(Session(), uint16_t(nChannelNo), lpUserID, lpMsg ? lpMsg : "");
    return rc != 0 ? Failed("GTK_CLIENT_TalkInvite", rc) : 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKTalkInviteEx(int32_t nChannelNo, const char* lpUserID, const char* lpMsg)
{
    if (!m_connected || Missing(lpUserID))
        return -1;
    int32_t rc = GTK_CLIENT_TalkInviteEx(Session(), uint16_t(nChannelNo), lpUserID, lpMsg ? lpMsg : "", 0);
    return rc < 0 ? Failed("GTK_CLIENT_TalkInviteEx", rc) : rc;
}

int32_t CSquadVoiceCtrlCtrl::GTKTalkInviteForced(int32_t nChannelNo, const char* lpUserID, const char* lpMsg)
{
    if (!m_connected || Missing(lpUserID))
        return -1;
    int32_t rc = GTK_CLIENT_TalkInviteEx(Session(), uint16_t(nChannelNo), lpUserID, lpMsg ? lpMsg : "", 1);
    return rc < 0 ? Failed("GTK_CLIENT_TalkInviteEx", rc) : rc;
}

int32_t CSquadVoiceCtrlCtrl::GTKNotifyResponse(uint32_t ulTransacID, const char* lpXMLResponce, int32_t ulLen)
{
    if (!m_connected || Missing(lpXMLResponce))
        return -1;
    std::string text(lpXMLResponce, strnlen(lpXMLResponce, ulLen > 0 ? size_t(ulLen) : 0));
    XmlMarkup m;
    m.LoadText(text);
    m.ResetPos();
    if (!m.FindNext("Responce"))
        return -1;
    int32_t command = IntParam(text, "command", -1);
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(m_responsesLock);
        if (auto it = m_responses.find(ulTransacID); it != m_responses.end())
            waiter = it->second;
    }
    if (!waiter)
        return -1;
    if (command == 49 && IntParam(text, "ret", -1) == 0) {
        // Accepting a call takes the microphone from group talk and from
        // any call before.
        talkaudio::Snapshot s = talkaudio::State();
        if (s.speekOpen && s.tkType == kTalkGroup)
            talkaudio::StopCapture();
        else if (s.speekOpen && s.tkType == kTalkIndiv)
            talkaudio::StopCapture();
        talkaudio::SetCallPeer(ParamOf(text, "userfromid"));
        GTK_CLIENT_SetIndivCallCallBack(Session(), IndivVoiceThunk, this);
        talkaudio::StartCapture(this, kTalkIndiv);
        talkaudio::StartLivePlay();
    }
    {
        std::lock_guard lock(waiter->mutex);
        waiter->response = text.substr(0, 1023);
        waiter->signalled = true;
    }
    waiter->cond.notify_all();
    return 0;
}

// ---- Messages, data, video -----------------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::GTKSendMsg(const char* lpToUser, const char* lpMsg, int32_t ulLen)
{
    if (!m_connected || Missing(lpToUser) || Missing(lpMsg))
        return -1;
    int32_t rc = GTK_CLIENT_SendMsg(Session(), lpToUser, lpMsg, ulLen);
    return rc != 0 ? Failed("GTK_CLIENT_SendMsg", rc) : 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKBroadCastMsg(int32_t nChannelNo, const char* lpMsg, int32_t ulLen)
{
    if (!m_connected || Missing(lpMsg))
        return -1;
    int32_t rc = GTK_CLIENT_BroadCastMsg(Session(), uint16_t(nChannelNo), lpMsg, ulLen);
    return rc != 0 ? Failed("GTK_CLIENT_BroadCastMsg", rc) : 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKTransData(const char* lpToUser, const char* lpData, int32_t ulLen)
{
    if (!m_connected || Missing(lpToUser) || !lpData)
        return -1;
    int32_t len = std::min<int32_t>(ulLen, int32_t(strlen(lpData)));
    int32_t rc = GTK_CLIENT_TransData(Session(), lpToUser, reinterpret_cast<const uint8_t*>(lpData), len);
    return rc != 0 ? Failed("GTK_CLIENT_TransData", rc) : 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKTransGroupData(int32_t nChannelNo, const char* lpData, int32_t ulLen)
{
    if (!m_connected || !lpData)
        return -1;
    int32_t len = std::min<int32_t>(ulLen, int32_t(strlen(lpData)));
    int32_t rc = GTK_CLIENT_TransGroupData(Session(), uint16_t(nChannelNo),
                                           reinterpret_cast<const uint8_t*>(lpData), len);
    return rc != 0 ? Failed("GTK_CLIENT_TransGroupData", rc) : 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKPushVideo(const char* lpToUser, const char* lpRealURL, const char* lpMsg)
{
    if (!m_connected || Missing(lpToUser) || Missing(lpRealURL))
        return -1;
    int32_t rc = GTK_CLIENT_PushVideo(Session(), lpToUser, lpRealURL, lpMsg ? lpMsg : "");
    return rc != 0 ? Failed("GTK_CLIENT_PushVideo", rc) : 0;
}

// ---- Files ----------------------------------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::GTKSendPic(const char* lpToUser, const char* lpFileLocalPath, int32_t)
{
    if (!m_connected || Missing(lpToUser) || Missing(lpFileLocalPath))
        return -1;
    int32_t id = GTK_CLIENT_SendFile(Session(), lpToUser, lpFileLocalPath);
    return id < 0 ? Failed("GTK_CLIENT_SendPic", id) : id;
}

int32_t CSquadVoiceCtrlCtrl::GTKBroadCastPic(int32_t nChannelNo, const char* lpFileLocalPath, int32_t)
{
    if (!m_connected || Missing(lpFileLocalPath))
        return -1;
    int32_t id = GTK_CLIENT_SendGroupFile(Session(), uint16_t(nChannelNo), lpFileLocalPath);
    return id < 0 ? Failed("GTK_CLIENT_SendGroupPic", id) : id;
}

int32_t CSquadVoiceCtrlCtrl::GTKGetSendPicPos(int32_t nSession)
{
    if (!m_connected)
        return -1;
    int32_t pos = GTK_CLIENT_GetSendFilePos(nSession);
    return pos < 0 ? Failed("GTK_CLIENT_GetSendPicPos", pos) : pos;
}

int32_t CSquadVoiceCtrlCtrl::GTKStopSendPic(int32_t nSession)
{
    if (!m_connected)
        return -1;
    int32_t rc = GTK_CLIENT_StopSendFile(nSession);
    return rc != 0 ? Failed("GTK_CLIENT_StopSendFile", rc) : 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKSendFile(const char* lpToUser, const char* lpFileLocalPath)
{
    if (!m_connected || Missing(lpToUser) || Missing(lpFileLocalPath))
        return -1;
    int32_t id = GTK_CLIENT_SendFile(Session(), lpToUser, lpFileLocalPath);
    return id < 0 ? Failed("GTK_CLIENT_SendFile", id) : id;
}

int32_t CSquadVoiceCtrlCtrl::GTKBroadCastFile(int32_t nChannelNo, const char* lpFileLocalPath)
{
    if (!m_connected || Missing(lpFileLocalPath))
        return -1;
    int32_t id = GTK_CLIENT_SendGroupFile(Session(), uint16_t(nChannelNo), lpFileLocalPath);
    return id < 0 ? Failed("GTK_CLIENT_SendGroupFile", id) : id;
}

int32_t CSquadVoiceCtrlCtrl::GTKGetSendFilePos(int32_t nSession)
{
    if (!m_connected)
        return -1;
    int32_t pos = GTK_CLIENT_GetSendFilePos(nSession);
    return pos < 0 ? Failed("GTK_CLIENT_GetSendFilePos", pos) : pos;
}

int32_t CSquadVoiceCtrlCtrl::GTKStopSendFile(int32_t nSession)
{
    if (!m_connected)
        return -1;
    int32_t rc = GTK_CLIENT_StopSendFile(nSession);
    return rc != 0 ? Failed("GTK_CLIENT_StopSendFile", rc) : 0;
}

int32_t CSquadVoiceCtrlCtrl::StartDownload(bool voice, int32_t type, const char* file, int32_t pos,
                                           const char* store, const char* logName)
{
    if (!m_connected || Missing(file) || Missing(store))
        return -1;
    int32_t id;
    {
        // Held across the start so the first block finds its record.
        std::lock_guard lock(m_downloadsLock);
        id = voice ? GTK_CLIENT_StartDownloadVoice(Session(), type, file, pos, DownloadThunk, this)
                   : GTK_CLIENT_StartDownloadFile(Session(), type, file, DownloadThunk, this);
        if (id >= 0)
            m_downloads[id] = Download{store, 0, voice ? 1 : 0};
    }
    if (id < 0)
        return Failed(voice ? "GTK_CLIENT_StartDownloadVoice" : logName, id);
    CtrlLog("[DOROzoz]%s:%s suc! iDownID：0x%x\r\n", voice ? "GTKStartDownloadVoice" : logName, file, id);
    return id;
}

int32_t CSquadVoiceCtrlCtrl::GTKStartDownloadVoice(int32_t lType, const char* lpFileName, int32_t lPos,
                                                   const char* lpStoreFilePath)
{
    return StartDownload(true, lType, lpFileName, lPos, lpStoreFilePath, "GTKStartDownloadVoice");
}

int32_t CSquadVoiceCtrlCtrl::GTKStartDownloadPic(int32_t lType, const char* lpFileName,
                                                 const char* lpStoreFilePath)
{
    return StartDownload(false, lType, lpFileName, 0, lpStoreFilePath, "GTK_CLIENT_StartDownloadPic");
}

int32_t CSquadVoiceCtrlCtrl::GTKStartDownloadFile(int32_t lType, const char* lpFileName,
                                                  const char* lpStoreFilePath)
{
    return StartDownload(false, lType, lpFileName, 0, lpStoreFilePath, "GTK_CLIENT_StartDownloadFile");
}

int32_t CSquadVoiceCtrlCtrl::GTKGetDownloadPos(int32_t nSession)
{
    if (!m_connected)
        return -1;
    int32_t pos = GTK_CLIENT_GetDownloadPos(nSession);
    return pos < 0 ? Failed("GTK_CLIENT_GetDownloadPos", pos) : pos;
}

int32_t CSquadVoiceCtrlCtrl::GTKStopDownload(int32_t nSession)
{
    if (!m_connected)
        return -1;
    int32_t rc = GTK_CLIENT_StopDownload(nSession);
    {
        std::lock_guard lock(m_downloadsLock);
        m_downloads.erase(nSession);
    }
    if (rc != 0)
        return Failed("GTK_CLIENT_StopDownload", rc);
    CtrlLog("[DOROzoz]GTKStopDownload suc! iDownID：0x%x\r\n", nSession);
    return 0;
}

// ---- Voice files -------------------------------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::GTKStartPlayVoice(int32_t lType, const char* lpFileName, int32_t lPos)
{
    if (!m_connected || Missing(lpFileName) || lPos < 0)
        return -1;
    if (talkaudio::WithPlayback([](talkaudio::Playback& p) { return p.downloadId; }) != -1) {
        CtrlLog("[DOROzoz]GTKStartPlayVoice failed! A file is playing.\r\n");
        return -1;
    }
    if (!talkaudio::CallPeer().empty()) {
        CtrlLog("[DOROzoz]GTKStartPlayVoice failed! Stop indivcall first\r\n");
        return -1;
    }
    auto player = std::make_shared<CAudioPlayer>();
    if (!player->DevOpen()) {
        CtrlLog("[DOROzoz]GTKStartPlayVoice failed! CAudioPlayer DevOpen failed!");
        return -1;
    }
    int32_t id;
    {
        std::lock_guard lock(talkaudio::PlaybackMutex());
        id = GTK_CLIENT_StartDownloadVoice(Session(), lType, lpFileName, lPos, DownloadThunk, this);
        if (id >= 0) {
            talkaudio::Playback& p = talkaudio::PlaybackUnlocked();
            p.downloadId = id;
            p.received = 0;
            p.player = player;
        }
    }
    if (id < 0) {
        CtrlLog("[DOROzoz]Error:GTK_CLIENT_StartDownloadVoice failed! ErrorCode：0x%x\r\n",
                GTK_CLIENT_GetLastError());
        player->DevClose();
        return -1;
    }
    CtrlLog("[DOROzoz]GTKStartPlayVoice:%s suc! iDownID：0x%x\r\n", lpFileName, id);
    return id;
}

int32_t CSquadVoiceCtrlCtrl::GTKStopPlayVoice(int32_t nSession)
{
    std::shared_ptr<CAudioPlayer> player;
    {
        std::lock_guard lock(talkaudio::PlaybackMutex());
        talkaudio::Playback& p = talkaudio::PlaybackUnlocked();
        if (p.downloadId == -1 || p.downloadId != nSession)
            return -1;
        player = p.player;
    }
    player->SetClosing();
    GTK_CLIENT_StopDownload(nSession);
    player->DevClose();
    {
        std::lock_guard lock(talkaudio::PlaybackMutex());
        talkaudio::PlaybackUnlocked() = talkaudio::Playback{};
    }
    CtrlLog("[DOROzoz]Error:GTKStopPlayVoice suc! iDownID：0x%x\r\n", nSession);
    return 0;
}

int32_t CSquadVoiceCtrlCtrl::PlayPosition(int32_t progress, uint64_t received, int freeBlocks,
                                          int32_t* played, int32_t* total)
{
    if (progress < 0)
        return -1;
    if (progress == 0 || received == 0)
        return 0;
    int64_t totalSize = int64_t(received) * 100 / progress;
    int64_t playedBytes =
        int64_t(received) - int64_t(CAudioPlayer::kBlockCount - freeBlocks) * CAudioPlayer::kBlockSize;
    if (played)
        *played = int32_t(playedBytes);
    if (total)
        *total = int32_t(totalSize);
    if (freeBlocks == CAudioPlayer::kBlockCount && playedBytes == 0)
        return 100;
    int64_t pos = playedBytes * progress / int64_t(received);
    return int32_t(std::clamp<int64_t>(pos, 0, 100));
}

int32_t CSquadVoiceCtrlCtrl::GTKGetPlayPos(int32_t nSession)
{
    uint64_t received;
    std::shared_ptr<CAudioPlayer> player;
    {
        std::lock_guard lock(talkaudio::PlaybackMutex());
        talkaudio::Playback& p = talkaudio::PlaybackUnlocked();
        if (p.downloadId == -1 || p.downloadId != nSession)
            return -1;
        received = p.received;
        player = p.player;
    }
    int32_t progress = GTK_CLIENT_GetDownloadPos(nSession);
    int32_t played = 0, total = 0;
    int32_t pos = PlayPosition(progress, received, player->FreeBlocks(), &played, &total);
    if (progress > 0 && received > 0)
        CtrlLog("[DOROzoz]uRecvCount: %d , uPlayCount: %d , lTotalSize: %d .\r\n", int(received), played,
                total);
    return pos;
}

// ---- Library callbacks (library threads) ----------------------------------------------------------

template <class R> bool CSquadVoiceCtrlCtrl::Deliver(std::unique_ptr<Record> record)
{
    std::unique_lock lock(m_inboxLock);
    if (m_detaching)
        return false; // the record is freed unfired
    static std::atomic<uint64_t> counter{0};
    uint64_t number = ++counter;
    record->message = R::kMessage;
    record->number = number;
    m_inbox.push_back(std::move(record));
    if (vel::gui::CurrentThreadId() == vel::gui::WindowThread(m_window->Handle())) {
        // Called back inside one of our own calls: fire at once.
        lock.unlock();
        OnRecord(R::kMessage);
        return true;
    }
    if (!vel::gui::PostRecord(*m_window, R{})) {
        m_inbox.pop_back(); // the window is gone
        CtrlLog("[SquadVoiceCtrl] %s record dropped: the control's window is gone\n", R::kName);
        return false;
    }
    // Records are handled in order, so ours has been fired once the count of
    // fired records has reached its number.
    if (R::kSenderWaits)
        m_inboxDone.wait(lock, [&] { return m_detaching || m_delivered >= number; });
    return true;
}

void CSquadVoiceCtrlCtrl::OnRecord(uint32_t message)
{
    std::unique_ptr<Record> record;
    {
        std::lock_guard lock(m_inboxLock);
        if (m_inbox.empty())
            return;
        record = std::move(m_inbox.front());
        m_inbox.pop_front();
    }
    switch (record->message) {
    case TalkNotifyMsg::kMessage:
        CtrlLog("[DOROzoz]OnGTKNotifyMsg");
        CtrlLog("[DOROzoz]notify(len:%d):%s\n", int(record->notifyXml.size()), record->notifyXml.c_str());
        break;
    case TalkGpsMsg::kMessage:
        CtrlLog("[DOROzoz]OnGPSInfo");
        CtrlLog("[DOROzoz]GPS:%s\n", record->args[1].AsStr8()->c_str());
        break;
    case TalkAlarmMsg::kMessage:
        CtrlLog("[DOROzoz]OnAlarmInfo");
        CtrlLog("[DOROzoz]Alarm GPS:%s\n", record->args[1].AsStr8()->c_str());
        CtrlLog("[DOROzoz]Alarm Alarm:%s\n", record->args[3].AsStr8()->c_str());
        break;
    case TalkDataMsg::kMessage:
        CtrlLog("[DOROzoz]OnGetTransData");
        CtrlLog("[DOROzoz]transdata(len:%d)\n", int(*record->args[3].AsInt()));
        break;
    case TalkSpeakerMsg::kMessage: {
        std::lock_guard lock(m_watchLock);
        m_timer20 = true;
    }
        vel::gui::SetWindowTimer(m_window->Handle(), kTimerSpeaker, 1000);
        break;
    }
    m_events.Fire(record->event, record->args);
    {
        std::lock_guard lock(m_inboxLock);
        m_delivered = std::max(m_delivered, record->number);
    }
    record.reset();
    m_inboxDone.notify_all();
    (void)message;
}

void CSquadVoiceCtrlCtrl::FireNotify(int32_t id, const std::string& xml)
{
    CtrlLog("[DOROzoz]OnGTKNotifyMsg");
    CtrlLog("[DOROzoz]notify(len:%d):%s\n", int(xml.size()), xml.c_str());
    m_events.Fire(1,
                  {Variant::Int(id), Variant::Ansi(xml), Variant::Int(int32_t(xml.size())), Variant::Int(0)});
}

void CSquadVoiceCtrlCtrl::OnTimer(uintptr_t id)
{
    uint64_t now = vel::gui::ClockNow();
    if (id == kTimerSpeaker) {
        std::string speaker;
        {
            std::lock_guard lock(m_watchLock);
            if (!m_timer20 || now - m_lastVoiceTime.load() < kSilenceMs)
                return;
            speaker.swap(m_speaker);
            m_timer20 = false;
        }
        vel::gui::KillWindowTimer(m_window->Handle(), kTimerSpeaker);
        FireNotify(kNotifySpeaker,
                   CtrlFormat("<Notify><command>%d</command><PARAM><channel>%d</channel><userid>%s"
                              "</userid><flag>%d</flag></PARAM></Notify>",
                              kNotifySpeaker, m_channel.load(), speaker.c_str(), 0));
    } else if (id == kTimerCapture) {
        {
            std::lock_guard lock(m_watchLock);
            if (!m_timer21 || now - m_lastCaptureTime.load() < kSilenceMs)
                return;
            m_timer21 = false;
        }
        vel::gui::KillWindowTimer(m_window->Handle(), kTimerCapture);
        FireNotify(kNotifyCaptureSilent,
                   CtrlFormat("<Notify><command>%d</command><PARAM><channel>%d</channel></PARAM></Notify>",
                              kNotifyCaptureSilent, m_channel.load()));
    }
}

uint16_t CSquadVoiceCtrlCtrl::OnNotify(int32_t id, std::string xml)
{
    if (id == 32817 && IntParam(xml, "result", -1) == 0) {
        talkaudio::SetCallPeer(ParamOf(xml, "userid"));
        talkaudio::StartCapture(this, kTalkIndiv);
        talkaudio::StartLivePlay();
    } else if (id == 33 && IntParam(xml, "type", -1) == 523 && InCall()) {
        EndCallAudio();
    }
    auto record = std::make_unique<Record>();
    record->event = 1;
    record->notifyXml = xml;
    record->args = {Variant::Int(id), Variant::Ansi(xml), Variant::Int(int32_t(xml.size())), Variant::Int(0)};
    if (id != 49 && id != 69) {
        Deliver<TalkNotifyMsg>(std::move(record));
        return 0;
    }
    uint32_t transaction = uint32_t(IntParam(xml, "transacid", 0));
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(m_responsesLock);
        m_responses[transaction] = waiter;
    }
    int32_t decision = -1;
    if (Deliver<TalkNotifyMsg>(std::move(record))) {
        std::unique_lock lock(waiter->mutex);
        bool answered = waiter->cond.wait_for(lock, std::chrono::milliseconds(ResponseWaitMs()), [&] {
            std::lock_guard il(m_inboxLock);
            return waiter->signalled || m_detaching;
        });
        if (answered && waiter->signalled)
            decision = IntParam(waiter->response, "ret", -1);
    }
    {
        std::lock_guard lock(m_responsesLock);
        if (auto it = m_responses.find(transaction); it != m_responses.end() && it->second == waiter)
            m_responses.erase(it);
    }
    return uint16_t(decision);
}

void CSquadVoiceCtrlCtrl::OnGroupVoice(uint16_t channel, const char* speaker, const uint8_t* payload,
                                       int32_t length)
{
    talkaudio::Snapshot s = talkaudio::State();
    if ((s.speekOpen && s.tkType != kTalkGroup) || s.playDownloadId != -1 || s.connected.empty() ||
        s.connected.front() != Session() || int(channel) != m_channel.load())
        return;
    vel::audio::VEL_AUDIO_IputAudioData(payload, length);
    m_lastVoiceTime = vel::gui::ClockNow();
    std::string who = speaker ? speaker : "";
    bool changed;
    {
        std::lock_guard lock(m_watchLock);
        changed = !m_timer20 || m_speaker != who;
        m_speaker = who;
        if (changed)
            m_timer20 = true;
    }
    if (!changed)
        return;
    auto record = std::make_unique<Record>();
    std::string xml =
        CtrlFormat("<Notify><command>%d</command><PARAM><channel>%d</channel><userid>%s</userid>"
                   "<flag>%d</flag></PARAM></Notify>",
                   kNotifySpeaker, int(channel), who.c_str(), 1);
    record->event = 1;
    record->notifyXml = xml;
    record->args = {Variant::Int(kNotifySpeaker), Variant::Ansi(xml), Variant::Int(int32_t(xml.size())),
                    Variant::Int(0)};
    // Posted: voice keeps flowing while the page hears of the new speaker.
    Deliver<TalkSpeakerMsg>(std::move(record));
}

void CSquadVoiceCtrlCtrl::OnDownload(int32_t id, const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
        return;
    std::shared_ptr<CAudioPlayer> player;
    {
        std::lock_guard lock(talkaudio::PlaybackMutex());
        talkaudio::Playback& p = talkaudio::PlaybackUnlocked();
        if (p.downloadId == id && p.player) {
            p.received += uint64_t(length);
            player = p.player;
        }
    }
    if (player) {
        player->Write(data, uint32_t(length));
        return;
    }
    std::lock_guard lock(m_downloadsLock);
    auto it = m_downloads.find(id);
    if (it == m_downloads.end())
        return;
    const char* who = it->second.voice ? "g_GTKOnHisVoiceFileData" : "g_GTKOnHisFileData";
    std::string host = vel::fs::ToHost(vel::AnsiToUtf16(it->second.storePath));
    FILE* f = host.empty() ? nullptr : fopen(host.c_str(), "ab");
    if (!f) {
        CtrlLog("[DOROzoz]%s Open file %s failed !\n", who, it->second.storePath.c_str());
        return;
    }
    size_t written = fwrite(data, 1, size_t(length), f);
    fclose(f);
    it->second.written += written;
    CtrlLog("[DOROzoz]%s write file suc %s(%d)!\n", who, it->second.storePath.c_str(), length);
}

uint16_t GTK_CALL CSquadVoiceCtrlCtrl::NotifyThunk(void*, int32_t id, const char* xml, int32_t len,
                                                   void* user)
{
    auto* self = static_cast<CSquadVoiceCtrlCtrl*>(user);
    if (!self || !xml)
        return 0xFFFF;
    return self->OnNotify(id, std::string(xml, len > 0 ? size_t(len) : strlen(xml)));
}

void GTK_CALL CSquadVoiceCtrlCtrl::GroupVoiceThunk(void*, uint16_t channel, const char* speaker,
                                                   const uint8_t* payload, int32_t length, uint16_t,
                                                   void* user)
{
    if (auto* self = static_cast<CSquadVoiceCtrlCtrl*>(user))
        self->OnGroupVoice(channel, speaker, payload, length);
}

void GTK_CALL CSquadVoiceCtrlCtrl::IndivVoiceThunk(void*, const char*, const uint8_t* payload, int32_t length,
                                                   uint16_t, void* user)
{
    if (user)
        vel::audio::VEL_AUDIO_IputAudioData(payload, length);
}

void GTK_CALL CSquadVoiceCtrlCtrl::DataThunk(void*, uint16_t channel, const char* sender, const uint8_t* data,
                                             int32_t length, void* user)
{
    auto* self = static_cast<CSquadVoiceCtrlCtrl*>(user);
    if (!self || length < 0)
        return;
    auto record = std::make_unique<Record>();
    record->event = 4;
    std::string from = sender ? std::string(sender).substr(0, 255) : std::string();
    std::string bytes =
        data ? std::string(reinterpret_cast<const char*>(data), size_t(length)) : std::string();
    record->args = {Variant::Int(channel), Variant::Ansi(from), Variant::Ansi(bytes), Variant::Int(length)};
    self->Deliver<TalkDataMsg>(std::move(record));
}

void GTK_CALL CSquadVoiceCtrlCtrl::GpsThunk(void*, const char* user, const uint8_t* gps, void* self)
{
    auto* c = static_cast<CSquadVoiceCtrlCtrl*>(self);
    if (!c || !gps)
        return;
    auto record = std::make_unique<Record>();
    record->event = 2;
    std::string text = GpsText(gps);
    record->args = {Variant::Ansi(user ? user : ""), Variant::Ansi(text), Variant::Int(int32_t(text.size()))};
    c->Deliver<TalkGpsMsg>(std::move(record));
}

void GTK_CALL CSquadVoiceCtrlCtrl::AlarmThunk(void*, const char* user, const uint8_t* gps,
                                              const uint8_t* alarm, void* self)
{
    auto* c = static_cast<CSquadVoiceCtrlCtrl*>(self);
    if (!c || !gps || !alarm)
        return;
    auto record = std::make_unique<Record>();
    record->event = 3;
    std::string g = GpsText(gps), a = AlarmText(alarm);
    record->args = {Variant::Ansi(user ? user : ""), Variant::Ansi(g), Variant::Int(int32_t(g.size())),
                    Variant::Ansi(a), Variant::Int(int32_t(a.size()))};
    c->Deliver<TalkAlarmMsg>(std::move(record));
}

void GTK_CALL CSquadVoiceCtrlCtrl::DownloadThunk(int32_t id, const uint8_t* data, int32_t length, void* user)
{
    if (auto* self = static_cast<CSquadVoiceCtrlCtrl*>(user))
        self->OnDownload(id, data, length);
}
