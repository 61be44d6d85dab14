#pragma once
// Live talk audio for the whole process (one microphone, one speaker):
// the six operations the talk control switches on and off.
//
// Capture: from StartAudioIn to StopAudioIn the microphone's 20 ms frames
// are Opus-encoded, each into one complete voice payload (VoiceCodec.h),
// and handed to the capture callback on the microphone's thread as
// (0, payload, length, user). A far side passes such a payload, unchanged,
// to its own IputAudioData.
//
// Playback: from StartPlay to StopPlay payloads given to IputAudioData go
// through a jitter buffer (speexdsp) and a playout thread that takes one
// frame every 20 ms, decodes it (concealing a lost one), and writes it to
// the speaker. Payloads that are not voice are dropped; a new burst (no
// voice for 300 ms, or a timestamp jump) restarts the buffer.
//
// The mode argument (always 2 from the control) selects nothing here.
// Every operation returns true on success; the control logs failures.

#include <cstdint>
#include <functional>

namespace vel::audio {

using AudioInCallback = void (*)(int32_t first, const uint8_t* block, int32_t length, void* user);

bool VEL_AUDIO_SetAudioInCallBack(AudioInCallback callback, void* user);
bool VEL_AUDIO_StartAudioIn(int32_t mode);
bool VEL_AUDIO_StopAudioIn();
bool VEL_AUDIO_StartPlay(int32_t mode);
bool VEL_AUDIO_IputAudioData(const uint8_t* block, int32_t length);
bool VEL_AUDIO_StopPlay();

// Measurement: called on the playout thread for every played frame that
// carried a capture stamp, with the stamp and the moment it is heard
// (written to the speaker plus the device's own delay), both MonotonicMs.
using PlayoutObserver = std::function<void(uint32_t capturedMs, uint32_t heardMs)>;
void SetPlayoutObserver(PlayoutObserver observer);

// Measurement in detail: per played frame, when it was captured, when it
// entered the jitter buffer, and when it is heard (MonotonicMs), with the
// output's period (the frame length for outputs this layer paces).
struct FrameTiming
{
    uint32_t capturedMs = 0;
    uint32_t bufferedMs = 0;
    uint32_t heardMs = 0;
    uint32_t devicePeriodMs = 0;
};
void SetFrameObserver(std::function<void(const FrameTiming&)> observer);

// Measurement: called on the microphone's thread after each payload has
// been handed to the capture callback (that is, sent), with its stamp.
using CaptureObserver = std::function<void(uint32_t capturedMs)>;
void SetCaptureObserver(CaptureObserver observer);

struct LiveAudioStats
{
    uint64_t framesCaptured = 0;
    uint64_t payloadsReceived = 0;
    uint64_t payloadsRejected = 0; // not voice
    uint64_t framesPlayed = 0;     // decoded from a received payload
    uint64_t framesConcealed = 0;  // lost frame inside a burst
};
LiveAudioStats GetLiveAudioStats();

} // namespace vel::audio
