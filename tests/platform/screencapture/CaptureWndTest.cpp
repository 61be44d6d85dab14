// The selection window driven by the robot as a person would: drag, handles,
// keys, confirm and cancel; the written JPEG compared with the screen.
#include "PatternWindow.h"

#include "platform/base/Strings.h"
#include "platform/fs/FileSystem.h"
#include "platform/gfx/JpegDecode.h"
#include "platform/gui/Clock.h"
#include "platform/gui/Robot.h"
#include "platform/gui/Screen.h"
#include "platform/screencapture/CCaptureWnd.h"
#include "platform/screencapture/JpegWriter.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>

using namespace vel;
using namespace vel::gui;
using vel::capture::CCaptureWnd;

namespace {

std::string SnapshotDir()
{
    return vel::test::BinaryDir() + "/gui-snapshots";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Mean and largest per-channel difference between a decoded JPEG and an
// area of a bitmap.
struct Difference
{
    // These defaults fail every threshold used below, so a picture whose size differs from the
    // area always counts as a mismatch.
    double mean = 1e9;
    int largest = 255;
};
Difference Compare(const gfx::Bitmap& picture, const gfx::Bitmap& screen, const gfx::Rect& area)
{
    Difference d;
    if (picture.Width() != area.Width() || picture.Height() != area.Height())
        return d;
    double sum = 0;
    int largest = 0;
    for (int y = 0; y < area.Height(); ++y)
        for (int x = 0; x < area.Width(); ++x) {
            // Pixels are compared channel by channel on the low 24 bits, blue, green and red; the
            // top byte is ignored.
            uint32_t a = picture.Pixel(x, y), b = screen.Pixel(area.left + x, area.top + y);
            for (int shift : {0, 8, 16}) {
                int diff = std::abs(int((a >> shift) & 255) - int((b >> shift) & 255));
                sum += diff;
                largest = std::max(largest, diff);
            }
        }
    // The mean is over every channel of every pixel: the sum divided by 3 * width * height.
    d.mean = sum / (3.0 * area.Width() * area.Height());
    d.largest = largest;
    return d;
}

class CaptureWnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseManualClock(true);
        Screen::SetScreenSize({800, 600});
        ui.Call([&] { ASSERT_TRUE(pattern.Open(800, 600)); });
        robot.WaitIdle();
        // The reference image is taken only after the full-screen pattern window has been painted,
        // and every comparison below is against it.
        screen = Screen::Composite();
        path = sandbox.Root() + "/shot.jpg";
    }
    void TearDown() override
    {
        robot.WaitIdle();
        if (HasFailure())
            Screen::SaveScreen(SnapshotDir() + "/CaptureWnd.failed.png");
        // A capture window left open by a failed step is cancelled so the next test starts without
        // one.
        if (capture::OpenWindow())
            robot.Key(kVkEscape);
        ui.Call([&] { pattern.Destroy(); });
    }
    void Start()
    {
        outcomes = 0;
        // Each outcome the window reports is recorded and counted; the atomics let the test read
        // them after WaitIdle.
        ASSERT_TRUE(capture::StartCapture(Utf8ToUtf16(path), [this](CCaptureWnd::Outcome o) {
            last = o;
            ++outcomes;
        }));
        robot.WaitIdle();
        ASSERT_NE(capture::OpenWindow(), 0u);
    }
    gfx::Bitmap Written()
    {
        // A missing or undecodable file yields an empty bitmap, whose size checks then fail.
        auto decoded = gfx::DecodeJpegScaled(ReadAll(path), 0);
        return decoded ? *decoded : gfx::Bitmap();
    }

    vel::test::Sandbox sandbox;
    UiThread ui;
    capture::test::PatternWindow pattern;
    Robot robot;
    gfx::Bitmap screen;
    std::string path;
    std::atomic<int> outcomes{0};
    std::atomic<CCaptureWnd::Outcome> last{CCaptureWnd::Outcome::kOpen};
};

TEST_F(CaptureWnd, PictureIsTheSelectionAfterItWasMovedAndResizedWithTheKeys)
{
    Start();
    // Both end points are inside the selection, so the drag from 100,80 to 299,229 makes a 200 x
    // 150 area.
    robot.Drag({100, 80}, {299, 229});
    EXPECT_EQ(capture::OpenSelection(), gfx::Rect::FromXYWH(100, 80, 200, 150));
    for (int i = 0; i < 3; ++i)
        robot.Key(kVkRight);
    robot.Key(kVkDown, kModShift); // 10 down
    robot.Key(kVkLeft);            // 1 back
    for (int i = 0; i < 5; ++i)
        robot.Key(kVkRight, kModCtrl);        // 5 wider
    robot.Key(kVkDown, kModCtrl | kModShift); // 10 taller
    robot.Key(kVkUp, kModCtrl);               // 1 shorter
    // Traced: left 100 + 3 - 1 = 102, top 80 + 10 = 90, width 200 + 5 = 205, height 150 + 10 - 1 =
    // 159; plain arrows move by 1, Shift by 10, and Ctrl resizes instead of moving.
    const gfx::Rect expected = gfx::Rect::FromXYWH(102, 90, 205, 159);
    EXPECT_EQ(capture::OpenSelection(), expected);
    Screen::SaveScreen(SnapshotDir() + "/CaptureWnd.selection.png");
    robot.Key(kVkReturn);
    // Return confirms: the callback runs exactly once and the window is closed before the file is
    // checked.
    EXPECT_EQ(outcomes, 1);
    EXPECT_EQ(last, CCaptureWnd::Outcome::kConfirmed);
    EXPECT_EQ(capture::OpenWindow(), 0u);
    gfx::Bitmap picture = Written();
    ASSERT_EQ(picture.Width(), 205);
    ASSERT_EQ(picture.Height(), 159);
    Difference d = Compare(picture, screen, expected);
    EXPECT_LT(d.mean, 3.0);
    EXPECT_LT(d.largest, 110); // ringing at the checker's edges
    // One pixel off already shows: the ramps and the checker move with it.
    EXPECT_GT(Compare(picture, screen, expected.Offset(1, 0)).mean, d.mean + 0.3);
}

TEST_F(CaptureWnd, HandlesResizeAndDraggingInsideMoves)
{
    Start();
    robot.Drag({200, 200}, {299, 299}); // 100 x 100
    // Bottom-right handle out by 50 x 20, then the whole selection dragged.
    robot.Drag({299, 299}, {349, 319});
    // The bottom-right handle moved by 50 x 20 turns 100 x 100 into 150 x 120.
    EXPECT_EQ(capture::OpenSelection(), gfx::Rect::FromXYWH(200, 200, 150, 120));
    robot.Drag({250, 250}, {150, 230});
    // Dragging inside moves the whole area by -100, -20 without changing its size.
    EXPECT_EQ(capture::OpenSelection(), gfx::Rect::FromXYWH(100, 180, 150, 120));
    // Top-left handle dragged past the bottom-right corner flips, never empties.
    robot.Drag({100, 180}, {300, 400});
    gfx::Rect flipped = capture::OpenSelection();
    EXPECT_FALSE(flipped.IsEmpty());
    // The old right edge at 100 + 150 = 250 becomes the left edge once the handle passes it.
    EXPECT_EQ(flipped.left, 250);
    // Moving with the keys stops at the screen's edge and keeps the size.
    for (int i = 0; i < 80; ++i)
        robot.Key(kVkRight, kModShift);
    gfx::Rect atEdge = capture::OpenSelection();
    // Eighty Shift moves ask for 800 pixels, far more than the room left, so the area ends flush
    // with the 800-wide screen.
    EXPECT_EQ(atEdge.right, 800);
    EXPECT_EQ(atEdge.Width(), flipped.Width());
    // A double-click inside the selection confirms it as Return does.
    robot.DoubleClick({atEdge.left + 5, atEdge.top + 5});
    EXPECT_EQ(last, CCaptureWnd::Outcome::kConfirmed);
    gfx::Bitmap picture = Written();
    EXPECT_EQ(picture.Width(), atEdge.Width());
    EXPECT_LT(Compare(picture, screen, atEdge).mean, 3.0);
}

TEST_F(CaptureWnd, EscapeAndTheRightButtonCancelWithoutWritingAnything)
{
    struct Case
    {
        const char* what;
        std::function<void(Robot&)> cancel;
    };
    const Case cases[] = {
        {"escape", [](Robot& r) { r.Key(kVkEscape); }},
        {"right button",
         [](Robot& r) {
             r.Click({400, 300}, MouseButton::kRight);
         }},
        {"enter without a selection, then escape",
         [](Robot& r) {
             r.Key(kVkReturn);
             r.Key(kVkEscape);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        // Only the third case starts without a selection, so its Return must not confirm anything.
        if (std::string(c.what) != "enter without a selection, then escape")
            robot.Drag({10, 10}, {110, 110});
        c.cancel(robot);
        EXPECT_EQ(outcomes, 1);
        EXPECT_EQ(last, CCaptureWnd::Outcome::kCancelled);
        EXPECT_FALSE(fs::Exists(Utf8ToUtf16(path)));
        EXPECT_EQ(capture::OpenWindow(), 0u);
    }
}

TEST_F(CaptureWnd, ANewStartReplacesAnOpenSelectionWithoutItsCallback)
{
    Start();
    robot.Drag({10, 10}, {60, 60});
    std::atomic<int> second{0};
    std::string other = sandbox.Root() + "/other.jpg";
    // Starting again while a window is open replaces it; the first callback never runs and its
    // path is never written.
    ASSERT_TRUE(capture::StartCapture(Utf8ToUtf16(other), [&](CCaptureWnd::Outcome) { ++second; }));
    robot.WaitIdle();
    EXPECT_TRUE(capture::OpenSelection().IsEmpty()); // a fresh window
    // The new frozen image is the screen, not the old selection window.
    robot.Drag({400, 300}, {449, 339});
    robot.Key(kVkReturn);
    EXPECT_EQ(outcomes, 0);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(fs::Exists(Utf8ToUtf16(path)));
    auto decoded = gfx::DecodeJpegScaled(ReadAll(other), 0);
    ASSERT_TRUE(decoded);
    // The 50 x 40 area dragged from 400,300 to 449,339 must match the original screen.
    EXPECT_LT(Compare(*decoded, screen, gfx::Rect::FromXYWH(400, 300, 50, 40)).mean, 3.0);
}

TEST_F(CaptureWnd, AWriteThatFailsLeavesNoFile)
{
    // The folder does not exist, so writing the JPEG fails and the outcome is kFailed.
    path = sandbox.Root() + "/no-such-folder/shot.jpg";
    Start();
    robot.Drag({10, 10}, {60, 60});
    robot.Key(kVkReturn);
    EXPECT_EQ(last, CCaptureWnd::Outcome::kFailed);
    EXPECT_FALSE(fs::Exists(Utf8ToUtf16(path)));
}

TEST(CaptureParams, IdsTakeEffectAndUnknownOnesAreRefused)
{
    capture::CaptureParams p;
    // Set returns true for ids 1, 4, 5 and 8 and false for 0 and 7; each accepted id changes the
    // field checked right after it, and 255 for id 5 reads back as quality 100.
    EXPECT_EQ(p.JpegQuality(), 94);
    EXPECT_TRUE(p.Set(1, 40));
    EXPECT_EQ(p.borderWidth, 16);
    EXPECT_TRUE(p.Set(4, 0x123456));
    EXPECT_EQ(p.color, 0x123456u);
    EXPECT_TRUE(p.Set(5, 255));
    EXPECT_EQ(p.JpegQuality(), 100);
    static const char hint[] = "shot";
    // Id 8 takes the address of a narrow string and stores its text as UTF-16; zero clears it.
    EXPECT_TRUE(p.Set(8, reinterpret_cast<intptr_t>(hint)));
    EXPECT_EQ(p.hint, u"shot");
    EXPECT_TRUE(p.Set(8, 0));
    EXPECT_EQ(p.hint, u"");
    EXPECT_FALSE(p.Set(7, 1));
    EXPECT_FALSE(p.Set(0, 1));
}

TEST(JpegWriter, RefusesAreasOutsideTheBitmap)
{
    gfx::Bitmap b(10, 10, 0xFF336699);
    std::string out;
    EXPECT_TRUE(capture::EncodeJpeg(b, {0, 0, 10, 10}, 90, out));
    EXPECT_TRUE(gfx::IsJpeg(out));
    // Each of these areas is refused; the area covering the whole 10 x 10 bitmap is the only one
    // accepted.
    for (gfx::Rect bad : {gfx::Rect{0, 0, 11, 10}, gfx::Rect{-1, 0, 5, 5}, gfx::Rect{3, 3, 3, 8}})
        EXPECT_FALSE(capture::EncodeJpeg(b, bad, 90, out));
}

} // namespace
