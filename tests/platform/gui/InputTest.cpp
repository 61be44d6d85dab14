// Input as a person gives it, through the robot: pointer routing, hit
// codes and non-client messages, system commands, capture, leave
// tracking, shapes, layered alpha, focus, keyboard and modal dialogs.

#include "GuiTest.h"

#include "platform/gui/Cursor.h"
#include "platform/gui/Dialog.h"
#include "platform/gui/Paint.h"
#include "platform/gui/SystemLook.h"

using namespace vel::gui;
using namespace vel::gui::test;
namespace gfx = vel::gfx;

namespace {

// Paints itself one colour and records pointer messages with their points.
class Pad : public Recorder
{
public:
    // Every pixel of the client area gets this colour, so a screen check anywhere inside gives it
    // back in the 0xAARRGGBB form the tests compare against, e.g. 0xFFFF0000u for Rgb(255, 0, 0).
    gfx::Color color = gfx::Rgb(255, 255, 255);
    // Client messages store the client point; non-client ones store the hit code in x and 0 in y,
    // so one pair type serves both kinds of check.
    std::vector<std::pair<uint32_t, Point>> pointer;
    // Empty by default, which leaves cursor choice to the base class everywhere.
    CursorRef cursor;

protected:
    void OnPaint() override
    {
        PaintContext pc(*this);
        // Fills the whole client rect, so the region and layered tests can read the window's
        // colour at any point they did not clip away.
        pc.Canvas().FillRect(ClientRect(), color);
    }
    // Returning true reports the background as handled, leaving the OnPaint fill as what the
    // screen shows.
    bool OnEraseBkgnd(gfx::Canvas&) override { return true; }
    // Each pointer handler only records and does not call the base.
    void OnMouseMove(uint32_t, Point p) override { pointer.push_back({kWmMouseMove, p}); }
    void OnLButtonDown(uint32_t, Point p) override { pointer.push_back({kWmLButtonDown, p}); }
    void OnLButtonUp(uint32_t, Point p) override { pointer.push_back({kWmLButtonUp, p}); }
    void OnLButtonDblClk(uint32_t, Point p) override { pointer.push_back({kWmLButtonDblClk, p}); }
    // Records the hit code in place of the point and does not call the base.
    void OnNcMouseMove(int hit, Point p) override { pointer.push_back({kWmNcMouseMove, {hit, 0}}); }
    void OnNcLButtonDown(int hit, Point p) override
    {
        pointer.push_back({kWmNcLButtonDown, {hit, 0}});
        // Passes on to the base so the default non-client behaviour still runs; caption moves,
        // border sizing and the caption boxes in the NonClient tests rely on it.
        Window::OnNcLButtonDown(hit, p);
    }
    bool OnSetCursor(Window* w, int hit, uint32_t m) override
    {
        // Only the client hit code takes the custom cursor; any other hit, such as a sizing edge,
        // falls to the base, which the cursor test expects to give kSizeWE.
        if (cursor && hit == kHtClient) {
            SetCursor(cursor);
            return true;
        }
        return Window::OnSetCursor(w, hit, m);
    }
};

} // namespace

class Pointer : public GuiTest
{
};

TEST_F(Pointer, GoesToTheDeepestVisibleEnabledWindowUnderIt)
{
    UiThread ui;
    Pad top, child, disabled, hidden;
    ui.Call([&] {
        top.Create(nullptr, R(100, 100, 300, 200), kWsPopup | kWsVisible);
        // Child rects are relative to the popup's client area, which starts at the window corner,
        // so this child covers screen 110..210 in both x and y.
        child.CreateChild(top, R(10, 10, 100, 100), kWsVisible, 1);
        disabled.CreateChild(top, R(150, 10, 50, 50), kWsVisible | kWsDisabled, 2);
        hidden.CreateChild(top, R(150, 100, 50, 50), 0, 3);
    });
    // (120,120) is inside the child; (260,120) lies in the disabled child at screen 250..300 by
    // 110..160; (260,210) lies in the hidden one at 250..300 by 200..250; (5,5) is outside every
    // window, giving 0.
    EXPECT_EQ(WindowFromPoint({120, 120}), child.Handle());
    EXPECT_EQ(WindowFromPoint({260, 120}), top.Handle()) << "a disabled child leaves the input to its parent";
    EXPECT_EQ(WindowFromPoint({260, 210}), top.Handle()) << "a hidden child takes nothing";
    EXPECT_EQ(WindowFromPoint({5, 5}), 0u);
    robot.Click({130, 140});
    // Three entries: the move to the point, the press and the release.
    ASSERT_EQ(child.pointer.size(), 3u);
    // Screen (130,140) minus the child's corner (110,110) gives client (20,30).
    EXPECT_EQ(child.pointer[1], (std::pair<uint32_t, Point>{kWmLButtonDown, {20, 30}}))
        << "client coordinates";
    EXPECT_EQ(GetActiveWindow(), top.Handle()) << "a click activates the window's top level";
    robot.Click({260, 120});
    EXPECT_EQ(disabled.pointer.size(), 0u);
    // The click on the disabled child lands on top, whose last record is the release.
    EXPECT_EQ(top.pointer.back().first, kWmLButtonUp);
    ui.Call([&] { top.Destroy(); });
}

TEST_F(Pointer, DoubleClicksNeedTheClassStyleAndComeWithinTheTime)
{
    UiThread ui;
    Pad plain, dbl;
    ui.Call([&] {
        plain.Create(nullptr, R(0, 0, 100, 100), kWsPopup | kWsVisible);
        // Set before Create; without the style the plain window gets a second press where this one
        // gets the double click.
        dbl.SetClassStyle(kCsDblClks);
        dbl.Create(nullptr, R(200, 0, 100, 100), kWsPopup | kWsVisible);
    });
    // Drops mouse moves, which the robot produces along the way, so only button messages are
    // compared.
    auto kinds = [](const Pad& p) {
        std::vector<uint32_t> k;
        for (auto& e : p.pointer)
            if (e.first != kWmMouseMove)
                k.push_back(e.first);
        return k;
    };
    robot.DoubleClick({50, 50});
    EXPECT_EQ(kinds(plain),
              (std::vector<uint32_t>{kWmLButtonDown, kWmLButtonUp, kWmLButtonDown, kWmLButtonUp}));
    robot.DoubleClick({250, 50});
    EXPECT_EQ(kinds(dbl),
              (std::vector<uint32_t>{kWmLButtonDown, kWmLButtonUp, kWmLButtonDblClk, kWmLButtonUp}));
    dbl.pointer.clear();
    robot.Click({250, 50});
    // One tick past the double-click time makes the second click a new single click.
    robot.AdvanceTime(DoubleClickTime() + 1);
    robot.Click({250, 50});
    EXPECT_EQ(kinds(dbl), (std::vector<uint32_t>{kWmLButtonDown, kWmLButtonUp, kWmLButtonDown, kWmLButtonUp}))
        << "too slow for a double click";
    ui.Call([&] {
        plain.Destroy();
        dbl.Destroy();
    });
}

TEST_F(Pointer, ADragWithCaptureEndsOutsideTheWindowAndStillReachesIt)
{
    struct Dragger : Pad
    {
        void OnLButtonDown(uint32_t k, Point p) override
        {
            Pad::OnLButtonDown(k, p);
            // Capture from the press on keeps every later pointer message coming here, even over
            // the other window.
            SetCapture();
        }
        void OnLButtonUp(uint32_t k, Point p) override
        {
            Pad::OnLButtonUp(k, p);
            // Released on the button release, so no capture is left once the drag ends.
            ReleaseCapture();
        }
    };
    UiThread ui;
    Dragger source;
    Pad other;
    ui.Call([&] {
        source.Create(nullptr, R(100, 100, 100, 100), kWsPopup | kWsVisible);
        other.Create(nullptr, R(400, 100, 100, 100), kWsPopup | kWsVisible);
    });
    robot.Drag({150, 150}, {450, 150}, 4);
    for (auto& e : other.pointer)
        EXPECT_EQ(e.first, kWmMouseMove) << "no press or release reached the other window";
    ASSERT_FALSE(source.pointer.empty());
    // The release happens at screen (450,150); minus source's corner (100,100) that is client
    // (350,50), outside the 100-wide window.
    EXPECT_EQ(source.pointer.back(), (std::pair<uint32_t, Point>{kWmLButtonUp, {350, 50}}))
        << "the release outside arrives in the capturing window's coordinates";
    EXPECT_EQ(GetCaptureWindow(), 0u);
    robot.MoveTo({460, 160});
    // With capture gone, a move over the other window reaches it again.
    EXPECT_EQ(other.pointer.back().first, kWmMouseMove) << "after release the pointer goes where it is";
    ui.Call([&] {
        source.Destroy();
        other.Destroy();
    });
}

TEST_F(Pointer, LeaveTrackingTellsOnceForClientAndNonClientAreas)
{
    struct Tracker : Pad
    {
        void OnMouseMove(uint32_t k, Point p) override
        {
            Pad::OnMouseMove(k, p);
            // Tracking is armed again only when it is not already on, so each area reports one
            // leave after the pointer enters it.
            if (!IsTrackingMouseLeave(false))
                TrackMouseLeave(false);
        }
        void OnNcMouseMove(int hit, Point p) override
        {
            Pad::OnNcMouseMove(hit, p);
            if (!IsTrackingMouseLeave(true))
                TrackMouseLeave(true);
        }
    };
    UiThread ui;
    Tracker w;
    ui.Call([&] { w.Create(nullptr, R(100, 100, 200, 150), kWsOverlappedWindow | kWsVisible); });
    Rect client = w.ClientToScreen(w.ClientRect());
    robot.MoveTo({client.left + 20, client.top + 20});
    robot.MoveTo({client.left + 30, client.top + 30});
    EXPECT_EQ(w.Count(kWmMouseLeave), 0);
    // Leaving the client area for the caption ends client tracking with one kWmMouseLeave; the
    // caption move then arms non-client tracking.
    robot.MoveTo({client.left + 20, w.WindowRect().top + 5}); // onto the caption
    EXPECT_EQ(w.Count(kWmMouseLeave), 1) << "client to non-client is a leave";
    robot.MoveTo({client.left + 30, w.WindowRect().top + 6});
    robot.MoveTo({700, 700}); // off the window
    EXPECT_EQ(w.Count(kWmNcMouseLeave), 1);
    // The pointer never came back to the client area, so client tracking was not re-armed and the
    // leave count stays at one.
    EXPECT_EQ(w.Count(kWmMouseLeave), 1);
    ui.Call([&] { w.Destroy(); });
}

TEST_F(Pointer, TheWindowUnderThePointerSetsTheCursor)
{
    UiThread ui;
    Pad w;
    w.cursor = Cursor::System(SystemCursor::kHand);
    ui.Call([&] { w.Create(nullptr, R(100, 100, 200, 150), kWsPopup | kWsThickFrame | kWsVisible); });
    robot.MoveTo({200, 150});
    EXPECT_EQ(CurrentCursor(), Cursor::System(SystemCursor::kHand));
    // x 101 is one pixel inside the thick frame of a window starting at x 100, which gives a
    // sizing hit code and so the base's cursor.
    robot.MoveTo({101, 150}); // on the left sizing edge
    EXPECT_EQ(CurrentCursor(), Cursor::System(SystemCursor::kSizeWE));
    ui.Call([&] { w.Destroy(); });
}

TEST_F(Pointer, TheWheelGoesUpTheParentsUntilSomebodyTakesIt)
{
    struct Wheeled : Pad
    {
        int delta = 0;
        bool OnMouseWheel(uint32_t, int d, Point) override
        {
            delta += d;
            return true;
        }
    };
    UiThread ui;
    Wheeled top;
    Pad child;
    ui.Call([&] {
        top.Create(nullptr, R(100, 100, 200, 150), kWsPopup | kWsVisible);
        child.CreateChild(top, R(10, 10, 50, 50), kWsVisible, 1);
    });
    // (120,120) is over the child, which has no wheel handler; the two notches reach top as -2 *
    // kWheelDelta.
    robot.Wheel({120, 120}, -2);
    EXPECT_EQ(top.delta, -2 * kWheelDelta);
    ui.Call([&] { top.Destroy(); });
}

class NonClient : public GuiTest
{
};

TEST_F(NonClient, HitCodesFollowTheFrameTheStyleGives)
{
    UiThread ui;
    Pad w;
    ui.Call([&] { w.Create(nullptr, R(100, 100, 300, 200), kWsOverlappedWindow | kWsVisible); });
    Rect wr = w.WindowRect();
    NcLayout l = ComputeNcLayout(w.Style(), w.ExStyle(), {300, 200}, false, false);
    EXPECT_EQ(w.ClientRectInWindow(), l.client);
    struct Case
    {
        // Window coordinates are turned into screen points by adding the window rect's corner
        // before the hit test.
        Point at; // window coordinates
        int hit;
    } cases[] = {
        {{150, l.caption.top + 5}, kHtCaption},
        {{l.closeBox.left + 3, l.closeBox.top + 3}, kHtClose},
        {{l.maxBox.left + 3, l.maxBox.top + 3}, kHtMaxButton},
        {{l.minBox.left + 3, l.minBox.top + 3}, kHtMinButton},
        {{l.sysMenu.left + 3, l.sysMenu.top + 3}, kHtSysMenu},
        {{1, 100}, kHtLeft},
        {{298, 100}, kHtRight},
        {{150, 199}, kHtBottom},
        {{1, 1}, kHtTopLeft},
        {{298, 198}, kHtBottomRight},
        {{150, 120}, kHtClient},
        {{400, 120}, kHtNowhere},
    };
    for (const Case& c : cases) {
        LResult hit =
            SendMessageTo(w.Handle(), kWmNcHitTest, 0, PackPoint({wr.left + c.at.x, wr.top + c.at.y}));
        EXPECT_EQ(hit, c.hit) << "at " << c.at.x << "," << c.at.y;
    }
    robot.MoveTo({wr.left + 150, wr.top + l.caption.top + 5});
    // A real move over the caption yields a non-client move carrying kHtCaption, through the
    // record format Pad uses.
    EXPECT_EQ(w.pointer.back(), (std::pair<uint32_t, Point>{kWmNcMouseMove, {kHtCaption, 0}}));
    ui.Call([&] { w.Destroy(); });
}

TEST_F(NonClient, CaptionBoxesSendSystemCommandsOnlyWhenReleasedOverThem)
{
    UiThread ui;
    Pad w;
    ui.Call([&] { w.Create(nullptr, R(100, 100, 300, 200), kWsOverlappedWindow | kWsVisible); });
    NcLayout l = ComputeNcLayout(w.Style(), w.ExStyle(), {300, 200}, false, false);
    Rect wr = w.WindowRect();
    // The centre of the close box, in screen coordinates from the unmaximised layout; it is used
    // again only after the restore, when that layout holds once more.
    Point close{wr.left + (l.closeBox.left + l.closeBox.right) / 2,
                wr.top + (l.closeBox.top + l.closeBox.bottom) / 2};
    // Press, slide off, release elsewhere: nothing.
    robot.Drag(close, {wr.left + 100, wr.top + 100}, 2);
    EXPECT_TRUE(w.IsWindow());
    EXPECT_EQ(w.Count(kWmSysCommand), 0);
    // Maximise: the window fills the work area (frame outside it).
    Point max{wr.left + (l.maxBox.left + l.maxBox.right) / 2, wr.top + (l.maxBox.top + l.maxBox.bottom) / 2};
    robot.Click(max);
    EXPECT_TRUE(w.IsMaximized());
    int f = FrameThickness(w.Style(), w.ExStyle());
    // Maximised, the frame lies outside the work area by its thickness on every side, so the
    // window rect is the work area grown by it.
    EXPECT_EQ(w.WindowRect(), Screen::WorkArea().Inflate(f, f));
    EXPECT_EQ(w.RestoreRect(), R(100, 100, 300, 200));
    ui.Call([&] { w.Show(kSwRestore); });
    EXPECT_EQ(w.WindowRect(), R(100, 100, 300, 200));
    robot.Click(close);
    // The slide-off drag sent none; the maximise click and the close click sent one each, and the
    // close command led to kWmClose and destroyed the window.
    EXPECT_EQ(w.Count(kWmSysCommand), 2) << "maximise, then close";
    EXPECT_EQ(w.Count(kWmClose), 1);
    EXPECT_FALSE(w.IsWindow());
}

TEST_F(NonClient, DraggingTheCaptionMovesAndTheBorderSizesWithinTrackingLimits)
{
    struct Limited : Pad
    {
        void OnGetMinMaxInfo(MinMaxInfo& mm) override
        {
            // These limits clamp every border drag below.
            mm.minTrackSize = {200, 150};
            mm.maxTrackSize = {500, 400};
        }
    };
    UiThread ui;
    Limited w;
    ui.Call([&] { w.Create(nullptr, R(100, 100, 300, 200), kWsOverlappedWindow | kWsVisible); });
    robot.Drag({250, 110}, {300, 160}, 5);
    // The caption drag from (250,110) to (300,160) moves the window by (50,50) and keeps its size.
    EXPECT_EQ(w.WindowRect(), R(150, 150, 300, 200));
    EXPECT_EQ(w.Count(kWmEnterSizeMove), 1);
    EXPECT_EQ(w.Count(kWmExitSizeMove), 1);
    // The right edge, dragged far out, stops at the largest tracking size;
    // dragged far in, at the smallest.
    robot.Drag({448, 250}, {900, 250}, 3);
    EXPECT_EQ(w.WindowRect().Width(), 500);
    // The right edge is now at 650, so 648 is on it; dragging to 160 would leave 12 pixels,
    // clamped to 200.
    robot.Drag({648, 250}, {160, 250}, 3);
    EXPECT_EQ(w.WindowRect().Width(), 200);
    EXPECT_GT(w.Count(kWmSize), 2);
    ui.Call([&] { w.Destroy(); });
}

TEST_F(NonClient, ScrollBarsTakeTheirPlaceFromTheClientAndSendScrollRequests)
{
    struct Scrolled : Pad
    {
        std::vector<int> codes;
        void OnVScroll(int code, int, Window* bar) override
        {
            codes.push_back(code);
            // A line-down click moves one position; the thumb release takes the tracked position.
            // The handler sets the position itself in both cases.
            if (code == kSbLineDown)
                SetScrollPos(kSbVert, GetScrollPos(kSbVert) + 1);
            if (code == kSbThumbPosition)
                SetScrollPos(kSbVert, GetScrollInfo(kSbVert).trackPos);
        }
    };
    UiThread ui;
    Scrolled w;
    ui.Call([&] {
        w.Create(nullptr, R(100, 100, 200, 200), kWsPopup | kWsVisible | kWsVScroll);
        // Before any range is set the bar takes no room from the client area.
        EXPECT_EQ(w.ClientRect().Width(), 200) << "no range, no bar";
        // With range 0..99 and page 20 from this initialiser, the last reachable position is 99 -
        // 20 + 1 = 80.
        w.SetScrollInfo(kSbVert, {0, 99, 20, 0, 0});
    });
    EXPECT_TRUE(w.IsScrollBarShown(kSbVert));
    EXPECT_EQ(w.ClientRect().Width(), 200 - kScrollBarSize);
    // The bar rect is in window coordinates; the popup has no frame, so its corner (100,100) gives
    // screen coordinates.
    Rect bar = w.ScrollBarRect(kSbVert).Offset(100, 100);
    // Eight pixels above the bottom of the bar, inside the down arrow.
    robot.Click({bar.left + 8, bar.bottom - 8}); // the down arrow
    // The click gives one line-down, then the end of the scroll.
    EXPECT_EQ(w.codes, (std::vector<int>{kSbLineDown, kSbEndScroll}));
    EXPECT_EQ(w.GetScrollPos(kSbVert), 1);
    // Dragging the thumb to the far end reaches the last position.
    ScrollBarParts parts = LayoutScrollBar(w.ScrollBarRect(kSbVert), true, w.GetScrollInfo(kSbVert));
    // The thumb's centre in screen coordinates, from the bar layout for the current position.
    Point thumb{100 + parts.thumb.left + 8, 100 + (parts.thumb.top + parts.thumb.bottom) / 2};
    w.codes.clear();
    // 400 pixels down runs far past the bar, so the thumb is pinned at the end.
    robot.Drag(thumb, {thumb.x, thumb.y + 400}, 4);
    EXPECT_EQ(w.codes.back(), kSbEndScroll);
    EXPECT_NE(std::find(w.codes.begin(), w.codes.end(), kSbThumbTrack), w.codes.end());
    EXPECT_EQ(w.GetScrollPos(kSbVert), 80) << "the largest position is max - page + 1";
    // A bar set as it is is not drawn again; a change is.
    robot.WaitIdle();
    int framePaints = w.Count(kWmNcPaint);
    ui.Call([&] { w.SetScrollInfo(kSbVert, w.GetScrollInfo(kSbVert)); });
    robot.WaitIdle();
    // Setting the same values again draws no frame.
    EXPECT_EQ(w.Count(kWmNcPaint), framePaints);
    ui.Call([&] { w.SetScrollPos(kSbVert, 10); });
    robot.WaitIdle();
    EXPECT_GT(w.Count(kWmNcPaint), framePaints);
    ui.Call([&] { w.Destroy(); });
}

class Shapes : public GuiTest
{
};

TEST_F(Shapes, ARegionClipsInputAndPainting)
{
    UiThread ui;
    Pad below, shaped;
    below.color = gfx::Rgb(0, 0, 255);
    shaped.color = gfx::Rgb(255, 0, 0);
    ui.Call([&] {
        below.Create(nullptr, R(100, 100, 200, 200), kWsPopup | kWsVisible);
        shaped.Create(nullptr, R(100, 100, 200, 200), kWsPopup | kWsVisible);
        // A Rect initialised with four numbers here; the shape is 100 wide of the 200-wide window.
        gfx::Region shape(Rect{0, 0, 100, 200}); // the left half only
        shaped.SetRegion(shape);
    });
    robot.WaitIdle();
    // Red from the shaped window inside the shape, blue from the window below outside it.
    EXPECT_EQ(Screen::PixelAt({150, 150}), 0xFFFF0000u);
    EXPECT_EQ(Screen::PixelAt({250, 150}), 0xFF0000FFu) << "outside the shape the window below shows";
    robot.Click({150, 150});
    EXPECT_FALSE(shaped.pointer.empty());
    shaped.pointer.clear();
    robot.Click({250, 150});
    EXPECT_TRUE(shaped.pointer.empty());
    EXPECT_FALSE(below.pointer.empty()) << "and takes the click";
    gfx::Bitmap snap = Screen::SnapshotWindow(shaped.Handle());
    EXPECT_EQ(snap.Pixel(50, 50), 0xFFFF0000u);
    // Outside the shape the snapshot pixel is all zero, alpha included.
    EXPECT_EQ(snap.Pixel(150, 50), 0u) << "a window snapshot is transparent outside its shape";
    Keep("Shapes.region");
    ui.Call([&] {
        below.Destroy();
        shaped.Destroy();
    });
}

TEST_F(Shapes, LayeredWindowsBlendWithConstantAndPerPixelAlpha)
{
    UiThread ui;
    Pad white, half, perPixel;
    ui.Call([&] {
        white.Create(nullptr, R(0, 0, 400, 200), kWsPopup | kWsVisible);
        half.color = gfx::Rgb(0, 0, 0);
        half.Create(nullptr, R(10, 10, 100, 100), kWsPopup | kWsVisible, kWsExLayered);
        // Alpha 128 of 255 over white: each channel of black ends near 255 * 127 / 255 = 127.
        half.SetLayeredAlpha(128);
        perPixel.Create(nullptr, R(200, 10, 100, 100), kWsPopup | kWsVisible, kWsExLayered);
        gfx::Bitmap b(100, 100, 0);                                  // transparent ...
        // Premultiplied colour; the bitmap's columns 0..49 are opaque red, 50..74 quarter alpha,
        // 75..99 left transparent.
        b.FillRect(0, 0, 50, 100, gfx::Premultiply(255, 0, 0, 255)); // ... with an opaque red left half
        b.FillRect(50, 0, 25, 100, gfx::Premultiply(255, 0, 0, 64)); // and a faint red stripe
        perPixel.UpdateLayered(b, 255);
    });
    robot.WaitIdle();
    uint32_t p = Screen::PixelAt({50, 50});
    EXPECT_NEAR(int((p >> 16) & 0xFF), 127, 1) << "black at half alpha over white is mid grey";
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_EQ(Screen::PixelAt({220, 50}), 0xFFFF0000u);
    uint32_t faint = Screen::PixelAt({260, 50});
    EXPECT_EQ((faint >> 16) & 0xFF, 0xFFu);
    // Screen x 260 is column 60, in the faint stripe. Red stays 255; blue keeps white's share, 255
    // * (255 - 64) / 255 = 191.
    EXPECT_NEAR(int(faint & 0xFF), 191, 2) << "a quarter-alpha red over white keeps 3/4 of the white";
    // x 290 is column 90, fully transparent, so the white window shows through.
    EXPECT_EQ(Screen::PixelAt({290, 50}), 0xFFFFFFFFu) << "transparent pixels show what is below";
    // And the pointer passes through the transparent pixels.
    EXPECT_EQ(WindowFromPoint({290, 50}), white.Handle());
    EXPECT_EQ(WindowFromPoint({220, 50}), perPixel.Handle());
    gfx::Bitmap snap = Screen::SnapshotWindow(half.Handle());
    EXPECT_NEAR(int(snap.Pixel(5, 5) >> 24), 128, 1) << "the window snapshot carries its alpha";
    Keep("Shapes.layered");
    ui.Call([&] {
        white.Destroy();
        half.Destroy();
        perPixel.Destroy();
    });
}

class Keyboard : public GuiTest
{
};

namespace {

// A focusable box that records keys and characters.
class KeyBox : public Pad
{
public:
    std::u16string typed;
    std::vector<uint32_t> keys;
    // Returned as the dialog code; 0 leaves Tab, Enter and Escape to the dialog, kDlgcWantAllKeys
    // hands them to this box.
    uint32_t dlgCode = 0;

protected:
    void OnLButtonDown(uint32_t k, Point p) override
    {
        Pad::OnLButtonDown(k, p);
        // A click gives the box the focus.
        SetFocus();
    }
    void OnKeyDown(uint32_t vk, uint32_t, uint32_t) override { keys.push_back(vk); }
    void OnChar(char16_t c, uint32_t, uint32_t) override { typed.push_back(c); }
    uint32_t OnGetDlgCode() override { return dlgCode; }
};

class SampleDialog : public Dialog
{
public:
    KeyBox first, second, third, inner;
    Window panel;
    std::vector<int> commands;

protected:
    bool OnInitDialog() override
    {
        first.CreateChild(*this, R(10, 10, 50, 20), kWsVisible | kWsTabStop, 101);
        // The control-parent style lets Tab walk into the panel's own tab stops, here inner.
        panel.CreateChild(*this, R(10, 40, 200, 50), kWsVisible, 102, {}, kWsExControlParent);
        inner.CreateChild(panel, R(0, 0, 50, 20), kWsVisible | kWsTabStop, 103);
        // Disabled, so Tab passes over it.
        second.CreateChild(*this, R(70, 10, 50, 20), kWsVisible | kWsTabStop | kWsDisabled, 104);
        third.CreateChild(*this, R(130, 10, 50, 20), kWsVisible | kWsTabStop, 105);
        return true;
    }
    bool OnCommand(WParam wp, LParam lp) override
    {
        // Records the command id from the low word, then passes the command on, which ends the
        // dialog for kIdOk.
        commands.push_back(LoWord(wp));
        return Dialog::OnCommand(wp, lp);
    }
};

} // namespace

TEST_F(Keyboard, TabWalksTheTabStopsIntoControlParentsAndSkipsDisabledOnes)
{
    UiThread ui;
    SampleDialog dlg;
    dlg.SetCreateParams(R(100, 100, 300, 200));
    int result = 0;
    // DoModal blocks, so it runs as a posted task on the UI thread; the wait below returns once
    // the modal loop waits for messages.
    ui.Post([&] { result = dlg.DoModal(nullptr); });
    robot.WaitIdle();
    ASSERT_TRUE(dlg.IsModalRunning());
    EXPECT_EQ(GetFocusWindow(), dlg.first.Handle()) << "the first tab stop has the focus";
    std::vector<WindowHandle> visited;
    for (int i = 0; i < 4; ++i) {
        robot.Key(kVkTab);
        visited.push_back(GetFocusWindow());
    }
    // The order is first, inner, second and third; second is disabled, so from first Tab goes
    // inner, third, first, inner.
    EXPECT_EQ(visited, (std::vector<WindowHandle>{dlg.inner.Handle(), dlg.third.Handle(), dlg.first.Handle(),
                                                  dlg.inner.Handle()}));
    // Shift+Tab from inner goes back to first.
    robot.Key(kVkTab, kModShift);
    EXPECT_EQ(GetFocusWindow(), dlg.first.Handle());
    EXPECT_TRUE(dlg.first.typed.empty()) << "the dialog ate the tab characters";
    // The non-ASCII character arrives as one char16_t, like the ASCII one.
    robot.Text(u"好a");
    EXPECT_EQ(dlg.first.typed, u"好a");
    robot.Key(kVkReturn);
    EXPECT_FALSE(dlg.IsModalRunning());
    EXPECT_EQ(result, kIdOk) << "Enter is the default button";
    EXPECT_EQ(dlg.commands, (std::vector<int>{kIdOk}));
}

TEST_F(Keyboard, ControlsThatWantKeysGetThemAndEscapeCancels)
{
    UiThread ui;
    SampleDialog dlg;
    // first, which gets the focus, now takes every key the dialog would otherwise handle.
    dlg.first.dlgCode = kDlgcWantAllKeys;
    dlg.SetCreateParams(R(100, 100, 300, 200));
    int result = 0;
    ui.Post([&] { result = dlg.DoModal(nullptr); });
    robot.WaitIdle();
    robot.Key(kVkReturn);
    robot.Key(kVkTab);
    robot.Key(kVkF2);
    robot.Key('A', kModCtrl);
    // F2 gives a key but no character; Ctrl+A gives the Control key, then 'A'.
    EXPECT_EQ(dlg.first.keys, (std::vector<uint32_t>{kVkReturn, kVkTab, kVkF2, kVkControl, 'A'}));
    EXPECT_EQ(dlg.first.typed, (std::u16string{u'\r', u'\t', char16_t(1)})) << "Ctrl+A types 0x01";
    EXPECT_TRUE(dlg.IsModalRunning());
    // third keeps dlgCode 0, so Escape goes back to the dialog.
    ui.Call([&] { dlg.third.SetFocus(); });
    robot.Key(kVkEscape);
    EXPECT_EQ(result, kIdCancel);
}

class Modal : public GuiTest
{
};

TEST_F(Modal, AModalDialogDisablesItsOwnerAndNestedOnesUnwindInOrder)
{
    struct Outer : Dialog
    {
        Dialog inner;
        int innerResult = 0;
        bool OnMessage(uint32_t m, WParam, LParam, LResult&) override
        {
            // The nested DoModal runs inside this handler, that is inside the outer dialog's loop,
            // with outer as owner.
            if (m == kWmUser + 100) { // (WM_USER+0 and +1 are the dialog's own)
                inner.SetCreateParams(R(200, 200, 150, 100));
                innerResult = inner.DoModal(this);
                return true;
            }
            return false;
        }
    };
    UiThread ui;
    Pad owner;
    KeyBox ownerChild;
    Outer outer;
    outer.SetCreateParams(R(150, 150, 300, 200));
    ui.Call([&] {
        owner.Create(nullptr, R(0, 0, 800, 600), kWsOverlappedWindow | kWsVisible);
        ownerChild.CreateChild(owner, R(10, 10, 50, 20), kWsVisible | kWsTabStop, 1);
    });
    int result = 0;
    // Owned by owner, which the modal loop disables while it runs.
    ui.Post([&] { result = outer.DoModal(&owner); });
    robot.WaitIdle();
    EXPECT_FALSE(owner.IsEnabled());
    EXPECT_EQ(GetActiveWindow(), outer.Handle());
    robot.Click({20, 20}); // into the disabled owner
    EXPECT_TRUE(owner.pointer.empty()) << "the disabled owner takes no input";
    EXPECT_EQ(GetActiveWindow(), outer.Handle());
    // Nor does it take the focus when its own code asks for it (a timer of
    // one of its children): the keys stay with the dialog.
    WindowHandle focus = GetFocusWindow();
    // Code on the UI thread asks for the focus for the disabled owner and its child; the focus
    // stays where it was.
    ui.Call([&] {
        ownerChild.SetFocus();
        owner.SetFocus();
    });
    EXPECT_EQ(GetActiveWindow(), outer.Handle());
    EXPECT_EQ(GetFocusWindow(), focus);
    // Starts the inner dialog through the handler above.
    outer.Post(kWmUser + 100);
    robot.WaitIdle();
    EXPECT_TRUE(outer.inner.IsModalRunning());
    EXPECT_FALSE(outer.IsEnabled());
    // EndDialog only ends the loop; it unwinds once the UI thread returns to it, hence the wait
    // before the check.
    ui.Call([&] { outer.inner.EndDialog(42); });
    robot.WaitIdle(); // the inner loop unwinds after the call returned
    EXPECT_EQ(outer.innerResult, 42);
    EXPECT_TRUE(outer.IsEnabled());
    EXPECT_EQ(GetActiveWindow(), outer.Handle());
    // The caption's close box ends the dialog as Cancel.
    ui.Call([&] { outer.Send(kWmSysCommand, kScClose); });
    robot.WaitIdle();
    EXPECT_EQ(result, kIdCancel);
    EXPECT_TRUE(owner.IsEnabled());
    EXPECT_EQ(GetActiveWindow(), owner.Handle()) << "activation returns to the owner";
    ui.Call([&] { owner.Destroy(); });
}

TEST_F(Modal, EndDialogFromAnotherThreadWakesTheLoop)
{
    UiThread ui;
    Dialog dlg;
    dlg.SetCreateParams(R(100, 100, 200, 100));
    int result = 0;
    ui.Post([&] { result = dlg.DoModal(nullptr); });
    robot.WaitIdle();
    // Called from the test thread, not the UI thread; the modal loop must still notice it, return
    // 7 and destroy the dialog.
    dlg.EndDialog(7);
    robot.WaitIdle();
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(dlg.IsWindow());
}
