// The path bar: element layout, cutting and scrolling a long chain, clicks
// that reach the parent with their element, the "up" data, and hover.

#include "evidence/browser/CPJPathCtrl.h"
#include "platform/base/Strings.h"
#include "platform/gfx/Canvas.h"

#include "platform/gui/GuiTest.h"

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// Screen rectangle of the bar, 500 by 26. Node and button rects are bar-relative, so the tests add
// kBar's left and top to get screen points.
constexpr Rect kBar{100, 100, 600, 126}; // screen

// Keeps the data of each element the bar reports with a click notification under its id; it
// answers every notification with 0.
class Parent : public Window
{
public:
    std::vector<std::u16string> clicked;

protected:
    bool OnNotify(WParam, NotifyHeader& h, LResult& r) override
    {
        // Reads the clicked node by treating the header as the start of PJ_PATH_NOTIFY.
        if (h.code == kNmClick && h.idFrom == uintptr_t(CPJPathCtrl::kId))
            clicked.push_back(reinterpret_cast<PJ_PATH_NOTIFY&>(h).node->data);
        r = 0;
        return true;
    }
};

// Width in pixels of a single line of text in a fixed 12-point font, with no prefix handling. The
// expected layout positions are built from it.
int Width(std::u16string_view text)
{
    return gfx::Canvas::MeasureText(text, gfx::Font({u"宋体", 12}), gfx::kTextSingleLine | gfx::kTextNoPrefix)
        .cx;
}

class PathCtrl : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Both windows are made on the UI thread: a visible popup at kBar and the bar filling its
        // client area.
        ui.Call([&] {
            parent.Create(nullptr, kBar, kWsPopup | kWsVisible);
            bar.Create(parent, {0, 0, kBar.Width(), kBar.Height()});
        });
    }
    void TearDown() override
    {
        ui.Call([&] { parent.Destroy(); });
        GuiTest::TearDown();
    }
    // Replaces the chain and tags each element with its index as data. Waiting for idle lets the
    // layout finish before the test reads rects or clicks.
    void Chain(std::initializer_list<std::u16string_view> texts)
    {
        ui.Call([&] {
            bar.Reset();
            int i = 0;
            for (auto t : texts)
                bar.AppendNode(t, ToData(i++));
        });
        robot.WaitIdle();
    }
    // One character, '0' + i: 3 gives "3". This stays a digit only up to 9; the chains here have
    // at most six elements.
    static std::u16string ToData(int i) { return std::u16string(1, char16_t(u'0' + i)); }
    Point CenterOfNode(int i)
    {
        Rect r = ui.Call([&] { return bar.Node(i)->rect; });
        return {kBar.left + (r.left + r.right) / 2, kBar.top + (r.top + r.bottom) / 2};
    }

    UiThread ui;
    Parent parent;
    CPJPathCtrl bar;
};

} // namespace

// Example: if the prefix is P pixels wide, element 0 starts at 2 + P. An element whose text is 40
// pixels wide gets a 44-pixel rect, and the next element starts kArrowWidth past its right edge.
TEST_F(PathCtrl, ElementsFollowThePrefixWithArrowsBetween)
{
    Chain({u"全部目录", u"2026", u"案件甲"});
    ui.Call([&] {
        EXPECT_FALSE(bar.Scrolling());
        int x = 2 + Width(u"您的位置：");
        for (int i = 0; i < 3; ++i) {
            Rect r = bar.Node(i)->rect;
            EXPECT_EQ(r.left, x) << i;
            EXPECT_EQ(r.Width(), Width(bar.Node(i)->text) + 4) << i;
            x = r.right + CPJPathCtrl::kArrowWidth;
        }
    });
    Keep("PathCtrl.short_chain");
}

TEST_F(PathCtrl, ALongChainIsCutThenScrolledToRevealTheLastElement)
{
    // Thirty of one wide character overflow the 500-pixel bar, so elements are cut and the bar
    // scrolls. An element cut to 100 pixels of text measures 104, and the last element, not shown,
    // has an empty rect.
    std::u16string longName(30, u'案');
    Chain({u"全部目录", longName, longName, longName, longName, u"最后"});
    ui.Call([&] {
        EXPECT_TRUE(bar.Scrolling());
        EXPECT_EQ(bar.Node(1)->rect.Width(), 104) << "cut to 100 pixels of text";
        EXPECT_EQ(bar.FirstShown(), 0);
        EXPECT_LT(bar.LastShown(), 5);
        EXPECT_TRUE(bar.Node(5)->rect.IsEmpty());
    });
    Rect right = ui.Call([&] { return bar.ScrollButtonRect(true); });
    Point button{kBar.left + (right.left + right.right) / 2, kBar.top + 13};
    // Clicks the right scroll button until the last element shows, at most six times. A second
    // passes between clicks.
    for (int i = 0; i < 6 && ui.Call([&] { return bar.LastShown(); }) < 5; ++i) {
        robot.Click(button);
        robot.AdvanceTime(1000);
    }
    ui.Call([&] {
        EXPECT_EQ(bar.LastShown(), 5);
        EXPECT_FALSE(bar.Node(5)->rect.IsEmpty());
        EXPECT_GT(bar.FirstShown(), 0);
    });
    Keep("PathCtrl.scrolled");
    Rect left = ui.Call([&] { return bar.ScrollButtonRect(false); });
    int first = ui.Call([&] { return bar.FirstShown(); });
    // One click on the left button moves the first shown element back by exactly one.
    robot.Click({kBar.left + (left.left + left.right) / 2, kBar.top + 13});
    EXPECT_EQ(ui.Call([&] { return bar.FirstShown(); }), first - 1);
}

TEST_F(PathCtrl, AClickReachesTheParentWithItsElement)
{
    Chain({u"全部目录", u"2026", u"案件甲"});
    robot.Click(CenterOfNode(1));
    EXPECT_EQ(parent.clicked, std::vector<std::u16string>{u"1"});
    robot.AdvanceTime(1000);
    // Press on element 0 and release on element 2; the count stays at the single click above.
    robot.Drag(CenterOfNode(0), CenterOfNode(2));
    EXPECT_EQ(parent.clicked.size(), 1u) << "down on one element and up on another is no click";
}

// Up data comes from the element before the last, or from the first when there are fewer than
// three. With a..d tagged "0".."3" it is "2"; an empty chain gives an empty string.
TEST_F(PathCtrl, UpGoesToTheElementBeforeTheLastOrTheFirst)
{
    struct Case
    {
        std::vector<std::u16string_view> chain;
        std::u16string up;
    } cases[] = {{{}, u""},
                 {{u"a"}, u"0"},
                 {{u"a", u"b"}, u"0"},
                 {{u"a", u"b", u"c"}, u"1"},
                 {{u"a", u"b", u"c", u"d"}, u"2"}};
    for (auto& c : cases) {
        ui.Call([&] {
            bar.Reset();
            for (size_t i = 0; i < c.chain.size(); ++i)
                bar.AppendNode(c.chain[i], ToData(int(i)));
            EXPECT_EQ(bar.UpData(), c.up) << c.chain.size() << " elements";
        });
    }
}

TEST_F(PathCtrl, HoverFollowsThePointerAndLeavesWithIt)
{
    Chain({u"全部目录", u"2026"});
    Point p = CenterOfNode(1);
    robot.MoveTo(p);
    EXPECT_EQ(ui.Call([&] { return bar.HoveredPart(); }), 1);
    // A pixel 3 below the bar's top, above the hovered element, must be in the hover colour.
    EXPECT_EQ(gfx::ColorOfPixel(Screen::PixelAt({p.x, kBar.top + 3})), gfx::Rgb(0xA9, 0xD9, 0xF2));
    // Leaving 50 pixels below the bar and letting 200 ms pass must clear the hover to kPartNone.
    robot.MoveTo({p.x, kBar.bottom + 50});
    robot.AdvanceTime(200);
    EXPECT_EQ(ui.Call([&] { return bar.HoveredPart(); }), CPJPathCtrl::kPartNone);
}
