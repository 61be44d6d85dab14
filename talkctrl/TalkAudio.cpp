/*
 * Keeps the process-wide audio state that all talk controls share: one microphone capture with its
 * talk type, owning session, group channel and call peer, the live-playback flag, the sessions in
 * a group, and the single voice-file playback. Each start or stop call claims or releases its flag
 * under g_mutex before touching the device, and is a no-op when already in that state. Captured
 * blocks arrive on the microphone thread in OnCaptureData, which copies the routing under the lock
 * and sends to the group channel or the call peer. Playback has its own mutex; callers lock it
 * through PlaybackMutex before using PlaybackUnlocked.
 */
#include "TalkAudio.h"

#include "CSquadVoiceCtrlCtrl.h"
#include "CtrlLog.h"
#include "platform/audio/LiveAudio.h"
#include "talk/SquadVoice.h"

#include <algorithm>
#include <mutex>

using namespace vel::audio;

namespace talkaudio {

namespace {

std::mutex g_mutex;
bool g_bSpeekOpen = false;
bool g_bSpeekPlay = false;
int g_tkType = kTalkNone;
void* g_owner = nullptr;
int g_talkChannel = -1;
std::string g_callPeer;
std::vector<void*> g_connected;
CSquadVoiceCtrlCtrl* g_captureCtrl = nullptr;

std::mutex g_playbackMutex;
Playback g_playback;

// The microphone's thread: each block is one complete voice payload.
void OnCaptureData(int32_t, const uint8_t* block, int32_t length, void* user)
{
    auto* ctrl = static_cast<CSquadVoiceCtrlCtrl*>(user);
    if (!ctrl) {
        CtrlLog("[DOROzoz]g_GetAudioData Invalid para!\r\n");
        return;
    }
    // The capture is noted before routing, so it counts even when the block is then dropped.
    ctrl->NoteCapture();
    int type;
    void* owner;
    int channel;
    std::string peer;
    {
        std::lock_guard lock(g_mutex);
        type = g_tkType;
        owner = g_owner;
        channel = g_talkChannel;
        peer = g_callPeer;
    }
    // A block with neither a group channel nor a call peer is dropped; the sends run outside the
    // lock on the copied routing.
    if (type == kTalkGroup && channel != -1) {
        if (GTK_CLIENT_SendGroupVoiceData(owner, uint16_t(channel), block, length) != 0)
            CtrlLog("[DOROzoz]GTK_CLIENT_SendGroupVoiceData failed!\r\n");
    } else if (type == kTalkIndiv && !peer.empty()) {
        if (GTK_CLIENT_SendIndivVoiceData(owner, peer.c_str(), block, length) != 0)
            CtrlLog("[DOROzoz]GTK_CLIENT_SendIndivVoiceData to user %s failed!\r\n", peer.c_str());
    }
}

} // namespace

Snapshot State()
{
    std::lock_guard lock(g_mutex);
    Snapshot s;
    s.speekOpen = g_bSpeekOpen;
    s.speekPlay = g_bSpeekPlay;
    s.tkType = g_tkType;
    s.owner = g_owner;
    s.talkChannel = g_talkChannel;
    s.callPeer = g_callPeer;
    s.connected = g_connected;
    {
        // g_mutex is taken before g_playbackMutex here.
        std::lock_guard playLock(g_playbackMutex);
        s.playDownloadId = g_playback.downloadId;
    }
    return s;
}

bool StartCapture(CSquadVoiceCtrlCtrl* ctrl, int type)
{
    {
        std::lock_guard lock(g_mutex);
        if (g_bSpeekOpen) {
            CtrlLog("[DOROzoz]__VEL_AUDIO_StartAudioIn g_bSpeekOpen = true!\r\n");
            // Already open returns true without changing owner, type or channel, so the first
            // starter's routing stays.
            return true;
        }
        // Claimed before the device starts, so a second starter sees it.
        g_bSpeekOpen = true;
        g_tkType = type;
        g_owner = ctrl->Session();
        // A channel is recorded only for group talk; call capture keeps -1.
        g_talkChannel = type == kTalkGroup ? ctrl->Channel() : -1;
        g_captureCtrl = ctrl;
    }
    CtrlLog("[DOROzoz]__VEL_AUDIO_StartAudioIn!\r\n");
    // ctrl is the user pointer handed back to OnCaptureData; a failed registration is only logged
    // and the device is still started.
    if (!VEL_AUDIO_SetAudioInCallBack(OnCaptureData, ctrl))
        CtrlLog("[DOROzoz]Error:VEL_AUDIO_SetAudioInCallBack is lost!\r\n");
    bool ok = VEL_AUDIO_StartAudioIn(2);
    if (!ok)
        CtrlLog("[DOROzoz]Error:VEL_AUDIO_StartAudioIn is lost!\r\n");
    return ok;
}

bool StopCapture()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_bSpeekOpen) {
            CtrlLog("[DOROzoz]__VEL_AUDIO_StopAudioIn g_bSpeekOpen = false!\r\n");
            return true;
        }
    }
    CtrlLog("[DOROzoz]__VEL_AUDIO_StopAudioIn!\r\n");
    bool ok = VEL_AUDIO_StopAudioIn();
    if (!ok)
        CtrlLog("[DOROzoz]Error:VEL_AUDIO_StopAudioIn is lost!\r\n");
    CtrlLog("[DOROzoz]__VEL_AUDIO_StopAudioIn ret!\r\n");
    // The state is cleared even when the device stop fails, so the flags always return to closed.
    std::lock_guard lock(g_mutex);
    g_tkType = kTalkNone;
    g_owner = nullptr;
    g_talkChannel = -1;
    g_bSpeekOpen = false;
    g_captureCtrl = nullptr;
    return ok;
}

bool StartLivePlay()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_bSpeekPlay) {
            CtrlLog("[DOROzoz]__VEL_AUDIO_StartPlay g_bSpeekPlay = true!\r\n");
            return true;
        }
        g_bSpeekPlay = true;
    }
    CtrlLog("[DOROzoz]__VEL_AUDIO_StartPlay!\r\n");
    bool ok = VEL_AUDIO_StartPlay(2);
    if (!ok)
        CtrlLog("[DOROzoz]Error:VEL_AUDIO_StartPlay is lost!\r\n");
    return ok;
}

bool StopLivePlay()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_bSpeekPlay) {
            CtrlLog("[DOROzoz]__VEL_AUDIO_StopPlay g_bSpeekPlay = false!\r\n");
            return true;
        }
        // The flag is cleared before the device stop, so a concurrent caller sees playback as
        // already stopped.
        g_bSpeekPlay = false;
    }
    CtrlLog("[DOROzoz]__VEL_AUDIO_StopPlay!\r\n");
    bool ok = VEL_AUDIO_StopPlay();
    if (!ok) {
        CtrlLog("[DOROzoz]Error:VEL_AUDIO_StopPlay is lost!\r\n");
        CtrlLog("[DOROzoz]Error: VEL_AUDIO_StopPlay is lost!\r\n");
    }
    return ok;
}

void StopLivePlayIfUnused()
{
    bool unused;
    {
        std::lock_guard lock(g_mutex);
        // Playback stops only when no session is in a group and no call peer is set.
        unused = g_connected.empty() && g_callPeer.empty();
    }
    if (unused)
        StopLivePlay();
}

void SetCallPeer(const std::string& peer)
{
    std::lock_guard lock(g_mutex);
    g_callPeer = peer;
}

std::string CallPeer()
{
    std::lock_guard lock(g_mutex);
    return g_callPeer;
}

void AddConnected(void* session)
{
    std::lock_guard lock(g_mutex);
    // A session is added once at most.
    if (std::find(g_connected.begin(), g_connected.end(), session) == g_connected.end())
        g_connected.push_back(session);
}

void RemoveConnected(void* session)
{
    std::lock_guard lock(g_mutex);
    g_connected.erase(std::remove(g_connected.begin(), g_connected.end(), session), g_connected.end());
}

bool IsFirstConnected(void* session)
{
    std::lock_guard lock(g_mutex);
    // True only for the earliest added session still present.
    return !g_connected.empty() && g_connected.front() == session;
}

// The caller must hold PlaybackMutex while using the returned reference.
Playback& PlaybackUnlocked()
{
    return g_playback;
}

std::mutex& PlaybackMutex()
{
    return g_playbackMutex;
}

void ResetForTests()
{
    // These run before g_mutex is taken, because both lock it themselves.
    StopCapture();
    StopLivePlay();
    std::lock_guard lock(g_mutex);
    g_callPeer.clear();
    g_connected.clear();
    std::lock_guard playLock(g_playbackMutex);
    g_playback = Playback{};
}

} // namespace talkaudio
