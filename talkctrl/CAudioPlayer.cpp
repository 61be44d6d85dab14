/*
 * Plays streamed PCM through a ring of fixed blocks. DevOpen makes one zeroed allocation for the
 * headers and their buffers and opens the device with OnBlockDone as its callback; Write fills the
 * current block, hands each full one to the device and waits while none is free; DevClose stops
 * waiting writers before closing the device and freeing the memory. The free count, the fill level
 * and the block flags change under m_lock, since the callback runs on the device's thread.
 */
#include "CAudioPlayer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

CAudioPlayer::CAudioPlayer(DeviceFactory factory) : m_factory(std::move(factory)) {}

CAudioPlayer::~CAudioPlayer()
{
    DevClose();
}

bool CAudioPlayer::DevOpen()
{
    // Out of memory fails the open (the caller reports it) instead of ending
    // the whole host process.
    m_memory = static_cast<uint8_t*>(calloc(1, kAllocation));
    if (!m_memory)
        return false;
    m_blocks = reinterpret_cast<Header*>(m_memory);
    // Buffers follow the header array: block i starts at 20 × 32 + i × 8,192 bytes, so block 1
    // starts at 8,832.
    for (int i = 0; i < kBlockCount; ++i)
        m_blocks[i].data = m_memory + kBlockCount * sizeof(Header) + size_t(i) * kBlockSize;
    {
        std::lock_guard lock(m_lock);
        m_freeBlocks = kBlockCount;
        m_current = 0;
        m_filled = 0;
    }
    // Cleared so that a player closed earlier can be opened and written again.
    m_closing = false;
    m_device = m_factory ? m_factory() : nullptr;
    if (!m_device ||
        !m_device->Open(vel::audio::PcmFormat{16000, 1, 16}, [this](int b) { OnBlockDone(b); })) {
        m_device.reset();
        free(m_memory);
        m_memory = nullptr;
        m_blocks = nullptr;
        return false;
    }
    return true;
}

void CAudioPlayer::OnBlockDone(int block)
{
    std::lock_guard lock(m_lock);
    if (block >= 0 && block < kBlockCount)
        m_blocks[block].flags |= kDone;
    ++m_freeBlocks;
}

void CAudioPlayer::Write(const uint8_t* bytes, uint32_t length)
{
    if (!m_blocks || !bytes)
        return;
    while (length > 0 && !m_closing) {
        Header& h = m_blocks[m_current];
        {
            std::lock_guard lock(m_lock);
            if (h.flags & kPrepared)
                h.flags = 0; // unprepare: it has come back from the device
        }
        uint32_t room = kBlockSize - m_filled;
        // A partial block stays in memory; it goes to the device only once later writes fill it.
        if (length < room) {
            memcpy(h.data + m_filled, bytes, length);
            std::lock_guard lock(m_lock);
            m_filled += length;
            return;
        }
        memcpy(h.data + m_filled, bytes, room);
        bytes += room;
        length -= room;
        h.length = kBlockSize;
        {
            std::lock_guard lock(m_lock);
            h.flags = kPrepared;
            --m_freeBlocks;
        }
        m_device->Write(m_current, h.data, kBlockSize);
        // Waits until the callback gives a block back; closing also ends the wait.
        while (FreeBlocks() == 0 && !m_closing)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard lock(m_lock);
        m_current = (m_current + 1) % kBlockCount;
        m_filled = 0;
    }
}

void CAudioPlayer::DevClose()
{
    m_closing = true;
    if (m_device) {
        m_device->Reset();
        m_device->Close();
        m_device.reset();
    }
    if (m_memory) {
        free(m_memory);
        m_memory = nullptr;
        m_blocks = nullptr;
    }
}

int CAudioPlayer::FreeBlocks() const
{
    std::lock_guard lock(m_lock);
    return m_freeBlocks;
}

uint32_t CAudioPlayer::Filled() const
{
    std::lock_guard lock(m_lock);
    return m_filled;
}
