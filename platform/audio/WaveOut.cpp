/*
 * Gives the voice-file player a wave output that behaves like a driver. Callers queue blocks with
 * Write, one device thread plays them in order through a PcmOutput, and each finished block is
 * handed back through the done callback. The block being played stays at the queue's front until
 * it has been played, so Reset can hand it back with the rest, and Run then knows not to hand it
 * back again. Close resets, stops and joins the thread before dropping the output.
 */
#include "WaveOut.h"

#include "Devices.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vel::audio {

namespace {

// One device thread plays queued blocks through a PCM output; `paceByClock`
// makes a file or null output take each block's real duration.
class QueuedWaveOut : public WaveOut
{
public:
    QueuedWaveOut(std::string wavPath, bool paceByClock) : m_wavPath(std::move(wavPath)), m_pace(paceByClock)
    {
    }
    ~QueuedWaveOut() override { Close(); }

    bool Open(const PcmFormat& format, DoneFn done) override
    {
        Close();
        // Only 16-bit mono at the live sample rate is accepted, and a refused format fails before
        // any thread starts.
        if (format.bits != 16 || format.channels != 1 || format.rate != kSampleRate)
            return false;
        m_format = format;
        m_done = std::move(done);
        m_output = OpenOutput(GetAudioConfig(), m_wavPath);
        m_stop = false;
        // The thread uses this object, and the destructor's Close joins it before any member goes
        // away.
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    bool Write(int block, const uint8_t* data, size_t length) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            return false;
        // Only the pointer is queued; the bytes must stay alive until the block comes back.
        m_queue.push_back({block, data, length});
        m_wake.notify_all();
        return true;
    }

    void Reset() override
    {
        std::deque<Item> dropped;
        {
            std::lock_guard lock(m_mutex);
            dropped.swap(m_queue);
        }
        // Dropped blocks are handed back on the caller's thread with the lock released.
        for (const Item& item : dropped)
            m_done(item.block);
    }

    void Close() override
    {
        if (!m_thread.joinable())
            return;
        // Reset first, so every queued block is handed back before the thread is told to stop.
        Reset();
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        m_output.reset();
    }

private:
    struct Item
    {
        int block;
        const uint8_t* data;
        size_t length;
    };

    void Run()
    {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                // Copied, not popped: the item stays in the queue while it plays.
                item = m_queue.front();
            }
            auto start = std::chrono::steady_clock::now();
            m_output->Write(reinterpret_cast<const int16_t*>(item.data), uint32_t(item.length / 2));
            if (m_pace && !m_output->Paced()) {
                // Example: 640 bytes at 16000 × 1 × 2 = 32000 bytes per second take 20000 µs.
                auto end = start + std::chrono::microseconds(uint64_t(item.length) * 1000000 /
                                                             m_format.BytesPerSecond());
                std::unique_lock lock(m_mutex);
                // A Close during the wait ends the thread at once, without handing this block back
                // here.
                if (m_wake.wait_until(lock, end, [&] { return m_stop; }))
                    return;
            }
            bool ours = false;
            {
                // A Reset meanwhile has handed the block back already.
                std::lock_guard lock(m_mutex);
                // Blocks are matched by their data pointer.
                if (!m_queue.empty() && m_queue.front().data == item.data) {
                    m_queue.pop_front();
                    ours = true;
                }
            }
            if (ours)
                m_done(item.block);
        }
    }

    std::string m_wavPath;
    bool m_pace;
    PcmFormat m_format;
    DoneFn m_done;
    std::unique_ptr<PcmOutput> m_output;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<WaveOut> OpenWaveOut()
{
    AudioConfig config = GetAudioConfig();
    // Clock pacing is on only for the wav backend.
    return std::make_unique<QueuedWaveOut>(config.playerWav, config.backend == "wav");
}

} // namespace vel::audio
