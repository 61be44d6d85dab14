// The owner-drawn list, driven by the robot: keyboard wrapping, header
// sorting, column resizing, selection by Shift/Ctrl and rubber band, wheel
// and line scrolling, hit codes, painting order and colours, tooltips,
// the deferred edit, copy, and freeing of row and cell data.

#include "evidence/browser/CPJListCtrl.h"
#include "platform/base/Strings.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Screen.h"
#include "platform/gui/ToolTip.h"

#include <functional>

#include "platform/gui/GuiTest.h"

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// Left, top, right and bottom on the screen, so the list is 600 wide and 400 high. Every screen
// point below adds a client offset to this corner; for example, RowPoint(0) is (100 + 60, 100 + 1
// + 32 + 25) = (160, 158).
constexpr Rect kListRect{100, 100, 700, 500}; // screen; the list fills its parent's client

// A list that counts the steps a derived list may replace.
class ProbeList : public CPJListCtrl
{
public:
    // Each counter rises by one per call of the matching override below. The tests compare these
    // counts with the calls the robot's input should cause.
    int emptyPaints = 0;
    int rowPaints = 0;
    int deferredEdits = 0;
    int dragsBegun = 0;
    std::vector<std::pair<int, int>> focusChanges;
    std::vector<std::u16string> dropped;
    Point dropPoint;

protected:
    // Counts the call, then keeps the base painting, so the colour and snapshot checks still see
    // the list's own picture.
    void PaintEmptyList(gfx::Canvas& canvas) override
    {
        ++emptyPaints;
        CPJListCtrl::PaintEmptyList(canvas);
    }
    void PaintRow(gfx::Canvas& canvas, int row, const Rect& rect) override
    {
        ++rowPaints;
        CPJListCtrl::PaintRow(canvas, row, rect);
    }
    // Only counts the call; the base step is not called, so the deferred-edit test sees just how
    // often the request fires.
    void DeferredBeginEdit() override { ++deferredEdits; }
    // Also only counts the call, without the base step.
    void BeginDrag() override { ++dragsBegun; }
    // Keeps the last drop's file list and its client-coordinate point, which the drop test
    // hit-tests back to a row.
    void OnFilesDropped(const std::vector<std::u16string>& files, Point client) override
    {
        dropped = files;
        dropPoint = client;
    }
    // Appends each old/new pair of focus rows in call order.
    void FocusRowChanged(int oldRow, int newRow) override { focusChanges.push_back({oldRow, newRow}); }

public:
    // Gives public access to the protected SetSortState, so a reload can change the sort mark
    // while the layout is frozen.
    void Sort(int col, bool ascending) { SetSortState(col, ascending); }
};

// Parent of the list; erasing paints its client white and reports the erase as handled.
class Host : public Window
{
protected:
    bool OnEraseBkgnd(gfx::Canvas& c) override
    {
        c.FillRect(ClientRect(), gfx::Rgb(255, 255, 255));
        return true;
    }
};

class ListCtrl : public GuiTest
{
protected:
    // Creates the popup host over kListRect, the list filling its client, and then three columns.
    // InsertColumn's fourth and fifth arguments act as minimum and width, so the columns span
    // client x 1–201, 201–321 and 321–471. The header, tooltip, copy and rubber-band points all
    // rely on these spans.
    void SetUp() override
    {
        GuiTest::SetUp();
        ui.Call([&] {
            host.Create(nullptr, kListRect, kWsPopup | kWsVisible);
            list.Create(host, {0, 0, kListRect.Width(), kListRect.Height()}, 1001, true);
            list.InsertColumn(0, u"名称", 0, 40, 200);
            list.InsertColumn(1, u"大小", 0, 30, 120);
            list.InsertColumn(2, u"时间", 0, 30, 150);
        });
    }
    // The list's self-check must report nothing, and it runs on the UI thread before the host is
    // destroyed.
    void TearDown() override
    {
        ui.Call([&] {
            EXPECT_EQ(list.CheckState(), "");
            host.Destroy();
        });
        GuiTest::TearDown();
    }
    // Rows of the default height 50 (+2 gap): row r's top lies at
    // 1 + 32 + 52 r in client coordinates.
    void Fill(int n)
    {
        // Inserts with the layout frozen. Row i reads rowA, rowB and so on, wrapping after 26, and
        // column 1 holds n - i; with n = 3 the sizes read 3, 2, 1.
        ui.Call([&] {
            list.FreezeLayout();
            for (int i = 0; i < n; ++i) {
                list.InsertItem(-1, 0, u"row" + std::u16string(1, char16_t(u'A' + i % 26)));
                list.SetItemText(i, 1, ToString16(n - i));
            }
            list.UnfreezeLayout();
        });
        // Lets the list lay out and paint before the robot touches it.
        robot.WaitIdle();
    }
    // Returns the screen point at the vertical middle of row r, 25 of its 50 pixels down; for
    // example, row 2 is at y = 100 + 1 + 32 + 104 + 25 = 262.
    Point RowPoint(int row, int x = 60) const
    {
        return {kListRect.left + x, kListRect.top + 1 + 32 + 52 * row + 25};
    }
    // Client y 16 lies inside the 32-pixel header, below the 1-pixel offset.
    Point HeaderPoint(int x) const { return {kListRect.left + x, kListRect.top + 16}; }
    // The list lives on the UI thread, so every read of its state goes through ui.Call.
    int Focused()
    {
        return ui.Call([&] { return list.GetFocusedItem(); });
    }
    std::vector<int> Selected()
    {
        return ui.Call([&] { return list.GetSelectedItems(); });
    }
    std::vector<std::u16string> Column(int col)
    {
        return ui.Call([&] {
            std::vector<std::u16string> out;
            for (int i = 0; i < list.GetItemCount(); ++i)
                out.push_back(list.GetItemText(i, col));
            return out;
        });
    }

    // Declared first, so it is constructed before the windows and destroyed after them.
    UiThread ui;
    Host host;
    ProbeList list;
};

} // namespace

TEST_F(ListCtrl, KeysMoveTheFocusAndWrapAtBothEnds)
{
    Fill(5);
    // Up from the first row, and Down or Tab from the last, wrap around; Home and End jump to the
    // ends.
    struct Case
    {
        int start;
        uint32_t vk;
        int expected;
    } cases[] = {
        {0, kVkUp, 4}, {4, kVkDown, 0}, {4, kVkTab, 0},  {2, kVkTab, 3},
        {2, kVkUp, 1}, {1, kVkDown, 2}, {3, kVkHome, 0}, {1, kVkEnd, 4},
    };
    for (const auto& c : cases) {
        ui.Call([&] {
            // Each case starts from a known single selection, and the focus goes to the list so
            // the keys reach it.
            list.SelectAndFocus(c.start);
            list.SetFocus();
        });
        robot.Key(c.vk);
        EXPECT_EQ(Focused(), c.expected) << "from " << c.start << " key " << c.vk;
        EXPECT_EQ(Selected(), std::vector<int>{c.expected}) << "a key selects only the row it focuses";
    }
}

TEST_F(ListCtrl, HeaderClicksSortAndFlipTheOrder)
{
    ui.Call([&] {
        // After one ascending click on column 0, C sorts between b and d, which shows the compare
        // ignores letter case.
        for (auto t : {u"b", u"C", u"a", u"d"})
            list.InsertItem(-1, 0, t);
    });
    robot.WaitIdle();
    robot.Click(HeaderPoint(60));
    EXPECT_EQ(Column(0), (std::vector<std::u16string>{u"a", u"b", u"C", u"d"}))
        << "case-insensitive, ascending";
    robot.Click(HeaderPoint(60));
    EXPECT_EQ(Column(0), (std::vector<std::u16string>{u"d", u"C", u"b", u"a"})) << "the same header flips";
    EXPECT_FALSE(ui.Call([&] { return list.SortAscending(); }));
    // Client x 260 lies in column 1 (201–321).
    robot.Click(HeaderPoint(260));
    EXPECT_EQ(ui.Call([&] { return list.SortColumn(); }), 1);
    EXPECT_TRUE(ui.Call([&] { return list.SortAscending(); })) << "another header sorts ascending";
}

TEST_F(ListCtrl, SortedInsertAndMoveFollowTheSortOrder)
{
    ui.Call([&] {
        for (auto t : {u"b", u"d", u"a"})
            list.InsertItem(-1, 0, t);
    });
    robot.Click(HeaderPoint(60)); // ascending on the name
    ui.Call([&] {
        // After the sort the rows are a, b, d. c goes in at 2, and A0 goes in at 1 because a sorts
        // before a0 when case is ignored, giving a, A0, b, c, d.
        EXPECT_EQ(list.InsertItemSorted(0, {u"c"}), 2);
        EXPECT_EQ(list.InsertItemSorted(0, {u"A0"}), 1);
        // Once renamed to zz, row 0 moves past the other four rows to index 4.
        list.SetItemText(0, 0, u"zz");
        EXPECT_EQ(list.MoveItemToSortedPlace(0), 4);
    });
    EXPECT_EQ(Column(0), (std::vector<std::u16string>{u"A0", u"b", u"c", u"d", u"zz"}));
}

TEST_F(ListCtrl, ColumnResizeStopsAtTheMinimumAndDividerDoubleClickFits)
{
    Fill(3);
    // The divider of column 0 lies at x = 1 + 200.
    Point divider = HeaderPoint(201);
    // Client (201, 16) is the column-0 divider. It gives a header hit on column 0 with the third
    // field set, unlike the row hits in the next test.
    EXPECT_EQ(ui.Call([&] { return list.HitTest({201, 16}); }), (PJHitInfo{kPJHitHeader, 0, true}));
    // Dragging 190 pixels left asks for a width of 10, and the minimum of 40 stops it.
    robot.Drag(divider, {divider.x - 190, divider.y});
    EXPECT_EQ(ui.Call([&] { return list.GetColumnWidth(0); }), 40) << "never below the minimum";
    // The divider now sits at client x 41 (1 + 40). Dropping it at client 141 puts the column's
    // last pixel there.
    robot.Drag({kListRect.left + 41, divider.y}, {kListRect.left + 141, divider.y});
    EXPECT_EQ(ui.Call([&] { return list.GetColumnWidth(0); }), 141) << "its last pixel follows the pointer";

    // Read after Update, so contentWidth covers the long name just set.
    int content = ui.Call([&] {
        list.SetItemText(1, 0, u"一个相当长的文件名称_用来测量.mp4");
        list.Update();
        return list.GetColumn(0)->contentWidth;
    });
    robot.WaitIdle();
    int right = ui.Call([&] { return list.GetColumn(0)->right; });
    robot.DoubleClick({kListRect.left + right, divider.y});
    EXPECT_EQ(ui.Call([&] { return list.GetColumnWidth(0); }), content);
    // Wider than the dragged 141, so the double-click really resized the column.
    EXPECT_GT(content, 140);
}

TEST_F(ListCtrl, EmptyListPaintsItsOwnWayAndHitCodesTellThePlace)
{
    robot.WaitIdle();
    // Before any row exists, only PaintEmptyList runs.
    EXPECT_GE(list.emptyPaints, 1);
    EXPECT_EQ(list.rowPaints, 0);
    Fill(2);
    EXPECT_GT(list.rowPaints, 0);
    ui.Call([&] {
        // In client points, x -5 is outside the list and y 10 is in the header. y 43 is 10 pixels
        // into row 0, and y 95 is 10 pixels into row 1 (top 85), with x 250 in column 1. y 350
        // lies below row 1, which ends at 135.
        EXPECT_EQ(list.HitTest({-5, 10}).row, kPJHitOutside);
        EXPECT_EQ(list.HitTest({50, 10}).row, kPJHitHeader);
        EXPECT_EQ(list.HitTest({50, 1 + 32 + 10}), (PJHitInfo{0, 0, false}));
        EXPECT_EQ(list.HitTest({250, 1 + 32 + 52 + 10}), (PJHitInfo{1, 1, false}));
        EXPECT_EQ(list.HitTest({50, 350}).row, kPJHitNoRow);
    });
}

TEST_F(ListCtrl, ShiftSelectsARangeAndCtrlTogglesOnRelease)
{
    Fill(6);
    robot.Click(RowPoint(1));
    robot.KeyDown(kVkShift);
    robot.Click(RowPoint(4));
    robot.KeyUp(kVkShift);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Focused(), 4);

    // A Ctrl press on the selected row 2 waits for the release before toggling it off;
    // Ctrl-clicking row 5 then adds it.
    robot.KeyDown(kVkControl);
    robot.MoveTo(RowPoint(2));
    robot.Press();
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3, 4})) << "Ctrl changes nothing until release";
    robot.Release();
    robot.Click(RowPoint(5));
    robot.KeyUp(kVkControl);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 3, 4, 5}));

    robot.Click(RowPoint(0));
    EXPECT_EQ(Selected(), std::vector<int>{0});
    // Client y 380 is past row 5, which ends at 33 + 5 × 52 + 50 = 343.
    robot.Click({kListRect.left + 60, kListRect.top + 380});
    EXPECT_TRUE(Selected().empty()) << "a press on empty space clears the selection";
}

TEST_F(ListCtrl, RubberBandSelectsTheRowsItOverlaps)
{
    Fill(6);
    // The press lands at client x 500, right of the last column (471), so it starts a band instead
    // of picking a row. Moving left to x 400 makes the band overlap column 2 of rows 1–3, and the
    // selection follows while the button is held.
    robot.MoveTo({kListRect.left + 500, RowPoint(1).y});
    robot.Press();
    robot.MoveTo({kListRect.left + 450, RowPoint(2).y});
    robot.MoveTo({kListRect.left + 400, RowPoint(3).y});
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
    // The band is blended over the rows while it is active.
    uint32_t inBand = Screen::PixelAt({kListRect.left + 450, RowPoint(2).y + 5});
    // The blended band must not look like the plain selected-row colour that the paint test
    // checks.
    EXPECT_NE(gfx::ColorOfPixel(inBand), gfx::Rgb(0xFF, 0xF5, 0xDD));
    Keep("ListCtrl.rubber_band");
    robot.Release();
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));

    // A band starting right of the last column selects nothing.
    robot.Drag({kListRect.left + 560, RowPoint(0).y}, {kListRect.left + 580, RowPoint(4).y});
    EXPECT_TRUE(Selected().empty());
}

TEST_F(ListCtrl, PressOnASelectedRowStartsADrag)
{
    Fill(4);
    robot.Click(RowPoint(1));
    robot.AdvanceTime(1000); // not a double click
    // Pressing the already selected row and moving begins one drag rather than a band, and the
    // selection stays as it was.
    robot.Drag(RowPoint(1), RowPoint(3));
    EXPECT_EQ(list.dragsBegun, 1);
    EXPECT_EQ(Selected(), std::vector<int>{1});
}

TEST_F(ListCtrl, WheelAndLineStepsScroll)
{
    Fill(3);
    // Three rows take 156 pixels of the 366-pixel row area.
    robot.Wheel(RowPoint(1), -1);
    EXPECT_EQ(ui.Call([&] { return list.GetScrollPos(kSbVert); }), 0) << "a list that fits does not scroll";

    ui.Call([&] { list.DeleteAllItems(); });
    Fill(40);
    // Forty rows overflow the area. One notch down (-1) scrolls 100 pixels, and five notches up
    // stop at 0.
    robot.Wheel(RowPoint(1), -1);
    EXPECT_EQ(ui.Call([&] { return list.GetScrollPos(kSbVert); }), 100);
    robot.Wheel(RowPoint(1), 5);
    EXPECT_EQ(ui.Call([&] { return list.GetScrollPos(kSbVert); }), 0) << "never past the top";

    // Row 7's top (364) plus its height (50), less the 366-pixel area, gives a position of 48.
    ui.Call([&] { list.Send(kWmVScroll, kSbLineDown, 0); });
    // The row area is 400 - 2 - 32 = 366 pixels: row 7 (top 364) is the next
    // one not wholly shown, and its bottom comes to the bottom.
    EXPECT_EQ(ui.Call([&] { return list.GetScrollPos(kSbVert); }), 364 + 50 - 366);
    ui.Call([&] { list.Send(kWmVScroll, kSbLineUp, 0); });
    EXPECT_EQ(ui.Call([&] { return list.GetScrollPos(kSbVert); }), 0);

    ui.Call([&] { list.SetFocus(); });
    robot.Key(kVkEnd);
    EXPECT_EQ(Focused(), 39);
    // End moves the focus to row 39. Once idle, that row's bottom is within client y 399, the last
    // of the 400 rows of pixels.
    robot.WaitIdle();
    ui.Call([&] {
        const auto* last = list.GetItem(39);
        EXPECT_TRUE(last->visible);
        EXPECT_LE(last->rect.bottom, 399) << "the last row scrolls wholly into view";
    });
}

TEST_F(ListCtrl, PaintsSelectionHoverAndHeaderInTheirColours)
{
    Fill(4);
    robot.Click(RowPoint(1));
    // Row 1 is selected and the pointer hovers row 2 at client x 300, so row 3 is neither selected
    // nor hovered.
    robot.MoveTo(RowPoint(2, 300));
    robot.WaitIdle();
    auto color = [](Point p) { return gfx::ColorOfPixel(Screen::PixelAt(p)); };
    EXPECT_EQ(color(HeaderPoint(150)), gfx::Rgb(0xE6, 0xED, 0xF5));
    // Each colour is sampled 15 pixels above the row's middle, still inside the row.
    EXPECT_EQ(color({kListRect.left + 300, RowPoint(1).y - 15}), gfx::Rgb(0xFF, 0xF5, 0xDD));
    EXPECT_EQ(color({kListRect.left + 300, RowPoint(2).y - 15}), gfx::Rgb(0xFF, 0xFC, 0xF1));
    EXPECT_EQ(color({kListRect.left + 300, RowPoint(3).y - 15}), gfx::Rgb(0xF6, 0xF9, 0xFA));
    // Client x 0 at y 200, on the list's left edge.
    EXPECT_EQ(color({kListRect.left, kListRect.top + 200}), gfx::Rgb(0x8F, 0xAB, 0xC1));
    Keep("ListCtrl.selection_and_hover");
}

// A paint redraws only what was invalidated (a row whose hover or
// selection changed, the rows below the header after a load); what the
// window shows must then be what a paint of the whole window shows, grid
// lines through the rows and the header included.
TEST_F(ListCtrl, PartialRepaintsShowWhatAWholeRepaintShows)
{
    Fill(9);
    // Snapshots what the window shows, repaints all of it, snapshots again and counts the
    // differing pixels. differ++ yields zero on the first difference, which starts the box that
    // later differences widen.
    auto sameAsWhole = [&](const char* after) {
        robot.WaitIdle();
        gfx::Bitmap shown = Screen::SnapshotWindow(list.Handle());
        ui.Call([&] { list.Invalidate(); });
        robot.WaitIdle();
        gfx::Bitmap whole = Screen::SnapshotWindow(list.Handle());
        ASSERT_EQ(shown.Width(), whole.Width());
        int differ = 0;
        Rect box;
        for (int y = 0; y < shown.Height(); ++y)
            for (int x = 0; x < shown.Width(); ++x)
                if (shown.Pixel(x, y) != whole.Pixel(x, y)) {
                    box = differ++ ? box.Union({x, y, x + 1, y + 1}) : Rect{x, y, x + 1, y + 1};
                }
        EXPECT_EQ(differ, 0) << "after " << after << ", within " << box.left << "," << box.top << " - "
                             << box.right << "," << box.bottom;
    };
    // Rows of the next load; `meanwhile` runs while the layout is frozen.
    auto reload = [&](const std::function<void()>& meanwhile) {
        // Replaces the rows with three new ones while the layout is frozen. HoldRowsHeight keeps
        // the old nine rows' height in the scroll range until ReleaseRowsHeight, as the checks at
        // the end show.
        ui.Call([&] {
            list.FreezeLayout();
            list.HoldRowsHeight();
            list.DetachAllItems();
            list.PrepareReplacedRows();
            meanwhile();
            for (int i = 0; i < 3; ++i)
                list.InsertItem(-1, 0, u"new" + ToString16(i));
            list.UnfreezeLayoutRowsReplaced();
        });
    };
    robot.Click(RowPoint(1));
    sameAsWhole("a click selects a row");
    robot.MoveTo(RowPoint(3, 300));
    sameAsWhole("the pointer moves onto a row");
    robot.Key(kVkDown);
    sameAsWhole("the focus moves down");
    reload([] {});
    sameAsWhole("a reload with the header unchanged");
    reload([] {});
    sameAsWhole("a second reload, on the picture cleared while idle");
    reload([&] { list.SetItemText(0, 1, u"changed while the rows came"); });
    sameAsWhole("a reload whose row changed before it was shown");
    reload([&] { list.SetColumnWidth(1, 80); });
    sameAsWhole("a reload that narrowed a column");
    reload([&] { list.Sort(2, true); });
    sameAsWhole("a reload that changed the sort mark");
    // The nine rows' height was held through the loads of three.
    auto scrolls = [&] {
        // A range (max - min + 1) larger than the page means the list scrolls. Nine rows need 468
        // pixels against the 366-pixel area, while three rows need only 156.
        return ui.Call([&] {
            ScrollInfo si = list.GetScrollInfo(kSbVert);
            return si.max - si.min + 1 > int(si.page);
        });
    };
    EXPECT_TRUE(scrolls());
    ui.Call([&] { list.ReleaseRowsHeight(); });
    EXPECT_FALSE(scrolls()) << "three rows fit";
    sameAsWhole("the rows' height let go");
}

TEST_F(ListCtrl, DeferredEditRunsAtTheNextPaint)
{
    Fill(2);
    ui.Call([&] {
        // Only asks for the edit; the call comes with the next paint, and a later paint does not
        // repeat it.
        list.RequestDeferredEdit();
        EXPECT_EQ(list.deferredEdits, 0) << "not before the paint";
    });
    robot.WaitIdle();
    EXPECT_EQ(ui.Call([&] { return list.deferredEdits; }), 1);
    ui.Call([&] { list.Invalidate(); });
    robot.WaitIdle();
    EXPECT_EQ(ui.Call([&] { return list.deferredEdits; }), 1) << "once per request";
}

TEST_F(ListCtrl, TooltipShowsTheCellTextUnderThePointer)
{
    Fill(3);
    ui.Call([&] { list.SetItemText(0, 2, u"2026-12-13 10:00"); });
    // Two moves inside column 2 of row 0 (client x 380 and 382), then a second of idle time for
    // the tip's delay.
    robot.MoveTo(RowPoint(0, 380));
    robot.MoveTo(RowPoint(0, 382));
    robot.AdvanceTime(1000);
    auto* tip = ui.Call([&] { return &list.ToolTipCtrl(); });
    EXPECT_TRUE(ui.Call([&] { return tip->IsShown(); }));
    EXPECT_EQ(ui.Call([&] { return tip->ShownText(); }), u"2026-12-13 10:00");
    // The tool id names the cell: row 0, column 2.
    EXPECT_EQ(ui.Call([&] { return tip->ShownTool(); }), CPJListCtrl::ToolIdOf(0, 2));

    robot.MoveTo(RowPoint(1, 382)); // an empty cell
    robot.AdvanceTime(1000);
    EXPECT_FALSE(ui.Call([&] { return tip->IsShown(); }));
}

TEST_F(ListCtrl, CtrlCCopiesTheClickedCell)
{
    Fill(3);
    // Client x 250 is column 1 of row 2, whose text Fill set to 3 - 2 = 1.
    robot.Click(RowPoint(2, 250));
    robot.Key('C', kModCtrl);
    EXPECT_EQ(Clipboard::GetText(), std::optional<std::u16string>(u"1"));
    // Ctrl+A selects every row.
    robot.Key('A', kModCtrl);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
}

TEST_F(ListCtrl, RowAndCellDataAreFreedWithTheirRows)
{
    // Static, so the captureless lambda can count without capturing anything.
    static int freed;
    freed = 0;
    auto free = [](void* p) {
        ++freed;
        delete static_cast<int*>(p);
    };
    Fill(3);
    ui.Call([&] {
        // Row 0 gets row data and cell data, and row 1 gets data twice; so far only the replaced
        // int 3 has been freed.
        list.SetItemData(0, new int(1), free);
        list.SetCellData(0, 1, new int(2), free);
        list.SetItemData(1, new int(3), free);
        list.SetItemData(1, new int(4), free); // replacing frees the old data
        EXPECT_EQ(freed, 1);
        // Deleting row 0 frees its row data and its cell data, raising the count by 2 to 3.
        list.DeleteItem(0);
        EXPECT_EQ(freed, 3);
        EXPECT_FALSE(list.DeleteItem(7)) << "a bad index changes nothing";
        EXPECT_EQ(list.GetItemText(9, 0), u"");
        // Column index 9 is past the three columns, so the insert is refused with -1.
        EXPECT_EQ(list.InsertColumn(9, u"x", 0, 0, 10), -1);
        // Both ways of inserting a row take the same places: -1 appends,
        // an index up to the row count inserts there, any other is refused.
        struct
        {
            // Two rows are left. -1 appends at 2, then the texts row at 3; 0 inserts at 0 both
            // times; 3 inserts at 3 twice. -2 and 99 are refused, which leaves 2 + 2 + 2 + 2 = 8
            // rows.
            int index, item, texts;
        } places[] = {{-1, 2, 3}, {0, 0, 0}, {3, 3, 3}, {-2, -1, -1}, {99, -1, -1}};
        for (auto p : places) {
            EXPECT_EQ(list.InsertItem(p.index, 0, u"x"), p.item) << p.index;
            std::u16string texts[] = {u"y", u"z"};
            EXPECT_EQ(list.InsertItemTexts(p.index, 0, texts), p.texts) << p.index;
            if (p.texts >= 0) {
                // The texts fill columns 0 and 1 in order, so column 1 reads z.
                EXPECT_EQ(list.GetItemText(p.texts, 1), u"z");
            }
        }
        EXPECT_EQ(list.GetItemCount(), 8);
    });
    // The data set last on the old row 1 (the int 4) is freed with the list, bringing the count to
    // 4.
    ui.Call([&] { list.Destroy(); });
    EXPECT_EQ(freed, 4) << "destroying the list frees the rest";
}

// A window that starts a drag of a file list when pressed.
class DragSource : public Window
{
public:
    DragResult result;

protected:
    // Starts one drag, on the first move with the left button down; started stops any later move
    // from starting another.
    void OnMouseMove(uint32_t keys, Point) override
    {
        if (!(keys & kMkLButton) || started)
            return;
        started = true;
        auto data = std::make_shared<DataObject>();
        data->SetFiles({u"D:\\案件\\a.mp4", u"D:\\案件\\b.jpg"});
        // Offers copy or move, and result records what the drop target chose.
        result = DoDragDrop(Handle(), data, kDropEffectCopy | kDropEffectMove);
    }
    bool started = false;
};

TEST_F(ListCtrl, AFileListDroppedFromAnotherWindowReachesTheList)
{
    Fill(3);
    DragSource source;
    ui.Call([&] { source.Create(nullptr, Rect{800, 100, 900, 200}, kWsPopup | kWsVisible); });
    // Ctrl is held through the drag, and the copy effect is expected out of the two offered.
    robot.KeyDown(kVkControl);
    // (850, 150) lies inside the source, which spans 800–900, so the press goes to the source.
    robot.MoveTo({850, 150});
    robot.Press();
    robot.MoveTo({860, 160}); // the drag starts over the source
    robot.MoveTo(RowPoint(2));
    robot.MoveTo(RowPoint(1));
    robot.Release();
    robot.KeyUp(kVkControl);
    EXPECT_EQ(list.dropped, (std::vector<std::u16string>{u"D:\\案件\\a.mp4", u"D:\\案件\\b.jpg"}));
    // The drop point is in list client coordinates and falls on row 1, where the release happened.
    EXPECT_EQ(ui.Call([&] { return list.HitTest(list.dropPoint).row; }), 1);
    EXPECT_EQ(source.result.effect, kDropEffectCopy);
    ui.Call([&] { source.Destroy(); });
}
