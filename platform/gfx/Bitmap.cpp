/*
 * Keeps a bitmap's pixels either in its own vector or in caller-provided PixelMemory held by
 * shared_ptr, and every constructor and assignment re-points m_data at whichever one is in use.
 * Copies take an owned vector filled from the source; moves carry the shared memory along and
 * leave the source empty. Also provides premultiplication, rectangle fills clipped to the bounds,
 * and area-averaging resampling.
 */
#include "Bitmap.h"

#include <algorithm>

namespace vel::gfx {

// Negative sizes clamp to 0, and the pixel count is multiplied in size_t. m_pixels is declared
// before m_data, so it is already built when data() is taken.
Bitmap::Bitmap(int width, int height, uint32_t fill)
    : m_width(std::max(0, width)), m_height(std::max(0, height)),
      m_pixels(size_t(m_width) * size_t(m_height), fill), m_data(m_pixels.data())
{
}

Bitmap::Bitmap(int width, int height, std::shared_ptr<PixelMemory> memory)
    : m_width(std::max(0, width)), m_height(std::max(0, height))
{
    // The memory is used only when it is non-null, has a pixel pointer and holds enough pixels; a
    // 10 x 10 bitmap offered 50 pixels falls back to its own zero-filled vector.
    if (memory && memory->pixels && memory->count >= size_t(m_width) * size_t(m_height)) {
        m_memory = std::move(memory);
        m_data = m_memory->pixels;
    } else {
        m_pixels.assign(size_t(m_width) * size_t(m_height), 0);
        m_data = m_pixels.data();
    }
}

// Reads through other.m_data, so a bitmap over shared memory is copied into memory of its own.
Bitmap::Bitmap(const Bitmap& other)
    : m_width(other.m_width), m_height(other.m_height),
      m_pixels(other.m_data, other.m_data + size_t(other.m_width) * size_t(other.m_height)),
      m_data(m_pixels.data())
{
}

// m_data is chosen from the moved members, which are declared before it. Moving a vector keeps its
// buffer, so the pointer stays valid.
Bitmap::Bitmap(Bitmap&& other) noexcept
    : m_width(other.m_width), m_height(other.m_height), m_pixels(std::move(other.m_pixels)),
      m_memory(std::move(other.m_memory)), m_data(m_memory ? m_memory->pixels : m_pixels.data())
{
    // Leaves the source an empty bitmap whose m_data matches its cleared vector.
    other.m_width = other.m_height = 0;
    other.m_pixels.clear();
    other.m_memory.reset();
    other.m_data = other.m_pixels.data();
}

Bitmap& Bitmap::operator=(const Bitmap& other)
{
    // Builds a full copy and moves it in, so the move assignment's re-pointing applies.
    if (this != &other)
        *this = Bitmap(other);
    return *this;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept
{
    if (this == &other)
        return *this;
    m_width = other.m_width;
    m_height = other.m_height;
    m_pixels = std::move(other.m_pixels);
    m_memory = std::move(other.m_memory);
    m_data = m_memory ? m_memory->pixels : m_pixels.data();
    other.m_width = other.m_height = 0;
    other.m_pixels.clear();
    other.m_memory.reset();
    other.m_data = other.m_pixels.data();
    return *this;
}

uint32_t Premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Rounds to nearest: c = 200, a = 128 gives (25600 + 127) / 255 = 100.
    auto pm = [a](uint8_t c) { return uint32_t((c * a + 127) / 255); };
    return uint32_t(a) << 24 | pm(r) << 16 | pm(g) << 8 | pm(b);
}

void Bitmap::FillRect(int x, int y, int w, int h, uint32_t argb)
{
    // Clips to the bitmap: x = -3, w = 10 on a width of 5 fills columns 0 to 4.
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(m_width, x + w), y1 = std::min(m_height, y + h);
    for (int yy = y0; yy < y1; ++yy)
        std::fill(m_data + size_t(yy) * size_t(m_width) + size_t(x0),
                  m_data + size_t(yy) * size_t(m_width) + size_t(x1), argb);
}

Bitmap Bitmap::Scaled(int width, int height) const
{
    // The result has the requested size (clamped); an empty source or target returns it
    // zero-filled.
    Bitmap out(width, height);
    if (Empty() || out.Empty())
        return out;
    // Each target pixel averages the source area it covers (with fractional
    // edge weights), which is exact for shrinking and smooth for growing.
    const double sx = double(m_width) / width, sy = double(m_height) / height;
    for (int ty = 0; ty < height; ++ty) {
        double y0 = ty * sy, y1 = y0 + sy;
        for (int tx = 0; tx < width; ++tx) {
            double x0 = tx * sx, x1 = x0 + sx;
            double acc[4] = {0, 0, 0, 0}, total = 0;
            // Rows overlapped by [y0, y1), with y1 rounded up and limited to the height. Shrinking
            // 3 rows to 2 gives sy = 1.5, so row 0 covers source rows 0 (weight 1) and 1 (weight
            // 0.5).
            for (int yy = int(y0); yy < std::min(m_height, int(y1 + 0.999999)); ++yy) {
                // Vertical overlap of source row yy with the covered span.
                double wy = std::min(y1, yy + 1.0) - std::max(y0, double(yy));
                if (wy <= 0)
                    continue;
                for (int xx = int(x0); xx < std::min(m_width, int(x1 + 0.999999)); ++xx) {
                    double wx = std::min(x1, xx + 1.0) - std::max(x0, double(xx));
                    if (wx <= 0)
                        continue;
                    double w = wx * wy;
                    uint32_t p = Pixel(xx, yy);
                    for (int c = 0; c < 4; ++c)
                        acc[c] += w * double((p >> (24 - 8 * c)) & 0xFF);
                    total += w;
                }
            }
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c)
                v |= uint32_t(std::clamp(int(acc[c] / total + 0.5), 0, 255)) << (24 - 8 * c);
            out.SetPixel(tx, ty, v);
        }
    }
    return out;
}

} // namespace vel::gfx
