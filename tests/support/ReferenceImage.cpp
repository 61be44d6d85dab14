/*
 * Decides whether a bitmap matches a PNG reference on disk. CompareImages counts the pixels whose
 * largest per-byte difference exceeds the channel tolerance. MatchesReference reads and decodes
 * the reference, derives how many differing pixels are allowed, and then takes one of three paths.
 * In update mode it rewrites only a reference that does not match. With no reference it keeps the
 * snapshot. On a mismatch it writes the snapshot and a DiffImage picture into keepDir and names
 * both in the failure message.
 */
#include "ReferenceImage.h"

#include "platform/gfx/ImageCodec.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace vel::test {

namespace {

// Compares all four bytes, alpha included, and returns the largest absolute difference. For
// example, 0xFF202020 against 0xFF3A6EA5 gives 165 − 32 = 133.
int ChannelDelta(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    // A failure to create the directories is swallowed here. It then shows up as the ofstream
    // failing, which makes the function return false.
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

bool WritePng(const std::string& path, const gfx::Bitmap& b)
{
    std::string bytes = gfx::EncodeImage(b, "png");
    // An empty encoding counts as a failure, and then no file is written.
    return !bytes.empty() && WriteFile(path, bytes);
}

} // namespace

bool UpdatingReferences()
{
    const char* update = std::getenv("VEL_UPDATE_REFERENCES");
    // Only the exact value "1" turns updating on; any other value leaves it off.
    return update && std::string(update) == "1";
}

ImageDifference CompareImages(const gfx::Bitmap& actual, const gfx::Bitmap& expected, int channelTolerance)
{
    ImageDifference d;
    // Differing sizes return at once with differing and worst still 0. The caller checks
    // sizeDiffers before using the counts.
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height()) {
        d.sizeDiffers = true;
        return d;
    }
    // Pixels are a flat row-major array of Width × Height, and both images share this layout once
    // their sizes are equal.
    const size_t n = size_t(actual.Width()) * size_t(actual.Height());
    for (size_t i = 0; i < n; ++i) {
        int delta = ChannelDelta(actual.Pixels()[i], expected.Pixels()[i]);
        d.worst = std::max(d.worst, delta);
        if (delta > channelTolerance)
            ++d.differing;
    }
    return d;
}

gfx::Bitmap DiffImage(const gfx::Bitmap& actual, const gfx::Bitmap& expected, int channelTolerance)
{
    // The canvas covers both images, so every pixel outside either one gets marked.
    const int w = std::max(actual.Width(), expected.Width()),
              h = std::max(actual.Height(), expected.Height());
    gfx::Bitmap out(w, h, 0xFFFFFFFFu);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inA = x < actual.Width() && y < actual.Height();
            const bool inE = x < expected.Width() && y < expected.Height();
            uint32_t& o = out.Pixels()[size_t(y) * size_t(w) + size_t(x)];
            if (!inA || !inE) {
                o = 0xFFFF00FFu; // outside one of them: magenta
                continue;
            }
            uint32_t a = actual.Pixels()[size_t(y) * size_t(actual.Width()) + size_t(x)];
            uint32_t e = expected.Pixels()[size_t(y) * size_t(expected.Width()) + size_t(x)];
            if (ChannelDelta(a, e) > channelTolerance) {
                o = 0xFFFF0000u;
                continue;
            }
            // The actual pixel over white, faded to a quarter of its contrast.
            uint32_t alpha = a >> 24;
            uint32_t px = 0xFF000000u;
            // The faded channels stay at 192 or above: c = 0 gives 255 − 255/4 = 192. So no faded
            // pixel is ever pure red. For example, opaque 0x20 becomes 255 − 223/4 = 200.
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t c = ((a >> shift) & 0xFF) + (255 - alpha); // over white
                c = 255 - (255 - std::min<uint32_t>(c, 255)) / 4;
                px |= c << shift;
            }
            o = px;
        }
    return out;
}

::testing::AssertionResult MatchesReference(const gfx::Bitmap& actual, const std::string& referencePath,
                                            const std::string& keepDir, const std::string& name,
                                            const ImageTolerance& tolerance)
{
    const std::string actualPath = keepDir + "/" + name + ".actual.png";
    const std::string diffPath = keepDir + "/" + name + ".diff.png";
    std::optional<gfx::Bitmap> expected;
    {
        std::ifstream f(referencePath, std::ios::binary);
        std::stringstream bytes;
        bytes << f.rdbuf();
        // An unreadable file leaves expected empty. Decoding is tried only on bytes that were
        // actually read.
        if (f)
            expected = gfx::DecodeImage(bytes.str());
    }
    const size_t pixels = expected ? size_t(expected->Width()) * size_t(expected->Height()) : 0;
    // The larger of the two limits wins. For example, 40 × 30 pixels with pixelFraction 0.01 and
    // pixelCount 0 allows 12.
    const size_t allowed = std::max(tolerance.pixelCount, size_t(tolerance.pixelFraction * double(pixels)));
    const ImageDifference d =
        expected ? CompareImages(actual, *expected, tolerance.channel) : ImageDifference{};
    // Without a decoded reference this is never a match, which sends update mode on to write one.
    const bool matches = expected && !d.sizeDiffers && d.differing <= allowed;
    if (UpdatingReferences()) {
        // A reference that still matches stays as it is, so a refresh only
        // touches the pictures that really changed.
        if (!matches && !WritePng(referencePath, actual))
            return ::testing::AssertionFailure() << "could not write the reference " << referencePath;
        // Update mode passes whether or not anything was written, unless writing the new reference
        // fails.
        return ::testing::AssertionSuccess();
    }
    if (!expected) {
        WritePng(actualPath, actual);
        return ::testing::AssertionFailure()
               << "no reference image at " << referencePath << "; the snapshot is at " << actualPath
               << " (run with VEL_UPDATE_REFERENCES=1 to take it as the reference, after looking at it)";
    }
    if (matches)
        return ::testing::AssertionSuccess();
    // The results of writing the snapshot and the diff are not checked, so the failure message
    // names both paths even if a write failed.
    WritePng(actualPath, actual);
    WritePng(diffPath, DiffImage(actual, *expected, tolerance.channel));
    std::ostringstream why;
    if (d.sizeDiffers)
        why << "the snapshot is " << actual.Width() << " x " << actual.Height() << ", the reference "
            << expected->Width() << " x " << expected->Height();
    else
        why << d.differing << " of " << pixels << " pixels differ by more than " << tolerance.channel
            << " (at most " << allowed << " may; the worst by " << d.worst << ")";
    return ::testing::AssertionFailure() << name << " does not match " << referencePath << ": " << why.str()
                                         << "; snapshot " << actualPath << ", diff " << diffPath;
}

} // namespace vel::test
