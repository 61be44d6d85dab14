/*
 * Groups each channel's voice payloads into bursts and writes every finished burst as a WAV file,
 * then reports it through the emit callback. Voice adds a payload to its channel's burst. It first
 * finishes the old burst when the speaker changes, the gap is too long or the frame cap is
 * reached. Tick finishes bursts that have gone quiet. Finish decodes the burst, empties it and
 * names the file with one counter shared by all channels.
 */
#include "VoiceRecorder.h"

#include "platform/audio/VoiceCodec.h"
#include "platform/audio/Wav.h"

#include <sys/stat.h>

namespace vel::talkserver {

namespace {

// Gaps are compared with >, so a payload exactly 600 ms after the previous one still joins the
// burst.
constexpr int64_t kBurstGapMs = 600;
// A speaker that never lets go is cut into files of at most ten minutes.
constexpr size_t kMaxFrames = 10 * 60 * 50;

bool SafeName(const std::string& s)
{
    for (char c : s)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            return false;
    // Only letters, digits, '-', '_' and '.' are allowed, and the name must be non-empty and not
    // start with a dot: "a.b" passes, ".x" and "a/b" fall back to "speaker".
    return !s.empty() && s[0] != '.';
}

} // namespace

VoiceRecorder::VoiceRecorder(std::string voiceDir, std::function<void(const std::string&)> emit)
    : m_dir(std::move(voiceDir)), m_emit(std::move(emit))
{
    mkdir(m_dir.c_str(), 0755);
}

void VoiceRecorder::Voice(uint16_t channel, const std::string& speaker, const uint8_t* payload, size_t length,
                          int64_t nowMs)
{
    // Only this system's voice payloads can be decoded into a file.
    if (!audio::ParseVoice(std::span<const uint8_t>(payload, length)))
        return;
    Burst& b = m_bursts[channel];
    if (!b.payloads.empty() &&
        (b.speaker != speaker || nowMs - b.lastMs > kBurstGapMs || b.payloads.size() >= kMaxFrames))
        Finish(channel, b);
    b.speaker = speaker;
    b.lastMs = nowMs;
    b.payloads.emplace_back(payload, payload + length);
}

void VoiceRecorder::Tick(int64_t nowMs)
{
    for (auto& [channel, b] : m_bursts)
        if (!b.payloads.empty() && nowMs - b.lastMs > kBurstGapMs)
            Finish(channel, b);
}

void VoiceRecorder::Finish(uint16_t channel, Burst& b)
{
    std::vector<int16_t> pcm = audio::DecodeBurst(b.payloads);
    b.payloads.clear();
    // Speaker ids are the server's users; keep only plain file-name characters.
    std::string who = SafeName(b.speaker) ? b.speaker : "speaker";
    std::string name = "ch" + std::to_string(channel) + "-" + who + "-" + std::to_string(++m_count) + ".wav";
    audio::WavWriter w;
    if (!w.Open(m_dir + "/" + name, audio::PcmFormat{}) || !w.Write(pcm.data(), pcm.size() * 2)) {
        m_emit("event voicefile-failed channel=" + std::to_string(channel) + " user=" + b.speaker);
        return;
    }
    // The 44 is the WAV header: 16,000 samples give bytes=32044.
    m_emit("event voicefile channel=" + std::to_string(channel) + " user=" + b.speaker + " file=" + name +
           " bytes=" + std::to_string(44 + pcm.size() * 2));
}

} // namespace vel::talkserver
