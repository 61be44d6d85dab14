#pragma once
// Sound devices behind one choice of backend per process:
//   null  no microphone (capture delivers nothing) and silent outputs;
//   wav   the microphone is a WAV file read at real-time pace (20 ms frames;
//         at its end the microphone goes quiet), outputs are WAV files;
//   alsa  the real microphone and speaker.
// The choice comes from SetAudioConfig, else from the environment:
// VEL_AUDIO (null|wav|alsa, default null), VEL_AUDIO_CAPTURE_WAV,
// VEL_AUDIO_PLAYBACK_WAV (live voice), VEL_AUDIO_PLAYER_WAV (voice files),
// VEL_AUDIO_ALSA_DEVICE (default "default").
//
// Every stream is 16-bit mono PCM at 16,000 samples per second: the voice
// files' rate, the live talk's rate (Opus wideband) and the player's rate,
// so no stream is ever resampled.

#include "Wav.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vel::audio {

inline constexpr uint32_t kSampleRate = 16000;
inline constexpr uint32_t kFrameMs = 20;
inline constexpr uint32_t kFrameSamples = kSampleRate * kFrameMs / 1000; // 320

struct AudioConfig
{
    std::string backend = "null";
    std::string captureWav;
    std::string playbackWav;
    std::string playerWav;
    std::string alsaDevice = "default";
};

// The configuration in force (set, or read from the environment once).
AudioConfig GetAudioConfig();
void SetAudioConfig(const AudioConfig& config);

// Milliseconds of a steady clock shared by every process on this machine
// (the talk's capture stamps are compared across processes).
uint32_t MonotonicMs();

// A microphone: delivers 20 ms frames (kFrameSamples samples) on a thread of
// its own from Start until Stop, stamped with the time its first sample was
// captured.
class CaptureDevice
{
public:
    using FrameFn = std::function<void(const int16_t* samples, uint32_t count, uint32_t capturedMs)>;
    virtual ~CaptureDevice() = default;
    virtual bool Start(FrameFn onFrame) = 0;
    virtual void Stop() = 0;
};

// A PCM output: Write takes any number of samples. A device output blocks
// at its own pace; file and null outputs return at once, so the caller
// paces them.
class PcmOutput
{
public:
    virtual ~PcmOutput() = default;
    virtual bool Write(const int16_t* samples, uint32_t count) = 0;
    // How long a sample written now takes to be heard (device buffer).
    virtual uint32_t DelayMs() const { return 0; }
    // True when Write blocks in real time (the caller need not pace).
    virtual bool Paced() const { return false; }
};

std::unique_ptr<CaptureDevice> OpenCapture(const AudioConfig& config);
// `wavPath` names the file for the wav backend (empty: no output, as null).
std::unique_ptr<PcmOutput> OpenOutput(const AudioConfig& config, const std::string& wavPath);

} // namespace vel::audio
