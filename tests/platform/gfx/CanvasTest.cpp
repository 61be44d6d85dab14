// Pixel checks of the canvas: fills, frames, lines, clipping, origin, and
// copies of bitmap blocks 1:1, stretched, keyed and blended.

#include "platform/gfx/Canvas.h"
#include "GfxTestUtil.h"

#include <cairo.h>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace vel::gfx;
using namespace vel::gfx::test;

namespace {

// ARGB values with alpha in the top byte, as Pixel returns them; Rgb(255, 0, 0) drawn opaque reads
// back as kRed.
constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// A 3-pixel-wide strip: green | red | green, 4 rows high, like a part in an
// atlas with different neighbours.
Bitmap Strip()
{
    // The constructor fills the whole bitmap with green, then column 1 is overwritten for all 4
    // rows.
    Bitmap b(3, 4, kGreen);
    b.FillRect(1, 0, 1, 4, kRed);
    return b;
}

} // namespace

// Rectangles are {left, top, right, bottom} with right and bottom exclusive: {2, 3, 7, 9} covers x
// 2..6 and y 3..8. The frame of thickness 2 draws inward, so its top band is rows 10..11 and its
// right band columns 16..17. InkBox bounds every pixel that differs from white.
TEST(Canvas, FillsAndFramesCoverExactlyTheirPixels)
{
    Bitmap b(20, 20, kWhite);
    Canvas c(b);
    c.FillRect({2, 3, 7, 9}, Rgb(255, 0, 0));
    c.FrameRect({10, 10, 18, 16}, Rgb(0, 0, 255), 2);
    EXPECT_EQ(InkBox(b, kWhite), (Rect{2, 3, 18, 16}));
    EXPECT_TRUE(AllPixels(b, {2, 3, 7, 9}, kRed));
    EXPECT_TRUE(AllPixels(b, {10, 10, 18, 12}, kBlue));  // top band, 2 thick
    EXPECT_TRUE(AllPixels(b, {12, 12, 16, 14}, kWhite)); // inside stays
    EXPECT_TRUE(AllPixels(b, {16, 12, 18, 14}, kBlue));  // right band
    // A colour value of "none" and an empty rectangle draw nothing.
    c.FillRect({0, 0, 20, 20}, kNoColor);
    // Zero width (left equals right), so pixel (5, 6) keeps the red of the first fill.
    c.FillRect({5, 5, 5, 9}, Rgb(0, 0, 0));
    EXPECT_EQ(b.Pixel(0, 0), kWhite);
    EXPECT_EQ(b.Pixel(5, 6), kRed);
}

// The end point is left out in either direction: (8, 5) to (2, 5) covers x 8 down to 3, giving {3,
// 5, 9, 6}, while (2, 5) to (8, 5) covers x 2..7.
TEST(Canvas, AxisLinesLeaveOutTheirEndPoint)
{
    struct Case
    {
        Point a, b;
        Rect expect;
    } cases[] = {
        {{2, 5}, {8, 5}, {2, 5, 8, 6}},
        {{8, 5}, {2, 5}, {3, 5, 9, 6}},
        {{4, 1}, {4, 7}, {4, 1, 5, 7}},
        {{4, 7}, {4, 1}, {4, 2, 5, 8}},
    };
    for (const Case& t : cases) {
        Bitmap b(12, 12, kWhite);
        Canvas c(b);
        c.Line(t.a, t.b, Rgb(0, 0, 0));
        EXPECT_EQ(InkBox(b, kWhite), t.expect) << t.a.x << "," << t.a.y << " -> " << t.b.x << "," << t.b.y;
        EXPECT_TRUE(AllPixels(b, t.expect, 0xFF000000));
    }
}

TEST(Canvas, ClippingOriginAndExclusion)
{
    Bitmap b(20, 20, kWhite);
    Canvas c(b);
    c.Save();
    // The origin shifts the clip and the fill alike, so logical {0, 0, 4, 4} becomes bitmap {5, 5,
    // 9, 9}. Restore drops both, so the next block draws with no origin.
    c.SetOrigin(5, 5);
    c.ClipRect({0, 0, 4, 4});
    c.FillRect({-5, -5, 20, 20}, Rgb(255, 0, 0));
    c.Restore();
    EXPECT_EQ(InkBox(b, kWhite), (Rect{5, 5, 9, 9}));

    c.Save();
    // Columns 0..9 are removed from the drawable area, so the blue fill lands only from x 10 on
    // and the red square at (5, 5) survives.
    c.ExcludeRect({0, 0, 10, 20});
    c.FillRect({0, 0, 20, 20}, Rgb(0, 0, 255));
    c.Restore();
    EXPECT_EQ(b.Pixel(9, 0), kWhite);
    EXPECT_EQ(b.Pixel(10, 0), kBlue);
    EXPECT_EQ(b.Pixel(5, 5), kRed);

    // Two disjoint 2x2 squares in opposite corners; the red pixel between them shows that the fill
    // does not cover their bounding box.
    Region shape({0, 0, 2, 2});
    shape.Union(Rect{18, 18, 20, 20});
    c.Save();
    c.ClipRegion(shape);
    c.FillRect({0, 0, 20, 20}, Rgb(0, 255, 0));
    c.Restore();
    EXPECT_EQ(b.Pixel(1, 1), kGreen);
    EXPECT_EQ(b.Pixel(19, 19), kGreen);
    EXPECT_EQ(b.Pixel(5, 5), kRed);
}

// Opaque fills and replacing copies write whole-pixel blocks straight into
// the bitmap when they can; under every clip, origin and state they must
// give exactly the pixels Cairo gives for the same drawing.
TEST(Canvas, DirectFillsAndCopiesGiveCairosPixels)
{
    Bitmap src(23, 17);
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x)
            src.SetPixel(x, y, uint32_t(x * 11 + y * 7) << 24 | uint32_t(x * 977 + y * 131));
    // Caps each colour channel at the pixel's alpha, turning arbitrary values into valid
    // premultiplied ARGB; for example, alpha 0x20 with a channel of 0x5A gives 0x20.
    auto premultiplied = [](uint32_t p) {
        uint32_t a = p >> 24;
        auto c = [&](int s) { return std::min<uint32_t>((p >> s) & 0xFF, a) << s; };
        return a << 24 | c(16) | c(8) | c(0);
    };
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x)
            src.SetPixel(x, y, premultiplied(src.Pixel(x, y)));
    // The second rectangle reaches past the 32x24 target, so the region is also clipped by the
    // bitmap edge.
    Region two({1, 1, 9, 7});
    two.Union(Rect{12, 10, 30, 22});
    struct Case
    {
        const char* name;
        // Each setup is run on both canvases before the same drawing, so any difference comes from
        // the canvas calls under test.
        std::function<void(Canvas&)> setup;
    } cases[] = {
        {"nothing set", [](Canvas&) {}},
        {"origin", [](Canvas& c) { c.SetOrigin(3, -2); }},
        {"clip rectangle",
         [](Canvas& c) {
             c.ClipRect({2, 4, 17, 12});
         }},
        {"origin and clip",
         [](Canvas& c) {
             c.SetOrigin(5, 6), c.ClipRect({-3, -1, 9, 8});
         }},
        {"region", [&](Canvas& c) { c.ClipRegion(two); }},
        {"excluded block",
         [](Canvas& c) {
             c.ExcludeRect({4, 3, 11, 9});
         }},
        {"empty clip", [](Canvas& c) { c.ClipRect({}); }},
        {"clip off the bitmap",
         [](Canvas& c) {
             c.ClipRect({40, 40, 50, 50});
         }},
        {"half-pixel clip",
         [](Canvas& c) {
             // These states are set on the cairo context through Native(), not through Canvas
             // calls, yet the result must still match Cairo's own drawing.
             cairo_rectangle(c.Native(), 2.5, 3, 10, 9.5);
             cairo_clip(c.Native());
         }},
        {"round clip",
         [](Canvas& c) {
             cairo_arc(c.Native(), 12, 11, 7, 0, 6.3);
             cairo_clip(c.Native());
         }},
        {"scaled", [](Canvas& c) { cairo_scale(c.Native(), 1.5, 0.75); }},
        {"half-pixel origin", [](Canvas& c) { cairo_translate(c.Native(), 0.5, 1); }},
        {"group", [](Canvas& c) { cairo_push_group(c.Native()); }},
        {"operator", [](Canvas& c) { cairo_set_operator(c.Native(), CAIRO_OPERATOR_XOR); }},
    };
    // When a group was pushed, the group target differs from the surface; popping it as the source
    // and painting brings the drawing onto the bitmap before the comparison. Otherwise nothing is
    // done.
    auto finish = [](Canvas& c) {
        if (cairo_get_group_target(c.Native()) != cairo_get_target(c.Native())) {
            cairo_pop_group_to_source(c.Native());
            cairo_paint(c.Native());
        }
    };
    // The fill starts left of the bitmap. The block reaches past the 23x17 source in both width
    // and height and is placed at y -1, so every case crosses edges.
    const Rect fill{-4, 2, 19, 14}, block{3, 2, 20, 25};
    for (const Case& t : cases) {
        Bitmap ours(32, 24, 0xFF808080), cairos(32, 24, 0xFF808080);
        {
            Canvas c(ours);
            t.setup(c);
            c.FillRect(fill, Rgb(200, 30, 90));
            c.CopyBitmap(src, block, 6, -1);
            finish(c);
        }
        {
            Canvas c(cairos);
            t.setup(c);
            cairo_t* cr = c.Native();
            cairo_rectangle(cr, fill.left, fill.top, fill.Width(), fill.Height());
            cairo_set_source_rgb(cr, 200 / 255.0, 30 / 255.0, 90 / 255.0);
            cairo_fill(cr);
            // The part of the block inside the source, replacing.
            cairo_surface_t* s = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(src.Pixels()), CAIRO_FORMAT_ARGB32, src.Width(),
                src.Height(), src.Width() * 4);
            cairo_save(cr);
            // The reference copy is limited to the source: width min(20, 23) - 3 = 17 and height
            // min(25, 17) - 2 = 15, placed at (6, -1).
            cairo_rectangle(cr, 6, -1, std::min(block.right, src.Width()) - block.left,
                            std::min(block.bottom, src.Height()) - block.top);
            cairo_clip(cr);
            // SOURCE replaces pixels, alpha included, as CopyBitmap must; save and restore keep
            // this operator from leaking into the XOR case's later paint.
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            // The offset puts source pixel (3, 2), the block's corner, at destination (6, -1).
            cairo_set_source_surface(cr, s, 6 - block.left, -1 - block.top);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(s);
            finish(c);
        }
        // Every differing pixel is counted, so one failure shows how much of the picture is off.
        int differ = 0;
        for (int y = 0; y < ours.Height(); ++y)
            for (int x = 0; x < ours.Width(); ++x)
                differ += ours.Pixel(x, y) != cairos.Pixel(x, y);
        EXPECT_EQ(differ, 0) << t.name;
    }
    // A window-sized fill takes the streaming path; odd edges and a clip
    // leave unaligned ends on every row.
    Bitmap big(1001, 301, 0xFF808080), bigRef(1001, 301, 0xFF808080);
    {
        Canvas c(big);
        // Logical clip columns 2..996 plus origin 1 give bitmap columns 3..997, and rows stay
        // 1..298. The fill reaches past both, so the clip alone decides; the reference rectangle
        // of 995x298 at (3, 1) covers the same pixels.
        c.SetOrigin(1, 0);
        c.ClipRect({2, 1, 997, 299});
        c.FillRect({-3, 0, 1003, 300}, Rgb(10, 20, 30));
        Canvas r(bigRef);
        cairo_rectangle(r.Native(), 3, 1, 995, 298);
        cairo_set_source_rgb(r.Native(), 10 / 255.0, 20 / 255.0, 30 / 255.0);
        cairo_fill(r.Native());
    }
    // Compares every byte of both bitmaps at 4 bytes per pixel, so even one stray pixel in a row
    // end fails.
    EXPECT_EQ(std::memcmp(big.Pixels(), bigRef.Pixels(), size_t(big.Width()) * big.Height() * 4), 0);
}

TEST(Canvas, BitmapBlocksCopyOneToOne)
{
    Bitmap src(4, 4, kRed);
    src.SetPixel(1, 1, kBlue);
    src.SetPixel(2, 2, 0); // transparent: the target shows through
    Bitmap b(10, 10, kWhite);
    Canvas c(b);
    // DrawBitmap blends: source (1, 1) lands at (5, 6), and the transparent source pixel (2, 2)
    // lands at (6, 7), where the white shows through.
    c.DrawBitmap(src, {1, 1, 3, 3}, 5, 6);
    EXPECT_EQ(InkBox(b, kWhite), (Rect{5, 6, 7, 8}));
    EXPECT_EQ(b.Pixel(5, 6), kBlue);
    EXPECT_EQ(b.Pixel(6, 6), kRed);
    EXPECT_EQ(b.Pixel(6, 7), kWhite);
}

TEST(Canvas, BlockCopyReplacesPixelsInsideTheClip)
{
    Bitmap src(4, 4, kRed);
    src.SetPixel(1, 1, 0); // transparent: copied as it is, not blended
    Bitmap b(10, 10, kWhite);
    {
        Canvas c(b);
        // With origin 1 the first copy lands at bitmap columns 5..8, cut to rows 0..2. The
        // transparent source (1, 1) is written as 0 at (6, 1), and (9, 0) lies past the clip.
        c.SetOrigin(1, 0);
        c.ClipRect({0, 0, 8, 3}); // bitmap columns 1..8, rows 0..2
        c.CopyBitmap(src, {0, 0, 4, 4}, 4, 0);
        // Only source columns 0..1 and rows 2..3 exist, landing at bitmap columns 2..3 and rows
        // 0..1. Logical column 0, meaning source column -1, and bitmap row 2, meaning source row
        // 4, stay white.
        c.CopyBitmap(src, {-2, 2, 2, 6}, -1, 0); // reaches left of the source
        c.CopyBitmap(b, {0, 0, 2, 1}, 0, 5);     // from the target itself: clipped away
    }
    EXPECT_EQ(b.Pixel(6, 1), 0u);
    EXPECT_TRUE(AllPixels(b, {5, 0, 9, 1}, kRed));
    EXPECT_EQ(b.Pixel(9, 0), kWhite) << "outside the clip";
    EXPECT_TRUE(AllPixels(b, {5, 3, 9, 4}, kWhite)) << "below the clip";
    EXPECT_TRUE(AllPixels(b, {2, 0, 4, 2}, kRed)) << "only the part inside the source";
    EXPECT_EQ(b.Pixel(1, 0), kWhite);
    EXPECT_EQ(b.Pixel(4, 2), kWhite);
}

TEST(Canvas, SourceOutsideTheBitmapDrawsOnlyItsInside)
{
    Bitmap src(4, 4, kRed);
    Bitmap b(20, 20, kWhite);
    Canvas c(b);
    // Only source pixels (2..3, 2..3) exist, so a 2x2 red block appears at (0, 0); the next call
    // draws source columns 0..1 at x 12..13.
    c.DrawBitmap(src, {2, 2, 10, 10}, 0, 0);   // reaches past the right and bottom
    c.DrawBitmap(src, {-2, 0, 2, 4}, 10, 10);  // starts left of it
    c.DrawBitmap(src, {50, 50, 60, 60}, 0, 0); // wholly outside: nothing
    // A source wholly outside draws nothing rather than stretching over the target; (2, 2) staying
    // white shows this.
    c.StretchBitmap(src, {100, 100, 110, 110}, {0, 0, 20, 20});
    EXPECT_TRUE(AllPixels(b, {0, 0, 2, 2}, kRed));
    EXPECT_EQ(b.Pixel(2, 2), kWhite);
    EXPECT_EQ(b.Pixel(11, 10), kWhite);
    EXPECT_TRUE(AllPixels(b, {12, 10, 14, 14}, kRed));
}

TEST(Canvas, ColourKeySkipsPixelsInsideTheRange)
{
    struct Case
    {
        Color low, high;
        bool redDrawn, blueDrawn, greyDrawn;
    } cases[] = {
        {kNoColor, kNoColor, true, true, true},       // no key
        {Rgb(250, 0, 0), kNoColor, true, true, true}, // one key missing: no key
        {Rgb(250, 0, 0), Rgb(255, 5, 5), false, true, true},
        {Rgb(0, 0, 0), Rgb(130, 130, 130), true, true, false},
        {Rgb(0, 0, 0), Rgb(255, 255, 255), false, false, false},
        {Rgb(255, 255, 255), Rgb(0, 0, 0), true, true, true}, // inverted range matches nothing
    };
    for (const Case& t : cases) {
        Bitmap src(3, 1);
        src.SetPixel(0, 0, kRed);
        src.SetPixel(1, 0, kBlue);
        src.SetPixel(2, 0, 0xFF808080);
        Bitmap b(6, 2, kWhite);
        Canvas c(b);
        ColorKey key{t.low, t.high};
        c.DrawBitmap(src, {0, 0, 3, 1}, 0, 0, key);
        // Row 1 stretches 3 source pixels to 6, so each source pixel becomes 2 wide and pixel i is
        // checked at x = 2i.
        c.StretchBitmap(src, {0, 0, 3, 1}, {0, 1, 6, 2}, key, 255, Filter::kNearest);
        for (int row = 0; row < 2; ++row) {
            int step = row == 0 ? 1 : 2;
            EXPECT_EQ(b.Pixel(0 * step, row) == kRed, t.redDrawn) << "row " << row;
            EXPECT_EQ(b.Pixel(1 * step, row) == kBlue, t.blueDrawn) << "row " << row;
            EXPECT_EQ(b.Pixel(2 * step, row) == 0xFF808080, t.greyDrawn) << "row " << row;
        }
    }
}

TEST(Canvas, StretchedBlockNeverBleedsItsNeighbours)
{
    Bitmap src = Strip();
    for (Filter f : {Filter::kSmooth, Filter::kNearest}) {
        Bitmap b(40, 30, kWhite);
        Canvas c(b);
        // Only the red column 1 is stretched to 34x26; any green sampled by the smooth filter
        // would break the all-red check.
        c.StretchBitmap(src, {1, 0, 2, 4}, {3, 2, 37, 28}, {}, 255, f);
        EXPECT_EQ(InkBox(b, kWhite), (Rect{3, 2, 37, 28}));
        EXPECT_TRUE(AllPixels(b, {3, 2, 37, 28}, kRed));
    }
}

TEST(Canvas, ConstantAlphaBlends)
{
    Bitmap src(2, 2, 0xFF000000);
    Bitmap b(2, 2, kWhite);
    Canvas c(b);
    // Black at alpha 128 over white gives 255 * (1 - 128/255) = 127, which is 0x7F per channel,
    // within 1.
    c.DrawBitmap(src, {0, 0, 2, 2}, 0, 0, {}, 128);
    EXPECT_TRUE(Near(b.Pixel(0, 0), 0xFF7F7F7F, 1)) << Hex(b.Pixel(0, 0));
    // A translucent target keeps premultiplied pixels.
    Bitmap t(1, 1, 0);
    Canvas ct(t);
    // Red at alpha 128 over a transparent pixel gives alpha 0x80 and a red of 0x80, not 0xFF,
    // because the channel is premultiplied.
    ct.FillRect({0, 0, 1, 1}, Rgb(255, 0, 0), 128);
    EXPECT_TRUE(Near(t.Pixel(0, 0), 0x80800000, 1)) << Hex(t.Pixel(0, 0));
}

TEST(Canvas, PatternBrushRepeatsFromItsOrigin)
{
    auto pattern = std::make_shared<Bitmap>(2, 1, kRed);
    pattern->SetPixel(1, 0, kBlue);
    Bitmap b(6, 1, kWhite);
    Canvas c(b);
    // The pattern is red then blue; the brush origin {1, 0} shifts it so that x 0 shows pattern
    // column 1, which is blue.
    c.FillRect({0, 0, 6, 1}, Brush::Pattern(pattern), {1, 0});
    EXPECT_EQ(b.Pixel(0, 0), kBlue);
    EXPECT_EQ(b.Pixel(1, 0), kRed);
    EXPECT_EQ(b.Pixel(2, 0), kBlue);
    c.FillRect({0, 0, 6, 1}, Brush::Solid(Rgb(0, 255, 0)));
    EXPECT_TRUE(AllPixels(b, {0, 0, 6, 1}, kGreen));
}

namespace {
// Memory from outside, counting whether it is still alive.
struct TestMemory : PixelMemory
{
    // Starts with a marker so the test can tell that the bitmap took the memory without clearing
    // it.
    std::vector<uint32_t> store;
    int* alive;
    // Points the base's pixels and count at the vector's buffer and counts this object as alive
    // until its destructor runs.
    TestMemory(size_t n, int* a) : store(n, 0xDEADBEEF), alive(a)
    {
        pixels = store.data();
        count = n;
        ++*alive;
    }
    ~TestMemory() override { --*alive; }
};
} // namespace

TEST(Canvas, DrawsIntoMemoryGivenToTheBitmapAndCopiesOwnTheirs)
{
    int alive = 0;
    {
        auto mem = std::make_shared<TestMemory>(20 * 10, &alive);
        TestMemory* raw = mem.get();
        Bitmap b(20, 10, mem);
        // The bitmap holds its own shared reference, so the memory, and raw, stay valid after this
        // reset.
        mem.reset();
        ASSERT_EQ(b.Pixels(), raw->store.data());
        EXPECT_EQ(b.Pixel(3, 3), 0xDEADBEEFu); // taken as it is, not cleared
        Canvas(b).FillRect({0, 0, 20, 10}, Rgb(0, 0, 255));
        EXPECT_EQ(raw->store[5 * 20 + 7], kBlue);

        // A copy is independent of the memory; a move takes the memory along.
        Bitmap copy = b;
        // A copy allocates its own pixels instead of sharing the outside memory, so filling it red
        // leaves the store blue.
        EXPECT_EQ(copy.Memory(), nullptr);
        Canvas(copy).FillRect({0, 0, 20, 10}, Rgb(255, 0, 0));
        EXPECT_EQ(raw->store[0], kBlue);
        Bitmap moved = std::move(b);
        EXPECT_EQ(moved.Pixels(), raw->store.data());
        // The move leaves the source bitmap empty, and the memory now belongs to moved.
        EXPECT_TRUE(b.Empty());
        copy = moved;
        EXPECT_EQ(copy.Pixel(19, 9), kBlue);
        EXPECT_NE(copy.Pixels(), raw->store.data());
        // Assigning over it gives the memory back.
        moved = Bitmap(2, 2);
        EXPECT_EQ(alive, 0);
    }
    // Memory smaller than the bitmap is not used.
    auto small = std::make_shared<TestMemory>(10, &alive);
    // Ten pixels are fewer than the 200 needed, so the bitmap allocates its own memory, which
    // reads as 0 where the marker would otherwise show.
    Bitmap b(20, 10, small);
    EXPECT_EQ(b.Memory(), nullptr);
    EXPECT_EQ(b.Pixel(19, 9), 0u);
}
