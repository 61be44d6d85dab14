// Voice datagram heads: both kinds round-trip, every cut of a datagram
// inside its head is refused and every cut behind it keeps the head, and
// malformed heads are refused without reading past the datagram.

#include "talk/VoiceHead.h"
#include "talk/TalkTags.h"

#include <gtest/gtest.h>

using namespace vel;

namespace {

const std::vector<uint8_t> kVoice = {0x10, 0x00, 0xFF, 0x41, 0x00, 0xA5, 0xB5};

} // namespace

TEST(VoiceHead, BothKindsRoundTripAndEveryCutIsHandled)
{
    struct Case
    {
        const char* what;
        VoiceHead head;
        std::vector<uint8_t> voice;
        std::vector<uint8_t> prefix; // expected first bytes
    } cases[] = {
        {"group", GroupVoiceHead(0x1234, 0x56, "alice", 1), kVoice, {0x41, 0x00, 0x12, 0x34, 0x56}},
        {"group, empty user, no voice", GroupVoiceHead(0, 0, "", 0), {}, {0x41, 0x00, 0x00, 0x00, 0x00}},
        {"group, top channel",
         GroupVoiceHead(0xFFFF, 0xFF, "档案", 0xFFFF),
         kVoice,
         {0x41, 0x00, 0xFF, 0xFF, 0xFF}},
        {"individual", IndivVoiceHead(0xDEADBEEF, 1, 2), kVoice, {0x41, 0x01}},
        {"individual, no voice", IndivVoiceHead(0, 0, 0), {}, {0x41, 0x01}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> d;
        ASSERT_TRUE(EncodeVoice(c.head, c.voice.data(), c.voice.size(), d)) << c.what;
        ASSERT_GE(d.size(), c.prefix.size());
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), d.begin())) << c.what;
        VoiceHead back;
        ASSERT_TRUE(DecodeVoiceHead(d.data(), d.size(), back)) << c.what;
        EXPECT_EQ(back.length, d.size() - c.voice.size()) << c.what;
        EXPECT_EQ(back.kind, c.head.kind) << c.what;
        EXPECT_EQ(back.channel, c.head.channel) << c.what;
        EXPECT_EQ(back.token, c.head.token) << c.what;
        ASSERT_EQ(back.items.size(), c.head.items.size()) << c.what;
        for (size_t i = 0; i < back.items.size(); ++i) {
            EXPECT_EQ(back.items[i].tag, c.head.items[i].tag) << c.what;
            if (c.head.items[i].value.IsInteger()) {
                // A 16-bit item may read back signed: compare at its width.
                uint32_t mask = c.head.items[i].value.vt == VT_UI2 ? 0xFFFF : 0xFFFFFFFF;
                EXPECT_EQ(back.items[i].value.AsU32() & mask, c.head.items[i].value.AsU32()) << c.what;
            } else
                EXPECT_EQ(back.items[i].value.bytes, c.head.items[i].value.bytes) << c.what;
        }
        std::vector<uint8_t> again; // what was read writes the same bytes
        ASSERT_TRUE(EncodeVoice(back, d.data() + back.length, d.size() - back.length, again));
        EXPECT_EQ(again, d) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(d.begin() + back.length, d.end()), c.voice) << c.what;

        // Cut at every offset: inside the head refused, behind it the same
        // head with less voice.
        for (size_t cut = 0; cut < d.size(); ++cut) {
            std::vector<uint8_t> part(d.begin(), d.begin() + cut); // exact size: ASan sees any overread
            VoiceHead h;
            bool ok = DecodeVoiceHead(part.data(), part.size(), h);
            EXPECT_EQ(ok, cut >= back.length) << c.what << " cut at " << cut;
            if (ok) {
                EXPECT_EQ(h, back) << c.what << " cut at " << cut;
            }
        }
    }
}

TEST(VoiceHead, MalformedHeadsAreRefused)
{
    std::vector<uint8_t> good;
    ASSERT_TRUE(EncodeVoice(GroupVoiceHead(7, 1, "bob", 1), kVoice.data(), kVoice.size(), good));
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        VoiceKind kind; // as read from the first bytes
    } cases[] = {
        {"empty", {}, VoiceKind::None},
        {"control header", {0xA5, 0xB5, 1, 1, 0, 0, 0, 0}, VoiceKind::None},
        {"other voice kind", {0x41, 0x02, 3}, VoiceKind::None},
        {"group head length below its fixed part", {0x41, 0x00, 0, 7, 1, 5, 0xAA}, VoiceKind::Group},
        {"group head length past the end", {0x41, 0x00, 0, 7, 1, 9, 0xAA}, VoiceKind::Group},
        {"individual head length 2", {0x41, 0x01, 2, 0xAA}, VoiceKind::Indiv},
        {"individual head length past the end", {0x41, 0x01, 200, 0xAA}, VoiceKind::Indiv},
        // An item whose declared length runs past the head (into the voice).
        {"item past the head", {0x41, 0x01, 7, 0x01, 0x03, 0x00, 0x09, 0xAA, 0xBB}, VoiceKind::Indiv},
    };
    for (const auto& c : cases) {
        VoiceHead h;
        EXPECT_EQ(VoiceKindOf(c.bytes.data(), c.bytes.size()), c.kind) << c.what;
        EXPECT_FALSE(DecodeVoiceHead(c.bytes.data(), c.bytes.size(), h)) << c.what;
        EXPECT_EQ(h.kind, c.kind) << c.what;
    }
    // The fixed fields of a group head are read even when its items are not.
    std::vector<uint8_t> broken = {0x41, 0x00, 0x01, 0x02, 0x03, 0xFF};
    VoiceHead h;
    EXPECT_FALSE(DecodeVoiceHead(broken.data(), broken.size(), h));
    EXPECT_EQ(h.channel, 0x0102);
    EXPECT_EQ(h.token, 0x03);
}

TEST(VoiceHead, AHeadOver255BytesIsNotEncoded)
{
    // 6 fixed bytes + user item (4 + n) + kind item (4 + 2): n = 239 fills 255.
    std::vector<uint8_t> d;
    EXPECT_TRUE(EncodeVoice(GroupVoiceHead(1, 1, std::string(239, 'u'), 1), kVoice.data(), kVoice.size(), d));
    EXPECT_EQ(d[5], 255);
    EXPECT_FALSE(
        EncodeVoice(GroupVoiceHead(1, 1, std::string(240, 'u'), 1), kVoice.data(), kVoice.size(), d));
    EXPECT_TRUE(d.empty());
    VoiceHead none;
    EXPECT_FALSE(EncodeVoice(none, kVoice.data(), kVoice.size(), d));
}
