#pragma once
// Reference-image checks: a window or screen snapshot compared with a PNG
// kept in the source tree, within a tolerance (font rendering and
// anti-aliasing differ a little between machines). When they differ the
// snapshot and a diff image (differing pixels in red over a faded copy of
// the snapshot) are kept beside the test's other snapshots, and the failure
// names them. A missing reference fails the same way, keeping the snapshot.
//
// Refreshing the references after a deliberate change of look:
//
//   VEL_UPDATE_REFERENCES=1 build/tests/evidence/skin/test_evidence_skin_reference
//
// writes every snapshot that no longer matches over its reference (those
// that still match stay byte for byte as they are) and passes; look at the
// changed PNGs (git status) before committing them.

#include "platform/gfx/Bitmap.h"

#include <gtest/gtest.h>

#include <string>

namespace vel::test {

struct ImageTolerance
{
    int channel = 24;           // a pixel differs when a channel is off by more than this
    double pixelFraction = 0.0; // ... and the image when more than this share of pixels does
    size_t pixelCount = 0;      // ... or more than this many, whichever allows more
};

struct ImageDifference
{
    bool sizeDiffers = false;
    size_t differing = 0; // pixels beyond the channel tolerance
    int worst = 0;        // the largest channel difference met
};

// True when VEL_UPDATE_REFERENCES=1 is set: references are written, not checked.
bool UpdatingReferences();

// Compares two images channel by channel (alpha included) as they are
// stored; snapshots of windows are opaque, so that is the colour shown.
ImageDifference CompareImages(const gfx::Bitmap& actual, const gfx::Bitmap& expected, int channelTolerance);

// The diff picture: the actual image faded, differing pixels in red.
gfx::Bitmap DiffImage(const gfx::Bitmap& actual, const gfx::Bitmap& expected, int channelTolerance);

// Checks `actual` against the PNG at `referencePath`; on a difference the
// snapshot (<keepDir>/<name>.actual.png) and the diff (<name>.diff.png) are
// written and the result says where.
::testing::AssertionResult MatchesReference(const gfx::Bitmap& actual, const std::string& referencePath,
                                            const std::string& keepDir, const std::string& name,
                                            const ImageTolerance& tolerance = {});

} // namespace vel::test
