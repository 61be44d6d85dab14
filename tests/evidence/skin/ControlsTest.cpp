// The skinned controls driven by the robot: the button's looks by state,
// the toolbar's anchors (plain, push-down, tab buttons, groups, presses
// that move off), the slider, and the settings navigator with its pages.

#include "FrameTestUtil.h"
#include "evidence/skin/ZBButton.h"
#include "evidence/skin/ZBOptionCtrl.h"
#include "evidence/skin/ZBSlider.h"
#include "evidence/skin/ZBToolBar.h"
#include "platform/gui/Paint.h"
#include "platform/res/Resources.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace vel;
using namespace vel::gui;
using namespace vel::test;
using vel::gui::test::GuiTest;

namespace {

// Button parts cut from the anchor blocks: each state a colour.
std::string ButtonParts(bool withDisable)
{
    // In each 22-pixel block, the normal parts sit at x 0, hot at x 22 and down at x 44. The
    // disabled parts sit one block lower at y 22, so each state reads as its own colour.
    std::string s = R"(<parts>
        <part name="TopLeft" rect="0,0,3,3"/><part name="TopLeftHot" rect="22,0,3,3"/>
        <part name="TopLeftDown" rect="44,0,3,3"/>
        <part name="Middle" rect="3,3,8,8"/><part name="MiddleHot" rect="25,3,8,8"/>
        <part name="MiddleDown" rect="47,3,8,8"/>)";
    // The skin without disabled parts lets a test check what a disabled button falls back to.
    if (withDisable)
        s += R"(<part name="TopLeftDisable" rect="0,22,3,3"/><part name="MiddleDisable" rect="3,25,8,8"/>)";
    return s + "</parts>";
}

// Toolbar anchors are 22 pixels wide and start every 30 pixels, so their ids run 7 to 12 in this
// order. Only "plain" has a tip. The "faded" anchor has pictures for normal, hover and down but
// none for disabled. The slider's thumb is cut from the down block at x 44.
const std::string kControlSkins = R"(
    <skin name="btn" class="ZBButton"><image name="[atlas]"/>
      <title><color value="255,255,255"/></title>)" +
                                  ButtonParts(true) + R"(</skin>
    <skin name="btn_plain_disabled" class="ZBButton"><image name="[atlas]"/>)" +
                                  ButtonParts(false) + R"(</skin>
    <skin name="bar" class="ZBToolBar"><image name="[atlas]"/>
      <background type="Color"><color value="200,200,200"/></background>
      <title><align value="Right"/><color value="0,0,0"/></title>
      <anchors>
        <anchor name="plain" rect="0,0,22,22" )" +
                                  Looks() + R"( tip="普通"/>
        <anchor name="push" rect="30,0,22,22" style="Pushdown" )" +
                                  Looks() + R"(/>
        <anchor name="tab1" rect="60,0,22,22" style="TabButton" )" +
                                  Looks() + R"(/>
        <anchor name="tab2" rect="90,0,22,22" style="TabButton" )" +
                                  Looks() + R"(/>
        <anchor name="label" rect="120,0,22,22" style="Label" )" +
                                  Looks() + R"(/>
        <anchor name="faded" rect="150,0,22,22" normal="0,0,22,22" hover="22,0,22,22" down="44,0,22,22"/>
      </anchors>
    </skin>
    <skin name="zoomslider" class="ZBSlider"><image name="[atlas]"/>
      <background type="Color"><color value="200,200,200"/></background>
      <thumb rect="44,0,10,22"/>
      <parts><part name="TopLeft" rect="0,0,3,4"/><part name="Top" rect="3,0,5,4"/><part name="TopRight" rect="8,0,3,4"/></parts>
    </skin>)";

// A top-level window that hosts controls and records what they tell it.
class Host : public Window
{
public:
    // Filled on the UI thread by OnNotify; tests read it through ui.Call.
    std::vector<std::pair<WindowHandle, uint32_t>> notes; // sender, code
    // Kept alongside the notes, but Codes clears only the notes, so these keep growing within a
    // test.
    std::vector<uintptr_t> ids;

protected:
    bool OnNotify(WParam, NotifyHeader& h, LResult&) override
    {
        notes.push_back({h.hwndFrom, h.code});
        ids.push_back(h.idFrom);
        // Returning true marks each notification as handled after it is recorded.
        return true;
    }
    void OnPaint() override
    {
        PaintContext pc(*this);
        // A plain white background makes any pixel outside the controls a known colour.
        pc.Canvas().FillRect(ClientRect(), gfx::Rgb(255, 255, 255));
    }
};

class Controls : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // A skin that failed to load would make every pixel check meaningless, so the test stops
        // here.
        ASSERT_TRUE(skin.ok);
        // Windows are created and destroyed only inside ui.Call, on the UI thread.
        ui.Call([&] { host.Create(nullptr, Rect::FromXYWH(50, 50, 500, 300), kWsPopup | kWsVisible); });
    }
    void TearDown() override
    {
        ui.Call([&] { host.Destroy(); });
        GuiTest::TearDown();
    }
    // Reads the screen at a point relative to the window, so it sees what was actually painted.
    gfx::Color Pixel(WindowHandle w, int x, int y) const { return ScreenColor(WindowPoint(w, x, y)); }
    // Returns the codes received since the last call and clears them, so each check starts from an
    // empty list.
    std::vector<uint32_t> Codes()
    {
        return ui.Call([&] {
            std::vector<uint32_t> out;
            for (auto& n : host.notes)
                out.push_back(n.second);
            host.notes.clear();
            return out;
        });
    }

    FixtureSkin skin{kControlSkins};
    UiThread ui;
    Host host;
};

// Each case makes a fresh button. The pixel at (1,1) falls in the TopLeft part and the one at
// (5,20) in the Middle part, so both must show the state's colour. A disabled button without
// disabled parts is drawn normal.
TEST_F(Controls, ButtonLooksByState)
{
    struct Case
    {
        const char* what;
        const char16_t* skinName;
        bool enabled;
        bool checked;
        bool hover;
        bool press;
        gfx::Color corner, middle;
    } cases[] = {
        {"normal", u"btn", true, false, false, false, kNormal, kNormal},
        {"hot", u"btn", true, false, true, false, kHover, kHover},
        {"pressed", u"btn", true, false, true, true, kDown, kDown},
        {"checked", u"btn", true, true, false, false, kDown, kDown},
        {"disabled with Disable parts", u"btn", false, false, true, false, kDisabled, kDisabled},
        {"disabled without them", u"btn_plain_disabled", false, false, false, false, kNormal, kNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZBButton button(&skin.loader, c.skinName);
        ui.Call([&] {
            button.Create(host, Rect::FromXYWH(20, 20, 80, 28), kWsVisible | kWsTabStop, 10, u"确定");
            button.Enable(c.enabled);
            button.SetCheck(c.checked ? kBstChecked : kBstUnchecked);
        });
        // The host starts at screen (50,50), so screen point (5,5) lies off it and leaves the
        // button without hover.
        robot.MoveTo(c.hover ? Robot::CenterOf(button.Handle()) : Point{5, 5});
        if (c.press)
            robot.Press();
        robot.WaitIdle();
        // The button must be owner-drawn for its skin to paint it.
        EXPECT_EQ(ui.Call([&] { return button.Style() & kBsTypeMask; }), kBsOwnerDraw);
        EXPECT_EQ(Pixel(button.Handle(), 1, 1), c.corner);
        EXPECT_EQ(Pixel(button.Handle(), 5, 20), c.middle);
        // Released only after the pixels are read, so the pressed case is sampled while the button
        // is still held down.
        if (c.press)
            robot.Release();
        ui.Call([&] { button.Destroy(); });
    }
}

// Push-down anchors toggle, tab buttons stay pushed, and a group lets only its last clicked tab
// stay pushed. A label sends nothing. A press that is released off its anchor, or that leaves and
// comes back, sends nothing either.
TEST_F(Controls, ToolbarAnchorsPushAndNotify)
{
    // Anchor ids: plain 7, push 8, tab1 9, tab2 10, label 11.
    enum Act
    {
        kClickPlain,
        kClickPush,
        kClickTab1,
        kClickTab2,
        kClickLabel,
        kPressPlainReleaseOnPush,
        kPressPlainLeaveComeBack,
    };
    struct Case
    {
        const char* what;
        bool group;
        std::vector<Act> acts;
        std::vector<uint32_t> codes;
        std::vector<int> pushed; // ids pushed afterwards
    } cases[] = {
        {"a plain anchor", false, {kClickPlain, kClickPlain}, {7, 7}, {}},
        {"a push-down anchor clicked once", false, {kClickPush}, {8}, {8}},
        {"a push-down anchor clicked twice", false, {kClickPush, kClickPush}, {8, 8}, {}},
        {"a tab button stays pushed", false, {kClickTab1, kClickTab1}, {9, 9}, {9}},
        {"two tab buttons without a group", false, {kClickTab1, kClickTab2}, {9, 10}, {9, 10}},
        {"two tab buttons in a group", true, {kClickTab1, kClickTab2}, {9, 10}, {10}},
        {"a group and a push-down anchor", true, {kClickPush, kClickTab1}, {8, 9}, {8, 9}},
        {"a label", false, {kClickLabel}, {}, {}},
        {"press, move to another anchor, release", false, {kPressPlainReleaseOnPush}, {}, {}},
        {"press, leave, come back, release", false, {kPressPlainLeaveComeBack}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZBToolBar bar(&skin.loader, u"bar");
        int group = -1;
        ui.Call([&] {
            bar.Create(host, Rect::FromXYWH(10, 100, 400, 24), 300);
            bar.SetTitle(u"共 3 项");
            if (c.group)
                group = bar.AddAnchorGroup(9, 10);
        });
        robot.WaitIdle();
        // Gives the centre of an anchor: 11 + (id - 7) * 30. For example, id 9 gives x 71, inside
        // the tab1 rect at 60 to 82.
        auto at = [&](int id) { return WindowPoint(bar.Handle(), 11 + (id - 7) * 30, 11); };
        for (Act a : c.acts) {
            switch (a) {
            case kClickPlain:
                robot.Click(at(7));
                break;
            case kClickPush:
                robot.Click(at(8));
                break;
            case kClickTab1:
                robot.Click(at(9));
                break;
            case kClickTab2:
                robot.Click(at(10));
                break;
            case kClickLabel:
                robot.Click(at(11));
                break;
            case kPressPlainReleaseOnPush:
                robot.Drag(at(7), at(8));
                break;
            case kPressPlainLeaveComeBack:
                robot.MoveTo(at(7));
                robot.Press();
                robot.MoveTo(WindowPoint(host.Handle(), 200, 250));
                robot.MoveTo(at(7));
                robot.Release();
                break;
            }
        }
        EXPECT_EQ(Codes(), c.codes);
        // Only anchors 7 to 10 can be pushed; the label is left out.
        for (int id = 7; id <= 10; ++id) {
            bool want = std::find(c.pushed.begin(), c.pushed.end(), id) != c.pushed.end();
            EXPECT_EQ((bar.AnchorState(id) & kZBAnchorPushed) != 0, want) << id;
        }
        if (c.group) {
            // The group reports its pushed anchor, which after two clicks is the second one, or -1
            // when none is pushed.
            EXPECT_EQ(bar.GroupPushed(group), c.pushed.empty() ? -1 : c.pushed.back());
        }
        // The notification names the toolbar and its id.
        robot.MoveTo({5, 5});
        // The mouse is moved away and the toolbar left to repaint, so the look read next has no
        // hover in it.
        robot.WaitIdle();
        for (int id = 8; id <= 10; ++id) {
            bool pushed = bar.AnchorState(id) & kZBAnchorPushed;
            // A pushed anchor must keep the down colour after the mouse has left it.
            EXPECT_EQ(Pixel(bar.Handle(), 11 + (id - 7) * 30, 11), pushed ? kDown : kNormal) << id;
        }
        if (std::string(c.what) == "two tab buttons in a group")
            Keep("Controls.toolbar-group");
        ui.Call([&] { bar.Destroy(); });
    }
}

TEST_F(Controls, ToolbarNotificationsNameTheToolbarAndDisabledAnchorsAreQuiet)
{
    ZBToolBar bar(&skin.loader, u"bar");
    ui.Call([&] { bar.Create(host, Rect::FromXYWH(10, 100, 400, 24), 300); });
    // The centre of anchor 7.
    robot.Click(WindowPoint(bar.Handle(), 11, 11));
    EXPECT_EQ(ui.Call([&] { return host.notes; }),
              (std::vector<std::pair<WindowHandle, uint32_t>>{{bar.Handle(), 7u}}));
    // The sender is the toolbar with its control id 300, and the code is the anchor id 7.
    EXPECT_EQ(ui.Call([&] { return host.ids; }), std::vector<uintptr_t>{300});
    // Drains the notes so the check after disabling starts empty.
    Codes();
    // Takes kZBAnchorEnabled off anchor 7; clicks on it must then send nothing.
    ui.Call([&] { bar.ModifyAnchorState(7, 0, kZBAnchorEnabled); });
    robot.WaitIdle();
    robot.Click(WindowPoint(bar.Handle(), 11, 11));
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(Pixel(bar.Handle(), 11, 11), kDisabled);
    // Without a disabled picture of its own an anchor shows its normal one
    // faded towards the toolbar's background, never as if it could be pressed.
    EXPECT_EQ(Pixel(bar.Handle(), 161, 11), kNormal);
    // Anchor 12 is "faded", whose centre is x 161 = 150 + 11.
    ui.Call([&] { bar.ModifyAnchorState(12, 0, kZBAnchorEnabled); });
    robot.WaitIdle();
    gfx::Color faded = Pixel(bar.Handle(), 161, 11);
    // The faded colour must lie between the normal picture's colour and the grey background: its
    // green is above 100 but below the background's, and its red still leads.
    EXPECT_GT(gfx::GreenOf(faded), 100) << "towards the background's grey";
    EXPECT_LT(gfx::GreenOf(faded), gfx::GreenOf(kBack));
    EXPECT_GT(gfx::RedOf(faded), gfx::GreenOf(faded)) << "still the normal picture's red";
    // Hidden anchors are not drawn and not hit.
    ui.Call([&] { bar.ModifyAnchorState(8, 0, kZBAnchorVisible); });
    robot.WaitIdle();
    // The centre of the hidden push anchor at x 30, which must now show the toolbar's background.
    robot.Click(WindowPoint(bar.Handle(), 41, 11));
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(Pixel(bar.Handle(), 41, 11), kBack);
    // The tooltip of the plain anchor.
    EXPECT_EQ(ui.Call([&] { return bar.Tips().ToolCount(); }), 1);
    ui.Call([&] { bar.Destroy(); });
}

TEST_F(Controls, SliderDrawsItsSkinOrTheSystemLook)
{
    struct Case
    {
        bool skinned;
    } cases[] = {{true}, {false}};
    // An empty loader leaves the slider without a skin, so it draws the system look.
    ZBSkinLoader empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skinned);
        ZBSlider slider(c.skinned ? &skin.loader : &empty);
        ui.Call([&] {
            slider.Create(host, Rect::FromXYWH(20, 200, 200, 30), kWsVisible | kTbsNoTicks, 400);
            slider.SetRange(0, 10);
            slider.SetPos(5);
        });
        robot.WaitIdle();
        EXPECT_EQ(slider.Skin().IsLoaded(), c.skinned);
        // The thumb length is 16 whether or not the skin loaded.
        EXPECT_EQ(slider.GetThumbLength(), 16);
        Rect thumb = ui.Call([&] { return slider.ThumbRect(); });
        gfx::Color mid =
            Pixel(slider.Handle(), (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
        // The thumb's centre shows the down colour only when the skin draws it.
        EXPECT_EQ(mid == kDown, c.skinned);
        // The track still moves.
        robot.Click(WindowPoint(slider.Handle(), 190, 15));
        EXPECT_GT(slider.GetPos(), 5);
        ui.Call([&] { slider.Destroy(); });
    }
}

// --- The settings navigator with the shipped skin ----------------------------------------------------

class Page : public ZBOptionPage
{
public:
    // Logs each show, hide and apply call. The flag decides what ApplyPage returns, so a page can
    // refuse.
    explicit Page(bool accept) : m_accept(accept) {}
    std::vector<std::string> log;

    void OnShowPage() override { log.push_back("show"); }
    void OnHidePage() override { log.push_back("hide"); }
    bool ApplyPage() override
    {
        log.push_back("apply");
        return m_accept;
    }

private:
    bool m_accept;
};

TEST_F(Controls, OptionControlShowsTheFirstPageAtOnceAndSwitches)
{
    ZBSkinLoader shipped;
    // ASSERT stops the test here, because every row colour below comes from this skin.
    ASSERT_TRUE(shipped.LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
    ZBOptionCtrl options(&shipped);
    Page general(false), storage(true);
    TreeItem first = 0, second = 0;
    ui.Call([&] {
        options.Create(Rect::FromXYWH(10, 10, 480, 280), &host, 500);
        first = options.AddPage(u"常规设置", &general);
        second = options.AddPage(u"存储位置", &storage);
    });
    robot.WaitIdle();
    EXPECT_TRUE(options.Skin().IsLoaded());
    // The first page added is shown at once, with a single "show" in its log and no selection
    // made.
    EXPECT_TRUE(general.IsVisible());
    EXPECT_FALSE(storage.IsVisible());
    EXPECT_EQ(ui.Call([&] { return general.log; }), std::vector<std::string>{"show"});
    EXPECT_EQ(options.CurrentPage(), &general);
    EXPECT_TRUE(general.SkinLoaded());
    // The page sits right of the tree, below the top strip.
    EXPECT_EQ(general.RectInParent(), Rect({ZBOptionCtrl::kTreeWidth + 3, 26, 479, 279}));
    // Rows: the group, then the pages; the selected one highlighted.
    Rect groupRow = ui.Call([&] { return options.List().GetItemRect(options.List().GetRootItem()); });
    Rect firstRow = ui.Call([&] { return options.List().GetItemRect(first); });
    Rect secondRow = ui.Call([&] { return options.List().GetItemRect(second); });
    WindowHandle list = options.List().Handle();
    // Reading at x 150, each row shows its own fill: the group row, the selected first row, and
    // the plain second row.
    EXPECT_EQ(Pixel(list, 150, groupRow.top + 2), gfx::Rgb(235, 240, 244));
    EXPECT_EQ(Pixel(list, 150, firstRow.top + 2), gfx::Rgb(103, 153, 194));
    EXPECT_EQ(Pixel(list, 150, secondRow.top + 2), gfx::Rgb(255, 255, 255));
    EXPECT_EQ(Pixel(list, 0, 100), gfx::Rgb(185, 207, 223)); // the border
    Keep("Controls.options-first");

    // Selecting the second row hides the first page before the second is shown.
    robot.Click(Robot::CenterOfClientRect(list, secondRow));
    EXPECT_FALSE(general.IsVisible());
    EXPECT_TRUE(storage.IsVisible());
    EXPECT_EQ(ui.Call([&] { return general.log; }), (std::vector<std::string>{"show", "hide"}));
    EXPECT_EQ(ui.Call([&] { return storage.log; }), std::vector<std::string>{"show"});
    EXPECT_EQ(Pixel(list, 150, secondRow.top + 2), gfx::Rgb(103, 153, 194));
    Keep("Controls.options-second");
    // The group row changes nothing.
    robot.Click(Robot::CenterOfClientRect(list, groupRow));
    EXPECT_EQ(options.CurrentPage(), &storage);
    // Applying stops at the first page that refuses.
    EXPECT_FALSE(ui.Call([&] { return options.ApplyAll(); }));
    EXPECT_EQ(ui.Call([&] { return general.log.back(); }), "apply");
    EXPECT_EQ(ui.Call([&] { return storage.log.back(); }), "show");
    ui.Call([&] { options.Destroy(); });
}

} // namespace
