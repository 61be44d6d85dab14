#pragma once
// The voice-file player: PCM streamed from a download is cut into 20 blocks
// of 8,192 bytes that take turns on the wave output device. A block is
// queued only when it is full; Write waits (in 10 ms sleeps) while all 20
// are on the device. freeBlocks counts the blocks not on the device; the
// device's done callback gives them back.
//
//   DevOpen -> Write ... Write -> DevClose   (closing stops a waiting Write)
//
// Threads: Write runs on the download's worker thread, the done callback on
// the device's thread, DevClose and the position reads on the control's
// thread; freeBlocks and filled are guarded by m_lock.

#include "platform/audio/WaveOut.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CAudioPlayer
{
public:
    static constexpr int kBlockCount = 20;
    static constexpr uint32_t kBlockSize = 8192;
    // What the blocks take as one allocation: 20 headers of 32 bytes and
    // 20 buffers.
    static constexpr size_t kAllocation = kBlockCount * 32 + kBlockCount * size_t(kBlockSize);

    using DeviceFactory = std::function<std::unique_ptr<vel::audio::WaveOut>()>;
    explicit CAudioPlayer(DeviceFactory factory = vel::audio::OpenWaveOut);
    ~CAudioPlayer();
    CAudioPlayer(const CAudioPlayer&) = delete;
    CAudioPlayer& operator=(const CAudioPlayer&) = delete;

    // Opens the device (16-bit mono PCM, 16,000 samples per second) and the
    // blocks. False when either cannot be had.
    bool DevOpen();
    void Write(const uint8_t* bytes, uint32_t length);
    void DevClose();
    // Stops writers (a Write waiting for a free block returns).
    void SetClosing() { m_closing = true; }

    int FreeBlocks() const;
    uint32_t Filled() const;
    int Current() const { return m_current; }

private:
    struct Header
    {
        uint8_t* data;
        uint32_t length;
        uint32_t flags; // kPrepared, kDone
        uint8_t reserved[16];
    };
    static_assert(sizeof(Header) == 32);
    enum : uint32_t
    {
        kPrepared = 1,
        kDone = 2,
    };

    void OnBlockDone(int block);

    DeviceFactory m_factory;
    std::unique_ptr<vel::audio::WaveOut> m_device;
    uint8_t* m_memory = nullptr;
    Header* m_blocks = nullptr;
    mutable std::mutex m_lock;
    int m_freeBlocks = 0;
    int m_current = 0;
    uint32_t m_filled = 0;
    std::atomic<bool> m_closing{false};
};
