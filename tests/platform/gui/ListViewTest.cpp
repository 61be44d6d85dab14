// The column list through the robot: selection by pointer and keys with the
// notifications the parent hears, header clicks and divider drags,
// scrolling, and its looks (background, grid lines, full-row selection).

#include "GuiTest.h"

#include "platform/base/Strings.h"
#include "platform/gui/ListView.h"
#include "platform/gui/Screen.h"
#include "platform/gui/SystemLook.h"

#include <numeric>
#include <set>

using namespace vel::gui;
using namespace vel::gui::test;
namespace gfx = vel::gfx;

namespace {

// Holds the list and records what it reports.
class Host : public Window
{
public:
    struct Heard
    {
        uint32_t code;
        int item, subItem;
        uint32_t newState, oldState;
    };
    ListView list;
    ImageList icons{16, 16};
    std::vector<Heard> heard;

    // Makes the popup host and the list with control id 77, the id OnNotify filters on, then fills
    // `rows` rows. Each row's item data is 1000 plus its index, so a sort can be traced by that
    // data.
    void Build(uint32_t listStyle, uint32_t exStyle, int rows)
    {
        // Destroy drops the window but the list object keeps its columns, so a rebuild only
        // empties the rows.
        if (list.ColumnCount() > 0) // the same objects serve several cases
            list.DeleteAllItems();
        Create(nullptr, R(50, 50, 640, 420), kWsPopup | kWsVisible);
        SetBackground(gfx::Rgb(255, 255, 255));
        list.Create(*this, R(10, 10, 400, 250), kWsVisible | kWsVScroll | kWsHScroll | listStyle, 77);
        list.SetExtendedStyle(exStyle);
        list.SetBackColor(gfx::Rgb(0xFC, 0xFC, 0xFC));
        // Build adds one image each time it runs; every row uses index 0.
        icons.Add(gfx::Bitmap(16, 16, 0xFF3A7BD5));
        list.SetImageList(&icons);
        // Columns are inserted only on the first build. Their widths are 150, 80, 80 and 120, 530
        // in all, which the horizontal scroll test relies on.
        if (list.ColumnCount() == 0) {
            list.InsertColumn(0, u"名称", 150);
            list.InsertColumn(1, u"大小", 80, kLvcfmtRight);
            list.InsertColumn(2, u"类型", 80);
            list.InsertColumn(3, u"修改时间", 120);
        }
        // Row i shows i * 10 KB in column 1; row 3, for example, shows 30 KB.
        for (int i = 0; i < rows; ++i) {
            int at = list.InsertItem(i, u"文件 " + vel::ToString16(i) + u".mp4", 0, uintptr_t(1000 + i));
            list.SetItemText(at, 1, vel::ToString16(i * 10) + u" KB");
            list.SetItemText(at, 2, u"MP4 文件");
            list.SetItemText(at, 3, u"2015-03-0" + vel::ToString16(i % 9 + 1) + u" 10:00");
        }
        // Clearing last drops what the filling itself reported, so each test sees only the
        // notifications its own input causes.
        heard.clear();
    }
    // Just the codes in arrival order, so a whole sequence can be compared at once.
    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> out;
        for (auto& h : heard)
            out.push_back(h.code);
        return out;
    }

protected:
    // Takes only the list's notifications and reads the header as the list's larger notify record.
    // Returning true marks the notification handled; anything else is left to the base.
    bool OnNotify(WParam, NotifyHeader& header, LResult&) override
    {
        if (header.idFrom != 77)
            return false;
        auto& n = reinterpret_cast<ListViewNotify&>(header);
        heard.push_back({header.code, n.item, n.subItem, n.newState, n.oldState});
        return true;
    }
};

class ListViewTest : public GuiTest
{
protected:
    // SubItemRect is in list client coordinates; the robot clicks in screen coordinates, at the
    // cell's centre.
    Point Cell(int item, int sub)
    {
        Rect r = ui.Call([&] { return host.list.SubItemRect(item, sub); });
        return Robot::CenterOfClientRect(host.list.Handle(), r);
    }
    std::vector<int> Selected()
    {
        return ui.Call([&] { return host.list.SelectedItems(); });
    }
    void TearDown() override
    {
        // The list's invariant check must report an empty string before the host window is
        // destroyed on the UI thread.
        EXPECT_EQ(ui.Call([&] { return host.list.CheckInvariant(); }), "");
        ui.Call([&] { host.Destroy(); });
        GuiTest::TearDown();
    }
    UiThread ui;
    Host host;
};

TEST_F(ListViewTest, PointerSelectionInBothModesWithItsNotifications)
{
    // One click: the target row and column, the modifier keys held, and the selection expected
    // afterwards.
    struct Step
    {
        int item, sub;
        uint32_t mods;
        std::vector<int> selected;
    };
    struct Case
    {
        const char* name;
        uint32_t style, exStyle;
        std::vector<Step> steps;
    };
    // In full-row mode, Ctrl-click on 5 adds it to {2}, Shift-click on 8 spans from the anchor 5
    // to {5,6,7,8}, and Ctrl-click on 6 toggles it out. Without full-row, a click on row 4's third
    // column misses the item and clears the selection, and a Ctrl-click on column 1 changes
    // nothing. With single selection, the modifiers still leave only the clicked row.
    const Case cases[] = {
        {"multiple, full row",
         0,
         kLvsExFullRowSelect,
         {{2, 0, 0, {2}},
          {5, 1, kModCtrl, {2, 5}},
          {8, 3, kModShift, {5, 6, 7, 8}},
          {6, 2, kModCtrl, {5, 7, 8}},
          {3, 0, 0, {3}}}},
        {"multiple, first cell only",
         0,
         0,
         {{2, 0, 0, {2}}, {4, 2, 0, {}}, {4, 0, kModCtrl, {4}}, {6, 1, kModCtrl, {4}}}},
        {"single",
         kLvsSingleSel,
         kLvsExFullRowSelect,
         {{2, 0, 0, {2}}, {5, 0, kModCtrl, {5}}, {8, 0, kModShift, {8}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case destroys the host and builds it again with its own styles and 12 rows.
        ui.Call([&] {
            host.Destroy();
            host.Build(c.style, c.exStyle, 12);
        });
        for (const Step& s : c.steps) {
            std::vector<int> before = Selected();
            int focusBefore = ui.Call([&] { return host.list.FocusedItem(); });
            ui.Call([&] { host.heard.clear(); });
            // The modifiers go down before the click and come up in reverse order after it.
            if (s.mods & kModCtrl)
                robot.KeyDown(kVkControl);
            if (s.mods & kModShift)
                robot.KeyDown(kVkShift);
            robot.Click(Cell(s.item, s.sub));
            if (s.mods & kModShift)
                robot.KeyUp(kVkShift);
            if (s.mods & kModCtrl)
                robot.KeyUp(kVkControl);
            EXPECT_EQ(Selected(), s.selected) << "click on " << s.item << "/" << s.sub;
            // One item-changed per row whose state changed, then the click.
            std::set<int> changed;
            // A row counts as changed if its selection flipped or the focus arrived at it or left
            // it. With {2} selected and focused, a Ctrl-click on 5 changes rows 2 and 5.
            for (int i = 0; i < 12; ++i) {
                bool was = std::count(before.begin(), before.end(), i) > 0;
                bool is = std::count(s.selected.begin(), s.selected.end(), i) > 0;
                int focusNow = ui.Call([&] { return host.list.FocusedItem(); });
                if (was != is || ((i == focusBefore) != (i == focusNow)))
                    changed.insert(i);
            }
            std::set<int> reported;
            for (auto& h : host.heard)
                if (h.code == kLvnItemChanged)
                    reported.insert(h.item);
            EXPECT_EQ(reported, changed) << "click on " << s.item;
            // Asserted so that back() below has an element.
            ASSERT_FALSE(host.heard.empty());
            EXPECT_EQ(host.heard.back().code, kNmClick);
        }
    }
    // A double click reports the row and the column.
    ui.Call([&] { host.heard.clear(); });
    // This runs against the host of the last case, which uses single selection.
    robot.DoubleClick(Cell(4, 0));
    EXPECT_EQ(host.heard.back().code, kNmDblClk);
    EXPECT_EQ(host.heard.back().item, 4);
}

TEST_F(ListViewTest, KeysMoveTheFocusExtendTheSelectionAndScroll)
{
    // 40 rows, more than fit, so End and PageDown have to scroll.
    ui.Call([&] { host.Build(0, kLvsExFullRowSelect, 40); });
    int rows = ui.Call([&] { return host.list.VisibleRows(); });
    // The PageDown and wheel expectations need more than five visible rows and fewer than all 40.
    ASSERT_GT(rows, 5);
    ASSERT_LT(rows, 40);
    // Row 0 starts selected and focused.
    robot.Click(Cell(0, 0));
    struct Case
    {
        uint32_t vk, mods;
        int focus;
        std::vector<int> selected;
    };
    std::vector<int> all(40);
    std::iota(all.begin(), all.end(), 0);
    // Starting from row 0: Down moves to 1, Shift+Down extends to {1,2}, and Ctrl+Down moves the
    // focus to 3 without selecting it. Ctrl+Space toggles 3 in, End jumps to 39, and Shift+Home
    // spans from 39 back to 0. PageDown from 0 lands on rows - 1, Ctrl+A selects all without
    // moving the focus, and Up goes to rows - 2.
    const Case cases[] = {
        {kVkDown, 0, 1, {1}},
        {kVkDown, kModShift, 2, {1, 2}},
        {kVkDown, kModCtrl, 3, {1, 2}},
        {kVkSpace, kModCtrl, 3, {1, 2, 3}},
        {kVkEnd, 0, 39, {39}},
        {kVkHome, kModShift, 0, all},
        {kVkNext, 0, rows - 1, {rows - 1}},
        {'A', kModCtrl, rows - 1, all},
        {kVkUp, 0, rows - 2, {rows - 2}},
    };
    for (const Case& c : cases) {
        robot.Key(c.vk, c.mods);
        EXPECT_EQ(ui.Call([&] { return host.list.FocusedItem(); }), c.focus) << c.vk;
        EXPECT_EQ(Selected(), c.selected) << c.vk;
        int top = ui.Call([&] { return host.list.TopIndex(); });
        // After every key the list must have scrolled so that the focused row lies within
        // [TopIndex, TopIndex + rows).
        EXPECT_TRUE(c.focus >= top && c.focus < top + rows) << "the focused row is in view";
    }
    // A typed letter goes to the next row starting with it.
    ui.Call([&] { host.list.SetItemText(30, 0, u"zebra.mp4"); });
    // Only row 30 now starts with z, so it ends up the only selected row.
    robot.Text(u"z");
    EXPECT_EQ(Selected(), std::vector<int>{30});
    ui.Call([&] { host.heard.clear(); });
    robot.Key(kVkReturn);
    // Return reaches the parent as exactly one notification.
    EXPECT_EQ(host.Codes(), std::vector<uint32_t>{kNmReturn});
    // The wheel scrolls three rows a notch, within the rows there are.
    ui.Call([&] { host.list.SetTopIndex(0); });
    Point inside = Robot::ClientPoint(host.list.Handle(), {60, 60});
    // Two notches at three rows each move the top row from 0 to 6.
    robot.Wheel(inside, -2);
    EXPECT_EQ(ui.Call([&] { return host.list.TopIndex(); }), 6);
    // A large scroll stops once the last row sits at the bottom, at top = 40 - rows.
    robot.Wheel(inside, -100);
    EXPECT_EQ(ui.Call([&] { return host.list.TopIndex(); }), 40 - rows);
    // Sorting keeps the selection and focus with their rows.
    ui.Call([&] { host.list.SortItems([](uintptr_t a, uintptr_t b) { return a > b; }); });
    EXPECT_EQ(Selected(), std::vector<int>{9});
    EXPECT_EQ(ui.Call([&] { return host.list.GetItemData(0); }), 1039u);
}

TEST_F(ListViewTest, HeaderClicksDividerDragsAndHorizontalScrolling)
{
    ui.Call([&] { host.Build(0, kLvsExFullRowSelect | kLvsExGridLines, 5); });
    Rect h2 = ui.Call([&] { return host.list.HeaderItemRect(2); });
    // Clicking the middle of header item 2, away from its dividers.
    robot.Click(Robot::CenterOfClientRect(host.list.Handle(), h2));
    ASSERT_EQ(host.Codes(), std::vector<uint32_t>{kLvnColumnClick});
    EXPECT_EQ(host.heard[0].subItem, 2);
    // Dragging the first divider 40 pixels right widens the first column.
    Rect h0 = ui.Call([&] { return host.list.HeaderItemRect(0); });
    // One pixel inside column 0's right edge grabs the divider.
    Point divider = Robot::ClientPoint(host.list.Handle(), {h0.right - 1, h0.top + h0.Height() / 2});
    robot.Drag(divider, {divider.x + 40, divider.y}, 4);
    // 150 + 40 = 190.
    EXPECT_EQ(ui.Call([&] { return host.list.ColumnWidth(0); }), 190);
    // Dragging 400 pixels back would make the width negative; it clamps at 8 instead.
    robot.Drag({divider.x + 40, divider.y}, {divider.x - 400, divider.y}, 4);
    EXPECT_EQ(ui.Call([&] { return host.list.ColumnWidth(0); }), 8) << "never below the minimum";
    EXPECT_EQ(host.Codes(), std::vector<uint32_t>{kLvnColumnClick}) << "divider drags are not clicks";
    // The columns now total 250 + 80 + 80 + 120 = 530, wider than the 400-pixel list.
    ui.Call([&] { host.list.SetColumnWidth(0, 250); });
    // Wider than the list: the horizontal bar scrolls, the cells follow.
    EXPECT_TRUE(ui.Call([&] { return host.list.IsScrollBarShown(kSbHorz); }));
    Rect before = ui.Call([&] { return host.list.SubItemRect(0, 3); });
    // A page scroll is sent as a plain scroll message rather than through the robot.
    ui.Call([&] { host.list.Send(kWmHScroll, kSbPageDown, 0); });
    int x = ui.Call([&] { return host.list.ScrollX(); });
    EXPECT_GT(x, 0);
    // The cells move left by exactly the scroll offset.
    EXPECT_EQ(ui.Call([&] { return host.list.SubItemRect(0, 3); }).left, before.left - x);
    // The furthest scroll is the total column width minus the client width, 530 - width.
    EXPECT_EQ(x, 530 - ui.Call([&] { return host.list.ClientRect().Width(); })) << "stops at the last column";
}

TEST_F(ListViewTest, BackgroundGridLinesAndTheSelectedRowLookRight)
{
    ui.Call([&] {
        // Show-selection-always keeps row 1 drawn as selected while the list has no focus.
        host.Build(kLvsShowSelAlways, kLvsExFullRowSelect | kLvsExGridLines, 4);
        host.list.SetSelected(1, true);
    });
    // Painting has to finish before the screen is sampled.
    robot.WaitIdle();
    // Reads the screen pixel at a point given in list client coordinates.
    auto at = [&](Point client) { return Screen::PixelAt(Robot::ClientPoint(host.list.Handle(), client)); };
    Rect row1 = ui.Call([&] { return host.list.GetItemRect(1); });
    Rect row3 = ui.Call([&] { return host.list.GetItemRect(3); });
    // Only top is used: a point 20 pixels below the last row, where no item is.
    Rect belowRows = {0, row3.bottom + 20, 0, 0};
    uint32_t back = at({200, belowRows.top});
    // Masking with 0xFFFFFF drops the top byte so that only the RGB part is compared. 0xFCFCFC is
    // the back colour Build sets.
    EXPECT_EQ(back & 0xFFFFFF, 0xFCFCFCu) << "the list's own background";
    EXPECT_EQ(at({200, row1.top + 3}) & 0xFFFFFF, GetSysColor(SysColor::kBtnFace) & 0xFFFFFF)
        << "a selected row without focus, shown always, across the row";
    EXPECT_EQ(at({200, row3.bottom - 1}) & 0xFFFFFF, 0xE3E3E3u) << "a grid line under the row";
    // One pixel inside column 0's right edge, where the vertical grid line runs.
    int colEdge = ui.Call([&] { return host.list.HeaderItemRect(0).right; }) - 1;
    EXPECT_EQ(at({colEdge, row3.top + 3}) & 0xFFFFFF, 0xE3E3E3u) << "a grid line between columns";
    // The click gives the list focus, which switches row 1 to the highlight colour.
    robot.Click(Cell(1, 2));
    EXPECT_EQ(gfx::ColorOfPixel(at({200, row1.top + 3})), GetSysColor(SysColor::kHighlight))
        << "the selection colour with the focus";
    Keep("ListView.report");
    // A click below the rows clears the selection.
    robot.Click(Robot::ClientPoint(host.list.Handle(), {50, belowRows.top}));
    EXPECT_EQ(Selected(), std::vector<int>{});
}

} // namespace
