// The reference-image check: tolerance per channel and per share of
// pixels, a size mismatch, a missing reference, and the kept snapshot and
// diff image a failure names.

#include "support/ReferenceImage.h"

#include "platform/gfx/ImageCodec.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vel;
using namespace vel::test;

namespace {

// Draws a 4×4 checkerboard of two opaque colours. A cell is blue when (x/4 + y/4) is odd; for
// example, x = 4, y = 0 is blue.
gfx::Bitmap Picture(int w, int h)
{
    gfx::Bitmap b(w, h, 0xFF202020u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x / 4 + y / 4) % 2)
                b.Pixels()[size_t(y) * size_t(w) + size_t(x)] = 0xFF3A6EA5u;
    return b;
}

std::string Dir()
{
    ::unsetenv("VEL_UPDATE_REFERENCES"); // these tests check; they never refresh

    std::string d = BinaryDir() + "/reference-image-test";
    // Created on every call, so each test can run alone.
    std::filesystem::create_directories(d);
    return d;
}

void Save(const gfx::Bitmap& b, const std::string& path)
{
    std::string bytes = gfx::EncodeImage(b, "png");
    // The write is not checked. A missing reference would then surface as MatchesReference
    // failures.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

TEST(ReferenceImage, DifferencesCountAgainstTheToleranceAndAFailureKeepsSnapshotAndDiff)
{
    const std::string dir = Dir(), ref = dir + "/ref.png";
    const gfx::Bitmap expected = Picture(40, 30);
    Save(expected, ref);

    // Changes `count` pixels (every third one) by `by`: a small shift of each
    // channel stands for anti-aliasing, a colour for a real change.
    struct Case
    {
        const char* name;
        int changed;
        // Base channels are at most 0xA5 (165), so adding 20 or 30 never reaches the 255 clamp,
        // and the channel delta equals the shift exactly.
        int shift;   // added to each colour channel ...
        uint32_t to; // ... or, when not 0, the pixel becomes this colour
        ImageTolerance tolerance;
        bool matches;
    };
    // The reference has 1200 pixels, and the changed ones sit at indices 0, 3, 6 and so on. For
    // 400 changes the last index is 1197, still inside. A shift of 20 stays within the default
    // tolerance of 24, while 30 exceeds it. A pixel count of 3 lets 3 pass and 4 fail. A share of
    // 0.01 allows 12, so 12 pass and 30 fail.
    const Case cases[] = {
        {"same", 0, 0, 0, {}, true},
        {"every pixel slightly off, within the channel tolerance", 40 * 10, 20, 0, {}, true},
        {"slightly off beyond the channel tolerance", 5, 30, 0, {}, false},
        {"clearly off, nothing allowed", 1, 0, 0xFFFF0000u, {}, false},
        {"clearly off, within the pixel count", 3, 0, 0xFFFF0000u, {24, 0.0, 3}, true},
        {"clearly off, one beyond the pixel count", 4, 0, 0xFFFF0000u, {24, 0.0, 3}, false},
        {"clearly off, beyond the pixel share", 30, 0, 0xFFFF0000u, {24, 0.01, 0}, false},
        {"clearly off, within the pixel share", 12, 0, 0xFFFF0000u, {24, 0.01, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::Bitmap actual = expected;
        for (int i = 0; i < c.changed; ++i) {
            uint32_t& px = actual.Pixels()[size_t(i) * 3];
            // A zero target colour selects shift mode, so a case cannot turn a pixel into colour
            // 0.
            if (c.to) {
                px = c.to;
                continue;
            }
            // Alpha is kept, and each colour channel is raised and clamped to 255.
            uint32_t out = px & 0xFF000000u;
            for (int s = 0; s < 24; s += 8)
                out |= std::min<uint32_t>(((px >> s) & 0xFF) + uint32_t(c.shift), 255) << s;
            px = out;
        }
        // The case index gives each case its own files, case-0 to case-7.
        const std::string name = std::string("case-") + std::to_string(&c - cases);
        // A diff left over from an earlier run would make the existence check pass falsely.
        std::filesystem::remove(dir + "/" + name + ".diff.png");
        auto result = MatchesReference(actual, ref, dir, name, c.tolerance);
        EXPECT_EQ(bool(result), c.matches) << result.message();
        EXPECT_EQ(std::filesystem::exists(dir + "/" + name + ".diff.png"), !c.matches);
        if (!c.matches) {
            EXPECT_NE(std::string(result.message()).find(name + ".diff.png"), std::string::npos);
            // The diff marks exactly the changed pixels in red.
            std::ifstream f(dir + "/" + name + ".diff.png", std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            auto diff = gfx::DecodeImage(bytes);
            ASSERT_TRUE(diff);
            size_t red = 0;
            for (size_t i = 0; i < size_t(diff->Width()) * size_t(diff->Height()); ++i)
                red += diff->Pixels()[i] == 0xFFFF0000u;
            // The diff holds no magenta because the sizes are equal, and no faded pixel is pure
            // red. So the red count equals the number of changed pixels.
            EXPECT_EQ(red, size_t(c.changed));
        }
    }
}

TEST(ReferenceImage, ASizeMismatchOrAMissingReferenceFailsAndKeepsTheSnapshot)
{
    const std::string dir = Dir(), ref = dir + "/sized.png";
    Save(Picture(40, 30), ref);
    // One extra column takes the size path, and the message carries the snapshot's size.
    auto sized = MatchesReference(Picture(41, 30), ref, dir, "sized");
    EXPECT_FALSE(sized);
    EXPECT_NE(std::string(sized.message()).find("41 x 30"), std::string::npos) << sized.message();

    // Both files are removed first, so the reference is really absent and the snapshot check sees
    // only this run's output.
    std::filesystem::remove(dir + "/nowhere.png");
    std::filesystem::remove(dir + "/missing.actual.png");
    auto missing = MatchesReference(Picture(10, 10), dir + "/nowhere.png", dir, "missing");
    EXPECT_FALSE(missing);
    EXPECT_TRUE(std::filesystem::exists(dir + "/missing.actual.png"));
    // Check mode must never create the reference itself.
    EXPECT_FALSE(std::filesystem::exists(dir + "/nowhere.png"));
}

TEST(ReferenceImage, RefreshingRewritesOnlyReferencesThatNoLongerMatch)
{
    const std::string dir = Dir(), kept = dir + "/kept.png", changed = dir + "/changed.png";
    gfx::Bitmap picture = Picture(20, 20), nearly = picture, other = Picture(20, 20);
    // The colour channels there are 0x20, so adding 3 to each causes no carry and stays within the
    // default tolerance.
    nearly.Pixels()[0] += 0x00030303u;
    other.Pixels()[5] = 0xFF00FF00u;
    Save(picture, kept);
    Save(picture, changed);
    auto bytesOf = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    const std::string keptBefore = bytesOf(kept);

    ::setenv("VEL_UPDATE_REFERENCES", "1", 1);
    // These run in update mode. A still-matching reference is left alone, a mismatching one is
    // overwritten, and a missing one is created, and all three pass.
    EXPECT_TRUE(MatchesReference(nearly, kept, dir, "kept"));
    EXPECT_TRUE(MatchesReference(other, changed, dir, "changed"));
    std::filesystem::remove(dir + "/fresh.png");
    EXPECT_TRUE(MatchesReference(other, dir + "/fresh.png", dir, "fresh"));
    ::unsetenv("VEL_UPDATE_REFERENCES");

    EXPECT_EQ(bytesOf(kept), keptBefore);
    // A zero tolerance shows that the rewritten references hold exactly the new pixels after the
    // PNG round trip.
    EXPECT_TRUE(MatchesReference(other, changed, dir, "changed", {0, 0.0, 0}));
    EXPECT_TRUE(MatchesReference(other, dir + "/fresh.png", dir, "fresh", {0, 0.0, 0}));
}
