#pragma once
// Voice datagrams: a short head of their own instead of the 16-byte control
// header, then the voice bytes up to the end of the datagram.
//
//   group       41 00 | channel (16 bits, big-endian) | token (8) | head length (8) | items | voice
//   individual  41 01 | head length (8) | items | voice
//
// The head length counts from the first byte to the first voice byte, so a
// head (items included) is at most 255 bytes. Group items: user id (0x0103)
// and client kind; individual items: call session, role (0 caller,
// 1 callee) and client kind. The codec checks the framing and the items'
// encoding; which items a receiver needs is its own rule.

#include "talk/TLVGroup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vel {

enum class VoiceKind : uint8_t
{
    None,
    Group,
    Indiv,
};

inline constexpr size_t kGroupVoiceFixed = 6; // bytes before a group head's items
inline constexpr size_t kIndivVoiceFixed = 3;
inline constexpr size_t kGroupVoiceTokenOffset = 4; // the token a relay rewrites per channel
inline constexpr size_t kMaxVoiceHead = 255;

struct VoiceHead
{
    VoiceKind kind = VoiceKind::None;
    uint16_t channel = 0; // group only
    uint8_t token = 0;    // group only
    TLVItems items;
    size_t length = 0; // head length: where the voice starts

    bool operator==(const VoiceHead&) const = default;
};

// The kind a datagram announces by its first two bytes.
VoiceKind VoiceKindOf(const uint8_t* data, size_t len);

// Reads the head of a voice datagram. False when the datagram is no voice
// datagram, is shorter than its fixed part, or its head length or items are
// malformed; the fixed fields present (kind, channel, token) are filled even
// then, for log lines.
bool DecodeVoiceHead(const uint8_t* data, size_t len, VoiceHead& head);

// The head (its length computed here) followed by the voice bytes. False
// when the head would exceed 255 bytes or an item cannot be written.
bool EncodeVoice(const VoiceHead& head, const uint8_t* voice, size_t voiceLength, std::vector<uint8_t>& out);

VoiceHead GroupVoiceHead(uint16_t channel, uint8_t token, const std::string& user, uint16_t clientKind);
VoiceHead IndivVoiceHead(uint32_t callSession, uint16_t role, uint16_t clientKind);

} // namespace vel
