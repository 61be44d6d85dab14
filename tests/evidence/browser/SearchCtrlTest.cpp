// The search box: typed text and menu choices reach the pane with the
// state, one tag per title, the remove mark, the pane's answer deciding
// the search/clear button, clearing, a reset that tells nobody, and the
// layout of the tags.

#include "evidence/browser/CPJSearchCtrl.h"
#include "evidence/browser/CPJSearchSetMenu.h"
#include "evidence/skin/ZBSkinLoader.h"
#include "platform/base/Strings.h"
#include "platform/gfx/Canvas.h"
#include "platform/gui/Menu.h"
#include "platform/res/Resources.h"

#include "platform/gui/GuiTest.h"

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// The box fills the pane's client area and the pane sits at kRect, so a box coordinate maps to the
// screen by adding kRect's left and top. The layout checks below use 400 and 26 directly.
constexpr Rect kRect{100, 100, 500, 126}; // 400 x 26

// A pane that answers like the case pane: a search is shown when the text
// or a tag is there.
class Pane : public Window
{
public:
    // Each UM_SEARCH_CHANGED message gives one record, copied out of the message's pointers so the
    // test can read it after the message returns.
    struct Seen
    {
        std::u16string text;
        std::vector<std::pair<std::u16string, std::u16string>> tags;
    };
    std::vector<Seen> changes;
    int resets = 0;

protected:
    bool OnMessage(uint32_t m, WParam wp, LParam lp, LResult& r) override
    {
        if (m == UM_SEARCH_CHANGED) {
            Seen s;
            // The text comes by pointer in lp and the tag list in wp. Both are copied now rather
            // than kept.
            s.text = *reinterpret_cast<const std::u16string*>(lp);
            for (const auto& t : *reinterpret_cast<const std::vector<PJ_SEARCH_SETTING>*>(wp))
                s.tags.push_back({t.title, t.value});
            // This result is the pane's answer, and SearchActive follows it. For example, with
            // empty text and the last tag removed it is 0, and the button shows search again.
            r = !s.text.empty() || !s.tags.empty();
            changes.push_back(std::move(s));
            return true;
        }
        if (m == UM_SEARCH_RESET) {
            ++resets;
            // A reset answers 0 and adds no record. This lets a test tell a clear (resets goes up,
            // changes stays the same) from a state change.
            r = 0;
            return true;
        }
        return false;
    }
};

class SearchCtrl : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The skin is loaded before the box is created, and a failed load stops SetUp here.
        ASSERT_TRUE(ZBSkinLoader::Shared().LoadPublicFromResource(VEL_RES_THIS_MODULE(), 3002));
        // Both windows are created on the UI thread. WaitIdle then lets that thread settle before
        // the first input of a test arrives.
        ui.Call([&] {
            pane.Create(nullptr, kRect, kWsPopup | kWsVisible);
            ASSERT_TRUE(box.Create(pane, {0, 0, kRect.Width(), kRect.Height()}));
        });
        robot.WaitIdle();
    }
    void TearDown() override
    {
        ui.Call([&] { pane.Destroy(); });
        GuiTest::TearDown();
    }
    Point Screen(const Rect& client) const
    {
        // Returns the screen centre of a rect given in box client coordinates. For example, {0, 0,
        // 18, 26} maps to (109, 113).
        return {kRect.left + (client.left + client.right) / 2, kRect.top + (client.top + client.bottom) / 2};
    }
    // Opens the setting menu, then the sub-menu at `sub`, and picks `item`.
    void Choose(int sub, int item)
    {
        robot.Click(Screen(ui.Call([&] { return box.SettingButtonRect(); })));
        auto menus = OpenMenuWindows();
        ASSERT_EQ(menus.size(), 1u);
        Rect s = MenuItemScreenRect(menus[0], sub);
        robot.Click({(s.left + s.right) / 2, (s.top + s.bottom) / 2});
        menus = OpenMenuWindows();
        // Clicking the sub item opens a second menu window. menus[1] is that sub-menu, and `item`
        // indexes into it.
        ASSERT_EQ(menus.size(), 2u);
        Rect i = MenuItemScreenRect(menus[1], item);
        robot.Click({(i.left + i.right) / 2, (i.top + i.bottom) / 2});
        robot.AdvanceTime(1000);
    }

    UiThread ui;
    Pane pane;
    CPJSearchCtrl box;
};

} // namespace

TEST_F(SearchCtrl, TypingSendsEachNewTextAndEnterDoesNothing)
{
    ui.Call([&] { box.EditCtrl().SetFocus(); });
    // Three typed characters give three messages, one per new text, and the last one carries the
    // whole string, including '*'.
    robot.Text(u"a*b");
    ASSERT_EQ(pane.changes.size(), 3u);
    EXPECT_EQ(pane.changes.back().text, u"a*b");
    // Neither Return nor Escape sends anything or clears the box. The text and the active state
    // stay as typed.
    robot.Key(kVkReturn);
    robot.Key(kVkEscape);
    EXPECT_EQ(pane.changes.size(), 3u);
    EXPECT_EQ(ui.Call([&] { return box.Text(); }), u"a*b");
    EXPECT_TRUE(ui.Call([&] { return box.SearchActive(); }));
}

TEST_F(SearchCtrl, MenuValuesSetOneTagPerTitle)
{
    // One pick gives one message, carrying the title/value pair named in the comment.
    Choose(0, 0); // 修改时间 / 最近1周
    Keep("SearchCtrl.menu_chosen");
    ASSERT_EQ(pane.changes.size(), 1u);
    using Tags = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(pane.changes.back().tags, (Tags{{u"修改时间", u"最近1周"}}));
    Choose(1, 1); // 类型 / 视频
    // Picking another value under a title that already has a tag replaces that tag in place. The
    // time tag keeps first place, and each title keeps a single tag.
    Choose(0, 4); // another time value replaces the first
    EXPECT_EQ(pane.changes.back().tags, (Tags{{u"修改时间", u"更早"}, {u"类型", u"视频"}}));
    EXPECT_TRUE(ui.Call([&] { return box.SearchActive(); }));

    // A tag opens its own menu.
    robot.Click(Screen(ui.Call([&] { return box.TagRect(1); })));
    auto menus = OpenMenuWindows();
    ASSERT_EQ(menus.size(), 1u);
    Rect other = MenuItemScreenRect(menus[0], 3);
    robot.Click({(other.left + other.right) / 2, (other.top + other.bottom) / 2});
    EXPECT_EQ(pane.changes.back().tags, (Tags{{u"修改时间", u"更早"}, {u"类型", u"其它"}}));
}

TEST_F(SearchCtrl, RemovingTheLastTagEndsTheSearchAndClearResets)
{
    // ApplyMenuCommand acts like a menu pick, sending a change with no mouse involved.
    ui.Call([&] { box.ApplyMenuCommand(ID_SEARCH_KIND_PICTURE); });
    EXPECT_TRUE(ui.Call([&] { return box.SearchActive(); }));
    // The remove mark drops the only tag and sends the empty state, and the pane answers 0.
    robot.Click(Screen(ui.Call([&] { return box.TagRemoveRect(0); })));
    EXPECT_TRUE(pane.changes.back().tags.empty());
    EXPECT_FALSE(ui.Call([&] { return box.SearchActive(); })) << "the button shows search again";
    robot.AdvanceTime(1000);

    ui.Call([&] {
        box.EditCtrl().SetText(u"案件");
        // With text and a tag present the search is active, so the button at SearchButtonRect now
        // acts as clear.
        box.ApplyMenuCommand(ID_SEARCH_TIME_YEAR);
    });
    // Messages so far. Comparing against this shows that clearing adds none.
    size_t sent = pane.changes.size();
    robot.Click(Screen(ui.Call([&] { return box.SearchButtonRect(); })));
    EXPECT_EQ(pane.resets, 1) << "the clear button clears an active search";
    EXPECT_EQ(pane.changes.size(), sent) << "clearing sends no state";
    EXPECT_EQ(ui.Call([&] { return box.Text(); }), u"");
    EXPECT_TRUE(ui.Call([&] { return box.Tags().empty(); }));

    ui.Call([&] {
        box.ApplyMenuCommand(ID_SEARCH_KIND_VIDEO);
        // The video pick still sends one change (sent + 1). Reset itself adds no reset and no
        // change, yet it leaves the search inactive.
        box.Reset();
    });
    EXPECT_EQ(pane.resets, 1) << "a reset tells the pane nothing";
    EXPECT_EQ(pane.changes.size(), sent + 1);
    EXPECT_FALSE(ui.Call([&] { return box.SearchActive(); }));
}

TEST_F(SearchCtrl, TagsTakeTheirLabelsWidthWithinTheirShare)
{
    ui.Call([&] {
        box.ApplyMenuCommand(ID_SEARCH_TIME_3MONTHS);
        box.ApplyMenuCommand(ID_SEARCH_KIND_FOLDER);
        gfx::Font font({u"宋体", 12});
        Rect a = box.TagRect(0), b = box.TagRect(1);
        // Tags start at x = 18.
        EXPECT_EQ(a.left, 18);
        // A tag is its label width plus 18, capped at its share. The share is the width less 18
        // and 76, split over the two tags: (400 − 18 − 76) / 2 = 153.
        EXPECT_EQ(a.Width(),
                  std::min(gfx::Canvas::MeasureText(u"最近3个月", font).cx + 18, (400 - 18 - 76) / 2));
        EXPECT_EQ(b.left, a.right);
        EXPECT_EQ(b.Width(), gfx::Canvas::MeasureText(u"文件夹", font).cx + 18);
        Rect edit = box.EditCtrl().RectInParent();
        // The edit follows the last tag after a 2-pixel gap. It is 18 pixels tall, running from 7
        // to 25, one pixel above the bottom.
        EXPECT_EQ(edit.left, b.right + 2);
        EXPECT_EQ(edit.bottom, 26 - 1);
        EXPECT_EQ(edit.top, 26 - 19);
        // The search/clear button takes the last 25 pixels of the 400.
        EXPECT_EQ(box.SearchButtonRect().left, 400 - 25);
    });
    // With many tags on a narrow box each is held to its share.
    ui.Call([&] {
        // At width 150 the share is (150 − 18 − 76) / 2 = 28. The new time value replaces the old
        // time tag, so there are still two tags.
        box.Move({0, 0, 150, 26});
        box.ApplyMenuCommand(ID_SEARCH_TIME_EARLIER);
        EXPECT_LE(box.TagRect(0).Width(), (150 - 18 - 76) / 2);
    });
    Keep("SearchCtrl.tags");
}
