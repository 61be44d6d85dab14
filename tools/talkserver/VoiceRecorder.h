#pragma once
// Keeps every group burst as a voice file the file service serves through
// download_voice: the voice payloads one speaker sends on one channel until
// another speaker takes over or no voice comes for 600 ms are decoded and
// written as 16-bit mono PCM WAV at 16,000 samples per second to
// DATA/voice/ch<channel>-<speaker>-<n>.wav, and the event line
// "event voicefile channel=C user=U file=NAME bytes=B" tells who listens.
//
// Runs under the server core's lock (Voice and Tick come from the core);
// decoding and writing happen there too, once per burst.

#include "tools/talkserver/TalkServer.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vel::talkserver {

class VoiceRecorder : public VoiceObserver
{
public:
    VoiceRecorder(std::string voiceDir, std::function<void(const std::string&)> emit);
    void Voice(uint16_t channel, const std::string& speaker, const uint8_t* payload, size_t length,
               int64_t nowMs) override;
    void Tick(int64_t nowMs) override;

private:
    struct Burst
    {
        std::string speaker;
        int64_t lastMs = 0;
        std::vector<std::vector<uint8_t>> payloads;
    };
    void Finish(uint16_t channel, Burst& burst);

    std::string m_dir;
    std::function<void(const std::string&)> m_emit;
    std::map<uint16_t, Burst> m_bursts;
    unsigned m_count = 0;
};

} // namespace vel::talkserver
