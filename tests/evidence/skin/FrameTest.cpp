// The skinned dialog frame driven by the robot on the headless screen: the
// window it makes of a skin, its hit codes, the looks of its anchors under
// the pointer, its buttons, its repaint message, and the plain dialog it
// falls back to.

#include "FrameTestUtil.h"
#include "platform/gui/Input.h"
#include "platform/gui/ListBox.h"
#include "platform/gui/Menu.h"
#include "platform/gui/Static.h"
#include "platform/gui/SystemLook.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace vel;
using namespace vel::gui;
using namespace vel::test;
using vel::gui::test::GuiTest;

namespace {

class TestFrame : public ZBDialogFrame
{
public:
    std::vector<uint32_t> notified; // WM_NOTIFY codes from the dialog itself
    std::vector<int> commands;      // WM_COMMAND ids
    std::vector<uint32_t> fromIds;
    gfx::Color fill = gfx::kNoColor; // painted over the skin's client when set
    Static label;
    ListBox list;
    bool withList = false;

protected:
    bool OnInitDialog() override
    {
        label.Create(*this, Rect::FromXYWH(10, 10, 100, 20), kWsVisible, 100, u"标签");
        if (withList) {
            list.Create(*this, Rect::FromXYWH(200, 10, 150, 100),
                        kWsVisible | kLbsOwnerDrawFixed | kLbsHasStrings, 101);
            for (const char16_t* t : {u"视频", u"图片", u"文档"})
                list.AddString(t);
        }
        return true;
    }
    bool OnNotify(WParam, NotifyHeader& h, LResult&) override
    {
        if (h.hwndFrom == Handle()) {
            notified.push_back(h.code);
            fromIds.push_back(uint32_t(h.idFrom));
        }
        return true;
    }
    bool OnCommand(WParam wp, LParam lp) override
    {
        commands.push_back(LoWord(wp));
        return ZBDialogFrame::OnCommand(wp, lp);
    }
    void PaintWindow(gfx::Canvas& c) override
    {
        ZBDialogFrame::PaintWindow(c);
        if (fill != gfx::kNoColor)
            c.FillRect(Skin().ClientRect(), fill);
    }
};

class Frame : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(skin.ok);
    }
    void TearDown() override
    {
        ui.Call([&] { dlg.reset(); });
        GuiTest::TearDown();
    }
    // A modeless frame of 500 x 300 (plus the caption) at (100, 100).
    TestFrame& Open(const char16_t* name, Rect rect = Rect::FromXYWH(100, 100, 500, 300),
                    uint32_t style = kWsPopup | kWsClipChildren, bool withList = false)
    {
        ui.Call([&] {
            dlg = std::make_unique<TestFrame>();
            dlg->withList = withList;
            dlg->LoadSkin(&skin.loader, name);
            dlg->SetCreateParams(rect, style, 0, u"皮肤窗口");
            dlg->CreateModeless(nullptr);
        });
        robot.WaitIdle();
        h = dlg->Handle();
        return *dlg;
    }
    Point At(int x, int y) const { return WindowPoint(h, x, y); }
    gfx::Color Pixel(int x, int y) const { return ScreenColor(At(x, y)); }
    int Hit(int x, int y) { return int(SendMessageTo(h, kWmNcHitTest, 0, PackPoint(At(x, y)))); }
    bool Alive() const { return IsWindowHandle(h); }

    FixtureSkin skin;
    UiThread ui;
    std::unique_ptr<TestFrame> dlg;
    WindowHandle h = 0;
};

TEST_F(Frame, StylesSizeAndShapeFollowTheSkin)
{
    struct Case
    {
        const char16_t* skin;
        bool minBox, maxBox;
    } cases[] = {{u"full", true, true}, {u"closeonly", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(vel::Utf16ToUtf8(c.skin));
        // A style asking for both boxes: the skin's anchors decide.
        TestFrame& d =
            Open(c.skin, Rect::FromXYWH(100, 100, 500, 300), kWsPopup | kWsMinimizeBox | kWsMaximizeBox);
        EXPECT_TRUE(d.SkinLoaded());
        EXPECT_EQ((d.Style() & kWsMinimizeBox) != 0, c.minBox);
        EXPECT_EQ((d.Style() & kWsMaximizeBox) != 0, c.maxBox);
        // The window grew by the caption; the control moved below it.
        EXPECT_EQ(WindowRectOf(h), Rect::FromXYWH(100, 100, 500, 330));
        EXPECT_EQ(d.label.RectInParent(), Rect::FromXYWH(10, 40, 100, 20));
        // The transparent corner pixels of TopLeft and TopRight are cut away.
        ASSERT_TRUE(d.Region());
        EXPECT_FALSE(d.Region()->Contains(0, 0));
        EXPECT_FALSE(d.Region()->Contains(499, 0));
        EXPECT_TRUE(d.Region()->Contains(1, 0));
        EXPECT_TRUE(d.Region()->Contains(0, 1));
        EXPECT_EQ(Pixel(250, 15), kCaption);
        EXPECT_EQ(Pixel(250, 200), kBack);
        ui.Call([&] { dlg.reset(); });
    }
    Open(u"full");
    Keep("Frame.full");
}

TEST_F(Frame, AnchorsSitByTheirRectanglesAndAnswerHitTests)
{
    Open(u"full");
    // Close is "-27,4,22,22": on a 500-pixel window its left edge is x = 473.
    struct Case
    {
        int x, y;
        int hit;
        gfx::Color color; // kNoColor: not checked
    } cases[] = {
        {473, 5, kHtClose, kNormal},        {494, 25, kHtClose, kNormal},
        {472, 5, kHtClient, gfx::kNoColor}, {446, 10, kHtMaxButton, kNormal},
        {419, 10, kHtMinButton, kNormal},   {5, 5, kHtSysMenu, kNormal},
        {50, 15, kHtCaption, kCaption},     {110, 10, kHtClient, kNormal}, // Go: custom, in the client
        {2, 150, kHtLeft, gfx::kNoColor},   {498, 150, kHtRight, gfx::kNoColor},
        {250, 1, kHtTop, gfx::kNoColor},    {250, 328, kHtBottom, gfx::kNoColor},
        {1, 1, kHtTopLeft, gfx::kNoColor},  {498, 328, kHtBottomRight, gfx::kNoColor},
        {210, 10, kHtClient, kDisabled}, // Off: disabled, drawn so, not hit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(Hit(c.x, c.y), c.hit);
        if (c.color != gfx::kNoColor) {
            EXPECT_EQ(Pixel(c.x, c.y), c.color);
        }
    }
    // Restore is not drawn while the window is not maximised.
    EXPECT_NE(Pixel(446, 10), kRestore);
}

TEST_F(Frame, CloseActsOnlyWhenReleasedOverIt)
{
    enum Step
    {
        kOver, // pointer onto Close
        kPress,
        kRelease,
        kOff, // pointer onto the caption
        kOut, // pointer off the window
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        gfx::Color look; // of Close after the steps (when still open)
        bool closed;
    } cases[] = {
        {"hover", {kOver}, kHover, false},
        {"pressed", {kOver, kPress}, kDown, false},
        {"moved off while pressed", {kOver, kPress, kOff}, kNormal, false},
        {"moved back while pressed", {kOver, kPress, kOff, kOver}, kDown, false},
        {"released elsewhere", {kOver, kPress, kOff, kRelease}, kNormal, false},
        {"released after leaving and coming back", {kOver, kPress, kOut, kOver, kRelease}, kHover, false},
        {"moved back and released", {kOver, kPress, kOff, kOver, kRelease}, kNormal, true},
        {"clicked", {kOver, kPress, kRelease}, kNormal, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(u"full");
        for (Step s : c.steps) {
            switch (s) {
            case kOver:
                robot.MoveTo(At(480, 12));
                break;
            case kPress:
                robot.Press();
                break;
            case kRelease:
                robot.Release();
                break;
            case kOff:
                robot.MoveTo(At(50, 15));
                break;
            case kOut:
                robot.MoveTo({20, 20});
                break;
            }
        }
        EXPECT_EQ(!Alive(), c.closed);
        if (Alive()) {
            EXPECT_EQ(Pixel(480, 12), c.look);
        }
        if (std::string(c.what) == "pressed")
            Keep("Frame.close-pressed");
        if (std::string(c.what) == "hover")
            Keep("Frame.close-hover");
        const size_t presses = std::count(c.steps.begin(), c.steps.end(), kPress);
        const size_t releases = std::count(c.steps.begin(), c.steps.end(), kRelease);
        robot.MoveTo({20, 20});
        if (presses > releases)
            robot.Release();
        ui.Call([&] { dlg.reset(); });
    }
}

TEST_F(Frame, MaximisedWindowsShowRestoreAndHaveNoEdges)
{
    TestFrame& d = Open(u"full");
    Rect wa = Screen::WorkArea();
    robot.Click(At(446, 12)); // Maximize
    ASSERT_TRUE(d.IsMaximized());
    EXPECT_EQ(WindowRectOf(h), Rect::FromXYWH(wa.left, wa.top, wa.Width(), wa.Height() - 1));
    const int w = wa.Width();
    // Restore is drawn where Maximize was, and the Maximize hot spot answers.
    EXPECT_EQ(Pixel(w - 54 + 5, 10), kRestore);
    EXPECT_EQ(Hit(w - 54 + 5, 10), kHtMaxButton);
    robot.MoveTo(At(w - 54 + 5, 10));
    EXPECT_EQ(Pixel(w - 54 + 5, 10), kRestoreHover);
    Keep("Frame.maximised");
    // No resizing edges while maximised.
    struct Case
    {
        int x, y;
    } edges[] = {{1, 200}, {w - 2, 200}, {300, 1}, {300, wa.Height() - 2}, {1, 1}};
    for (const Case& e : edges)
        EXPECT_EQ(Hit(e.x, e.y), e.y < 30 && e.x > 3 && e.x < 100 ? kHtCaption : kHtClient)
            << e.x << "," << e.y;
    robot.Click(At(w - 54 + 5, 10)); // Restore
    EXPECT_FALSE(d.IsMaximized());
    EXPECT_EQ(WindowRectOf(h), Rect::FromXYWH(100, 100, 500, 330));
    EXPECT_EQ(Hit(1, 200), kHtLeft);
    EXPECT_EQ(Pixel(446, 10), kNormal);
}

TEST_F(Frame, CustomAnchorsNotifyTheDialogAndOnlyKnownIdsCount)
{
    TestFrame& d = Open(u"full");
    // Eight anchors: ids up to 15 count; "Far" (id 20) is neither hit nor tipped.
    EXPECT_EQ(d.Skin().GetAnchors().LastId(), 15);
    struct Case
    {
        const char* what;
        int x;
        std::vector<uint32_t> codes;
    } cases[] = {{"Go", 110, {7}}, {"Far", 160, {}}, {"Off (disabled)", 210, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.Call([&] { d.notified.clear(); });
        robot.Click(At(c.x, 12));
        EXPECT_EQ(ui.Call([&] { return d.notified; }), c.codes);
    }
    EXPECT_EQ(ui.Call([&] { return d.fromIds; }), std::vector<uint32_t>{uint32_t(d.Id())});
    // Pressing Go and releasing on Far sends nothing.
    ui.Call([&] { d.notified.clear(); });
    robot.Drag(At(110, 12), At(160, 12));
    EXPECT_TRUE(ui.Call([&] { return d.notified; }).empty());

    // Tooltips: one tool, Go's.
    EXPECT_EQ(ui.Call([&] { return d.Tips().ToolCount(); }), 1);
    robot.MoveTo(At(160, 12));
    robot.AdvanceTime(d.Tips().DelayTime(kTtdtInitial) + 50);
    EXPECT_FALSE(d.Tips().IsShown());
    robot.MoveTo(At(115, 12));
    robot.AdvanceTime(d.Tips().DelayTime(kTtdtInitial) + 50);
    EXPECT_TRUE(d.Tips().IsShown());
    EXPECT_EQ(d.Tips().ShownText(), u"前往");
    EXPECT_EQ(Pixel(115, 12), kHover);
    EXPECT_EQ(CurrentCursor(), Cursor::System(SystemCursor::kHand));
    Keep("Frame.custom-anchor-tip");
}

TEST_F(Frame, RepaintMessageRepaintsOnlyItsRectangle)
{
    TestFrame& d = Open(u"full");
    ASSERT_EQ(Pixel(60, 100), kBack);
    // The picture changes without a repaint; the message asks for one part.
    ui.Call([&] { d.fill = gfx::Rgb(10, 160, 10); });
    Rect part{50, 80, 150, 120};
    PostMessageTo(h, kZBRepaintMessage, PackRectFirst(part), PackRectSecond(part));
    robot.WaitIdle();
    struct Case
    {
        int x, y;
        gfx::Color color;
    } cases[] = {{50, 80, gfx::Rgb(10, 160, 10)},
                 {149, 119, gfx::Rgb(10, 160, 10)},
                 {100, 100, gfx::Rgb(10, 160, 10)},
                 {49, 100, kBack},
                 {150, 100, kBack},
                 {100, 79, kBack},
                 {100, 120, kBack},
                 {300, 200, kBack}};
    for (const Case& c : cases)
        EXPECT_EQ(Pixel(c.x, c.y), c.color) << c.x << "," << c.y;
    // An empty rectangle asks for everything.
    SendMessageTo(h, kZBRepaintMessage, 0, 0);
    robot.WaitIdle();
    EXPECT_EQ(Pixel(300, 200), gfx::Rgb(10, 160, 10));
}

TEST_F(Frame, SystemAnchorOpensTheMenuAndASecondQuickPressCloses)
{
    struct Case
    {
        uint32_t wait;
        bool closes;
    } cases[] = {{0, true}, {250, true}, {400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        Open(u"full");
        robot.Click(At(10, 10));
        ASSERT_FALSE(OpenMenuWindows().empty());
        robot.AdvanceTime(c.wait);
        robot.Click(At(10, 10));
        EXPECT_EQ(!Alive(), c.closes);
        if (Alive() && !OpenMenuWindows().empty()) {
            robot.Key(kVkEscape);
        }
        ui.Call([&] { dlg.reset(); });
    }
}

// A frame skin with a menu of its own shows it from the System anchor: a
// system command chosen there acts as one, another item reaches the dialog
// as a command, a disabled one does nothing.
TEST_F(Frame, SystemAnchorShowsTheSkinsMenuWhenItHasOne)
{
    struct Case
    {
        const char* what;
        int position; // of the item clicked in the menu
        bool closes;
        std::vector<int> commands;
    } cases[] = {
        {"a system command", 0, true, {}},
        {"an item of the skin", 2, false, {501}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(u"withmenu");
        robot.Click(At(10, 10));
        auto menus = OpenMenuWindows();
        ASSERT_EQ(menus.size(), 1u);
        robot.Click(Robot::CenterOfClientRect(0, MenuItemScreenRect(menus[0], c.position)));
        robot.WaitIdle();
        EXPECT_TRUE(OpenMenuWindows().empty());
        EXPECT_EQ(!Alive(), c.closes);
        if (Alive()) {
            EXPECT_EQ(ui.Call([&] { return dlg->commands; }), c.commands);
        }
        ui.Call([&] { dlg.reset(); });
    }
}

TEST_F(Frame, TrackingSizesAndTheWorkAreaRule)
{
    TestFrame& d = Open(u"full");
    Rect wa = Screen::WorkArea();
    MinMaxInfo mm{};
    SendMessageTo(h, kWmGetMinMaxInfo, 0, LParam(&mm));
    EXPECT_EQ(mm.minTrackSize, (Point{300, 200}));
    EXPECT_EQ(mm.maxSize, (Point{wa.Width(), wa.Height() - 1}));
    EXPECT_EQ(mm.maxPosition, (Point{wa.left, wa.top}));
    EXPECT_EQ(mm.maxTrackSize, (Point{wa.Width(), wa.Height()}));
    // Dragging the left edge resizes down to the minimum width.
    robot.Drag(At(1, 150), At(400, 150));
    EXPECT_EQ(WindowRectOf(h).Width(), 300);
    // A window as large as the work area that went past its corner comes back.
    struct Case
    {
        Point to;
        Point at;
    } cases[] = {{{-20, -30}, {wa.left, wa.top}}, {{0, -5}, {wa.left, wa.top}}, {{15, 10}, {15, 10}}};
    for (const Case& c : cases) {
        d.SetPos(0, c.to.x, c.to.y, wa.Width(), wa.Height(), kSwpNoZOrder);
        robot.WaitIdle();
        Rect r = WindowRectOf(h);
        EXPECT_EQ((Point{r.left, r.top}), c.at);
    }
}

TEST_F(Frame, SizeWithoutOneGiven)
{
    // No size: the minimum size when the skin has one, else 800 x 700; the
    // caption comes on top.
    struct Case
    {
        const char16_t* skin;
        gfx::Size size;
    } cases[] = {{u"full", {300, 230}}, {u"closeonly", {800, 730}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(vel::Utf16ToUtf8(c.skin));
        Open(c.skin, Rect{});
        Rect r = WindowRectOf(h);
        EXPECT_EQ((gfx::Size{r.Width(), r.Height()}), c.size);
        ui.Call([&] { dlg.reset(); });
    }
}

TEST_F(Frame, TransparencyAndPictureBackgrounds)
{
    struct Case
    {
        const char16_t* skin;
        bool layered, perPixel;
        int alpha;
        gfx::Size size;
    } cases[] = {
        {u"full", false, false, 255, {500, 330}},
        {u"layered", true, false, 200, {500, 330}},
        {u"partial", true, true, 128, {500, 330}},
        {u"picture", false, false, 255, {80, 44}}, // sized by its picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vel::Utf16ToUtf8(c.skin));
        TestFrame& d = Open(c.skin);
        EXPECT_EQ((d.ExStyle() & kWsExLayered) != 0, c.layered);
        EXPECT_EQ(d.IsPerPixelLayered(), c.perPixel);
        Rect r = WindowRectOf(h);
        EXPECT_EQ((gfx::Size{r.Width(), r.Height()}), c.size);
        if (c.layered && !c.perPixel) {
            EXPECT_EQ(d.LayeredAlpha(), c.alpha);
            ui.Call([&] { d.SetTransparency(90); });
            EXPECT_EQ(d.LayeredAlpha(), 90);
        }
        if (c.perPixel) {
            // Half see-through: neither the skin's grey nor the desktop.
            gfx::Color seen = Pixel(250, 200);
            EXPECT_NE(seen, kBack);
            EXPECT_NE(seen, gfx::ColorOfPixel(gfx::PixelOf(Screen::DesktopColor())));
            Keep("Frame.partial");
        }
        if (std::u16string(c.skin) == u"picture") {
            // Shaped by the picture's transparent pixels.
            ASSERT_TRUE(d.Region());
            EXPECT_TRUE(d.Region()->Contains(70, 10));
            EXPECT_FALSE(d.Region()->Contains(70, 30));
            EXPECT_EQ(Pixel(10, 10), kNormal);
        }
        ui.Call([&] { dlg.reset(); });
    }
}

TEST_F(Frame, ControlsOnTheSkinBackground)
{
    TestFrame& d = Open(u"full", Rect::FromXYWH(100, 100, 500, 300), kWsPopup | kWsClipChildren, true);
    // The non-client area is the skin's bands; the caption lies in the client.
    EXPECT_EQ(d.ClientRectInWindow(), (Rect{4, 4, 496, 326}));
    // A static shows the skin's background around its text.
    Rect label = d.label.WindowRect();
    EXPECT_EQ(ScreenColor({label.right - 2, label.top + 2}), kBack);
    // Owner-drawn list items: 20 pixels, system colours, the selection highlighted.
    EXPECT_EQ(ui.Call([&] { return d.list.GetItemRect(1).Height(); }), 20);
    ui.Call([&] { d.list.SetCurSel(1); });
    robot.WaitIdle();
    auto itemColor = [&](int i) {
        Rect item = ui.Call([&] { return d.list.GetItemRect(i); });
        return ScreenColor(Robot::ClientPoint(d.list.Handle(), {item.right - 3, item.top + 2}));
    };
    EXPECT_EQ(itemColor(0), GetSysColor(SysColor::kWindow));
    EXPECT_EQ(itemColor(1), GetSysColor(SysColor::kHighlight));
    // Disabled: the skin's background with grey text.
    ui.Call([&] {
        d.list.SetCurSel(-1);
        d.list.Enable(false);
    });
    robot.WaitIdle();
    EXPECT_EQ(itemColor(0), kBack);
    Keep("Frame.controls");
}

TEST_F(Frame, ABrokenSkinGivesAPlainWorkingDialog)
{
    TestFrame& d = Open(u"broken", Rect::FromXYWH(100, 100, 400, 300), kDefaultDialogStyle);
    EXPECT_FALSE(d.SkinLoaded());
    // The system's frame and caption: the control stays where it was made.
    EXPECT_EQ(d.label.RectInParent(), Rect::FromXYWH(10, 10, 100, 20));
    EXPECT_EQ(WindowRectOf(h), Rect::FromXYWH(100, 100, 400, 300));
    EXPECT_EQ(Hit(200, 12), kHtCaption);
    // It moves by its caption and closes by its close box.
    robot.Drag(At(150, 12), At(170, 32));
    EXPECT_EQ(WindowRectOf(h), Rect::FromXYWH(120, 120, 400, 300));
    Keep("Frame.broken-skin");
    NcLayout layout = ComputeNcLayout(d.Style(), d.ExStyle(), {400, 300}, false, false);
    Rect box = layout.closeBox;
    robot.Click(At((box.left + box.right) / 2, (box.top + box.bottom) / 2));
    EXPECT_FALSE(Alive());
}

} // namespace
