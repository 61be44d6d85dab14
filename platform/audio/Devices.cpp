/*
 * Implements the null, WAV-file and ALSA backends behind CaptureDevice and PcmOutput, and picks
 * one from a process-wide configuration. GetAudioConfig fills that configuration from the
 * environment on first use unless SetAudioConfig ran first. OpenCapture and OpenOutput then build
 * the device for the named backend, falling back to the null devices for an unknown name or an
 * empty wav path. Capture devices run a thread of their own between Start and Stop, and each Start
 * stops any earlier run first.
 */
#include "Devices.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vel::audio {

namespace {

std::mutex g_configMutex;
// Empty until the first GetAudioConfig or SetAudioConfig; always read and written under
// g_configMutex.
std::optional<AudioConfig> g_config;

std::string Env(const char* name, const char* fallback = "")
{
    const char* v = getenv(name);
    // An unset variable takes the fallback, but a variable set to the empty string stays empty.
    return v ? v : fallback;
}

// ---- null ---------------------------------------------------------------------

class NullCapture : public CaptureDevice
{
public:
    // Returns true without starting a thread, so no frame is ever delivered.
    bool Start(FrameFn) override { return true; }
    void Stop() override {}
};

class NullOutput : public PcmOutput
{
public:
    bool Write(const int16_t*, uint32_t) override { return true; }
};

// ---- WAV files ----------------------------------------------------------------

class WavCapture : public CaptureDevice
{
public:
    explicit WavCapture(std::string path) : m_path(std::move(path)) {}
    ~WavCapture() override { Stop(); }

    bool Start(FrameFn onFrame) override
    {
        Stop();
        PcmFormat format;
        std::vector<int16_t> samples;
        if (!ReadWav(m_path, format, samples) || format.rate != kSampleRate || format.channels != 1)
            return false;
        m_stop = false;
        // The samples move into the thread, which owns them from then on; onFrame runs on this
        // thread, not the caller's.
        m_thread = std::thread([this, onFrame = std::move(onFrame), samples = std::move(samples)] {
            auto next = std::chrono::steady_clock::now();
            // Only whole frames are sent: with 1000 samples, frames start at 0, 320 and 640, and
            // the last 40 samples are never delivered.
            for (size_t at = 0; at + kFrameSamples <= samples.size() && !m_stop; at += kFrameSamples) {
                // Deadlines advance from the start time, not from each wake-up, so a late frame
                // does not push every later one back.
                next += std::chrono::milliseconds(kFrameMs);
                std::unique_lock lock(m_mutex);
                // Waiting on the condition variable instead of sleeping lets Stop end the wait at
                // once; the predicate turning true means stop.
                if (m_wake.wait_until(lock, next, [&] { return m_stop.load(); }))
                    break;
                lock.unlock();
                onFrame(samples.data() + at, kFrameSamples, MonotonicMs() - kFrameMs);
            }
        });
        return true;
    }

    void Stop() override
    {
        {
            // Setting the flag under the mutex keeps the thread from missing the notify between
            // checking its predicate and starting to wait.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::string m_path;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
};

class WavOutput : public PcmOutput
{
public:
    explicit WavOutput(const std::string& path) { m_writer.Open(path, PcmFormat{}); }
    bool Write(const int16_t* samples, uint32_t count) override
    {
        // The writer takes bytes, two per 16-bit sample; widening to size_t first keeps the
        // product from overflowing 32 bits.
        return m_writer.Write(samples, size_t(count) * 2);
    }

private:
    WavWriter m_writer;
};

// ---- ALSA ---------------------------------------------------------------------

snd_pcm_t* OpenPcm(const std::string& device, snd_pcm_stream_t stream)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), stream, 0) < 0)
        return nullptr;
    // 60 ms of device buffer: three talk frames, enough to ride out a
    // scheduling hiccup without adding much delay.
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                           60000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

class AlsaCapture : public CaptureDevice
{
public:
    explicit AlsaCapture(std::string device) : m_device(std::move(device)) {}
    ~AlsaCapture() override { Stop(); }

    bool Start(FrameFn onFrame) override
    {
        Stop();
        m_pcm = OpenPcm(m_device, SND_PCM_STREAM_CAPTURE);
        if (!m_pcm)
            return false;
        m_stop = false;
        m_thread = std::thread([this, onFrame = std::move(onFrame)] {
            std::vector<int16_t> frame(kFrameSamples);
            while (!m_stop) {
                snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, frame.data(), kFrameSamples);
                if (n < 0) {
                    // Recovery covers overruns and suspends; an error it cannot recover ends the
                    // capture thread.
                    if (snd_pcm_recover(m_pcm, int(n), 1) < 0)
                        break;
                    continue;
                }
                // Short reads are dropped, so every delivered frame holds exactly kFrameSamples
                // samples.
                if (n == snd_pcm_sframes_t(kFrameSamples))
                    onFrame(frame.data(), kFrameSamples, MonotonicMs() - kFrameMs);
            }
        });
        return true;
    }

    void Stop() override
    {
        // The thread is joined before the handle is closed, because the thread reads through
        // m_pcm.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_pcm) {
            snd_pcm_close(m_pcm);
            m_pcm = nullptr;
        }
    }

private:
    std::string m_device;
    snd_pcm_t* m_pcm = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

class AlsaOutput : public PcmOutput
{
public:
    explicit AlsaOutput(const std::string& device) : m_pcm(OpenPcm(device, SND_PCM_STREAM_PLAYBACK)) {}
    ~AlsaOutput() override
    {
        if (m_pcm) {
            // Discards samples still queued instead of waiting for them to play.
            snd_pcm_drop(m_pcm);
            snd_pcm_close(m_pcm);
        }
    }
    bool Write(const int16_t* samples, uint32_t count) override
    {
        if (!m_pcm)
            return false;
        while (count > 0) {
            // A write may take fewer frames than offered, so the loop advances past what was taken
            // until all are written.
            snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, samples, count);
            if (n < 0) {
                if (snd_pcm_recover(m_pcm, int(n), 1) < 0)
                    return false;
                continue;
            }
            samples += n;
            count -= uint32_t(n);
        }
        return true;
    }
    uint32_t DelayMs() const override
    {
        snd_pcm_sframes_t delay = 0;
        if (!m_pcm || snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0)
            return 0;
        // Frames to milliseconds: a delay of 800 frames at 16,000 per second is 50 ms.
        return uint32_t(delay * 1000 / kSampleRate);
    }
    // A failed open leaves no handle; such an output is not paced, and its Write returns false.
    bool Paced() const override { return m_pcm != nullptr; }

private:
    snd_pcm_t* m_pcm;
};

} // namespace

AudioConfig GetAudioConfig()
{
    std::lock_guard lock(g_configMutex);
    if (!g_config) {
        AudioConfig c;
        // The environment is read only once; later changes to it have no effect.
        c.backend = Env("VEL_AUDIO", "null");
        c.captureWav = Env("VEL_AUDIO_CAPTURE_WAV");
        c.playbackWav = Env("VEL_AUDIO_PLAYBACK_WAV");
        c.playerWav = Env("VEL_AUDIO_PLAYER_WAV");
        c.alsaDevice = Env("VEL_AUDIO_ALSA_DEVICE", "default");
        g_config = c;
    }
    return *g_config;
}

void SetAudioConfig(const AudioConfig& config)
{
    std::lock_guard lock(g_configMutex);
    g_config = config;
}

uint32_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // CLOCK_MONOTONIC is system-wide, so stamps compare across processes; the 32-bit value wraps
    // after about 49.7 days.
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

std::unique_ptr<CaptureDevice> OpenCapture(const AudioConfig& config)
{
    // The wav backend with no capture file gives a silent microphone.
    if (config.backend == "wav" && !config.captureWav.empty())
        return std::make_unique<WavCapture>(config.captureWav);
    if (config.backend == "alsa")
        return std::make_unique<AlsaCapture>(config.alsaDevice);
    return std::make_unique<NullCapture>();
}

std::unique_ptr<PcmOutput> OpenOutput(const AudioConfig& config, const std::string& wavPath)
{
    if (config.backend == "wav" && !wavPath.empty())
        return std::make_unique<WavOutput>(wavPath);
    if (config.backend == "alsa")
        return std::make_unique<AlsaOutput>(config.alsaDevice);
    return std::make_unique<NullOutput>();
}

} // namespace vel::audio
