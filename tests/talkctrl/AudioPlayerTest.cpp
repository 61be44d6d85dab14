/*
 * Drives CAudioPlayer through a hand-held device. The player gets its WaveOut from a factory, and
 * each device the factory makes shares one Shared record with the test. Through that record the
 * test sees every queued block and hands blocks back by calling the stored done callback. The
 * tests pin the block arithmetic of 20 blocks of 8192 bytes, a writer that waits for a free block
 * and is released by closing, a device that will not open, and the wav backend end to end.
 */
#include "talkctrl/CAudioPlayer.h"

#include "platform/audio/Devices.h"
#include "platform/audio/Wav.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using vel::audio::PcmFormat;
using vel::audio::WaveOut;

namespace {

// A sound card the test plays by hand: blocks stay queued until Finish.
class HeldDevice : public WaveOut
{
public:
    // The player owns the device, so the test reads the device's state through this record. Fields
    // are guarded by mutex, except done, which Finish calls without the lock.
    struct Shared
    {
        std::mutex mutex;
        std::vector<std::pair<int, std::vector<uint8_t>>> queued;
        DoneFn done;
        int resets = 0;
        bool opened = false;
    };
    explicit HeldDevice(std::shared_ptr<Shared> s) : m_s(std::move(s)) {}
    // Succeeds only for 16 kHz mono 16-bit, so opened tells the first test which format the player
    // asked for.
    bool Open(const PcmFormat& format, DoneFn done) override
    {
        std::lock_guard lock(m_s->mutex);
        m_s->opened = format == PcmFormat{16000, 1, 16};
        m_s->done = std::move(done);
        return m_s->opened;
    }
    // Copies each block and never calls done itself, so a block stays out of the player's free
    // count until the test calls Finish.
    bool Write(int block, const uint8_t* data, size_t length) override
    {
        std::lock_guard lock(m_s->mutex);
        m_s->queued.emplace_back(block, std::vector<uint8_t>(data, data + length));
        return true;
    }
    void Reset() override
    {
        std::lock_guard lock(m_s->mutex);
        ++m_s->resets;
    }
    void Close() override {}

private:
    std::shared_ptr<Shared> m_s;
};

struct Held
{
    std::shared_ptr<HeldDevice::Shared> shared = std::make_shared<HeldDevice::Shared>();
    CAudioPlayer::DeviceFactory Factory()
    {
        return [s = shared] { return std::make_unique<HeldDevice>(s); };
    }
    size_t Queued()
    {
        std::lock_guard lock(shared->mutex);
        return shared->queued.size();
    }
    // Runs the player's completion callback on the calling thread, as a device would once a block
    // has played; DevOpen must have run first, or done is empty.
    void Finish(int block) { shared->done(block); }
};

TEST(CAudioPlayer, AllocatesTwentyBlocksOfEightKilobytesAsOneBlock)
{
    EXPECT_EQ(CAudioPlayer::kAllocation, 164480u);
    Held held;
    CAudioPlayer player(held.Factory());
    ASSERT_TRUE(player.DevOpen());
    EXPECT_TRUE(held.shared->opened) << "16-bit mono at 16,000 samples per second";
    EXPECT_EQ(player.FreeBlocks(), 20);
    EXPECT_EQ(player.Current(), 0);
    EXPECT_EQ(player.Filled(), 0u);
}

TEST(CAudioPlayer, QueuesOnlyFullBlocksAndKeepsTheRest)
{
    struct Case
    {
        std::vector<uint32_t> writes;
        size_t queued;
        uint32_t filled;
        int current;
    };
    // Example: 20000 bytes fill blocks 0 and 1 (16384 bytes), keep 3616 in block 2 and make it
    // current; 8191 bytes queue nothing; 100, 8192 and 100 queue one block and keep 200.
    const Case cases[] = {
        {{20000}, 2, 3616, 2},   {{8191}, 0, 8191, 0},          {{8192}, 1, 0, 1},
        {{4096, 4096}, 1, 0, 1}, {{100, 8192, 100}, 1, 200, 1}, {{0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.writes));
        Held held;
        CAudioPlayer player(held.Factory());
        ASSERT_TRUE(player.DevOpen());
        uint8_t value = 0;
        std::vector<uint8_t> all;
        for (uint32_t n : c.writes) {
            std::vector<uint8_t> bytes(n);
            for (auto& b : bytes)
                b = value++;
            all.insert(all.end(), bytes.begin(), bytes.end());
            player.Write(bytes.data(), n);
        }
        EXPECT_EQ(held.Queued(), c.queued);
        EXPECT_EQ(player.Filled(), c.filled);
        EXPECT_EQ(player.Current(), c.current);
        EXPECT_EQ(player.FreeBlocks(), 20 - int(c.queued));
        // Block numbers run from 0 in order, and block i must hold stream bytes from i*8192
        // onward, checked against the counting pattern written above.
        for (size_t i = 0; i < held.Queued(); ++i) {
            EXPECT_EQ(held.shared->queued[i].first, int(i));
            EXPECT_TRUE(std::equal(held.shared->queued[i].second.begin(), held.shared->queued[i].second.end(),
                                   all.begin() + long(i * 8192)))
                << "block " << i << " carries the stream's bytes in order";
        }
    }
}

TEST(CAudioPlayer, AWriterWaitsForAFreeBlockAndClosingReleasesIt)
{
    Held held;
    CAudioPlayer player(held.Factory());
    ASSERT_TRUE(player.DevOpen());
    std::vector<uint8_t> bytes(8192 * 20);
    player.Write(bytes.data(), uint32_t(bytes.size() - 1)); // fills 19, keeps 8191 in the 20th
    EXPECT_EQ(player.FreeBlocks(), 1);
    // Of these 16384 bytes, the first completes and queues the 20th block, leaving no free block.
    // The writer then blocks until Finish(0), refills block 0 with 8192 more, and waits again.
    std::thread writer([&] { player.Write(bytes.data(), 8192 * 2); });
    // The writer queues the 20th block and then has no free one: it waits
    // until the device hands block 0 back.
    while (held.Queued() < 20)
        std::this_thread::yield();
    EXPECT_EQ(player.FreeBlocks(), 0);
    held.Finish(0);
    while (held.Queued() < 21)
        std::this_thread::yield();
    EXPECT_EQ(held.shared->queued[20].first, 0) << "block 0 is used again";
    player.SetClosing(); // the writer is waiting again; closing lets it go
    writer.join();
    player.DevClose();
    EXPECT_EQ(held.shared->resets, 1);
}

TEST(CAudioPlayer, ADeviceThatWillNotOpenFailsTheOpen)
{
    // A factory that returns no device: DevOpen fails, and a later Write must not touch a device.
    CAudioPlayer player([] { return std::unique_ptr<WaveOut>(); });
    EXPECT_FALSE(player.DevOpen());
    std::vector<uint8_t> bytes(9000);
    player.Write(bytes.data(), 9000); // nothing to write into: no effect
}

TEST(CAudioPlayer, TheWavDevicePlaysTheFullBlocksIntoThePlayersFile)
{
    vel::test::Sandbox sandbox;
    vel::audio::AudioConfig config;
    config.backend = "null"; // no pacing: blocks come back as soon as written
    vel::audio::SetAudioConfig(config);
    config.backend = "wav";
    config.playerWav = sandbox.Root() + "/player.wav";
    vel::audio::SetAudioConfig(config);
    CAudioPlayer player;
    ASSERT_TRUE(player.DevOpen());
    std::vector<uint8_t> bytes(8192 * 2 + 100, 7);
    player.Write(bytes.data(), uint32_t(bytes.size()));
    // Two full blocks were queued; waiting until all 20 are free means the device has handed both
    // back before DevClose.
    while (player.FreeBlocks() < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // two blocks of 256 ms each
    player.DevClose();
    PcmFormat f;
    std::vector<int16_t> samples;
    ASSERT_TRUE(vel::audio::ReadWav(config.playerWav, f, samples));
    EXPECT_EQ(samples.size(), 8192u) << "two full blocks; the 100-byte tail is never queued";
    // Restores the default audio configuration so later tests do not write into this sandbox.
    vel::audio::SetAudioConfig({});
}

} // namespace
