// The shell view on a fixture folder: the type filter and folder mode, the
// tree following the folder shown, double-clicks on folders and (mode 2)
// files, the selected path, and the splitter's 200-pixel limits.

#include "evidence/browser/CShellWnd.h"
#include "platform/base/Strings.h"
#include "support/Sandbox.h"

#include "platform/gui/GuiTest.h"

using namespace vel;
using namespace vel::evd;
using namespace vel::gui;
using namespace vel::gui::test;

namespace {

// The view fills the host at kRect, so the splitter's x positions are kRect.left plus a view
// coordinate.
constexpr Rect kRect{50, 50, 950, 550}; // 900 wide

class Host : public Window
{
public:
    // Codes of the view's notifications (from CShellWnd::kId), kept in order. Every notification
    // is answered 0.
    std::vector<uint32_t> notes;

protected:
    bool OnNotify(WParam, NotifyHeader& h, LResult& r) override
    {
        if (h.idFrom == uintptr_t(CShellWnd::kId))
            notes.push_back(h.code);
        r = 0;
        return true;
    }
};

class ShellWnd : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // D:\photos gets three files with mixed extension case and a subfolder holding one file.
        // D:\docs lies outside the folder shown.
        std::string d = box.Drive('D');
        for (auto f : {"/photos/a.jpg", "/photos/b.BMP", "/photos/c.txt", "/photos/sub/x.jpg", "/docs/d.doc"})
            vel::test::Sandbox::WriteHostFile(d + f, "x");
        ui.Call([&] {
            host.Create(nullptr, kRect, kWsPopup | kWsVisible);
            // The view opens on D:\photos in mode 2, the mode in which a double-clicked existing
            // file is reported to the host.
            ASSERT_TRUE(view.Create(host, {0, 0, kRect.Width(), kRect.Height()}, u"D:\\photos", 2));
        });
        robot.WaitIdle();
    }
    void TearDown() override
    {
        ui.Call([&] { host.Destroy(); });
        GuiTest::TearDown();
    }
    std::vector<std::u16string> Names()
    {
        return ui.Call([&] {
            std::vector<std::u16string> out;
            // Rows are read on the UI thread in display order, so the expected vectors encode the
            // sort: folders first, then files by name.
            for (int i = 0; i < view.List().ItemCount(); ++i)
                out.push_back(view.List().GetItemText(i));
            return out;
        });
    }
    Point RowCenter(int row)
    {
        Rect r = ui.Call([&] { return view.List().GetItemRect(row); });
        // The point is x = 60 within the list's client area, centred vertically on the row, then
        // converted to the screen.
        Point p = ui.Call([&] { return view.List().ClientToScreen(Point{60, (r.top + r.bottom) / 2}); });
        return p;
    }

    vel::test::Sandbox box;
    UiThread ui;
    Host host;
    CShellWnd view;
};

} // namespace

TEST_F(ShellWnd, TypeFilterAndFolderModeChooseWhatIsListed)
{
    struct Case
    {
        std::u16string filter;
        bool foldersOnly;
        std::vector<std::u16string> names;
    } cases[] = {
        {u"*.*", false, {u"sub", u"a.jpg", u"b.BMP", u"c.txt"}},
        {u".jpg;.bmp", false, {u"sub", u"a.jpg", u"b.BMP"}},
        {u".JPG;.BMP", false, {u"sub", u"a.jpg", u"b.BMP"}},
        {u".jpg", false, {u"sub", u"a.jpg"}},
        {u"*.*", true, {u"sub"}},
    };
    // Folder mode is set before the filter. Extensions match without regard to case, so
    // ".JPG;.BMP" lists the same rows as ".jpg;.bmp". Folders appear under every filter, and
    // folder mode drops the files.
    for (auto& c : cases) {
        ui.Call([&] {
            view.SetFolderMode(c.foldersOnly);
            view.SetTypeFilter(c.filter);
        });
        EXPECT_EQ(Names(), c.names) << Utf16ToUtf8(c.filter) << (c.foldersOnly ? " folders only" : "");
    }
    // The filter was last set to "*.*" in the loop, and TypeFilter reports that as empty.
    EXPECT_EQ(ui.Call([&] { return view.TypeFilter(); }), u"");
    ui.Call([&] { view.SetTypeFilter(u".JPG"); });
    EXPECT_EQ(ui.Call([&] { return view.TypeFilter(); }), u".jpg;") << "lower case, closing ';' added";
}

TEST_F(ShellWnd, TreeFollowsAndDoubleClicksOpenFoldersOrTellTheParent)
{
    EXPECT_EQ(ui.Call([&] { return view.Tree().PathOf(view.Tree().GetSelectedItem()); }), u"D:\\photos");
    Keep("ShellWnd.photos");
    // "c.txt" is the last row by name with folders first.
    robot.DoubleClick(RowCenter(3));
    EXPECT_EQ(host.notes, std::vector<uint32_t>{kNmDblClk}) << "mode 2: an existing file tells the parent";
    robot.AdvanceTime(1000);

    robot.Click(RowCenter(0));
    // With true the result is the selected row's path; with false it is the folder shown.
    EXPECT_EQ(ui.Call([&] { return view.SelectedPath(true); }), u"D:\\photos\\sub");
    EXPECT_EQ(ui.Call([&] { return view.SelectedPath(false); }), u"D:\\photos");
    robot.AdvanceTime(1000);
    // Double-clicking a folder row opens it in the list and moves the tree's selection to it, with
    // no notification.
    robot.DoubleClick(RowCenter(0));
    EXPECT_EQ(ui.Call([&] { return view.List().Folder(); }), u"D:\\photos\\sub");
    EXPECT_EQ(ui.Call([&] { return view.Tree().PathOf(view.Tree().GetSelectedItem()); }), u"D:\\photos\\sub");
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"x.jpg"});
    EXPECT_EQ(host.notes.size(), 1u) << "a folder opens, it is not reported";
}

TEST_F(ShellWnd, SplitterStopsTwoHundredPixelsFromEitherSide)
{
    EXPECT_EQ(ui.Call([&] { return view.SplitPos(); }), 200);
    // The bar starts at split 200, grabbed at view y = 250, mid-height.
    Point bar{kRect.left + 200, kRect.top + 250};
    robot.Drag(bar, {kRect.left + 400, bar.y});
    EXPECT_EQ(ui.Call([&] { return view.SplitPos(); }), 400);
    robot.Drag({kRect.left + 400, bar.y}, {kRect.left + 20, bar.y});
    // A drag to x = 20 stops at 200. A drag to 890 stops at 900 − 200 = 700.
    EXPECT_EQ(ui.Call([&] { return view.SplitPos(); }), 200) << "left limit";
    robot.Drag({kRect.left + 200, bar.y}, {kRect.left + 890, bar.y});
    EXPECT_EQ(ui.Call([&] { return view.SplitPos(); }), 700) << "right limit";
    Rect list = ui.Call([&] { return view.List().RectInParent(); });
    // The list starts at 703, so its width is 900 − 703 = 197.
    EXPECT_EQ(list.Width(), 900 - (700 + 3)) << "the 5-pixel bar is centred on the split";
    // Escape ends the tracking where the pointer left it.
    robot.MoveTo({kRect.left + 700, bar.y});
    // Press at 700 and move to 500. Escape ends tracking there, and the later release leaves the
    // split at 500.
    robot.Press();
    robot.MoveTo({kRect.left + 500, bar.y});
    robot.Key(kVkEscape);
    EXPECT_FALSE(ui.Call([&] { return view.Splitter().Tracking(); }));
    robot.Release();
    EXPECT_EQ(ui.Call([&] { return view.SplitPos(); }), 500);
    Keep("ShellWnd.split");
}
