// Arbitrary bytes as a voice datagram. Oracles: a decoded head lies inside
// the datagram and behind its fixed part; the head read and the voice behind
// it encode into a datagram that decodes to the same head and voice.

#include "talk/VoiceHead.h"

#include <cstdlib>
#include <cstring>

using namespace vel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoiceHead h;
    if (!DecodeVoiceHead(data, size, h))
        return 0;
    size_t fixed = h.kind == VoiceKind::Group ? kGroupVoiceFixed : kIndivVoiceFixed;
    if (h.kind == VoiceKind::None || h.length < fixed || h.length > size || h.length > kMaxVoiceHead)
        abort();
    for (const TLVGroup& item : h.items)
        if (item.value.vt == VT_BLOB && item.value.bytes.empty())
            return 0; // an empty blob has no encoding of its own
    std::vector<uint8_t> packed;
    if (!EncodeVoice(h, data + h.length, size - h.length, packed))
        abort(); // what was read fits where it came from
    VoiceHead back;
    if (!DecodeVoiceHead(packed.data(), packed.size(), back) || back.kind != h.kind ||
        back.channel != h.channel || back.token != h.token || !(back.items == h.items) ||
        packed.size() - back.length != size - h.length ||
        memcmp(packed.data() + back.length, data + h.length, size - h.length) != 0)
        abort();
    return 0;
}
