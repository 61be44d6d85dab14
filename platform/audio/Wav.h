#pragma once
// WAV files of 16-bit PCM: the reader takes the format from the file's
// "fmt " chunk and skips chunks it does not know; the writer keeps the
// header's sizes true after every write, so a file cut short by a crash is
// still readable up to its last block.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vel::audio {

struct PcmFormat
{
    uint32_t rate = 16000;
    uint16_t channels = 1;
    uint16_t bits = 16;
    uint32_t BytesPerSecond() const { return rate * channels * bits / 8; }
    bool operator==(const PcmFormat&) const = default;
};

// Reads a whole file. False (with a reason) for a file that is not 16-bit
// PCM WAV or is cut inside its header.
bool ReadWav(const std::string& path, PcmFormat& format, std::vector<int16_t>& samples,
             std::string* error = nullptr);
// Parses WAV bytes the same way.
bool ParseWav(const std::string& bytes, PcmFormat& format, std::vector<int16_t>& samples,
              std::string* error = nullptr);

class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter() { Close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const std::string& path, const PcmFormat& format);
    bool IsOpen() const { return m_file != nullptr; }
    bool Write(const void* bytes, size_t length);
    void Close();
    uint64_t DataBytes() const { return m_dataBytes; }

private:
    void PatchSizes();
    FILE* m_file = nullptr;
    uint64_t m_dataBytes = 0;
};

} // namespace vel::audio
