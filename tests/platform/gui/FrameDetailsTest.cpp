// What frames that draw themselves and their controls lean on: sizing from
// edges the window's own hit test reports, tooltips over the non-client
// area, notifications and colour requests reflected to their control, the
// move/size loop driven by a splitter, the vertical gradient, window icons,
// the system icons and cursors loaded from a module's resources.

#include "GuiTest.h"

#include "platform/gui/Control.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/Input.h"
#include "platform/gui/Paint.h"
#include "platform/gui/SystemLook.h"
#include "platform/gui/ToolTip.h"
#include "platform/gui/Tracking.h"

#include "platform/base/Strings.h"
#include "platform/gfx/Canvas.h"

namespace vel::gui::test {

namespace {

// A frame without the thick-frame style that reports its own 6-pixel edges.
class OwnFrame : public Window
{
protected:
    // Corners are tested before sides, so a point in two bands gets the corner code. In a 200..500
    // window, x 498 falls in the right band (498 >= 494).
    int OnNcHitTest(Point screen) override
    {
        Rect r = WindowRect();
        constexpr int e = 6;
        // Right and bottom compare with >= because those edges are exclusive: the right band of
        // 200..500 is 494..499.
        bool l = screen.x < r.left + e, rt = screen.x >= r.right - e, t = screen.y < r.top + e,
             b = screen.y >= r.bottom - e;
        if (t && l)
            return kHtTopLeft;
        if (t && rt)
            return kHtTopRight;
        if (b && l)
            return kHtBottomLeft;
        if (b && rt)
            return kHtBottomRight;
        if (l)
            return kHtLeft;
        if (rt)
            return kHtRight;
        if (t)
            return kHtTop;
        if (b)
            return kHtBottom;
        return kHtClient;
    }
};

} // namespace

class FrameDetailsTest : public GuiTest
{
};

TEST_F(FrameDetailsTest, OwnFrameSizesFromTheEdgesItReports)
{
    UiThread ui;
    OwnFrame w;
    w.SetBackground(gfx::Rgb(250, 250, 250));
    const Rect start{200, 200, 500, 400};
    ui.Call([&] { return w.Create(nullptr, start, kWsPopup | kWsVisible); });
    robot.WaitIdle();
    // Sizing here cannot come from the thick-frame style, only from the reported hit codes.
    ASSERT_EQ(w.Style() & kWsThickFrame, 0u);
    struct Case
    {
        Point from; // screen
        Point by;
        Rect expect;
        SystemCursor cursor;
    } cases[] = {
        {{498, 300}, {40, 25}, {200, 200, 540, 400}, SystemCursor::kSizeWE},
        {{201, 300}, {-30, 0}, {170, 200, 500, 400}, SystemCursor::kSizeWE},
        {{350, 398}, {0, 20}, {200, 200, 500, 420}, SystemCursor::kSizeNS},
        {{350, 201}, {0, 15}, {200, 215, 500, 400}, SystemCursor::kSizeNS},
        {{498, 398}, {10, 10}, {200, 200, 510, 410}, SystemCursor::kSizeNWSE},
        {{201, 201}, {-5, -5}, {195, 195, 500, 400}, SystemCursor::kSizeNWSE},
        {{498, 201}, {10, -10}, {200, 190, 510, 400}, SystemCursor::kSizeNESW},
        {{350, 300}, {40, 40}, start, SystemCursor::kArrow}, // the client area does not size
    };
    for (const auto& c : cases) {
        // Each case starts from the same rectangle, so each expected value holds on its own.
        ui.Call([&] { w.SetPos(0, start.left, start.top, start.Width(), start.Height(), kSwpNoZOrder); });
        robot.MoveTo(c.from);
        // Hovering already shows the cursor that matches the hit code, before any button goes
        // down.
        EXPECT_EQ(CurrentCursor(), Cursor::System(c.cursor)) << c.from.x << "," << c.from.y;
        robot.Drag(c.from, {c.from.x + c.by.x, c.from.y + c.by.y}, 4);
        EXPECT_EQ(w.WindowRect(), c.expect) << c.from.x << "," << c.from.y;
    }
    ui.Call([&] { w.Destroy(); });
}

TEST_F(FrameDetailsTest, TooltipShowsForToolsInTheNonClientArea)
{
    UiThread ui;
    Window frame;
    ToolTip tip;
    ui.Call([&] {
        frame.Create(nullptr, {100, 100, 500, 400}, kWsOverlappedWindow | kWsVisible, 0, 0, u"框架");
        tip.Create(&frame);
        // A caption button of 40 x 16 at the caption's left, above the
        // client area, and a client tool.
        Point c = frame.ScreenToClient(Point{frame.WindowRect().left, frame.WindowRect().top});
        tip.AddTool(&frame, u"标题按钮", Rect::FromXYWH(c.x + 60, c.y + 6, 60, 12), 7, kTtfSubclass);
        tip.AddTool(&frame, u"客户区", {10, 10, 60, 40}, 8, kTtfSubclass);
    });
    robot.WaitIdle();
    Rect wr = frame.WindowRect();
    struct Case
    {
        Point at;
        std::u16string text; // empty: no tip
    } cases[] = {
        {{wr.left + 90, wr.top + 12}, u"标题按钮"},
        {Robot::ClientPoint(frame.Handle(), {30, 20}), u"客户区"},
        {{wr.left + 200, wr.top + 12}, u""}, // caption, no tool
    };
    for (const auto& c : cases) {
        // Moving away and waiting 1000 ms first hides the previous tip, so each case starts with
        // none shown.
        robot.MoveTo({wr.left + 300, wr.top + 300});
        robot.AdvanceTime(1000);
        robot.MoveTo(c.at);
        // The initial delay plus 10 ms, so the tip is due by the time it is checked.
        robot.AdvanceTime(tip.DelayTime(kTtdtInitial) + 10);
        if (c.text.empty()) {
            EXPECT_FALSE(tip.IsShown());
        } else {
            EXPECT_TRUE(tip.IsShown()) << Utf16ToUtf8(c.text);
            EXPECT_EQ(tip.ShownText(), c.text);
            if (c.text == u"标题按钮")
                Keep("FrameDetails.ncTooltip");
        }
    }
    ui.Call([&] {
        tip.Destroy();
        frame.Destroy();
    });
}

namespace {

// A control that answers its own notifications and colours.
class SelfColoured : public Control
{
public:
    std::atomic<int> commands{0}, notifies{0}, colours{0};
    gfx::Brush brush = gfx::Brush::Solid(gfx::Rgb(10, 20, 30));
    void Notify(uint32_t code) { NotifyParent(code); }
    void Command(uint16_t code) { NotifyCommand(code); }

protected:
    // Gets the messages the parent hands back: commands are counted, a notification answers 42 +
    // its code (code 5 gives 47), and a colour request answers this control's brush.
    bool OnReflected(uint32_t message, WParam, LParam lp, LResult& result) override
    {
        switch (message) {
        case kWmCommand:
            ++commands;
            return true;
        case kWmNotify:
            ++notifies;
            result = 42 + LResult(reinterpret_cast<NotifyHeader*>(lp)->code);
            return true;
        case kWmCtlColorBtn:
            ++colours;
            result = LResult(&brush);
            return true;
        default:
            return false;
        }
    }
};

class Parent : public Window
{
public:
    bool takeCommands = false, takeNotifies = false;
    gfx::Brush own = gfx::Brush::Solid(gfx::Rgb(1, 2, 3));
    bool takeColours = false;

protected:
    // Returning false leaves the command to go back to the control.
    bool OnCommand(WParam, LParam) override { return takeCommands; }
    bool OnNotify(WParam, NotifyHeader&, LResult& result) override
    {
        // The 7 counts only when the parent claims the message; when it declines, the control's 47
        // is the result.
        result = 7;
        return takeNotifies;
    }
    gfx::Brush* OnCtlColor(ControlColors&, Window*, uint32_t) override
    {
        // nullptr declines, and the request goes back to the control.
        return takeColours ? &own : nullptr;
    }
};

} // namespace

TEST_F(FrameDetailsTest, NotificationsAndColoursTheParentLeavesGoBackToTheControl)
{
    UiThread ui;
    Parent parent;
    SelfColoured control, other;
    ui.Call([&] {
        parent.Create(nullptr, {0, 0, 200, 100}, kWsPopup);
        control.Create(parent, {0, 0, 50, 20}, kWsVisible, 100);
        other.Create(parent, {60, 0, 110, 20}, kWsVisible, 101);
    });
    struct Case
    {
        bool parentTakes;
        LResult notifyResult;
        uintptr_t colourResult; // 1: the control's brush, 2: the parent's
        int controlSees;
    } cases[] = {
        {false, 42 + 5, 1, 1},
        {true, 7, 2, 0},
    };
    for (const auto& c : cases) {
        control.commands = control.notifies = control.colours = 0;
        parent.takeCommands = parent.takeNotifies = parent.takeColours = c.parentTakes;
        ui.Call([&] { control.Command(1); });
        // The header names the control as sender, with id 100 and code 5.
        NotifyHeader h{control.Handle(), 100, 5};
        LResult nr = parent.Send(kWmNotify, 100, LParam(&h));
        ControlColors colors{};
        // The control's handle in lParam is how the parent finds which control to hand the request
        // to.
        LResult cr = parent.Send(kWmCtlColorBtn, WParam(&colors), LParam(control.Handle()));
        EXPECT_EQ(control.commands.load(), c.controlSees) << c.parentTakes;
        EXPECT_EQ(control.notifies.load(), c.controlSees);
        EXPECT_EQ(control.colours.load(), c.controlSees);
        EXPECT_EQ(nr, c.notifyResult);
        EXPECT_EQ(cr, c.colourResult == 1 ? LResult(&control.brush) : LResult(&parent.own));
        // The other child of the same parent is never handed any of them.
        EXPECT_EQ(other.commands + other.notifies + other.colours, 0) << "only the sender hears it";
    }
    // A header naming a window that is not a child of the parent stays there.
    Window stranger;
    ui.Call([&] { stranger.Create(nullptr, {0, 0, 10, 10}, kWsPopup); });
    parent.takeNotifies = false;
    NotifyHeader h{stranger.Handle(), 1, 5};
    // The sender is not a child of the parent, so nothing is handed back and the declined
    // notification yields 0 instead of the parent's 7.
    EXPECT_EQ(parent.Send(kWmNotify, 1, LParam(&h)), 0);
    ui.Call([&] {
        stranger.Destroy();
        parent.Destroy();
    });
}

namespace {

// A vertical splitter bar between two panes: dragged through the system's
// move loop, kept on its axis and between 50 and 250 pixels.
class Splitter : public Window
{
public:
    // -1 until the first loop ends; then 1 for a completed move and 0 for a cancelled one.
    std::atomic<int> completed{-1};
    std::atomic<int> moves{0}, enters{0}, exits{0};

protected:
    // RunMoveSizeLoop blocks inside the button-down handler until the drag ends.
    void OnLButtonDown(uint32_t, Point) override { completed = RunMoveSizeLoop(*this, 0) ? 1 : 0; }
    void OnMoving(int, Rect& r) override
    {
        ++moves;
        Rect now = RectInParent();
        // Only left is clamped to 50..250, while top and size come from the current position, so
        // vertical motion is dropped.
        int x = std::clamp(r.left, 50, 250);
        r = Rect::FromXYWH(x, now.top, now.Width(), now.Height());
    }
    void OnEnterSizeMove() override { ++enters; }
    void OnExitSizeMove() override { ++exits; }
};

} // namespace

TEST_F(FrameDetailsTest, SplitterMovesThroughTheSystemLoopOnItsAxisAndEscapePutsItBack)
{
    UiThread ui;
    Window host;
    Splitter bar;
    host.SetBackground(gfx::Rgb(255, 255, 255));
    bar.SetBackground(gfx::Rgb(90, 90, 90));
    ui.Call([&] {
        host.Create(nullptr, {100, 100, 500, 400}, kWsPopup | kWsVisible);
        bar.CreateChild(host, {150, 0, 156, 300}, kWsVisible, 1);
    });
    robot.WaitIdle();
    struct Case
    {
        int dx, dy;
        int expectLeft;
    } cases[] = {{40, 30, 190}, {500, 0, 250}, {-400, -50, 50}};
    for (const auto& c : cases) {
        // Each case starts back at left 150.
        ui.Call([&] { bar.Move(Rect::FromXYWH(150, 0, 6, 300)); });
        Point from = Robot::ClientPoint(bar.Handle(), {3, 100});
        robot.Drag(from, {from.x + c.dx, from.y + c.dy}, 5);
        EXPECT_EQ(bar.RectInParent(), Rect::FromXYWH(c.expectLeft, 0, 6, 300)) << c.dx;
        EXPECT_EQ(bar.completed.load(), 1);
    }
    // One enter and one exit per loop.
    EXPECT_EQ(bar.enters.load(), 3);
    EXPECT_EQ(bar.exits.load(), 3);
    // More than three moves over three drags means at least one drag produced several.
    EXPECT_GT(bar.moves.load(), 3);
    // Escape in the middle of a drag puts the bar back and reports it.
    ui.Call([&] { bar.Move(Rect::FromXYWH(150, 0, 6, 300)); });
    Point from = Robot::ClientPoint(bar.Handle(), {3, 100});
    robot.MoveTo(from);
    robot.Press();
    robot.MoveTo({from.x + 60, from.y});
    // Mid-drag the bar has already followed the pointer: 150 + 60 = 210.
    EXPECT_EQ(bar.RectInParent().left, 210);
    Keep("FrameDetails.splitter");
    robot.Key(kVkEscape);
    robot.Release();
    // Escape returns the bar to where the loop started and marks the loop as not completed.
    EXPECT_EQ(bar.RectInParent().left, 150);
    EXPECT_EQ(bar.completed.load(), 0);
    EXPECT_EQ(GetCaptureWindow(), 0u);
    ui.Call([&] { host.Destroy(); });
}

TEST(Drawing, VerticalGradientRowsRunFromTopToBottomColour)
{
    struct Case
    {
        int height;
        gfx::Color top, bottom;
        std::vector<gfx::Color> rows; // expected, by row
    } cases[] = {
        {1, gfx::Rgb(10, 20, 30), gfx::Rgb(200, 200, 200), {gfx::Rgb(10, 20, 30)}},
        {2, gfx::Rgb(0, 0, 0), gfx::Rgb(255, 255, 255), {gfx::Rgb(0, 0, 0), gfx::Rgb(255, 255, 255)}},
        {5,
         gfx::Rgb(0, 100, 200),
         gfx::Rgb(200, 100, 0),
         {gfx::Rgb(0, 100, 200), gfx::Rgb(50, 100, 150), gfx::Rgb(100, 100, 100), gfx::Rgb(150, 100, 50),
          gfx::Rgb(200, 100, 0)}},
        {4,
         gfx::Rgb(0, 0, 0),
         gfx::Rgb(10, 0, 0),
         {gfx::Rgb(0, 0, 0), gfx::Rgb(3, 0, 0), gfx::Rgb(7, 0, 0), gfx::Rgb(10, 0, 0)}},
    };
    for (const auto& c : cases) {
        // The bitmap is one pixel larger than the rectangle on every side and filled with opaque
        // black, so any stray writes outside the gradient show up.
        gfx::Bitmap b(6, c.height + 2, 0xFF000000);
        gfx::Canvas canvas(b);
        // The rectangle spans x 1..5 and y 1..1+height; row i gets top + (bottom - top) * i /
        // (height - 1), rounded. With height 4 and 0 to 10: 10/3 gives 3 and 20/3 gives 7.
        canvas.FillGradientV({1, 1, 5, 1 + c.height}, c.top, c.bottom);
        // Columns 1 and 4 both lie inside the rectangle and must agree, so each row is one flat
        // colour.
        for (int row = 0; row < c.height; ++row)
            for (int x : {1, 4})
                EXPECT_EQ(gfx::ColorOfPixel(b.Pixel(x, 1 + row)), c.rows[size_t(row)])
                    << c.height << " row " << row;
        // The left column and the rows above and below the rectangle are unchanged.
        EXPECT_EQ(b.Pixel(0, 1), 0xFF000000u) << "nothing outside the rectangle";
        EXPECT_EQ(b.Pixel(1, 0), 0xFF000000u);
        EXPECT_EQ(b.Pixel(1, c.height + 1), 0xFF000000u);
    }
}

TEST_F(FrameDetailsTest, SystemIconsWindowIconsAndResourceCursors)
{
    // One routine for the four system icons: a disc in the icon's colour,
    // transparent around it, at any size.
    struct Case
    {
        SystemIcon icon;
        gfx::Color disc;
    } icons[] = {
        {SystemIcon::kError, gfx::Rgb(232, 17, 35)},
        {SystemIcon::kQuestion, gfx::Rgb(0, 120, 215)},
        {SystemIcon::kWarning, gfx::Rgb(255, 185, 0)},
        {SystemIcon::kInformation, gfx::Rgb(0, 120, 215)},
    };
    for (int size : {16, 32, 48})
        for (const auto& c : icons) {
            gfx::Bitmap b = look::SystemIconBitmap(c.icon, size);
            ASSERT_EQ(b.Width(), size);
            // The alpha of pixel 0,0 is zero, so the corner outside the disc is transparent.
            EXPECT_EQ(b.Pixel(0, 0) >> 24, 0u) << "transparent corner";
            // Points 2 pixels in from the top and from the left, at the middle, lie on the disc
            // for every size.
            EXPECT_EQ(gfx::ColorOfPixel(b.Pixel(size / 2, 2)), c.disc) << size;
            EXPECT_EQ(gfx::ColorOfPixel(b.Pixel(2, size / 2)), c.disc) << size;
        }

    // Window icons: the caption draws the small one, the large one stands in.
    UiThread ui;
    Window w;
    ui.Call([&] {
        w.Create(nullptr, {100, 100, 400, 300}, kWsOverlappedWindow | kWsVisible, 0, 0, u"图标");
    });
    auto big = std::make_shared<const gfx::Bitmap>(look::SystemIconBitmap(SystemIcon::kWarning, 32));
    auto small = std::make_shared<const gfx::Bitmap>(16, 16, gfx::PixelOf(gfx::Rgb(0, 200, 0)));
    // A window has no icon until one is set.
    EXPECT_EQ(w.WindowIcon(false), nullptr);
    w.SetWindowIcon(big, true);
    EXPECT_EQ(w.WindowIcon(true), big);
    EXPECT_EQ(w.WindowIcon(false), big) << "the large icon stands in for a missing small one";
    w.SetWindowIcon(small, false);
    robot.WaitIdle();
    EXPECT_EQ(w.WindowIcon(false), small);
    Rect wr = w.WindowRect();
    Rect cr = w.ClientToScreen(w.ClientRect());
    // The caption's icon place: left in the caption, vertically centred.
    Point inIcon{wr.left + (cr.left - wr.left) + 10, wr.top + (cr.top - wr.top) / 2 + 1};
    EXPECT_EQ(gfx::ColorOfPixel(Screen::PixelAt(inIcon)), gfx::Rgb(0, 200, 0));
    Keep("FrameDetails.icons");
    ui.Call([&] { w.Destroy(); });

    // A cursor from the module's resources in one call, shared afterwards.
    CursorRef resize = LoadCursorResource(nullptr, 3003);
    ASSERT_NE(resize, nullptr);
    EXPECT_FALSE(resize->IsSystem());
    ASSERT_NE(resize->Image(), nullptr);
    EXPECT_TRUE(resize->Image()->cursor);
    // A second load of the same id returns the same shared object, not a new one.
    EXPECT_EQ(LoadCursorResource(nullptr, 3003), resize);
    // An id with no matching resource yields nullptr.
    EXPECT_EQ(LoadCursorResource(nullptr, 4242), nullptr);
}

} // namespace vel::gui::test
