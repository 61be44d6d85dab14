/*
 * Reads and writes 16-bit PCM WAV. ParseWav walks the RIFF chunks after the 12-byte file header,
 * takes the format from the "fmt " chunk and the samples from the first "data" chunk that follows
 * it, and ReadWav loads a file into memory for it. WavWriter writes a 44-byte header with zero
 * sizes, then appends sample bytes at the end and rewrites both size fields after the header and
 * after each write, so the sizes on disk match the data written so far.
 */
#include "Wav.h"

#include <cstring>

namespace vel::audio {

namespace {

uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void Put16(unsigned char* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Returns false so callers can return it directly; the reason is stored only when error is given.
bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

bool ParseWav(const std::string& bytes, PcmFormat& format, std::vector<int16_t>& samples, std::string* error)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t size = bytes.size();
    if (size < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0)
        return Fail(error, "not a RIFF WAVE file");
    bool haveFormat = false;
    size_t at = 12;
    // The walk stops when fewer than 8 bytes remain for a chunk's id and size.
    while (at + 8 <= size) {
        uint32_t chunk = Le32(p + at + 4);
        size_t body = at + 8;
        size_t avail = size - body;
        if (memcmp(p + at, "fmt ", 4) == 0) {
            if (chunk < 16 || avail < 16)
                return Fail(error, "format chunk cut short");
            // Format tag 1 is PCM; channels, rate and bits sit at offsets 2, 4 and 14 of the chunk
            // body.
            if (Le16(p + body) != 1)
                return Fail(error, "not PCM");
            format.channels = Le16(p + body + 2);
            format.rate = Le32(p + body + 4);
            format.bits = Le16(p + body + 14);
            if (format.bits != 16 || format.channels == 0 || format.rate == 0)
                return Fail(error, "only 16-bit PCM is read");
            haveFormat = true;
        } else if (memcmp(p + at, "data", 4) == 0) {
            if (!haveFormat)
                return Fail(error, "data before format");
            // A writer that died before patching sizes leaves a short or
            // zero count: take what is there.
            size_t n = chunk == 0 || chunk > avail ? avail : chunk;
            // An odd trailing byte is dropped: only n / 2 whole samples are copied.
            samples.resize(n / 2);
            memcpy(samples.data(), p + body, samples.size() * 2);
            return true;
        }
        // A chunk other than data that claims more bytes than remain ends the walk, which then
        // fails.
        if (chunk > avail)
            break;
        // Bodies are padded to an even length. Example: a 5-byte chunk at offset 12 moves the walk
        // to 12 + 8 + 5 + 1 = 26.
        at = body + chunk + (chunk & 1);
    }
    return Fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

bool ReadWav(const std::string& path, PcmFormat& format, std::vector<int16_t>& samples, std::string* error)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return Fail(error, "cannot open the file");
    std::string bytes;
    char buf[65536];
    size_t n;
    // Read in 64 KiB pieces until fread returns nothing.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    return ParseWav(bytes, format, samples, error);
}

bool WavWriter::Open(const std::string& path, const PcmFormat& format)
{
    // Any open file is closed first, so a writer can be reopened on another path.
    Close();
    m_file = fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    unsigned char h[44] = {};
    memcpy(h, "RIFF", 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, format.channels);
    Put32(h + 24, format.rate);
    Put32(h + 28, format.BytesPerSecond());
    // Block align is channels × bits / 8 bytes per sample frame, e.g. 2 for 16-bit mono.
    Put16(h + 32, uint16_t(format.channels * format.bits / 8));
    Put16(h + 34, format.bits);
    memcpy(h + 36, "data", 4);
    m_dataBytes = 0;
    if (fwrite(h, 1, sizeof h, m_file) != sizeof h) {
        Close();
        return false;
    }
    PatchSizes();
    return true;
}

bool WavWriter::Write(const void* bytes, size_t length)
{
    if (!m_file)
        return false;
    // The seek is needed because PatchSizes leaves the file position inside the header.
    if (fseek(m_file, 0, SEEK_END) != 0 || fwrite(bytes, 1, length, m_file) != length)
        return false;
    m_dataBytes += length;
    PatchSizes();
    return true;
}

void WavWriter::PatchSizes()
{
    unsigned char v[4];
    uint32_t data = m_dataBytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : uint32_t(m_dataBytes);
    // The RIFF size at offset 4 counts everything after its own 8 bytes, the 36 remaining header
    // bytes plus the data; the data size goes at 40. Example: 640 data bytes give 676 and 640.
    Put32(v, data + 36);
    fseek(m_file, 4, SEEK_SET);
    fwrite(v, 1, 4, m_file);
    Put32(v, data);
    fseek(m_file, 40, SEEK_SET);
    fwrite(v, 1, 4, m_file);
    fflush(m_file);
}

void WavWriter::Close()
{
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
}

} // namespace vel::audio
