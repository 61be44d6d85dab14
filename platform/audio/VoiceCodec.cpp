/*
 * Turns 20 ms PCM frames into voice payloads and back. PackVoice and ParseVoice write and read the
 * 12-byte little-endian head in front of an Opus packet. VoiceEncoder and VoiceDecoder each wrap
 * one Opus encoder or decoder at kSampleRate mono, and DecodeBurst runs ParseVoice and one decoder
 * over a list of payloads.
 */
#include "VoiceCodec.h"

#include "Devices.h"

#include <cstring>

namespace vel::audio {

std::vector<uint8_t> PackVoice(const VoiceHead& head, std::span<const uint8_t> opus)
{
    std::vector<uint8_t> out(kVoiceHeadSize + opus.size());
    out[0] = 'V';
    out[1] = 1;
    // Example: sequence 0x1234 is stored as 0x34 then 0x12.
    out[2] = uint8_t(head.sequence);
    out[3] = uint8_t(head.sequence >> 8);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = uint8_t(head.timestamp >> (8 * i));
        out[8 + i] = uint8_t(head.capturedMs >> (8 * i));
    }
    if (!opus.empty())
        memcpy(out.data() + kVoiceHeadSize, opus.data(), opus.size());
    return out;
}

std::optional<VoiceHead> ParseVoice(std::span<const uint8_t> payload, std::span<const uint8_t>* opus)
{
    // At least one byte past the head is required, so a head with no Opus bytes is rejected.
    if (payload.size() <= kVoiceHeadSize || payload[0] != 'V' || payload[1] != 1)
        return std::nullopt;
    VoiceHead h;
    h.sequence = uint16_t(payload[2] | payload[3] << 8);
    for (int i = 0; i < 4; ++i) {
        h.timestamp |= uint32_t(payload[4 + i]) << (8 * i);
        h.capturedMs |= uint32_t(payload[8 + i]) << (8 * i);
    }
    if (opus)
        *opus = payload.subspan(kVoiceHeadSize);
    return h;
}

VoiceEncoder::VoiceEncoder()
{
    int err = 0;
    m_enc = opus_encoder_create(int(kSampleRate), 1, OPUS_APPLICATION_VOIP, &err);
    // A failed create leaves m_enc null, which IsOpen reports and Encode turns into an empty
    // packet.
    if (err != OPUS_OK) {
        m_enc = nullptr;
        return;
    }
    opus_encoder_ctl(m_enc, OPUS_SET_BITRATE(24000));
    opus_encoder_ctl(m_enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
}

VoiceEncoder::~VoiceEncoder()
{
    if (m_enc)
        opus_encoder_destroy(m_enc);
}

std::vector<uint8_t> VoiceEncoder::Encode(const int16_t* frame)
{
    if (!m_enc)
        return {};
    // Room for what opus_encode may write; the vector is then shrunk to the byte count it returns.
    std::vector<uint8_t> out(1275);
    opus_int32 n = opus_encode(m_enc, frame, int(kFrameSamples), out.data(), opus_int32(out.size()));
    if (n <= 0)
        return {};
    out.resize(size_t(n));
    return out;
}

VoiceDecoder::VoiceDecoder()
{
    int err = 0;
    m_dec = opus_decoder_create(int(kSampleRate), 1, &err);
    if (err != OPUS_OK)
        m_dec = nullptr;
}

VoiceDecoder::~VoiceDecoder()
{
    if (m_dec)
        opus_decoder_destroy(m_dec);
}

bool VoiceDecoder::Decode(const uint8_t* packet, size_t length, int16_t* frame)
{
    // A null packet is passed with length 0, which asks Opus to conceal a lost frame; a missing
    // decoder counts as a failed decode.
    int n = m_dec ? opus_decode(m_dec, packet, opus_int32(packet ? length : 0), frame, int(kFrameSamples), 0)
                  : -1;
    // Anything but exactly one frame of samples, an error code included, leaves silence.
    if (n != int(kFrameSamples)) {
        memset(frame, 0, kFrameSamples * sizeof(int16_t));
        return false;
    }
    return true;
}

std::vector<int16_t> DecodeBurst(const std::vector<std::vector<uint8_t>>& payloads)
{
    VoiceDecoder decoder;
    std::vector<int16_t> pcm;
    int16_t frame[kFrameSamples];
    for (const auto& p : payloads) {
        std::span<const uint8_t> opus;
        if (!ParseVoice(p, &opus))
            continue;
        // A voice payload whose Opus bytes fail to decode still adds a frame of silence, so the
        // burst keeps its length; non-voice payloads add nothing.
        decoder.Decode(opus.data(), opus.size(), frame);
        pcm.insert(pcm.end(), frame, frame + kFrameSamples);
    }
    return pcm;
}

} // namespace vel::audio
