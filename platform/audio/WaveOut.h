#pragma once
// The wave output device the voice-file player writes to: blocks of PCM are
// queued in order, played one after another, and each played block is
// handed back through the done callback (on the device's own thread), as a
// sound card's driver does. Reset hands back every block not yet played,
// also through the callback; Close resets and waits until the device's
// thread has stopped, so no callback runs after it returns.
//
// Backends follow the process's audio choice (Devices.h): null plays each
// block in no time, wav appends each block to the player's WAV file and
// takes the block's real duration, alsa plays it on the speaker.

#include "Wav.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace vel::audio {

class WaveOut
{
public:
    using DoneFn = std::function<void(int block)>;
    virtual ~WaveOut() = default;
    virtual bool Open(const PcmFormat& format, DoneFn done) = 0;
    // Queues a block (the caller keeps the bytes alive until it is done).
    virtual bool Write(int block, const uint8_t* data, size_t length) = 0;
    virtual void Reset() = 0;
    virtual void Close() = 0;
};

std::unique_ptr<WaveOut> OpenWaveOut();

} // namespace vel::audio
