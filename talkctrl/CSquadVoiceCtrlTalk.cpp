// The talk control: group talk (join, quit, speak), individual calls and
// invitations with the page's answers to them, and messages, relayed data
// and pushed video.

#include "CSquadVoiceCtrlInternal.h"

#include "CtrlLog.h"
#include "platform/gui/Clock.h"
#include "platform/gui/MessageLoop.h"
#include "talk/markup/XmlMarkup.h"

#include <algorithm>
#include <cstring>

using vel::XmlMarkup;

// ---- Group talk ------------------------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::GTKJoinGroup(int32_t nChannelNo)
{
    if (!m_connected)
        return -1;
    // Joining while in a channel first quits it, so the control is in at most one group.
    if (m_channel != -1)
        GTKQuitGroup();
    // Only the low 16 bits of the channel number are passed; a failed join leaves m_channel and
    // the audio state unchanged.
    if (GTK_CLIENT_JoinGroup(Session(), uint16_t(nChannelNo), GroupVoiceThunk, this) != 0)
        return Failed("GTK_CLIENT_JoinGroup");
    // Live playback is started before the session is added to the connected list that
    // StopLivePlayIfUnused checks.
    talkaudio::StartLivePlay();
    m_channel = nChannelNo;
    talkaudio::AddConnected(Session());
    return 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKQuitGroup()
{
    if (!m_connected)
        return -1;
    // Quitting when in no group counts as success.
    if (m_channel == -1)
        return 0;
    if (GTK_CLIENT_QuitGroup(Session()) != 0)
        return Failed("GTK_CLIENT_QuitGroup");
    // The session leaves the connected list first, so live playback stops only when no other
    // session is in a group and no call peer is set.
    talkaudio::RemoveConnected(Session());
    talkaudio::StopLivePlayIfUnused();
    talkaudio::Snapshot s = talkaudio::State();
    // The microphone is stopped only when it captures group talk; a call's capture keeps running.
    if (s.speekOpen && s.tkType == kTalkGroup) {
        if (!talkaudio::StopCapture())
            CtrlLog("[DOROzoz]Error: VEL_AUDIO_StopAudioIn is lost!\r\n");
    } else {
        CtrlLog("[DOROzoz]g_bSpeekOpen: %d, g_tkType: %d", int(s.speekOpen), s.tkType);
    }
    vel::gui::KillWindowTimer(m_window->Handle(), kTimerCapture);
    LeaveChannelWatches();
    return 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKStartSpeek()
{
    if (!m_connected || m_channel == -1)
        return -1;
    talkaudio::Snapshot s = talkaudio::State();
    // Any open capture, group or call, refuses a new one; StartCapture would otherwise return true
    // and keep the first routing.
    if (s.speekOpen) {
        CtrlLog("[DOROzoz]：Other types of talking is opening. g_tkType: %d\r\n", s.tkType);
        return -1;
    }
    // StartCapture's result is not checked here; its failures are only logged.
    talkaudio::StartCapture(this, kTalkGroup);
    // The start time is recorded and m_timer21 set under m_watchLock before the one-second
    // kTimerCapture timer is armed.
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
    // Only this session's own group capture can be stopped; a call's capture or another control's
    // capture returns -1.
    if (!s.speekOpen || s.tkType != kTalkGroup || s.owner != Session())
        return -1;
    if (!talkaudio::StopCapture())
        CtrlLog("[DOROzoz]Error: VEL_AUDIO_StopAudioIn is lost!\r\n");
    vel::gui::KillWindowTimer(m_window->Handle(), kTimerCapture);
    {
        std::lock_guard lock(m_watchLock);
        m_timer21 = false;
    }
    // An empty voice packet goes to the channel read from the snapshot, since StopCapture has
    // already reset the shared channel to -1.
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
    // Refused while the microphone is open for any talk or while a voice file is playing.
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
    // The peer is set before capture starts, because OnCaptureData sends call audio only while a
    // peer is set.
    talkaudio::SetCallPeer(lpToUser);
    talkaudio::StartCapture(this, kTalkIndiv);
    talkaudio::StartLivePlay();
    // rc is 0 here.
    return rc;
}

int32_t CSquadVoiceCtrlCtrl::GTKHangUp()
{
    if (!m_connected)
        return -1;
    // Capture is stopped only when InCall says so; a failed stop is only logged.
    if (InCall() && !talkaudio::StopCapture())
        CtrlLog("[DOROzoz]Error: VEL_AUDIO_StopAudioIn is lost!\r\n");
    // The peer is cleared before StopLivePlayIfUnused, which keeps playback while a peer is set.
    talkaudio::SetCallPeer("");
    // The library's hang-up result is not checked; the method always returns 0 once connected.
    GTK_CLIENT_HangUp(Session());
    talkaudio::StopLivePlayIfUnused();
    return 0;
}

// Shared by GTKIndivCallEx and GTKIndivCallForced, which differ only in the forced byte. Unlike
// GTKIndivCall it does not check voice-file playback, set a peer or start audio; a negative result
// is logged with the library's last error, and any other result is returned unchanged.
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
    // A null message is sent as an empty string.
    int32_t rc = GTK_CLIENT_TalkInvite(Session(), uint16_t(nChannelNo), lpUserID, lpMsg ? lpMsg : "");
    return rc != 0 ? Failed("GTK_CLIENT_TalkInvite", rc) : 0;
}

int32_t CSquadVoiceCtrlCtrl::GTKTalkInviteEx(int32_t nChannelNo, const char* lpUserID, const char* lpMsg)
{
    if (!m_connected || Missing(lpUserID))
        return -1;
    // The last argument is 0 here and 1 in the forced variant; any non-negative result is passed
    // back to the caller.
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
    // At most ulLen bytes are copied, stopping at the first NUL; ulLen of 0 or less gives empty
    // text, which then fails the root check and returns -1.
    std::string text(lpXMLResponce, strnlen(lpXMLResponce, ulLen > 0 ? size_t(ulLen) : 0));
    XmlMarkup m;
    m.LoadText(text);
    m.ResetPos();
    // The root element must be named "Responce", spelled so.
    if (!m.FindNext("Responce"))
        return -1;
    int32_t command = IntParam(text, "command", -1);
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(m_responsesLock);
        if (auto it = m_responses.find(ulTransacID); it != m_responses.end())
            waiter = it->second;
    }
    // An unknown transaction id returns -1 with no audio changes.
    if (!waiter)
        return -1;
    if (command == 49 && IntParam(text, "ret", -1) == 0) {
        // Accepting a call takes the microphone from group talk and from
        // any call before.
        talkaudio::Snapshot s = talkaudio::State();
        // Both branches stop the capture because StartCapture returns early while one is open;
        // without this the call would keep the old talk type and routing.
        if (s.speekOpen && s.tkType == kTalkGroup)
            talkaudio::StopCapture();
        else if (s.speekOpen && s.tkType == kTalkIndiv)
            talkaudio::StopCapture();
        // The caller's id from userfromid becomes the call peer before capture starts, so the
        // first captured block has a target.
        talkaudio::SetCallPeer(ParamOf(text, "userfromid"));
        GTK_CLIENT_SetIndivCallCallBack(Session(), IndivVoiceThunk, this);
        talkaudio::StartCapture(this, kTalkIndiv);
        talkaudio::StartLivePlay();
    }
    {
        std::lock_guard lock(waiter->mutex);
        // At most 1023 characters are stored, within the Waiter's 1,024-byte bound.
        waiter->response = text.substr(0, 1023);
        waiter->signalled = true;
    }
    // signalled is set under the waiter's mutex before the notify, so a woken waiter always sees
    // the answer.
    waiter->cond.notify_all();
    return 0;
}

// ---- Messages, data, video -----------------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::GTKSendMsg(const char* lpToUser, const char* lpMsg, int32_t ulLen)
{
    if (!m_connected || Missing(lpToUser) || Missing(lpMsg))
        return -1;
    // ulLen is passed on unchecked.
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
    // The length is limited to both ulLen and the string length, so nothing past the first NUL is
    // sent; ulLen 100 with "abc" sends 3 bytes.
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
    // A null message is sent as an empty string.
    int32_t rc = GTK_CLIENT_PushVideo(Session(), lpToUser, lpRealURL, lpMsg ? lpMsg : "");
    return rc != 0 ? Failed("GTK_CLIENT_PushVideo", rc) : 0;
}
