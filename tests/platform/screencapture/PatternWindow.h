#pragma once
// A full-screen window showing a picture whose every neighbourhood differs
// (colour ramps in both directions plus a checker of tints), so a capture
// that is off by a few pixels compares badly with what was selected.

#include "platform/gfx/Bitmap.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Window.h"

namespace vel::capture::test {

inline gfx::Bitmap PatternBitmap(int w, int h)
{
    gfx::Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r = (x * 255) / std::max(1, w - 1);
            int g = (y * 255) / std::max(1, h - 1);
            int blue = ((x / 40 + y / 40) % 2) ? 200 : 40;
            b.SetPixel(x, y, 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(blue));
        }
    return b;
}

class PatternWindow : public gui::Window
{
public:
    std::u16string_view ClassName() const override { return u"PatternWindow"; }
    bool Open(int w, int h)
    {
        m_picture = PatternBitmap(w, h);
        return Create(nullptr, {0, 0, w, h}, gui::kWsPopup | gui::kWsVisible);
    }

protected:
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    void OnPaint() override
    {
        gui::PaintContext pc(*this);
        pc.Canvas().DrawBitmap(m_picture, {0, 0, m_picture.Width(), m_picture.Height()}, 0, 0);
    }

private:
    gfx::Bitmap m_picture;
};

} // namespace vel::capture::test
