#pragma once
// The talk audio every control in the process shares, because there is one
// microphone and one speaker:
//   capture      closed | open for group talk (1) | open for a call (2),
//                with one owner session (and the channel for group talk);
//   live play    stopped | playing (group voice and calls);
//   voice file   none | one download being played by a CAudioPlayer.
// The state is guarded by one mutex, held only for reads and writes of the
// fields, never across a call into the talk library or the sound layer.

#include "CAudioPlayer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSquadVoiceCtrlCtrl;

namespace talkaudio {

enum TalkType : int
{
    kTalkNone = 0,
    kTalkGroup = 1,
    kTalkIndiv = 2,
};

struct Snapshot
{
    bool speekOpen = false; // g_bSpeekOpen
    bool speekPlay = false; // g_bSpeekPlay
    int tkType = kTalkNone; // g_tkType
    void* owner = nullptr;
    int talkChannel = -1;
    std::string callPeer;
    std::vector<void*> connected;
    int playDownloadId = -1;
};
Snapshot State();

// Capture (the microphone feeds the owner's session).
bool StartCapture(CSquadVoiceCtrlCtrl* ctrl, int type);
bool StopCapture();
// Live playback.
bool StartLivePlay();
bool StopLivePlay();
// Stops live playback when no joined control and no call need it.
void StopLivePlayIfUnused();

void SetCallPeer(const std::string& peer);
std::string CallPeer();

void AddConnected(void* session);
void RemoveConnected(void* session);
bool IsFirstConnected(void* session);

// Voice-file playback record.
struct Playback
{
    int downloadId = -1;
    uint64_t received = 0;
    std::shared_ptr<CAudioPlayer> player; // writers hold a copy while they write
};
// Runs `fn` with the record under the state's lock (keep it short: no
// library calls inside).
template <class Fn> auto WithPlayback(Fn&& fn);
Playback& PlaybackUnlocked();
std::mutex& PlaybackMutex();

template <class Fn> auto WithPlayback(Fn&& fn)
{
    std::lock_guard lock(PlaybackMutex());
    return fn(PlaybackUnlocked());
}

// Forgets everything (tests start each case from a quiet process).
void ResetForTests();

} // namespace talkaudio
