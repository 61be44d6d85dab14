// Reduced-scale JPEG decoding: the scale chosen for a box, the colours
// kept, and bad input refused without harm.

#include "platform/gfx/JpegDecode.h"
#include "platform/gfx/ImageCodec.h"

#include <gtest/gtest.h>

using namespace vel::gfx;

namespace {

// Left half red, right half blue.
std::string TwoColourJpeg(int w, int h)
{
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu);
    return EncodeImage(b, "jpeg");
}

} // namespace

TEST(JpegDecode, PicksTheSmallestScaleThatFillsTheBox)
{
    std::string jpeg = TwoColourJpeg(800, 600);
    ASSERT_TRUE(IsJpeg(jpeg));
    struct Case
    {
        int box;
        int w, h;
    } cases[] = {{0, 800, 600},   {800, 800, 600}, {401, 800, 600}, {400, 400, 300},
                 {200, 200, 150}, {100, 100, 75},  {48, 100, 75},   {10, 100, 75}};
    for (auto& c : cases) {
        auto b = DecodeJpegScaled(jpeg, c.box);
        ASSERT_TRUE(b) << c.box;
        EXPECT_EQ(b->Width(), c.w) << c.box;
        EXPECT_EQ(b->Height(), c.h) << c.box;
    }
    auto small = DecodeJpegScaled(jpeg, 48);
    uint32_t left = small->Pixel(10, 30), right = small->Pixel(90, 30);
    EXPECT_GT((left >> 16) & 0xFF, 200u);
    EXPECT_LT(left & 0xFF, 60u);
    EXPECT_GT(right & 0xFF, 200u);
    EXPECT_EQ(left >> 24, 0xFFu) << "opaque";
}

TEST(JpegDecode, RefusesWhatIsNotAWholeJpeg)
{
    std::string jpeg = TwoColourJpeg(64, 64);
    EXPECT_FALSE(DecodeJpegScaled("", 48));
    EXPECT_FALSE(DecodeJpegScaled("\xFF\xD8\xFF", 48));
    EXPECT_FALSE(DecodeJpegScaled(EncodeImage(Bitmap(8, 8), "png"), 48));
    EXPECT_FALSE(DecodeJpegScaled(jpeg, 48, 100)) << "larger than allowed";
    // Cut at every 97th byte: a picture or a refusal, never a crash.
    for (size_t cut = 3; cut < jpeg.size(); cut += 97)
        (void)DecodeJpegScaled(std::string_view(jpeg).substr(0, cut), 16);
    std::string garbage = jpeg;
    for (size_t i = 200; i < garbage.size(); i += 13)
        garbage[i] = char(garbage[i] ^ 0x5A);
    (void)DecodeJpegScaled(garbage, 16);
}
