/*
 * Exercises the audio layer through WAV parsing and writing, the voice packet head, the Opus
 * encode and decode path, the live capture-to-playback pipeline, and the wave-out device's block
 * completion. Tone, Rms and WavBytes build synthetic input and measure loudness, so no real device
 * or recording is needed. SetAudioConfig and SetPlayoutObserver set process-wide state that the
 * live-audio and wave-out tests depend on. Each test that changes the config sets AudioConfig{}
 * again before it ends, so later tests start on the default backend.
 */
#include "platform/audio/Devices.h"
#include "platform/audio/LiveAudio.h"
#include "platform/audio/VoiceCodec.h"
#include "platform/audio/Wav.h"
#include "platform/audio/WaveOut.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace vel::audio;

namespace {

// Fills `seconds` of a sine at kSampleRate, truncating the sample count toward zero. The default
// peak of 8000 stays well inside the int16 range, so the cast never wraps.
std::vector<int16_t> Tone(double seconds, double hz = 440, double amplitude = 8000)
{
    std::vector<int16_t> s(size_t(seconds * kSampleRate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(amplitude * std::sin(2 * M_PI * hz * double(i) / kSampleRate));
    return s;
}

// Returns 0 when n is 0 rather than dividing by zero. Each sample is squared in double, so a
// full-scale -32768 cannot overflow.
double Rms(const int16_t* s, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

// Builds a 44-byte WAV header followed by dataBytes of 0x01 filler. The header holds RIFF with a
// placeholder size, a 16-byte fmt chunk (mono, 16000 Hz, 32000 bytes/s, block align 2, the given
// format tag and bits) and a data chunk. The data chunk's declared size dataCount may disagree
// with the bytes actually appended, which lets tests model damaged files.
std::string WavBytes(uint16_t format, uint16_t bits, uint32_t dataCount, size_t dataBytes)
{
    std::string b = "RIFF____WAVEfmt ";
    // Both helpers write little-endian, low byte first, as the WAV layout requires.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(char(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        b.push_back(char(v));
        b.push_back(char(v >> 8));
    };
    put32(16);
    put16(format);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(bits);
    b += "data";
    put32(dataCount);
    b += std::string(dataBytes, '\x01');
    return b;
}

// Accepted files yield the bytes actually present divided by 2. A declared count of 1000 with 6
// bytes present gives 3 samples, and a count of 0 with 4 bytes gives 2. Refused inputs are format
// tag 3, 8-bit samples, a file cut at byte 26 (inside the fmt chunk, which spans bytes 20 to 36),
// a RIFX tag, and empty input.
TEST(Wav, ParsesPcmAndRefusesWhatItCannotPlay)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool ok;
        size_t samples;
    };
    const Case cases[] = {
        {"plain", WavBytes(1, 16, 8, 8), true, 4},
        {"count larger than the file (writer died)", WavBytes(1, 16, 1000, 6), true, 3},
        {"count zero (never patched)", WavBytes(1, 16, 0, 4), true, 2},
        {"not PCM", WavBytes(3, 16, 8, 8), false, 0},
        {"8-bit", WavBytes(1, 8, 8, 8), false, 0},
        {"cut in the format chunk", WavBytes(1, 16, 8, 8).substr(0, 26), false, 0},
        {"not RIFF", "RIFX" + WavBytes(1, 16, 8, 8).substr(4), false, 0},
        {"empty", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcmFormat f;
        std::vector<int16_t> s;
        std::string error;
        // The error text is only shown when the expectation fails.
        EXPECT_EQ(ParseWav(c.bytes, f, s, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(s.size(), c.samples);
            EXPECT_EQ(f.rate, 16000u);
        }
    }
}

// Reads the file back while the writer is still open, so the header on disk must already match the
// samples written. The second Write passes 10 bytes, which is 5 samples, so the closed file holds
// tone.size() + 5 samples.
TEST(Wav, WriterKeepsTheHeaderTrueAfterEveryWrite)
{
    vel::test::Sandbox sandbox;
    std::string path = sandbox.Root() + "/out.wav";
    WavWriter w;
    ASSERT_TRUE(w.Open(path, PcmFormat{}));
    std::vector<int16_t> tone = Tone(0.1);
    // Write takes a byte count, hence two bytes per int16 sample.
    ASSERT_TRUE(w.Write(tone.data(), tone.size() * 2));
    // Read while still open: what a crash would leave.
    PcmFormat f;
    std::vector<int16_t> back;
    ASSERT_TRUE(ReadWav(path, f, back));
    EXPECT_EQ(back, tone);
    ASSERT_TRUE(w.Write(tone.data(), 10));
    w.Close();
    ASSERT_TRUE(ReadWav(path, f, back));
    EXPECT_EQ(back.size(), tone.size() + 5);
}

TEST(VoiceCodec, HeadRoundTripsAndJunkIsNotVoice)
{
    VoiceHead h{0xBEEF, 0x12345678, 0xCAFEBABE};
    std::vector<uint8_t> opus{1, 2, 3};
    std::vector<uint8_t> p = PackVoice(h, opus);
    ASSERT_EQ(p.size(), kVoiceHeadSize + 3);
    std::span<const uint8_t> back;
    auto parsed = ParseVoice(p, &back);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->sequence, 0xBEEF);
    EXPECT_EQ(parsed->timestamp, 0x12345678u);
    EXPECT_EQ(parsed->capturedMs, 0xCAFEBABEu);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), opus);
    // The loop goes up to and including cut == kVoiceHeadSize, so a bare head with no Opus bytes
    // is also refused.
    for (size_t cut = 0; cut <= kVoiceHeadSize; ++cut)
        EXPECT_FALSE(ParseVoice(std::span<const uint8_t>(p.data(), cut))) << cut;
    // Changing byte 0 alone, or byte 1 alone, makes ParseVoice refuse the packet.
    std::vector<uint8_t> wrongMagic = p;
    wrongMagic[0] = 'X';
    EXPECT_FALSE(ParseVoice(wrongMagic));
    std::vector<uint8_t> wrongVersion = p;
    wrongVersion[1] = 2;
    EXPECT_FALSE(ParseVoice(wrongVersion));
}

// Encodes whole frames of kFrameSamples, each wrapped with sequence set to the frame index and
// timestamp set to the sample offset. It then appends one packet that is not voice. DecodeBurst
// must skip that packet and still return exactly tone.size() samples. Loudness is compared over
// 3200 samples starting 3200 samples in, and must match within 25%.
TEST(VoiceCodec, SpeechSurvivesOpusAndCorruptPacketsGiveSilence)
{
    std::vector<int16_t> tone = Tone(0.4);
    VoiceEncoder enc;
    ASSERT_TRUE(enc.IsOpen());
    std::vector<std::vector<uint8_t>> payloads;
    for (size_t at = 0; at + kFrameSamples <= tone.size(); at += kFrameSamples) {
        std::vector<uint8_t> opus = enc.Encode(tone.data() + at);
        ASSERT_FALSE(opus.empty());
        EXPECT_LT(opus.size(), 200u) << "a 20 ms frame at 24 kbit/s";
        payloads.push_back(PackVoice(VoiceHead{uint16_t(at / kFrameSamples), uint32_t(at), 0}, opus));
    }
    payloads.push_back({1, 2, 3}); // not voice: skipped
    std::vector<int16_t> pcm = DecodeBurst(payloads);
    ASSERT_EQ(pcm.size(), tone.size());
    double in = Rms(tone.data() + 3200, 3200), out = Rms(pcm.data() + 3200, 3200);
    EXPECT_NEAR(out / in, 1.0, 0.25);

    VoiceDecoder dec;
    int16_t frame[kFrameSamples];
    // These bytes are not a valid Opus packet. Decode must still fill the frame, and with
    // near-silence (RMS below 1).
    uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    dec.Decode(junk, sizeof junk, frame);
    EXPECT_LT(Rms(frame, kFrameSamples), 1.0);
}

// The capture callback may run on another thread, so the mutex guards the vector shared with the
// test's relay loop.
struct Collected
{
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> payloads;
};

// `user` is the Collected passed at registration. Each call copies `length` bytes of the block,
// and `first` is expected to be 0 on every call.
void Collect(int32_t first, const uint8_t* block, int32_t length, void* user)
{
    auto* c = static_cast<Collected*>(user);
    std::lock_guard lock(c->mutex);
    EXPECT_EQ(first, 0);
    c->payloads.emplace_back(block, block + length);
}

// The microphone reads a WAV at real-time pace, so this test takes about
// half a second of real time: that is the device's nature, not a wait.
TEST(LiveAudio, WavMicrophoneThroughJitterBufferToWavSpeaker)
{
    vel::test::Sandbox sandbox;
    AudioConfig config;
    config.backend = "wav";
    config.captureWav = sandbox.Root() + "/mic.wav";
    config.playbackWav = sandbox.Root() + "/speaker.wav";
    {
        // Kept in its own scope so the writer closes, and its header is final, before the
        // microphone opens the file.
        WavWriter w;
        ASSERT_TRUE(w.Open(config.captureWav, PcmFormat{}));
        std::vector<int16_t> tone = Tone(0.3);
        w.Write(tone.data(), tone.size() * 2);
    }
    SetAudioConfig(config);

    Collected c;
    std::mutex latencyMutex;
    std::vector<uint32_t> latencies;
    // Subtracting unsigned 32-bit times stays correct across a wrap of the counter.
    SetPlayoutObserver([&](uint32_t captured, uint32_t heard) {
        std::lock_guard lock(latencyMutex);
        latencies.push_back(heard - captured);
    });
    // Registration comes before capture starts, so no captured payload is missed. Playback also
    // starts before capture, because IputAudioData refuses data while no playback is running (see
    // the next test).
    ASSERT_TRUE(VEL_AUDIO_SetAudioInCallBack(Collect, &c));
    ASSERT_TRUE(VEL_AUDIO_StartPlay(2));
    ASSERT_TRUE(VEL_AUDIO_StartAudioIn(2));
    // The microphone runs dry after 15 frames; relay what it gave as a
    // network would, in arrival order.
    size_t relayed = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Each pass copies only the payloads added since index `relayed`, under the lock. It feeds
    // them after the lock is released, so the capture callback is never held up. The 5-second
    // deadline bounds the loop if fewer than 15 payloads arrive.
    while (relayed < 15 && std::chrono::steady_clock::now() < deadline) {
        std::vector<std::vector<uint8_t>> fresh;
        {
            std::lock_guard lock(c.mutex);
            fresh.assign(c.payloads.begin() + long(relayed), c.payloads.end());
        }
        for (const auto& p : fresh)
            EXPECT_TRUE(VEL_AUDIO_IputAudioData(p.data(), int32_t(p.size())));
        relayed += fresh.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(relayed, 15u);
    // A payload beginning with 'X' is not voice. It must be refused and counted in
    // payloadsRejected below.
    uint8_t junk[20] = {'X'};
    EXPECT_FALSE(VEL_AUDIO_IputAudioData(junk, sizeof junk));
    // Gives playback time to consume the relayed frames before capture and playback stop; at least
    // 10 played frames are expected.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(VEL_AUDIO_StopAudioIn());
    EXPECT_FALSE(VEL_AUDIO_StopAudioIn()) << "already stopped";
    EXPECT_TRUE(VEL_AUDIO_StopPlay());
    SetPlayoutObserver({});

    LiveAudioStats stats = GetLiveAudioStats();
    EXPECT_GE(stats.framesPlayed, 10u);
    EXPECT_GE(stats.payloadsRejected, 1u);
    PcmFormat f;
    std::vector<int16_t> heard;
    ASSERT_TRUE(ReadWav(config.playbackWav, f, heard));
    // An 8000-peak sine has an RMS of about 5657 (8000 / √2). A threshold of 3000 allows for codec
    // loss and partly filled frames.
    double loudest = 0;
    for (size_t at = 0; at + kFrameSamples <= heard.size(); at += kFrameSamples)
        loudest = std::max(loudest, Rms(heard.data() + at, kFrameSamples));
    EXPECT_GT(loudest, 3000) << "the tone is heard";
    std::lock_guard lock(latencyMutex);
    ASSERT_FALSE(latencies.empty());
    for (uint32_t l : latencies)
        EXPECT_LT(l, 1000u);
    SetAudioConfig(AudioConfig{});
}

// Runs on the default config: input is refused while no playback runs, null data is refused,
// stopping playback that never started fails, a null callback is refused, and the default
// microphone starts and stops.
TEST(LiveAudio, NothingPlaysBeforeStartAndStopsAreHarmless)
{
    SetAudioConfig(AudioConfig{});
    uint8_t payload[40] = {'V', 1};
    EXPECT_FALSE(VEL_AUDIO_IputAudioData(payload, sizeof payload)) << "no playback running";
    EXPECT_FALSE(VEL_AUDIO_IputAudioData(nullptr, 10));
    EXPECT_FALSE(VEL_AUDIO_StopPlay());
    EXPECT_FALSE(VEL_AUDIO_SetAudioInCallBack(nullptr, nullptr));
    EXPECT_TRUE(VEL_AUDIO_StartAudioIn(2)) << "the null microphone starts and stays quiet";
    EXPECT_TRUE(VEL_AUDIO_StopAudioIn());
}

TEST(WaveOut, FileDevicePlaysBlocksInOrderAndResetHandsBackTheRest)
{
    vel::test::Sandbox sandbox;
    AudioConfig config;
    config.backend = "null";
    SetAudioConfig(config);
    auto device = OpenWaveOut();
    std::mutex m;
    std::vector<int> done;
    // Open refuses any rate but the talk's, here 8000 Hz.
    ASSERT_FALSE(device->Open(PcmFormat{8000, 1, 16}, [](int) {})) << "only the talk's rate";
    ASSERT_TRUE(device->Open(PcmFormat{}, [&](int b) {
        std::lock_guard lock(m);
        done.push_back(b);
    }));
    std::vector<uint8_t> block(8192, 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(device->Write(i, block.data(), block.size()));
    // Close must complete every queued block through the callback, each block once and in write
    // order.
    device->Close();
    // The callback may run on another thread, so `done` is read under the same lock it is written
    // under.
    std::lock_guard lock(m);
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4})) << "every block comes back once, in order";
    SetAudioConfig(AudioConfig{});
}

} // namespace
