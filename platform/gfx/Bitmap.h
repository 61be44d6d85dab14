#pragma once
// A bitmap in memory: 32-bit pixels 0xAARRGGBB with premultiplied alpha,
// rows top to bottom without padding (the layout of a Cairo ARGB32 image,
// so drawing code can wrap it without copying).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vel::gfx {

// Memory a bitmap can keep its pixels in instead of its own: memory shared
// with a display server, which then reads what was drawn without a copy.
// Whoever provides it derives from this; the bitmap keeps it alive.
struct PixelMemory
{
    virtual ~PixelMemory() = default;
    uint32_t* pixels = nullptr;
    size_t count = 0; // pixels, at least width * height of the bitmap
};

class Bitmap
{
public:
    Bitmap() = default;
    Bitmap(int width, int height, uint32_t fill = 0);
    // A bitmap over `memory` (at least width * height pixels, taken as they
    // are). Copies of it have memory of their own; moves take it along.
    Bitmap(int width, int height, std::shared_ptr<PixelMemory> memory);
    Bitmap(const Bitmap& other);
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(const Bitmap& other);
    Bitmap& operator=(Bitmap&& other) noexcept;
    ~Bitmap() = default;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_width <= 0 || m_height <= 0; }
    uint32_t* Pixels() { return m_data; }
    const uint32_t* Pixels() const { return m_data; }
    uint32_t Pixel(int x, int y) const { return m_data[size_t(y) * size_t(m_width) + size_t(x)]; }
    void SetPixel(int x, int y, uint32_t argb) { m_data[size_t(y) * size_t(m_width) + size_t(x)] = argb; }
    void FillRect(int x, int y, int w, int h, uint32_t argb);

    // A copy resampled to the given size (area averaging when shrinking,
    // bilinear when growing).
    Bitmap Scaled(int width, int height) const;

    // The memory given at construction (null: the bitmap's own).
    const std::shared_ptr<PixelMemory>& Memory() const { return m_memory; }

private:
    int m_width = 0, m_height = 0;
    std::vector<uint32_t> m_pixels;
    std::shared_ptr<PixelMemory> m_memory;
    uint32_t* m_data = nullptr; // m_pixels or m_memory's pixels
};

// Premultiplies a straight-alpha colour.
uint32_t Premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

} // namespace vel::gfx
