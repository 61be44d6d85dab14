// How the plain controls reach their look: OnPaint computes a state record
// and calls one virtual per part, the system look's background part asks the
// parent for colours (a look that paints its own background does not), the
// colours it got reach the parts drawn after it, the owner's drawing hooks
// still come first, and drawing off screen gives the same pixels as drawing
// straight onto the window.

#include "GuiTest.h"

#include "platform/gui/ComboBox.h"
#include "platform/gui/Edit.h"
#include "platform/gui/LinkCtrl.h"
#include "platform/gui/ListBox.h"
#include "platform/gui/ListView.h"
#include "platform/gui/ScrollBarCtrl.h"
#include "platform/gui/Static.h"

#include <functional>
#include <memory>
#include <string>

using namespace vel::gui;
using namespace vel::gui::test;
namespace gfx = vel::gfx;

namespace {

// A colour the parent hands out, so a part that receives it proves the colour travelled from
// OnCtlColor.
const gfx::Color kHostInk = gfx::Rgb(0x12, 0x34, 0x56);
// Differs from kHostInk, so a test can tell which background supplied the colours.
const gfx::Color kSkinInk = gfx::Rgb(0x65, 0x43, 0x21);

// The parts a control painted, in order, and the colour requests its parent
// heard.
struct PartLog
{
    // Part names in call order, appended by Note.
    std::vector<std::string> parts;
    // Counted by Host::OnCtlColor, one per request.
    int colourRequests = 0;
    int ownerDrawn = 0;     // WM_DRAWITEM requests the parent answered
    gfx::Color inkSeen = 0; // the text colour the first part after the background got
};

// A look over a control: logs every part, paints its own background (without
// asking the parent) when told to, and otherwise falls back to the base.
template <class Base> class Logged : public Base
{
public:
    // This must be set before the control paints: Note writes through it without a check.
    PartLog* log = nullptr;
    // Read by the Static, Edit, ComboBox and LinkCtrl wrappers. The list box, column list and
    // scroll bar wrappers always use the base background.
    bool ownBackground = false;

protected:
    void Note(const char* part) { log->parts.push_back(part); }
    // Fills with a fixed colour and returns colours naming kSkinInk as the text colour without
    // calling the base. As a result the parent's OnCtlColor does not run.
    ControlColors SkinBackground(gfx::Canvas& c, const Rect& r)
    {
        c.FillRect(r, gfx::Rgb(0xEE, 0xDD, 0xCC));
        return {&c, kSkinInk, gfx::Rgb(0xEE, 0xDD, 0xCC), false, {0, 0}};
    }
    void SeeInk(const ControlColors& colors)
    {
        // A value of 0 means nothing has been recorded yet. The first text-drawing part therefore
        // sets it, and later parts leave it alone.
        if (log->inkSeen == 0)
            log->inkSeen = colors.textColor;
    }
};

class LoggedStatic : public Logged<Static>
{
protected:
    ControlColors PaintStaticBackground(gfx::Canvas& c, const StaticState& s) override
    {
        Note("background");
        // The base background is the system look, which asks the parent for colours once per
        // paint.
        return ownBackground ? SkinBackground(c, s.rect) : Static::PaintStaticBackground(c, s);
    }
    void PaintStaticImage(gfx::Canvas& c, const StaticState& s) override
    {
        Note("image");
        Static::PaintStaticImage(c, s);
    }
    void PaintStaticText(gfx::Canvas& c, const StaticState& s) override
    {
        Note("text");
        // The colours in the state are those the background returned, so this shows whether they
        // reached the text.
        SeeInk(s.colors);
        Static::PaintStaticText(c, s);
    }
};

class LoggedEdit : public Logged<Edit>
{
public:
    // A copy of the state from the latest text paint, read after Repaint.
    EditState last;

protected:
    ControlColors PaintEditBackground(gfx::Canvas& c, const EditState& s) override
    {
        Note("background");
        return ownBackground ? SkinBackground(c, s.client) : Edit::PaintEditBackground(c, s);
    }
    void PaintEditText(gfx::Canvas& c, const EditState& s) override
    {
        Note("text");
        SeeInk(s.colors);
        // Kept whole so that a test can compare its selection and caret rectangles with
        // PosFromChar.
        last = s;
        Edit::PaintEditText(c, s);
    }
    void PaintEditSelection(gfx::Canvas& c, const EditState& s) override
    {
        Note("selection");
        Edit::PaintEditSelection(c, s);
    }
    void PaintCaret(gfx::Canvas& c, const EditState& s) override
    {
        Note("caret");
        Edit::PaintCaret(c, s);
    }
};

class LoggedListBox : public Logged<ListBox>
{
public:
    // Item states of the latest paint. They are cleared when the background paints, so each
    // repaint starts fresh.
    std::vector<ListBoxItemState> items;

protected:
    ControlColors PaintListBoxBackground(gfx::Canvas& c, const ListBoxState& s) override
    {
        Note("background");
        items.clear();
        return ListBox::PaintListBoxBackground(c, s);
    }
    void PaintListBoxItem(gfx::Canvas& c, const ListBoxItemState& s) override
    {
        Note("item");
        SeeInk(s.colors);
        items.push_back(s);
        ListBox::PaintListBoxItem(c, s);
    }
};

class LoggedComboBox : public Logged<ComboBox>
{
public:
    // The field state of the latest paint, read after Repaint.
    ComboBoxState last;

protected:
    ControlColors PaintComboBackground(gfx::Canvas& c, const ComboBoxState& s) override
    {
        Note("background");
        return ownBackground ? SkinBackground(c, s.client) : ComboBox::PaintComboBackground(c, s);
    }
    void PaintComboFrame(gfx::Canvas& c, const ComboBoxState& s) override
    {
        Note("frame");
        ComboBox::PaintComboFrame(c, s);
    }
    void PaintComboButton(gfx::Canvas& c, const ComboBoxState& s) override
    {
        Note("button");
        ComboBox::PaintComboButton(c, s);
    }
    void PaintComboField(gfx::Canvas& c, const ComboBoxState& s) override
    {
        Note("field");
        SeeInk(s.colors);
        last = s;
        ComboBox::PaintComboField(c, s);
    }
};

class LoggedListView : public Logged<ListView>
{
public:
    // All three are emptied at the start of each paint, in PaintListBackground.
    std::vector<ListViewItemState> items;
    std::vector<ListViewSubItemState> cells;
    std::vector<ListViewHeaderItemState> headers;

protected:
    // Unlike the other backgrounds this returns nothing, so no colours pass from it to later
    // parts.
    void PaintListBackground(gfx::Canvas& c, const ListViewState& s) override
    {
        Note("background");
        items.clear();
        cells.clear();
        headers.clear();
        ListView::PaintListBackground(c, s);
    }
    void PaintItemBackground(gfx::Canvas& c, const ListViewItemState& s) override
    {
        Note("row");
        items.push_back(s);
        ListView::PaintItemBackground(c, s);
    }
    void PaintSubItem(gfx::Canvas& c, const ListViewSubItemState& s) override
    {
        Note("cell");
        cells.push_back(s);
        ListView::PaintSubItem(c, s);
    }
    void PaintItemFrame(gfx::Canvas& c, const ListViewItemState& s) override
    {
        Note("row frame");
        ListView::PaintItemFrame(c, s);
    }
    void PaintColumnLines(gfx::Canvas& c, const ListViewState& s) override
    {
        Note("column lines");
        ListView::PaintColumnLines(c, s);
    }
    void PaintHeaderBackground(gfx::Canvas& c, const ListViewState& s) override
    {
        Note("header");
        ListView::PaintHeaderBackground(c, s);
    }
    void PaintHeaderItem(gfx::Canvas& c, const ListViewHeaderItemState& s) override
    {
        Note("header item");
        headers.push_back(s);
        ListView::PaintHeaderItem(c, s);
    }
};

class LoggedLink : public Logged<LinkCtrl>
{
public:
    // Text runs of the latest paint, cleared by the background; `last` holds the state of the
    // whole control.
    std::vector<LinkTextState> runs;
    LinkCtrlState last;

protected:
    ControlColors PaintLinkBackground(gfx::Canvas& c, const LinkCtrlState& s) override
    {
        Note("background");
        runs.clear();
        last = s;
        return ownBackground ? SkinBackground(c, s.client) : LinkCtrl::PaintLinkBackground(c, s);
    }
    void PaintLinkText(gfx::Canvas& c, const LinkTextState& s) override
    {
        Note("text");
        SeeInk(s.colors);
        runs.push_back(s);
        LinkCtrl::PaintLinkText(c, s);
    }
    void PaintLinkFocus(gfx::Canvas& c, const LinkCtrlState& s) override
    {
        Note("focus");
        LinkCtrl::PaintLinkFocus(c, s);
    }
};

class LoggedScrollBar : public Logged<ScrollBarCtrl>
{
public:
    // Captured at the track, the first part of a paint.
    ScrollBarState last;

protected:
    void PaintScrollTrack(gfx::Canvas& c, const ScrollBarState& s) override
    {
        Note("track");
        last = s;
        ScrollBarCtrl::PaintScrollTrack(c, s);
    }
    void PaintScrollArrows(gfx::Canvas& c, const ScrollBarState& s) override
    {
        Note("arrows");
        ScrollBarCtrl::PaintScrollArrows(c, s);
    }
    void PaintScrollThumb(gfx::Canvas& c, const ScrollBarState& s) override
    {
        Note("thumb");
        ScrollBarCtrl::PaintScrollThumb(c, s);
    }
};

// The parent: answers every colour request with its own ink (and no brush,
// so the control's background colour fills) and counts them.
class Host : public Window
{
public:
    PartLog log;

protected:
    // Only the text colour is changed; the other fields stay as the control filled them.
    gfx::Brush* OnCtlColor(ControlColors& colors, Window*, uint32_t) override
    {
        ++log.colourRequests;
        colors.textColor = kHostInk;
        return nullptr;
    }
    // Counts one call per owner-drawn item and reports it drawn, so the control draws no part of
    // its own for it.
    bool OnDrawItem(int, DrawItemInfo&) override
    {
        ++log.ownerDrawn;
        return true;
    }
};

class PaintParts : public GuiTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first; the host is then created on the UI thread for every test.
        GuiTest::SetUp();
        ui.Call([&] {
            host.Create(nullptr, R(40, 40, 420, 300), kWsPopup | kWsVisible);
            host.SetBackground(gfx::Rgb(255, 255, 255));
        });
    }
    void TearDown() override
    {
        // Destroying the host also takes the child windows of the member controls.
        ui.Call([&] { host.Destroy(); });
        GuiTest::TearDown();
    }
    // Repaints `control` now and returns what its parts did.
    PartLog Repaint(Window& control)
    {
        robot.WaitIdle(); // paints still pending from before are not this one's
        ui.Call([&] {
            host.log = {};
            // Invalidate followed by Update paints at once, inside this call. Because the log was
            // reset just before, it holds exactly this paint.
            control.Invalidate();
            control.Update();
        });
        robot.WaitIdle();
        // The log is copied out on the UI thread.
        return ui.Call([&] { return host.log; });
    }
    // The control's pixels drawn on screen and then off screen.
    std::pair<gfx::Bitmap, gfx::Bitmap> BothWays(Control& control)
    {
        // The first paint goes straight to the window and is captured. The control then repaints
        // off screen, and the flag is restored so the next case starts with direct drawing.
        Repaint(control);
        gfx::Bitmap direct = Screen::SnapshotWindow(control.Handle());
        ui.Call([&] { control.SetPaintOffscreen(true); });
        Repaint(control);
        gfx::Bitmap off = Screen::SnapshotWindow(control.Handle());
        ui.Call([&] { control.SetPaintOffscreen(false); });
        return {std::move(direct), std::move(off)};
    }

    UiThread ui;
    Host host;
    // The controls under test, as members: their windows go with the host's
    // in TearDown, before the objects do.
    LoggedStatic text, picture;
    LoggedEdit edit;
    LoggedListBox list, ownerList;
    LoggedComboBox combo, ownerCombo;
    LoggedListView columns;
    LoggedLink link;
    LoggedScrollBar bar;
};

bool SamePixels(const gfx::Bitmap& a, const gfx::Bitmap& b)
{
    // Bitmaps of different sizes never match.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    // width * height is computed in size_t, so the pixel count cannot overflow int.
    return std::equal(a.Pixels(), a.Pixels() + size_t(a.Width()) * size_t(a.Height()), b.Pixels());
}

using Parts = std::vector<std::string>;

} // namespace

TEST_F(PaintParts, StaticAsksForColoursOnlyThroughTheSystemBackground)
{
    ui.Call([&] {
        // Both statics log into the host's record, so a single PartLog gathers both the parts and
        // the colour requests.
        text.log = picture.log = &host.log;
        text.Create(host, R(10, 10, 200, 20), kWsVisible, 1, u"名称：");
        picture.Create(host, R(10, 40, 40, 40), kWsVisible | kSsBitmap | kSsCenterImage, 2);
        picture.SetBitmap(std::make_shared<gfx::Bitmap>(16, 16, 0xFF3A7BD5));
    });
    // The system background makes one request, and the text part then sees the parent's ink.
    PartLog plain = Repaint(text);
    EXPECT_EQ(plain.parts, (Parts{"background", "text"}));
    EXPECT_EQ(plain.colourRequests, 1);
    EXPECT_EQ(plain.inkSeen, kHostInk) << "the parent's answer reaches the text";

    ui.Call([&] { text.ownBackground = true; });
    // The same control with its own background: same parts, no request, and the skin's ink.
    PartLog skinned = Repaint(text);
    EXPECT_EQ(skinned.parts, (Parts{"background", "text"}));
    EXPECT_EQ(skinned.colourRequests, 0) << "a look's own background asks nobody";
    EXPECT_EQ(skinned.inkSeen, kSkinInk);

    // The bitmap control paints an image part where a text control paints text.
    EXPECT_EQ(Repaint(picture).parts, (Parts{"background", "image"}));
    // The centred picture sits in the middle of the 40 x 40 control.
    gfx::Bitmap shot = Screen::SnapshotWindow(picture.Handle());
    // A 16 x 16 image centred in 40 x 40 spans 12 to 27 on each axis, so (20,20) is inside it and
    // (5,5) is not.
    EXPECT_EQ(shot.Pixel(20, 20), 0xFF3A7BD5u);
    EXPECT_NE(shot.Pixel(5, 5), 0xFF3A7BD5u);
}

TEST_F(PaintParts, EditStateHoldsTheSelectionAndCaretWhereThePositionsAre)
{
    ui.Call([&] {
        edit.log = &host.log;
        // Auto horizontal scroll keeps the text on one line.
        edit.Create(host, R(10, 10, 200, 24), kWsVisible | kEsAutoHScroll, 1, u"盗窃案2015");
    });
    // Unfocused: the text alone, in the parent's ink.
    PartLog idle = Repaint(edit);
    EXPECT_EQ(idle.parts, (Parts{"background", "text"}));
    EXPECT_EQ(idle.colourRequests, 1);
    EXPECT_EQ(idle.inkSeen, kHostInk);

    ui.Call([&] {
        edit.SetFocus();
        // Characters 1 to 3 are selected; the caret sits at the end of the selection, at 3.
        edit.SetSel(1, 3);
    });
    // With focus, the selection and caret parts follow the text, in that order.
    EXPECT_EQ(Repaint(edit).parts, (Parts{"background", "text", "selection", "caret"}));
    ui.Call([&] {
        const EditState& s = edit.last;
        // PosFromChar gives the x position of a character, so the selection's edges must land on
        // characters 1 and 3.
        EXPECT_EQ(s.selection.left, edit.PosFromChar(1));
        EXPECT_EQ(s.selection.right, edit.PosFromChar(3));
        EXPECT_EQ(s.caret.left, edit.PosFromChar(3));
        EXPECT_EQ(s.caret.Width(), 1);
        EXPECT_EQ(s.caret.top, s.selection.top);
        EXPECT_EQ(s.text, u"盗窃案2015");
    });

    // Empty with a cue: the cue shows only while unfocused.
    ui.Call([&] {
        edit.SetText(u"");
        edit.SetCueBanner(u"请输入档案名称");
        // Giving the host focus makes the edit unfocused, so its cue is shown.
        host.SetFocus();
    });
    Repaint(edit);
    EXPECT_EQ(ui.Call([&] { return edit.last.cue; }), u"请输入档案名称");
    ui.Call([&] { edit.SetFocus(); });
    Repaint(edit);
    // Once focused, the empty edit carries no cue.
    EXPECT_EQ(ui.Call([&] { return edit.last.cue; }), u"");
}

TEST_F(PaintParts, ListBoxItemsCarryTheirStateAndOwnerDrawnOnesGoToTheOwner)
{
    ui.Call([&] {
        list.log = ownerList.log = &host.log;
        // Extended selection draws its items as parts; the owner-draw twin hands every item to the
        // parent.
        list.Create(host, R(10, 10, 150, 100), kWsVisible | kLbsExtendedSel, 1);
        ownerList.Create(host, R(170, 10, 150, 100), kWsVisible | kLbsOwnerDrawFixed, 2);
        for (const char16_t* t : {u"离线档案", u"本地资料", u"平台资料"}) {
            list.AddString(t);
            ownerList.AddString(t);
        }
        list.SetSel(1, true);
        list.SetFocus();
    });
    // One item part per string, all after the background.
    PartLog plain = Repaint(list);
    EXPECT_EQ(plain.parts, (Parts{"background", "item", "item", "item"}));
    EXPECT_EQ(plain.colourRequests, 1);
    EXPECT_EQ(plain.inkSeen, kHostInk);
    ui.Call([&] {
        ASSERT_EQ(list.items.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const ListBoxItemState& s = list.items[size_t(i)];
            EXPECT_EQ(s.index, i);
            EXPECT_EQ(s.rect, list.GetItemRect(i));
            EXPECT_EQ(s.selected, i == 1) << i;
            // The focus mark follows the caret index, not the selection.
            EXPECT_EQ(s.focusMark, i == list.GetCaretIndex()) << i;
        }
        EXPECT_EQ(list.items[2].text, u"平台资料");
    });

    PartLog owner = Repaint(ownerList);
    // Owner-drawn items produce no item parts. The parent gets three draw requests, one per
    // string.
    EXPECT_EQ(owner.parts, (Parts{"background"}));
    EXPECT_EQ(owner.ownerDrawn, 3);
}

TEST_F(PaintParts, ComboBoxFieldIsAPartUnlessTheOwnerDrawsIt)
{
    ui.Call([&] {
        combo.log = ownerCombo.log = &host.log;
        combo.Create(host, R(10, 10, 160, 200), kWsVisible | kCbsDropDownList, 1);
        ownerCombo.Create(host, R(10, 60, 160, 200), kWsVisible | kCbsDropDownList | kCbsOwnerDrawFixed, 2);
        for (LoggedComboBox* c : {&combo, &ownerCombo}) {
            c->AddString(u"视频文件");
            c->AddString(u"所有文件");
            c->SetCurSel(1);
        }
    });
    PartLog plain = Repaint(combo);
    // Parts come in the order background, frame, button, field.
    EXPECT_EQ(plain.parts, (Parts{"background", "frame", "button", "field"}));
    EXPECT_EQ(plain.colourRequests, 1);
    EXPECT_EQ(plain.inkSeen, kHostInk);
    ui.Call([&] {
        const ComboBoxState& s = combo.last;
        EXPECT_EQ(s.text, u"所有文件");
        EXPECT_EQ(s.selected, 1);
        EXPECT_FALSE(s.dropped);
        // The button at the right edge, the field left of it, both inside the frame.
        EXPECT_EQ(s.button.right, s.client.right - 1);
        EXPECT_LT(s.field.right, s.button.left);
        EXPECT_EQ(s.client.Intersect(s.field), s.field);
    });

    ui.Call([&] { combo.ownBackground = true; });
    PartLog skinned = Repaint(combo);
    // With its own background the combo makes no request, and the field sees kSkinInk.
    EXPECT_EQ(skinned.colourRequests, 0);
    EXPECT_EQ(skinned.inkSeen, kSkinInk);

    PartLog owner = Repaint(ownerCombo);
    // The owner-drawn combo has no field part: the owner is asked once, for the one shown field.
    EXPECT_EQ(owner.parts, (Parts{"background", "frame", "button"}));
    EXPECT_EQ(owner.ownerDrawn, 1);
}

TEST_F(PaintParts, ColumnListPartsCarryRowsCellsAndHeaderItems)
{
    // A local image list, so the control is destroyed at the end of this test while the list still
    // exists.
    ImageList icons(16, 16);
    ui.Call([&] {
        columns.log = &host.log;
        columns.Create(host, R(10, 10, 300, 120), kWsVisible, 1);
        icons.Add(gfx::Bitmap(16, 16, 0xFF3A7BD5));
        columns.SetImageList(&icons);
        columns.InsertColumn(0, u"名称", 120);
        columns.InsertColumn(1, u"大小", 80, kLvcfmtRight);
        columns.InsertItem(0, u"a.mp4", 0);
        // An image of -1 gives the second row no icon.
        columns.InsertItem(1, u"b.avi", -1);
        columns.SetItemText(1, 1, u"1 KB");
        columns.SetSelected(1, true);
        // The focused, selected row is row 1, not row 0.
        columns.SetFocusedItem(1);
        columns.SetFocus();
    });
    // Each row draws its background, one cell per column, then its frame. The header has a filler
    // item beyond the last column, which makes three header items for two columns.
    const Parts row = {"row", "cell", "cell", "row frame"};
    Parts expected = {"background"};
    expected.insert(expected.end(), row.begin(), row.end());
    expected.insert(expected.end(), row.begin(), row.end());
    expected.insert(expected.end(), {"header", "header item", "header item", "header item"});
    EXPECT_EQ(Repaint(columns).parts, expected);
    ui.Call([&] {
        ASSERT_EQ(columns.items.size(), 2u);
        const ListViewItemState& second = columns.items[1];
        EXPECT_FALSE(columns.items[0].selected);
        EXPECT_TRUE(second.selected);
        EXPECT_EQ(second.row, columns.GetItemRect(1));
        // Selection on the first cell only: the focus frame is that cell, the
        // label mark is on it alone.
        EXPECT_EQ(second.focusRect, columns.SubItemRect(1, 0));
        EXPECT_TRUE(columns.items[0].focusRect.IsEmpty());
        EXPECT_TRUE(second.gridLine.IsEmpty());
        ASSERT_EQ(columns.cells.size(), 4u);
        // Cells are recorded in row order: 0 and 1 belong to row 0, 2 and 3 to row 1.
        const ListViewSubItemState& name = columns.cells[2];
        const ListViewSubItemState& size = columns.cells[3];
        EXPECT_TRUE(name.selected);
        EXPECT_FALSE(name.label.IsEmpty());
        EXPECT_FALSE(size.selected);
        EXPECT_TRUE(size.label.IsEmpty());
        EXPECT_EQ(size.text, u"1 KB");
        EXPECT_EQ(size.textAlign, uint32_t(gfx::kTextRight));
        // The icon: the first row's at the cell's left, the second row has none.
        EXPECT_EQ(columns.cells[0].image, 0);
        // The icon starts 2 pixels in from the cell's left edge.
        EXPECT_EQ(columns.cells[0].imageAt.x, columns.cells[0].cell.left + 2);
        EXPECT_EQ(name.image, -1);
        // Even without an image, the text starts past an icon's 16-pixel width.
        EXPECT_GT(name.textRect.left, name.cell.left + 16);
        // Two titled header items, then the empty one right of them.
        ASSERT_EQ(columns.headers.size(), 3u);
        EXPECT_EQ(columns.headers[1].title, u"大小");
        EXPECT_EQ(columns.headers[1].rect, columns.HeaderItemRect(1));
        // A column of -1 marks the filler item, which starts where column 1 ends.
        EXPECT_EQ(columns.headers[2].column, -1);
        EXPECT_EQ(columns.headers[2].rect.left, columns.HeaderItemRect(1).right);
    });

    // Full-row selection with grid lines: the row's band carries the focus
    // and every cell of the selected row is drawn selected.
    ui.Call([&] { columns.SetExtendedStyle(kLvsExFullRowSelect | kLvsExGridLines); });
    PartLog grid = Repaint(columns);
    // Column lines are drawn once per paint, not once per row.
    EXPECT_EQ(std::count(grid.parts.begin(), grid.parts.end(), "column lines"), 1);
    ui.Call([&] {
        const ListViewItemState& second = columns.items[1];
        EXPECT_EQ(second.focusRect, second.columns);
        // The band spans both columns: 120 + 80 = 200.
        EXPECT_EQ(second.columns.Width(), 200);
        // The grid line is the bottom pixel row of the row.
        EXPECT_EQ(second.gridLine.top, second.row.bottom - 1);
        EXPECT_TRUE(columns.cells[3].selected);
        // In full-row mode the first cell no longer gets its own label mark.
        EXPECT_TRUE(columns.cells[2].label.IsEmpty());
    });
    // Destroyed here, while the local image list is still alive.
    ui.Call([&] { columns.Destroy(); });
}

TEST_F(PaintParts, LinkRunsAreDrawnOneByOneInTheirColours)
{
    ui.Call([&] {
        link.log = &host.log;
        // The markup yields three runs: the text before the anchor, the anchor text, and the text
        // after it.
        link.Create(host, R(10, 10, 240, 20), kWsVisible, 1, u"请访问<a href=\"x\">帮助</a>页面");
        link.SetLinkColor(gfx::Rgb(0x3A, 0x5A, 0xD1));
    });
    PartLog plain = Repaint(link);
    EXPECT_EQ(plain.parts, (Parts{"background", "text", "text", "text"}));
    EXPECT_EQ(plain.colourRequests, 1);
    ui.Call([&] {
        ASSERT_EQ(link.runs.size(), 3u);
        // A link index of -1 marks plain text; 0 is the first anchor.
        EXPECT_EQ(link.runs[0].link, -1);
        EXPECT_EQ(link.runs[0].colors.textColor, kHostInk);
        EXPECT_EQ(link.runs[1].link, 0);
        EXPECT_EQ(link.runs[1].text, u"帮助");
        EXPECT_EQ(link.runs[1].rect, link.LinkRect(0));
        EXPECT_EQ(link.runs[1].linkColor, gfx::Rgb(0x3A, 0x5A, 0xD1));
        // No focus rectangle is recorded while the link lacks focus.
        EXPECT_TRUE(link.last.focusRect.IsEmpty());
    });

    ui.Call([&] {
        link.ownBackground = true;
        link.SetFocus();
    });
    // Own background plus focus: a focus part is added, and no request reaches the parent.
    PartLog focused = Repaint(link);
    EXPECT_EQ(focused.parts, (Parts{"background", "text", "text", "text", "focus"}));
    EXPECT_EQ(focused.colourRequests, 0);
    EXPECT_EQ(focused.inkSeen, kSkinInk);
    // The focus rectangle is the link's rectangle widened by one pixel horizontally.
    ui.Call([&] { EXPECT_EQ(link.last.focusRect, link.LinkRect(0).Inflate(1, 0)); });
}

TEST_F(PaintParts, ScrollBarStateIsItsLayoutAtTheShownPosition)
{
    ui.Call([&] {
        bar.log = &host.log;
        // A vertical bar 17 pixels wide and 200 high.
        bar.Create(host, R(10, 10, 17, 200), kWsVisible | kSbsVert, 1);
        ScrollInfo info;
        info.min = 0;
        // A range of 0 to 99 with a page of 10 and the position at 45 gives a thumb inside the
        // track.
        info.max = 99;
        info.page = 10;
        info.pos = 45;
        bar.SetInfo(info);
    });
    // The parts run track, arrows, thumb, in that order.
    EXPECT_EQ(Repaint(bar).parts, (Parts{"track", "arrows", "thumb"}));
    ui.Call([&] {
        const ScrollBarState& s = bar.last;
        EXPECT_TRUE(s.vertical);
        EXPECT_EQ(s.info.pos, 45);
        // The layout is recomputed from the same client rectangle and info; the painted state must
        // match it.
        ScrollBarParts expected = LayoutScrollBar(s.client, true, bar.GetInfo());
        EXPECT_EQ(s.parts.thumb, expected.thumb);
        EXPECT_EQ(s.parts.arrow2, expected.arrow2);
        EXPECT_FALSE(s.parts.thumb.IsEmpty());
        // held is -1 while the robot has pressed nothing.
        EXPECT_EQ(s.held, -1);
    });
}

TEST_F(PaintParts, DrawnOffScreenTheControlsLookTheSame)
{
    struct Case
    {
        const char* name;
        // Builds a plain control, not a logged one, and hands over ownership; it runs on the UI
        // thread through ui.Call.
        std::function<std::unique_ptr<Control>(Host&)> make;
    };
    const Case cases[] = {
        {"static",
         [](Host& h) {
             auto c = std::make_unique<Static>();
             // Centred text that has to wrap within 160 pixels.
             c->Create(h, R(10, 10, 160, 40), kWsVisible | kSsCenter, 1, u"两行的说明文字，自动换行显示");
             return c;
         }},
        {"edit with a selection",
         [](Host& h) {
             auto c = std::make_unique<Edit>();
             c->Create(h, R(10, 10, 160, 24), kWsVisible | kEsAutoHScroll, 1, u"盗窃案2015");
             c->SetFocus();
             c->SetSel(2, 5);
             return c;
         }},
        {"list box with a selection",
         [](Host& h) {
             auto c = std::make_unique<ListBox>();
             c->Create(h, R(10, 10, 150, 80), kWsVisible, 1);
             for (const char16_t* t : {u"离线档案", u"本地资料", u"平台资料"})
                 c->AddString(t);
             c->SetCurSel(2);
             c->SetFocus();
             return c;
         }},
        {"combo box, focused",
         [](Host& h) {
             auto c = std::make_unique<ComboBox>();
             c->Create(h, R(10, 10, 160, 200), kWsVisible | kCbsDropDownList, 1);
             c->AddString(u"视频文件");
             c->SetCurSel(0);
             c->SetFocus();
             return c;
         }},
        {"column list, full-row selection and grid lines",
         [](Host& h) {
             auto c = std::make_unique<ListView>();
             c->Create(h, R(10, 10, 260, 120), kWsVisible | kWsVScroll, 1);
             // Full-row selection with grid lines exercises the row band and the lines in both
             // drawing modes.
             c->SetExtendedStyle(kLvsExFullRowSelect | kLvsExGridLines);
             c->InsertColumn(0, u"名称", 120);
             c->InsertColumn(1, u"修改时间", 110);
             for (int i = 0; i < 4; ++i)
                 c->SetItemText(c->InsertItem(i, u"文件"), 1, u"2015-03-01 10:00");
             c->SetSelected(2, true);
             c->SetFocusedItem(2);
             c->SetFocus();
             return c;
         }},
        {"link, focused",
         [](Host& h) {
             auto c = std::make_unique<LinkCtrl>();
             c->Create(h, R(10, 10, 200, 20), kWsVisible, 1, u"请访问<a>帮助</a>页面");
             c->SetFocus();
             return c;
         }},
        {"scroll bar",
         [](Host& h) {
             auto c = std::make_unique<ScrollBarCtrl>();
             c->Create(h, R(10, 10, 200, 17), kWsVisible | kSbsHorz, 1);
             ScrollInfo info;
             // A range of 0 to 50 with a page of 10 and the position at 20, horizontal this time.
             info.max = 50;
             info.page = 10;
             info.pos = 20;
             c->SetInfo(info);
             return c;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Control> control = ui.Call([&] { return c.make(host); });
        // Two repaints, the first direct and the second off screen, each snapshotted from the
        // screen.
        auto [direct, off] = BothWays(*control);
        EXPECT_TRUE(SamePixels(direct, off));
        // The window is destroyed on the UI thread before the unique_ptr frees the object at the
        // end of the iteration.
        ui.Call([&] { control->Destroy(); });
    }
}
