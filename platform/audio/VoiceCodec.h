#pragma once
// Live voice on the wire: one payload per 20 ms frame, an Opus packet behind
// a 12-byte head
//   0  'V'        magic
//   1  1          version
//   2  sequence   16-bit, little-endian, per microphone
//   4  timestamp  32-bit sample clock (16 kHz) of the frame's first sample
//   8  captured   32-bit steady-clock milliseconds of the frame's first
//                 sample on the speaker's machine (for measuring delay)
// A payload that does not start with this head is not played.

#include <opus/opus.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vel::audio {

struct VoiceHead
{
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t capturedMs = 0;
};
inline constexpr size_t kVoiceHeadSize = 12;

std::vector<uint8_t> PackVoice(const VoiceHead& head, std::span<const uint8_t> opus);
// The head and the Opus bytes of a payload, or nullopt.
std::optional<VoiceHead> ParseVoice(std::span<const uint8_t> payload,
                                    std::span<const uint8_t>* opus = nullptr);

// Opus at 16 kHz mono, tuned for speech.
class VoiceEncoder
{
public:
    VoiceEncoder();
    ~VoiceEncoder();
    VoiceEncoder(const VoiceEncoder&) = delete;
    VoiceEncoder& operator=(const VoiceEncoder&) = delete;
    bool IsOpen() const { return m_enc != nullptr; }
    // One 20 ms frame (320 samples) -> one Opus packet (empty on failure).
    std::vector<uint8_t> Encode(const int16_t* frame);

private:
    OpusEncoder* m_enc = nullptr;
};

class VoiceDecoder
{
public:
    VoiceDecoder();
    ~VoiceDecoder();
    VoiceDecoder(const VoiceDecoder&) = delete;
    VoiceDecoder& operator=(const VoiceDecoder&) = delete;
    // One packet -> one 20 ms frame; null packet: conceal a lost frame.
    // False on a corrupt packet (the frame is silence then).
    bool Decode(const uint8_t* packet, size_t length, int16_t* frame);

private:
    OpusDecoder* m_dec = nullptr;
};

// Decodes a stream of voice payloads (one burst) into 16-bit PCM; payloads
// that are not voice are skipped. Used to keep a burst as a voice file.
std::vector<int16_t> DecodeBurst(const std::vector<std::vector<uint8_t>>& payloads);

} // namespace vel::audio
