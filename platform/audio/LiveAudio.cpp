/*
 * Carries the process's live talk audio both ways. On capture, the device calls OnFrame on the
 * microphone's thread for each frame. OnFrame encodes the frame, gives it a sequence number and a
 * sample-clock timestamp, packs it as a voice payload and hands it to the registered callback and
 * then the capture observer. On playback, IputAudioData parses each payload and puts it into a
 * speex jitter buffer under g_playout.mutex, and PlayoutLoop on its own thread takes one frame per
 * pass, then decodes it, conceals it or writes silence. The Start and Stop pairs bracket each
 * side, and both sides add to the shared counters in g_stats.
 */
#include "LiveAudio.h"

#include "Devices.h"
#include "VoiceCodec.h"

#include <speex/speex_jitter.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace vel::audio {

namespace {

// A gap this long since the last received payload ends a burst: playout stops concealing, and the
// next payload restarts the jitter buffer.
constexpr uint32_t kBurstGapMs = 300;
// Two seconds of the sample clock; a received timestamp further than this from the previous one,
// forward or backward, restarts the jitter buffer.
constexpr uint32_t kJumpSamples = kSampleRate * 2;

// State shared by the capture start and stop calls and the microphone's thread.
struct Capture
{
    std::mutex mutex; // start, stop, callback
    // Read on the microphone's thread while it runs.
    std::atomic<AudioInCallback> callback{nullptr};
    std::atomic<void*> user{nullptr};
    std::unique_ptr<CaptureDevice> device;
    std::unique_ptr<VoiceEncoder> encoder; // replaced only while no microphone runs
    uint16_t sequence = 0;                 // microphone thread only
    uint32_t timestamp = 0;                // microphone thread only
};

// control serializes StartPlay and StopPlay, while mutex guards the jitter buffer and every field
// the playout thread and IputAudioData share; output and thread are replaced only while no playout
// thread runs.
struct Playout
{
    std::mutex control; // start and stop
    std::mutex mutex;   // jitter buffer, state below
    std::condition_variable wake;
    JitterBuffer* jitter = nullptr;
    bool running = false;
    bool inBurst = false;
    uint32_t lastPutMs = 0;
    uint32_t lastTimestamp = 0;
    std::thread thread;
    std::unique_ptr<PcmOutput> output;
    PlayoutObserver observer;
    std::function<void(const FrameTiming&)> frameObserver;
    // Filled only while a frame observer is set, and kept bounded by clearing it once it passes
    // 500 entries.
    std::map<uint32_t, uint32_t> putTimes; // timestamp -> when it entered the buffer
};

Capture g_capture;
std::mutex g_captureObserverMutex;
CaptureObserver g_captureObserver;
Playout g_playout;
std::mutex g_statsMutex;
LiveAudioStats g_stats;

// All counters share one mutex, so GetLiveAudioStats returns a copy taken at one moment.
void Count(uint64_t LiveAudioStats::*field)
{
    std::lock_guard lock(g_statsMutex);
    ++(g_stats.*field);
}

void OnFrame(const int16_t* samples, uint32_t count, uint32_t capturedMs)
{
    // Runs on the microphone's thread; Stop joins it under g_capture.mutex,
    // so read what it needs without that lock.
    VoiceEncoder* encoder = g_capture.encoder.get();
    std::vector<uint8_t> opus = encoder ? encoder->Encode(samples) : std::vector<uint8_t>{};
    // A frame of any other length is dropped after encoding, so it uses no sequence number or
    // timestamp.
    if (opus.empty() || count != kFrameSamples)
        return;
    VoiceHead head;
    // The 16-bit counter wraps from 65535 back to 0.
    head.sequence = g_capture.sequence++;
    // A sample clock: exact 20 ms steps within a capture, started from the
    // first frame's stamp so bursts of one microphone never overlap.
    if (g_capture.timestamp == 0)
        g_capture.timestamp = capturedMs * (kSampleRate / 1000);
    // Example: a first frame stamped 1000 ms starts the clock at 1000 × 16 = 16000 at 16 kHz;
    // later frames get 16320, 16640 and so on, whatever their own capturedMs.
    head.timestamp = g_capture.timestamp;
    g_capture.timestamp += kFrameSamples;
    head.capturedMs = capturedMs;
    std::vector<uint8_t> payload = PackVoice(head, opus);
    Count(&LiveAudioStats::framesCaptured);
    // Loaded once, so the null check and the call use the same pointer.
    AudioInCallback cb = g_capture.callback;
    if (cb)
        cb(0, payload.data(), int32_t(payload.size()), g_capture.user);
    // Copied under its lock and called outside it, so SetCaptureObserver never waits on a running
    // observer.
    CaptureObserver observer;
    {
        std::lock_guard lock(g_captureObserverMutex);
        observer = g_captureObserver;
    }
    if (observer)
        observer(capturedMs);
}

// Runs until StopPlay clears running; the decoder and both buffers belong to this thread alone,
// and jitter_buffer_get copies a packet's bytes into the 4000-byte buffer.
void PlayoutLoop()
{
    VoiceDecoder decoder;
    std::vector<int16_t> frame(kFrameSamples);
    std::vector<char> buffer(4000);
    // An absolute deadline advanced by one frame per pass, so time spent decoding and writing is
    // absorbed rather than added: a pass that takes 5 ms still leaves the next one due 20 ms after
    // the previous deadline.
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        // output is set before the thread starts and reset only after StopPlay has joined it, so
        // it is read here without the lock; with a paced output no clock wait is done and the
        // rhythm comes from its Write.
        bool paced = g_playout.output && g_playout.output->Paced();
        std::unique_lock lock(g_playout.mutex);
        if (!paced) {
            next += std::chrono::milliseconds(kFrameMs);
            // The wait ends early only when StopPlay clears running and notifies.
            g_playout.wake.wait_until(lock, next, [] { return !g_playout.running; });
        }
        if (!g_playout.running)
            return;
        JitterBufferPacket packet{};
        packet.data = buffer.data();
        packet.len = spx_uint32_t(buffer.size());
        spx_int32_t offset = 0;
        int rc = jitter_buffer_get(g_playout.jitter, &packet, spx_int32_t(kFrameSamples), &offset);
        // One tick per frame requested keeps the buffer's clock in step with playout.
        jitter_buffer_tick(g_playout.jitter);
        // Concealment is only used while voice is still arriving, that is, within 300 ms of the
        // last put.
        bool inBurst = g_playout.inBurst && MonotonicMs() - g_playout.lastPutMs < kBurstGapMs;
        PlayoutObserver observer = g_playout.observer;
        auto frameObserver = g_playout.frameObserver;
        uint32_t bufferedMs = 0;
        if (rc == JITTER_BUFFER_OK) {
            // A put time is used once: it and every earlier entry are erased, so entries for
            // packets the buffer dropped or skipped do not pile up.
            auto put = g_playout.putTimes.find(packet.timestamp);
            if (put != g_playout.putTimes.end()) {
                bufferedMs = put->second;
                g_playout.putTimes.erase(g_playout.putTimes.begin(), std::next(put));
            }
        }
        // Decoding and the device write happen outside the lock, so IputAudioData is not held up
        // by the output.
        lock.unlock();

        bool stamped = false;
        uint32_t captured = 0;
        if (rc == JITTER_BUFFER_OK) {
            decoder.Decode(reinterpret_cast<const uint8_t*>(packet.data), packet.len, frame.data());
            stamped = true;
            captured = packet.user_data;
            Count(&LiveAudioStats::framesPlayed);
        } else if (inBurst) {
            // A null packet makes the decoder conceal a lost frame inside a burst; outside a
            // burst, plain silence is written.
            decoder.Decode(nullptr, 0, frame.data());
            Count(&LiveAudioStats::framesConcealed);
        } else {
            std::fill(frame.begin(), frame.end(), int16_t(0));
        }
        // The delay is read before the write, and heard is the time just after writing plus that
        // delay.
        uint32_t delay = g_playout.output->DelayMs();
        g_playout.output->Write(frame.data(), kFrameSamples);
        uint32_t heard = MonotonicMs() + delay;
        if (stamped && observer)
            observer(captured, heard);
        if (stamped && frameObserver)
            frameObserver(FrameTiming{captured, bufferedMs, heard, paced ? delay : kFrameMs});
    }
}

} // namespace

// A null callback stops delivery while capture itself may keep running.
bool VEL_AUDIO_SetAudioInCallBack(AudioInCallback callback, void* user)
{
    std::lock_guard lock(g_capture.mutex);
    g_capture.callback = callback;
    g_capture.user = user;
    return callback != nullptr;
}

bool VEL_AUDIO_StartAudioIn(int32_t)
{
    std::lock_guard lock(g_capture.mutex);
    // The old device is stopped before the encoder is replaced, because OnFrame reads the encoder
    // without the lock; sequence and timestamp restart so the new capture takes its clock from its
    // first frame.
    if (g_capture.device)
        g_capture.device->Stop();
    g_capture.encoder = std::make_unique<VoiceEncoder>();
    g_capture.sequence = 0;
    g_capture.timestamp = 0;
    g_capture.device = OpenCapture(GetAudioConfig());
    // On failure the device is dropped and false returned, while the new encoder stays.
    if (!g_capture.encoder->IsOpen() || !g_capture.device->Start(OnFrame)) {
        g_capture.device.reset();
        return false;
    }
    return true;
}

bool VEL_AUDIO_StopAudioIn()
{
    std::lock_guard lock(g_capture.mutex);
    if (!g_capture.device)
        return false;
    // Stop comes before the encoder is freed, so no microphone frame can still be reading it.
    g_capture.device->Stop();
    g_capture.device.reset();
    g_capture.encoder.reset();
    return true;
}

bool VEL_AUDIO_StartPlay(int32_t)
{
    std::lock_guard control(g_playout.control);
    // A second start while running succeeds and changes nothing.
    if (g_playout.thread.joinable())
        return true;
    AudioConfig config = GetAudioConfig();
    g_playout.output = OpenOutput(config, config.playbackWav);
    {
        std::lock_guard lock(g_playout.mutex);
        g_playout.jitter = jitter_buffer_init(int(kFrameSamples));
        if (!g_playout.jitter)
            return false;
        int concealment = int(kFrameSamples);
        jitter_buffer_ctl(g_playout.jitter, JITTER_BUFFER_SET_CONCEALMENT_SIZE, &concealment);
        // running and inBurst are set under the lock before the thread exists, so its first pass
        // and the first IputAudioData see them.
        g_playout.running = true;
        g_playout.inBurst = false;
    }
    g_playout.thread = std::thread(PlayoutLoop);
    return true;
}

bool VEL_AUDIO_IputAudioData(const uint8_t* block, int32_t length)
{
    if (!block || length <= 0)
        return false;
    std::span<const uint8_t> opus;
    // Parsed before the playout lock is taken; a payload without the voice head is counted as
    // rejected even while playback is stopped.
    auto head = ParseVoice(std::span<const uint8_t>(block, size_t(length)), &opus);
    if (!head) {
        Count(&LiveAudioStats::payloadsRejected);
        return false;
    }
    std::lock_guard lock(g_playout.mutex);
    if (!g_playout.running)
        return false;
    uint32_t now = MonotonicMs();
    // Unsigned difference: a forward step gives a small value, a backward step a value near 2^32
    // whose negation is small. Example: last 16000, new 16320 gives 320 and the buffer is kept;
    // new 100000 gives 84000, -jump is huge too, and the buffer restarts.
    uint32_t jump = head->timestamp - g_playout.lastTimestamp;
    if (!g_playout.inBurst || now - g_playout.lastPutMs >= kBurstGapMs ||
        (jump > kJumpSamples && -jump > kJumpSamples))
        jitter_buffer_reset(g_playout.jitter);
    JitterBufferPacket packet{};
    packet.data = const_cast<char*>(reinterpret_cast<const char*>(opus.data()));
    packet.len = spx_uint32_t(opus.size());
    packet.timestamp = head->timestamp;
    packet.span = kFrameSamples;
    packet.sequence = head->sequence;
    // The capture stamp travels through the buffer to the playout thread's observers.
    packet.user_data = head->capturedMs;
    jitter_buffer_put(g_playout.jitter, &packet);
    // Put times are only recorded while a frame observer will read them; past 500 entries the map
    // is dropped whole rather than trimmed.
    if (g_playout.frameObserver) {
        if (g_playout.putTimes.size() > 500)
            g_playout.putTimes.clear();
        g_playout.putTimes[head->timestamp] = now;
    }
    // These three decide, at the next put and in PlayoutLoop, whether the burst continues.
    g_playout.inBurst = true;
    g_playout.lastPutMs = now;
    g_playout.lastTimestamp = head->timestamp;
    Count(&LiveAudioStats::payloadsReceived);
    return true;
}

bool VEL_AUDIO_StopPlay()
{
    std::lock_guard control(g_playout.control);
    if (!g_playout.thread.joinable())
        return false;
    {
        std::lock_guard lock(g_playout.mutex);
        // Once running is false under the lock, IputAudioData stops touching the jitter buffer, so
        // it can be destroyed after the join.
        g_playout.running = false;
    }
    g_playout.wake.notify_all();
    g_playout.thread.join();
    std::lock_guard lock(g_playout.mutex);
    jitter_buffer_destroy(g_playout.jitter);
    g_playout.jitter = nullptr;
    g_playout.output.reset();
    return true;
}

void SetFrameObserver(std::function<void(const FrameTiming&)> observer)
{
    std::lock_guard lock(g_playout.mutex);
    g_playout.frameObserver = std::move(observer);
    // Old put times are dropped so a new observer gets no stamps from before it was set.
    g_playout.putTimes.clear();
}

void SetPlayoutObserver(PlayoutObserver observer)
{
    std::lock_guard lock(g_playout.mutex);
    g_playout.observer = std::move(observer);
}

void SetCaptureObserver(CaptureObserver observer)
{
    std::lock_guard lock(g_captureObserverMutex);
    g_captureObserver = std::move(observer);
}

LiveAudioStats GetLiveAudioStats()
{
    std::lock_guard lock(g_statsMutex);
    return g_stats;
}

} // namespace vel::audio
