/*
 * Encodes and decodes the heads of voice datagrams. Two marker bytes give the kind, a fixed part
 * follows, then TLV items up to the head length, then the voice bytes. DecodeVoiceHead uses
 * VoiceKindOf to choose the fixed size. EncodeVoice writes the items first so that it can compute
 * the head length, and GroupVoiceHead and IndivVoiceHead fill in the items a sender uses.
 */
#include "VoiceHead.h"

#include "talk/CDataReader.h"
#include "talk/CDataWriter.h"
#include "talk/TalkTags.h"

namespace vel {

VoiceKind VoiceKindOf(const uint8_t* data, size_t len)
{
    // At least the two marker bytes are needed; a first byte other than 0x41, or a second byte
    // other than 0 or 1, gives None.
    if (!data || len < 2 || data[0] != 0x41)
        return VoiceKind::None;
    return data[1] == 0x00 ? VoiceKind::Group : data[1] == 0x01 ? VoiceKind::Indiv : VoiceKind::None;
}

bool DecodeVoiceHead(const uint8_t* data, size_t len, VoiceHead& head)
{
    // The head is reset first so that no field survives from an earlier call, even when decoding
    // fails.
    head = VoiceHead{};
    head.kind = VoiceKindOf(data, len);
    size_t fixed = 0;
    switch (head.kind) {
    case VoiceKind::None:
        return false;
    case VoiceKind::Group:
        fixed = kGroupVoiceFixed;
        // Channel and token are read before the fixed-size check, so a 4- or 5-byte group datagram
        // still reports them while returning false.
        if (len >= 4)
            head.channel = uint16_t(data[2] << 8 | data[3]);
        if (len >= 5)
            head.token = data[4];
        if (len < fixed)
            return false;
        head.length = data[5];
        break;
    case VoiceKind::Indiv:
        fixed = kIndivVoiceFixed;
        if (len < fixed)
            return false;
        head.length = data[2];
        break;
    }
    // The head length must cover the fixed part and fit in the datagram. A group head length of 20
    // in a 50-byte datagram leaves 14 item bytes at offset 6 and 30 voice bytes.
    if (head.length < fixed || head.length > len)
        return false;
    return DecodeItems(data + fixed, head.length - fixed, head.items);
}

bool EncodeVoice(const VoiceHead& head, const uint8_t* voice, size_t voiceLength, std::vector<uint8_t>& out)
{
    out.clear();
    if (head.kind == VoiceKind::None || (voiceLength && !voice))
        return false;
    try {
        CDataWriter w;
        for (const TLVGroup& item : head.items)
            w.WriteTLVGroup(item);
        size_t fixed = head.kind == VoiceKind::Group ? kGroupVoiceFixed : kIndivVoiceFixed;
        // The items are written first to learn their size: 30 item bytes in a group head give a
        // head length of 36, which the 255-byte limit allows.
        size_t length = fixed + w.Length();
        if (length > kMaxVoiceHead)
            return false;
        out.reserve(length + voiceLength);
        if (head.kind == VoiceKind::Group)
            out = {0x41,       0x00,           uint8_t(head.channel >> 8), uint8_t(head.channel),
                   head.token, uint8_t(length)};
        else
            out = {0x41, 0x01, uint8_t(length)};
        out.insert(out.end(), w.Data(), w.Data() + w.Length());
        out.insert(out.end(), voice, voice + voiceLength);
    } catch (...) {
        // Together with the clear at the start, this means a false result always leaves out empty.
        out.clear();
        return false;
    }
    return true;
}

VoiceHead GroupVoiceHead(uint16_t channel, uint8_t token, const std::string& user, uint16_t clientKind)
{
    VoiceHead h;
    h.kind = VoiceKind::Group;
    h.channel = channel;
    h.token = token;
    // A group head carries the user id and client kind as items; channel and token travel in the
    // fixed part instead.
    h.items = {{tag::UserId, TLVValue::Str(user)}, {tag::ClientKind, TLVValue::UI2(clientKind)}};
    return h;
}

VoiceHead IndivVoiceHead(uint32_t callSession, uint16_t role, uint16_t clientKind)
{
    VoiceHead h;
    h.kind = VoiceKind::Indiv;
    h.items = {{tag::CallSession, TLVValue::UI4(callSession)},
               {tag::VoiceRole, TLVValue::UI2(role)},
               {tag::ClientKind, TLVValue::UI2(clientKind)}};
    return h;
}

} // namespace vel
